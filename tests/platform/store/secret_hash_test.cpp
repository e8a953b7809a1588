#include "platform/store/secret_hash.h"

#include <gtest/gtest.h>

namespace qov::platform {
namespace {

TEST(HashSecret, VerifiesOnlyTheSecretItWasMadeFrom) {
  const std::string record = HashSecret("S3cret!");
  EXPECT_EQ(record.find("S3cret!"), std::string::npos);
  EXPECT_TRUE(VerifySecret("S3cret!", record));
  EXPECT_FALSE(VerifySecret("s3cret!", record));
  EXPECT_FALSE(VerifySecret("", record));
}

TEST(HashSecret, SaltsEachRecord) {
  const std::string first = HashSecret("same");
  const std::string second = HashSecret("same");
  EXPECT_NE(first, second);
  EXPECT_TRUE(VerifySecret("same", first));
  EXPECT_TRUE(VerifySecret("same", second));
}

TEST(HashSecret, EmptySecretIsHashedToo) {
  const std::string record = HashSecret("");
  EXPECT_TRUE(VerifySecret("", record));
  EXPECT_FALSE(VerifySecret("x", record));
}

TEST(VerifySecret, DamagedRecordsNeverMatch) {
  const std::string good = HashSecret("pw");
  const std::string cases[] = {
      "",
      "pw",
      "pbkdf2-sha256$20000$00$",
      "md5$1$00$00",
      good.substr(0, good.size() - 2),                      // hash cut short
      "pbkdf2-sha256$0$00" + good.substr(good.rfind('$')),  // no iterations
      "pbkdf2-sha256$x$00" + good.substr(good.rfind('$')),
  };
  for (const auto& record : cases) EXPECT_FALSE(VerifySecret("pw", record)) << record;
}

}  // namespace
}  // namespace qov::platform
