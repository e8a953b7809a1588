/*
 * Tests loading and writing compiled script text: 27 items in a fixed order, each a single line or
 * a list closed by a "$" line, in Windows-1252 with line breaks between lines. SampleScript builds
 * a small valid script. Most tests change a copy of it by string replacement and check that
 * LoadCompiledScript fills the expected fields or throws EScriptFormatError. FullScript builds a
 * TCompiledScript through AddStatement and direct field assignments, which checks that
 * WriteCompiledScript output loads back equal and that the writer refuses values the loader would
 * misread.
 */
#include "engine/script/compiled_script.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace qov::engine {
namespace {

// Ends every line, the last one included, with CRLF, so the result always finishes on a line
// break; an empty list gives an empty string.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// A small script as the builder writes it: three statements, the second ("End") without
// parameters, the third disabled and holding an escaped "$".
std::string SampleScript() {
  // The trailing numbers count items: a list's number sits on its closing "$", a single line's on
  // that line; the unnumbered lines after item 7 are the single-line items 8 to 13, Maker through
  // 1.2.3.
  return Lines({
      "Set Variable",
      "End",
      "Comment",
      "$",  // 1
      "{11111111-1111-1111-1111-111111111111}",
      "{22222222-2222-2222-2222-222222222222}",
      "{33333333-3333-3333-3333-333333333333}",
      "$",  // 2
      "{11111111-1111-1111-1111-111111111111}",
      "TARGETDIR",
      "",
      "C:\\App",  // 3
      "{33333333-3333-3333-3333-333333333333}",
      "$DOLLAR$",
      "$WILD_DOLLAR$",
      "x$DOLLAR$",
      "$",
      "",
      "",
      "C",
      "$",                                       // 4
      "{AAAAAAAA-0000-0000-0000-000000000001}",  // 5
      "Demo Product",                            // 6
      "Plugin Command",
      "$",  // 7
      "Maker",
      "support@example.invalid",
      "http://help",
      "http://update",
      "Notes",
      "1.2.3",
      "offline",
      "stored",
      "$",  // 14
      "OFFLINE\\",
      "",
      "",
      "$",  // 15
      "2",  // 16
      "TAVO-PREDEF-COMPONENT",
      "0",
      "Docs",
      "1024",
      "$",                                       // 17
      "{BBBBBBBB-0000-0000-0000-000000000002}",  // 18
      "OFFLINE",
      "a.txt",
      "OFFLINE\\0000000A\\",
      "$",        // 19
      "TRUE",     // 20
      "English",  // 21
      "0000000A",
      "0",
      "$",  // 22
      "LOCMODE",
      "NEWONLY",
      "$",     // 23
      "1252",  // 24
      "C:\\src\\main.qovs*0",
      "C:\\src\\main.qovs*4",
      "C:\\src\\main.qovs*5",
      "$",     // 25
      "4096",  // 26
      "0000000A",
      "NEWHEADER",
      "OFFLINE\\0000000A\\00000001\\a.txt",
      "",
      "$",  // 27
  });
}

// ComponentSizes counts 4 lines because it holds name and size pairs, here two pairs; the empty
// last line of NativeFileTable is kept as a line of its own.
TEST(CompiledScript, LoadsEveryItemInOrder) {
  const TCompiledScript s = LoadCompiledScript(SampleScript());
  EXPECT_EQ(s.ScriptCommands.Lines(),
            (std::vector<std::string_view>{"Set Variable", "End", "Comment"}));
  // ScriptHeaders is the second list and is indexed from zero, so index 2 is the third statement's
  // header.
  EXPECT_EQ(s.ScriptHeaders[2], "{33333333-3333-3333-3333-333333333333}");
  EXPECT_EQ(s.ScriptFlags.Lines(), (std::vector<std::string_view>{"", "", "C"}));
  EXPECT_EQ(s.ProductCode, "{AAAAAAAA-0000-0000-0000-000000000001}");
  EXPECT_EQ(s.ProductName, "Demo Product");
  EXPECT_EQ(s.PluginCommands.Lines(), std::vector<std::string_view>{"Plugin Command"});
  EXPECT_EQ(s.CompanyName, "Maker");
  EXPECT_EQ(s.SupportContact, "support@example.invalid");
  EXPECT_EQ(s.HelpLinkUrl, "http://help");
  EXPECT_EQ(s.UpdateInfoUrl, "http://update");
  EXPECT_EQ(s.ProductComments, "Notes");
  EXPECT_EQ(s.ProductVersion, "1.2.3");
  EXPECT_EQ(s.WebMediaBlocks.Lines(), (std::vector<std::string_view>{"offline", "stored"}));
  EXPECT_EQ(s.ScriptStatementMedia.Lines(), (std::vector<std::string_view>{"OFFLINE\\", "", ""}));
  EXPECT_EQ(s.MediaMode, 2);
  EXPECT_EQ(s.ComponentSizes.Count(), 4u);
  EXPECT_EQ(s.RevisionCode, "{BBBBBBBB-0000-0000-0000-000000000002}");
  EXPECT_EQ(s.MediaFiles[2], "OFFLINE\\0000000A\\");
  EXPECT_TRUE(s.ShowLanguageDialog);
  EXPECT_EQ(s.DefaultLanguage, "English");
  EXPECT_EQ(s.NativeCommandHeaders.Lines(), (std::vector<std::string_view>{"0000000A", "0"}));
  EXPECT_EQ(s.BuildConstants.Lines(), (std::vector<std::string_view>{"LOCMODE", "NEWONLY"}));
  EXPECT_EQ(s.FileNameCodePage, 1252u);
  EXPECT_EQ(s.StatementSources[1], "C:\\src\\main.qovs*4");
  EXPECT_EQ(s.NativeTotalWeight, 4096);
  EXPECT_EQ(s.NativeFileTable.Count(), 4u);
  EXPECT_EQ(s.NativeFileTable[3], "");
}

// In the parameter pool, item 2, a line that is exactly $DOLLAR$ or $WILD_DOLLAR$ loads as "$",
// while "x$DOLLAR$" stays as written because only whole lines are replaced.
TEST(CompiledScript, WholeLineEscapesInThePoolBecomeADollar) {
  const TCompiledScript s = LoadCompiledScript(SampleScript());
  EXPECT_EQ(s.ScriptParameters.Lines(),
            (std::vector<std::string_view>{"{11111111-1111-1111-1111-111111111111}", "TARGETDIR",
                                           "", "C:\\App", "{33333333-3333-3333-3333-333333333333}",
                                           "$", "$", "x$DOLLAR$"}));
  // The index follows the replaced lines: "$" is found, the escape words are gone.
  EXPECT_EQ(s.ScriptParameters.IndexOf("$"), 5);
  EXPECT_EQ(s.ScriptParameters.IndexOf("$dollar$"), -1);
}

// The first replacement hits the whole-line escape in the pool, since "$WILD_DOLLAR$" has "_"
// before DOLLAR; the second puts the escape word into the command list, where it must stay
// literal.
TEST(CompiledScript, EscapesAreCaseBlindAndOnlyInThePool) {
  std::string text = SampleScript();
  text.replace(text.find("$DOLLAR$\r\n"), 8, "$dollar$");
  text.replace(text.find("Comment"), 7, "$DOLLAR$");
  const TCompiledScript s = LoadCompiledScript(text);
  EXPECT_EQ(s.ScriptParameters[5], "$");
  EXPECT_EQ(s.ScriptCommands[2], "$DOLLAR$");
}

// Only the exact four letters TRUE turn the dialog on; other spellings, a trailing space and an
// empty line all load as false without an error.
TEST(CompiledScript, LanguageDialogOnlyForExactTrue) {
  const struct {
    const char* line;
    bool shown;
  } cases[] = {{"TRUE", true}, {"True", false}, {"true", false}, {"TRUE ", false}, {"", false}};
  for (const auto& c : cases) {
    std::string text = SampleScript();
    // Searching with the surrounding line breaks matches item 20 as a whole line, and the offset
    // of 2 skips the leading CRLF so exactly the four letters are replaced.
    text.replace(text.find("\r\nTRUE\r\n") + 2, 4, c.line);
    EXPECT_EQ(LoadCompiledScript(text).ShowLanguageDialog, c.shown) << '"' << c.line << '"';
  }
}

// Items 16, 24 and 26 take a leading number, allowing leading spaces and a sign, and ignore
// whatever follows once whitespace ends the digits.
TEST(CompiledScript, NumberLinesSkipWhatFollowsTheNumber) {
  const struct {
    const char* mediaMode;
    const char* codePage;
    const char* weight;
    std::int32_t wantMode;
    std::uint32_t wantCodePage;
    std::int64_t wantWeight;
  } cases[] = {
      {"2", "1252", "4096", 2, 1252, 4096},
      {"  3 trailing words", "65001\tx", "-5", 3, 65001, -5},
      // The code page is read in 64 bits and kept in 32.
      {"+0", "4294968548", "9000000000000000000", 0, 1252, 9000000000000000000},
  };
  for (const auto& c : cases) {
    std::string text = SampleScript();
    // Each line "2", "1252" and "4096" appears once in the sample, so these finds reach items 16,
    // 24 and 26.
    text.replace(text.find("\r\n2\r\n") + 2, 1, c.mediaMode);
    text.replace(text.find("\r\n1252\r\n") + 2, 4, c.codePage);
    text.replace(text.find("\r\n4096\r\n") + 2, 4, c.weight);
    const TCompiledScript s = LoadCompiledScript(text);
    EXPECT_EQ(s.MediaMode, c.wantMode) << c.mediaMode;
    EXPECT_EQ(s.FileNameCodePage, c.wantCodePage) << c.codePage;
    EXPECT_EQ(s.NativeTotalWeight, c.wantWeight) << c.weight;
  }
}

// "12abc" and "0x10" fail because letters follow the digits directly, and 99999999999 is beyond
// the 32-bit media mode.
TEST(CompiledScript, DamagedNumbersAreRejected) {
  for (const char* bad : {"", "abc", "12abc", "0x10", "99999999999"}) {
    std::string text = SampleScript();
    text.replace(text.find("\r\n2\r\n") + 2, 1, bad);
    EXPECT_THROW(LoadCompiledScript(text), EScriptFormatError) << '"' << bad << '"';
  }
  std::string text = SampleScript();
  // Twenty nines exceed the signed 64-bit range of the weight, so even item 26 rejects this value.
  text.replace(text.find("\r\n4096\r\n") + 2, 4, "99999999999999999999");
  EXPECT_THROW(LoadCompiledScript(text), EScriptFormatError);
}

// Cut anywhere, the data must end the load with a clear error, never a hang or a half load.
TEST(CompiledScript, EveryTruncationIsRejected) {
  const std::string text = SampleScript();
  // The cuts run from empty up to everything but the final "$" line, so every cut loses at least
  // that closing line.
  for (std::size_t size = 0; size + 2 < text.size(); ++size) {
    try {
      LoadCompiledScript(std::string_view(text).substr(0, size));
      ADD_FAILURE() << "loaded a script cut at byte " << size;
    } catch (const EScriptFormatError& e) {
      // Each truncation error carries the word "damaged" in its message.
      EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos);
    }
  }
  // Only the final line break may be missing.
  EXPECT_NO_THROW(LoadCompiledScript(std::string_view(text).substr(0, text.size() - 1)));
}

// With only the commands list given, its closing "$" never comes, and the error names the item
// number together with its label.
TEST(CompiledScript, ListThatNeverClosesNamesItsItem) {
  const std::string text = Lines({"Set Variable", "End"});
  try {
    LoadCompiledScript(text);
    FAIL();
  } catch (const EScriptFormatError& e) {
    EXPECT_NE(std::string(e.what()).find("item 1 (commands)"), std::string::npos) << e.what();
  }
}

// The loader checks lists against each other: one flag per command, one source per statement, and
// component sizes and build constants in name and value pairs.
TEST(CompiledScript, ListsThatDoNotFitTogetherAreRejected) {
  const struct {
    const char* from;
    const char* to;
  } cases[] = {
      {"\r\nC\r\n$\r\n", "\r\nC\r\nC\r\n$\r\n"},          // a flag too many
      {"main.qovs*5\r\n$", "main.qovs*5\r\nextra\r\n$"},  // a source too many
      {"Docs\r\n1024\r\n$", "Docs\r\n$"},                 // a component without its size
      {"NEWONLY\r\n$", "NEWONLY\r\nDANGLING\r\n$"},       // a constant without its value
  };
  for (const auto& c : cases) {
    std::string text = SampleScript();
    const auto at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, std::string(c.from).size(), c.to);
    EXPECT_THROW(LoadCompiledScript(text), EScriptFormatError) << c.to;
  }
}

// The loader turns Windows-1252 bytes into UTF-8: 0xE9 becomes C3 A9 (é) and 0x80 becomes E2 82 AC
// (€).
TEST(CompiledScript, TextIsWindows1252AndLineFeedsAloneEndLinesToo) {
  std::string text = SampleScript();
  text.replace(text.find("Demo Product"), 12, "Caf\xE9 \x80");
  const TCompiledScript s = LoadCompiledScript(text);
  EXPECT_EQ(s.ProductName, "Caf\xC3\xA9 \xE2\x82\xAC");

  std::string bare;
  for (char c : SampleScript()) {
    if (c != '\r') bare += c;
  }
  // A lone LF ends a line just as CRLF does, so the bare copy loads to an equal script.
  EXPECT_EQ(LoadCompiledScript(bare), LoadCompiledScript(SampleScript()));

  // 0x81 has no Windows-1252 character, so the load fails rather than guessing one.
  text.replace(text.find("Maker"), 5, "M\x81");  // undefined in Windows-1252
  EXPECT_THROW(LoadCompiledScript(text), EScriptFormatError);
}

// The loader stops after item 27, and whatever follows it does not change the result.
TEST(CompiledScript, DataAfterTheLastItemIsIgnored) {
  EXPECT_EQ(LoadCompiledScript(SampleScript() + "trailing\r\nbytes"),
            LoadCompiledScript(SampleScript()));
}

// Three statements with parameters, flags, media, sources and native headers, plus every
// single-line item and list, so the round trip covers each field.
TCompiledScript FullScript() {
  TCompiledScript s;
  AddStatement(s, {"Set Variable",
                   "{11111111-1111-1111-1111-111111111111}",
                   "",
                   "",
                   "a.qovs*0",
                   {"PRICE", "$", "", "cost $DOLLAR$ 5"},
                   ""});
  AddStatement(s, {"Install Files",
                   "{22222222-2222-2222-2222-222222222222}",
                   "",
                   "OFFLINE\\",
                   "a.qovs*3",
                   {"*.*", "", "$TARGETDIR$"},
                   "0000000A"});
  AddStatement(s, {"End", "{33333333-3333-3333-3333-333333333333}", "C", "", "a.qovs*7", {}, ""});
  s.ProductCode = "{AAAAAAAA-0000-0000-0000-000000000001}";
  s.ProductName = "Caf\xC3\xA9 \xE2\x82\xAC";  // "Café €" in UTF-8
  s.PluginCommands = {"My Plugin"};
  s.CompanyName = "Maker";
  s.SupportContact = "Desk";
  s.HelpLinkUrl = "http://help";
  s.UpdateInfoUrl = "http://update";
  s.ProductComments = "";
  s.ProductVersion = "2.0";
  s.WebMediaBlocks = {"offline", "scrambled"};
  s.MediaMode = 2;
  s.ComponentSizes = {"TAVO-PREDEF-COMPONENT", "0", "Docs", "123456789012"};
  s.RevisionCode = "{BBBBBBBB-0000-0000-0000-000000000002}";
  s.MediaFiles = {"OFFLINE", "a.txt", "OFFLINE\\0000000A\\"};
  s.ShowLanguageDialog = true;
  s.DefaultLanguage = "English";
  s.BuildConstants = {"A", "#B#", "B", "value"};
  s.FileNameCodePage = 1252;
  s.NativeTotalWeight = -7;
  s.NativeFileTable = {"0000000A", "NEWHEADER", "OFFLINE\\0000000A\\00000001\\a.txt", ""};
  return s;
}

TEST(CompiledScript, WriterAndLoaderRoundTrip) {
  const TCompiledScript s = FullScript();
  const std::string bytes = WriteCompiledScript(s);
  // The writer turns the UTF-8 product name back into the Windows-1252 bytes E9 and 80.
  EXPECT_NE(bytes.find("Caf\xE9 \x80\r\n"), std::string::npos) << "not written as Windows-1252";
  // A parameter that is just "$" is written as the $DOLLAR$ escape so it cannot close the list,
  // while "cost $DOLLAR$ 5" is written as it stands.
  EXPECT_NE(bytes.find("PRICE\r\n$DOLLAR$\r\n\r\ncost $DOLLAR$ 5\r\n"), std::string::npos);
  const TCompiledScript back = LoadCompiledScript(bytes);
  EXPECT_EQ(back, s);
  // As in the sample, a header enters the pool ahead of its statement's parameters only when there
  // are parameters, so End's header is absent.
  EXPECT_EQ(back.ScriptParameters.IndexOf("{33333333-3333-3333-3333-333333333333}"), -1);
  // The writer fills NativeCommandHeaders from the statements' native header fields rather than
  // taking it from a field set here.
  EXPECT_EQ(back.NativeCommandHeaders.Lines(), (std::vector<std::string_view>{"0000000A", "1"}));
  // An empty script (no statements, no lists) is still all 27 items.
  EXPECT_EQ(LoadCompiledScript(WriteCompiledScript(TCompiledScript{})), TCompiledScript{});
}

// Each case breaks one rule, and the writer throws instead of writing bytes that would load
// differently or not at all.
TEST(CompiledScript, WriterRefusesWhatCannotBeReadBack) {
  const struct {
    const char* what;
    void (*spoil)(TCompiledScript&);
  } cases[] = {
      {"line break in a line item", [](TCompiledScript& s) { s.ProductName = "a\r\nb"; }},
      {"line break in a list", [](TCompiledScript& s) { s.MediaFiles.Set(1, "a\nb"); }},
      {"list line that ends the list", [](TCompiledScript& s) { s.PluginCommands.Add("$"); }},
      {"parameter that reads back as $",
       [](TCompiledScript& s) { s.ScriptParameters.Set(2, "$Wild_Dollar$"); }},
      {"text outside Windows-1252", [](TCompiledScript& s) { s.CompanyName = "\xE4\xB8\xAD"; }},
      {"flags that do not match the commands", [](TCompiledScript& s) { s.ScriptFlags.Add(""); }},
      {"half a media file record", [](TCompiledScript& s) { s.MediaFiles.Add("OFFLINE"); }},
  };
  for (const auto& c : cases) {
    TCompiledScript s = FullScript();
    c.spoil(s);
    EXPECT_THROW(WriteCompiledScript(s), EScriptFormatError) << c.what;
  }
}

}  // namespace
}  // namespace qov::engine
