// Every setup is a copy of qovstub: what it carries goes to every machine the setup runs on.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/setup_scenario.h"
#include "tests/support/temp_prefix.h"

namespace qov::wizard {
namespace {

TEST(ShippedProgram, CarriesNoDebugInformationAndNoFolderOfTheBuild) {
  const std::string image = qov::testing::ReadFile(qov::testing::StubPath());
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(image.find(".debug_info"), std::string::npos);
  EXPECT_EQ(image.find(".debug_line"), std::string::npos);
  for (const std::string folder : {QOV_SOURCE_DIR, QOV_BUILD_DIR}) {
    EXPECT_EQ(image.find(folder), std::string::npos) << folder;
  }
}

}  // namespace
}  // namespace qov::wizard
