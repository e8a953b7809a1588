#include "actions/native/native_run.h"

namespace qov::actions {

std::vector<std::string> NativeActionQueue;
std::int64_t NativeQueueWeight = 0;
std::atomic<int> NativeResult{1};
std::string NativeErrorText;
std::string NativeRemovalNote;
std::atomic<bool> NativeRebootRequired{false};
std::atomic<bool> NativeThreadDone{true};

}  // namespace qov::actions
