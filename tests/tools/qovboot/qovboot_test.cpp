#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/restart/restart.h"
#include "tests/support/setup_scenario.h"

namespace qov::platform {
namespace {

using qov::testing::ReadFile;
using qov::testing::WriteFile;

TEST(Qovboot, PerformsTheNextStartOfThePrefix) {
  qov::testing::ScopedPrefix prefix;
  qov::testing::TempDir dir;
  Prefix::Current().EnsureLayout();
  std::filesystem::path driveC;
  ASSERT_EQ(ToHostPath("C:\\", driveC), kErrorSuccess);
  WriteFile(driveC / "old.txt", "old");
  ASSERT_EQ(MoveFileAtRestart("C:\\old.txt", ""), kErrorSuccess);
  const auto script = dir.Path() / "resume.sh";
  WriteFile(script, "#!/bin/sh\necho \"$1\" >> \"" + (dir.Path() / "ran.txt").string() + "\"\n");
  ::chmod(script.c_str(), 0755);
  ASSERT_EQ(MachineRegistry().CreateKeyAndSetValue(
                RegRoot::CurrentUser, kRunOnceKey, "12345678",
                RegValue::String(ToWindowsPath(script) + " \"first run\"")),
            kErrorSuccess);
  ASSERT_EQ(RequestRestart(kEwxReboot, "setup"), kErrorSuccess);
  Prefix::Reset();  // the program opens the registry on its own

  const auto first = qov::testing::RunProgram(qov::testing::BuildFile("tools/qovboot/qovboot"), {});
  EXPECT_EQ(first.exitCode, 0) << first.output;
  EXPECT_NE(first.output.find("restart requested"), std::string::npos) << first.output;
  EXPECT_NE(first.output.find("delete C:\\old.txt"), std::string::npos) << first.output;
  EXPECT_FALSE(std::filesystem::exists(driveC / "old.txt"));
  EXPECT_EQ(ReadFile(dir.Path() / "ran.txt"), "first run\n");

  const auto second =
      qov::testing::RunProgram(qov::testing::BuildFile("tools/qovboot/qovboot"), {});
  EXPECT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(ReadFile(dir.Path() / "ran.txt"), "first run\n");  // RunOnce ran once
}

}  // namespace
}  // namespace qov::platform
