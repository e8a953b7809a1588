// qovreg: the command-line registry tool of the emulated machine, in the manner of reg.exe.
//
//   qovreg query  KEY [/v NAME | /ve] [/reg:32 | /reg:64]
//   qovreg add    KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f] [/reg:32 | /reg:64]
//   qovreg delete KEY [/v NAME | /ve | /va] [/f] [/reg:32 | /reg:64]
//   qovreg OPERATION /?   (that operation's help)
//   qovreg export KEY FILE [/y] [/reg:32 | /reg:64]
//   qovreg import FILE [/reg:32 | /reg:64]
//
// The machine is the prefix that QOV_PREFIX names. Like reg.exe on 64-bit Windows the tool sees
// the 64-bit view unless /reg:32 asks for the other. Exit code 0 on success, 1 with a message on
// stderr otherwise.

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/prefix/prefix.h"
#include "platform/registry/reg_file.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "tools/help_switch.h"

namespace qov::platform {
namespace {

constexpr std::string_view kSuccess = "The operation completed successfully.";
constexpr std::string_view kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.";
constexpr std::string_view kDefaultName = "(Default)";
constexpr std::string_view kUsage =
    "Usage:\n"
    "  qovreg query  KEY [/v NAME | /ve | /s] [/reg:32 | /reg:64]\n"
    "  qovreg add    KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
    "                [/reg:32 | /reg:64]\n"
    "  qovreg delete KEY [/v NAME | /ve | /va] [/f] [/reg:32 | /reg:64]\n"
    "  qovreg export KEY FILE [/y] [/reg:32 | /reg:64]\n"
    "  qovreg import FILE [/reg:32 | /reg:64]\n"
    "  qovreg OPERATION /?\n"
    "KEY is ROOT\\SubKey with ROOT one of HKLM, HKCU, HKCR, HKU, HKCC (or the long names).\n";

// Each operation's own help, as "qovreg OPERATION /?" prints it.
struct OperationHelp {
  std::string_view operation;
  std::string_view text;
};
constexpr std::string_view kViewHelp =
    "  /reg:32    the 32-bit view of the registry\n"
    "  /reg:64    the 64-bit view (the default)\n";
constexpr OperationHelp kOperationHelp[] = {
    {"QUERY",
     "qovreg query KEY [/v NAME | /ve | /s] [/reg:32 | /reg:64]\n"
     "  KEY        ROOT\\SubKey, ROOT one of HKLM, HKCU, HKCR, HKU, HKCC\n"
     "  /v NAME    the value NAME only\n"
     "  /ve        the default value (empty name) only\n"
     "  /s         the key and all its sub-keys, depth first\n"},
    {"ADD",
     "qovreg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f] [/reg:32 | /reg:64]\n"
     "  KEY        ROOT\\SubKey, ROOT one of HKLM, HKCU, HKCR, HKU, HKCC\n"
     "  /v NAME    the value to add\n"
     "  /ve        the default value (empty name); also without /v\n"
     "  /t TYPE    REG_SZ (the default), REG_MULTI_SZ, REG_EXPAND_SZ, REG_DWORD, REG_QWORD,\n"
     "             REG_BINARY or REG_NONE\n"
     "  /s SEPARATOR  the character between the items of REG_MULTI_SZ data (\"\\0\" without it)\n"
     "  /d DATA    the data\n"
     "  /f         overwrite an existing value without asking\n"},
    {"DELETE",
     "qovreg delete KEY [/v NAME | /ve | /va] [/f] [/reg:32 | /reg:64]\n"
     "  KEY        ROOT\\SubKey, ROOT one of HKLM, HKCU, HKCR, HKU, HKCC\n"
     "  /v NAME    the value NAME only\n"
     "  /ve        the default value (empty name) only\n"
     "  /va        all the values of the key; its sub-keys stay\n"
     "  /f         delete without asking\n"
     "  Without /v, /ve or /va the key goes with all its sub-keys.\n"},
    {"EXPORT",
     "qovreg export KEY FILE [/y] [/reg:32 | /reg:64]\n"
     "  KEY        ROOT\\SubKey, ROOT one of HKLM, HKCU, HKCR, HKU, HKCC\n"
     "  FILE       the .reg file to write\n"
     "  /y         overwrite an existing file without asking\n"},
    {"IMPORT",
     "qovreg import FILE [/reg:32 | /reg:64]\n"
     "  FILE       the .reg file to read\n"},
};

struct TypeName {
  std::uint32_t type;
  std::string_view name;
};
constexpr TypeName kTypeNames[] = {
    {kRegNone, "REG_NONE"},     {kRegSz, "REG_SZ"},       {kRegExpandSz, "REG_EXPAND_SZ"},
    {kRegBinary, "REG_BINARY"}, {kRegDword, "REG_DWORD"}, {kRegMultiSz, "REG_MULTI_SZ"},
    {kRegQword, "REG_QWORD"},
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string TypeToName(std::uint32_t type) {
  for (const auto& entry : kTypeNames) {
    if (entry.type == type) return std::string(entry.name);
  }
  return "REG_UNKNOWN(" + std::to_string(type) + ")";
}

std::optional<std::uint32_t> NameToType(std::string_view name) {
  const std::string upper = AsciiUpper(name);
  for (const auto& entry : kTypeNames) {
    if (entry.name == upper) return entry.type;
  }
  return std::nullopt;
}

std::string HexBytes(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// The data column as reg.exe prints it.
std::string FormatData(const RegValue& value) {
  char number[32];
  switch (value.type) {
    case kRegSz:
    case kRegExpandSz:
      return value.AsString();
    case kRegMultiSz: {
      std::string out;
      for (const auto& item : value.AsMultiString()) out += (out.empty() ? "" : "\\0") + item;
      return out;
    }
    case kRegDword:
      if (value.data.size() != 4) break;
      std::snprintf(number, sizeof number, "0x%" PRIx32, value.AsDword());
      return number;
    case kRegQword:
      if (value.data.size() != 8) break;
      std::snprintf(number, sizeof number, "0x%" PRIx64, value.AsQword());
      return number;
  }
  return HexBytes(value.data);
}

void PrintValue(std::string_view name, const RegValue& value) {
  std::cout << "    " << (name.empty() ? kDefaultName : name) << "    " << TypeToName(value.type)
            << "    " << FormatData(value) << "\n";
}

// Decimal, or hex with 0x, fitting `max`.
bool ParseNumber(std::string_view text, std::uint64_t max, std::uint64_t& number) {
  if (text.empty()) return false;
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  number = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    if (number > (max - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base)) {
      return false;
    }
    number = number * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  return true;
}

// The value that "add" writes for /t TYPE and /d DATA (nothing when /d is not given), as reg.exe
// writes it through the wide interface and a program reads it through the ANSI one.
RegValue MakeValue(std::uint32_t type, const std::optional<std::string>& given,
                   std::string_view separator = "\\0") {
  const std::string_view data = given ? std::string_view(*given) : std::string_view();
  std::uint64_t number = 0;
  switch (type) {
    case kRegSz:
    case kRegExpandSz:
      return RegValue::String(data, type);
    case kRegMultiSz: {
      // reg.exe's separator between the items is the two characters "\0", or the one /s
      // names. The stored form
      // cannot hold an empty item (an empty string ends the list), so one is refused; a "\0"
      // at the very end only closes the last item. No data at all is the empty list, one NUL.
      if (data.empty()) return RegValue{kRegMultiSz, std::string(1, '\0')};
      std::vector<std::string> items;
      size_t start = 0;
      while (true) {
        const size_t sep = data.find(separator, start);
        items.emplace_back(
            data.substr(start, sep == std::string_view::npos ? data.npos : sep - start));
        if (sep == std::string_view::npos) break;
        start = sep + separator.size();
      }
      if (items.size() > 1 && items.back().empty()) items.pop_back();
      if (std::find(items.begin(), items.end(), std::string()) != items.end() && items.size() > 1) {
        throw UsageError("ERROR: Invalid value for REG_MULTI_SZ: an item is empty: \"" +
                         std::string(data) + "\"");
      }
      return RegValue::MultiString(items);
    }
    case kRegNone: {
      // Nothing converts REG_NONE between the wide and the ANSI interface: a program reads the
      // UTF-16LE text that reg.exe wrote, with its wide NUL (that NUL alone without /d).
      RegValue value{kRegNone, Utf8ToUtf16Le(data)};
      value.data.append(2, '\0');
      return value;
    }
    case kRegDword:
      if (!given || data.empty() || !ParseNumber(data, 0xFFFFFFFFu, number)) {
        throw UsageError("ERROR: Invalid value for REG_DWORD: \"" + std::string(data) + "\"");
      }
      return RegValue::Dword(static_cast<std::uint32_t>(number));
    case kRegQword: {
      if (!given) return RegValue::Qword(0);
      // reg.exe takes a negative decimal number as its two's complement ("-1" is all bits set);
      // a sign before hex digits ("-0x1") it refuses.
      const bool negative = data.starts_with('-');
      const std::string_view digits = data.substr(negative ? 1 : 0);
      if (!ParseNumber(digits, UINT64_MAX, number) ||
          (negative && (digits.starts_with("0x") || digits.starts_with("0X")))) {
        throw UsageError("ERROR: Invalid value for REG_QWORD: \"" + std::string(data) + "\"");
      }
      return RegValue::Qword(negative ? ~number + 1 : number);
    }
    default: {
      // An odd number of digits: the first byte is the lone first digit, as reg.exe reads it.
      const std::string digits = (data.size() % 2 != 0 ? "0" : "") + std::string(data);
      std::string bytes;
      for (size_t i = 0; i < digits.size(); i += 2) {
        std::uint64_t byte;
        if (!ParseNumber("0x" + digits.substr(i, 2), 0xFF, byte)) {
          throw UsageError("ERROR: Binary data must be hex digits: \"" + std::string(data) + "\"");
        }
        bytes += static_cast<char>(byte);
      }
      RegValue value = RegValue::Binary(bytes);
      value.type = type;
      return value;
    }
  }
}

struct Options {
  std::string command;
  std::vector<std::string> positional;
  std::optional<std::string> valueName;  // /v NAME, or "" for /ve
  std::optional<std::string> type;
  std::optional<std::string> data;
  std::optional<std::string> separator;  // add /s
  bool allValues = false;                // delete /va
  bool force = false;
  bool overwriteFile = false;
  bool recursive = false;  // query /s
  bool view = false;       // /reg:32 or /reg:64 given
  std::uint32_t access = kKeyWow64_64Key;
};

// The switches each operation takes besides /reg:32 and /reg:64; any other is a syntax error.
struct OperationSwitches {
  std::string_view operation;
  std::string_view switches;  // " V VE T D F Y "
};
constexpr OperationSwitches kOperationSwitches[] = {
    {"QUERY", " V VE S "}, {"ADD", " V VE T S D F "}, {"DELETE", " V VE VA F "},
    {"EXPORT", " Y "},     {"IMPORT", " "},
};

bool TakesSwitch(std::string_view operation, const std::string& name) {
  for (const auto& entry : kOperationSwitches) {
    if (entry.operation == operation) {
      return entry.switches.find(" " + name + " ") != std::string_view::npos;
    }
  }
  return true;  // an unknown operation is reported as such
}

Options ParseArguments(int argc, char** argv) {
  if (argc < 2) throw UsageError("ERROR: Missing operation.");
  Options options;
  options.command = AsciiUpper(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // A host path such as /tmp/x.reg is no switch.
    const bool hostPath = !arg.empty() && arg[0] == '/' && arg.find_first_of("/.", 1) != arg.npos;
    const bool isSwitch = !arg.empty() && (arg[0] == '/' || arg[0] == '-') && !hostPath;
    const std::string name = isSwitch ? AsciiUpper(arg.substr(1)) : std::string();
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError("ERROR: " + arg + " needs a value.");
      return argv[++i];
    };
    auto setName = [&](std::string valueName) {
      if (options.valueName || options.allValues) {
        throw UsageError("ERROR: Invalid syntax: give /v, /ve or /va once.");
      }
      options.valueName = std::move(valueName);
    };
    // Like reg.exe: a switch given twice, or one the operation does not take, is a syntax
    // error, never "the last one wins".
    auto once = [&](bool given) {
      if (given) throw UsageError("ERROR: Invalid syntax: " + arg + " is given twice.");
      if (name.rfind("REG:", 0) != 0 && !TakesSwitch(options.command, name)) {
        throw UsageError("ERROR: Invalid syntax: " + arg + " does not go with " + argv[1] + ".");
      }
    };
    // reg.exe takes export's switches only after the key and the file names.
    if (isSwitch && options.command == "EXPORT" && options.positional.size() < 2) {
      throw UsageError("ERROR: Invalid syntax: " + arg + " comes before the key and file names.");
    }
    if (!isSwitch) {
      options.positional.push_back(arg);
    } else if (name == "V") {
      once(false);
      setName(next());
    } else if (name == "VE") {
      once(false);
      setName("");
    } else if (name == "T") {
      once(options.type.has_value());
      options.type = next();
    } else if (name == "D") {
      once(options.data.has_value());
      options.data = next();
    } else if (name == "F") {
      once(options.force);
      options.force = true;
    } else if (name == "S" && options.command == "ADD") {
      once(options.separator.has_value());
      options.separator = next();
      if (options.separator->size() != 1) {
        throw UsageError("ERROR: Invalid syntax: the separator of /s is one character.");
      }
    } else if (name == "S") {
      once(options.recursive);
      options.recursive = true;
    } else if (name == "VA") {
      once(options.allValues);
      if (options.valueName) throw UsageError("ERROR: Invalid syntax: give /v, /ve or /va once.");
      options.allValues = true;
    } else if (name == "Y") {
      once(options.overwriteFile);
      options.overwriteFile = true;
    } else if (name == "REG:32" || name == "REG:64") {
      once(options.view);
      options.view = true;
      options.access = name == "REG:32" ? kKeyWow64_32Key : kKeyWow64_64Key;
    } else {
      throw UsageError("ERROR: Invalid syntax: " + arg);
    }
  }
  return options;
}

struct KeyName {
  RegRoot root;
  std::string subKey;
  std::string display;  // long root name and the path as given
};

KeyName ParseKey(std::string_view text) {
  const size_t slash = text.find('\\');
  KeyName key{};
  if (!ParseRootName(text.substr(0, slash), key.root)) {
    throw UsageError("ERROR: Invalid key name: " + std::string(text));
  }
  if (slash != std::string_view::npos) key.subKey = std::string(text.substr(slash + 1));
  if (!key.subKey.empty() && key.subKey.back() == '\\') key.subKey.pop_back();
  // A last part that is empty ("key\\", and "HKCU\" too, as reg.exe has it) or ends in a blank
  // ("HKCU\ ") names no key.
  if ((slash != std::string_view::npos && key.subKey.empty()) ||
      (!key.subKey.empty() && (key.subKey.back() == '\\' || key.subKey.back() == ' '))) {
    throw UsageError("ERROR: Invalid key name: " + std::string(text));
  }
  key.display = RootLongName(key.root) + (key.subKey.empty() ? "" : "\\" + key.subKey);
  return key;
}

// reg.exe asks before it overwrites or deletes unless told /f; no answer counts as "no".
bool Confirm(const std::string& question) {
  std::cout << question << " (Yes/No)? " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  const std::string upper = AsciiUpper(answer);
  return upper == "Y" || upper == "YES";
}

int Fail(std::string_view message) {
  std::cerr << message << "\n";
  return 1;
}

int Report(WinError error) {
  switch (error) {
    case kErrorSuccess:
      std::cout << kSuccess << "\n";
      return 0;
    case kErrorFileNotFound:
      return Fail(kNotFound);
    case kErrorAccessDenied:
      return Fail("ERROR: Access is denied.");
    case kErrorInvalidParameter:
      return Fail("ERROR: Invalid key name.");
    default:
      return Fail("ERROR: The registry operation failed (Win32 error " + std::to_string(error) +
                  ").");
  }
}

void Expect(const Options& options, size_t positional) {
  if (options.positional.size() != positional) throw UsageError("ERROR: Invalid syntax.");
}

// The key's heading and values, a blank line, then each sub-key the same way, depth first.
WinError PrintTree(Registry& registry, RegRoot root, const std::string& subKey,
                   const std::string& display, std::uint32_t access) {
  std::vector<RegNamedValue> values;
  if (WinError error = registry.EnumValues(root, subKey, values, access)) return error;
  std::vector<std::string> children;
  if (WinError error = registry.EnumKeys(root, subKey, children, access)) return error;
  std::cout << display << "\n";
  for (const auto& value : values) PrintValue(value.name, value.value);
  std::cout << "\n";
  for (const auto& child : children) {
    const std::string childKey = subKey.empty() ? child : subKey + "\\" + child;
    if (WinError error = PrintTree(registry, root, childKey, display + "\\" + child, access)) {
      return error;
    }
  }
  return kErrorSuccess;
}

int Query(Registry& registry, const Options& options) {
  Expect(options, 1);
  const KeyName key = ParseKey(options.positional[0]);
  if (options.recursive) {
    if (options.valueName) throw UsageError("ERROR: Invalid syntax: /s lists whole keys.");
    if (WinError error = registry.OpenKey(key.root, key.subKey, options.access)) {
      return Report(error);
    }
    std::cout << "\n";
    const WinError error = PrintTree(registry, key.root, key.subKey, key.display, options.access);
    return error == kErrorSuccess ? 0 : Report(error);
  }
  if (options.valueName) {
    RegValue value;
    WinError error =
        registry.QueryValue(key.root, key.subKey, *options.valueName, value, options.access);
    if (error == kErrorFileNotFound && options.valueName->empty() &&
        registry.OpenKey(key.root, key.subKey, options.access) == kErrorSuccess) {
      std::cout << "\n"
                << key.display << "\n    " << kDefaultName << "    REG_SZ    (value not set)\n\n";
      return 0;
    }
    if (error) return Report(error);
    std::cout << "\n" << key.display << "\n";
    PrintValue(*options.valueName, value);
    std::cout << "\n";
    return 0;
  }
  std::vector<RegNamedValue> values;
  if (WinError error = registry.EnumValues(key.root, key.subKey, values, options.access)) {
    return Report(error);
  }
  std::vector<std::string> children;
  if (WinError error = registry.EnumKeys(key.root, key.subKey, children, options.access)) {
    return Report(error);
  }
  // A key without values prints no heading of its own, only its sub-keys after a blank line.
  std::cout << "\n";
  if (!values.empty()) {
    std::cout << key.display << "\n";
    for (const auto& value : values) PrintValue(value.name, value.value);
    std::cout << "\n";
  }
  for (const auto& child : children) std::cout << key.display << "\\" << child << "\n";
  return 0;
}

int Add(Registry& registry, const Options& options) {
  Expect(options, 1);
  const KeyName key = ParseKey(options.positional[0]);
  // Without /v the value is the key's default one: reg.exe sets it (to an empty REG_SZ when no
  // /d is given) rather than only creating the key.
  std::uint32_t type = kRegSz;
  if (options.type) {
    const auto parsed = NameToType(*options.type);
    if (!parsed) throw UsageError("ERROR: Invalid type: " + *options.type);
    type = *parsed;
  }
  const RegValue value = options.separator ? MakeValue(type, options.data, *options.separator)
                                           : MakeValue(type, options.data);
  const std::string name = options.valueName.value_or("");
  RegValue existing;
  if (!options.force &&
      registry.QueryValue(key.root, key.subKey, name, existing, options.access) == kErrorSuccess &&
      !Confirm("Value " + std::string(name.empty() ? kDefaultName : name) + " exists, overwrite")) {
    return Fail("The operation was cancelled.");
  }
  return Report(registry.CreateKeyAndSetValue(key.root, key.subKey, name, value, options.access));
}

int Delete(Registry& registry, const Options& options) {
  Expect(options, 1);
  const KeyName key = ParseKey(options.positional[0]);
  if (options.valueName) {
    const std::string& name = *options.valueName;
    if (!options.force &&
        !Confirm("Delete the registry value " + std::string(name.empty() ? kDefaultName : name))) {
      return Fail("The operation was cancelled.");
    }
    return Report(registry.DeleteValue(key.root, key.subKey, name, options.access));
  }
  if (options.allValues) {
    std::vector<RegNamedValue> values;
    if (WinError error = registry.EnumValues(key.root, key.subKey, values, options.access)) {
      return Report(error);
    }
    if (!options.force && !Confirm("Delete all values under the registry key " + key.display)) {
      return Fail("The operation was cancelled.");
    }
    for (const auto& value : values) {
      if (WinError error = registry.DeleteValue(key.root, key.subKey, value.name, options.access)) {
        return Report(error);
      }
    }
    return Report(kErrorSuccess);
  }
  if (key.subKey.empty()) return Fail("ERROR: A root key cannot be deleted.");
  if (registry.OpenKey(key.root, key.subKey, options.access) != kErrorSuccess) {
    return Fail(kNotFound);
  }
  if (!options.force && !Confirm("Permanently delete the registry key " + key.display)) {
    return Fail("The operation was cancelled.");
  }
  return Report(registry.DeleteTree(key.root, key.subKey, options.access));
}

int Export(Registry& registry, const Options& options) {
  Expect(options, 2);
  const KeyName key = ParseKey(options.positional[0]);
  const std::filesystem::path file = options.positional[1];
  std::error_code ignored;
  if (!options.overwriteFile && std::filesystem::exists(file, ignored) &&
      !Confirm("File " + file.string() + " already exists. Overwrite")) {
    return Fail("The operation was cancelled.");
  }
  return Report(ExportRegFile(registry, key.root, key.subKey, file, options.access));
}

int Import(Registry& registry, const Options& options) {
  Expect(options, 1);
  return Report(ImportRegFile(registry, options.positional[0], options.access));
}

int Run(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[2]) == "/?") {
    for (const auto& entry : kOperationHelp) {
      if (entry.operation == AsciiUpper(argv[1])) {
        std::cout << entry.text << kViewHelp;
        return 0;
      }
    }
  }
  const Options options = ParseArguments(argc, argv);
  using Command = int (*)(Registry&, const Options&);
  struct Entry {
    std::string_view name;
    Command run;
  };
  static constexpr Entry kCommands[] = {
      {"QUERY", Query}, {"ADD", Add}, {"DELETE", Delete}, {"EXPORT", Export}, {"IMPORT", Import},
  };
  for (const auto& entry : kCommands) {
    if (entry.name == options.command)
      return entry.run(Prefix::Current().MachineRegistry(), options);
  }
  throw UsageError("ERROR: Invalid operation: " + std::string(argv[1]));
}

}  // namespace
}  // namespace qov::platform

int main(int argc, char** argv) {
  if (argc == 2 && qov::tools::IsHelpSwitch(argv[1])) {
    std::cout << qov::platform::kUsage;
    return 0;
  }
  try {
    return qov::platform::Run(argc, argv);
  } catch (const qov::platform::UsageError& error) {
    std::cerr << error.what() << "\n";
    return 1;
  } catch (const std::exception& error) {
    std::cerr << "ERROR: " << error.what() << "\n";
    return 1;
  }
}
