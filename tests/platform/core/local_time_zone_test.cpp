#include "platform/core/local_time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace qov::platform {
namespace {

std::optional<std::string> Tz() {
  const char* value = std::getenv("TZ");
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void SetTz(const std::optional<std::string>& value) {
  if (value) {
    ::setenv("TZ", value->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// A summer and a winter moment in local time, as text with the zone's name and offset.
std::string LocalTimes() {
  std::string text;
  for (const std::time_t moment : {std::time_t{1751371200}, std::time_t{1767268800}}) {
    std::tm local{};
    ::localtime_r(&moment, &local);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%F %T %Z %z;", &local);
    text += buffer;
  }
  return text;
}

// The machine's zone stays what it was; a zone the caller chose is kept.
TEST(ReadLocalTimeZoneOnce, KeepsTheZoneAndATzTheCallerSet) {
  const std::optional<std::string> saved = Tz();
  struct Case {
    std::optional<std::string> tz;
    std::optional<std::string> expected;
  };
  for (const Case& c : {Case{std::nullopt, ":/etc/localtime"}, Case{"UTC", "UTC"},
                        Case{"Europe/Lisbon", "Europe/Lisbon"}, Case{"", ""}}) {
    SCOPED_TRACE(c.tz.value_or("(unset)"));
    SetTz(c.tz);
    const std::string before = LocalTimes();
    ReadLocalTimeZoneOnce();
    EXPECT_EQ(Tz(), c.expected);
    EXPECT_EQ(LocalTimes(), before);
  }
  SetTz(saved);
}

}  // namespace
}  // namespace qov::platform
