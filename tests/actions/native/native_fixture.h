#pragma once
// A fresh emulated machine for native engine tests: a new prefix, a setup's product and revision
// codes, silent mode, and the engine's state emptied before and after.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/native/native_action.h"
#include "actions/native/native_undo_log.h"
#include "tests/support/machine_snapshot.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions {

class NativeFixture : public ::testing::Test {
 protected:
  NativeFixture();
  ~NativeFixture() override;

  // The machine without the engine's own folders: the revision cache folder and the undo log's.
  testing::MachineSnapshot Snapshot() const;

  // Runs one action, then a phase, on the calling thread; returns NativeResult.
  int RunAction(const std::string& command, const TNativeItems& items);
  int RunPhase(const std::string& phase);

  const std::filesystem::path& Root() const { return prefix_.Root(); }
  std::filesystem::path Host(const std::string& windowsPath) const;

 private:
  testing::ScopedPrefix prefix_;
  std::string cacheFolder_;
};

// The entries that undo the changes themselves, less those that take the product's uses off the
// shared record again.
std::vector<TNativeUndoEntry> WithoutSharedUses(std::vector<TNativeUndoEntry> entries);

// "QOV_FAULTS" set for a scope.
class ScopedFaults {
 public:
  explicit ScopedFaults(const std::string& rules);
  ~ScopedFaults();
};

}  // namespace qov::actions
