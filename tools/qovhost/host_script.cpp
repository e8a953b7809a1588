/*
 * Runs a small line-based automation script. ParseHostScript splits the text into lines, and
 * LineParser turns each line's Tokenize output into one Statement of kind Create, Call, Put,
 * Assign or Print, or into a ParseError. Variable names are folded to lower case and must be
 * defined on an earlier line. RunHostScript then hands each statement to one Runner. The Runner
 * keeps the variables in a name-to-Variant map, makes objects through the caller's ObjectCreator,
 * calls their members through Dispatch, and reports a failed line without stopping the run.
 */
#include "tools/qovhost/host_script.h"

#include <cctype>
#include <charconv>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "platform/com/activation.h"
#include "platform/com/com_error.h"
#include "platform/text/text.h"

namespace qov::tools {
namespace {

using platform::AsciiEqualsIgnoringCase;
using platform::AsciiLower;
using platform::ComError;
using platform::Variant;

// offset is the byte index of the token in the parsed line; ExpectEnd and 'new' use it to slice
// the raw text from that point.
struct Token {
  enum class Kind { Name, Text, Number, Punct, End };
  Kind kind = Kind::End;
  std::string text;  // a name as written, a text without its quotes, a number, a punctuation mark
  std::size_t offset = 0;
};

class SyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// These are compared without regard to ASCII case; IsReserved refuses them only as assignment
// targets.
constexpr std::string_view kReserved[] = {"new", "print", "true", "false", "nothing"};

bool IsReserved(std::string_view name) {
  for (auto word : kReserved) {
    if (AsciiEqualsIgnoringCase(name, word)) return true;
  }
  return false;
}

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An End token at offset line.size() is always appended last, so Peek and Next can never run off
// the vector.
std::vector<Token> Tokenize(std::string_view line) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    Token token;
    token.offset = i;
    if (IsNameStart(c)) {
      std::size_t start = i;
      while (i < line.size() && IsNameChar(line[i])) ++i;
      token.kind = Token::Kind::Name;
      token.text = line.substr(start, i - start);
    } else if (IsDigit(c) || (c == '.' && i + 1 < line.size() && IsDigit(line[i + 1]))) {
      std::size_t start = i;
      while (i < line.size() && (IsDigit(line[i]) || line[i] == '.')) ++i;
      if (i < line.size() && (line[i] == 'e' || line[i] == 'E')) {
        ++i;
        if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
        while (i < line.size() && IsDigit(line[i])) ++i;
      }
      token.kind = Token::Kind::Number;
      token.text = line.substr(start, i - start);
    } else if (c == '"') {
      // Inside a text, two quotes stand for one: "a""b" yields the text a"b.
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            token.text += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        token.text += line[i++];
      }
      if (!closed) throw SyntaxError("text without its closing quote");
      token.kind = Token::Kind::Text;
    } else if (c == '=' || c == '.' || c == '(' || c == ')' || c == ',' || c == '-') {
      token.kind = Token::Kind::Punct;
      token.text = std::string(1, c);
      ++i;
    } else {
      throw SyntaxError(std::string("unexpected character '") + c + "'");
    }
    tokens.push_back(std::move(token));
  }
  Token end;
  end.offset = line.size();
  tokens.push_back(end);
  return tokens;
}

// Literals without '.', 'e' or 'E' become int32 when they fit, else int64. 3000000000 gives int64,
// and -2147483648 gives int32 because the sign is attached before parsing. Anything beyond int64
// fails from_chars and falls through to the double parse.
Variant NumberValue(std::string_view text, bool negative) {
  std::string written = (negative ? "-" : "") + std::string(text);
  if (text.find_first_of(".eE") == std::string_view::npos) {
    std::int64_t whole = 0;
    auto [end, ec] = std::from_chars(written.data(), written.data() + written.size(), whole);
    if (ec == std::errc() && end == written.data() + written.size()) {
      if (whole >= std::numeric_limits<std::int32_t>::min() &&
          whole <= std::numeric_limits<std::int32_t>::max()) {
        return Variant(static_cast<std::int32_t>(whole));
      }
      return Variant(whole);
    }
  }
  double value = 0;
  auto [end, ec] = std::from_chars(written.data(), written.data() + written.size(), value);
  if (ec != std::errc() || end != written.data() + written.size()) {
    throw SyntaxError("bad number '" + written + "'");
  }
  return Variant(value);
}

class LineParser {
 public:
  LineParser(std::string_view line, const std::set<std::string>& known)
      : line_(line), tokens_(Tokenize(line)), known_(known) {}

  // Accepts three shapes: "print operand", "name = right side" and "object.member[(args)] [=
  // operand]". A line starting with "print" followed by '=' or '.' is not treated as print.
  Statement Parse() {
    Statement statement;
    const Token& first = Peek();
    if (first.kind != Token::Kind::Name) throw SyntaxError("a statement starts with a name");
    if (AsciiEqualsIgnoringCase(first.text, "print") && !IsPunct(Peek(1), "=") &&
        !IsPunct(Peek(1), ".")) {
      Next();
      statement.kind = Statement::Kind::Print;
      statement.args.push_back(ParseOperand(false));
      ExpectEnd();
      return statement;
    }
    // The target is added to the known names only after the whole line parses (see
    // ParseHostScript), so "x = x.Item" with x still undefined fails.
    if (IsPunct(Peek(1), "=")) {
      std::string target = Next().text;
      if (IsReserved(target)) throw SyntaxError("'" + target + "' is a reserved word");
      Next();  // "="
      ParseRightSide(statement);
      statement.target = AsciiLower(target);
      return statement;
    }
    ParseMemberAccess(statement);
    if (IsPunct(Peek(), "=")) {
      // "o.P() = 1" and "o.P(1) = 2" are refused. Only the bare "o.P = value" becomes a Put.
      if (statement.kind != Statement::Kind::Call || !statement.args.empty() || hadParens_) {
        throw SyntaxError("only a property without arguments can be assigned");
      }
      Next();
      statement.kind = Statement::Kind::Put;
      statement.args.push_back(ParseOperand(false));
    }
    ExpectEnd();
    return statement;
  }

 private:
  // Clamping to the last token and never advancing past it keeps every read beyond the line on the
  // End token.
  const Token& Peek(std::size_t ahead = 0) const {
    std::size_t index = std::min(position_ + ahead, tokens_.size() - 1);
    return tokens_[index];
  }
  const Token& Next() {
    const Token& token = tokens_[position_];
    if (position_ + 1 < tokens_.size()) ++position_;
    return token;
  }
  static bool IsPunct(const Token& token, std::string_view mark) {
    return token.kind == Token::Kind::Punct && token.text == mark;
  }
  void Expect(std::string_view mark) {
    if (!IsPunct(Peek(), mark)) throw SyntaxError("expected '" + std::string(mark) + "'");
    Next();
  }
  void ExpectEnd() {
    if (Peek().kind != Token::Kind::End) {
      throw SyntaxError("unexpected '" + std::string(line_.substr(Peek().offset)) + "'");
    }
  }

  // Lower-casing before the lookup makes "Obj" and "obj" the same variable.
  std::string KnownName(const Token& token) const {
    std::string name = AsciiLower(token.text);
    if (!known_.count(name)) throw SyntaxError("'" + token.text + "' is not defined");
    return name;
  }

  void ParseRightSide(Statement& statement) {
    const Token& first = Peek();
    if (first.kind == Token::Kind::Name && AsciiEqualsIgnoringCase(first.text, "new")) {
      Next();
      // The ProgID is taken as raw text rather than as tokens, so "Scripting.Dictionary" stays
      // whole. The line was already tokenized in the constructor, so characters the tokenizer
      // refuses fail before this check.
      std::string_view rest = line_.substr(Peek().offset);
      while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) {
        rest.remove_suffix(1);
      }
      if (rest.empty()) throw SyntaxError("'new' needs a ProgID");
      for (char c : rest) {
        if (!IsNameChar(c) && c != '.' && c != '-')
          throw SyntaxError("bad ProgID '" + std::string(rest) + "'");
      }
      statement.kind = Statement::Kind::Create;
      statement.progId = rest;
      return;
    }
    // "x = o.Member(...)" becomes a Call with a target, which Execute runs with the property-get
    // flag as well.
    if (first.kind == Token::Kind::Name && IsPunct(Peek(1), ".")) {
      ParseMemberAccess(statement);
      ExpectEnd();
      return;
    }
    statement.kind = Statement::Kind::Assign;
    statement.args.push_back(ParseOperand(false));
    ExpectEnd();
  }

  void ParseMemberAccess(Statement& statement) {
    const Token& object = Next();
    if (object.kind != Token::Kind::Name) throw SyntaxError("expected a name");
    statement.object = KnownName(object);
    Expect(".");
    const Token& member = Next();
    if (member.kind != Token::Kind::Name) throw SyntaxError("expected a member name after '.'");
    statement.kind = Statement::Kind::Call;
    statement.member = member.text;
    if (!IsPunct(Peek(), "(")) return;
    Next();
    // This is set even for "()", so Parse can refuse assigning to a member written with
    // parentheses.
    hadParens_ = true;
    if (IsPunct(Peek(), ")")) {
      Next();
      return;
    }
    while (true) {
      statement.args.push_back(ParseOperand(true));
      if (IsPunct(Peek(), ",")) {
        Next();
        continue;
      }
      Expect(")");
      break;
    }
  }

  Operand ParseOperand(bool mayBeMissing) {
    Operand operand;
    const Token& token = Peek();
    // Empty arguments exist only inside parentheses. "o.M(1,,3)" passes Missing as the middle
    // argument, and "o.M(,)" passes two Missing arguments, while "o.M()" passes none.
    if (mayBeMissing && (IsPunct(token, ",") || IsPunct(token, ")"))) {
      operand.kind = Operand::Kind::Missing;
      return operand;
    }
    if (token.kind == Token::Kind::Text) {
      operand.value = Variant(Next().text);
      return operand;
    }
    if (IsPunct(token, "-") && Peek(1).kind == Token::Kind::Number) {
      Next();
      operand.value = NumberValue(Next().text, true);
      return operand;
    }
    if (token.kind == Token::Kind::Number) {
      operand.value = NumberValue(Next().text, false);
      return operand;
    }
    if (token.kind == Token::Kind::Name) {
      if (AsciiEqualsIgnoringCase(token.text, "true") ||
          AsciiEqualsIgnoringCase(token.text, "false")) {
        operand.value = Variant(AsciiEqualsIgnoringCase(Next().text, "true"));
        return operand;
      }
      if (AsciiEqualsIgnoringCase(token.text, "nothing")) {
        Next();
        operand.value = Variant::Nothing();
        return operand;
      }
      operand.kind = Operand::Kind::Name;
      operand.name = KnownName(Next());
      return operand;
    }
    if (token.kind == Token::Kind::End) throw SyntaxError("a value is missing");
    throw SyntaxError("unexpected '" + token.text + "'");
  }

  std::string_view line_;
  std::vector<Token> tokens_;
  const std::set<std::string>& known_;
  std::size_t position_ = 0;
  bool hadParens_ = false;
};

class Runner {
 public:
  // The output reads "line N: error NUMBER: description". The regsvr32 hint is added only when a
  // Create failed this way and the ProgID resolves to no CLSID.
  void Report(const Statement& statement, const ComError& e) {
    out_ << "line " << statement.line << ": error " << e.Number() << ": " << e.Description();
    // A class that is registered but cannot be loaded (its library gone) says why in the error.
    if (statement.kind == Statement::Kind::Create && e.Number() == platform::kErrCantCreateObject &&
        platform::ClsidFromProgId(statement.progId).empty()) {
      out_ << " (" << statement.progId << " must be registered first: regsvr32 LIBRARY)";
    }
    out_ << "\n";
  }

  Runner(std::ostream& out, const ObjectCreator& create) : out_(out), create_(create) {}

  // False when the line failed.
  bool Run(const Statement& statement) {
    // Each statement's failure is caught here, so one bad line never ends the run. Output is
    // flushed after every statement.
    bool ran = false;
    try {
      Execute(statement);
      ran = true;
    } catch (const ComError& e) {
      Report(statement, e);
    } catch (const std::exception& e) {
      // A failure below the automation layer (the registry, say) still ends only its line.
      Report(statement, ComError(platform::kEFail, {}, e.what()));
    }
    out_.flush();
    return ran;
  }

 private:
  // A name that was known at parse time may still be absent now. For example, when "x = new
  // Bad.Id" failed, a later "print x" gets an empty Variant.
  Variant Value(const Operand& operand) const {
    switch (operand.kind) {
      case Operand::Kind::Value:
        return operand.value;
      case Operand::Kind::Missing:
        return Variant::Missing();
      case Operand::Kind::Name:
        break;
    }
    auto found = names_.find(operand.name);
    return found == names_.end() ? Variant() : found->second;
  }

  std::shared_ptr<platform::Dispatch> Object(const std::string& name) const {
    auto found = names_.find(name);
    // A name holding a non-object, or no value at all, gives "object required". A name holding
    // Nothing gives "object not set".
    if (found == names_.end() || !found->second.IsObject()) {
      throw ComError(platform::kErrObjectRequired);
    }
    if (found->second.IsNothing()) throw ComError(platform::kErrObjectNotSet);
    return found->second.RawObject();
  }

  void Execute(const Statement& statement) {
    switch (statement.kind) {
      case Statement::Kind::Create: {
        auto object = create_(statement.progId);
        if (!object) throw ComError(platform::kErrCantCreateObject);
        names_[statement.target] = Variant(std::move(object));
        return;
      }
      case Statement::Kind::Call: {
        auto object = Object(statement.object);
        std::vector<Variant> args;
        for (const auto& operand : statement.args) args.push_back(Value(operand));
        // With a target, "v = o.Count" works whether Count is a method or a property. Without a
        // target, only the method call is tried.
        std::uint32_t flags = statement.target.empty()
                                  ? platform::kInvokeMethod
                                  : platform::kInvokeMethod | platform::kInvokePropertyGet;
        Variant result = object->Invoke(statement.member, flags, args);
        if (!statement.target.empty()) names_[statement.target] = std::move(result);
        return;
      }
      case Statement::Kind::Put: {
        auto object = Object(statement.object);
        Variant value = Value(statement.args.front());
        // Object values go through PutRef (reference assignment); all other values go through Put.
        if (value.IsObject()) {
          object->PutRef(statement.member, value);
        } else {
          object->Put(statement.member, value);
        }
        return;
      }
      case Statement::Kind::Assign:
        names_[statement.target] = Value(statement.args.front());
        return;
      case Statement::Kind::Print:
        out_ << DisplayText(Value(statement.args.front())) << "\n";
        return;
    }
  }

  std::ostream& out_;
  const ObjectCreator& create_;
  std::map<std::string, Variant> names_;
};

}  // namespace

// An Error variant is shown by its error number derived from the HRESULT, not by its raw value.
std::string DisplayText(const Variant& value) {
  switch (value.Type()) {
    case platform::VarType::Null:
      return "Null";
    case platform::VarType::Dispatch:
      return value.IsNothing() ? "Nothing" : "Object";
    case platform::VarType::Error:
      return "Error " + std::to_string(platform::ErrorNumberFromHResult(
                            static_cast<platform::HResult>(value.RawInteger())));
    default:
      return value.ToString();
  }
}

bool ParseHostScript(std::string_view text, std::vector<Statement>& statements,
                     std::vector<ParseError>& errors) {
  std::set<std::string> known;
  int lineNumber = 0;
  std::size_t start = 0;
  // The loop condition together with the break at the end handles a last line with no newline.
  // Blank lines and lines whose first non-blank character is ' or # are skipped, but they still
  // count toward line numbers.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    ++lineNumber;
    start = end + 1;

    std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || line[first] == '\'' || line[first] == '#') continue;
    try {
      Statement statement = LineParser(line.substr(first), known).Parse();
      statement.line = lineNumber;
      // A line with a syntax error defines nothing, so later lines that use its name report "not
      // defined" too.
      if (!statement.target.empty()) known.insert(statement.target);
      statements.push_back(std::move(statement));
    } catch (const SyntaxError& e) {
      errors.push_back({lineNumber, e.what()});
    }
    if (end == text.size()) break;
  }
  // Statements from the good lines are appended even when other lines failed. The result only says
  // whether no line failed.
  return errors.empty();
}

int RunHostScript(const std::vector<Statement>& statements, std::ostream& out,
                  const ObjectCreator& create) {
  Runner runner(out, create);
  int failed = 0;
  // Every statement runs regardless of earlier failures; the result is the number of lines that
  // failed.
  for (const auto& statement : statements) failed += runner.Run(statement) ? 0 : 1;
  return failed;
}

}  // namespace qov::tools
