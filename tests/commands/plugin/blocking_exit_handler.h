#pragma once
// An exit handler of the test process that blocks in any other process: a plug-in's child that
// ran its parent's exit handlers on exit() would hang in it, as a setup's child did in a
// destructor.

#include <unistd.h>

#include <cstdlib>

namespace qov::testing {

inline void RegisterExitHandlerThatBlocksInChildren() {
  static const pid_t testProcess = ::getpid();
  static const bool registered = [] {
    return std::atexit([] {
             if (::getpid() != testProcess) {
               for (;;) ::pause();
             }
           }) == 0;
  }();
  (void)registered;
}

}  // namespace qov::testing
