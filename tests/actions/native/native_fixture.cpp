/*
 * Gives each native engine test a fresh emulated machine and engine state, runs actions and phases
 * on the calling thread, and snapshots the machine without the engine's own folders. The
 * constructor sets silent mode and the product, revision and platform codes, then resets the
 * engine, and only then reads the revision cache folder into cacheFolder_. The destructor resets
 * the engine again and empties the same globals, so no test sees what another one left behind.
 */
#include "tests/actions/native/native_fixture.h"

#include <cstdlib>

#include "actions/native/native_engine.h"
#include "actions/native/native_thread.h"
#include "engine/script/engine_globals.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/script_globals.h"
#include "engine/tracelog/tracelog.h"
#include "engine/vars/VariableManager.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/shared_uses.h"

namespace qov::actions {

NativeFixture::NativeFixture() {
  platform::Prefix::Current().EnsureLayout();
  engine::GlobalVariableManager->Clear();
  engine::SilentMode = true;
  engine::ProductCode = "{11111111-2222-3333-4444-555555555555}";
  engine::RevisionCode = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
  engine::TargetPlatform = "Win32";
  ResetNativeEngine();
  cacheFolder_ = GetRevisionCacheFolder();
}

NativeFixture::~NativeFixture() {
  ResetNativeEngine();
  engine::GlobalVariableManager->Clear();
  engine::SilentMode = false;
  engine::ProductCode.clear();
  engine::RevisionCode.clear();
  engine::TargetPlatform.clear();
}

std::filesystem::path NativeFixture::Host(const std::string& windowsPath) const {
  std::filesystem::path host;
  platform::ToHostPath(windowsPath, host);
  return host;
}

testing::MachineSnapshot NativeFixture::Snapshot() const {
  std::vector<std::string> ignore;
  // Each folder is cut at its last backslash, so its parent is ignored: "C:\\X\\Y" becomes
  // "C:\\X". It is then mapped to the host and made relative to drive_c with forward slashes.
  for (const std::string& folder : {cacheFolder_, GetNativeLogBase()}) {
    const std::filesystem::path host = Host(folder.substr(0, folder.rfind('\\')));
    ignore.push_back(std::filesystem::relative(host, Root() / "drive_c").generic_string());
  }
  return testing::TakeMachineSnapshot(Root(), ignore);
}

int NativeFixture::RunAction(const std::string& command, const TNativeItems& items) {
  // The result is the global NativeResult that Execute leaves behind, so it must be read before
  // another run overwrites it.
  TNativeThread worker(command, ItemsToText(items), 1);
  worker.Execute();
  return NativeResult;
}

int NativeFixture::RunPhase(const std::string& phase) {
  TNativeThread worker(phase, "", 0);
  worker.Execute();
  return NativeResult;
}

ScopedFaults::ScopedFaults(const std::string& rules) { setenv("QOV_FAULTS", rules.c_str(), 1); }
// The variable is unset on exit, not restored, so an earlier value is lost.
ScopedFaults::~ScopedFaults() { unsetenv("QOV_FAULTS"); }

std::vector<TNativeUndoEntry> WithoutSharedUses(std::vector<TNativeUndoEntry> entries) {
  // Every entry whose Data holds the shared-uses key anywhere is dropped; the copy taken by value
  // leaves the caller's vector as it was.
  std::erase_if(entries, [](const TNativeUndoEntry& entry) {
    return entry.Data.find(platform::kSharedUsesKey) != std::string::npos;
  });
  return entries;
}

}  // namespace qov::actions
