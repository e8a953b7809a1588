/*
 * Puts the script's rules around the global variable manager for reading, writing, expanding and
 * serialising variables. Writes to an existing name go through SetScriptVariableChecked, which in
 * silent mode upper-cases the name and leaves any command-line preset (CommandLineAssignments
 * holds name/value pairs) untouched unless the origin is kOriginInjectOverrideCommandLine. Result
 * writes first try an in-place Replace, with TResultName working out the hash and ASCII test once,
 * and fall back to creating the upper-cased variable and then making the checked write. A value
 * that is exactly the variable's own "$NAME$" reference is stored as ''. The comma-text and
 * new-line codecs serve SaveVariables, LoadVariables and the package property texts.
 */
#include "engine/script/runtime_services.h"

#include "engine/script/engine_globals.h"
#include "engine/script/script_services.h"
#include "engine/vars/VariableManager.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

// Every function here dereferences GlobalVariableManager, so it must be set before the first call.
TVariableManager& Store() { return *GlobalVariableManager; }

// Whether value is "$" + name + "$", case ignored as the user's locale does.
bool IsOwnReference(std::string_view name, std::string_view value) {
  // Name "PATH" and value "$path$" match (6 == 4 + 2, case ignored); "$PATH$x" does not.
  return value.size() == name.size() + 2 && value.front() == '$' && value.back() == '$' &&
         platform::EqualsTextIgnoringCase(value.substr(1, name.size()), name);
}

// Replaces the value of a defined variable; its own reference stores ''.
bool ReplaceValue(std::string_view name, std::string_view value) {
  return Store().Replace(name, IsOwnReference(name, value) ? std::string_view() : value);
}

// Space and every control byte count as blank; bytes of 0x80 and above do not, because of the
// unsigned cast.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// These are the characters ParseCommaText splits on, so quoting them keeps an item whole across a
// round trip.
bool NeedsQuotes(std::string_view item) {
  for (const char c : item) {
    if (IsBlank(c) || c == ',' || c == '"') return true;
  }
  return false;
}

// The variable a reference or bare name designates.
std::string_view ReferencedName(std::string_view text, std::string& scratch) {
  // The returned view points into scratch when stripping leaves text, so scratch must outlive it;
  // when stripping leaves nothing, the text itself is taken as the name.
  scratch = StripDollarSigns(text);
  return scratch.empty() ? text : std::string_view(scratch);
}

}  // namespace

std::string GetScriptVariable(std::string_view name) { return Store().GetValue(name); }

void SetScriptVariable(std::string_view name, std::string_view value, std::string_view origin) {
  // An empty name is ignored. A new name is stored as given, not upper-cased, and its origin is
  // not passed on; an existing one goes through the checked path, so the silent-mode preset rule
  // applies.
  if (name.empty()) return;
  if (IsOwnReference(name, value)) value = {};
  if (ScriptVariableExists(name)) {
    SetScriptVariableChecked(name, value, origin);
  } else {
    Store().SetVariable(name, value);
  }
}

bool IsCommandLinePreset(std::string_view name) {
  const std::vector<std::string>& list = CommandLineAssignments;
  // Only even indices are names: in ["A","1","B","2"], "A" and "B" match and the values are never
  // compared.
  for (std::size_t i = 0; i < list.size(); i += 2) {
    if (platform::EqualsTextIgnoringCase(list[i], name)) return true;
  }
  return false;
}

void SetScriptVariableChecked(std::string_view name, std::string_view value,
                              std::string_view origin) {
  std::string upper;
  // In silent mode the Latin upper-cased name is used both for the preset test and for the write.
  if (SilentMode.load(std::memory_order_relaxed)) {
    upper = platform::LatinUpper(name);
    name = upper;
    if (origin != kOriginInjectOverrideCommandLine && IsCommandLinePreset(name)) return;
  }
  if (!ReplaceValue(name, value)) SetScriptVariable(name, value, origin);
}

void CreateResultVariable(std::string_view name, std::string_view origin) {
  if (name.empty() || ScriptVariableExists(name)) return;
  // Creates the variable only when it is missing, with an upper-cased name and the value ''.
  SetScriptVariable(platform::LatinUpper(name), "", origin);
}

bool ReplaceResultVariable(std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  // Silent mode writes under the upper-cased name, unless the command line preset it: for an
  // ASCII name that is the variable the name finds, and the preset test needs no upper-casing.
  // Any other name takes the long road.
  if (SilentMode.load(std::memory_order_relaxed) &&
      (!platform::IsAscii(name) ||
       (!CommandLineAssignments.empty() && IsCommandLinePreset(name)))) {
    // False sends the caller along the long road of creating the variable and then making the
    // checked write, where the upper-casing and the preset test happen.
    return false;
  }
  return ReplaceValue(name, value);
}

void SetResultVariable(std::string_view name, std::string_view value, std::string_view origin) {
  // The in-place replace is tried first; only when it fails is the variable created if missing and
  // then given its value by the checked write.
  if (ReplaceResultVariable(name, value)) return;
  CreateResultVariable(name, origin);
  SetScriptVariableChecked(name, value, origin);
}

// The hash is worked out once here, so repeated writes to the same result skip it.
TResultName::TResultName(std::string_view name)
    : Name(name), Hash(Store().HashOf(name)), Ascii(platform::IsAscii(name)) {}

namespace {

// Whether a result may replace the variable's value in place (else it takes the long road).
// Silent mode writes under the upper-cased name, unless the command line preset it.
bool ResultReplaceable(const TResultName& name) {
  if (name.Name.empty()) return false;
  // The empty test on CommandLineAssignments spares the preset search in the usual case.
  return !SilentMode.load(std::memory_order_relaxed) ||
         (name.Ascii && (CommandLineAssignments.empty() || !IsCommandLinePreset(name.Name)));
}

}  // namespace

// ReplaceResultVariable(name.Name, value) with the name's facts worked out before.
bool ReplaceResultVariable(const TResultName& name, std::string_view value) {
  if (!ResultReplaceable(name)) return false;
  return Store().Replace(name.Name, name.Hash,
                         IsOwnReference(name.Name, value) ? std::string_view() : value);
}

// A value without "$" is never the name's own reference.
bool ReplaceResultVariable(const TResultName& name, std::string_view value,
                           const TValueShape& shape) {
  // Only a value holding "$" can be the own reference, so only that one takes the path with the
  // test.
  if (shape.HoldsDollar) return ReplaceResultVariable(name, value);
  return ResultReplaceable(name) && Store().Replace(name.Name, name.Hash, value, shape);
}

// Likewise: only a value without "$" is copied.
bool CopyIntoResultVariable(const TResultName& name, std::string_view from,
                            std::uint32_t fromHash) {
  return ResultReplaceable(name) && Store().CopyPlainValue(from, fromHash, name.Name, name.Hash);
}

void SetResultVariable(const TResultName& name, std::string_view value, std::string_view origin) {
  if (ReplaceResultVariable(name, value)) return;
  CreateResultVariable(name.Name, origin);
  SetScriptVariableChecked(name.Name, value, origin);
}

std::string ResolveVariableReference(std::string_view text) {
  std::string scratch;
  const std::string_view name = ReferencedName(text, scratch);
  // An undefined name gives the kUndefinedReference text, while ResolveVariableOrEmpty gives ''
  // for the same case.
  if (!ScriptVariableExists(name)) return std::string(kUndefinedReference);
  return Store().ExpandedValue(name);
}

std::string ResolveVariableOrEmpty(std::string_view text) {
  std::string scratch;
  const std::string_view name = ReferencedName(text, scratch);
  if (!ScriptVariableExists(name)) return {};
  return Store().ExpandedValue(name);
}

std::string ExpandVariables(std::string_view text) { return Store().Expand(text); }

std::string ExpandVariablesQuoted(std::string_view text) { return Store().ExpandQuoted(text); }

std::string DecodeNewLines(std::string_view text) {
  std::string out;
  std::size_t from = 0;
  // The scan jumps from one '$' to the next and matches the new-line token with case ignored; a
  // '$' that starts no token is kept as it is.
  for (std::size_t i = text.find('$'); i != std::string_view::npos; i = text.find('$', i)) {
    if (text.size() - i >= kNewLineToken.size() &&
        platform::AsciiEqualsIgnoringCase(text.substr(i, kNewLineToken.size()), kNewLineToken)) {
      out.append(text, from, i - from);
      out.append("\r\n");
      i += kNewLineToken.size();
      from = i;
    } else {
      ++i;
    }
  }
  // from stays 0 only when no token was found, so the text comes back unchanged.
  if (from == 0) return std::string(text);
  out.append(text, from);
  return out;
}

std::string EncodeNewLines(std::string_view text) {
  std::string out;
  std::size_t from = 0;
  // Only CR LF pairs become the token; a lone CR or LF stays as it is.
  for (std::size_t i = text.find("\r\n"); i != std::string_view::npos;
       i = text.find("\r\n", from)) {
    out.append(text, from, i - from);
    out.append(kNewLineToken);
    from = i + 2;
  }
  if (from == 0) return std::string(text);
  out.append(text, from);
  return out;
}

std::string FormatCommaText(const std::vector<std::string>& items) {
  // Without the quotes a single empty item would be written as "", which ParseCommaText reads back
  // as no items at all.
  if (items.size() == 1 && items[0].empty()) return "\"\"";
  std::string out;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k > 0) out.push_back(',');
    const std::string& item = items[k];
    // Other empty items are written as nothing between commas: ["", "a"] gives ",a" and ["a", ""]
    // gives "a,", both of which parse back the same.
    if (!NeedsQuotes(item)) {
      out.append(item);
      continue;
    }
    out.push_back('"');
    // Quotes inside are doubled: say "hi" is written as "say ""hi""" in quotes.
    for (const char c : item) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  return out;
}

std::vector<std::string> ParseCommaText(std::string_view text) {
  std::vector<std::string> items;
  std::size_t p = 0;
  const std::size_t n = text.size();
  const auto skipBlanks = [&] {
    while (p < n && IsBlank(text[p])) ++p;
  };
  skipBlanks();
  // Blanks separate items just as commas do: "a b" gives two items; text after a closing quote
  // starts a new item, so "\"a\"b" gives "a" and "b"; a quote that is never closed runs to the
  // end.
  while (p < n) {
    std::string item;
    if (text[p] == '"') {
      // A quoted item runs to its closing quote (or the end); a doubled quote is one quote.
      ++p;
      while (p < n) {
        if (text[p] == '"') {
          if (p + 1 < n && text[p + 1] == '"') {
            item.push_back('"');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item.push_back(text[p++]);
      }
    } else {
      const std::size_t start = p;
      while (p < n && !IsBlank(text[p]) && text[p] != ',') ++p;
      item.assign(text.substr(start, p - start));
    }
    items.push_back(std::move(item));
    skipBlanks();
    if (p < n && text[p] == ',') {
      // Only a comma that is the very last character adds an empty item: "a," gives ["a", ""],
      // while "a, " gives just ["a"].
      if (p + 1 == n) items.emplace_back();
      ++p;
      skipBlanks();
    }
  }
  return items;
}

std::string SaveVariables() {
  std::vector<std::string> pairs;
  Store().GetPairs(pairs);
  return FormatCommaText(pairs);
}

void LoadVariables(std::string_view commaText) {
  ClearVariables();
  const std::vector<std::string> items = ParseCommaText(commaText);
  // Everything held before is cleared first; an odd last item has no value and is dropped, so
  // "A,1,B" sets only A.
  for (std::size_t k = 0; k + 1 < items.size(); k += 2) Store().SetVariable(items[k], items[k + 1]);
}

void ClearVariables() { Store().Clear(); }

void RunEvaluateExpression(std::string_view expression, std::string_view resultName,
                           std::string_view commandName) {
  const std::string origin = std::string(commandName) + std::string(kActionOriginSuffix);
  // A missing result is created upper-cased with '' first; the value then goes through the checked
  // write, so in silent mode a command-line preset keeps its value.
  if (!ScriptVariableExists(resultName)) {
    SetScriptVariable(platform::LatinUpper(resultName), "", origin);
  }
  // The expression has its variables expanded in the quoting form before it is evaluated.
  const std::string_view result = EvaluateExpression(ExpandVariablesQuoted(expression));
  SetScriptVariableChecked(resultName, result, origin);
}

}  // namespace qov::engine
