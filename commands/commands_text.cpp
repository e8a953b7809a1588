// "Get Temporary File", "Localization Variable", "Convert Path", "Convert Case",
// "Replace String", "Extract Path" and "Parse String": commands that compute a text into a
// variable.

#include "commands/commands_text.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "commands/builtin_commands.h"
#include "engine/script/control_flow.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_run.h"
#include "engine/script/script_services.h"
#include "engine/script/validation.h"
#include "engine/services/file_utils.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/files/temp_folder.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

// Start of every temporary file name, as in "qov1A2F.tmp".
constexpr std::string_view kTempPrefix = "qov";
// The key for a localized value is this frame, then the variable name, then kLocalizationKeyEnd.
constexpr std::string_view kLocalizationKeyFrame = "VEDEDURU$";
constexpr std::string_view kLocalizationKeyEnd = "$VEDEDURU";

// Encodes each code point as 1 to 4 UTF-8 bytes by range; for example, U+00E9 becomes 0xC3 0xA9.
// The reserve is only a lower bound, for all-ASCII text.
std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u32string Upper(std::u32string text) {
  // Maps one code point at a time, so the length never changes. ReplaceText relies on this to
  // reuse positions found in the uppercased copy.
  for (char32_t& c : text) c = platform::LatinUpper(c);
  return text;
}

std::u32string Lower(std::u32string text) {
  for (char32_t& c : text) c = platform::LatinLower(c);
  return text;
}

// Copy(text, start, count) with 1-based positions, clamped as the runtime library clamps.
std::u32string Copy(const std::u32string& text, std::int64_t start, std::int64_t count) {
  // Copy("abcdef", 0, 3) clamps start to 1 and gives "abc". Copy("abc", 5, 1) gives ''. A count
  // past the end is cut by substr.
  if (start < 1) start = 1;
  if (count <= 0 || start > static_cast<std::int64_t>(text.size())) return {};
  return text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count));
}

std::int32_t RequireInt32(std::string_view text) {
  const std::optional<std::int32_t> value = ParseScriptInt32(text);
  // A parameter that is not a 32-bit integer stops the run with the parse message.
  if (!value) throw EScriptRunError(NotAnIntegerText(text));
  return *value;
}

// Trim: spaces and control characters off both ends.
std::u32string Trim(const std::u32string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && text[first] <= U' ') ++first;
  while (last > first && text[last - 1] <= U' ') --last;
  return text.substr(first, last - first);
}

std::string FileNamePart(std::string_view path) {
  // Splits after the last backslash or colon: "C:\a\b.txt" gives "b.txt", "C:x" gives "x", and a
  // text with neither is returned whole.
  const std::size_t at = path.find_last_of("\\:");
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

std::string FolderPart(std::string_view path) {
  // Keeps everything up to and including the last separator, so "C:\a\b.txt" gives "C:\a\"; with
  // no separator it returns ''.
  const std::size_t at = path.find_last_of("\\:");
  return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at + 1));
}

// "C:" for a drive letter, "\\server\share" for a UNC path, else ''.
std::string DrivePart(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return std::string(path.substr(0, 2));
  if (path.starts_with("\\\\")) {
    std::size_t at = 2;
    // Looks for the separators after the server and after the share. For "\\srv\share\dir" they
    // are at 5 and 11, which gives "\\srv\share". When either one is missing, the whole path is
    // returned.
    for (int found = 2; found < 4; ++found) {
      at = path.find('\\', at);
      if (at == std::string_view::npos) return std::string(path);
      ++at;
    }
    return std::string(path.substr(0, at - 1));
  }
  return {};
}

void DoGetTemporaryFile(TCommandContext& context) {
  const std::string name = VariableNameOf(context.Param(1));
  // A set TempFolder wins; only otherwise is the user's temp folder used, with a backslash
  // appended.
  std::string folder = TempFolder;
  if (folder.empty()) {
    platform::UserTempFolderHost();  // created private when missing
    folder = AppendBackslash(platform::UserTempFolder());
  }
  // The file is created on disk, so the name is taken before the variable is set.
  const std::string path = CreateTemporaryFile(folder, kTempPrefix);
  SetScriptVariable(platform::LatinUpper(name), path, context.Origin());
}

void DoLocalizationVariable(TCommandContext& context) {
  const std::string name = VariableNameOf(context.Param(1));
  const std::string& origin = context.Origin();
  CreateResultVariable(name, origin);
  std::string value(context.Param(2));
  // Without a selected language the statement's own value is used. In either case, variables are
  // expanded before storing.
  if (!SelectedLanguage.empty()) {
    const std::string key =
        std::string(kLocalizationKeyFrame) + name + std::string(kLocalizationKeyEnd);
    value = LocalizeStatementText(value, key, 1);
  }
  SetScriptVariableChecked(name, ExpandVariables(value), origin);
}

void DoConvertPath(TCommandContext& context) {
  const std::string_view name = context.Param(1);
  const std::string path = NormalizePath(GetScriptVariable(name));
  // The variable is rewritten in place: the flag gives the short form, and no flag gives the long
  // form.
  const std::string converted = context.Flag(2) ? GetShortPath(path) : GetLongPath(path);
  SetScriptVariableChecked(name, converted, context.Origin());
}

void DoConvertCase(TCommandContext& context) {
  const std::string_view name = context.Param(1);
  SetScriptVariableChecked(name, ConvertCaseText(GetScriptVariable(name), context.Flag(2)),
                           context.Origin());
}

void DoReplaceString(TCommandContext& context) {
  const std::string name = VariableNameOf(context.Param(1));
  // All three texts go through EncodeNewLines, so that the find and the variable's value are
  // compared in the same form.
  const std::string find = EncodeNewLines(context.Expanded(2));
  const std::string replacement = EncodeNewLines(context.Expanded(3));
  const std::string text = EncodeNewLines(GetScriptVariable(name));
  const std::string result = ReplaceText(text, find, replacement, context.Flag(4), context.Flag(5));
  SetScriptVariable(platform::LatinUpper(name), result, context.Origin());
}

void DoExtractPath(TCommandContext& context) {
  const std::string_view name = context.Param(1);
  const std::string path = NormalizePath(GetScriptVariable(name));
  // Checked before the variable is written, so a bad part number leaves the variable unchanged.
  const std::int32_t part = RequireInt32(context.Param(2));
  SetScriptVariableChecked(name, ExtractPathPart(path, part), context.Origin());
}

void DoParseString(TCommandContext& context) {
  const std::string source = NormalizePath(context.Expanded(1));
  const std::string delimiter = NormalizePath(context.Expanded(2));
  const std::string_view first = context.Param(3);
  const std::string_view second = context.Param(4);
  const std::string& origin = context.Origin();
  // Both result variables are created before the mode is parsed, so they exist even when
  // RequireInt32 throws.
  CreateResultVariable(first, origin);
  CreateResultVariable(second, origin);
  const std::int32_t mode = RequireInt32(context.Param(5));
  const TParsedParts parts =
      ParseStringParts(source, delimiter, mode, context.Flag(6), context.Flag(7));
  if (!first.empty()) SetScriptVariable(platform::LatinUpper(first), parts.First, origin);
  if (!second.empty()) SetScriptVariable(platform::LatinUpper(second), parts.Second, origin);
}

bool CheckParseString(TCheckContext& context) {
  // Parse String needs at least one of the two part names, because each empty name is skipped when
  // storing.
  if (context.Param(3).empty() && context.Param(4).empty()) {
    return context.Fail(std::string(kMsgVariableRequired));
  }
  return true;
}

// Trait given to every command here except "Get Temporary File".
constexpr unsigned kKeep = kCommandKeepsEngineCache;
constexpr TParamSpec kReadsVariable{"variable", kParamReads};

// In the order of ExtractPathPart.
constexpr TParamValue kPathParts[] = {
    {"0", "the file name"},
    {"1", "the file name without its extension"},
    {"2", "the extension"},
    {"3", "the folder, with its closing backslash"},
    {"4", "the parent folder"},
    {"5", "the drive (a UNC path's server and share)"},
    {"6", "the path with every doubled backslash made single"},
};
// In the order of ParseStringParts.
constexpr TParamValue kParseModes[] = {
    {"0", "split at the first delimiter"},
    {"1", "split at the last delimiter"},
    {"2", "the first N characters and the rest (the delimiter holds N)"},
    {"3", "the last N characters and the rest (the delimiter holds N)"},
};

const TCommandSpec kTextCommands[] = {
    {.Name = "Get Temporary File",
     .Params = {{"result", kParamDefines, kParamDollarForm}},
     .Run = DoGetTemporaryFile,
     .Traits = kCommandFsRedirectionOff},
    {.Name = "Localization Variable",
     .Params = {{"variable", kParamDefines, kParamDollarForm}, {"value"}},
     .Run = DoLocalizationVariable,
     .Traits = kKeep},
    {.Name = "Convert Path",
     .Params = {kReadsVariable, {"short form", kParamFlag}},
     .Run = DoConvertPath,
     .Traits = kKeep | kCommandFsRedirectionOff},
    {.Name = "Convert Case",
     .Params = {kReadsVariable, {"upper case", kParamFlag}},
     .Run = DoConvertCase,
     .Traits = kKeep},
    {.Name = "Replace String",
     .Params = {{"variable", kParamReads, kParamDollarForm},
                {"find"},
                {"replacement"},
                {"ignore case", kParamFlag},
                {"every one", kParamFlag}},
     .Run = DoReplaceString,
     .Traits = kKeep},
    {.Name = "Extract Path",
     .Params = {kReadsVariable, {"part", kParamNumber, kParamDefault, kPathParts}},
     .Run = DoExtractPath,
     .Traits = kKeep},
    {.Name = "Parse String",
     .Params = {{"text"},
                {"delimiter"},
                {"first part", kParamOptionalResult},
                {"second part", kParamOptionalResult},
                {"mode", kParamNumber, kParamDefault, kParseModes},
                {"trim", kParamFlag},
                {"ignore case", kParamFlag}},
     .Run = DoParseString,
     .Traits = kKeep,
     .Check = CheckParseString},
};

}  // namespace

// Starts from the low 16 bits of the steady clock and tries up to 0xFFFF names in turn, skipping
// 0. A tick ending in 0x1A2F tries "qov1A2F.tmp", then "qov1A30.tmp". After 0xFFFF it wraps to 1.
std::string CreateTemporaryFile(std::string_view folder, std::string_view prefix) {
  const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  unsigned unique = static_cast<unsigned>(tick) & 0xFFFF;
  for (unsigned tries = 0; tries < 0xFFFF; ++tries, unique = (unique + 1) & 0xFFFF) {
    if (unique == 0) unique = 1;
    char number[8];
    std::snprintf(number, sizeof number, "%X", unique);
    const std::string path = std::string(folder) + std::string(prefix) + number + ".tmp";
    platform::File file;
    // Only "file exists" moves on to the next number; any other error stops at once with its code.
    const platform::WinError error = platform::File::CreateExclusive(path, false, file);
    if (error == platform::kErrorSuccess) return path;
    if (error != platform::kErrorFileExists) {
      throw EScriptRunError("Cannot create a temporary file in " + std::string(folder) +
                            " (error " + std::to_string(error) + ")");
    }
  }
  throw EScriptRunError("No free temporary file name in " + std::string(folder));
}

std::string ConvertCaseText(std::string_view value, bool upper) {
  // The value is normalized as a path before its case changes.
  const std::string text = NormalizePath(value);
  return upper ? platform::LatinUpper(text) : platform::LatinLower(text);
}

std::string ReplaceText(std::string_view text, std::string_view find, std::string_view replacement,
                        bool ignoreCase, bool all) {
  const std::u32string source = platform::DecodeUtf8Lenient(text);
  std::u32string pattern = platform::DecodeUtf8Lenient(find);
  // An empty find text, or one longer than the text, returns the input unchanged without decoding
  // it again.
  if (pattern.empty() || pattern.size() > source.size()) return std::string(text);
  const std::u32string with = platform::DecodeUtf8Lenient(replacement);
  // The search runs on the uppercased copy, but pieces are copied from the source, so the text
  // around each match keeps its own case.
  const std::u32string searched = ignoreCase ? Upper(source) : source;
  if (ignoreCase) pattern = Upper(pattern);
  std::u32string out;
  std::size_t from = 0;
  for (std::size_t at = searched.find(pattern); at != std::u32string::npos;
       at = searched.find(pattern, from)) {
    out.append(source, from, at - from);
    out.append(with);
    // Matches do not overlap: replacing every "aa" in "aaa" gives the replacement followed by "a".
    from = at + pattern.size();
    if (!all) break;
  }
  out.append(source, from);
  return EncodeUtf8(out);
}

std::string ExtractPathPart(std::string_view path, std::int32_t part) {
  // For "C:\d\s\f.tar.gz": 0 gives "f.tar.gz", 2 gives "gz" (after the last dot; '' when there is
  // no dot), 3 gives "C:\d\s\", and 5 gives the drive "C:" with a backslash. Any other number
  // returns the path unchanged.
  switch (part) {
    case 0:
      return FileNamePart(path);
    case 1:
      return ExtractFileBaseName(FileNamePart(path));
    case 2: {
      const std::string name = FileNamePart(path);
      const std::size_t dot = name.find_last_of('.');
      return dot == std::string::npos ? std::string() : name.substr(dot + 1);
    }
    case 3:
      return AppendBackslash(FolderPart(path));
    case 4:
      // The trailing backslash is dropped first so that FolderPart steps one folder up: "C:\d\s\"
      // becomes "C:\d\s", which gives "C:\d\".
      return AppendBackslash(FolderPart(RemoveTrailingBackslash(FolderPart(path))));
    case 5:
      return AppendBackslash(DrivePart(path));
    case 6:
      return CollapseDoubleBackslashes(path);
    default:
      return std::string(path);
  }
}

// pos is a 1-based split point. The first part is characters 1 to pos-cut, and the second starts
// at pos+gap. Case folding uses copies of the same length, so positions found in them apply to the
// source.
TParsedParts ParseStringParts(std::string_view sourceText, std::string_view delimiterText,
                              std::int32_t mode, bool trim, bool ignoreCase) {
  const std::u32string source = platform::DecodeUtf8Lenient(sourceText);
  const std::u32string searched = ignoreCase ? Lower(source) : source;
  const std::u32string delimiter = platform::DecodeUtf8Lenient(delimiterText);
  const std::u32string sought = ignoreCase ? Lower(delimiter) : delimiter;
  const std::int64_t length = static_cast<std::int64_t>(source.size());

  std::int64_t pos = 0;
  std::int64_t gap = 1;
  std::int64_t cut = 1;
  bool split = true;
  switch (mode) {
    case 0: {
      gap = static_cast<std::int64_t>(sought.size());
      const std::size_t at = sought.empty() ? std::u32string::npos : searched.find(sought);
      // For "key=value" and "=", at is 3, pos is 4 and gap is 1, giving "key" and "value". With no
      // match, or an empty delimiter, pos is length+1, giving the whole text and ''.
      pos = at == std::u32string::npos ? length + 1 : static_cast<std::int64_t>(at) + 1;
      break;
    }
    case 1: {
      gap = static_cast<std::int64_t>(sought.size());
      const std::size_t at = sought.empty() ? std::u32string::npos : searched.rfind(sought);
      if (at == std::u32string::npos) {
        // With no match the text goes entirely to the second part: pos 1 and gap 0 give '' and the
        // whole text.
        pos = 1;
        gap = 0;
      } else {
        pos = static_cast<std::int64_t>(at) + 1;
      }
      break;
    }
    case 2: {
      cut = 0;
      const std::optional<std::int32_t> count = ParseScriptInt32(delimiterText);
      if (!count) {
        split = false;
      } else if (*count == 0) {
        pos = 1;
        cut = 1;
        gap = -1;
      } else {
        pos = *count;
      }
      break;
    }
    case 3: {
      cut = 0;
      const std::optional<std::int32_t> count = ParseScriptInt32(delimiterText);
      if (count) {
        // For "abcdef" and 2, pos is 4, giving "abcd" and "ef".
        pos = length - *count;
      } else {
        split = false;
      }
      break;
    }
    default:
      split = false;
  }
  // Mode 3 is left out because there pos 0 means the count equals the length, a valid split into
  // '' and the whole text.
  if (mode != 3 && pos == 0) split = false;

  TParsedParts parts;
  // With no split, both parts come back as empty strings.
  if (!split) return parts;
  std::u32string first = Copy(source, 1, pos - cut);
  std::u32string second = Copy(source, pos + gap, length);
  if (trim) {
    first = Trim(first);
    second = Trim(second);
  }
  parts.First = EncodeUtf8(first);
  parts.Second = EncodeUtf8(second);
  return parts;
}

// Gives the engine the whole table as a read-only view.
std::span<const TCommandSpec> TextCommands() { return kTextCommands; }

}  // namespace qov::engine
