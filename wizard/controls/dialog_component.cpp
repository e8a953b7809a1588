/*
 * Converts the values a form file stores for each component to and from the text the object
 * inspector shows, and holds the loaded form as a model. TFormModel::Build walks the read form
 * tree depth first. It makes a TDialogComponent for the form and one for each child, stores their
 * properties, and refuses values that do not fit their class's property kinds. Reads go through
 * GetPropertyText and PropertyText, which fall back to class defaults. Writes go through
 * SetPropertyText, which parses with PropertyFromText, and then SetValue, which stores the value,
 * tells PropertyChanged and applies control side effects that may fire handlers through
 * EventFired.
 */
#include "wizard/controls/dialog_component.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "platform/text/text.h"
#include "wizard/controls/uVistaGlass.h"

namespace qov::wizard {

namespace {

using platform::AsciiEqualsIgnoringCase;

// The unsigned pattern is cast to a signed 32-bit value, so every system colour in the table is
// negative. For example, clScrollBar is -16777216, and ColorToText writes an unnamed system colour
// as a negative decimal.
constexpr std::int32_t kSystemColorBase = static_cast<std::int32_t>(0xFF000000u);

// A name-to-value pair. Lookups scan the table in order, so the first entry with a matching name
// or value wins.
struct NamedColor {
  const char* Name;
  std::int32_t Value;
};

// Named colours; system colours are kSystemColorBase + the Windows colour index.
const NamedColor kColors[] = {
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clNone", 0x1FFFFFFF},
    {"clDefault", 0x20000000},
    {"clScrollBar", kSystemColorBase | 0},
    {"clBackground", kSystemColorBase | 1},
    {"clActiveCaption", kSystemColorBase | 2},
    {"clInactiveCaption", kSystemColorBase | 3},
    {"clMenu", kSystemColorBase | 4},
    {"clWindow", kSystemColorBase | 5},
    {"clWindowFrame", kSystemColorBase | 6},
    {"clMenuText", kSystemColorBase | 7},
    {"clWindowText", kSystemColorBase | 8},
    {"clCaptionText", kSystemColorBase | 9},
    {"clActiveBorder", kSystemColorBase | 10},
    {"clInactiveBorder", kSystemColorBase | 11},
    {"clAppWorkSpace", kSystemColorBase | 12},
    {"clHighlight", kSystemColorBase | 13},
    {"clHighlightText", kSystemColorBase | 14},
    {"clBtnFace", kSystemColorBase | 15},
    {"clBtnShadow", kSystemColorBase | 16},
    {"clGrayText", kSystemColorBase | 17},
    {"clBtnText", kSystemColorBase | 18},
    {"clInactiveCaptionText", kSystemColorBase | 19},
    {"clBtnHighlight", kSystemColorBase | 20},
    {"cl3DDkShadow", kSystemColorBase | 21},
    {"cl3DLight", kSystemColorBase | 22},
    {"clInfoText", kSystemColorBase | 23},
    {"clInfoBk", kSystemColorBase | 24},
    {"clHotLight", kSystemColorBase | 26},
    {"clGradientActiveCaption", kSystemColorBase | 27},
    {"clGradientInactiveCaption", kSystemColorBase | 28},
    {"clMenuHighlight", kSystemColorBase | 29},
    {"clMenuBar", kSystemColorBase | 30},
};

// The Windows 7 default scheme, by colour index, as 0x00RRGGBB.
const std::uint32_t kSystemRgb[31] = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x3399FF, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x434E54, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xFFFFE1, 0xB5B5B5, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0};

struct NamedCursor {
  const char* Name;
  int Value;
};
// Cursor identifiers and their numbers. CursorText maps numbers back to names, and
// PropertyFromText maps names, ignoring case, to their listed spelling.
const NamedCursor kCursors[] = {
    {"crDefault", 0},     {"crNone", -1},     {"crArrow", -2},      {"crCross", -3},
    {"crIBeam", -4},      {"crSizeNESW", -6}, {"crSizeNS", -7},     {"crSizeNWSE", -8},
    {"crSizeWE", -9},     {"crUpArrow", -10}, {"crHourGlass", -11}, {"crDrag", -12},
    {"crNoDrop", -13},    {"crHSplit", -14},  {"crVSplit", -15},    {"crMultiDrag", -16},
    {"crSQLWait", -17},   {"crNo", -18},      {"crAppStart", -19},  {"crHelp", -20},
    {"crHandPoint", -21}, {"crSizeAll", -22}};

// Never returns. This lets a switch case in PropertyFromText end in Invalid() without a return and
// without falling into the next case.
[[noreturn]] void Invalid() { throw EPropertyError(std::string(kInvalidPropertyValueText)); }

// StrToInt: decimal with an optional sign, or "$" hexadecimal; 32-bit.
bool ParseInteger(std::string_view text, std::int64_t& value) {
  // Upper-casing first lets "$ff" and "0x1a" parse like "$FF" and "0X1A". The later hex digit
  // check only tests 'A' to 'F'.
  std::string s(platform::AsciiUpper(text));
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // Text that is empty or holds only spaces is rejected, not read as zero.
  if (s.empty()) return false;
  bool negative = false;
  std::size_t i = 0;
  // A single leading sign is consumed. A second sign, or a sign after the "$", fails later as a
  // non-digit.
  if (s[i] == '-' || s[i] == '+') negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (s.compare(i, 2, "0X") == 0) {
    base = 16;
    i += 2;
  }
  // A sign or prefix with no digits after it, such as "-" or "$", is rejected.
  if (i >= s.size()) return false;
  std::uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    // Checking against 0xFFFFFFFF after each digit keeps the 64-bit magnitude far from
    // overflowing, however long the text is.
    magnitude = magnitude * base + digit;
    if (magnitude > 0xFFFFFFFFull) return false;
  }
  std::int64_t v =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  // Hexadecimal texts cover the unsigned range and wrap, as the 32-bit conversion does.
  if (base == 16 && v > INT32_MAX) v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  // Decimal text must fit the signed range, so "4294967295" fails, while "$FFFFFFFF" has already
  // wrapped to -1 above. A negative hex text such as "-$FFFFFFFF" is not wrapped and fails here.
  if (v < INT32_MIN || v > INT32_MAX) return false;
  // The output is written only on success, so callers keep their prior value when false is
  // returned.
  value = v;
  return true;
}

// Formats a double with up to 15 significant digits, then shortens the exponent. For example, 1e20
// prints as "1E+20" and becomes "1E20", and 1.5e-7 prints as "1.5E-07" and becomes "1.5E-7".
std::string FloatText(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15G", value);
  std::string text = buffer;
  const std::size_t e = text.find('E');
  if (e != std::string::npos) {
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    std::string sign;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
      if (exponent[0] == '-') sign = "-";
      exponent.erase(0, 1);
    }
    while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
    text = mantissa + "E" + sign + exponent;
  }
  return text;
}

// Joins set members with commas and no spaces: {"a","b"} gives "[a,b]", and an empty set gives
// "[]".
std::string SetText(const std::vector<std::string>& members) {
  std::string text = "[";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) text += ",";
    text += members[i];
  }
  return text + "]";
}

// A number with no named cursor, such as -5 or 7, is written as plain decimal.
std::string CursorText(std::int64_t value) {
  for (const NamedCursor& c : kCursors) {
    if (c.Value == value) return c.Name;
  }
  return std::to_string(value);
}

// The canonical spelling of an identifier of the type, or "" when it is none of them.
std::string CanonicalIdent(std::string_view typeName, std::string_view ident) {
  // The list is held by reference and is not copied for each call.
  const std::vector<std::string>& ids = EnumIdentifiers(typeName);
  // An enumeration with no listed members accepts any identifier unchanged. An empty identifier
  // still yields "" and so counts as not fitting.
  if (ids.empty()) return std::string(ident);  // a type whose members this table does not list
  for (const std::string& id : ids) {
    // Matches ignore case but return the listed spelling, so stored or typed identifiers are
    // normalised to the table's casing.
    if (AsciiEqualsIgnoringCase(id, ident)) return id;
  }
  return {};
}

}  // namespace

// Switches over every kind. The final return false covers a kind value outside the listed ones.
bool StoredValueFits(const TPropertyInfo& info, const TFormValue& value) {
  switch (info.Kind) {
    case TPropKind::Integer:
      return value.IsInteger();
    case TPropKind::Boolean:
      return value.Type == TValueType::vaTrue || value.Type == TValueType::vaFalse;
    case TPropKind::Enum:
      return value.Type == TValueType::vaIdent &&
             !CanonicalIdent(info.TypeName, value.Text).empty();
    case TPropKind::Set:
      if (value.Type != TValueType::vaSet) return false;
      for (const std::string& m : value.Set) {
        if (CanonicalIdent(info.TypeName, m).empty()) return false;
      }
      return true;
    case TPropKind::String:
      return value.IsText();
    case TPropKind::Char:
      // A Char may be stored either as text or as a character code.
      return value.IsText() || value.IsInteger();
    case TPropKind::Float:
      // An integer is accepted where a float is expected.
      return value.IsFloat() || value.IsInteger();
    case TPropKind::Color: {
      std::int32_t color;
      // An identifier fits only if it is a colour name or text TextToColor can parse. An unknown
      // identifier fails the check.
      return value.IsInteger() ||
             (value.Type == TValueType::vaIdent && TextToColor(value.Text, color));
    }
    case TPropKind::Cursor:
      // Any identifier is accepted for a cursor, even one missing from kCursors. PropertyText then
      // shows it as stored.
      return value.IsInteger() || value.Type == TValueType::vaIdent;
    case TPropKind::Class:
      // An object property names a component (an identifier) or nothing.
      return value.Type == TValueType::vaIdent || value.Type == TValueType::vaNil;
    case TPropKind::Event:
      return value.Type == TValueType::vaIdent || value.Type == TValueType::vaNil;
  }
  return false;
}

// Unnamed colours come back as signed decimal. For example, 0x123456 gives "1193046".
std::string ColorToText(std::int32_t color) {
  for (const NamedColor& c : kColors) {
    if (c.Value == color) return c.Name;
  }
  return std::to_string(color);
}

// Names are tried first, ignoring case, and then numbers in ParseInteger's forms. For example,
// "$FF" gives 255, the value of clRed.
bool TextToColor(std::string_view text, std::int32_t& color) {
  for (const NamedColor& c : kColors) {
    if (AsciiEqualsIgnoringCase(c.Name, text)) {
      color = c.Value;
      return true;
    }
  }
  std::int64_t value;
  if (!ParseInteger(text, value)) return false;
  color = static_cast<std::int32_t>(value);
  return true;
}

// A value whose top byte is 0xFF is read as a system colour index into kSystemRgb. For example,
// clHighlight (base | 13) reads entry 13, and an index of 31 or more gives 0.
std::uint32_t ColorToRgb(std::int32_t color) {
  const auto bits = static_cast<std::uint32_t>(color);
  if ((bits & 0xFF000000u) == 0xFF000000u) {
    const std::uint32_t index = bits & 0xFF;
    return index < 31 ? kSystemRgb[index] : 0;
  }
  // 0x00BBGGRR -> 0x00RRGGBB
  return ((bits & 0xFF) << 16) | (bits & 0xFF00) | ((bits >> 16) & 0xFF);
}

// Integers and floats are tested first, so the switch below only has to sort the remaining value
// types.
std::string StoredValueText(const TFormValue& value) {
  if (value.IsInteger()) return std::to_string(value.Int);
  if (value.IsFloat()) return FloatText(value.Float);
  switch (value.Type) {
    case TValueType::vaTrue:
      return "True";
    case TValueType::vaFalse:
      return "False";
    case TValueType::vaNil:
      return "nil";
    case TValueType::vaSet:
      return SetText(value.Set);
    // Lists, collections and binary data have no single-line form and show a placeholder instead.
    case TValueType::vaList:
      return "(TStrings)";
    case TValueType::vaCollection:
      return "(TCollection)";
    case TValueType::vaBinary:
      return "(Binary)";
    case TValueType::vaNull:
      return "";
    default:
      return value.Text;  // texts and identifiers
  }
}

// Returns text for a published property, using the stored value when there is one and otherwise
// the class default.
std::string PropertyText(const TPropertyInfo& info, const TFormValue* stored) {
  // An object property always shows its type name in parentheses, whether or not a value is
  // stored.
  if (info.Kind == TPropKind::Class) return "(" + info.TypeName + ")";
  if (stored == nullptr) {
    // A default from the class table takes priority over the per-kind fallbacks below.
    if (!info.Default.empty()) return info.Default;
    switch (info.Kind) {
      case TPropKind::Integer:
        return "0";
      case TPropKind::Boolean:
        return "False";
      case TPropKind::Enum: {
        const std::vector<std::string>& ids = EnumIdentifiers(info.TypeName);
        // Without a default, an enumeration shows its first listed member, or "" when the type
        // lists none.
        return ids.empty() ? std::string() : ids.front();
      }
      case TPropKind::Set:
        return "[]";
      case TPropKind::Float:
        return "0";
      case TPropKind::Color:
        return "clBlack";
      case TPropKind::Cursor:
        return "crDefault";
      default:
        return "";
    }
  }
  switch (info.Kind) {
    case TPropKind::Enum:
      if (stored->Type == TValueType::vaIdent) {
        const std::string id = CanonicalIdent(info.TypeName, stored->Text);
        // An identifier the enumeration does not list is shown as stored rather than hidden.
        return id.empty() ? stored->Text : id;
      }
      break;
    case TPropKind::Color:
      // An integer colour is shown by name when the table has it. For example, 255 shows as
      // "clRed".
      if (stored->IsInteger()) return ColorToText(static_cast<std::int32_t>(stored->Int));
      break;
    case TPropKind::Cursor:
      if (stored->IsInteger()) return CursorText(stored->Int);
      break;
    case TPropKind::Char:
      // A stored character code shows as the one character it encodes. For example, 65 shows as
      // "A".
      if (stored->IsInteger()) return std::string(1, static_cast<char>(stored->Int));
      break;
    case TPropKind::Event:
      // An unbound event shows as empty rather than as "nil".
      if (stored->Type == TValueType::vaNil) return "";
      break;
    default:
      break;
  }
  return StoredValueText(*stored);
}

// Each case either returns a value or throws EPropertyError, so a failed parse never yields a
// partial value.
TFormValue PropertyFromText(const TPropertyInfo& info, std::string_view text) {
  switch (info.Kind) {
    case TPropKind::Integer: {
      std::int64_t value;
      if (!ParseInteger(text, value)) Invalid();
      return TFormValue::Integer(value);
    }
    case TPropKind::Boolean:
      // Case is ignored, so "true" and "TRUE" both give True.
      if (AsciiEqualsIgnoringCase(text, "True")) return TFormValue::Boolean(true);
      if (AsciiEqualsIgnoringCase(text, "False")) return TFormValue::Boolean(false);
      Invalid();
    case TPropKind::Enum: {
      const std::string id = CanonicalIdent(info.TypeName, text);
      if (id.empty()) Invalid();
      return TFormValue::Ident(id);
    }
    case TPropKind::Set: {
      std::string_view body = text;
      // The text must be bracketed. "[]" gives an empty set.
      if (body.size() < 2 || body.front() != '[' || body.back() != ']') Invalid();
      body = body.substr(1, body.size() - 2);
      std::vector<std::string> members;
      while (!body.empty()) {
        const std::size_t comma = body.find(',');
        // When there is no comma, comma is npos and substr takes the rest, making this member the
        // last one.
        std::string member(body.substr(0, comma));
        while (!member.empty() && member.front() == ' ') member.erase(0, 1);
        while (!member.empty() && member.back() == ' ') member.pop_back();
        // Members are trimmed and normalised to the listed spelling. For example, "[ a , b ]"
        // gives two members.
        const std::string id = CanonicalIdent(info.TypeName, member);
        if (id.empty()) Invalid();
        members.push_back(id);
        if (comma == std::string_view::npos) break;
        // Skips past the comma so the next pass starts at the following member.
        body.remove_prefix(comma + 1);
      }
      return TFormValue::SetOf(std::move(members));
    }
    case TPropKind::String:
      return TFormValue::String(text);
    case TPropKind::Char:
      // A single character is kept as text. Longer text must be "#" and a code from 0 to 255, as
      // in "#65", which is stored as an integer.
      if (text.size() == 1) return TFormValue::String(text);
      if (text.size() > 1 && text[0] == '#') {
        std::int64_t code;
        if (ParseInteger(text.substr(1), code) && code >= 0 && code <= 255) {
          return TFormValue::Integer(code);
        }
      }
      Invalid();
    case TPropKind::Float: {
      const std::string s(text);
      char* end = nullptr;
      errno = 0;
      const double value = std::strtod(s.c_str(), &end);
      // The whole text must be consumed and errno must stay clear. This rejects "1.5x", empty
      // text, and values outside the double range.
      if (s.empty() || end != s.c_str() + s.size() || errno != 0) Invalid();
      return TFormValue::Double(value);
    }
    case TPropKind::Color: {
      std::int32_t color;
      if (!TextToColor(text, color)) Invalid();
      const std::string name = ColorToText(color);
      // Named colours are stored as identifiers and others as integers. Colour names begin with
      // 'c', while decimal text begins with a digit or '-'. So "$FF" is stored as Ident("clRed").
      return name[0] == 'c' ? TFormValue::Ident(name) : TFormValue::Integer(color);
    }
    case TPropKind::Cursor: {
      for (const NamedCursor& c : kCursors) {
        // A named cursor is stored with its listed spelling. Otherwise the text must parse as an
        // integer.
        if (AsciiEqualsIgnoringCase(c.Name, text)) return TFormValue::Ident(c.Name);
      }
      std::int64_t value;
      if (!ParseInteger(text, value)) Invalid();
      return TFormValue::Integer(value);
    }
    case TPropKind::Class:
    // Object and event properties cannot be set from text and fall through to Invalid().
    case TPropKind::Event:
      break;
  }
  Invalid();
}

std::vector<std::string> StringListLines(const TFormValue& value) {
  std::vector<std::string> lines;
  for (const TFormValue& item : value.Items) lines.push_back(StoredValueText(item));
  return lines;
}

// Reads the tree-node lines kept in kTreeNodesProperty. A component with none stored yields no
// rows.
std::vector<TTreeNodeRow> TreeNodeRows(const TDialogComponent& tree) {
  std::vector<TTreeNodeRow> rows;
  const TFormValue* stored = tree.Stored(kTreeNodesProperty);
  if (stored == nullptr) return rows;
  for (const std::string& line : StringListLines(*stored)) {
    // level TAB image TAB data TAB text; the text may hold tabs itself.
    TTreeNodeRow row;
    std::size_t at = 0;
    int* fields[] = {&row.Level, &row.Image, &row.Data};
    // Parses up to three tab-separated numbers. If a tab is missing, the remaining fields keep
    // their TTreeNodeRow defaults and the rest of the line becomes the text. For example,
    // "1\t3\t0\tA\tB" gives level 1, image 3, data 0 and text "A\tB".
    for (int* field : fields) {
      const std::size_t tab = line.find('\t', at);
      if (tab == std::string::npos) break;
      *field = std::atoi(line.substr(at, tab - at).c_str());
      at = tab + 1;
    }
    row.Text = line.substr(at);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Writes rows in the same tab-separated form that TreeNodeRows reads, so one function reverses the
// other for any row.
TFormValue TreeNodesValue(const std::vector<TTreeNodeRow>& rows) {
  std::vector<std::string> lines;
  for (const TTreeNodeRow& row : rows) {
    lines.push_back(std::to_string(row.Level) + "\t" + std::to_string(row.Image) + "\t" +
                    std::to_string(row.Data) + "\t" + row.Text);
  }
  return TFormValue::StringList(lines);
}

// Rows are in tree order, so the parent is the nearest earlier row with a smaller level. For
// levels [0,1,2,1], node 3 has parent 0.
int ParentNode(const std::vector<TTreeNodeRow>& rows, int node) {
  for (int i = node - 1; i >= 0; --i) {
    if (rows[static_cast<std::size_t>(i)].Level < rows[static_cast<std::size_t>(node)].Level) {
      return i;
    }
  }
  return -1;
}

std::vector<int> ChildNodes(const std::vector<TTreeNodeRow>& rows, int node) {
  std::vector<int> children;
  // Node -1 stands for the root, so its children are all level-0 rows.
  const int level = node < 0 ? -1 : rows[static_cast<std::size_t>(node)].Level;
  for (std::size_t i = static_cast<std::size_t>(node + 1); i < rows.size(); ++i) {
    // Scanning stops at the first row no deeper than the node, which ends its subtree. For levels
    // [0,1,2,1,0], node 0 has children 1 and 3, and the scan stops at 4.
    if (rows[i].Level <= level) break;
    if (rows[i].Level == level + 1) children.push_back(static_cast<int>(i));
  }
  return children;
}

// Names match ignoring case. This is a linear scan, since a component stores only a few dozen
// values.
const TFormValue* TDialogComponent::Stored(std::string_view name) const {
  for (const TFormProperty& p : stored_) {
    if (AsciiEqualsIgnoringCase(p.Name, name)) return &p.Value;
  }
  return nullptr;
}

void TDialogComponent::Store(std::string_view name, TFormValue value) {
  for (TFormProperty& p : stored_) {
    // Replacing in place keeps the spelling used when the value was first stored, along with its
    // position in file order.
    if (AsciiEqualsIgnoringCase(p.Name, name)) {
      p.Value = std::move(value);
      return;
    }
  }
  stored_.push_back({std::string(name), std::move(value)});
}

bool TDialogComponent::GetPropertyText(std::string_view name, std::string& text) const {
  // "Name" is answered from the component itself, never from the stored values.
  if (AsciiEqualsIgnoringCase(name, "Name")) {
    text = name_;
    return true;
  }
  // A published property reports its default even when nothing is stored. Only an unpublished name
  // needs a stored value to be found.
  if (const TPropertyInfo* info = class_->FindProperty(name)) {
    text = PropertyText(*info, Stored(name));
    return true;
  }
  if (const TFormValue* value = Stored(name)) {
    text = StoredValueText(*value);
    return true;
  }
  return false;
}

std::int64_t TDialogComponent::IntegerValue(std::string_view name) const {
  const TFormValue* value = Stored(name);
  // A stored value of another type is ignored, and the class default is parsed instead. With no
  // usable default, the result is 0.
  if (value != nullptr && value->IsInteger()) return value->Int;
  const TPropertyInfo* info = class_->FindProperty(name);
  std::int64_t parsed = 0;
  if (info != nullptr && ParseInteger(info->Default, parsed)) return parsed;
  return 0;
}

bool TDialogComponent::BooleanValue(std::string_view name) const {
  const TFormValue* value = Stored(name);
  if (value != nullptr &&
      (value->Type == TValueType::vaTrue || value->Type == TValueType::vaFalse)) {
    return value->Type == TValueType::vaTrue;
  }
  const TPropertyInfo* info = class_->FindProperty(name);
  // The default must be exactly "True". Case is not ignored here.
  return info != nullptr && info->Default == "True";
}

// An unknown property gives "", the same as a property whose text is empty.
std::string TDialogComponent::TextValue(std::string_view name) const {
  std::string text;
  GetPropertyText(name, text);
  return text;
}

namespace {

// The form's own events and the control handlers of the wizard pages.
const char* const kHandlerNames[] = {
    "FormCreate", "FormShow", "FormPaint", "FormMouseDown", "FormCanResize", "FormCloseQuery",
    "FormDestroy", "Timer1Timer", "MetaTimerTimer",
    // click handlers
    "Label1Click", "GlowLabel1Click", "Button1Click", "BitBtn1Click", "SpeedButton1Click",
    "Image1Click", "Shape1MouseUp", "AeroButton1Click", "AeroBackButton1Click",
    "AeroPngButton1Click", "RzBmpButton1Click",
    // value handlers
    "Edit1Change", "MaskEdit1Change", "Memo1Change", "RichEdit1Change", "CheckBox1Click",
    "RadioButton1Click", "ListBox1Click", "ComboBox1Click", "ComboBox1Change", "TrackBar1Change",
    "CheckListBox1ClickCheck", "TreeView1Change", "FileListBox1Change", "DirectoryListBox1Change",
    "DriveComboBox1Change", "PTShellTree1Change", "PTShellList1Change", "PTShellList1FolderChanged",
    "PTShellCombo1Change",
    // others
    "CheckListBox1Click", "TreeView1MouseUp", "TreeView1KeyUp", "MaskEdit1KeyUp",
    "htmlLite1HotSpotClick", "htmlLite1MetaRefresh"};

}  // namespace

// The set is built once on first use. std::less<> lets callers look up names by string_view
// without making a string.
const std::set<std::string, std::less<>>& PublishedHandlerNames() {
  static const std::set<std::string, std::less<>> names(std::begin(kHandlerNames),
                                                        std::end(kHandlerNames));
  return names;
}

std::string TDialogComponent::HandlerName(std::string_view eventName) const {
  const TFormValue* value = Stored(eventName);
  // Only an identifier names a handler. A nil value or no stored value gives "".
  return value != nullptr && value->Type == TValueType::vaIdent ? value->Text : std::string();
}

namespace {

// Checks each stored value against its published property. If any fails, the whole load fails with
// the component and property named.
void CheckStoredValues(const TDialogComponent& component,
                       const std::set<std::string, std::less<>>& handlerNames) {
  for (const TFormProperty& p : component.StoredValues()) {
    const TPropertyInfo* info = component.Class().FindProperty(p.Name);
    if (info == nullptr) continue;  // kept as stored; readable by name
    bool fits = StoredValueFits(*info, p.Value);
    // An event that passes the kind check must also name a published handler, compared ignoring
    // case. An event stored as nil needs no handler.
    if (fits && info->Kind == TPropKind::Event && p.Value.Type == TValueType::vaIdent) {
      fits = false;
      for (const std::string& handler : handlerNames) {
        fits |= AsciiEqualsIgnoringCase(handler, p.Value.Text);
      }
    }
    if (!fits) {
      throw EFormReadError("Error reading " + component.Name() + "." + p.Name + ": " +
                           std::string(kInvalidPropertyValue));
    }
  }
}

// Adds the children of one form object depth first, in file order. Each child's own children are
// added right after it, so Components() lists the whole tree in file order.
void AddChildren(TFormModel& model, const TFormObject& object, TDialogComponent* parent,
                 std::vector<std::unique_ptr<TDialogComponent>>& components,
                 const std::set<std::string, std::less<>>& handlerNames) {
  for (const TFormObject& child : object.Children) {
    const TClassInfo* cls = FindFormClass(child.ClassName);
    if (cls == nullptr) throw EFormReadError("Class " + child.ClassName + " not found");
    // Only components added so far are searched, and the form is not among them. So a child may
    // share the form's name, and unnamed children are never flagged as duplicates.
    if (!child.Name.empty() && model.FindComponent(child.Name) != nullptr) {
      throw EFormReadError("A component named " + child.Name + " already exists");
    }
    auto component = std::make_unique<TDialogComponent>(*cls, child.Name);
    // Controls lie on the nearest windowed control around them; others on the form.
    TDialogComponent* owner = parent;
    while (owner != nullptr && !owner->Class().IsWindowed()) owner = owner->ParentControl();
    // Non-control components get no parent control. A control inside a non-windowed control lies
    // on the first windowed ancestor, or on the form when there is none.
    component->SetParentControl(cls->IsControl() ? owner : nullptr);
    component->ReserveStored(child.Properties.size());
    for (const TFormProperty& p : child.Properties) component->Store(p.Name, p.Value);
    // Checked before the component is added, so a refused component never enters the model. The
    // exception leaves Build's partly built model to be destroyed.
    CheckStoredValues(*component, handlerNames);
    TDialogComponent* raw = component.get();
    components.push_back(std::move(component));
    // The raw pointer stays valid after the move because the unique_ptr in components_ owns the
    // same object.
    AddChildren(model, child, raw, components, handlerNames);
  }
}

}  // namespace

std::unique_ptr<TFormModel> TFormModel::Build(
    const TFormObject& root, const std::set<std::string, std::less<>>& handlerNames) {
  auto model = std::make_unique<TFormModel>();
  model->form_ = std::make_unique<TDialogComponent>(DialogFormClass(), root.Name);
  // One slot more than the file stores, for the value the page adds to the form afterwards.
  model->form_->ReserveStored(root.Properties.size() + 1);  // and the hint the page adds
  for (const TFormProperty& p : root.Properties) model->form_->Store(p.Name, p.Value);
  CheckStoredValues(*model->form_, handlerNames);
  // Top-level children start with no parent, so their controls get a null parent control and lie
  // on the form.
  AddChildren(*model, root, nullptr, model->components_, handlerNames);
  return model;
}

TDialogComponent* TFormModel::FindComponent(std::string_view name) const {
  for (const auto& c : components_) {
    if (AsciiEqualsIgnoringCase(c->Name(), name)) return c.get();
  }
  return nullptr;
}

// No name check is made here, unlike Build. The new component has no parent control, so it lies on
// the form.
TDialogComponent& TFormModel::AddComponent(const TClassInfo& cls, std::string name,
                                           const std::vector<TFormProperty>& values) {
  if (ComponentAdding) ComponentAdding();
  components_.push_back(std::make_unique<TDialogComponent>(cls, std::move(name)));
  TDialogComponent& added = *components_.back();
  // Values are stored directly, without SetValue, so no PropertyChanged or side effects fire for
  // them. ComponentAdded is then told of the complete component.
  for (const TFormProperty& value : values) added.Store(value.Name, value.Value);
  if (ComponentAdded) ComponentAdded(added);
  return added;
}

bool TFormModel::SetPropertyText(TDialogComponent& component, std::string_view name,
                                 std::string_view text) {
  const TPropertyInfo* info = component.Class().FindProperty(name);
  if (info == nullptr) return false;
  // The current text is compared with the new one, so writing an equal text stores nothing and
  // fires no events. Using info->Name gives the class's spelling of the property.
  if (PropertyText(*info, component.Stored(info->Name)) == text) return true;
  // PropertyFromText throws before anything is stored, so a text that does not convert leaves the
  // component unchanged.
  SetValue(component, info->Name, PropertyFromText(*info, text));
  return true;
}

void TFormModel::SetValue(TDialogComponent& component, std::string_view name, TFormValue value) {
  const TClassInfo& cls = component.Class();
  // Computed before storing, since the class decides which side effects below apply.
  const bool checkable = cls.InheritsFrom("TRzCheckBox") || cls.InheritsFrom("TRzRadioButton");
  // The value is stored and announced before any side effect, so handlers run after the new value
  // can already be read.
  component.Store(name, value);
  if (PropertyChanged) PropertyChanged(component, name);

  // The side effects a control has when code sets these properties.
  if (checkable && AsciiEqualsIgnoringCase(name, "Checked")) {
    const bool on = value.Type == TValueType::vaTrue;
    if (cls.InheritsFrom("TRzCheckBox")) {
      // Keeps a check box's State in step with Checked. It uses Store directly so that the State
      // branch below is not re-entered.
      component.Store("State", TFormValue::Ident(on ? "cbChecked" : "cbUnchecked"));
    }
    if (on && cls.InheritsFrom("TRzRadioButton")) {
      // Checking a radio button clears each other checked radio button on the same parent control
      // and tells the view of each change.
      for (const auto& other : components_) {
        if (other.get() != &component && other->Class().InheritsFrom("TRzRadioButton") &&
            other->ParentControl() == component.ParentControl() && other->BooleanValue("Checked")) {
          other->Store("Checked", TFormValue::Boolean(false));
          if (PropertyChanged) PropertyChanged(*other, "Checked");
        }
      }
    }
    // OnClick fires after any change of Checked, including when it is cleared.
    FireEvent(component, "OnClick");
  } else if (cls.InheritsFrom("TRzCheckBox") && AsciiEqualsIgnoringCase(name, "State")) {
    const bool on = value.Type == TValueType::vaIdent && value.Text == "cbChecked";
    // The State branch updates Checked only when it actually changes. A State that already agrees
    // fires no OnClick.
    if (component.BooleanValue("Checked") != on) {
      component.Store("Checked", TFormValue::Boolean(on));
      if (PropertyChanged) PropertyChanged(component, "Checked");
      FireEvent(component, "OnClick");
    }
  } else if ((AsciiEqualsIgnoringCase(name, "Text") && cls.InheritsFrom("TEdit")) ||
             (AsciiEqualsIgnoringCase(name, "Lines.Strings") && cls.InheritsFrom("TMemo"))) {
    // Text of an edit and the lines of a memo fire OnChange on every SetValue, even when the value
    // is unchanged.
    FireEvent(component, "OnChange");
  } else if (AsciiEqualsIgnoringCase(name, "Position") && cls.InheritsFrom("TTrackBar")) {
    FireEvent(component, "OnChange");
  } else if (cls.InheritsFrom("TVistaGlass")) {
    // The component edits its form's glass frame (a rule may set it while the page is shown).
    static constexpr std::pair<const char*, const char*> kFrame[] = {
        {"GlassTop", "GlassFrame.Top"},
        {"GlassLeft", "GlassFrame.Left"},
        {"GlassRight", "GlassFrame.Right"},
        {"GlassBottom", "GlassFrame.Bottom"},
        {"SheetofGlass", "GlassFrame.SheetOfGlass"}};
    if (AsciiEqualsIgnoringCase(name, "GlassEnabled")) {
      // Glass switching is handed to SetGlassEnabled, which receives this model and the component.
      SetGlassEnabled(*this, component, value.Type == TValueType::vaTrue);
    }
    for (const auto& [own, frame] : kFrame) {
      // The form's frame property is written through SetValue, so the view is told and the form's
      // own side effects also run.
      if (AsciiEqualsIgnoringCase(name, own)) SetValue(Form(), frame, value);
    }
  }
}

void TFormModel::FireEvent(TDialogComponent& component, std::string_view eventName) {
  // Nothing happens when the event names no handler or no listener is attached.
  const std::string handler = component.HandlerName(eventName);
  if (!handler.empty() && EventFired) EventFired(component, handler);
}

}  // namespace qov::wizard
