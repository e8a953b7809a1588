#include "actions/native/native_registry_actions.h"

#include <charconv>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "actions/native/native_cache_folders.h"
#include "actions/native/native_shared_uses.h"
#include "actions/native/native_undo_names.h"
#include "engine/services/uRegEx.h"
#include "engine/services/utility.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/registry/shared_uses.h"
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

// What WriteTyped stores for a value that was not there; none for the list types, whose text
// the undo does not compare.
std::optional<platform::RegValue> WrittenValue(const std::string& data, const std::string& type) {
  if (type == "STRING") return platform::RegValue::String(data);
  if (type == "EXPANDSTRING") return platform::RegValue::String(data, platform::kRegExpandSz);
  if (type == "INTEGER") {
    std::uint32_t value = 0;
    if (!ParseDword(data, value)) return std::nullopt;
    return platform::RegValue::Dword(value);
  }
  if (type == "BINARY") {
    engine::TByteArray bytes;
    engine::HexToBytes(data, bytes);
    return platform::RegValue::Binary(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  return std::nullopt;
}

std::string ValueName(std::uint32_t root, const std::string& key, const std::string& name) {
  return platform::AsciiUpper(RootHandleText(root) + "|" + key + "|" + name);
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
    // A secret's value never reaches the log: its undo takes the value back as it always did.
    const std::optional<platform::RegValue> written =
        platform::IsSecretValue(name, data) ? std::nullopt : WrittenValue(data, type);
    RecordRegistryWriteUndo(context, root, key, name, written ? &*written : nullptr);
    recorded = true;
  }
  // The machine's and the user's values go into the shared record, which the package road reads
  // too, with the key levels the write makes.
  const bool shared =
      recorded && (root == engine::kHkeyLocalMachine || root == engine::kHkeyCurrentUser);
  const std::vector<std::string> madeLevels =
      shared ? MissingKeyLevels(root, key) : std::vector<std::string>();
  const TStepResult result =
      context.Attempt([&] { return WriteTyped(root, key, name, data, type); }, stepText);
  if (!EndPerformStep(context, result, recorded,
                      RootName(root) + "\\" + key + "\\" + name + "=" + shownData)) {
    return false;
  }
  if (result != TStepResult::Done || !shared) return true;
  const auto hive = static_cast<platform::RegRoot>(root);
  if (!RecordSharedUse(context, platform::RegistryValueUse(hive, key, name))) return false;
  for (const std::string& level : madeLevels) {
    if (level.find('\\') == std::string::npos) continue;
    if (!RecordSharedUse(context, platform::RegistryKeyUse(hive, level))) return false;
  }
  return true;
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

// The value the entry names, when it still holds what the product wrote (`written`: type and
// bytes as hex; none: whatever it holds).
bool HoldsWritten(std::uint32_t root, const std::string& key, const std::string& name,
                  const std::string* type, const std::string* hex) {
  if (!type || !hex) return true;
  platform::RegValue current;
  if (platform::MachineRegistry().QueryValue(static_cast<platform::RegRoot>(root), key, name,
                                             current,
                                             RegistryViewFlag) != platform::kErrorSuccess) {
    return true;  // gone: nothing of another product's to keep
  }
  return std::to_string(current.type) == *type && ToHex(current.data) == *hex;
}

// Deletes the value, then the new key levels that are empty now, deepest first.
bool DeleteValueAndLevels(TNativeActionContext& context, std::uint32_t root, const std::string& key,
                          const std::string& name, std::span<const std::string> levels,
                          std::int64_t weight) {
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
  for (const std::string& level : levels) {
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

bool UndoDeleteRegistry(TNativeActionContext& context, const TNativeItems& items,
                        std::int64_t weight) {
  std::uint32_t root = 0;
  if (items.size() < 3 || !RootFromHandleText(items[0], root)) return true;
  return DeleteValueAndLevels(context, root, items[1], items[2], std::span(items).subspan(3),
                              weight);
}

// A value another product wrote over since stays as that product left it (with the keys, which
// hold it).
bool UndoDeleteWrittenRegistry(TNativeActionContext& context, const TNativeItems& items,
                               std::int64_t weight) {
  std::uint32_t root = 0;
  if (items.size() < 5 || !RootFromHandleText(items[0], root)) return true;
  const std::string object = RootName(root) + "\\" + items[1] + "\\" + items[2];
  if (!HoldsWritten(root, items[1], items[2], &items[3], &items[4])) {
    return EndUndoStep(context, TStepResult::Skipped, object, weight, 10);
  }
  return DeleteValueAndLevels(context, root, items[1], items[2], std::span(items).subspan(5),
                              weight);
}

// What a "Restore Registry" undo (its items, with the root parsed) does with the value.
enum class TRestoreOutcome { Leave, Delete, Restore };
TRestoreOutcome RestoreOutcome(std::uint32_t root, const TNativeItems& items) {
  if (items.size() < 8) return TRestoreOutcome::Restore;
  if (!HoldsWritten(root, items[1], items[2], &items[5], &items[6])) return TRestoreOutcome::Leave;
  if (items[7] == "TRUE" &&
      !ProductMadeObjects().Values.count(ValueName(root, items[1], items[2]))) {
    return TRestoreOutcome::Delete;
  }
  return TRestoreOutcome::Restore;
}

// Items: the value, its old type and bytes, then (when the entry knows them) what the product
// wrote over it and whether the old value was another product's ("TRUE"). What someone wrote
// over the product's value stays; an old value of a product that is gone now does not come back.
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
  switch (RestoreOutcome(root, items)) {
    case TRestoreOutcome::Leave:
      return EndUndoStep(context, TStepResult::Skipped, object, weight, 10);
    case TRestoreOutcome::Delete:
      return DeleteValueAndLevels(context, root, key, name, std::span(items).subspan(8), weight);
    case TRestoreOutcome::Restore:
      break;
  }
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

// Items: the root (a number), the key, the view, then the tree as it was: "K" and the path of
// each key below (empty for the key itself), "V" with the path, name, type and bytes of each
// value. Without a "K" the key was not there.
bool UndoRestoreRegistryTree(TNativeActionContext& context, const TNativeItems& items,
                             std::int64_t weight) {
  std::uint32_t root = 0;
  std::uint32_t view = 0;
  if (items.size() < 3 || !ParseDword(items[0], root) || !ParseDword(items[2], view)) return true;
  const auto regRoot = static_cast<platform::RegRoot>(root);
  const std::string& key = items[1];
  const auto below = [&](const std::string& path) {
    return path.empty() ? key : key + "\\" + path;
  };
  const TStepResult result = context.Attempt(
      [&]() -> WinError {
        platform::Registry& registry = platform::MachineRegistry();
        const WinError gone = registry.DeleteTree(regRoot, key, view);
        if (gone != platform::kErrorSuccess && gone != platform::kErrorFileNotFound) return gone;
        for (std::size_t i = 3; i < items.size();) {
          if (items[i] == "K" && i + 1 < items.size()) {
            if (const WinError e = registry.CreateKey(regRoot, below(items[i + 1]), view)) return e;
            i += 2;
            continue;
          }
          platform::RegValue value;
          if (items[i] != "V" || i + 4 >= items.size() || !ParseDword(items[i + 3], value.type) ||
              !FromHex(items[i + 4], value.data)) {
            return kSilentFailure;
          }
          if (const WinError e =
                  registry.SetValue(regRoot, below(items[i + 1]), items[i + 2], value, view)) {
            return e;
          }
          i += 5;
        }
        return platform::kErrorSuccess;
      },
      key);
  return EndUndoStep(context, result, key, weight, 10);
}

// Items: the root, then keys, deepest first.
bool UndoMakeRegistryKey(TNativeActionContext& context, const TNativeItems& items,
                         std::int64_t weight) {
  std::uint32_t root = 0;
  if (items.size() < 2 || !RootFromHandleText(items[0], root)) return true;
  for (auto level = items.rbegin(); level != items.rend() - 1; ++level) {
    const TStepResult result = context.Attempt(
        [&] {
          return platform::MachineRegistry().CreateKey(static_cast<platform::RegRoot>(root), *level,
                                                       RegistryViewFlag);
        },
        RootName(root) + "\\" + *level);
    if (result == TStepResult::Cancelled) return false;
    if (result == TStepResult::Done) context.TraceStep(RootName(root) + "\\" + *level, 10);
  }
  context.StepProgress(items[1], weight);
  return true;
}

// The value the entry names as it is now (none: not there). Throws when it cannot be read: kept
// as absent, its put-back would delete it.
std::optional<platform::RegValue> CurrentValue(std::uint32_t root, const std::string& key,
                                               const std::string& name) {
  platform::RegValue value;
  const WinError read = platform::MachineRegistry().QueryValue(static_cast<platform::RegRoot>(root),
                                                               key, name, value, RegistryViewFlag);
  if (read == platform::kErrorFileNotFound) return std::nullopt;
  if (read != platform::kErrorSuccess) {
    throw std::runtime_error("Cannot keep registry value " + name + " of " + key + ": error " +
                             std::to_string(read));
  }
  return value;
}

// A value's state as a put-back entry holds it: its type and bytes as hex, or two empty items
// when it is not there.
void AddValueState(TNativeItems& items, const std::optional<platform::RegValue>& value) {
  items.push_back(value ? std::to_string(value->type) : std::string());
  items.push_back(value ? ToHex(value->data) : std::string());
}
bool ParseValueState(const std::string& type, const std::string& hex,
                     std::optional<platform::RegValue>& value) {
  value.reset();
  if (type.empty()) return hex.empty();
  platform::RegValue parsed;
  if (!ParseDword(type, parsed.type) || !FromHex(hex, parsed.data)) return false;
  value = std::move(parsed);
  return true;
}

// The value as the put-back keeps it, and the key levels from items[first] on that its undo may
// take with it: those there now come back, even when they held nothing else (or nothing).
void KeepValueAndLevels(TNativeActionContext& context, const TNativeItems& items, std::size_t first,
                        const std::optional<platform::RegValue>& left) {
  std::uint32_t root = 0;
  if (items.size() < 3 || !RootFromHandleText(items[0], root)) return;
  KeepRegistryValueLeaving(context, root, items[1], items[2], left);
  TNativeItems there = {items[0]};
  for (std::size_t i = first; i < items.size(); ++i) {
    if (engine::RegistryKeyExists(root, items[i])) there.push_back(items[i]);
  }
  if (there.size() > 1) context.RecordUndo(kUndoMakeRegistryKey, there, 0);
}

// Items: root, key, name, then the levels. The undo leaves the value gone.
void KeepDeletedValue(TNativeActionContext& context, const TNativeItems& items) {
  KeepValueAndLevels(context, items, 3, std::nullopt);
}
// Items: root, key, name, written type and bytes, then the levels. The undo deletes the value
// while it holds what was written, else leaves it.
void KeepDeletedWrittenValue(TNativeActionContext& context, const TNativeItems& items) {
  std::uint32_t root = 0;
  if (items.size() < 5 || !RootFromHandleText(items[0], root)) return;
  const bool deleted = HoldsWritten(root, items[1], items[2], &items[3], &items[4]);
  KeepValueAndLevels(context, items, 5,
                     deleted ? std::nullopt : CurrentValue(root, items[1], items[2]));
}
// Items: root, key, name, old type and bytes, written type and bytes, another's, then the levels.
void KeepRestoredValue(TNativeActionContext& context, const TNativeItems& items) {
  std::uint32_t root = 0;
  std::optional<platform::RegValue> old;
  if (items.size() < 5 || !RootFromHandleText(items[0], root) ||
      !ParseValueState(items[3], items[4], old)) {
    return;
  }
  std::optional<platform::RegValue> left = old;
  switch (RestoreOutcome(root, items)) {
    case TRestoreOutcome::Leave:
      left = CurrentValue(root, items[1], items[2]);
      break;
    case TRestoreOutcome::Delete:
      left.reset();
      break;
    case TRestoreOutcome::Restore:
      break;
  }
  KeepValueAndLevels(context, items, 8, left);
}

// Items: the value, its type and bytes as the removal found it, then as the removal left it (a
// type and bytes both empty: not there), then the key levels missing when it was found, deepest
// first.
bool UndoPutBackRegistry(TNativeActionContext& context, const TNativeItems& items,
                         std::int64_t weight) {
  std::uint32_t root = 0;
  std::optional<platform::RegValue> kept;
  std::optional<platform::RegValue> left;
  if (items.size() < 7 || !RootFromHandleText(items[0], root) ||
      !ParseValueState(items[3], items[4], kept) || !ParseValueState(items[5], items[6], left)) {
    return true;
  }
  const std::string& key = items[1];
  const std::string& name = items[2];
  const std::string object = RootName(root) + "\\" + key + "\\" + name;
  bool writtenSince = false;
  const TStepResult read = context.Attempt(
      [&]() -> WinError {
        platform::RegValue current;
        const WinError error = platform::MachineRegistry().QueryValue(
            static_cast<platform::RegRoot>(root), key, name, current, RegistryViewFlag);
        if (error != platform::kErrorSuccess && error != platform::kErrorFileNotFound) return error;
        writtenSince =
            (error == platform::kErrorSuccess ? std::optional(current) : std::nullopt) != left;
        return platform::kErrorSuccess;
      },
      object);
  if (read != TStepResult::Done) return EndUndoStep(context, read, object, weight, 10);
  if (writtenSince) {
    return EndUndoStep(context, TStepResult::Done, object + std::string(kKeptWrittenSince), weight,
                       10);
  }
  if (!kept) {
    return DeleteValueAndLevels(context, root, key, name, std::span(items).subspan(7), weight);
  }
  const TStepResult result = context.Attempt(
      [&]() -> WinError {
        std::int32_t error = 0;
        engine::RegistryWriteValue(root, key, name, kept->type, kept->data.data(),
                                   static_cast<std::uint32_t>(kept->data.size()), error);
        return error;
      },
      object);
  return EndUndoStep(context, result, object, weight, 10);
}

constexpr TNativeUndoRow kUndoRows[] = {
    {.Name = kUndoRestoreRegistryTree, .Undo = UndoRestoreRegistryTree},
    {.Name = kUndoMakeRegistryKey, .Undo = UndoMakeRegistryKey},
    {.Name = kUndoDeleteRegistry, .Undo = UndoDeleteRegistry, .Keep = KeepDeletedValue},
    {.Name = kUndoDeleteWrittenRegistry,
     .Undo = UndoDeleteWrittenRegistry,
     .Keep = KeepDeletedWrittenValue},
    {.Name = kUndoRestoreRegistry,
     .Undo = UndoRestoreRegistry,
     .Durable = true,
     .Keep = KeepRestoredValue},
    {.Name = kUndoPutBackRegistry, .Undo = UndoPutBackRegistry, .Durable = true},
};

}  // namespace

void KeepRegistryValueLeaving(TNativeActionContext& context, std::uint32_t root,
                              const std::string& key, const std::string& name,
                              const std::optional<platform::RegValue>& left) {
  const std::optional<platform::RegValue> kept = CurrentValue(root, key, name);
  TNativeItems undo = {RootHandleText(root), key, name};
  AddValueState(undo, kept);
  AddValueState(undo, left);
  if (!kept) {
    const std::vector<std::string> levels = MissingKeyLevels(root, key);
    undo.insert(undo.end(), levels.begin(), levels.end());
  }
  context.RecordUndo(kUndoPutBackRegistry, undo, kWriteRegistryWeight);
}

void KeepRegistryTree(TNativeActionContext& context, platform::RegRoot root, const std::string& key,
                      std::uint32_t view) {
  const platform::Registry& registry = platform::MachineRegistry();
  TNativeItems items = {std::to_string(static_cast<std::uint32_t>(root)), key,
                        std::to_string(view)};
  const std::function<void(const std::string&)> add = [&](const std::string& below) {
    const std::string path = below.empty() ? key : key + "\\" + below;
    std::vector<platform::RegNamedValue> values;
    std::vector<std::string> keys;
    platform::WinError error = registry.EnumValues(root, path, values, view);
    if (error == platform::kErrorFileNotFound) return;
    if (error == platform::kErrorSuccess) error = registry.EnumKeys(root, path, keys, view);
    if (error != platform::kErrorSuccess) {
      // A key that cannot be read is no key that is not there: its put-back would lose it.
      throw std::runtime_error("Cannot keep registry key " + path + ": error " +
                               std::to_string(error));
    }
    items.insert(items.end(), {"K", below});
    for (const platform::RegNamedValue& value : values) {
      items.insert(items.end(), {"V", below, value.name, std::to_string(value.value.type),
                                 ToHex(value.value.data)});
    }
    for (const std::string& name : keys) add(below.empty() ? name : below + "\\" + name);
  };
  add("");
  context.RecordUndo(kUndoRestoreRegistryTree, items, 0);
}

void RecordRegistryWriteUndo(TNativeActionContext& context, std::uint32_t root,
                             const std::string& key, const std::string& name,
                             const platform::RegValue* written) {
  platform::RegValue old;
  const platform::WinError read = platform::MachineRegistry().QueryValue(
      static_cast<platform::RegRoot>(root), key, name, old, RegistryViewFlag);
  if (read != platform::kErrorSuccess && read != platform::kErrorFileNotFound &&
      context.KeepsRemoval()) {
    // Kept as absent, a value that cannot be read would be deleted by the put-back.
    throw std::runtime_error("Cannot keep registry value " + name + " of " + key + ": error " +
                             std::to_string(read));
  }
  if (read == platform::kErrorSuccess) {
    // The value is there: the undo puts its old type and bytes back.
    TNativeItems undo = {RootHandleText(root), key, name, std::to_string(old.type),
                         ToHex(old.data)};
    if (written) {
      const bool another = ProductMadeObjects().Values.count(ValueName(root, key, name)) > 0;
      undo.insert(undo.end(), {std::to_string(written->type), ToHex(written->data),
                               another ? "TRUE" : "FALSE"});
      // The key levels the other products made: when the value goes with this product (the
      // last one out), so do they.
      for (std::string level = key; another && !level.empty(); level = ParentKey(level)) {
        if (!ProductMadeObjects().Keys.count(
                platform::AsciiUpper(RootHandleText(root) + "|" + level))) {
          break;
        }
        undo.push_back(level);
      }
    }
    context.RecordUndo(kUndoRestoreRegistry, undo, kWriteRegistryWeight);
    return;
  }
  TNativeItems undo = {RootHandleText(root), key, name};
  if (written) undo.insert(undo.end(), {std::to_string(written->type), ToHex(written->data)});
  std::vector<std::string> levels = MissingKeyLevels(root, key);
  // The levels above that another product made are this one's too: the last one out takes them.
  for (std::string above = levels.empty() ? key : ParentKey(levels.back());
       !above.empty() &&
       ProductMadeObjects().Keys.count(platform::AsciiUpper(RootHandleText(root) + "|" + above));
       above = ParentKey(above)) {
    levels.push_back(above);
  }
  undo.insert(undo.end(), levels.begin(), levels.end());
  context.RecordUndo(written ? kUndoDeleteWrittenRegistry : kUndoDeleteRegistry, undo,
                     kWriteRegistryWeight + kWeightPerNewKey * std::int64_t(levels.size()));
}

void RecordRecordValueUndo(TNativeActionContext& context, std::uint32_t root,
                           const std::string& key, const std::string& name,
                           const platform::RegValue& written) {
  TNativeItems undo = {RootHandleText(root), key, name, std::to_string(written.type),
                       ToHex(written.data)};
  for (std::string level = key; level.find('\\') != std::string::npos; level = ParentKey(level)) {
    undo.push_back(level);
  }
  context.RecordUndo(kUndoDeleteWrittenRegistry, undo,
                     kWriteRegistryWeight + kWeightPerNewKey * std::int64_t(undo.size() - 5));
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
