// The form-file reader and writer: hand-made bytes, every value kind, nesting and damage.

#include "wizard/forms/form_file.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/wizard/forms/form_fixture.h"

namespace qov::wizard {
namespace {

using namespace testing;

// Each int becomes one char, so values above 127 still give the intended byte. This lets the tests
// spell raw stream bytes.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// A file as the designer writes it, spelled out byte by byte.
std::string HandMadeFile() {
  // The stream is the TPF0 signature followed by the root object. Each name is written as a length
  // byte followed by its characters, class name first, then object name.
  std::string stream = "TPF0";
  stream += Bytes({6}) + "TForm1" + Bytes({5}) + "Form1";
  // Each property is a length-prefixed name, a value-type byte and the value.
  stream += Bytes({4}) + "Left" + Bytes({2, 0x10});         // vaInt8 16
  // Type 3 stores 300 (0x012C) in two bytes, low byte first.
  stream += Bytes({5}) + "Width" + Bytes({3, 0x2C, 0x01});  // vaInt16 300
  // Type 6 is a short string: a length byte, here 2, then the text.
  stream += Bytes({7}) + "Caption" + Bytes({6, 2}) + "Hi";  // vaString
  stream += Bytes({7}) + "Enabled" + Bytes({8});            // vaFalse
  // Ten bytes of extended precision: eight mantissa bytes ending in 0xC0 (binary 1.1), then
  // exponent 0x3FFF, which scales by one, giving 1.5.
  stream += Bytes({5}) + "Scale" + Bytes({5, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F});  // 1.5
  stream += Bytes({0});  // end of properties
  // The root's first child starts right after the root's property-ending zero byte.
  stream += Bytes({7}) + "TButton" + Bytes({2}) + "B1";
  stream += Bytes({7}) + "OnClick" + Bytes({7, 12}) + "Button1Click";  // vaIdent
  stream += Bytes({0, 0});  // B1: no props left, no children
  stream += Bytes({0});     // Form1: no more children
  // The resource header is 0xFF and the 16-bit type 10, the NUL-terminated name FORM1, two flag
  // bytes, then a 32-bit little-endian stream size.
  std::string file = Bytes({0xFF, 0x0A, 0x00}) + "FORM1" + Bytes({0, 0x30, 0x10});
  const auto size = static_cast<std::uint32_t>(stream.size());
  // The stream is far below 65536 bytes, so only the two low size bytes are filled and the top two
  // stay zero.
  file += Bytes({static_cast<int>(size & 0xFF), static_cast<int>((size >> 8) & 0xFF), 0, 0});
  return file + stream;
}

TEST(FormFileTest, ReadFormFile_HandMadeBytes_GivesTheTree) {
  const TFormFile file = ReadFormFile(HandMadeFile());
  EXPECT_EQ(file.ResourceName, "FORM1");
  const TFormObject& root = file.Root;
  EXPECT_EQ(root.ClassName, "TForm1");
  EXPECT_EQ(root.Name, "Form1");
  // Five properties: Left, Width, Caption, Enabled and Scale. Find matches names without regard to
  // case, as "left" shows.
  ASSERT_EQ(root.Properties.size(), 5u);
  EXPECT_EQ(root.Find("left")->Int, 16);
  EXPECT_EQ(root.Find("Width")->Int, 300);
  EXPECT_EQ(root.Find("Width")->Type, TValueType::vaInt16);
  EXPECT_EQ(root.Find("Caption")->Text, "Hi");
  EXPECT_EQ(root.Find("Enabled")->Type, TValueType::vaFalse);
  EXPECT_DOUBLE_EQ(root.Find("Scale")->Float, 1.5);
  ASSERT_EQ(root.Children.size(), 1u);
  EXPECT_EQ(root.Children[0].ClassName, "TButton");
  EXPECT_EQ(root.Children[0].Find("OnClick")->Type, TValueType::vaIdent);
  EXPECT_EQ(root.Children[0].Find("OnClick")->Text, "Button1Click");
  // The writer gives back the same bytes.
  EXPECT_EQ(WriteFormFile(root), HandMadeFile());
}

// Gives a value carrying only its type; the tests then fill the one field that type uses.
TFormValue Of(TValueType type) {
  TFormValue v;
  v.Type = type;
  return v;
}

TEST(FormFileTest, WriteThenRead_EveryValueKind_KeepsTheValue) {
  TFormValue currency = Of(TValueType::vaCurrency);
  // Currency is kept as an integer scaled by 10000, so 123456 reads back in Float as 12.3456.
  currency.Int = 123456;  // 12.3456
  TFormValue single = Of(TValueType::vaSingle);
  single.Float = -0.25;
  TFormValue dbl = Of(TValueType::vaDouble);
  dbl.Float = 6.02214076e23;
  TFormValue date = Of(TValueType::vaDate);
  date.Float = 45000.5;
  TFormValue lstring = Of(TValueType::vaLString);
  // 300 characters exceed what a one-byte length can count, so this needs the long-string kind.
  lstring.Text = std::string(300, 'x');
  TFormValue utf8 = Of(TValueType::vaUTF8String);
  utf8.Text = "caf\xC3\xA9 \xE2\x82\xAC";
  // The first item has no Order, and the second carries Order 7. Both must survive as written.
  TFormCollectionItem first{std::nullopt, {P("Width", 10)}};
  TFormCollectionItem second{7, {P("Caption", "two"), B("Visible", false)}};
  TFormValue collection = Of(TValueType::vaCollection);
  collection.Collection = {first, second};

  const Props props = {
      P("i8", -5),
      P("i16", -1000),
      P("i32", 70000),
      P("i64", TFormValue::Integer(1LL << 40)),
      P("ext", TFormValue::Double(-2.5e10)),
      P("single", single),
      P("double", dbl),
      P("currency", currency),
      P("date", date),
      P("ansi", "caf\xC3\xA9"),  // fits the ANSI code page: vaString
      P("lstring", lstring),
      P("wide", "\xD0\x96"),  // Cyrillic: vaWString
      P("utf8", utf8),
      I("ident", "clBtnFace"),
      B("yes", true),
      B("no", false),
      P("bin", TFormValue::Binary(std::string("\0\1\2\xFF", 4))),
      P("set", TFormValue::SetOf({"akLeft", "akBottom"})),
      P("emptyset", TFormValue::SetOf({})),
      P("nil", Of(TValueType::vaNil)),
      P("Items.Strings", TFormValue::StringList({"a", "", "c d"})),
      P("nested",
        TFormValue::List({TFormValue::Integer(1), TFormValue::List({TFormValue::String("x")})})),
      P("coll", collection),
  };
  // The equal count shows that no value kind was dropped or merged on the way through the full
  // file with its header.
  const TFormObject back = ReadFormFile(WriteFormFile(Obj("TPoolTemplate", "Page", props))).Root;
  ASSERT_EQ(back.Properties.size(), props.size());

  // Each integer comes back in the smallest type that holds it: -5 as vaInt8, -1000 as vaInt16,
  // 70000 as vaInt32 and 2^40 as vaInt64.
  EXPECT_EQ(back.Find("i8")->Type, TValueType::vaInt8);
  EXPECT_EQ(back.Find("i8")->Int, -5);
  EXPECT_EQ(back.Find("i16")->Type, TValueType::vaInt16);
  EXPECT_EQ(back.Find("i16")->Int, -1000);
  EXPECT_EQ(back.Find("i32")->Type, TValueType::vaInt32);
  EXPECT_EQ(back.Find("i32")->Int, 70000);
  EXPECT_EQ(back.Find("i64")->Type, TValueType::vaInt64);
  EXPECT_EQ(back.Find("i64")->Int, 1LL << 40);
  EXPECT_DOUBLE_EQ(back.Find("ext")->Float, -2.5e10);
  // A single keeps only float precision, so it is compared as a float.
  EXPECT_FLOAT_EQ(static_cast<float>(back.Find("single")->Float), -0.25f);
  EXPECT_DOUBLE_EQ(back.Find("double")->Float, 6.02214076e23);
  EXPECT_DOUBLE_EQ(back.Find("currency")->Float, 12.3456);
  EXPECT_DOUBLE_EQ(back.Find("date")->Float, 45000.5);
  EXPECT_EQ(back.Find("ansi")->Type, TValueType::vaString);
  EXPECT_EQ(back.Find("ansi")->Text, "caf\xC3\xA9");
  EXPECT_EQ(back.Find("lstring")->Text, std::string(300, 'x'));
  EXPECT_EQ(back.Find("wide")->Type, TValueType::vaWString);
  EXPECT_EQ(back.Find("wide")->Text, "\xD0\x96");
  EXPECT_EQ(back.Find("utf8")->Text, utf8.Text);
  EXPECT_EQ(back.Find("ident")->Text, "clBtnFace");
  EXPECT_EQ(back.Find("yes")->Type, TValueType::vaTrue);
  EXPECT_EQ(back.Find("no")->Type, TValueType::vaFalse);
  EXPECT_EQ(back.Find("bin")->Text, std::string("\0\1\2\xFF", 4));
  EXPECT_EQ(back.Find("set")->Set, (std::vector<std::string>{"akLeft", "akBottom"}));
  EXPECT_TRUE(back.Find("emptyset")->Set.empty());
  EXPECT_EQ(back.Find("nil")->Type, TValueType::vaNil);
  const TFormValue& items = *back.Find("items.strings");
  ASSERT_EQ(items.Items.size(), 3u);
  EXPECT_EQ(items.Items[2].Text, "c d");
  const TFormValue& nested = *back.Find("nested");
  ASSERT_EQ(nested.Items.size(), 2u);
  EXPECT_EQ(nested.Items[1].Items.at(0).Text, "x");
  const TFormValue& coll = *back.Find("coll");
  ASSERT_EQ(coll.Collection.size(), 2u);
  EXPECT_FALSE(coll.Collection[0].Order.has_value());
  EXPECT_EQ(coll.Collection[1].Order, 7);
  ASSERT_EQ(coll.Collection[1].Properties.size(), 2u);
  EXPECT_EQ(coll.Collection[1].Properties[0].Value.Text, "two");
}

TEST(FormFileTest, WriteThenRead_NestedControlsAndChildPositions_KeepTheirPlaces) {
  TFormObject inherited = Obj("TButton", "Inner", {P("Caption", "OK")});
  inherited.Flags = 1;
  inherited.ChildPos = 3;
  const TFormObject root =
      Obj("TPoolTemplate", "Page", {},
          {Obj("TPanel", "Panel1", Bounds(0, 0, 200, 100),
               {Obj("TGroupBox", "Group1", Bounds(5, 5, 150, 80), {inherited})}),
           Obj("TPageControl", "Pages", {},
               {Obj("TTabSheet", "Sheet1", {P("Caption", "One")}),
                Obj("TTabSheet", "Sheet2", {P("Caption", "Two")})})});
  // The stream functions skip the resource header and handle the TPF0 stream alone.
  const TFormObject back = ReadFormStream(WriteFormStream(root));
  ASSERT_EQ(back.Children.size(), 2u);
  // Panel1, then Group1, then Inner: a control three levels down.
  const TFormObject& inner = back.Children[0].Children.at(0).Children.at(0);
  EXPECT_EQ(inner.Name, "Inner");
  // Flag bit 1 and ChildPos 3 must survive the round trip together.
  EXPECT_EQ(inner.Flags & 1, 1);
  EXPECT_EQ(inner.ChildPos, 3);
  EXPECT_EQ(inner.Find("Caption")->Text, "OK");
  ASSERT_EQ(back.Children[1].Children.size(), 2u);
  EXPECT_EQ(back.Children[1].Children[1].Find("Caption")->Text, "Two");
}

// A class name's length byte from 0xF0 up reads as the flags prefix: such a name is readable
// only behind a prefix, which the file carries even when it sets no flag, and so must the file
// written from the tree read.
TEST(FormFileTest, WriteThenRead_ClassNamesOf240BytesAndMore_KeepTheirPrefix) {
  // 239 sits just below the 0xF0 prefix byte, while 240 and 255 would read as a prefix if written
  // bare.
  for (const std::size_t length : {239u, 240u, 255u}) {
    SCOPED_TRACE(length);
    const std::string className(length, 'T');
    // Each class name is preceded by a prefix byte 0xF0 that sets no flag. The root is named F,
    // and the zero byte ends its properties.
    std::string stream = "TPF0" + Bytes({0xF0, static_cast<int>(length)}) + className + Bytes({1}) +
                         "F" + Bytes({0});
    // The child is named C, with a zero for no properties and a zero for no children; the next
    // byte closes the root's children.
    stream += Bytes({0xF0, static_cast<int>(length)}) + className + Bytes({1, 'C', 0, 0});
    stream += Bytes({0});
    std::string file = Bytes({0xFF, 0x0A, 0x00, 'F', 0, 0x30, 0x10});
    // At most about 530 bytes, so the size fits in the two low bytes.
    file += Bytes({static_cast<int>(stream.size() & 0xFF), static_cast<int>(stream.size() >> 8), 0,
                   0}) +
            stream;
    const TFormFile read = ReadFormFile(file);
    ASSERT_EQ(read.Root.ClassName, className);
    const TFormFile again = ReadFormFile(WriteFormFile(read.Root, read.ResourceName));
    EXPECT_EQ(again.Root.ClassName, className);
    ASSERT_EQ(again.Root.Children.size(), 1u);
    EXPECT_EQ(again.Root.Children[0].ClassName, className);
    EXPECT_EQ(again.Root.Children[0].Name, "C");
  }
}

TEST(FormFileTest, ReadFormFile_DamagedInput_FailsWithTheStreamError) {
  const std::string good = HandMadeFile();
  std::string wrongSignature = good;
  wrongSignature[good.find("TPF0")] = 'X';
  std::string badType = good;
  // Caption's value is type byte 6, length byte 2, then "Hi", so two bytes before "Hi" is the
  // type. 0x40 is no value kind, and the error names Form1.Caption.
  badType[good.find("Hi") - 1 - 1] = 0x40;  // the Caption's type byte
  std::string hugeSize = good;
  // The first NUL from index 3 ends FORM1 at index 8. Plus 3 reaches the size at 11, and plus 3
  // more reaches its top byte at 14. 0x7F there claims a stream far past the end.
  hugeSize[good.find('\0', 3) + 3 + 3] = 0x7F;  // the size's top byte
  // Root F has property X (name length 1), whose type byte 1 opens a list. Each further 1 opens
  // another list inside it, and none is closed.
  std::string deep = "TPF0" + Bytes({5}) + "TForm" + Bytes({1}) + "F" + Bytes({1}) + "X";
  for (int i = 0; i < 1000; ++i) deep += Bytes({1});  // lists within lists
  std::string deepFile = Bytes({0xFF, 0x0A, 0x00, 'F', 0, 0x30, 0x10});
  deepFile +=
      Bytes({static_cast<int>(deep.size() & 0xFF), static_cast<int>(deep.size() >> 8), 0, 0});
  deepFile += deep;

  const struct {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"empty", "", "Invalid stream format"},
      {"text file", "object Form1: TForm1\r\nend\r\n", "Invalid stream format"},
      {"wrong resource type", Bytes({0xFF, 0x0B, 0x00}) + good.substr(3), "Invalid stream format"},
      {"wrong signature", wrongSignature, "Invalid stream format"},
      {"truncated", good.substr(0, good.size() - 10), "Stream read error"},
      {"size beyond the end", hugeSize, "Stream read error"},
      {"unknown value type", badType, "Error reading Form1.Caption: Invalid property value"},
      {"nesting without end", deepFile, "Error reading F.X: Invalid stream format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ReadFormFile(c.bytes);
      ADD_FAILURE() << "no error";
    } catch (const EFormReadError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(FormFileTest, PictureData_ClassNameAndSizePrefix_AreSplitOff) {
  const std::string png = "\x89PNG\r\n\x1a\nrest";
  // true means the data begins with a graphic class name. The split returns that name and the
  // bytes after it.
  const TPictureData bare = SplitPictureData(MakePictureData("TPngImage", png), true);
  EXPECT_EQ(bare.ClassName, "TPngImage");
  EXPECT_EQ(bare.Bytes, png);
  const TPictureData sized = SplitPictureData(MakePictureData("TJPEGImage", "\xFF\xD8jpeg"), true);
  EXPECT_EQ(sized.ClassName, "TJPEGImage");
  EXPECT_EQ(sized.Bytes, "\xFF\xD8jpeg");
  // A graphic property (no class name) with the bitmap's size prefix.
  EXPECT_EQ(SplitPictureData(std::string("\x02\0\0\0BM", 6), false).Bytes, "BM");
  // The length byte claims nine characters but only four follow, so the split throws.
  EXPECT_THROW(SplitPictureData("\x09TPng", true), EFormReadError);
}

}  // namespace
}  // namespace qov::wizard
