#include "platform/restart/restart.h"

#include <gtest/gtest.h>

#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

using namespace std::string_literals;
using qov::testing::ReadFile;
using qov::testing::WriteFile;

TEST(PendingRenames, EncodeAndDecodeTheRegistryForm) {
  const std::vector<PendingRename> ops = {
      {"C:\\a.tmp", "", false},
      {"C:\\new.dll", "C:\\Windows\\old.dll", true},
      {"C:\\x", "C:\\y", false},
  };
  const std::string bytes = EncodePendingRenames(ops);
  EXPECT_EQ(bytes,
            "\\??\\C:\\a.tmp\0\0\\??\\C:\\new.dll\0!\\??\\C:\\Windows\\old.dll\0"
            "\\??\\C:\\x\0\\??\\C:\\y\0\0"s);
  EXPECT_EQ(DecodePendingRenames(bytes), ops);
  // What other writers leave: no closing NUL, a dangling source.
  EXPECT_EQ(DecodePendingRenames(std::string("\\??\\C:\\a\0\\??\\C:\\b", 17)),
            (std::vector<PendingRename>{{"C:\\a", "C:\\b", false}}));
  EXPECT_TRUE(DecodePendingRenames(std::string("\\??\\C:\\a", 8)).empty());
  EXPECT_TRUE(DecodePendingRenames("").empty());
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    Prefix::Current().EnsureLayout();
    ASSERT_EQ(ToHostPath("C:\\", driveC_), kErrorSuccess);
  }
  qov::testing::ScopedPrefix prefix_;
  std::filesystem::path driveC_;
};

TEST_F(Startup, PendingOperationsWaitForTheStartThenRunInOrder) {
  WriteFile(driveC_ / "App" / "new.dll", "new");
  WriteFile(driveC_ / "App" / "lib.dll", "old");
  WriteFile(driveC_ / "App" / "gone.tmp", "x");
  WriteFile(driveC_ / "App" / "keep.txt", "keep");
  WriteFile(driveC_ / "App" / "other.txt", "other");
  ASSERT_EQ(MoveFileAtRestart("C:\\App\\new.dll", "C:\\App\\lib.dll", true), kErrorSuccess);
  ASSERT_EQ(MoveFileAtRestart("c:\\app\\GONE.tmp", ""), kErrorSuccess);
  ASSERT_EQ(MoveFileAtRestart("C:\\App\\other.txt", "C:\\App\\keep.txt"), kErrorSuccess);
  EXPECT_EQ(PendingRenames().size(), 3u);
  EXPECT_EQ(ReadFile(driveC_ / "App" / "lib.dll"), "old");  // nothing happens before the start

  const auto steps = PerformStartup([](const std::string&, int&) { return kErrorSuccess; });
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].what, "rename C:\\App\\new.dll -> C:\\App\\lib.dll");
  EXPECT_EQ(steps[0].error, kErrorSuccess);
  EXPECT_EQ(steps[1].what, "delete C:\\app\\GONE.tmp");
  EXPECT_EQ(steps[2].error, kErrorAlreadyExists);  // no replace flag: the target stays
  EXPECT_EQ(ReadFile(driveC_ / "App" / "lib.dll"), "new");
  EXPECT_FALSE(std::filesystem::exists(driveC_ / "App" / "new.dll"));
  EXPECT_FALSE(std::filesystem::exists(driveC_ / "App" / "gone.tmp"));
  EXPECT_EQ(ReadFile(driveC_ / "App" / "keep.txt"), "keep");
  EXPECT_TRUE(PendingRenames().empty());  // done once, failures dropped
}

TEST_F(Startup, RunOnceEntriesRunOnceAndRunEntriesEveryTime) {
  Registry& registry = MachineRegistry();
  const auto set = [&](RegRoot root, std::string_view key, const char* name, const char* command,
                       std::uint32_t view = kKeyWow64_64Key) {
    ASSERT_EQ(registry.CreateKeyAndSetValue(root, key, name, RegValue::String(command), view),
              kErrorSuccess);
  };
  set(RegRoot::CurrentUser, kRunOnceKey, "User", "user-once");
  set(RegRoot::LocalMachine, kRunOnceKey, "Machine", "machine-once");
  set(RegRoot::LocalMachine, kRunOnceKey, "Machine32", "machine32-once", kKeyWow64_32Key);
  set(RegRoot::CurrentUser, kRunKey, "Always", "always");
  ASSERT_EQ(MoveFileAtRestart("C:\\nothing", ""), kErrorSuccess);
  ASSERT_EQ(RequestRestart(kEwxReboot, "setup.exe"), kErrorSuccess);
  EXPECT_EQ(RestartRequests(), std::vector<std::string>{"2 setup.exe"});

  std::vector<std::string> ran;
  const auto runner = [&](const std::string& command, int& exitCode) {
    // The entry is gone before its command starts, so a command that restarts cannot loop.
    if (command == "user-once") {
      RegValue value;
      EXPECT_EQ(registry.QueryValue(RegRoot::CurrentUser, kRunOnceKey, "User", value),
                kErrorFileNotFound);
    }
    ran.push_back(command);
    exitCode = 0;
    return kErrorSuccess;
  };
  const auto steps = PerformStartup(runner);
  EXPECT_EQ(ran,
            (std::vector<std::string>{"machine-once", "machine32-once", "user-once", "always"}));
  EXPECT_EQ(steps.front().what, "delete C:\\nothing");
  EXPECT_EQ(steps.front().error, kErrorFileNotFound);
  EXPECT_FALSE(RestartRequested());

  ran.clear();
  PerformStartup(runner);
  EXPECT_EQ(ran, std::vector<std::string>{"always"});
}

}  // namespace
}  // namespace qov::platform
