#pragma once
// Binary form files: the 16-bit resource header, then the form stream ("TPF0", the root object
// with its properties and nested objects). The reader gives a tree of objects whose properties
// keep their stored values; the writer makes the same format (test fixtures, the designer side).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qov::wizard {

// A damaged or unreadable form file; the message is the stream error's text.
class EFormReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kInvalidStreamFormat = "Invalid stream format";
inline constexpr std::string_view kStreamReadError = "Stream read error";
inline constexpr std::string_view kInvalidPropertyValue = "Invalid property value";

// The value kinds of the stream, with their type bytes.
enum class TValueType : std::uint8_t {
  vaNull = 0,
  vaList = 1,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaExtended = 5,
  vaString = 6,
  vaIdent = 7,
  vaFalse = 8,
  vaTrue = 9,
  vaBinary = 10,
  vaSet = 11,
  vaLString = 12,
  vaNil = 13,
  vaCollection = 14,
  vaSingle = 15,
  vaCurrency = 16,
  vaDate = 17,
  vaWString = 18,
  vaInt64 = 19,
  vaUTF8String = 20,
  vaDouble = 21,
};

struct TFormProperty;

// One collection item: its optional order value and its properties.
struct TFormCollectionItem {
  std::optional<std::int64_t> Order;
  std::vector<TFormProperty> Properties;
};

// A stored value. Which members mean something follows Type: integers (Int8..Int64) in Int;
// floating kinds (Extended, Single, Double, Date) in Float and Currency as its scaled integer in
// Int; texts (String, LString, WString, UTF8String) as UTF-8 in Text; identifiers in Text;
// Binary in Text as raw bytes; Set members in Items' Text; List items in Items; Collection
// items in Collection.
struct TFormValue {
  TValueType Type = TValueType::vaNull;
  std::int64_t Int = 0;
  double Float = 0;
  std::string Text;
  std::vector<TFormValue> Items;
  std::vector<std::string> Set;
  std::vector<TFormCollectionItem> Collection;

  static TFormValue Integer(std::int64_t value);  // the smallest integer kind that holds it
  static TFormValue Boolean(bool value);
  static TFormValue Ident(std::string_view ident);
  static TFormValue String(std::string_view utf8);  // vaString when it fits ANSI, else vaWString
  static TFormValue Double(double value);
  static TFormValue Binary(std::string_view bytes);
  static TFormValue SetOf(std::vector<std::string> members);
  static TFormValue List(std::vector<TFormValue> items);
  static TFormValue StringList(const std::vector<std::string>& lines);

  bool IsInteger() const;
  bool IsText() const;  // one of the string kinds
  bool IsFloat() const;
};

struct TFormProperty {
  std::string Name;  // may be a dotted path: Font.Name, Items.Strings, Picture.Data
  TFormValue Value;
};

// One object of the stream: the root (the form) or a component nested in it.
struct TFormObject {
  std::string ClassName;
  std::string Name;
  std::uint8_t Flags = 0;  // ffInherited 1, ffChildPos 2, ffInline 4
  std::optional<std::int64_t> ChildPos;
  std::vector<TFormProperty> Properties;
  std::vector<TFormObject> Children;

  // The last stored value of a property (names compare ignoring ASCII case), or null.
  const TFormValue* Find(std::string_view name) const;
};

// The resource header's name (upper-cased form name) and the object tree.
struct TFormFile {
  std::string ResourceName;
  TFormObject Root;
};

// Reads a whole form file (resource header + stream). Throws EFormReadError.
TFormFile ReadFormFile(std::string_view bytes);
// Reads a form stream without the resource header (starting at "TPF0").
TFormObject ReadFormStream(std::string_view bytes);

// Writes the stream of `root` ("TPF0" ...), and the whole file with its resource header (name
// defaults to the upper-cased root name).
std::string WriteFormStream(const TFormObject& root);
std::string WriteFormFile(const TFormObject& root, std::string_view resourceName = {});

// The picture data of a Picture.Data / PngImage.Data / Glyph.Data value: for a picture, its
// graphic class name (short string) comes first, then the graphic's own data, which some
// classes prefix with a 32-bit size. Returns the class name ("" for a bare graphic) and the
// encoded image bytes.
struct TPictureData {
  std::string ClassName;
  std::string Bytes;
};
TPictureData SplitPictureData(std::string_view data, bool hasClassName);
// The inverse, as the designer stores a picture: class name, then size-prefixed data where the
// class writes one (TBitmap, TJPEGImage), raw for PNG.
std::string MakePictureData(std::string_view className, std::string_view imageBytes);

}  // namespace qov::wizard
