#pragma once
// What the benchmarks that time a reference program beside ours in the same run share.

#include <chrono>

namespace qov::bench {

// Runs the reference and ours one after the other, the reference first on every other call:
// neither always meets the other's writes still on their way to the disk.
class Turns {
 public:
  template <typename Reference, typename Ours>
  void Run(Reference reference, Ours ours) {
    if (referenceFirst_) {
      reference();
      ours();
    } else {
      ours();
      reference();
    }
    referenceFirst_ = !referenceFirst_;
  }

 private:
  bool referenceFirst_ = true;
};

}  // namespace qov::bench
