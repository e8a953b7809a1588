#include "actions/native/native_registry_actions.h"

#include <charconv>
#include <cstdint>
#include <string>

#include "actions/native/native_undo_names.h"
#include "engine/services/uRegEx.h"
#include "engine/services/utility.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace {

using engine::RegistryViewFlag;
using platform::WinError;

constexpr std::int64_t kWriteRegistryWeight = 512;
constexpr std::int64_t kWeightPerNewKey = 512;
// ERROR_INVALID_USER_BUFFER: what the system reports for data that is no DWORD.
constexpr WinError kErrorNotADword = 1700;

std::string RootName(std::uint32_t root) {
  return platform::RootLongName(static_cast<platform::RegRoot>(root));
}

std::string JoinPath(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) {
    if (part.empty()) continue;
    if (!text.empty()) text += '\\';
    text += part;
  }
  return text;
}

std::string ParentKey(std::string_view key) {
  const std::size_t slash = key.rfind('\\');
  return slash == std::string_view::npos ? std::string() : std::string(key.substr(0, slash));
}

// The levels of key that do not exist yet, deepest first.
std::vector<std::string> MissingKeyLevels(std::uint32_t root, std::string key) {
  std::vector<std::string> levels;
  while (!key.empty() && !engine::RegistryKeyExists(root, key)) {
    levels.push_back(key);
    key = ParentKey(key);
  }
  return levels;
}

std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

bool FromHex(std::string_view hex, std::string& bytes) {
  if (hex.size() % 2 != 0) return false;
  bytes.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    const auto [ptr, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    if (ec != std::errc() || ptr != hex.data() + i + 2) return false;
    bytes += static_cast<char>(value);
  }
  return true;
}

bool ParseDword(std::string_view text, std::uint32_t& value) {
  // Decimal, optionally negative (stored as its 32-bit pattern), as StrToInt reads it.
  std::int64_t number = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return false;
  if (number < INT32_MIN || number > UINT32_MAX) return false;
  value = static_cast<std::uint32_t>(number);
  return true;
}

WinError WriteTyped(std::uint32_t root, const std::string& key, const std::string& name,
                    const std::string& data, const std::string& type) {
  std::int32_t error = 0;
  if (type == "STRING") {
    engine::RegistryWriteString(root, key, name, data, error);
  } else if (type == "INTEGER") {
    std::uint32_t value = 0;
    if (!ParseDword(data, value)) return kErrorNotADword;
    engine::RegistryWriteDWord(root, key, name, value, error);
  } else if (type == "EXPANDSTRING") {
    engine::RegistryWriteExpandString(root, key, name, data, error);
  } else if (type == "APPEND" || type == "PREPEND") {
    std::string old;
    std::int32_t readError = 0;
    engine::RegistryReadMultiString(root, key, name, old, readError);
    std::string text;
    for (const std::string& item :
         platform::WithMultiStringItem(platform::MultiStringItems(old), data, type == "APPEND")) {
      if (!text.empty()) text += '\0';
      text += item;
    }
    engine::RegistryWriteMultiString(root, key, name, text, error);
  } else if (type == "BINARY") {
    engine::TByteArray bytes;
    engine::HexToBytes(data, bytes);
    engine::RegistryWriteBinary(root, key, name, bytes, error);
  } else {
    return kSilentFailure;  // an unknown type fails without a question
  }
  return error;
}

bool PerformWriteRegistry(TNativeActionContext& context, const TNativeItems& items) {
  if (items.size() < 6) return true;
  const bool keep = items[0] == "TRUE";
  std::uint32_t root = 0;
  if (!RootFromIndex(items[1], root)) return true;
  const std::string& key = items[2];
  const std::string& name = items[3];
  const std::string& data = items[4];
  const std::string& type = items[5];
  // Progress, prompts and the trace show what is written, but never a secret's value.
  const std::string shownData =
      platform::IsSecretName(name) ? std::string() : platform::MaskCredentials(data);
  const std::string stepText = JoinPath({RootName(root), key, name}) + "\\" + shownData;
  if (!context.StepProgress(stepText, kWriteRegistryWeight)) return false;

  bool recorded = false;
  if (!keep && context.UndoLogging()) {
    RecordRegistryWriteUndo(context, root, key, name);
    recorded = true;
  }
  const TStepResult result =
      context.Attempt([&] { return WriteTyped(root, key, name, data, type); }, stepText);
  return EndPerformStep(context, result, recorded,
                        RootName(root) + "\\" + key + "\\" + name + "=" + shownData);
}

bool IsRegistryKeyEmpty(std::uint32_t root, const std::string& key) {
  std::vector<std::string> subKeys;
  std::vector<platform::RegNamedValue> values;
  const auto& registry = platform::MachineRegistry();
  const auto r = static_cast<platform::RegRoot>(root);
  if (registry.EnumKeys(r, key, subKeys, RegistryViewFlag) != platform::kErrorSuccess) {
    return false;
  }
  if (registry.EnumValues(r, key, values, RegistryViewFlag) != platform::kErrorSuccess) {
    return false;
  }
  return subKeys.empty() && values.empty();
}

bool UndoDeleteRegistry(TNativeActionContext& context, const TNativeItems& items,
                        std::int64_t weight) {
  std::uint32_t root = 0;
  if (items.size() < 3 || !RootFromHandleText(items[0], root)) return true;
  const std::string& key = items[1];
  const std::string& name = items[2];
  const std::string object = RootName(root) + "\\" + key + "\\" + name;
  const TStepResult result = context.Attempt(
      [&]() -> WinError {
        std::int32_t error = 0;
        if (engine::RegistryDeleteValue(root, key, name, error)) return platform::kErrorSuccess;
        // A value or key that is gone counts as undone.
        if (error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound) {
          return platform::kErrorSuccess;
        }
        return error;
      },
      object);
  if (result == TStepResult::Cancelled) return false;
  if (result == TStepResult::Done) context.TraceStep(object, 10);
  for (std::size_t i = 3; i < items.size(); ++i) {
    const std::string& level = items[i];
    if (!engine::RegistryKeyExists(root, level)) continue;
    // A key that now holds something written by someone else stays.
    if (!IsRegistryKeyEmpty(root, level)) {
      context.TraceStep(RootName(root) + "\\" + level + std::string(kKeptNotEmpty), 10);
      continue;
    }
    const TStepResult removed = context.Attempt(
        [&]() -> WinError {
          std::int32_t error = 0;
          if (engine::RegistryDeleteKey(root, level, error) ||
              error == platform::kErrorFileNotFound) {
            return platform::kErrorSuccess;
          }
          return error;
        },
        RootName(root) + "\\" + level);
    if (removed == TStepResult::Cancelled) return false;
    if (removed == TStepResult::Done) context.TraceStep(RootName(root) + "\\" + level, 10);
  }
  context.StepProgress(object, weight);
  return true;
}

bool UndoRestoreRegistry(TNativeActionContext& context, const TNativeItems& items,
                         std::int64_t weight) {
  std::uint32_t root = 0;
  std::uint32_t type = 0;
  std::string bytes;
  if (items.size() < 5 || !RootFromHandleText(items[0], root) || !ParseDword(items[3], type) ||
      !FromHex(items[4], bytes)) {
    return true;
  }
  const std::string& key = items[1];
  const std::string& name = items[2];
  const std::string object = RootName(root) + "\\" + key + "\\" + name;
  const TStepResult result = context.Attempt(
      [&]() -> WinError {
        std::int32_t error = 0;
        engine::RegistryWriteValue(root, key, name, type, bytes.data(),
                                   static_cast<std::uint32_t>(bytes.size()), error);
        return error;
      },
      object);
  return EndUndoStep(context, result, object, weight, 10);
}

constexpr TNativeActionRow kActionRows[] = {
    {"Write Registry", kWriteRegistryWeight, PerformWriteRegistry},
};

constexpr TNativeUndoRow kUndoRows[] = {
    {.Name = kUndoDeleteRegistry, .Undo = UndoDeleteRegistry, .Keep = KeepRegistryValue},
    {.Name = kUndoRestoreRegistry,
     .Undo = UndoRestoreRegistry,
     .Durable = true,
     .Keep = KeepRegistryValue},
};

}  // namespace

void KeepRegistryValue(TNativeActionContext& context, const TNativeItems& items) {
  std::uint32_t root = 0;
  if (items.size() < 3 || !RootFromHandleText(items[0], root)) return;
  RecordRegistryWriteUndo(context, root, items[1], items[2]);
}

void RecordRegistryWriteUndo(TNativeActionContext& context, std::uint32_t root,
                             const std::string& key, const std::string& name) {
  platform::RegValue old;
  if (platform::MachineRegistry().QueryValue(static_cast<platform::RegRoot>(root), key, name, old,
                                             RegistryViewFlag) == platform::kErrorSuccess) {
    // The value is there: the undo puts its old type and bytes back.
    context.RecordUndo(kUndoRestoreRegistry,
                       {RootHandleText(root), key, name, std::to_string(old.type), ToHex(old.data)},
                       kWriteRegistryWeight);
    return;
  }
  TNativeItems undo = {RootHandleText(root), key, name};
  const std::vector<std::string> levels = MissingKeyLevels(root, key);
  undo.insert(undo.end(), levels.begin(), levels.end());
  context.RecordUndo(kUndoDeleteRegistry, undo,
                     kWriteRegistryWeight + kWeightPerNewKey * std::int64_t(levels.size()));
}

bool RootFromIndex(std::string_view index, std::uint32_t& root) {
  if (index.size() != 1 || index[0] < '0' || index[0] > '3') return false;
  root = engine::kHkeyClassesRoot + static_cast<std::uint32_t>(index[0] - '0');
  return true;
}

std::string RootHandleText(std::uint32_t root) {
  return std::to_string(static_cast<std::int32_t>(root));
}

bool RootFromHandleText(std::string_view text, std::uint32_t& root) {
  std::int32_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return false;
  root = static_cast<std::uint32_t>(value);
  return root >= engine::kHkeyClassesRoot && root <= engine::kHkeyCurrentConfig;
}

std::span<const TNativeActionRow> RegistryActionRows() { return kActionRows; }
std::span<const TNativeUndoRow> RegistryUndoRows() { return kUndoRows; }

}  // namespace qov::actions
