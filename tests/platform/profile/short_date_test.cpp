#include "platform/profile/short_date.h"

#include <gtest/gtest.h>

#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

TEST(ShortDate, FormatDatePattern) {
  struct Case {
    const char* pattern;
    const char* expected;
  };
  // 5 March 2024.
  const Case cases[] = {
      {"M/d/yyyy", "3/5/2024"},      {"dd/MM/yyyy", "05/03/2024"}, {"dd.MM.yy", "05.03.24"},
      {"yyyy-MM-dd", "2024-03-05"},  {"d 'de' M", "5 de 3"},  // quoted text as it stands, its
                                                              // letters no date parts
      {"dd/MM/yyyy'", "05/03/2024"},                          // an unclosed quote ends the picture
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.pattern);
    EXPECT_EQ(FormatDatePattern(test.pattern, 2024, 3, 5), test.expected);
  }
}

TEST(ShortDate, ShortDatePattern_FollowsTheUsersSettingThenTheLocale) {
  testing::ScopedPrefix scoped;
  Registry& registry = Prefix::Current().MachineRegistry();
  EXPECT_EQ(ShortDatePattern(registry), "M/d/yyyy");  // English US by default

  OsProfile profile = CurrentOsProfile(registry);
  profile.lcid = 0x0416;
  SetOsProfile(registry, profile);
  EXPECT_EQ(ShortDatePattern(registry), "dd/MM/yyyy");

  ASSERT_EQ(
      registry.CreateKeyAndSetValue(RegRoot::CurrentUser, "Control Panel\\International",
                                    "sShortDate", RegValue::String("yyyy-MM-dd"), kKeyWow64_64Key),
      kErrorSuccess);
  EXPECT_EQ(ShortDatePattern(registry), "yyyy-MM-dd");
  EXPECT_EQ(DefaultShortDatePattern(0x0407), "dd.MM.yyyy");
  EXPECT_EQ(DefaultShortDatePattern(0x0999), "M/d/yyyy");
}

}  // namespace
}  // namespace qov::platform
