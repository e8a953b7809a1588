#include "engine/script/script_services.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/script/hashed_string_list.h"
#include "engine/vars/VariableManager.h"

namespace qov::engine {
namespace {

// Sets one script variable for the length of a test block.
class ScopedVariable {
 public:
  ScopedVariable(const std::string& name, const std::string& value) {
    GlobalVariableManager->SetValue(name, value);
  }
  ~ScopedVariable() { GlobalVariableManager->Clear(); }
};

class ScriptServices : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScriptGlobals();
    GlobalVariableManager->Clear();
  }
  void TearDown() override { ResetScriptGlobals(); }
};

TEST_F(ScriptServices, ExpandBuildConstants) {
  const THashedStringList constants = {"A",       "#B#",      "B",      "bee",        "LOOP",
                                       "x#LOOP#", "PING",     "#PONG#", "PONG",       "#PING#",
                                       "C",       "#a#/#c2#", "C2",     "#undefined#"};
  const struct {
    const char* text;
    const char* expanded;
  } cases[] = {
      {"no constants here", "no constants here"},
      {"#B#", "bee"},
      {"[#b#] and [#B#]", "[bee] and [bee]"},  // names ignore case
      {"#A#", "bee"},                          // A refers to B, which comes later
      {"#C#", "bee/#undefined#"},              // C refers to A and to C2, which is undefined
      {"#NOPE#", "#NOPE#"},                    // undefined: stays as written
      {"# alone", "# alone"},
      {"##", "##"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpandBuildConstants(c.text, constants), c.expanded) << c.text;
  }
}

TEST_F(ScriptServices, PackageShortcutNameKeepsSixWholeCharacters) {
  const struct {
    const char* name;
    const char* stored;
  } cases[] = {
      {"Acme App", "Acme A~1|Acme App"},
      {"Demo", "Demo~1|Demo"},
      {"  My Tool", "My T~1|  My Tool"},
      {"Help  More", "Help~1|Help  More"},
      // Letters of two and three bytes count as one character each.
      {"\u00c9diteur", "\u00c9diteu~1|\u00c9diteur"},
      {"Setup\u20ac Plus", "Setup\u20ac~1|Setup\u20ac Plus"},
      {"\u00e4\u00f6\u00fc\u00df\u00e9\u00e8\u00ea",
       "\u00e4\u00f6\u00fc\u00df\u00e9\u00e8~1|\u00e4\u00f6\u00fc\u00df\u00e9\u00e8\u00ea"},
      {"", "~1|"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PackageShortcutName(c.name), c.stored) << c.name;
  }
}

TEST_F(ScriptServices, ExpandBuildConstantsStopsOnConstantsThatReferToThemselves) {
  const THashedStringList constants = {"LOOP", "x#LOOP#", "PING",  "#PONG#",
                                       "PONG", "#PING#",  "TWICE", "#TWICE##TWICE#"};
  const std::string loop = ExpandBuildConstants("#LOOP#", constants);
  EXPECT_EQ(loop.substr(0, 2), "xx");
  EXPECT_EQ(loop.substr(loop.size() - 6), "#LOOP#");
  const std::string ping = ExpandBuildConstants("[#PING#]", constants);
  EXPECT_TRUE(ping == "[#PING#]" || ping == "[#PONG#]") << ping;
  // Each pass doubles this one; the size bound ends it.
  EXPECT_LE(ExpandBuildConstants("#TWICE#", constants).size(), std::size_t{1} << 20);
}

TEST_F(ScriptServices, ExpandBuildConstantsUsesTheLoadedConstants) {
  BuildConstants = {"LOCMODE", "VARSONLY"};
  EXPECT_EQ(ExpandBuildConstants("#LocMode#"), "VARSONLY");
}

TEST_F(ScriptServices, StatementGroupId) {
  const THashedStringList commands = {"Set Variable", "Install Files", "Install Service",
                                      "install files"};
  NativeCommandHeaders = {"0000000A", "1", "0000000B", "2", "0000000C", "3", "0000000D", "0"};
  const struct {
    const char* nativeEngine;
    int index;
    const char* groupId;
  } cases[] = {
      {"FALSE", 0, "0000000D"},  // the installer road looks every statement up
      {"FALSE", 1, "0000000A"},
      {"true", 0, ""},  // the native engine: only file-installing commands have one
      {"TRUE", 1, "0000000A"},
      {"TRUE", 2, "0000000B"},
      {"TRUE", 3, ""},  // command names compare exactly
  };
  for (const auto& c : cases) {
    ScopedVariable vars("NATIVE_ENGINE", c.nativeEngine);
    EXPECT_EQ(GetStatementGroupId(commands, c.index), c.groupId)
        << c.nativeEngine << ' ' << c.index;
  }
}

TEST_F(ScriptServices, StatementWithoutGroupIdRaisesUnlessSuppressed) {
  const THashedStringList commands = {"Install Files", "Install Files"};
  NativeCommandHeaders = {"0000000A", "0"};
  try {
    GetStatementGroupId(commands, 1);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), kUnableToObtainCommandHeaders);
  }
  ScopedVariable vars("NATIVE_ENGINE", "TRUE");
  EXPECT_THROW(GetStatementGroupId(commands, 1), std::runtime_error);
  SuppressGroupIdErrors = true;
  EXPECT_EQ(GetStatementGroupId(commands, 1), "");
}

TEST_F(ScriptServices, LocalizeStatementText) {
  LanguageComponents = {"{OTHER}", "{KEY}", "{KEY}", "{VEDEDURU$X$VEDEDURU}"};
  LanguageOriginals = {"x", "Hello", "World", "Var"};
  LanguageTexts = {"x", "Hallo #NAME#", "Welt", "Variable"};
  const struct {
    const char* mode;  // "" = no LOCMODE constant
    const char* text;
    const char* header;
    int textNo;
    const char* result;
  } cases[] = {
      {"", "Hello", "{key}", 1, "Hallo Demo"},  // NEWONLY by default; constants expanded
      {"", "World", "{KEY}", 2, "Welt"},
      {"", "Hello!", "{KEY}", 1, "Hello!"},         // changed after translation: the script wins
      {"", "Hello", "{NONE}", 1, "Hello"},          // no translation for this statement
      {"", "Hello", "{KEY}", 9, "Hello"},           // past the lists
      {"ALL", "Hello!", "{KEY}", 1, "Hallo Demo"},  // other modes skip the original check
      {"varsonly", "Hello", "{KEY}", 1, "Hello"},   // only variable statements
      {"VARSONLY", "Var", "{VEDEDURU$X$VEDEDURU}", 1, "Variable"},
  };
  for (const auto& c : cases) {
    BuildConstants = {"NAME", "Demo"};
    if (*c.mode) {
      BuildConstants.Add("LOCMODE");
      BuildConstants.Add(c.mode);
    }
    EXPECT_EQ(LocalizeStatementText(c.text, c.header, c.textNo), c.result)
        << c.mode << ' ' << c.text << ' ' << c.textNo;
  }
}

TEST_F(ScriptServices, StripDollarSigns) {
  const struct {
    const char* text;
    const char* name;
  } cases[] = {{"$TARGETDIR$", "TARGETDIR"},
               {"$$", ""},
               {"$A$B$", ""},
               {"$A", ""},
               {"A$", ""},
               {"", ""},
               {"$", ""},
               {"$ a b $", " a b "}};
  for (const auto& c : cases) EXPECT_EQ(StripDollarSigns(c.text), c.name) << c.text;
}

TEST_F(ScriptServices, ScriptVariableExistsAsksTheStore) {
  EXPECT_FALSE(ScriptVariableExists("TARGETDIR"));
  ScopedVariable vars("TARGETDIR", "");
  EXPECT_TRUE(ScriptVariableExists("targetdir"));
  EXPECT_FALSE(ScriptVariableExists("OTHER"));
}

TEST_F(ScriptServices, StatementSourceForErrorMessages) {
  TTextLines sources;
  for (const char* line :
       {"C:\\Projects\\Main.qovs*41", "no star", "lib/x.y.qovs*abc", "*7", "a*b*3"}) {
    sources.Add(line);
  }
  const struct {
    int pc;
    const char* file;
    long long line;
  } cases[] = {{1, "Main", 42}, {2, "", 1}, {3, "x.y", 1}, {4, "", 8},
               {5, "a", 1},     {0, "", 1}, {6, "", 1}};
  for (const auto& c : cases) {
    const TStatementSource source = GetStatementSource(sources, c.pc);
    EXPECT_EQ(source.File, c.file) << c.pc;
    EXPECT_EQ(source.Line, c.line) << c.pc;
  }
}

}  // namespace
}  // namespace qov::engine
