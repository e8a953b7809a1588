#include "engine/script/media_acquisition.h"

#include <gtest/gtest.h>

#include "engine/script/mscriptexec.h"
#include "engine/script/script_globals.h"
#include "engine/vars/hash_table.h"
#include "tests/engine/script/interpreter_fixture.h"

namespace qov::engine {
namespace {

TEST(UnscrambleStoredValue, Examples) {
  EXPECT_EQ(UnscrambleStoredValue(""), "");
  // "A" is 0x41: low digit '1' first, high digit '4' second, then each XOR its position.
  EXPECT_EQ(UnscrambleStoredValue(std::string{'1', static_cast<char>('4' ^ 1)}), "A");
  EXPECT_EQ(UnscrambleStoredValue(std::string{'1', static_cast<char>('4' ^ 1), 'x'}), "A");
  for (const char* plain : {"s3cr3t P@ss", "", "\xC3\xA9t\xC3\xA9"})
    EXPECT_EQ(UnscrambleStoredValue(ScrambleStoredValue(plain)), plain);
  EXPECT_THROW(UnscrambleStoredValue("zz"), EConvertError);
}

class WebMediaBlock : public testing::InterpreterTest {};

TEST_F(WebMediaBlock, PasswordFromItsBlockElseFromOffline) {
  WebMediaBlocks = THashedStringList{"Core", ScrambleStoredValue("core-pw"), "OFFLINE",
                                     ScrambleStoredValue("offline-pw")};
  EXPECT_EQ(UnscrambleStoredValue(LookupWebMediaBlock("core")), "core-pw");  // case ignored
  EXPECT_EQ(UnscrambleStoredValue(LookupWebMediaBlock("Extras")), "");
  EXPECT_EQ(UnscrambleStoredValue(LookupWebMediaBlock("offline")), "offline-pw");
  // A stored value is never taken for a block name.
  EXPECT_EQ(LookupWebMediaBlock(ScrambleStoredValue("core-pw")), "");
}

}  // namespace
}  // namespace qov::engine
