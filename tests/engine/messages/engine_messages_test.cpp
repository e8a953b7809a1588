/*
 * Tests the engine's message table: built-in English texts by line number and replacement from a
 * language file of 126-line blocks, with one block chosen by the machine's locale. It also covers
 * conversion of Windows-1252 text to UTF-8, the mapping between language names and LCIDs, and the
 * wizard caption. Messages and caption settings are process-wide, so each fixture test restores
 * them in TearDown.
 */
#include "engine/messages/engine_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "tests/support/temp_prefix.h"

namespace qov::engine {
namespace {

// One block of 126 lines "<tag> <line>", each ended by `end`.
std::string Block(const std::string& tag, const std::string& end = "\r\n") {
  std::string text;
  for (int line = 1; line <= kMessageBlockLines; ++line) {
    text += tag + " " + std::to_string(line) + end;
  }
  return text;
}

class EngineMessagesTest : public ::testing::Test {
 protected:
  // Loaded messages and the caption title outlive a test, so they are reset here to keep later
  // tests on the built-in texts.
  void TearDown() override {
    ResetEngineMessages();
    SetCaptionTitle("");
    CaptionTitleOnly = false;
  }
};

TEST_F(EngineMessagesTest, BuiltInEnglishTextsByLine) {
  EXPECT_EQ(EngineMessages(kMsgSetupResourceNotFound), "Setup resource not found");
  EXPECT_EQ(EngineMessages(kMsgRuntimeErrorInInstall), "Runtime error in install: ");
  EXPECT_EQ(EngineMessages(kMsgSelectLanguagePrompt),
            "Please select the language to use during the installation:");
  EXPECT_EQ(EngineMessages(kMsgFlashUnavailable), "Unable to play Flash movie");
  EXPECT_EQ(EngineMessages(kMsgNoVersionInformation), "<no version information>");
  int withText = 0;
  // The loop runs past both ends, from -1 to two lines beyond the block, so lines out of range
  // must give empty text as unused lines do, and EngineMessages must match DefaultEngineMessage
  // throughout.
  for (int line = -1; line <= kMessageBlockLines + 2; ++line) {
    const bool unused = line < 1 || line > kMessageBlockLines ||
                        (line >= kFirstUnusedMessageLine && line <= kLastUnusedMessageLine);
    if (unused) {
      EXPECT_EQ(EngineMessages(line), "") << line;
    }
    EXPECT_EQ(EngineMessages(line), DefaultEngineMessage(line)) << line;
    if (!EngineMessages(line).empty()) ++withText;
  }
  EXPECT_EQ(withText, 104);  // 105 messages, line 54 is empty
}

TEST_F(EngineMessagesTest, KeepsTheLocaleBlockElseTheLastBlock) {
  // The file starts with a block that has no name line, and each later block is headed by a
  // language name; the locale picks the block whose name matches its language, or else the last
  // block.
  const std::string file = Block("base") + "German\r\n" + Block("de") + "French\r\n" + Block("fr");
  struct Case {
    std::uint32_t locale;
    const char* tag;
  };
  const Case cases[] = {
      {1031, "de"},                // German
      {1033, "fr"},                // no "English" block: the last one
      {3084, "fr"},                // French (Canada) is named "French"
      {1036, "fr"}, {1049, "fr"},  // Russian: no block, the last one
      {0, "fr"},                   // no locale at all
  };
  for (const auto& c : cases) {
    LoadLanguageText(file, c.locale);
    EXPECT_EQ(EngineMessages(1), std::string(c.tag) + " 1") << c.locale;
    EXPECT_EQ(EngineMessages(90), std::string(c.tag) + " 90") << c.locale;
    EXPECT_EQ(EngineMessages(91), "") << c.locale;
    EXPECT_EQ(EngineMessages(111), "") << c.locale;
    EXPECT_EQ(EngineMessages(126), std::string(c.tag) + " 126") << c.locale;
  }
}

TEST_F(EngineMessagesTest, BlockNamesIgnoreCaseAndBlockZeroAloneStays) {
  LoadLanguageText(Block("base") + "GERMAN\r\n" + Block("de") + "Dutch\r\n" + Block("nl"), 1031);
  EXPECT_EQ(EngineMessages(kMsgSetupCancelled), "de 116");
  LoadLanguageText(Block("base"), 1031);
  EXPECT_EQ(EngineMessages(kMsgSetupCancelled), "base 116");
}

TEST_F(EngineMessagesTest, ShortFilesAndOddLineEnds) {
  // A block cut short leaves the rest empty.
  std::string shortFile;
  for (int line = 1; line <= 10; ++line) shortFile += "s" + std::to_string(line) + "\r\n";
  LoadLanguageText(shortFile, 1033);
  EXPECT_EQ(EngineMessages(10), "s10");
  EXPECT_EQ(EngineMessages(11), "");
  EXPECT_EQ(EngineMessages(kMsgSetupCancelled), "");

  // LF alone ends a line too; blank lines after the last block add no empty block.
  LoadLanguageText(Block("base", "\n") + "German\n" + Block("de", "\n") + "\r\n\r\n", 1033);
  // Locale 1033 finds no English block, so the last block serves, and that block is German, which
  // shows the trailing blank lines did not count as a block.
  EXPECT_EQ(EngineMessages(1), "de 1");
  EXPECT_EQ(EngineMessages(126), "de 126");

  // An empty file empties every message.
  LoadLanguageText("", 1033);
  EXPECT_EQ(EngineMessages(kMsgSetupResourceNotFound), "");
}

TEST_F(EngineMessagesTest, AnsiTextIsConvertedToUtf8) {
  std::string file = "Caf\xe9 \x80 \xfc\r\n";  // Windows-1252: e acute, euro, u umlaut
  LoadLanguageText(file, 1033);
  EXPECT_EQ(EngineMessages(1), "Caf\xc3\xa9 \xe2\x82\xac \xc3\xbc");
}

TEST_F(EngineMessagesTest, LoadLanguageFileUsesTheMachineLocale) {
  testing::ScopedPrefix prefix;
  auto profile = platform::DefaultOsProfile("user");
  profile.lcid = 1031;
  platform::SetOsProfile(platform::MachineRegistry(), profile);
  // SetOsProfile writes the profile into the prefix's registry, and LoadLanguageFile picks the
  // German block from the locale read back there.
  EXPECT_EQ(GetLocaleLanguageId(true, false), 1031u);

  const auto path = prefix.Root() / "lang.loc";
  testing::WriteFile(path, Block("base") + "German\r\n" + Block("de") + "French\r\n" + Block("fr"));
  EXPECT_TRUE(LoadLanguageFile(path.string()));
  EXPECT_EQ(EngineMessages(kMsgBytes), "de 6");

  // A missing file returns false and leaves every message empty rather than keeping the previous
  // file's texts.
  EXPECT_FALSE(LoadLanguageFile((prefix.Root() / "missing.loc").string()));
  EXPECT_EQ(EngineMessages(kMsgBytes), "");
}

TEST(LanguageNames, NameToLcidAndBack) {
  struct NameCase {
    const char* name;
    const char* lcid;
  };
  for (const auto& c :
       {NameCase{"portugese (brazil)", "1046"}, NameCase{"German", "1031"},
        NameCase{"CHINESE (PRC)", "2052"}, NameCase{"Klingon", "1033"}, NameCase{"", "1033"}}) {
    // Names match regardless of case and come back as decimal text; an unknown or empty name gives
    // 1033.
    EXPECT_EQ(LanguageNameToLcid(c.name), c.lcid) << c.name;
  }
  struct LcidCase {
    std::uint32_t lcid;
    const char* name;
  };
  for (const auto& c :
       {LcidCase{2070, "Portugese (Portugal)"}, LcidCase{3084, "French"}, LcidCase{2058, "Spanish"},
        LcidCase{1034, "Spanish"}, LcidCase{2057, "English"}, LcidCase{2055, "German"},
        LcidCase{1050, "Croatian"}, LcidCase{2074, "English"}, LcidCase{1026, "English"},
        LcidCase{0, "English"}}) {
    // Regional LCIDs fold into their base language's name where the table lists one; those it does
    // not list, such as 1026 and 2074, and 0 as well, give English.
    EXPECT_EQ(LcidToLanguageName(c.lcid), c.name) << c.lcid;
  }
}

TEST_F(EngineMessagesTest, WizardCaption) {
  struct Case {
    const char* title;
    bool titleOnly;
    const char* caption;
  };
  const Case cases[] = {
      {"My Product", false, "My Product - Sorvanta Wizard"},
      {"", false, "Sorvanta Wizard"},
      {"My Product", true, "My Product"},
      {"", true, ""},
  };
  for (const auto& c : cases) {
    SetCaptionTitle(c.title);
    CaptionTitleOnly = c.titleOnly;
    // The title is joined to the suffix only when a title is given and title-only is off; with
    // title-only on, an empty title gives an empty caption.
    EXPECT_EQ(GetWizardCaption(), c.caption) << c.title << " " << c.titleOnly;
  }
  EXPECT_EQ(GetWizardCaptionSuffix(), " - Sorvanta Wizard");
}

}  // namespace
}  // namespace qov::engine
