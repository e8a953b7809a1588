#pragma once
// The one routine that loads a plug-in library and calls it. A plug-in is a Linux shared
// library exporting "RunTimeExecute" in this C form:
//
//   int32_t RunTimeExecute(intptr_t ownerWindow, const char* variables, const char* parameter,
//                          int32_t (*progress)(int32_t position, const char* text),
//                          int32_t* data, char* buffer);
//
// variables: the comma text of every script variable; parameter: parameter 1 of the statement;
// progress: returns non-zero to go on, 0 to stop; data: a cell holding 0. Called first with a
// null buffer, it returns the length L of its result text (the new comma text), or -1 for a
// failure; then with a buffer of L + 1 bytes, into which it writes the text and a NUL.
//
// The library runs in a child process of its own: a plug-in that crashes or hangs the child
// cannot take the setup with it. Its progress reports come back to the caller's callback. The
// child always ends with _exit: a plug-in that calls exit() runs none of the setup's exit
// handlers, which belong to the parent's threads and locks.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace qov::engine {

inline constexpr std::string_view kPluginEntryPoint = "RunTimeExecute";

// The process a plug-in runs in, shared by the thread that calls it and the watchdog that may
// end it.
class TPluginProcess {
 public:
  // Ends the process and every process it started in its group, at once; any thread, any time
  // (nothing happens before the process starts or after it has been reaped).
  void Kill();
  bool Killed() const;

  // The calling side: the process from its start until it is reaped.
  void Attach(pid_t pid);
  void Detach();

 private:
  mutable std::mutex mutex_;
  pid_t pid_ = 0;
  bool killed_ = false;
};

// Position and text of a report; true to go on.
using TPluginProgress = std::function<bool(std::int32_t position, std::string_view text)>;

// L from the first call, or -1 when the library cannot be loaded, the export is missing, the
// first call failed or its child died (a negative length other than -1 counts as -1 too: it
// names no buffer). Result receives the second call's text up to its first NUL; it keeps its
// value when the second call failed.
//
// Process, when given, lets another thread end the child. Failure, when given, receives why the
// child ended without answering both calls ("" when it answered, or when the library or its
// export is missing): "ended by signal SIGSEGV (Segmentation fault)", "exited with code 3 before
// it answered", "was ended by the watchdog".
std::int32_t CallRunTimeExecute(std::intptr_t ownerWindow, const std::string& libraryPath,
                                const std::string& variables, const std::string& parameter,
                                const TPluginProgress& progress, std::string& result,
                                TPluginProcess* process = nullptr, std::string* failure = nullptr);

}  // namespace qov::engine
