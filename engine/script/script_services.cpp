/*
 * Gives script commands what they read from the compiled script's global lists: build-constant
 * expansion, a statement's file-group id, translated texts, variable names written as "$NAME$" and
 * a statement's source position. Build constants are a flat list of name, value pairs: an even
 * line holds a name and the next line its value. Localization reads both its mode and its
 * translated text through ExpandBuildConstants. Group ids and the native-engine choice read
 * NativeCommandHeaders and GlobalVariableManager, so those must be loaded before a command asks.
 * The remaining helpers work only on the text they are given.
 */
#include "engine/script/script_services.h"

#include <charconv>
#include <stdexcept>

#include "engine/script/command_spec.h"
#include "engine/vars/VariableManager.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

// Big enough for any real script; only a runaway expansion reaches it.
constexpr std::size_t kMaxExpandedLength = std::size_t{1} << 20;

// Replaces every occurrence of `from` (case of A to Z ignored) left to right; inserted text is
// not searched again.
std::string ReplaceAllIgnoreCase(const std::string& text, std::string_view from,
                                 std::string_view to) {
  // Matches are found in a lowered copy but cut from the original text, so the lowering must keep
  // every byte at its position.
  const std::string haystack = platform::AsciiLower(text);
  const std::string needle = platform::AsciiLower(from);
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = haystack.find(needle, pos)) != std::string::npos;) {
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + needle.size();
  }
  // pos is still 0 only when nothing matched, so the input is returned as it stands.
  if (pos == 0) return text;
  out.append(text, pos);
  return out;
}

}  // namespace

std::string ExpandBuildConstants(std::string_view text, const THashedStringList& constants) {
  std::string result(text);
  if (result.find('#') == std::string::npos) return result;
  const std::size_t pairs = constants.Count() / 2;
  // Each pass resolves one more level of constants that name constants; a chain without a cycle
  // is at most `pairs` deep, so more passes only feed a cycle.
  for (std::size_t pass = 0; pass <= pairs; ++pass) {
    std::string next = result;
    bool tooLong = false;
    for (std::size_t k = 0; k + 1 < constants.Count(); k += 2) {
      // Constants are applied in list order within one pass, so a value that names a later
      // constant resolves in the same pass. With A = "#B#x" and B = "y", "#a#" becomes "#B#x" and
      // then "yx" in pass 0.
      next = ReplaceAllIgnoreCase(next, "#" + std::string(constants[k]) + "#", constants[k + 1]);
      if (next.size() > kMaxExpandedLength) {
        tooLong = true;
        break;
      }
    }
    // An unchanged pass means nothing more can resolve. A pass that grew too long is dropped, and
    // the previous pass's text is returned.
    if (tooLong || next == result) break;
    result = std::move(next);
    if (result.find('#') == std::string::npos) break;
  }
  return result;
}

std::string ExpandBuildConstants(std::string_view text) {
  return ExpandBuildConstants(text, BuildConstants);
}

bool WriteRegistryDataIsText(std::string_view stringFlag, std::string_view type) {
  const auto isTrue = [](std::string_view text) {
    return platform::AsciiEqualsIgnoringCase(text, "TRUE") || text == "-1";
  };
  // For example, flag "0" with type "EXPANDSTRING" gives false, and flag "0" with an empty type
  // gives true.
  if (isTrue(stringFlag)) return true;
  return !isTrue(type) && type != "EXPANDSTRING" && type != "APPEND" && type != "PREPEND" &&
         type != "BINARY";
}

std::string PackageShortcutName(std::string_view name) {
  // Six characters, not bytes: a cut inside a character would leave the package invalid UTF-8.
  std::size_t end = 0;
  // Only bytes that start a character are counted, and the loop stops on the seventh such byte, so
  // end is where the seventh character begins. For "  Tools Menu" the cut is "  Tool", trimmed to
  // "Tool", giving "Tool~1|  Tools Menu".
  for (int characters = 0; end < name.size(); ++end) {
    const bool continuation = (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80;
    if (!continuation && characters++ == 6) break;
  }
  std::string_view shortName = name.substr(0, end);
  while (!shortName.empty() && shortName.back() == ' ') shortName.remove_suffix(1);
  while (!shortName.empty() && shortName.front() == ' ') shortName.remove_prefix(1);
  return std::string(shortName) + "~1|" + std::string(name);
}

bool NativeEngineSelected() {
  return GlobalVariableManager != nullptr &&
         platform::AsciiEqualsIgnoringCase(GlobalVariableManager->GetValue("NATIVE_ENGINE"),
                                           "TRUE");
}

std::string GetStatementGroupId(const THashedStringList& commands, int index) {
  return GetStatementGroupId(commands, index, NativeEngineSelected());
}

std::string GetStatementGroupId(const THashedStringList& commands, int index, bool nativeEngine) {
  std::string groupId;
  bool lookUp = true;
  // On the native engine, a statement whose command lacks kCommandInstallsFileGroup gets '' and
  // never throws. An index outside commands looks up an empty command.
  if (nativeEngine) {
    const std::string_view command =
        index >= 0 && static_cast<std::size_t>(index) < commands.Count() ? commands[index] : "";
    const TCommandSpec* row = InstalledCommands().Find(command);
    lookUp = row != nullptr && row->Has(kCommandInstallsFileGroup);
    if (!lookUp) return groupId;
  }
  const int at = NativeCommandHeaders.IndexOf(std::to_string(index));
  if (at >= 1) groupId = NativeCommandHeaders[static_cast<std::size_t>(at) - 1];
  if (groupId.empty() && !SuppressGroupIdErrors) {
    throw std::runtime_error(std::string(kUnableToObtainCommandHeaders));
  }
  return groupId;
}

std::string LocalizeStatementText(std::string_view text, std::string_view headerKey, int textNo) {
  const std::string original(text);
  // "#LOCMODE#" coming back unchanged means there is no such build constant, which selects
  // NEWONLY.
  std::string mode = ExpandBuildConstants("#LOCMODE#");
  if (mode == "#LOCMODE#") mode = "NEWONLY";
  // In VARSONLY mode, only header keys holding both "VEDEDURU$" and "$VEDEDURU" are translated;
  // any other text is returned untouched.
  if (platform::AsciiEqualsIgnoringCase(mode, "VARSONLY") &&
      (headerKey.find("VEDEDURU$") == std::string_view::npos ||
       headerKey.find("$VEDEDURU") == std::string_view::npos)) {
    return original;
  }
  const int j = LanguageComponents.IndexOf(headerKey);
  if (j < 0) return original;
  const long long line = static_cast<long long>(j) + textNo - 1;
  auto valid = [line](const THashedStringList& list) {
    return line >= 0 && line < static_cast<long long>(list.Count());
  };
  if (platform::AsciiEqualsIgnoringCase(mode, "NEWONLY") &&
      (!valid(LanguageOriginals) || LanguageOriginals[static_cast<std::size_t>(line)] != text)) {
    return original;  // the script's text changed after the translation was made
  }
  if (!valid(LanguageTexts)) return original;
  // A translated text may itself hold "#NAME#" references, and they are expanded here.
  return ExpandBuildConstants(LanguageTexts[static_cast<std::size_t>(line)]);
}

std::string StripDollarSigns(std::string_view text) {
  if (text.empty() || text.front() != '$') return "";
  const std::string_view rest = text.substr(1);
  const std::size_t firstDollar = rest.find('$');
  // "$A$" gives "A". "$A$B$" gives '' because its first "$" after the opening one is not the last
  // byte. "$$" also gives ''.
  if (firstDollar == std::string_view::npos || firstDollar != rest.size() - 1) return "";
  return std::string(rest.substr(0, rest.size() - 1));
}

std::string_view VariableNameIn(std::string_view text) {
  // "$NAME$" with no other "$" names NAME; anything else is the name as written.
  if (text.size() > 2 && text.front() == '$' && text.find('$', 1) == text.size() - 1) {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

std::string VariableNameOf(std::string_view text) { return std::string(VariableNameIn(text)); }

TPersistTarget SplitPersistMarker(std::string_view text) {
  const std::size_t marker = text.find(kPersistMarker);
  if (marker == std::string_view::npos) return {text, false};
  // The flag is compared exactly, so a marker followed by "true" in lower case does not persist.
  return {text.substr(0, marker), text.substr(marker + kPersistMarker.size()) == "TRUE"};
}

std::string NotAnIntegerText(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid integer value";
}

bool ScriptVariableExists(std::string_view name) {
  return GlobalVariableManager != nullptr && GlobalVariableManager->Exists(name);
}

TStatementSource GetStatementSource(const TTextLines& sources, int pc) {
  TStatementSource source;
  if (pc < 1 || static_cast<std::size_t>(pc) > sources.Count()) return source;
  const std::string_view line = sources[static_cast<std::size_t>(pc) - 1];
  const std::size_t star = line.find('*');
  if (star == std::string_view::npos) return source;
  std::string file(line.substr(0, star));
  const std::size_t slash = file.find_last_of("\\/:");
  if (slash != std::string::npos) file.erase(0, slash + 1);
  const std::size_t dot = file.rfind('.');
  if (dot != std::string::npos) file.erase(dot);
  source.File = file;
  long long number = 0;
  const char* first = line.data() + star + 1;
  const char* last = line.data() + line.size();
  const auto [end, ec] = std::from_chars(first, last, number);
  if (ec != std::errc() || end != last || number < -2147483648LL || number > 2147483647LL) {
    number = 0;
  }
  source.Line = number + 1;
  return source;
}

}  // namespace qov::engine
