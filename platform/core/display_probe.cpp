#include "platform/core/display_probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/core/lazy_library.h"

namespace qov::platform {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// libxcb's entry points, declared here so that no X header is needed to build.
struct XcbConnection;
using XcbConnect = XcbConnection* (*)(const char* display, int* screen);
using XcbHasError = int (*)(XcbConnection*);
using XcbDisconnect = void (*)(XcbConnection*);

// xcb_connect does what Qt's own connection does (the display name's rules, authentication), so
// a display it opens is one Qt opens too.
bool XDisplayOpens(const std::string& display) {
  try {
    static TLazyLibrary xcb("libxcb.so.1");
    const auto connect = xcb.Function<XcbConnect>("xcb_connect");
    const auto hasError = xcb.Function<XcbHasError>("xcb_connection_has_error");
    const auto disconnect = xcb.Function<XcbDisconnect>("xcb_disconnect");
    XcbConnection* connection = connect(display.c_str(), nullptr);
    if (connection == nullptr) return false;
    const bool opened = hasError(connection) == 0;
    disconnect(connection);  // also frees a connection in its error state
    return opened;
  } catch (const std::exception&) {
    return false;  // without libxcb Qt cannot open an X display either
  }
}

// A server that is busy (many clients connecting at once, or a reset after its last client left)
// refuses a connection for a moment: tried again for this long before it counts as none.
constexpr auto kBusyDisplayPatience = std::chrono::seconds(2);
constexpr auto kBusyDisplayPause = std::chrono::milliseconds(100);

// Whether a refused display may still be served: a local display ("[unix]:N[.S]") whose socket
// is gone has no server, and is not waited for; any other may just be busy.
bool XDisplayMayBeServed(const std::string& display) {
  std::string rest = display;
  if (rest.starts_with("unix:")) rest.erase(0, 4);
  if (!rest.starts_with(':')) return true;
  const std::string number = rest.substr(1, rest.find('.') - 1);
  return std::filesystem::exists("/tmp/.X11-unix/X" + number);
}

bool XDisplayOpensWithin(const std::string& display) {
  const auto end = std::chrono::steady_clock::now() + kBusyDisplayPatience;
  while (!XDisplayOpens(display)) {
    if (std::chrono::steady_clock::now() >= end || !XDisplayMayBeServed(display)) return false;
    std::this_thread::sleep_for(kBusyDisplayPause);
  }
  return true;
}

// A Wayland display is a socket: WAYLAND_DISPLAY itself when absolute, else in XDG_RUNTIME_DIR.
bool WaylandDisplayOpens(const std::string& display) {
  std::string path = display;
  if (!display.starts_with('/')) {
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    path = runtime + "/" + display;
  }
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool opened = ::connect(fd, reinterpret_cast<const sockaddr*>(&address),
                                static_cast<socklen_t>(sizeof address)) == 0;
  ::close(fd);
  return opened;
}

}  // namespace

bool DisplayCanBeOpened() {
  if (const std::string x11 = Env("DISPLAY"); !x11.empty() && XDisplayOpensWithin(x11)) return true;
  const std::string wayland = Env("WAYLAND_DISPLAY");
  return !wayland.empty() && WaylandDisplayOpens(wayland);
}

}  // namespace qov::platform
