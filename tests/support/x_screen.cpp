#include "tests/support/x_screen.h"

// clang-format off
// Qt before Xlib, whose macros (None, Bool, Status) would break its headers.
#include <QImage>
#include <functional>
#include <sstream>
#include <thread>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
// clang-format on

namespace qov::testing {

namespace {

namespace fs = std::filesystem;

// The XTEST calls; the machine has the library but not its header.
using TFakeKey = int (*)(Display*, unsigned int, int, unsigned long);
using TFakeButton = int (*)(Display*, unsigned int, int, unsigned long);
using TFakeMotion = int (*)(Display*, int, int, int, unsigned long);

struct XTest {
  TFakeKey Key = nullptr;
  TFakeButton Button = nullptr;
  TFakeMotion Motion = nullptr;
};

XTest Calls(void* library) {
  XTest calls;
  calls.Key = reinterpret_cast<TFakeKey>(dlsym(library, "XTestFakeKeyEvent"));
  calls.Button = reinterpret_cast<TFakeButton>(dlsym(library, "XTestFakeButtonEvent"));
  calls.Motion = reinterpret_cast<TFakeMotion>(dlsym(library, "XTestFakeMotionEvent"));
  return calls;
}

Display* Dpy(void* display) { return static_cast<Display*>(display); }

std::string Property(Display* dpy, Window window, Atom property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, window, property, 0, 1024, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) != Success ||
      data == nullptr) {
    return {};
  }
  std::string text = format == 8 ? std::string(reinterpret_cast<char*>(data), count) : "";
  XFree(data);
  return text;
}

std::string TitleOf(Display* dpy, Window window) {
  std::string title = Property(dpy, window, XInternAtom(dpy, "_NET_WM_NAME", False));
  return title.empty() ? Property(dpy, window, XA_WM_NAME) : title;
}

// Every shown window of the tree under `window` that has a title (the top-level ones), with it.
void ShownTitled(Display* dpy, Window window,
                 const std::function<void(Window, const std::string&)>& each) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(dpy, window, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dpy, children[i], &attributes) ||
        attributes.map_state != IsViewable) {
      continue;
    }
    const std::string title = TitleOf(dpy, children[i]);
    if (!title.empty()) {
      each(children[i], title);
    } else {
      ShownTitled(dpy, children[i], each);
    }
  }
  if (children != nullptr) XFree(children);
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }  // a window gone while it was looked at

}  // namespace

XScreen::XScreen(int width, int height) {
  if (!fs::exists("/usr/bin/Xvfb")) {
    why_ = "Xvfb is not installed";
    return;
  }
  xtest_ = dlopen("libXtst.so.6", RTLD_NOW);
  if (xtest_ == nullptr || Calls(xtest_).Key == nullptr) {
    why_ = "the XTEST library is not installed";
    return;
  }
  int fds[2];
  if (pipe(fds) != 0) return;
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::string fd = std::to_string(fds[1]);
  server_ = fork();
  if (server_ == 0) {
    close(fds[0]);
    const int devNull = ::open("/dev/null", O_WRONLY);
    dup2(devNull, 2);
    execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
          "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(fds[0]);
  if (number.empty()) {
    why_ = "Xvfb did not start";
    return;
  }
  name_ = ":" + number;
  display_ = XOpenDisplay(name_.c_str());
  if (display_ == nullptr) why_ = "the X server could not be opened";
  XSetErrorHandler(IgnoreErrors);
}

XScreen::~XScreen() {
  if (display_ != nullptr) XCloseDisplay(Dpy(display_));
  if (server_ > 0) {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
  if (xtest_ != nullptr) dlclose(xtest_);
}

std::vector<std::string> XScreen::Titles() {
  std::vector<std::string> titles;
  Display* dpy = Dpy(display_);
  ShownTitled(dpy, DefaultRootWindow(dpy),
              [&](Window, const std::string& title) { titles.push_back(title); });
  return titles;
}

unsigned long XScreen::WaitForWindow(const std::string& title, unsigned long besides,
                                     std::chrono::milliseconds limit) {
  Display* dpy = Dpy(display_);
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    Window found = 0;
    ShownTitled(dpy, DefaultRootWindow(dpy), [&](Window window, const std::string& name) {
      if (name == title && window != besides) found = window;
    });
    if (found != 0) {
      // Drawn by now: the program has had the time to paint what it mapped.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return found;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

bool XScreen::WaitUntilGone(const std::string& title, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    bool shown = false;
    for (const std::string& name : Titles()) shown = shown || name == title;
    if (!shown) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void XScreen::Sync() {
  XSync(Dpy(display_), False);
  // The program reads and handles the event before the next one comes, as a user's pace allows.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

void XScreen::Focus(unsigned long window) {
  Display* dpy = Dpy(display_);
  XRaiseWindow(dpy, window);
  XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
  const auto [w, h] = SizeOf(window);
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), w / 2, h / 2, &x, &y, &child);
  Calls(xtest_).Motion(dpy, -1, x, y, CurrentTime);
  Sync();
}

void XScreen::Key(const std::string& keys) {
  Display* dpy = Dpy(display_);
  std::vector<unsigned int> codes;
  std::stringstream parts(keys);
  std::string part;
  while (std::getline(parts, part, '+')) {
    const std::string name = part == "ctrl"    ? "Control_L"
                             : part == "alt"   ? "Alt_L"
                             : part == "shift" ? "Shift_L"
                                               : part;
    codes.push_back(XKeysymToKeycode(dpy, XStringToKeysym(name.c_str())));
  }
  const XTest calls = Calls(xtest_);
  for (unsigned int code : codes) calls.Key(dpy, code, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) calls.Key(dpy, *it, False, CurrentTime);
  Sync();
}

void XScreen::Type(const std::string& text) {
  Display* dpy = Dpy(display_);
  const XTest calls = Calls(xtest_);
  const unsigned int shift = XKeysymToKeycode(dpy, XStringToKeysym("Shift_L"));
  for (const char c : text) {
    // A printable ASCII character's key symbol is its own code.
    const KeySym symbol = static_cast<unsigned char>(c);
    const unsigned int code = XKeysymToKeycode(dpy, symbol);
    if (code == 0) continue;
    const bool shifted = XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(code), 0, 0) != symbol;
    if (shifted) calls.Key(dpy, shift, True, CurrentTime);
    calls.Key(dpy, code, True, CurrentTime);
    calls.Key(dpy, code, False, CurrentTime);
    if (shifted) calls.Key(dpy, shift, False, CurrentTime);
    XSync(dpy, False);
  }
  Sync();
}

void XScreen::Click(unsigned long window, int x, int y) {
  Display* dpy = Dpy(display_);
  int rootX = 0, rootY = 0;
  Window child = 0;
  XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), x, y, &rootX, &rootY, &child);
  const XTest calls = Calls(xtest_);
  calls.Motion(dpy, -1, rootX, rootY, CurrentTime);
  XSync(dpy, False);
  calls.Button(dpy, 1, True, CurrentTime);
  calls.Button(dpy, 1, False, CurrentTime);
  Sync();
}

std::pair<int, int> XScreen::SizeOf(unsigned long window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(Dpy(display_), window, &attributes)) return {0, 0};
  return {attributes.width, attributes.height};
}

void XScreen::Resize(unsigned long window, int width, int height) {
  XResizeWindow(Dpy(display_), window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  Sync();
}

bool XScreen::SaysFixedSize(unsigned long window) {
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(Dpy(display_), window, &hints, &supplied)) return false;
  if ((hints.flags & (PMinSize | PMaxSize)) != (PMinSize | PMaxSize)) return false;
  const auto [w, h] = SizeOf(window);
  return hints.min_width == w && hints.max_width == w && hints.min_height == h &&
         hints.max_height == h;
}

bool XScreen::Save(unsigned long window, const fs::path& png) {
  Display* dpy = Dpy(display_);
  const auto [w, h] = SizeOf(window);
  if (w <= 0 || h <= 0) return false;
  XImage* image = XGetImage(dpy, window, 0, 0, w, h, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  QImage picture(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      picture.setPixel(x, y, static_cast<QRgb>(XGetPixel(image, x, y)) | 0xFF000000u);
    }
  }
  XDestroyImage(image);
  fs::create_directories(png.parent_path());
  return picture.save(QString::fromStdString(png.string()));
}

}  // namespace qov::testing
