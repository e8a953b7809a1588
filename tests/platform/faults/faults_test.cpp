#include "platform/faults/faults.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qov::platform {
namespace {

class FaultsEnv : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("QOV_FAULTS");
    unsetenv("QOV_FAULTS_STALLED");
  }
};

TEST(ParseFaults, ReadsEveryKindWithArguments) {
  const auto faults = ParseFaults(
      "C:\\Data\\a.txt=access_denied; HKLM\\Software\\X=in_use\nC:\\Big=disk_full:1024;C:\\S=slow:5");
  ASSERT_EQ(faults.size(), 4u);
  EXPECT_EQ(faults[0].kind, FaultKind::AccessDenied);
  EXPECT_EQ(faults[0].object, "C:\\Data\\a.txt");
  EXPECT_EQ(faults[1].Error(), kErrorSharingViolation);
  EXPECT_EQ(faults[2].kind, FaultKind::DiskFull);
  EXPECT_EQ(faults[2].arg, 1024u);
  EXPECT_EQ(faults[2].Error(), kErrorDiskFull);
  EXPECT_EQ(faults[3].kind, FaultKind::Slow);
}

TEST(ParseFaults, RejectsBadRulesNamingThem) {
  for (const char* bad : {"C:\\a", "C:\\a=explode", "C:\\a=disk_full:lots", "=access_denied"}) {
    try {
      ParseFaults(bad);
      ADD_FAILURE() << "accepted: " << bad;
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find("rule"), std::string::npos) << error.what();
    }
  }
}

TEST_F(FaultsEnv, RuleCoversItsObjectAndWhatLiesBelowCaseIgnored) {
  setenv("QOV_FAULTS", "C:\\Program Files\\App\\=access_denied", 1);
  struct Case {
    const char* object;
    bool covered;
  } cases[] = {
      {"C:\\Program Files\\App", true},
      {"c:\\program files\\app\\bin\\x.dll", true},
      {"C:\\Program Files\\Application", false},
      {"C:\\Program Files", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindFault(c.object).has_value(), c.covered) << c.object;
    EXPECT_EQ(CheckFault(c.object), c.covered ? kErrorAccessDenied : kErrorSuccess) << c.object;
  }
}

TEST_F(FaultsEnv, UnparsableVariableIsIgnored) {
  setenv("QOV_FAULTS", "C:\\a=nonsense", 1);
  EXPECT_FALSE(FindFault("C:\\a").has_value());
}

TEST_F(FaultsEnv, DiskFullIsLeftToTheWriter) {
  setenv("QOV_FAULTS", "C:\\Big=disk_full:10", 1);
  EXPECT_EQ(CheckFault("C:\\Big\\file"), kErrorSuccess);
  EXPECT_EQ(FindFault("C:\\Big\\file")->arg, 10u);
}

// A test that kills a stalled run learns from the marker file where each slow rule held it.
TEST_F(FaultsEnv, SlowRuleNamesItsObjectInTheMarkerBeforeItHolds) {
  const std::filesystem::path marker =
      std::filesystem::temp_directory_path() / ("qov-faults-test-" + std::to_string(getpid()));
  std::filesystem::remove(marker);
  setenv("QOV_FAULTS", "C:\\Slow=slow:1;C:\\Denied=access_denied", 1);
  EXPECT_EQ(CheckFault("C:\\Denied\\x"), kErrorAccessDenied);
  EXPECT_FALSE(std::filesystem::exists(marker));
  setenv("QOV_FAULTS_STALLED", marker.c_str(), 1);
  EXPECT_EQ(CheckFault("C:\\Other"), kErrorSuccess);
  EXPECT_EQ(CheckFault("C:\\Slow\\a"), kErrorSuccess);
  EXPECT_EQ(CheckFault("C:\\Slow\\b"), kErrorSuccess);
  std::ifstream in(marker);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "C:\\Slow\nC:\\Slow\n");
  std::filesystem::remove(marker);
}

}  // namespace
}  // namespace qov::platform
