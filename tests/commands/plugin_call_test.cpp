#include "commands/plugin_call.h"

#include <gtest/gtest.h>

namespace qov::engine {
namespace {

constexpr const char* kVariables = "A,1,B,two";

TEST(CallRunTimeExecute, OutcomesOfTheTwoCalls) {
  const struct {
    const char* library;
    const char* parameter;
    std::int32_t length;
    const char* result;  // "before" when the result keeps its earlier value
  } cases[] = {
      {QOV_SAMPLE_PLUGIN, "echo", 19, "A,1,B,two,ADDED,yes"},
      {QOV_SAMPLE_PLUGIN, "zero", 0, ""},  // a one-byte buffer, an empty text
      {QOV_SAMPLE_PLUGIN, "keep", 7, "CELL,41"},  // the second call gets the first one's cell
      {QOV_SAMPLE_PLUGIN, "fail", -1, "before"},
      {QOV_SAMPLE_PLUGIN, "negative", -1, "before"},  // no buffer size: a failure
      {QOV_SAMPLE_PLUGIN, "crash", -1, "before"},     // its process dies, not ours
      {QOV_SAMPLE_PLUGIN, "crash-second", 12, "before"},
      {"/nonexistent/plugin.so", "echo", -1, "before"},
      {"libm.so.6", "echo", -1, "before"},  // a library without the export
  };
  for (const auto& c : cases) {
    std::string result = "before";
    EXPECT_EQ(CallRunTimeExecute(0, c.library, kVariables, c.parameter, {}, result), c.length)
        << c.library << " " << c.parameter;
    EXPECT_EQ(result, c.result) << c.library << " " << c.parameter;
  }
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
