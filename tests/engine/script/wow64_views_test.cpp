// The registry view and file-system redirection switches, the 64-bit key deletion and the native
// engine's settings readers.

#include "engine/script/wow64_views.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "engine/script/mscriptexec.h"
#include "engine/services/utility.h"
#include "engine/vars/VariableManager.h"
#include "platform/files/file_io.h"
#include "platform/files/fs_redirection.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "tests/support/temp_prefix.h"

namespace qov::engine {
namespace {

namespace fs = std::filesystem;
using platform::RegRoot;

class Wow64Views : public ::testing::Test {
 protected:
  Wow64Views() {
    TargetPlatform = "Win32";
    platform::SetFsRedirectionWindowsFolder("C:\\Windows");
    ResetFsRedirectionState();
    GlobalVariableManager->Clear();
  }
  ~Wow64Views() override {
    ResetFsRedirectionState();
    platform::SetFsRedirectionWindowsFolder("");
    TargetPlatform.clear();
    RegistryViewFlag = 0;
    GlobalVariableManager->Clear();
  }

  void MakeMachine32Bit() {
    platform::OsProfile profile =
        platform::DefaultOsProfile(platform::Prefix::Current().UserName());
    profile.is64Bit = false;
    profile.wow64Process = false;
    platform::SetOsProfile(platform::MachineRegistry(), profile);
  }

  // Writes a file under System32 and says in which folder of the host it landed.
  std::string WhereSystem32Lands(const std::string& name) {
    EXPECT_EQ(platform::WriteWholeFile("C:\\Windows\\System32\\" + name, "x"),
              platform::kErrorSuccess);
    const fs::path windows = prefix_.Root() / "drive_c" / "Windows";
    if (fs::exists(windows / "SysWOW64" / name)) return "SysWOW64";
    if (fs::exists(windows / "System32" / name)) return "System32";
    return "nowhere";
  }

  qov::testing::ScopedPrefix prefix_;
};

TEST_F(Wow64Views, RegistryViewFollowsTheTargetUnderWow64) {
  ApplyRegistryView();
  EXPECT_EQ(RegistryViewFlag, kKeyWow64_32Key);
  TargetPlatform = "x64";
  ApplyRegistryView();
  EXPECT_EQ(RegistryViewFlag, kKeyWow64_64Key);
  ResetRegistryView();
  EXPECT_EQ(RegistryViewFlag, kKeyWow64_32Key);
  {
    const TRegistryViewScope scope;
    EXPECT_EQ(RegistryViewFlag, kKeyWow64_64Key);
  }
  EXPECT_EQ(RegistryViewFlag, kKeyWow64_32Key);

  MakeMachine32Bit();
  ApplyRegistryView();
  EXPECT_EQ(RegistryViewFlag, 0u);
  ResetRegistryView();
  EXPECT_EQ(RegistryViewFlag, 0u);
}

TEST_F(Wow64Views, RedirectionIsSwitchedOnlyForA64BitTarget) {
  EXPECT_EQ(WhereSystem32Lands("a.txt"), "SysWOW64");
  // A 32-bit target keeps the redirection whatever the statement asks.
  DisableFsRedirection(false);
  EXPECT_EQ(WhereSystem32Lands("b.txt"), "SysWOW64");
  RevertFsRedirection(false);

  TargetPlatform = "x64";
  {
    const TFsRedirectionOff off(false);
    EXPECT_EQ(WhereSystem32Lands("c.txt"), "System32");
  }
  EXPECT_EQ(WhereSystem32Lands("d.txt"), "SysWOW64");

  // The switch is the calling thread's: another thread still sees SysWOW64.
  DisableFsRedirection(false);
  std::string other;
  std::thread([&] { other = WhereSystem32Lands("e.txt"); }).join();
  EXPECT_EQ(other, "SysWOW64");
  EXPECT_EQ(WhereSystem32Lands("f.txt"), "System32");
  RevertFsRedirection(false);
}

TEST_F(Wow64Views, SecondDisableAndUnmatchedRevertDoNothing) {
  TargetPlatform = "x64";
  // Without a disable before it, a revert changes nothing.
  RevertFsRedirection(false);
  EXPECT_EQ(WhereSystem32Lands("a.txt"), "SysWOW64");
  // Had the second disable reached the system, its saved state ("off") would keep redirection
  // off after the one revert.
  DisableFsRedirection(false);
  DisableFsRedirection(false);
  EXPECT_EQ(WhereSystem32Lands("b.txt"), "System32");
  RevertFsRedirection(false);
  EXPECT_EQ(WhereSystem32Lands("c.txt"), "SysWOW64");
}

TEST_F(Wow64Views, A32BitMachineNeverRedirects) {
  MakeMachine32Bit();
  platform::SetFsRedirectionWindowsFolder("");
  TargetPlatform = "x64";
  DisableFsRedirection(false);
  EXPECT_EQ(WhereSystem32Lands("a.txt"), "System32");
  RevertFsRedirection(false);
  EXPECT_EQ(WhereSystem32Lands("b.txt"), "System32");
}

TEST_F(Wow64Views, DeleteRegistryKey64_WorksInThe64BitViewOnly) {
  platform::Registry& registry = platform::MachineRegistry();
  ASSERT_EQ(registry.CreateKey(RegRoot::LocalMachine, "Software\\Vendor\\Leaf", kKeyWow64_64Key),
            platform::kErrorSuccess);
  ASSERT_EQ(registry.CreateKey(RegRoot::LocalMachine, "Software\\Vendor\\Leaf", kKeyWow64_32Key),
            platform::kErrorSuccess);
  ASSERT_EQ(
      registry.CreateKey(RegRoot::LocalMachine, "Software\\Vendor\\Tree\\Child", kKeyWow64_64Key),
      platform::kErrorSuccess);

  EXPECT_TRUE(DeleteRegistryKey64(RegRoot::LocalMachine, "Software\\Vendor\\Leaf"));
  EXPECT_NE(registry.OpenKey(RegRoot::LocalMachine, "Software\\Vendor\\Leaf", kKeyWow64_64Key),
            platform::kErrorSuccess);
  EXPECT_EQ(registry.OpenKey(RegRoot::LocalMachine, "Software\\Vendor\\Leaf", kKeyWow64_32Key),
            platform::kErrorSuccess);

  EXPECT_FALSE(DeleteRegistryKey64(RegRoot::LocalMachine, "Software\\Vendor\\Tree"));
  EXPECT_FALSE(DeleteRegistryKey64(RegRoot::LocalMachine, "NoBackslash"));
  EXPECT_FALSE(DeleteRegistryKey64(RegRoot::LocalMachine, "Software\\Missing\\Leaf"));
}

TEST_F(Wow64Views, NativeSettingsReadTheirVariables) {
  // Undefined: no native engine, rollback on, ask on overwrite and on error.
  EXPECT_FALSE(IsNativeEngine());
  EXPECT_FALSE(IsDelayUntilApplyChanges());
  EXPECT_TRUE(IsNativeRollbackEnabled());
  TNativeOverwriteOptions overwrite = GetNativeOverwriteOptions();
  EXPECT_TRUE(overwrite.Prompt && !overwrite.Always && !overwrite.Never && !overwrite.OlderOnly);
  TNativeErrorOptions error = GetNativeErrorOptions();
  EXPECT_TRUE(error.Prompt && !error.Abort && !error.Retry && !error.Ignore);

  TVariableManager& store = *GlobalVariableManager;
  store.SetVariable("NATIVE_ENGINE", "true");
  store.SetVariable("DELAYUNTIL_APPLYCHANGES", "True");
  store.SetVariable("NATIVE_ROLLBACK", "false");
  store.SetVariable("NATIVE_OVERWRITE_OLDER", "TRUE");
  store.SetVariable("NATIVE_OVERWRITE", "never");
  store.SetVariable("NATIVE_ERROR", "Retry");
  EXPECT_TRUE(IsNativeEngine());
  EXPECT_TRUE(IsDelayUntilApplyChanges());
  EXPECT_FALSE(IsNativeRollbackEnabled());
  overwrite = GetNativeOverwriteOptions();
  EXPECT_TRUE(overwrite.OlderOnly && overwrite.Never && !overwrite.Always && !overwrite.Prompt);
  error = GetNativeErrorOptions();
  EXPECT_TRUE(error.Retry && !error.Abort && !error.Ignore && !error.Prompt);

  const struct {
    const char* value;
    bool abort, retry, ignore, prompt;
  } errors[] = {{"ABORT", true, false, false, false},
                {"ignore", false, false, true, false},
                {"", false, false, false, true},
                {"sometimes", false, false, false, true}};
  for (const auto& c : errors) {
    store.SetVariable("NATIVE_ERROR", c.value);
    error = GetNativeErrorOptions();
    EXPECT_EQ(error.Abort, c.abort) << c.value;
    EXPECT_EQ(error.Retry, c.retry) << c.value;
    EXPECT_EQ(error.Ignore, c.ignore) << c.value;
    EXPECT_EQ(error.Prompt, c.prompt) << c.value;
  }
  store.SetVariable("NATIVE_OVERWRITE", "Always");
  store.SetVariable("NATIVE_OVERWRITE_OLDER", "no");
  overwrite = GetNativeOverwriteOptions();
  EXPECT_TRUE(overwrite.Always && !overwrite.Never && !overwrite.Prompt && !overwrite.OlderOnly);
}

}  // namespace
}  // namespace qov::engine
