#include "platform/core/replace_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/core/process_tag.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

using qov::testing::ReadFile;
using qov::testing::TempDir;
using qov::testing::WriteFile;

mode_t ModeOf(const std::filesystem::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  return info.st_mode & 07777;
}

std::size_t EntriesIn(const std::filesystem::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

TEST(ReplaceFileContents, ReplacesTheContentAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto file = dir.Path() / "table.txt";
  WriteFile(file, "old content that is longer than the new one");
  ASSERT_FALSE(ReplaceFileContents(file, "new"));
  EXPECT_EQ(ReadFile(file), "new");
  EXPECT_EQ(EntriesIn(dir.Path()), 1u);

  const auto created = dir.Path() / "created.txt";
  ASSERT_FALSE(ReplaceFileContents(created, std::string_view("a\0b", 3)));
  EXPECT_EQ(ReadFile(created), std::string("a\0b", 3));
}

TEST(ReplaceFileContents, RemovesTheTemporaryFilesOfKilledWritersOfTheFileOnly) {
  TempDir dir;
  const auto file = dir.Path() / "app.ini";
  WriteFile(file, "old");
  // A writer killed between its temporary file and the rename.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    WriteFile(dir.Path() / (".app.ini." + OwnProcessTag() + ".7.tmp"), "half");
    WriteFile(dir.Path() / (".other.ini." + OwnProcessTag() + ".7.tmp"), "another file's");
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    left.push_back(entry.path().filename().string());
  ASSERT_EQ(left.size(), 3u) << "the killed writer's files are there";

  // A live writer's file (this process's) and names that carry no tag stay.
  WriteFile(dir.Path() / (".app.ini." + OwnProcessTag() + ".8.tmp"), "live");
  WriteFile(dir.Path() / ".app.ini.12345.tmp", "no tag");
  ASSERT_FALSE(ReplaceFileContents(file, "new"));
  EXPECT_EQ(ReadFile(file), "new");
  left.clear();
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    left.push_back(entry.path().filename().string());
  const auto has = [&](const std::string& name) {
    return std::find(left.begin(), left.end(), name) != left.end();
  };
  EXPECT_EQ(left.size(), 4u);
  EXPECT_TRUE(has("app.ini"));
  EXPECT_TRUE(has(".app.ini." + OwnProcessTag() + ".8.tmp"));
  EXPECT_TRUE(has(".app.ini.12345.tmp"));
  // Another file's temporary files are that file's writers' business.
  EXPECT_EQ(std::count_if(left.begin(), left.end(),
                          [](const std::string& name) { return name.starts_with(".other.ini."); }),
            1);
}

TEST(ProcessTag, TellsALiveProcessFromAnEndedOne) {
  EXPECT_TRUE(IsTaggedProcessAlive(OwnProcessTag()));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string start = OwnProcessTag().substr(OwnProcessTag().find('-'));
  EXPECT_FALSE(IsTaggedProcessAlive(std::to_string(child) + start));
  // This process's pid with another start time: the pid now names a different process.
  EXPECT_FALSE(IsTaggedProcessAlive(std::to_string(::getpid()) + "-1"));
  for (const char* noTag : {"", "12345", "x-1", "1-", "-5"})
    EXPECT_TRUE(IsTaggedProcessAlive(noTag));
}

TEST(ReplaceFileContents, KeepsAnExistingFilesModeUnlessOneIsGiven) {
  TempDir dir;
  const auto file = dir.Path() / "settings.ini";
  WriteFile(file, "x");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_FALSE(ReplaceFileContents(file, "y"));
  EXPECT_EQ(ModeOf(file), 0640u);
  ASSERT_FALSE(ReplaceFileContents(file, "z", 0604));
  EXPECT_EQ(ModeOf(file), 0604u);
}

TEST(ReplaceFileContents, AFailureLeavesTheTargetAndNoTemporaryFile) {
  TempDir dir;
  EXPECT_EQ(ReplaceFileContents(dir.Path() / "missing" / "file.txt", "x").value(), ENOENT);

  // The rename over a non-empty folder fails after the data was written.
  const auto folder = dir.Path() / "taken";
  WriteFile(folder / "inside.txt", "kept");
  const std::error_code error = ReplaceFileContents(folder, "x");
  EXPECT_TRUE(error);
  EXPECT_EQ(ReadFile(folder / "inside.txt"), "kept");
  EXPECT_EQ(EntriesIn(dir.Path()), 1u) << "the temporary file was left behind";

  // A pipe (as a device would) stays what it is: no plain file is renamed into its place.
  const auto pipe = dir.Path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(ReplaceFileContents(pipe, "x").value(), EINVAL);
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
  EXPECT_EQ(EntriesIn(dir.Path()), 2u) << "the temporary file was left behind";
}

// Sets QOV_FAULTS for one scope.
class ScopedFaults {
 public:
  explicit ScopedFaults(const std::string& rules) { ::setenv("QOV_FAULTS", rules.c_str(), 1); }
  ~ScopedFaults() { ::unsetenv("QOV_FAULTS"); }
};

TEST(ReplaceFileContents, AnInjectedFaultFailsTheWriteBeforeTheFileIsTouched) {
  TempDir dir;
  const auto file = dir.Path() / "config" / "app.config";
  std::string host = "Z:" + file.string();  // the host path read as a Windows path
  std::replace(host.begin(), host.end(), '/', '\\');
  struct Case {
    const char* why;
    std::string rules;
    std::string faultName;
    int error;  // 0: written
  };
  const Case cases[] = {
      {"denied under its Windows name", "C:\\Config=access_denied", "C:\\Config\\app.config",
       EACCES},
      {"in use, the rule in another case", "c:\\CONFIG\\APP.CONFIG=in_use",
       "C:\\Config\\app.config", EBUSY},
      {"the disk fills before the end", "C:\\Config=disk_full:10", "C:\\Config\\app.config",
       ENOSPC},
      {"the bytes fit on the disk", "C:\\Config=disk_full:1000", "C:\\Config\\app.config", 0},
      {"a rule for another file", "C:\\Other=access_denied", "C:\\Config\\app.config", 0},
      {"without a Windows name, the host path as a Z: path", host + "=access_denied", "", EACCES},
      {"a Windows name hides the host path", host + "=access_denied", "C:\\Config\\app.config", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WriteFile(file, "old");
    {
      const ScopedFaults faults(c.rules);
      EXPECT_EQ(ReplaceFileContents(file, "the new content", std::nullopt, c.faultName).value(),
                c.error);
    }
    EXPECT_EQ(ReadFile(file), c.error ? "old" : "the new content");
    EXPECT_EQ(EntriesIn(file.parent_path()), 1u) << "a temporary file was left behind";
  }
}

}  // namespace
}  // namespace qov::platform
