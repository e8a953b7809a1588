// A masked edit's mask read into Qt's form, and the text the edit stores from what it shows.

#include "wizard/controls/edit_mask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qov::wizard {
namespace {

// Checks that ParseEditMask turns a mask of up to three ';'-separated fields into a TEditMask with
// Qt's mask, the free places, the save-literals flag and the blank character, and that
// MaskedEditText derives the stored text from the shown text. Places builds a row's expected
// places from one letter per shown position, 'f' for a free place and 'l' for a literal.
std::vector<bool> Places(const char* pattern) {  // "f" free, "l" literal
  std::vector<bool> places;
  for (const char* p = pattern; *p != '\0'; ++p) places.push_back(*p == 'f');
  return places;
}

// The rows show the translation: a required digit 0 becomes Qt's 9 and an optional 9 becomes 0,
// and L l A a C c become A a N n X x. A paired '<>' becomes '!', a lone '!' is dropped and an
// unescaped '_' becomes a space literal. Every non-empty Qt mask ends in ';' and the blank, which
// is '_' when the mask names none.
TEST(EditMask, Parse_GivesQtsMaskThePlacesAndTheFields) {
  const struct {
    const char* why;
    const char* mask;
    const char* qt;
    const char* places;
    bool save;
    char16_t blank;
  } cases[] = {
      {"required digits, literals saved", "0000;1;_", "9999;_", "ffff", true, u'_'},
      {"optional digits and signs", "990#;1;_", "009#;_", "ffff", true, u'_'},
      {"literals not saved, own blank", "(000) 000;0;*", "(999) 999;*", "lfffllfff", false, u'*'},
      {"letters, alphanumerics, any character", "LlAaCc", "AaNnXx;_", "ffffff", true, u'_'},
      {"case switches take no place", ">LL<ll<>C", ">AA<aa!X;_", "fffff", true, u'_'},
      {"escaped place characters and Qt's own are literals", "\\0-N\\;0", "\\0-\\N\\;9;_", "llllf",
       true, u'_'},
      {"! is no place, _ a blank literal", "!00_00", "99 99;_", "fflff", true, u'_'},
      {"separators of time and date", "00:00/00", "99:99/99;_", "fflfflff", true, u'_'},
      {"no mask", "", "", "", true, u'_'},
      {"a mask without its other fields saves its literals", "00-00", "99-99;_", "fflff", true,
       u'_'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const TEditMask mask = ParseEditMask(c.mask);
    EXPECT_EQ(mask.QtMask.toStdString(), c.qt);
    EXPECT_EQ(mask.Free, Places(c.places));
    EXPECT_EQ(mask.SaveLiterals, c.save);
    EXPECT_EQ(mask.Blank, QChar(c.blank));
  }
  // '0000' has free places at indexes 0 to 3, so the last is 3; with no free place the result is
  // -1.
  EXPECT_EQ(ParseEditMask("0000;1;_").LastFree(), 3);
  EXPECT_EQ(ParseEditMask("(000);1;_").LastFree(), 3);  // a closing literal is no place to type
  EXPECT_EQ(ParseEditMask("").LastFree(), -1);
}

TEST(EditMask, StoredText_KeepsTheLiteralsAsTheMaskSaysAndBlanksAsSpaces) {
  const struct {
    const char* why;
    const char* mask;
    const char* shown;
    const char* stored;
  } cases[] = {
      {"a full field", "0000;1;_", "1234", "1234"},
      {"nothing typed is empty, not the blanks", "0000;1;_", "____", ""},
      {"nothing typed is empty, not the literals either", "(000) 000;1;_", "(___) ___", ""},
      {"the literals saved", "(000) 000;1;_", "(123) 456", "(123) 456"},
      {"the literals left out", "(000) 000;0;_", "(123) 456", "123456"},
      {"a gap is a space, the end is not kept", "0000;1;_", "1_3_", "1 3"},
      {"an own blank character", "0000;1;*", "12**", "12"},
      {"without a mask, the text as shown", "", "ab_c", "ab_c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Trace of the gap row: '1_3_' keeps 1, turns the inner blank into a space, keeps 3 and drops
    // the trailing blank, giving '1 3'. When nothing is typed the result is empty, even where
    // literals are saved.
    EXPECT_EQ(MaskedEditText(ParseEditMask(c.mask), QString::fromUtf8(c.shown)), c.stored);
  }
}

}  // namespace
}  // namespace qov::wizard
