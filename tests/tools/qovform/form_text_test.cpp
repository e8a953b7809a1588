// Text forms: every value kind of the syntax, read back through the binary form reader, and the
// errors a form author meets, with the place they point at.

#include "tools/qovform/form_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wizard/forms/form_file.h"

namespace qov::tools {
namespace {

using wizard::ReadFormFile;
using wizard::TFormFile;
using wizard::TFormValue;
using wizard::TValueType;

// A form with one property "P = <value>" (the value may span lines), through the binary file.
TFormValue RoundTripValue(const std::string& value) {
  // The value sits as the root object's only property, and the text goes through ConvertFormText
  // to binary and back through ReadFormFile, so every case passes both the text parser and the
  // binary form reader.
  const std::string text = "object F: TPoolTemplate\n  P = " + value + "\nend\n";
  const TFormFile file = ReadFormFile(ConvertFormText(text, "f.txt"));
  EXPECT_EQ(file.Root.Properties.size(), 1u) << value;
  // An empty value is returned when no property came back, so the [0] below never reads past the
  // end; the EXPECT above has already recorded the failure.
  if (file.Root.Properties.empty()) return {};
  EXPECT_EQ(file.Root.Properties[0].Name, "P");
  return file.Root.Properties[0].Value;
}

// Only the field that fits the kind read back is compared; the others stay zero or empty.
struct ScalarCase {
  const char* text;
  TValueType type;
  // Currency is held scaled: "3.5c" is expected as 35000, which is 3.5 times 10000.
  std::int64_t integer;  // integer kinds, currency (scaled), Booleans
  double number;         // floating kinds
  std::string str;       // texts and identifiers (UTF-8), binary bytes
};

// The integer kind follows the value: 12 and -128 fit vaInt8, -200 needs vaInt16, 70000 vaInt32
// and 5000000000 vaInt64. $FF is 255, above 127, so it becomes vaInt16. The suffixes s, c and d
// give single, currency and date, and no suffix gives extended. #233 comes back as the UTF-8 bytes
// of é. Codes above 255 give vaWString, and the pair #55357#56832 joins into one four-byte UTF-8
// character.
TEST(FormText, Values_ReadBackWithTheirKindAndValue) {
  const ScalarCase cases[] = {
      {"12", TValueType::vaInt8, 12, 0, ""},
      {"-128", TValueType::vaInt8, -128, 0, ""},
      {"-200", TValueType::vaInt16, -200, 0, ""},
      {"70000", TValueType::vaInt32, 70000, 0, ""},
      {"5000000000", TValueType::vaInt64, 5000000000, 0, ""},
      {"$FF", TValueType::vaInt16, 255, 0, ""},
      {"-$10", TValueType::vaInt8, -16, 0, ""},
      {"1.5", TValueType::vaExtended, 0, 1.5, ""},
      {"-2.5e3", TValueType::vaExtended, 0, -2500, ""},
      {"1.25s", TValueType::vaSingle, 0, 1.25, ""},
      {"3.5c", TValueType::vaCurrency, 35000, 3.5, ""},
      {"45000.5d", TValueType::vaDate, 0, 45000.5, ""},
      {"'Hello'", TValueType::vaString, 0, 0, "Hello"},
      {"''", TValueType::vaString, 0, 0, ""},
      {"'It''s'", TValueType::vaString, 0, 0, "It's"},
      {"'a'#13#10'b'", TValueType::vaString, 0, 0, "a\r\nb"},
      {"#$41'B'#67", TValueType::vaString, 0, 0, "ABC"},
      {"'one ' +\n    'two'", TValueType::vaString, 0, 0, "one two"},
      {"'caf'#233", TValueType::vaString, 0, 0, "caf\xC3\xA9"},
      {"'caf\xC3\xA9'", TValueType::vaString, 0, 0, "caf\xC3\xA9"},
      {"#1055#1088", TValueType::vaWString, 0, 0, "\xD0\x9F\xD1\x80"},
      {"#55357#56832", TValueType::vaWString, 0, 0, "\xF0\x9F\x98\x80"},
      {"True", TValueType::vaTrue, 1, 0, ""},
      {"false", TValueType::vaFalse, 0, 0, ""},
      {"nil", TValueType::vaNil, 0, 0, ""},
      {"Null", TValueType::vaNull, 0, 0, ""},
      {"clBtnFace", TValueType::vaIdent, 0, 0, "clBtnFace"},
      {"DataModule1.Source", TValueType::vaIdent, 0, 0, "DataModule1.Source"},
      {"{0A 1b\n      FF00}", TValueType::vaBinary, 0, 0, std::string("\x0A\x1B\xFF\x00", 4)},
      {"{}", TValueType::vaBinary, 0, 0, ""},
  };
  for (const ScalarCase& c : cases) {
    SCOPED_TRACE(c.text);
    const TFormValue value = RoundTripValue(c.text);
    EXPECT_EQ(value.Type, c.type);
    // Int is compared for the integer kinds and also for currency, True and False. Float is
    // compared only when IsFloat() holds.
    if (value.IsInteger() || c.type == TValueType::vaCurrency || c.type == TValueType::vaTrue ||
        c.type == TValueType::vaFalse) {
      EXPECT_EQ(value.Int, c.integer);
    }
    if (value.IsFloat()) {
      EXPECT_DOUBLE_EQ(value.Float, c.number);
    }
    // Binary bytes are also held in Text. The two hex digits of a byte may be upper or lower case,
    // and spaces or line breaks may sit between bytes. That is why the expected string for "{0A 1b
    // FF00}" is built with a length of 4: its last byte is zero.
    if (value.IsText() || c.type == TValueType::vaIdent || c.type == TValueType::vaBinary) {
      EXPECT_EQ(value.Text, c.str);
    }
  }
}

// A string of 300 characters is stored as vaLString, while the shorter strings above come back as
// vaString.
TEST(FormText, LongString_BecomesALongStringValue) {
  const TFormValue value = RoundTripValue("'" + std::string(300, 'x') + "'");
  EXPECT_EQ(value.Type, TValueType::vaLString);
  EXPECT_EQ(value.Text, std::string(300, 'x'));
}

// Set members are separated by commas, with or without a space. List items are separated only by
// whitespace, and they may mix kinds and nest.
TEST(FormText, SetsListsAndCollections_KeepTheirMembersInOrder) {
  const TFormValue set = RoundTripValue("[akLeft, akTop,akRight]");
  EXPECT_EQ(set.Type, TValueType::vaSet);
  EXPECT_EQ(set.Set, (std::vector<std::string>{"akLeft", "akTop", "akRight"}));
  EXPECT_TRUE(RoundTripValue("[]").Set.empty());

  const TFormValue lines = RoundTripValue("(\n    'first'\n    'second'#9'tab'\n    '')");
  ASSERT_EQ(lines.Type, TValueType::vaList);
  ASSERT_EQ(lines.Items.size(), 3u);
  EXPECT_EQ(lines.Items[0].Text, "first");
  EXPECT_EQ(lines.Items[1].Text, "second\ttab");
  EXPECT_EQ(lines.Items[2].Text, "");

  const TFormValue mixed = RoundTripValue("(1 'x' True (2))");
  ASSERT_EQ(mixed.Items.size(), 4u);
  EXPECT_EQ(mixed.Items[0].Int, 1);
  EXPECT_EQ(mixed.Items[2].Type, TValueType::vaTrue);
  ASSERT_EQ(mixed.Items[3].Items.size(), 1u);
  EXPECT_EQ(mixed.Items[3].Items[0].Int, 2);
  EXPECT_TRUE(RoundTripValue("()").Items.empty());

  const TFormValue columns = RoundTripValue(
      "<\n    item\n      Width = 10\n      Title.Caption = 'Name'\n    end\n"
      "    item [3]\n    end>");
  ASSERT_EQ(columns.Type, TValueType::vaCollection);
  ASSERT_EQ(columns.Collection.size(), 2u);
  // An item with no bracket has no Order; "item [3]" gives Order 3.
  EXPECT_FALSE(columns.Collection[0].Order.has_value());
  ASSERT_EQ(columns.Collection[0].Properties.size(), 2u);
  EXPECT_EQ(columns.Collection[0].Properties[1].Name, "Title.Caption");
  EXPECT_EQ(columns.Collection[0].Properties[1].Value.Text, "Name");
  EXPECT_EQ(columns.Collection[1].Order, 3);
  EXPECT_TRUE(columns.Collection[1].Properties.empty());
  EXPECT_TRUE(RoundTripValue("<>").Collection.empty());
}

// The byte order mark, the upper-case OBJECT and End, and the CRLF line ends are all accepted. The
// resource name is the root object's name in capitals, so Welcome becomes WELCOME. "[2]" after a
// class gives ChildPos 2, and "object TBevel" with no name gives an empty Name.
TEST(FormText, Objects_NestWithTheirPropertiesInFileOrder) {
  const char* text =
      "\xEF\xBB\xBF"
      "OBJECT Welcome: TPoolTemplate\r\n"
      "  Caption = 'Setup'\r\n"
      "  Font.Height = -11\r\n"
      "  object Panel1: TPanel\r\n"
      "    Tag = 5\r\n"
      "    object btnNext: TButton [2]\r\n"
      "      Tag = 1\r\n"
      "    End\r\n"
      "    object TBevel\r\n"
      "    end\r\n"
      "  end\r\n"
      "  object lblTitle: TLabel\r\n"
      "  end\r\n"
      "end\r\n";
  const TFormFile file = ReadFormFile(ConvertFormText(text, "welcome.txt"));
  EXPECT_EQ(file.ResourceName, "WELCOME");
  const auto& root = file.Root;
  EXPECT_EQ(root.ClassName, "TPoolTemplate");
  EXPECT_EQ(root.Name, "Welcome");
  ASSERT_EQ(root.Properties.size(), 2u);
  EXPECT_EQ(root.Properties[1].Name, "Font.Height");
  EXPECT_EQ(root.Properties[1].Value.Int, -11);
  ASSERT_EQ(root.Children.size(), 2u);
  EXPECT_EQ(root.Children[0].Name, "Panel1");
  EXPECT_EQ(root.Children[1].Name, "lblTitle");
  const auto& panel = root.Children[0];
  ASSERT_EQ(panel.Children.size(), 2u);
  EXPECT_EQ(panel.Children[0].ClassName, "TButton");
  EXPECT_EQ(panel.Children[0].ChildPos, 2);
  EXPECT_EQ(panel.Children[0].Find("Tag")->Int, 1);
  EXPECT_EQ(panel.Children[1].ClassName, "TBevel");
  EXPECT_EQ(panel.Children[1].Name, "");
}

// Bytes that are not valid UTF-8 are read as Windows-1252: E9 becomes é (C3 A9) and 80 becomes the
// euro sign (E2 82 AC).
TEST(FormText, AnsiText_IsReadAsWindows1252) {
  const TFormValue value = RoundTripValue("'caf\xE9 \x80'");
  EXPECT_EQ(value.Text, "caf\xC3\xA9 \xE2\x82\xAC");
}

// The line and the column both count from 1.
struct ErrorCase {
  std::string text;
  int line;
  int column;
  const char* message;  // a part of the message
};

// Columns count characters, not bytes. In "  Caption = 'éé' @" the @ is at column 18; counting
// bytes would give 20. An error found at the end of input points to the construct that was left
// open. For example, "  Lines = (" reports column 11, where the '(' stands, and "  Data = {0A"
// reports column 10, where the '{' stands.
TEST(FormText, Errors_NameTheLineAndColumn) {
  const std::string head = "object F: TPoolTemplate\n";
  const ErrorCase cases[] = {
      {head + "  Left 5\nend\n", 2, 8, "'=' expected, found a number"},
      {head + "  Caption = 'open\nend\n", 2, 13, "unterminated string"},
      {head + "  Left = @\nend\n", 2, 10, "unexpected character '@'"},
      {head + "  Caption = \"Demo\"\nend\n", 2, 13,
       "unexpected character '\"': a text is written in single quotes"},
      {head + "  Left = \xC3\xA9\nend\n", 2, 10, "unexpected character '\xC3\xA9'"},
      {head + "  Caption = '\xC3\xA9\xC3\xA9' @\nend\n", 2, 18, "unexpected character '@'"},
      {head + "  Left = 12px\nend\n", 2, 12, "in a number"},
      {head + "  Left = 99999999999999999999\nend\n", 2, 10, "number out of range"},
      {head + "  Left =\nend\n", 3, 1, "a value expected, found 'end'"},
      {head + "  Caption = 'a' +\n  Top = 1\nend\n", 3, 3, "a string after '+' expected"},
      {head + "  Caption = #70000\nend\n", 2, 13, "character code out of range"},
      {head + "  Caption = 'a'#55357\nend\n", 2, 16, "surrogate"},
      {head + "  Caption = #\nend\n", 2, 14, "character code expected"},
      {head + "  Data = {0A1}\nend\n", 2, 14, "odd number of hex digits"},
      {head + "  Data = {0A 1G}\nend\n", 2, 15, "hexadecimal digit expected, found 'G'"},
      {head + "  Data = {0A\n", 2, 10, "unterminated binary data"},
      {head + "  Anchors = [akLeft akTop]\nend\n", 2, 21, "',' or ']' expected"},
      {head + "  Lines = (\n    'a'\n", 2, 11, "')' missing for this list"},
      {head + "  Cols = <\n    Width = 1\n  >\nend\n", 3, 5, "'item' or '>' expected"},
      {head + "  Cols = <\n    item\n      Width = 1\n", 3, 5, "'end' missing for this item"},
      {head + "  object B: TButton\n  end\n  Left = 1\nend\n", 4, 3,
       "'object' or 'end' expected, found 'Left'"},
      {head + "  object B: TButton\n    Caption = 'x'\n", 2, 3, "'end' missing for object B"},
      {head + "  object B TButton\n  end\nend\n", 2, 12, "':' expected, found 'TButton'"},
      {head + "end\nend\n", 3, 1, "text after the form's final 'end'"},
      {"inherited F: TPoolTemplate\nend\n", 1, 1, "only 'object' forms are supported"},
      {"\n\n  Left = 1\n", 3, 3, "'object' expected, found 'Left'"},
      {"", 1, 1, "'object' expected, found end of file"},
      {head + "  " + std::string(256, 'N') + " = 1\nend\n", 2, 3, "longer than 255"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The parser is called on its own, with no conversion to binary. ADD_FAILURE records a missing
    // error without stopping the loop, so the remaining cases still run.
    try {
      ParseFormText(c.text, "page.txt");
      ADD_FAILURE() << "no error";
    } catch (const EFormTextError& e) {
      EXPECT_EQ(e.File(), "page.txt");
      EXPECT_EQ(e.Line(), c.line) << e.what();
      EXPECT_EQ(e.Column(), c.column) << e.what();
      // The expected text only has to appear somewhere inside the message.
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.what();
    }
  }
}

// what() joins the file, the line, the column and the message, separated by colons.
TEST(FormText, ErrorText_IsFileLineColumnAndMessage) {
  try {
    ParseFormText("object F: TPoolTemplate\n  Left 5\nend\n", "forms/Welcome.dfm.txt");
    FAIL() << "no error";
  } catch (const EFormTextError& e) {
    EXPECT_STREQ(e.what(), "forms/Welcome.dfm.txt:2:8: '=' expected, found a number");
  }
}

// A hundred thousand '(' and five thousand unclosed objects must each end in EFormTextError rather
// than exhausting the stack.
TEST(FormText, DeepNesting_IsAnErrorNotACrash) {
  const std::string lists = "object F: TPoolTemplate\n  P = " + std::string(100000, '(');
  EXPECT_THROW(ParseFormText(lists, "deep.txt"), EFormTextError);

  std::string objects;
  for (int i = 0; i < 5000; ++i) objects += "object A" + std::to_string(i) + ": TPanel\n";
  EXPECT_THROW(ParseFormText(objects, "deep.txt"), EFormTextError);

  // Nesting a real form might use reads back.
  std::string fine = "object F: TPoolTemplate\n";
  // Twenty panels nested under the root need twenty-one ends, one for each panel and one for the
  // root.
  for (int i = 0; i < 20; ++i) fine += "object P" + std::to_string(i) + ": TPanel\n";
  for (int i = 0; i < 21; ++i) fine += "end\n";
  EXPECT_NO_THROW(ReadFormFile(ConvertFormText(fine, "ok.txt")));
}

}  // namespace
}  // namespace qov::tools
