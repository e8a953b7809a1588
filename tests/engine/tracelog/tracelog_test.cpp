#include "engine/tracelog/tracelog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/path_mapper.h"
#include "platform/text/text.h"
#include "tests/support/temp_prefix.h"

namespace qov::engine {
namespace {

namespace fs = std::filesystem;

// UTF-16LE bytes of an ASCII text.
std::string Wide(const std::string& ascii) {
  std::string bytes;
  for (char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

class TraceLogTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetTraceLog(); }
  void TearDown() override {
    SetLogFileName("");
    ResetTraceLog();
  }

  std::string Log() const { return (prefix_.Root() / "setup.log").string(); }
  std::string Text(const std::string& path) const {
    return platform::Utf16LeToUtf8(testing::ReadFile(path));
  }

  testing::ScopedPrefix prefix_;
};

TEST_F(TraceLogTest, OneLineIsUtf16LeWithCrLfAndNoByteOrderMark) {
  SetLogFileName(Log());
  WriteTraceLog("<Sorvanta>");
  const std::string bytes = testing::ReadFile(Log());
  EXPECT_EQ(bytes.size(), 24u);
  EXPECT_EQ(bytes, Wide("<Sorvanta>\r\n"));
}

TEST_F(TraceLogTest, NothingIsWrittenWithoutALogName) {
  WriteTraceLog("<Sorvanta>");
  EXPECT_TRUE(fs::is_empty(prefix_.Root()));
  // The write without a name did not count as the run's first: naming a file now truncates it.
  testing::WriteFile(Log(), "old run");
  SetLogFileName(Log());
  WriteTraceLog("new");
  EXPECT_EQ(Text(Log()), "new\r\n");
}

TEST_F(TraceLogTest, FirstWriteOfARunTruncatesLaterWritesAppend) {
  testing::WriteFile(Log(), Wide("earlier run\r\n"));
  SetLogFileName(Log());
  WriteTraceLog("one");
  WriteTraceLog("two");
  EXPECT_EQ(Text(Log()), "one\r\ntwo\r\n");

  ResetTraceLog();  // the next run
  WriteTraceLog("three");
  EXPECT_EQ(Text(Log()), "three\r\n");
}

TEST_F(TraceLogTest, TagsAreIndentedTwoSpacesPerLevel) {
  SetLogFileName(Log());
  WriteTraceOpen(0, kTraceSorvanta);
  WriteTraceOpen(2, kTraceSupportDir);
  WriteTraceClose(2, kTraceSupportDir);
  WriteTraceOpen(1, kTraceSetupSplash);
  WriteTraceDetail(2, "detail text");
  WriteTraceClose(1, kTraceSetupSplash);
  WriteTraceExitCode(314);
  WriteTraceClose(0, kTraceSorvanta);
  EXPECT_EQ(Text(Log()),
            "<Sorvanta>\r\n"
            "    <SupportDir>\r\n"
            "    </SupportDir>\r\n"
            "  <SetupSplash>\r\n"
            "    < detail text >\r\n"
            "  </SetupSplash>\r\n"
            "  < ExitCode 314 >\r\n"
            "</Sorvanta>\r\n");
}

TEST_F(TraceLogTest, OddLinesStillEndWithCrLf) {
  SetLogFileName(Log());
  WriteTraceLog("");
  WriteTraceLog("Caf\xc3\xa9 \xe2\x82\xac");
  WriteTraceLog(std::string("cut\0here", 8));
  WriteTraceLog("next");
  EXPECT_EQ(testing::ReadFile(Log()), Wide("\r\nCaf") + std::string("\xe9\x00", 2) + Wide(" ") +
                                          std::string("\xac\x20", 2) + Wide("\r\ncut\r\nnext\r\n"));
}

TEST_F(TraceLogTest, ANewNameLaterInTheRunIsAppendedToOnlyWhenItExists) {
  SetLogFileName(Log());
  WriteTraceLog("first file");
  const std::string second = (prefix_.Root() / "second.log").string();
  SetLogFileName(second);
  WriteTraceLog("lost");
  EXPECT_FALSE(fs::exists(second));
  testing::WriteFile(second, Wide("kept\r\n"));
  WriteTraceLog("appended");
  EXPECT_EQ(Text(second), "kept\r\nappended\r\n");
  EXPECT_EQ(Text(Log()), "first file\r\n");
}

TEST_F(TraceLogTest, WindowsPathsMapIntoThePrefixAndAMissingFolderLosesTheLine) {
  SetLogFileName("C:\\Setup.log");
  EXPECT_EQ(LogFileName(), "C:\\Setup.log");
  WriteTraceLog("on drive C");
  EXPECT_EQ(Text((prefix_.Root() / "drive_c" / "Setup.log").string()), "on drive C\r\n");

  ResetTraceLog();
  const fs::path missing = prefix_.Root() / "no-such-folder" / "x.log";
  SetLogFileName(missing.string());
  WriteTraceLog("lost");
  EXPECT_FALSE(fs::exists(missing));
}

// The installer's phase runs in another current folder: a relative name must still lead to the
// file in the folder the program was started from.
TEST_F(TraceLogTest, ARelativeNameIsTakenFromTheFolderCurrentWhenItIsSet) {
  const fs::path started = prefix_.Root() / "started" / "Logs";
  const fs::path elsewhere = prefix_.Root() / "elsewhere";
  fs::create_directories(started);
  fs::create_directories(elsewhere);
  const fs::path saved = fs::current_path();
  fs::current_path(started.parent_path());
  SetLogFileName("logs\\setup.log");
  fs::current_path(elsewhere);
  const std::string name = LogFileName();
  WriteTraceLog("one file");
  fs::current_path(saved);
  EXPECT_EQ(name, platform::ToWindowsPath(started.parent_path()) + "\\logs\\setup.log");
  EXPECT_EQ(Text((started / "setup.log").string()), "one file\r\n");
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

// A log named where a pipe or a device is is refused at once and never opened again: its reader
// (or none) would hold every line of the run.
TEST_F(TraceLogTest, ALogThatIsNoRegularFileIsRefusedAndNeverWaitedFor) {
  const std::string fifo = (prefix_.Root() / "trace.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& special : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
    SCOPED_TRACE(special);
    ResetTraceLog();
    SetLogFileName(special);
    EXPECT_NE(PrepareLogFolder().find("is not a regular file"), std::string::npos);
    WriteTraceLog("<Sorvanta>");  // would block on the pipe for ever
    WriteTraceLog("two");
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// A failed run tells its caller on stderr when nobody saw a window; a failure that no window
// told (an install taken back while the script went on) is told even in a shown run.
TEST_F(TraceLogTest, TheRunsEndTellsAFailureWhereNobodySawIt) {
  struct Case {
    const char* why;
    int exitCode;
    bool silent;
    TFailureReport report;
    std::string stderrText;
  };
  const Case cases[] = {
      {"silent failure", 11, true, TFailureReport::SilentOnly, "qovstub: exit code 11: why\n"},
      {"shown failure, told in a window", 11, false, TFailureReport::SilentOnly, ""},
      {"shown failure nobody was told", 1603, false, TFailureReport::AlsoWhenShown,
       "qovstub: exit code 1603: why\n"},
      {"success", 0, true, TFailureReport::AlsoWhenShown, ""},
  };
  for (const Case& c : cases) {
    ResetTraceLog();
    SetLogFileName(Log());
    NoteFailureReason("why", c.report);
    ::testing::internal::CaptureStderr();
    WriteRunEnd(c.exitCode, c.silent);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderrText) << c.why;
    const std::string exitLine = "  < ExitCode " + std::to_string(c.exitCode) + " >\r\n";
    EXPECT_EQ(Text(Log()),
              c.stderrText.empty()
                  ? exitLine
                  : "  < " + c.stderrText.substr(0, c.stderrText.size() - 1) + " >\r\n" + exitLine)
        << c.why;
    NoteFailureReason("", TFailureReport::SilentOnly);
  }
}

TEST_F(TraceLogTest, LinesOfManyThreadsArriveWholeAndInEachThreadsOrder) {
  SetLogFileName(Log());
  WriteTraceLog("start");
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        WriteTraceLog("t" + std::to_string(t) + " " + std::to_string(i));
      }
    });
  }
  for (auto& thread : threads) thread.join();

  const std::string text = Text(Log());
  std::vector<int> next(kThreads, 0);
  std::size_t pos = text.find("\r\n") + 2;  // after "start"
  int lines = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(pos, end - pos);
    const int thread = std::stoi(line.substr(1, line.find(' ') - 1));
    ASSERT_EQ(line, "t" + std::to_string(thread) + " " + std::to_string(next[thread]));
    ++next[thread];
    ++lines;
    pos = end + 2;
  }
  EXPECT_EQ(lines, kThreads * kLines);
}

}  // namespace
}  // namespace qov::engine
