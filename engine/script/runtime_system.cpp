#include "engine/script/runtime_system.h"

#include <mutex>

#include "engine/script/engine_globals.h"
#include "engine/script/main_thread_queue.h"
#include "engine/script/worker_watch.h"
#include "engine/ui/ui_port.h"

namespace qov::engine {
namespace {

constexpr std::size_t kWindowTextLimit = 260;

struct Hooks {
  std::mutex mutex;
  TExitWindowsHandler exitWindows;
};

Hooks& TheHooks() {
  static Hooks hooks;
  return hooks;
}

bool Holds(std::string_view text, std::string_view part) {
  return part.empty() || text.substr(0, kWindowTextLimit).find(part) != std::string_view::npos;
}

}  // namespace

void PumpMessages() {
  CurrentUi().ProcessMessages();
  DrainMainThreadQueue();
}

void WaitForWorker(const TThreadEnded& threadEnded) {
  PollWatchdogs();
  if (!SilentMode.load() || !threadEnded) {
    if (!SilentMode.load()) CurrentUi().ProcessMessages();
    if (!DrainMainThreadQueue()) {
      WaitForMainThreadWork(kIdleWaitSlice);
      DrainMainThreadQueue();
    }
    return;
  }
  for (;;) {
    DrainMainThreadQueue();
    if (threadEnded()) break;
    PollWatchdogs();
    WaitForMainThreadWork(kIdleWaitSlice);
  }
  // Calls posted just before the end.
  DrainMainThreadQueue();
}

int FindMatchingWindow(const std::vector<TTopLevelWindow>& windows, std::string_view classPart,
                       std::string_view titlePart) {
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (Holds(windows[i].ClassName, classPart) && Holds(windows[i].Title, titlePart)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool CloseWindowsMatching(std::string_view classPart, std::string_view titlePart, bool close) {
  if (classPart.empty() && titlePart.empty()) return false;
  const std::vector<TTopLevelWindow> windows = CurrentUi().TopLevelWindows();
  const int match = FindMatchingWindow(windows, classPart, titlePart);
  if (match < 0) return false;
  const TTopLevelWindow& window = windows[static_cast<std::size_t>(match)];
  if (close && window.Close) window.Close();
  return true;
}

void SetExitWindowsHandler(TExitWindowsHandler handler) {
  Hooks& hooks = TheHooks();
  std::lock_guard lock(hooks.mutex);
  hooks.exitWindows = std::move(handler);
}

bool ExitWindowsPrivileged(std::uint32_t flags) {
  TExitWindowsHandler handler;
  {
    Hooks& hooks = TheHooks();
    std::lock_guard lock(hooks.mutex);
    handler = hooks.exitWindows;
  }
  return handler ? handler(flags) : false;
}

bool IsRunningInVMware() { return false; }

bool IsRunningInVirtualPC() { return false; }

}  // namespace qov::engine
