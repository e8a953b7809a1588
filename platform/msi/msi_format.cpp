#include "platform/msi/msi_format.h"

#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace qov::platform::msi {
namespace {

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

bool IsName(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

// The formatted value of one bracket's inside (already formatted itself), or nothing when the
// inside is no name and the bracket stays as written.
std::optional<std::string> Resolve(std::string_view inside, const MsiLookup& lookup) {
  if (inside.empty()) return std::nullopt;
  const char first = inside.front();
  const std::string_view rest = inside.substr(1);
  switch (first) {
    case '\\':
      if (rest.size() == 1) return std::string(rest);
      return std::nullopt;
    case '~':
      if (rest.empty()) return std::string(1, '\0');
      return std::nullopt;
    case '%':
      if (!IsName(rest)) return std::nullopt;
      return lookup.environment ? lookup.environment(rest).value_or("") : std::string();
    case '#':
    case '!':
      if (!IsName(rest)) return std::nullopt;
      return lookup.filePath ? lookup.filePath(rest) : std::string();
    case '$':
      if (!IsName(rest)) return std::nullopt;
      return lookup.componentPath ? lookup.componentPath(rest) : std::string();
    default:
      if (!IsName(inside)) return std::nullopt;
      return lookup.property ? lookup.property(inside) : std::string();
  }
}

// Formats text[pos..] up to the matching "]" (when inBracket) or the end.
std::string FormatFrom(std::string_view text, std::size_t& pos, const MsiLookup& lookup,
                       bool inBracket, bool& closed) {
  std::string out;
  closed = false;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == ']' && inBracket) {
      ++pos;
      closed = true;
      return out;
    }
    if (c != '[') {
      out += c;
      ++pos;
      continue;
    }
    // "[\x]" takes x literally, even "[" or "]".
    if (pos + 3 < text.size() && text[pos + 1] == '\\' && text[pos + 3] == ']') {
      out += text[pos + 2];
      pos += 4;
      continue;
    }
    const std::size_t open = pos++;
    bool innerClosed = false;
    const std::string inside = FormatFrom(text, pos, lookup, true, innerClosed);
    if (!innerClosed) {
      out += text.substr(open);  // an unclosed bracket stays as written
      pos = text.size();
      return out;
    }
    if (auto value = Resolve(inside, lookup)) {
      out += *value;
    } else {
      out += "[" + inside + "]";
    }
  }
  return out;
}

// ---- conditions ------------------------------------------------------------------------------

struct Value {
  bool isInt = false;
  std::int64_t number = 0;
  std::string text;
};

bool ParseInt(std::string_view text, std::int64_t& number) {
  if (text.empty()) return false;
  std::size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  std::int64_t n = 0;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    if (n > (INT64_MAX - 9) / 10) return false;
    n = n * 10 + (text[i] - '0');
  }
  number = text[0] == '-' ? -n : n;
  return true;
}

Value FromText(std::string text) {
  Value value;
  value.isInt = ParseInt(text, value.number);
  value.text = std::move(text);
  return value;
}

Value FromInt(std::int64_t number) {
  Value value;
  value.isInt = true;
  value.number = number;
  value.text = std::to_string(number);
  return value;
}

bool Truth(const Value& value) { return value.isInt ? value.number != 0 : !value.text.empty(); }

struct SyntaxError {};

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

class ConditionParser {
 public:
  ConditionParser(std::string_view text, const MsiLookup& lookup) : text_(text), lookup_(lookup) {}

  bool Parse() {
    const bool value = Imp();
    SkipBlanks();
    if (pos_ != text_.size()) throw SyntaxError{};
    return value;
  }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  // Takes a keyword (AND, OR, ...) when it stands next, as a whole word in any case.
  bool Keyword(std::string_view word) {
    SkipBlanks();
    if (text_.size() - pos_ < word.size()) return false;
    if (Upper(text_.substr(pos_, word.size())) != word) return false;
    const std::size_t end = pos_ + word.size();
    if (end < text_.size() && IsNameChar(text_[end])) return false;
    pos_ = end;
    return true;
  }

  bool Imp() {
    bool left = Eqv();
    while (Keyword("IMP")) {
      const bool right = Eqv();
      left = !left || right;
    }
    return left;
  }
  bool Eqv() {
    bool left = Xor();
    while (Keyword("EQV")) left = left == Xor();
    return left;
  }
  bool Xor() {
    bool left = Or();
    while (Keyword("XOR")) left = left != Or();
    return left;
  }
  bool Or() {
    bool left = And();
    while (Keyword("OR")) {
      const bool right = And();
      left = left || right;
    }
    return left;
  }
  bool And() {
    bool left = Not();
    while (Keyword("AND")) {
      const bool right = Not();
      left = left && right;
    }
    return left;
  }
  bool Not() {
    if (Keyword("NOT")) return !Not();
    return Comparison();
  }

  bool Comparison() {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == '(') {
      ++pos_;
      const bool value = Imp();
      SkipBlanks();
      if (pos_ >= text_.size() || text_[pos_] != ')') throw SyntaxError{};
      ++pos_;
      return value;
    }
    const Value left = Term();
    SkipBlanks();
    bool ignoreCase = false;
    if (pos_ < text_.size() && text_[pos_] == '~') {
      ignoreCase = true;
      ++pos_;
    }
    static const std::string_view kOperators[] = {
        "><", "<<", ">>", "<>", ">=", "<=", "=", "<", ">"};
    for (std::string_view op : kOperators) {
      if (text_.substr(pos_, op.size()) == op) {
        pos_ += op.size();
        const Value right = Term();
        return Compare(left, op, right, ignoreCase);
      }
    }
    if (ignoreCase) throw SyntaxError{};
    return Truth(left);
  }

  static bool Compare(const Value& left, std::string_view op, const Value& right, bool ignoreCase) {
    if (left.isInt && right.isInt && op != "><" && op != "<<" && op != ">>") {
      const std::int64_t a = left.number, b = right.number;
      if (op == "=") return a == b;
      if (op == "<>") return a != b;
      if (op == ">") return a > b;
      if (op == "<") return a < b;
      if (op == ">=") return a >= b;
      return a <= b;
    }
    const std::string a = ignoreCase ? Upper(left.text) : left.text;
    const std::string b = ignoreCase ? Upper(right.text) : right.text;
    if (op == "><") return a.find(b) != std::string::npos;
    if (op == "<<") return a.starts_with(b);
    if (op == ">>") return a.ends_with(b);
    if (op == "=") return a == b;
    if (op == "<>") return a != b;
    if (op == ">") return a > b;
    if (op == "<") return a < b;
    if (op == ">=") return a >= b;
    return a <= b;
  }

  std::string Name() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
    if (pos_ == start) throw SyntaxError{};
    return std::string(text_.substr(start, pos_ - start));
  }

  Value Term() {
    SkipBlanks();
    if (pos_ >= text_.size()) throw SyntaxError{};
    const char c = text_[pos_];
    if (c == '"') {
      const std::size_t end = text_.find('"', pos_ + 1);
      if (end == std::string_view::npos) throw SyntaxError{};
      Value value;
      value.text = std::string(text_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end + 1;
      return value;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
      const std::size_t start = pos_++;
      while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      std::int64_t number = 0;
      if (!ParseInt(text_.substr(start, pos_ - start), number)) throw SyntaxError{};
      return FromInt(number);
    }
    auto state = [&](const std::function<int(std::string_view)>& fn) {
      ++pos_;
      const std::string name = Name();
      return FromInt(fn ? fn(name) : -1);
    };
    switch (c) {
      case '%': {
        ++pos_;
        const std::string name = Name();
        return FromText(lookup_.environment ? lookup_.environment(name).value_or("") : "");
      }
      case '$':
        return state(lookup_.componentAction);
      case '?':
        return state(lookup_.componentInstalled);
      case '&':
        return state(lookup_.featureAction);
      case '!':
        return state(lookup_.featureInstalled);
      default:
        break;
    }
    const std::string name = Name();
    return FromText(lookup_.property ? lookup_.property(name) : std::string());
  }

  std::string_view text_;
  const MsiLookup& lookup_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string FormatRecordText(std::string_view text, const MsiLookup& lookup) {
  std::size_t pos = 0;
  bool closed = false;
  return FormatFrom(text, pos, lookup, false, closed);
}

MsiCondition EvaluateCondition(std::string_view condition, const MsiLookup& lookup) {
  bool blank = true;
  for (char c : condition) blank = blank && std::isspace(static_cast<unsigned char>(c));
  if (blank) return MsiCondition::None;
  try {
    ConditionParser parser(condition, lookup);
    return parser.Parse() ? MsiCondition::True : MsiCondition::False;
  } catch (const SyntaxError&) {
    return MsiCondition::Error;
  }
}

}  // namespace qov::platform::msi
