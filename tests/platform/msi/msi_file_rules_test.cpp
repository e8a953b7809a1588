#include "platform/msi/msi_file_rules.h"

#include <gtest/gtest.h>

namespace qov::platform::msi {
namespace {

constexpr FileVersion kV1{1, 0, 0, 0};
constexpr FileVersion kV2{2, 0, 0, 0};
constexpr std::optional<FileVersion> kNone;

TargetFile Missing() { return {}; }
TargetFile Versioned(FileVersion version) { return {true, version, false}; }
TargetFile Plain(std::optional<bool> changed) { return {true, std::nullopt, changed}; }

TEST(ShouldWriteFile, FollowsTheVersioningRulesAndReinstallMode) {
  const struct {
    const char* why;
    const char* mode;
    std::optional<FileVersion> package;
    TargetFile target;
    bool write;
  } cases[] = {
      {"a missing file is always put back", "p", kNone, Missing(), true},
      {"a newer version replaces an older one", "", kV2, Versioned(kV1), true},
      {"an older version leaves a newer one", "", kV1, Versioned(kV2), false},
      {"an equal version stays by default", "omus", kV1, Versioned(kV1), false},
      {"\"e\" replaces an equal version", "emus", kV1, Versioned(kV1), true},
      {"\"e\" still leaves a newer one", "emus", kV1, Versioned(kV2), false},
      {"\"d\" replaces any other version, an older one too", "dmus", kV1, Versioned(kV2), true},
      {"\"a\" replaces everything", "amus", kV1, Versioned(kV2), true},
      {"\"a\" replaces the user's file too", "a", kNone, Plain(true), true},
      {"\"p\" alone leaves whatever stands there", "p", kV2, Versioned(kV1), false},
      {"a versioned file replaces an unversioned one", "", kV1, Plain(true), true},
      {"an unversioned file never replaces a versioned one", "omus", kNone, Versioned(kV1), false},
      {"an unversioned file the user changed stays", "vomus", kNone, Plain(true), false},
      {"an unversioned file unchanged since made is replaced", "vomus", kNone, Plain(false), true},
      {"without a creation time the file counts as the user's", "", kNone, Plain(std::nullopt),
       false},
      {"letters are read ignoring case", "VOMUS", kV2, Versioned(kV1), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShouldWriteFile(c.mode, c.package, c.target), c.write) << c.why;
  }
}

}  // namespace
}  // namespace qov::platform::msi
