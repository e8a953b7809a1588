/*
 * Reads the text syntax of a page form ("object Name: Class", properties as "Name = value", nested
 * objects, "end") into a wizard::TFormObject tree. ConvertFormText turns that tree into the binary
 * form file. The Lexer cuts the bytes into tokens and records the line and column where each token
 * starts. The Parser descends recursively with one token of lookahead. The optional checks are
 * called as each object header and each property is read, and a non-empty answer becomes an
 * EFormTextError at that token. Every error is an EFormTextError thrown at its first occurrence;
 * no error recovery is attempted.
 */
#include "tools/qovform/form_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "platform/text/text.h"

namespace qov::tools {

using wizard::TFormCollectionItem;
using wizard::TFormObject;
using wizard::TFormProperty;
using wizard::TFormValue;
using wizard::TValueType;

// The what() text has the form "file:line:column: message", for example "page.txt:3:7:
// unterminated string". The parts are also kept separately for callers that place the error
// themselves.
EFormTextError::EFormTextError(std::string file, int line, int column, std::string message)
    : std::runtime_error(file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                         message),
      file_(std::move(file)),
      line_(line),
      column_(column),
      message_(std::move(message)) {}

namespace {

// Names in the stream are short strings.
constexpr std::size_t kMaxNameLength = 255;
// Below the binary reader's own limit, so that everything written here reads back, and far
// deeper than any real form.
constexpr int kMaxNesting = 100;

// Symbol covers identifiers and the keywords, which are compared ignoring case. Char is one
// punctuation character from the lexer's fixed set.
enum class TokenKind { EndOfText, Symbol, Integer, Float, String, Binary, Char };

struct Token {
  TokenKind Kind = TokenKind::EndOfText;
  std::string Text;  // the symbol, the decoded string or binary bytes, the character
  std::int64_t Int = 0;
  double Float = 0;
  char FloatType = 0;  // 's' single, 'c' currency, 'd' date; 0 extended
  // The 1-based position of the token's first character, used by every error about the token.
  int Line = 1;
  int Column = 1;
};

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }
// Returns -1 for anything that is not a hexadecimal digit; callers test for a negative value.
int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// How a token is named in "expected, found ..." messages. Numbers are not echoed back.
std::string Describe(const Token& token) {
  switch (token.Kind) {
    case TokenKind::EndOfText:
      return "end of file";
    case TokenKind::Symbol:
      return "'" + token.Text + "'";
    case TokenKind::Integer:
    case TokenKind::Float:
      return "a number";
    case TokenKind::String:
      return "a string";
    case TokenKind::Binary:
      return "binary data";
    case TokenKind::Char:
      return "'" + token.Text + "'";
  }
  return "?";
}

// Works on a string_view of the caller's text, which must outlive the Lexer. The file name is
// copied for error messages.
class Lexer {
 public:
  Lexer(std::string_view text, std::string_view file) : text_(text), file_(file) {}

  [[noreturn]] void Fail(int line, int column, const std::string& message) const {
    throw EFormTextError(file_, line, column, message);
  }

  // At the end of the text, every call returns an EndOfText token. A '-' starts a number only when
  // a digit or '$' follows it; otherwise it is an unexpected character.
  Token Next() {
    SkipSpace();
    Token token;
    token.Line = line_;
    token.Column = column_;
    if (AtEnd()) return token;
    const char c = Peek();
    // Identifiers are ASCII only. A non-ASCII byte falls through to the unexpected-character
    // error.
    if (IsIdentStart(c)) {
      token.Kind = TokenKind::Symbol;
      while (!AtEnd() && IsIdentChar(Peek())) token.Text += Take();
    } else if (IsDigit(c) || c == '$' || (c == '-' && (IsDigit(PeekAt(1)) || PeekAt(1) == '$'))) {
      ReadNumber(token);
    } else if (c == '\'' || c == '#') {
      ReadString(token);
    } else if (c == '{') {
      ReadBinary(token);
    } else if (std::string_view("=:.,[]()<>+").find(c) != std::string_view::npos) {
      token.Kind = TokenKind::Char;
      token.Text = std::string(1, Take());
    } else if (c == '"') {
      Fail(line_, column_,
           "unexpected character '\"': a text is written in single quotes ('Setup of Demo', '' "
           "for a quote inside it)");
    } else {
      Fail(line_, column_, "unexpected character '" + CurrentCharacter() + "'");
    }
    return token;
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return text_[pos_]; }
  // Returns '\0' past the end, so lookahead needs no bounds check of its own.
  char PeekAt(std::size_t ahead) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  // Moves one byte on; columns count characters, so UTF-8 continuation bytes add none.
  char Take() {
    // Only lead bytes count as columns: "é" is two bytes but advances the column by 1. A newline
    // resets the column to 1.
    const char c = text_[pos_++];
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++column_;
    }
    return c;
  }
  // Takes the following continuation bytes too, so that a message shows a whole UTF-8 character,
  // not one byte of it.
  std::string CurrentCharacter() const {
    std::size_t end = pos_ + 1;
    while (end < text_.size() && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) ++end;
    return std::string(text_.substr(pos_, end - pos_));
  }
  // Only blanks, tabs and line breaks are skipped; the syntax has no comments.
  void SkipSpace() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\r' || Peek() == '\n')) {
      Take();
    }
  }

  // Three forms: hexadecimal after '$', decimal integers, and floats with a fraction, an exponent
  // or a type suffix. Range errors point at the number's start.
  void ReadNumber(Token& token) {
    const int line = line_;
    const int column = column_;
    const bool negative = Peek() == '-';
    if (negative) Take();
    // "$0A" gives 10, and "-$10" gives 0 - 16 computed in unsigned arithmetic and then converted,
    // which is -16.
    if (Peek() == '$') {
      Take();
      std::uint64_t value = 0;
      int digits = 0;
      for (; !AtEnd() && HexDigit(Peek()) >= 0; ++digits) {
        // Tested before a digit is taken, so at most 16 digits are read and a 17th fails.
        if (digits == 16) Fail(line, column, "number out of range");
        value = (value << 4) | static_cast<std::uint64_t>(HexDigit(Take()));
      }
      // The position given is that of the character after "$", where a digit was missing.
      if (digits == 0) Fail(line_, column_, "hexadecimal digit expected");
      // $FFFFFFFF style values are the bit patterns of negative numbers, as the designer
      // writes colours.
      token.Kind = TokenKind::Integer;
      token.Int = static_cast<std::int64_t>(value);
      if (negative) token.Int = static_cast<std::int64_t>(0 - value);
      return;
    }
    // The start includes the '-', so from_chars sees the sign.
    const std::size_t start = pos_ - (negative ? 1 : 0);
    bool isFloat = false;
    while (!AtEnd() && IsDigit(Peek())) Take();
    // A '.' belongs to the number only when a digit follows it. Otherwise it stays behind as a '.'
    // Char token.
    if (!AtEnd() && Peek() == '.' && IsDigit(PeekAt(1))) {
      isFloat = true;
      Take();
      while (!AtEnd() && IsDigit(Peek())) Take();
    }
    // "1e5" and "1e-5" are floats. In "1e" the 'e' is not taken, and the check at 917 then fails
    // on it.
    if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
      const std::size_t signAt = (PeekAt(1) == '+' || PeekAt(1) == '-') ? 2 : 1;
      if (IsDigit(PeekAt(signAt))) {
        isFloat = true;
        for (std::size_t i = 0; i < signAt; ++i) Take();
        while (!AtEnd() && IsDigit(Peek())) Take();
      }
    }
    // Taken before the suffix, so from_chars never sees the 's', 'c' or 'd'.
    const std::string_view digits = text_.substr(start, pos_ - start);
    if (!AtEnd()) {
      // The suffix may be upper or lower case but must end the number: "12d" is a date float of
      // 12, while "12dx" fails at 917.
      const char suffix = platform::AsciiLower(Peek());
      if ((suffix == 's' || suffix == 'c' || suffix == 'd') && !IsIdentChar(PeekAt(1))) {
        isFloat = true;
        token.FloatType = suffix;
        Take();
      }
    }
    // Letters, digits or '_' glued to a number are refused, so "12px" is not read as 12 followed
    // by a name.
    if (!AtEnd() && IsIdentChar(Peek())) {
      Fail(line_, column_, "unexpected character '" + CurrentCharacter() + "' in a number");
    }
    if (isFloat) {
      token.Kind = TokenKind::Float;
      const auto [end, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), token.Float);
      // "1e999" overflows a double and fails here instead of becoming infinity.
      if (error != std::errc() || !std::isfinite(token.Float)) {
        Fail(line, column, "number out of range");
      }
      return;
    }
    token.Kind = TokenKind::Integer;
    // Decimal integers must fit in int64; a larger one fails as out of range.
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), token.Int);
    if (error != std::errc()) Fail(line, column, "number out of range");
  }

  // Quoted pieces ('' is a quote) and character codes (#13, #$0D), joined while they touch.
  void ReadString(Token& token) {
    token.Kind = TokenKind::String;
    // Codes are buffered as UTF-16 so that "#$D83D#$DE00" becomes one four-byte UTF-8 character. A
    // lone half of such a pair fails when the buffer is flushed.
    std::u16string codes;  // pending character codes, so that surrogate pairs join
    int codesLine = line_;
    int codesColumn = column_;
    // Errors are reported at the first code of the pending run, which is kept in codesLine and
    // codesColumn.
    auto flushCodes = [&] {
      if (codes.empty()) return;
      try {
        token.Text += platform::Utf16ToUtf8(codes);
      } catch (const platform::TextError&) {
        Fail(codesLine, codesColumn, "character code is half of a surrogate pair");
      }
      codes.clear();
    };
    while (!AtEnd() && (Peek() == '\'' || Peek() == '#')) {
      if (Peek() == '#') {
        if (codes.empty()) {
          codesLine = line_;
          codesColumn = column_;
        }
        const int line = line_;
        const int column = column_;
        Take();
        const bool hex = !AtEnd() && Peek() == '$';
        if (hex) Take();
        std::uint32_t code = 0;
        int digits = 0;
        for (; !AtEnd(); ++digits) {
          const int digit = hex ? HexDigit(Peek()) : (IsDigit(Peek()) ? Peek() - '0' : -1);
          if (digit < 0) break;
          Take();
          code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
          // Checked after each digit, so an overlong code such as "#99999" fails as soon as it
          // exceeds 0xFFFF. "#65" gives 'A'.
          if (code > 0xFFFF) Fail(line, column, "character code out of range");
        }
        // A '#' with no digit after it, as in "#x", fails at the character after the '#'.
        if (digits == 0) Fail(line_, column_, "character code expected after '#'");
        codes.push_back(static_cast<char16_t>(code));
        continue;
      }
      // Pending codes are written out before the quoted piece, so the pieces keep their order.
      flushCodes();
      const int line = line_;
      const int column = column_;
      Take();
      for (;;) {
        // A quoted piece cannot span lines; long texts are joined with '+' in StringValue.
        if (AtEnd() || Peek() == '\n' || Peek() == '\r') {
          Fail(line, column, "unterminated string");
        }
        const char c = Take();
        // A doubled quote stands for one quote: "'it''s'" gives "it's". A single quote ends the
        // piece.
        if (c == '\'') {
          if (AtEnd() || Peek() != '\'') break;
          Take();
        }
        token.Text += c;
      }
    }
    flushCodes();
  }

  // Hexadecimal digits between braces, spread over any number of lines.
  void ReadBinary(Token& token) {
    const int line = line_;
    const int column = column_;
    token.Kind = TokenKind::Binary;
    Take();
    int high = -1;
    for (;;) {
      SkipSpace();
      if (AtEnd()) Fail(line, column, "unterminated binary data: '}' expected");
      if (Peek() == '}') {
        // `high` still holds an unpaired digit.
        if (high >= 0) Fail(line_, column_, "binary data with an odd number of hex digits");
        Take();
        return;
      }
      const int digit = HexDigit(Peek());
      if (digit < 0) {
        Fail(line_, column_, "hexadecimal digit expected, found '" + CurrentCharacter() + "'");
      }
      Take();
      if (high < 0) {
        high = digit;
      } else {
        token.Text += static_cast<char>((high << 4) | digit);
        high = -1;
      }
    }
  }

  std::string_view text_;
  std::string file_;
  std::size_t pos_ = 0;
  int line_ = 1;
  int column_ = 1;
};

// A recursive-descent parser with one token of lookahead in token_. It stores the checks by
// reference, so the caller's check objects must outlive it, as they do inside ParseFormText.
class Parser {
 public:
  Parser(std::string_view text, std::string_view file, const TFormPropertyCheck& check,
         const TFormObjectCheck& objectCheck)
      : lexer_(text, file), check_(check), objectCheck_(objectCheck) {
    // The first token is read here, so Form() starts with token_ already filled.
    Advance();
  }

  // The whole text must be exactly one "object ... end" block.
  TFormObject Form() {
    if (!IsSymbol("object")) {
      if (IsSymbol("inherited") || IsSymbol("inline")) {
        FailHere("only 'object' forms are supported, not '" + token_.Text + "'");
      }
      FailExpected("'object'");
    }
    TFormObject root = Object(true);
    // Anything after the root's "end" fails instead of being ignored.
    if (token_.Kind != TokenKind::EndOfText) {
      FailHere("text after the form's final 'end': " + Describe(token_));
    }
    return root;
  }

 private:
  void Advance() { token_ = lexer_.Next(); }
  [[noreturn]] void FailAt(const Token& at, const std::string& message) const {
    lexer_.Fail(at.Line, at.Column, message);
  }
  [[noreturn]] void FailHere(const std::string& message) const { FailAt(token_, message); }
  [[noreturn]] void FailExpected(const std::string& what) const {
    FailHere(what + " expected, found " + Describe(token_));
  }
  bool IsSymbol(std::string_view keyword) const {
    return token_.Kind == TokenKind::Symbol &&
           platform::AsciiEqualsIgnoringCase(token_.Text, keyword);
  }
  // Char tokens are always one character, so Text[0] exists.
  bool IsChar(char c) const { return token_.Kind == TokenKind::Char && token_.Text[0] == c; }
  void ExpectChar(char c) {
    if (!IsChar(c)) FailExpected(std::string("'") + c + "'");
    Advance();
  }
  std::string Name(const std::string& what) {
    if (token_.Kind != TokenKind::Symbol) FailExpected(what);
    std::string name = token_.Text;
    Advance();
    return name;
  }
  // Symbols joined by dots: Font.Height, Items.Strings, DataModule1.Source.
  std::string DottedName(const std::string& what) {
    const Token start = token_;
    std::string name = Name(what);
    while (IsChar('.')) {
      Advance();
      name += "." + Name("a name after '.'");
    }
    if (name.size() > kMaxNameLength) FailAt(start, "name longer than 255 characters");
    return name;
  }
  // Objects, lists and collections share one depth count. Nothing unwinds on an error, which is
  // harmless because the exception ends the parse.
  void Enter(const Token& at) {
    if (++depth_ > kMaxNesting) FailAt(at, "nested too deeply");
  }
  void Leave() { --depth_; }

  // "[n]" after a collection's item or an object's class.
  std::optional<std::int64_t> OrderModifier() {
    if (!IsChar('[')) return std::nullopt;
    Advance();
    if (token_.Kind != TokenKind::Integer) FailExpected("an integer");
    const std::int64_t order = token_.Int;
    Advance();
    ExpectChar(']');
    return order;
  }

  // "object OK: TButton" sets the name and the class. "object TButton" alone sets only the class.
  TFormObject Object(bool root = false) {
    const Token start = token_;
    Enter(start);
    Advance();  // "object"
    TFormObject object;
    std::string first = DottedName("a component name");
    // "object OK TButton" on one line fails with "':' expected". A symbol on the next line is
    // taken as the first property of a class-only object instead.
    if (token_.Kind == TokenKind::Symbol && token_.Line == start.Line) FailExpected("':'");
    if (IsChar(':')) {
      Advance();
      object.Name = std::move(first);
      object.ClassName = DottedName("a class name");
    } else {
      object.ClassName = std::move(first);
    }
    object.ChildPos = OrderModifier();
    // Runs before the properties are read, so an unknown class is reported before anything about
    // its properties.
    if (objectCheck_) {
      const std::string fault = objectCheck_(object, root);
      if (!fault.empty()) FailAt(start, fault);
    }
    // Properties must come before any child object. A property after a child fails with "'object'
    // or 'end' expected".
    while (token_.Kind == TokenKind::Symbol && !IsSymbol("object") && !IsSymbol("end") &&
           !IsSymbol("inherited") && !IsSymbol("inline")) {
      const Token at = token_;
      object.Properties.push_back(Property());
      // A fault is placed at the property's name, and the property has already been added to the
      // object when the check runs.
      if (check_) {
        const std::string fault = check_(object, root, object.Properties.back());
        if (!fault.empty()) FailAt(at, fault);
      }
    }
    while (!IsSymbol("end")) {
      if (IsSymbol("object")) {
        object.Children.push_back(Object());
      } else if (token_.Kind == TokenKind::EndOfText) {
        FailAt(start, "'end' missing for object " +
                          (object.Name.empty() ? object.ClassName : object.Name));
      } else if (IsSymbol("inherited") || IsSymbol("inline")) {
        FailHere("only 'object' forms are supported, not '" + token_.Text + "'");
      } else {
        FailExpected("'object' or 'end'");
      }
    }
    // Consumes "end" before leaving the nesting level.
    Advance();
    Leave();
    return object;
  }

  TFormProperty Property() {
    TFormProperty property;
    property.Name = DottedName("a property name");
    ExpectChar('=');
    property.Value = Value();
    return property;
  }

  // The current token decides the kind of value. A Char token other than '[', '(' or '<' fails
  // with its own character named.
  TFormValue Value() {
    const Token start = token_;
    switch (token_.Kind) {
      case TokenKind::Integer: {
        TFormValue value = TFormValue::Integer(token_.Int);
        Advance();
        return value;
      }
      case TokenKind::Float:
        return FloatValue();
      case TokenKind::String:
        return StringValue();
      case TokenKind::Binary: {
        TFormValue value = TFormValue::Binary(token_.Text);
        Advance();
        return value;
      }
      case TokenKind::Symbol:
        return SymbolValue();
      case TokenKind::Char:
        if (IsChar('[')) return SetValue();
        if (IsChar('(')) return ListValue();
        if (IsChar('<')) return CollectionValue();
        break;
      case TokenKind::EndOfText:
        break;
    }
    FailAt(start, "a value expected, found " + Describe(start));
  }

  // Single values are checked against the float range. Currency values are rounded and checked as
  // shown below. Dates and untyped floats are taken as read.
  TFormValue FloatValue() {
    TFormValue value;
    value.Float = token_.Float;
    switch (token_.FloatType) {
      case 's':
        value.Type = TValueType::vaSingle;
        if (std::fabs(value.Float) > std::numeric_limits<float>::max()) {
          FailHere("number out of range");
        }
        break;
      case 'c': {
        // Currency is a 64-bit count of ten-thousandths.
        const double scaled = std::round(value.Float * 10000.0);
        // The written form is "!(x < limit)" and not "x >= limit", so a NaN would fail here too.
        if (!(std::fabs(scaled) < 9.2e18)) FailHere("number out of range");
        value.Type = TValueType::vaCurrency;
        value.Int = static_cast<std::int64_t>(scaled);
        // Float is set again from the rounded count, so both fields hold the same amount.
        value.Float = static_cast<double>(value.Int) / 10000.0;
        break;
      }
      case 'd':
        value.Type = TValueType::vaDate;
        break;
      default:
        value.Type = TValueType::vaExtended;
        break;
    }
    Advance();
    return value;
  }

  // 'first' + 'second': a long string split over lines.
  TFormValue StringValue() {
    std::string text = token_.Text;
    Advance();
    while (IsChar('+')) {
      Advance();
      if (token_.Kind != TokenKind::String) FailExpected("a string after '+'");
      text += token_.Text;
      Advance();
    }
    return TFormValue::String(text);
  }

  // True and False are matched ignoring case. "nil" and "Null" get their own types. Any other
  // symbol, dotted or not ("clBtnFace", "DataModule1.Source"), becomes an identifier.
  TFormValue SymbolValue() {
    if (IsSymbol("True") || IsSymbol("False")) {
      const bool on = IsSymbol("True");
      Advance();
      return TFormValue::Boolean(on);
    }
    // A value left out before the next line's keyword reads better as what it is.
    if (IsSymbol("end") || IsSymbol("object")) FailExpected("a value");
    TFormValue value;
    if (IsSymbol("nil")) {
      value.Type = TValueType::vaNil;
      Advance();
      return value;
    }
    if (IsSymbol("Null")) {
      value.Type = TValueType::vaNull;
      Advance();
      return value;
    }
    return TFormValue::Ident(DottedName("an identifier"));
  }

  // "[]" is the empty set, and "[akLeft, akTop]" has two members. Members are plain names
  // separated by commas.
  TFormValue SetValue() {
    Advance();  // "["
    std::vector<std::string> members;
    if (!IsChar(']')) {
      for (;;) {
        const Token at = token_;
        std::string member = Name("a set member");
        if (member.size() > kMaxNameLength) FailAt(at, "name longer than 255 characters");
        members.push_back(std::move(member));
        if (IsChar(']')) break;
        if (!IsChar(',')) FailExpected("',' or ']'");
        Advance();
      }
    }
    Advance();  // "]"
    return TFormValue::SetOf(std::move(members));
  }

  // Items are separated by blanks only, as in "('a' 'b')". A comma between items fails as "a value
  // expected, found ','".
  TFormValue ListValue() {
    const Token start = token_;
    Enter(start);
    Advance();  // "("
    std::vector<TFormValue> items;
    while (!IsChar(')')) {
      if (token_.Kind == TokenKind::EndOfText) FailAt(start, "')' missing for this list");
      items.push_back(Value());
    }
    Advance();
    Leave();
    return TFormValue::List(std::move(items));
  }

  // "<item Caption = 'x' end item end>" gives two items. An item holds properties only, never
  // objects.
  TFormValue CollectionValue() {
    const Token start = token_;
    Enter(start);
    Advance();  // "<"
    TFormValue value;
    value.Type = TValueType::vaCollection;
    while (!IsChar('>')) {
      if (token_.Kind == TokenKind::EndOfText) FailAt(start, "'>' missing for this collection");
      if (!IsSymbol("item")) FailExpected("'item' or '>'");
      const Token itemStart = token_;
      Advance();
      TFormCollectionItem item;
      item.Order = OrderModifier();
      while (!IsSymbol("end")) {
        if (token_.Kind == TokenKind::EndOfText) FailAt(itemStart, "'end' missing for this item");
        if (token_.Kind != TokenKind::Symbol) FailExpected("a property name or 'end'");
        item.Properties.push_back(Property());
      }
      Advance();
      value.Collection.push_back(std::move(item));
    }
    Advance();
    Leave();
    return value;
  }

  // The lexer is declared before token_, so it is constructed first and Advance() in the
  // constructor can already use it.
  Lexer lexer_;
  Token token_;
  int depth_ = 0;
  const TFormPropertyCheck& check_;
  const TFormObjectCheck& objectCheck_;
};

}  // namespace

// A leading byte order mark is dropped. Text that is not valid UTF-8 is converted from the
// system's ANSI code page. `utf8` owns the converted bytes that `text` then views, and it lives
// until the parse has returned.
TFormObject ParseFormText(std::string_view text, std::string_view fileName,
                          const TFormPropertyCheck& check, const TFormObjectCheck& objectCheck) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::string utf8;
  if (!platform::IsValidUtf8(text)) {
    utf8 = platform::AnsiToUtf8(text);
    text = utf8;
  }
  Parser parser(text, fileName, check, objectCheck);
  return parser.Form();
}

// No checks are passed, so the class and property names are not judged. Only the syntax and the
// value ranges must be right before the tree is written as a form file.
std::string ConvertFormText(std::string_view text, std::string_view fileName) {
  return wizard::WriteFormFile(ParseFormText(text, fileName));
}

}  // namespace qov::tools
