#include "platform/core/display_probe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace qov::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

// A display number that no server holds, nor its lock.
int FreeDisplayNumber() {
  for (int n = 131;; ++n) {
    const std::string name = std::to_string(n);
    if (!fs::exists("/tmp/.X11-unix/X" + name) && !fs::exists("/tmp/.X" + name + "-lock")) {
      return n;
    }
  }
}

class DisplayEnvironment {
 public:
  explicit DisplayEnvironment(const std::string& display) {
    if (const char* old = std::getenv("DISPLAY")) saved_ = old;
    had_ = std::getenv("DISPLAY") != nullptr;
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
  }
  ~DisplayEnvironment() {
    if (had_) {
      setenv("DISPLAY", saved_.c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }

 private:
  std::string saved_;
  bool had_ = false;
};

// The server's socket is there but refuses connections (bound, not listening), as a busy or
// resetting server does, and is served a moment later: the display counts.
TEST(DisplayProbe, ADisplayThatRefusesForAMomentCounts) {
  if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  const int number = FreeDisplayNumber();
  const std::string socketPath = "/tmp/.X11-unix/X" + std::to_string(number);
  fs::create_directories("/tmp/.X11-unix");
  const int refusing = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(refusing, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(refusing, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
      << std::strerror(errno);

  pid_t server = -1;
  std::thread serve([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::close(refusing);  // its file stays until the server binds its own there
    server = fork();
    if (server == 0) {
      const std::string display = ":" + std::to_string(number);
      execl("/usr/bin/Xvfb", "Xvfb", display.c_str(), "-nolisten", "tcp", "-screen", "0",
            "64x64x24", static_cast<char*>(nullptr));
      _exit(127);
    }
  });
  bool opened = false;
  {
    const DisplayEnvironment environment(":" + std::to_string(number));
    opened = DisplayCanBeOpened();
  }
  serve.join();
  if (server > 0) {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
  }
  ::unlink(socketPath.c_str());  // when the server ended before it took the name over
  EXPECT_TRUE(opened) << "a display busy for a moment counted as none";
}

// A display whose socket is gone has no server: it counts as none at once, without waiting.
TEST(DisplayProbe, ADisplayWithoutItsSocketCountsAsNoneAtOnce) {
  const DisplayEnvironment environment(":" + std::to_string(FreeDisplayNumber()));
  const auto start = steady_clock::now();
  EXPECT_FALSE(DisplayCanBeOpened());
  EXPECT_LT(steady_clock::now() - start, std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace qov::platform
