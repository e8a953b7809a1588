#include "commands/commands_schedule.h"

#include <gtest/gtest.h>

namespace qov::engine {
namespace {

using actions::TaskFlag;

TEST(ScheduleTaskFlags, FollowTheTwoPartsOfParameterNineAndTheInternetFlag) {
  struct Case {
    const char* flags;
    const char* internet;
    actions::TTaskFlags expected;
  } cases[] = {
      {"TRUE", "FALSE", TaskFlag(4) | TaskFlag(0)},  // no "|": the second part counts as TRUE
      {"FALSE|FALSE", "FALSE", 0},
      {"TRUE|FALSE", "FALSE", TaskFlag(0)},
      {"true|FALSE", "FALSE", 0},            // the first part is compared exactly
      {"FALSE|true", "FALSE", TaskFlag(4)},  // the second part is any-case TRUE or -1
      {"FALSE|-1", "TRUE", TaskFlag(4) | TaskFlag(11)},
      {"|", "true", TaskFlag(4)},  // the internet flag is compared exactly
      {"", "FALSE", TaskFlag(4)},
      {"TRUE|", "FALSE", TaskFlag(4) | TaskFlag(0)},  // nothing after the bar: the default too
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScheduleTaskFlags(c.flags, c.internet), c.expected) << c.flags << " " << c.internet;
  }
}

TEST(ParseUsTime, ReadsTwelveAndTwentyFourHourTimes) {
  struct Case {
    const char* text;
    int hour;  // -1: not a time
    int minute;
  } cases[] = {
      {"14:30", 14, 30},     {"2:30 PM", 14, 30}, {"2:30:15 pm", 14, 30}, {"12:00 AM", 0, 0},
      {"12:05 PM", 12, 5},   {" 9:07 ", 9, 7},    {"00:00", 0, 0},        {"23:59:59", 23, 59},
      {"24:00", -1, 0},      {"13:00 PM", -1, 0}, {"0:30 AM", -1, 0},     {"9:60", -1, 0},
      {"9", -1, 0},          {"", -1, 0},         {"noon", -1, 0},        {"9:30 XM", -1, 0},
      {"9:30:00:00", -1, 0}, {"123:00", -1, 0},
  };
  for (const auto& c : cases) {
    const auto time = ParseUsTime(c.text);
    if (c.hour < 0) {
      EXPECT_FALSE(time) << c.text;
      continue;
    }
    ASSERT_TRUE(time) << c.text;
    EXPECT_EQ(time->Hour, c.hour) << c.text;
    EXPECT_EQ(time->Minute, c.minute) << c.text;
  }
}

TEST(WeekDayMask, TakesTheFirstDayInTheFixedOrder) {
  struct Case {
    const char* text;
    std::uint16_t mask;
  } cases[] = {
      {"Monday", 0x2},
      {"every FRIDAY", 0x20},
      {"Friday and Tuesday", 0x4},
      {"sunday, saturday", 0x40},
      {"Sunday", 0x1},
      {"every day", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(WeekDayMask(c.text), c.mask) << c.text;
}

}  // namespace
}  // namespace qov::engine
