#include "platform/core/guid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace qov::platform {
namespace {

TEST(NewGuidText, GivesDistinctVersionFourGuidsInRegistryForm) {
  const std::regex form(
      "\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string guid = NewGuidText();
    EXPECT_TRUE(std::regex_match(guid, form)) << guid;
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace qov::platform
