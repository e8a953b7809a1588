#include "commands/plugin_call.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "tests/commands/plugin/blocking_exit_handler.h"

namespace qov::engine {
namespace {

using namespace std::chrono_literals;

constexpr const char* kVariables = "A,1,B,two";

// Ends the plug-in's process after Delay, unless the call came back first: no case can hang the
// test.
class TKillAfter {
 public:
  TKillAfter(TPluginProcess& process, std::chrono::milliseconds delay)
      : thread_([this, &process, delay] {
          std::unique_lock lock(mutex_);
          if (!ended_.wait_for(lock, delay, [this] { return returned_; })) process.Kill();
        }) {}
  ~TKillAfter() {
    {
      std::lock_guard lock(mutex_);
      returned_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool returned_ = false;
  std::thread thread_;
};

TEST(CallRunTimeExecute, OutcomesOfTheTwoCallsAndHowTheChildEnded) {
  // Without the child's own exit, "exit" would hang in this handler until the kill below.
  qov::testing::RegisterExitHandlerThatBlocksInChildren();
  const struct {
    const char* library;
    const char* parameter;
    std::int32_t length;
    const char* result;  // "before" when the result keeps its earlier value
    const char* failure;
  } cases[] = {
      {QOV_SAMPLE_PLUGIN, "echo", 19, "A,1,B,two,ADDED,yes", ""},
      {QOV_SAMPLE_PLUGIN, "zero", 0, "", ""},         // a one-byte buffer, an empty text
      {QOV_SAMPLE_PLUGIN, "keep", 7, "CELL,41", ""},  // the second call gets the first one's cell
      {QOV_SAMPLE_PLUGIN, "fail", -1, "before", ""},
      {QOV_SAMPLE_PLUGIN, "negative", -1, "before", ""},  // no buffer size: a failure
      // Its process dies, not ours.
      {QOV_SAMPLE_PLUGIN, "crash", -1, "before", "ended by signal SIGSEGV (Segmentation fault)"},
      {QOV_SAMPLE_PLUGIN, "abort", -1, "before", "ended by signal SIGABRT (Aborted)"},
      {QOV_SAMPLE_PLUGIN, "fpe", -1, "before", "ended by signal SIGFPE (Floating point exception)"},
      {QOV_SAMPLE_PLUGIN, "exit", -1, "before", "exited with code 3 before it answered"},
      {QOV_SAMPLE_PLUGIN, "crash-second", 12, "before", "ended by signal SIGABRT (Aborted)"},
      // The plug-in's ordinary failures, not dead children.
      {"/nonexistent/plugin.so", "echo", -1, "before", ""},
      {"libm.so.6", "echo", -1, "before", ""},  // a library without the export
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.library) + " " + c.parameter);
    std::string result = "before";
    std::string failure = "unset";
    TPluginProcess process;
    const auto started = std::chrono::steady_clock::now();
    {
      TKillAfter guard(process, 20s);
      EXPECT_EQ(
          CallRunTimeExecute(0, c.library, kVariables, c.parameter, {}, result, &process, &failure),
          c.length);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(failure, c.failure);
  }
}

TEST(CallRunTimeExecute, KillEndsAHungPluginAndWhatItStarted) {
  for (const char* parameter : {"hang", "spin", "hang-with-child"}) {
    SCOPED_TRACE(parameter);
    std::string result = "before";
    std::string failure;
    TPluginProcess process;
    const auto started = std::chrono::steady_clock::now();
    {
      TKillAfter guard(process, 300ms);
      EXPECT_EQ(CallRunTimeExecute(0, QOV_SAMPLE_PLUGIN, kVariables, parameter, {}, result,
                                   &process, &failure),
                -1);
    }
    // A child of the plug-in that kept the pipe open would hold the call for ever.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(result, "before");
    EXPECT_EQ(failure, "was ended by the watchdog");
    EXPECT_TRUE(process.Killed());
  }
}

TEST(CallRunTimeExecute, AnAnswerIsTakenThoughAChildLeftBehindHoldsThePipes) {
  const std::filesystem::path pidFile =
      std::filesystem::temp_directory_path() / ("plugin-child-" + std::to_string(::getpid()));
  ::setenv("QOV_TEST_PLUGIN_PID_FILE", pidFile.c_str(), 1);
  std::string result;
  std::string failure = "unset";
  TPluginProcess process;
  const auto started = std::chrono::steady_clock::now();
  {
    TKillAfter guard(process, 20s);
    EXPECT_EQ(CallRunTimeExecute(0, QOV_SAMPLE_PLUGIN, kVariables, "answer-leaving-child", {},
                                 result, &process, &failure),
              8);
  }
  ::unsetenv("QOV_TEST_PLUGIN_PID_FILE");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_EQ(result, "DONE,yes");
  EXPECT_EQ(failure, "");
  EXPECT_FALSE(process.Killed());
  // The child left its group: it is not the call's to end.
  std::ifstream note(pidFile);
  pid_t child = 0;
  ASSERT_TRUE(note >> child);
  EXPECT_EQ(::kill(child, 0), 0);
  ::kill(child, SIGKILL);
  std::filesystem::remove(pidFile);
}

TEST(CallRunTimeExecute, ProgressReachesTheCallerAndItsAnswerStopsThePlugin) {
  std::vector<std::pair<std::int32_t, std::string>> reports;
  const auto record = [&](std::int32_t position, std::string_view text) {
    reports.emplace_back(position, std::string(text));
    return true;
  };
  std::string result;
  EXPECT_EQ(CallRunTimeExecute(0, QOV_SAMPLE_PLUGIN, kVariables, "echo", record, result), 19);
  EXPECT_EQ(reports, (std::vector<std::pair<std::int32_t, std::string>>{{50, "half way"}}));

  int calls = 0;
  const auto stopAtThree = [&](std::int32_t, std::string_view) { return ++calls <= 3; };
  EXPECT_EQ(CallRunTimeExecute(0, QOV_SAMPLE_PLUGIN, kVariables, "stop", stopAtThree, result), 11);
  EXPECT_EQ(calls, 4);  // the fourth answer was "stop", and the second call still came
  EXPECT_EQ(result, "STOPPED,yes");

  // "echo" gives up when told to stop at its only report.
  result = "before";
  EXPECT_EQ(CallRunTimeExecute(
                0, QOV_SAMPLE_PLUGIN, kVariables, "echo",
                [](std::int32_t, std::string_view) { return false; }, result),
            -1);
  EXPECT_EQ(result, "before");
}

}  // namespace
}  // namespace qov::engine
