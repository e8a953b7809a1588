/*
 * Reads and writes the binary form format. A Reader walks a borrowed byte view with bounds checks
 * and little-endian decoding, and the recursive ReadValue, ReadPropertiesUntilEnd and ReadObject
 * build the TFormObject tree from it; Writer and the Write functions emit the same layout back.
 * Every read failure leaves through Fail as an EFormReadError carrying one of the stream error
 * texts, and nesting is capped at kMaxDepth. ReadFormFile strips the resource header and passes
 * the sized stream to ReadFormStream, which checks the signature; the writers build the stream
 * first and then wrap it. The TFormValue factories choose the stored kind that WriteValue later
 * emits.
 */
#include "wizard/forms/form_file.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/text/text.h"

namespace qov::wizard {

namespace {

constexpr std::string_view kSignature = "TPF0";
// The header's first byte and its 16-bit resource type; ReadFormFile rejects any other pair.
constexpr std::uint8_t kResourceMarker = 0xFF;
constexpr std::uint16_t kResourceTypeRcData = 10;
constexpr std::uint16_t kResourceFlags = 0x1030;
// The flags bit saying that a child position value follows the flags byte.
constexpr std::uint8_t kFlagChildPos = 2;
// Nesting deeper than any real dialog; a damaged file must not run the stack out.
constexpr int kMaxDepth = 128;

// Every reader error goes through here, so callers of the readers see only EFormReadError from
// malformed input.
[[noreturn]] void Fail(std::string_view message) { throw EFormReadError(std::string(message)); }

// A cursor over borrowed bytes: the view must outlive the reader, and every read past the end
// fails with kStreamReadError instead of reading out of range.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : data_(bytes) {}

  std::size_t Remaining() const { return data_.size() - pos_; }
  std::uint8_t PeekByte() const {
    if (pos_ >= data_.size()) Fail(kStreamReadError);
    return static_cast<std::uint8_t>(data_[pos_]);
  }
  // Returns a view into the input, not a copy; callers that keep the bytes wrap them in
  // std::string.
  std::string_view Take(std::size_t count) {
    if (count > Remaining()) Fail(kStreamReadError);
    const std::string_view bytes = data_.substr(pos_, count);
    pos_ += count;
    return bytes;
  }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Take(1)[0]); }
  // Little-endian: the loop starts at the last byte so the first byte ends lowest, and bytes 34 12
  // give 0x1234. size must be 1 to 8.
  std::uint64_t Unsigned(int size) {
    const std::string_view bytes = Take(static_cast<std::size_t>(size));
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
    return value;
  }
  // Sign-extends from the top bit of the read width: the two bytes FF FE read as 0xFEFF, whose bit
  // 15 is set, so the upper 48 bits are filled and the result is -257. At 8 bytes no extension is
  // needed.
  std::int64_t Signed(int size) {
    const std::uint64_t value = Unsigned(size);
    const int bits = size * 8;
    if (bits < 64 && (value >> (bits - 1)) != 0) {
      return static_cast<std::int64_t>(value | (~std::uint64_t{0} << bits));
    }
    return static_cast<std::int64_t>(value);
  }
  // One length byte, then up to 255 bytes; a zero length gives an empty string, which vaSet uses
  // as its terminator.
  std::string ShortString() { return std::string(Take(Byte())); }
  // The length is read as signed 32-bit, so a length with its top bit set reads as negative and
  // fails.
  std::string LongBytes() {
    const std::int64_t length = Signed(4);
    if (length < 0) Fail(kStreamReadError);
    return std::string(Take(static_cast<std::size_t>(length)));
  }
  // Reinterprets the IEEE bits: size 4 reads a float and widens it, any other size reads eight
  // bytes as a double.
  double Float(int size) {
    if (size == 4) {
      const auto bits = static_cast<std::uint32_t>(Unsigned(4));
      float value;
      std::memcpy(&value, &bits, 4);
      return value;
    }
    const std::uint64_t bits = Unsigned(8);
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
  }
  // The 80-bit extended type: sign and 15-bit exponent over a 64-bit mantissa with an explicit
  // integer bit.
  double Extended() {
    const std::uint64_t mantissa = Unsigned(8);
    const auto top = static_cast<std::uint16_t>(Unsigned(2));
    const bool negative = (top & 0x8000) != 0;
    const int exponent = top & 0x7FFF;
    double value;
    // The all-ones exponent: an empty fraction (the mantissa with its integer bit shifted out)
    // means infinity, anything else NaN.
    if (exponent == 0x7FFF) {
      value = (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity()
                                   : std::numeric_limits<double>::quiet_NaN();
    } else {
      // The mantissa counts in units of 2^-63, hence the extra 63: mantissa 0x8000000000000000
      // (2^63) with exponent 16383 gives 2^0 = 1.0.
      value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    }
    return negative ? -value : value;
  }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

// Type bytes above vaDouble, the highest enum value, are rejected, so every byte that passes has a
// case in ReadValue's switch.
TValueType ReadType(Reader& in) {
  const std::uint8_t type = in.Byte();
  if (type > static_cast<std::uint8_t>(TValueType::vaDouble)) Fail(kInvalidPropertyValue);
  return static_cast<TValueType>(type);
}

constexpr std::string_view kErrorReading = "Error reading ";

TFormValue ReadValue(Reader& in, int depth, const std::string& owner);

// Reads name and value pairs until the zero byte that ends the list, and consumes that byte. owner
// is used only for the error text.
std::vector<TFormProperty> ReadPropertiesUntilEnd(Reader& in, int depth, const std::string& owner) {
  std::vector<TFormProperty> properties;
  while (in.PeekByte() != 0) {
    TFormProperty property;
    property.Name = in.ShortString();
    try {
      property.Value = ReadValue(in, depth, owner);
    } catch (const EFormReadError& e) {
      // Name the property as the stream reader does; the innermost name is the useful one.
      const std::string what = e.what();
      // A message that already has the prefix came from a nested property and is rethrown
      // unchanged, so the text carries exactly one prefix; a bad caption of Button1 reads "Error
      // reading Button1.Caption: Stream read error".
      if (what.rfind(kErrorReading, 0) == 0) throw;
      Fail(std::string(kErrorReading) + owner + "." + property.Name + ": " + what);
    }
    properties.push_back(std::move(property));
  }
  in.Byte();
  return properties;
}

// Decodes one type byte and its payload into the TFormValue members used by that kind. depth
// counts list, collection and object nesting; past kMaxDepth the read fails before any byte is
// taken.
TFormValue ReadValue(Reader& in, int depth, const std::string& owner) {
  if (depth > kMaxDepth) Fail(kInvalidStreamFormat);
  TFormValue value;
  value.Type = ReadType(in);
  switch (value.Type) {
    case TValueType::vaNull:
    case TValueType::vaNil:
      break;
    case TValueType::vaFalse:
    case TValueType::vaTrue:
      // Booleans carry no payload; Int mirrors the type byte so callers can test either.
      value.Int = value.Type == TValueType::vaTrue ? 1 : 0;
      break;
    case TValueType::vaInt8:
      value.Int = in.Signed(1);
      break;
    case TValueType::vaInt16:
      value.Int = in.Signed(2);
      break;
    case TValueType::vaInt32:
      value.Int = in.Signed(4);
      break;
    case TValueType::vaInt64:
      value.Int = in.Signed(8);
      break;
    case TValueType::vaExtended:
      value.Float = in.Extended();
      break;
    case TValueType::vaSingle:
      value.Float = in.Float(4);
      break;
    case TValueType::vaDouble:
    case TValueType::vaDate:
      value.Float = in.Float(8);
      break;
    case TValueType::vaCurrency:
      value.Int = in.Signed(8);
      // Currency is stored as a 64-bit integer scaled by 10000: 12345 gives 1.2345 in Float, and
      // the exact integer stays in Int for writing back.
      value.Float = static_cast<double>(value.Int) / 10000.0;
      break;
    case TValueType::vaString:
      // Short and long strings are ANSI bytes converted to UTF-8 on reading; vaUTF8String is
      // validated instead of converted.
      value.Text = platform::AnsiToUtf8(in.ShortString());
      break;
    case TValueType::vaLString:
      value.Text = platform::AnsiToUtf8(in.LongBytes());
      break;
    case TValueType::vaUTF8String:
      value.Text = in.LongBytes();
      if (!platform::IsValidUtf8(value.Text)) Fail(kInvalidPropertyValue);
      break;
    case TValueType::vaWString: {
      const std::int64_t count = in.Signed(4);
      // count is in UTF-16 units; comparing it with half the remaining bytes keeps the later count
      // * 2 from being computed for a count the input cannot hold.
      if (count < 0 || static_cast<std::uint64_t>(count) > in.Remaining() / 2) {
        Fail(kStreamReadError);
      }
      value.Text = platform::Utf16LeToUtf8(in.Take(static_cast<std::size_t>(count) * 2),
                                           platform::TextInvalid::Replace);
      break;
    }
    case TValueType::vaIdent:
      value.Text = in.ShortString();
      break;
    case TValueType::vaBinary:
      value.Text = in.LongBytes();
      break;
    case TValueType::vaSet:
      // Members are short strings up to the first empty one.
      for (;;) {
        std::string member = in.ShortString();
        if (member.empty()) break;
        value.Set.push_back(std::move(member));
      }
      break;
    case TValueType::vaList:
      while (in.PeekByte() != 0) value.Items.push_back(ReadValue(in, depth + 1, owner));
      in.Byte();
      break;
    case TValueType::vaCollection:
      while (in.PeekByte() != 0) {
        TFormCollectionItem item;
        // An item may start with an Int8, Int16 or Int32 order value before its vaList; any other
        // leading type must be the list itself.
        const auto next = static_cast<TValueType>(in.PeekByte());
        if (next == TValueType::vaInt8 || next == TValueType::vaInt16 ||
            next == TValueType::vaInt32) {
          item.Order = ReadValue(in, depth + 1, owner).Int;
        }
        if (ReadType(in) != TValueType::vaList) Fail(kInvalidPropertyValue);
        item.Properties = ReadPropertiesUntilEnd(in, depth + 1, owner);
        value.Collection.push_back(std::move(item));
      }
      // The zero byte that closes the collection.
      in.Byte();
      break;
  }
  return value;
}

// An object is an optional flags prefix, its class and name, its properties up to a zero byte,
// then child objects up to another zero byte.
TFormObject ReadObject(Reader& in, int depth) {
  if (depth > kMaxDepth) Fail(kInvalidStreamFormat);
  TFormObject object;
  // A first byte with its top four bits set is the flags prefix, not a class-name length; its low
  // nibble holds the flags.
  if ((in.PeekByte() & 0xF0) == 0xF0) {
    object.Flags = in.Byte() & 0x0F;
    if ((object.Flags & kFlagChildPos) != 0) {
      const TFormValue position = ReadValue(in, depth, object.Name);
      if (!position.IsInteger()) Fail(kInvalidPropertyValue);
      object.ChildPos = position.Int;
    }
  }
  object.ClassName = in.ShortString();
  object.Name = in.ShortString();
  // An empty object name is accepted; an empty class name is not.
  if (object.ClassName.empty()) Fail(kInvalidStreamFormat);
  object.Properties = ReadPropertiesUntilEnd(in, depth, object.Name);
  while (in.PeekByte() != 0) object.Children.push_back(ReadObject(in, depth + 1));
  in.Byte();
  return object;
}

// Appends to an owned buffer; every multi-byte integer is written little-endian to match Reader.
class Writer {
 public:
  void Byte(std::uint8_t value) { out_.push_back(static_cast<char>(value)); }
  void Unsigned(std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) Byte(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  void Type(TValueType type) { Byte(static_cast<std::uint8_t>(type)); }
  void ShortString(std::string_view text) {
    // The length must fit in one byte; longer text throws std::length_error, not EFormReadError.
    if (text.size() > 255) throw std::length_error("form stream: short string over 255 bytes");
    Byte(static_cast<std::uint8_t>(text.size()));
    out_.append(text);
  }
  void LongBytes(std::string_view bytes) {
    // Lengths are written as four bytes; Reader accepts them only up to the signed 32-bit maximum.
    Unsigned(bytes.size(), 4);
    out_.append(bytes);
  }
  void Float(double value, int size) {
    if (size == 4) {
      const auto single = static_cast<float>(value);
      std::uint32_t bits;
      std::memcpy(&bits, &single, 4);
      Unsigned(bits, 4);
      return;
    }
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    Unsigned(bits, 8);
  }
  // The inverse of Reader::Extended for finite values: frexp gives 1.0 as 0.5 * 2^1, the fraction
  // scaled by 2^64 becomes mantissa 0x8000000000000000 with the integer bit set, and 1 - 1 + 16383
  // = 16383 is the biased exponent the reader expects. Zero keeps a zero mantissa and exponent,
  // and signbit keeps -0.0 negative.
  void Extended(double value) {
    std::uint16_t top = std::signbit(value) ? 0x8000 : 0;
    std::uint64_t mantissa = 0;
    value = std::fabs(value);
    // NaN and infinity share the all-ones exponent; NaN also sets the fraction bit below the
    // integer bit so the reader can tell them apart.
    if (std::isnan(value)) {
      top |= 0x7FFF;
      mantissa = 0xC000000000000000ull;
    } else if (std::isinf(value)) {
      top |= 0x7FFF;
      mantissa = 0x8000000000000000ull;
    } else if (value != 0) {
      int exponent = 0;
      const double fraction = std::frexp(value, &exponent);  // [0.5, 1)
      mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
      top |= static_cast<std::uint16_t>(exponent - 1 + 16383);
    }
    Unsigned(mantissa, 8);
    Unsigned(top, 2);
  }
  std::string& Out() { return out_; }

 private:
  std::string out_;
};

void WriteValue(Writer& out, const TFormValue& value);

// Writes the pairs only; the caller adds the zero byte that ends the list.
void WriteProperties(Writer& out, const std::vector<TFormProperty>& properties) {
  for (const TFormProperty& property : properties) {
    out.ShortString(property.Name);
    WriteValue(out, property.Value);
  }
}

// Emits the type byte, then the payload exactly as ReadValue reads it. The width of an integer
// payload follows Type, not the size of Int; TFormValue::Integer picks a width that holds the
// value.
void WriteValue(Writer& out, const TFormValue& value) {
  out.Type(value.Type);
  switch (value.Type) {
    case TValueType::vaNull:
    case TValueType::vaNil:
    case TValueType::vaFalse:
    case TValueType::vaTrue:
      break;
    case TValueType::vaInt8:
      out.Unsigned(static_cast<std::uint64_t>(value.Int), 1);
      break;
    case TValueType::vaInt16:
      out.Unsigned(static_cast<std::uint64_t>(value.Int), 2);
      break;
    case TValueType::vaInt32:
      out.Unsigned(static_cast<std::uint64_t>(value.Int), 4);
      break;
    case TValueType::vaInt64:
    // Currency writes its scaled integer from Int; Float is not used here.
    case TValueType::vaCurrency:
      out.Unsigned(static_cast<std::uint64_t>(value.Int), 8);
      break;
    case TValueType::vaExtended:
      out.Extended(value.Float);
      break;
    case TValueType::vaSingle:
      out.Float(value.Float, 4);
      break;
    case TValueType::vaDouble:
    case TValueType::vaDate:
      out.Float(value.Float, 8);
      break;
    case TValueType::vaString:
      out.ShortString(platform::Utf8ToAnsi(value.Text));
      break;
    case TValueType::vaLString:
      out.LongBytes(platform::Utf8ToAnsi(value.Text));
      break;
    case TValueType::vaUTF8String:
      out.LongBytes(value.Text);
      break;
    case TValueType::vaWString: {
      const std::string bytes = platform::Utf8ToUtf16Le(value.Text);
      // The count is in UTF-16 units, half the byte size, as the reader expects.
      out.Unsigned(bytes.size() / 2, 4);
      out.Out().append(bytes);
      break;
    }
    case TValueType::vaIdent:
      out.ShortString(value.Text);
      break;
    case TValueType::vaBinary:
      out.LongBytes(value.Text);
      break;
    case TValueType::vaSet:
      for (const std::string& member : value.Set) out.ShortString(member);
      out.Byte(0);
      break;
    case TValueType::vaList:
      for (const TFormValue& item : value.Items) WriteValue(out, item);
      out.Byte(0);
      break;
    case TValueType::vaCollection:
      for (const TFormCollectionItem& item : value.Collection) {
        // The order value goes through Integer, so it takes the smallest integer kind that holds
        // it.
        if (item.Order) WriteValue(out, TFormValue::Integer(*item.Order));
        out.Type(TValueType::vaList);
        WriteProperties(out, item.Properties);
        out.Byte(0);
      }
      out.Byte(0);
      break;
  }
}

// Mirrors ReadObject: the ChildPos bit is set whenever ChildPos holds a value, and that integer
// follows the prefix byte.
void WriteObject(Writer& out, const TFormObject& object) {
  std::uint8_t flags = object.Flags;
  if (object.ChildPos) flags |= kFlagChildPos;
  // A class name of 240 bytes or more starts with a length byte that reads as the flags prefix:
  // it is always preceded by the prefix, even one that sets no flag.
  if (flags != 0 || object.ClassName.size() >= 0xF0) {
    out.Byte(0xF0 | flags);
    if (object.ChildPos) WriteValue(out, TFormValue::Integer(*object.ChildPos));
  }
  out.ShortString(object.ClassName);
  out.ShortString(object.Name);
  WriteProperties(out, object.Properties);
  out.Byte(0);
  for (const TFormObject& child : object.Children) WriteObject(out, child);
  out.Byte(0);
}

}  // namespace

// Picks the narrowest width: 100 is vaInt8, 300 vaInt16, 70000 vaInt32, 2^40 vaInt64.
TFormValue TFormValue::Integer(std::int64_t value) {
  TFormValue v;
  v.Int = value;
  if (value >= INT8_MIN && value <= INT8_MAX) {
    v.Type = TValueType::vaInt8;
  } else if (value >= INT16_MIN && value <= INT16_MAX) {
    v.Type = TValueType::vaInt16;
  } else if (value >= INT32_MIN && value <= INT32_MAX) {
    v.Type = TValueType::vaInt32;
  } else {
    v.Type = TValueType::vaInt64;
  }
  return v;
}

TFormValue TFormValue::Boolean(bool value) {
  TFormValue v;
  v.Type = value ? TValueType::vaTrue : TValueType::vaFalse;
  v.Int = value ? 1 : 0;
  return v;
}

TFormValue TFormValue::Ident(std::string_view ident) {
  TFormValue v;
  v.Type = TValueType::vaIdent;
  v.Text = ident;
  return v;
}

// A text fits ANSI when the lossy conversion round-trips to the same UTF-8. Its ANSI byte length
// then picks vaString up to 255 bytes and vaLString beyond that.
TFormValue TFormValue::String(std::string_view utf8) {
  TFormValue v;
  v.Text = utf8;
  const bool ansi =
      platform::AnsiToUtf8(platform::Utf8ToAnsi(utf8, platform::TextInvalid::Replace)) == utf8;
  if (!ansi) {
    v.Type = TValueType::vaWString;
  } else {
    v.Type =
        platform::Utf8ToAnsi(utf8).size() <= 255 ? TValueType::vaString : TValueType::vaLString;
  }
  return v;
}

// Stored as vaExtended, the 80-bit kind, which Reader::Extended reads back.
TFormValue TFormValue::Double(double value) {
  TFormValue v;
  v.Type = TValueType::vaExtended;
  v.Float = value;
  return v;
}

TFormValue TFormValue::Binary(std::string_view bytes) {
  TFormValue v;
  v.Type = TValueType::vaBinary;
  v.Text = bytes;
  return v;
}

TFormValue TFormValue::SetOf(std::vector<std::string> members) {
  TFormValue v;
  v.Type = TValueType::vaSet;
  v.Set = std::move(members);
  return v;
}

TFormValue TFormValue::List(std::vector<TFormValue> items) {
  TFormValue v;
  v.Type = TValueType::vaList;
  v.Items = std::move(items);
  return v;
}

// Each line goes through String, so one list can mix string kinds.
TFormValue TFormValue::StringList(const std::vector<std::string>& lines) {
  std::vector<TFormValue> items;
  for (const std::string& line : lines) items.push_back(String(line));
  return List(std::move(items));
}

bool TFormValue::IsInteger() const {
  return Type == TValueType::vaInt8 || Type == TValueType::vaInt16 || Type == TValueType::vaInt32 ||
         Type == TValueType::vaInt64;
}

bool TFormValue::IsText() const {
  return Type == TValueType::vaString || Type == TValueType::vaLString ||
         Type == TValueType::vaWString || Type == TValueType::vaUTF8String;
}

// Currency counts as floating because ReadValue fills Float for it as well.
bool TFormValue::IsFloat() const {
  return Type == TValueType::vaExtended || Type == TValueType::vaSingle ||
         Type == TValueType::vaDouble || Type == TValueType::vaDate ||
         Type == TValueType::vaCurrency;
}

// Scans every property and keeps the last match, so a name stored twice yields its later value.
const TFormValue* TFormObject::Find(std::string_view name) const {
  const TFormValue* found = nullptr;
  for (const TFormProperty& property : Properties) {
    if (platform::AsciiEqualsIgnoringCase(property.Name, name)) found = &property.Value;
  }
  return found;
}

TFormObject ReadFormStream(std::string_view bytes) {
  Reader in(bytes);
  // Input shorter than the signature fails as an invalid format rather than as a read error.
  if (in.Remaining() < kSignature.size() || in.Take(kSignature.size()) != kSignature) {
    Fail(kInvalidStreamFormat);
  }
  return ReadObject(in, 0);
}

TFormFile ReadFormFile(std::string_view bytes) {
  Reader in(bytes);
  // The header starts with 0xFF, then the 16-bit resource type, which must be 10.
  if (in.Remaining() < 3 || in.Byte() != kResourceMarker || in.Unsigned(2) != kResourceTypeRcData) {
    Fail(kInvalidStreamFormat);
  }
  TFormFile file;
  for (;;) {
    // The resource name runs up to a zero byte; without one, Byte runs past the end and fails.
    const std::uint8_t c = in.Byte();
    if (c == 0) break;
    file.ResourceName.push_back(static_cast<char>(c));
  }
  in.Unsigned(2);  // memory flags
  // Only the declared size is parsed as the stream; any bytes after it are ignored.
  const std::uint64_t size = in.Unsigned(4);
  if (size > in.Remaining()) Fail(kStreamReadError);
  file.Root = ReadFormStream(in.Take(static_cast<std::size_t>(size)));
  return file;
}

std::string WriteFormStream(const TFormObject& root) {
  Writer out;
  out.Out().append(kSignature);
  WriteObject(out, root);
  return std::move(out.Out());
}

std::string WriteFormFile(const TFormObject& root, std::string_view resourceName) {
  const std::string stream = WriteFormStream(root);
  Writer out;
  out.Byte(kResourceMarker);
  out.Unsigned(kResourceTypeRcData, 2);
  // Without a given name, the upper-cased root object name is used.
  std::string name =
      resourceName.empty() ? platform::AsciiUpper(root.Name) : std::string(resourceName);
  name = name.substr(0, name.find('\0'));  // the header's name ends at its first zero byte
  out.Out().append(name);
  out.Byte(0);
  // A fixed flag word; the reader skips this field.
  out.Unsigned(kResourceFlags, 2);
  out.Unsigned(stream.size(), 4);
  out.Out().append(stream);
  return std::move(out.Out());
}

TPictureData SplitPictureData(std::string_view data, bool hasClassName) {
  TPictureData picture;
  if (hasClassName) {
    // The first byte is the class name's length; the check ensures that the name fits within the
    // data.
    if (data.empty() || static_cast<std::uint8_t>(data[0]) + 1u > data.size()) {
      Fail(kInvalidPropertyValue);
    }
    const std::size_t length = static_cast<std::uint8_t>(data[0]);
    picture.ClassName = std::string(data.substr(1, length));
    data.remove_prefix(1 + length);
  }
  // A leading 32-bit size that covers exactly the rest is the class's own prefix.
  if (data.size() >= 4) {
    std::uint32_t size = 0;
    for (int i = 3; i >= 0; --i) size = (size << 8) | static_cast<std::uint8_t>(data[i]);
    // Example: 14 bytes left whose first four read 10 lose those four. A size that does not match
    // leaves the prefix as part of the image bytes.
    if (size == data.size() - 4) data.remove_prefix(4);
  }
  picture.Bytes = std::string(data);
  return picture;
}

std::string MakePictureData(std::string_view className, std::string_view imageBytes) {
  Writer out;
  out.ShortString(className);
  // The four-byte size written here for non-PNG classes is the prefix that SplitPictureData strips
  // again.
  if (className != "TPngImage" && className != "TPNGObject") out.Unsigned(imageBytes.size(), 4);
  out.Out().append(imageBytes);
  return std::move(out.Out());
}

}  // namespace qov::wizard
