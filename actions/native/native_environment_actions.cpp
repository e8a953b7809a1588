#include "actions/native/native_environment_actions.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "actions/native/native_cache_folders.h"
#include "actions/native/native_registry_actions.h"
#include "actions/native/native_undo_log.h"
#include "actions/native/native_undo_names.h"
#include "engine/script/runtime_services.h"
#include "engine/services/uRegEx.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace {

using platform::WinError;

constexpr std::int64_t kEnvironmentWeight = 1024;

enum TOperation { kSet = 0, kSetIfMissing = 1, kDelete = 2 };
enum TJoin { kInFront = 0, kAfter = 1, kReplace = 2 };

int ToInt(const std::string& text) {
  try {
    return std::stoi(text);
  } catch (...) {
    return 0;
  }
}

// The variable's stored text and type (REG_SZ or REG_EXPAND_SZ), unexpanded.
bool ReadVariable(std::uint32_t root, std::string_view key, const std::string& name,
                  std::string& text, std::uint32_t& type) {
  type = 0;
  if (!engine::RegistryGetValueType(root, key, name, type)) return false;
  std::int32_t error = 0;
  if (type == platform::kRegExpandSz)
    return engine::RegistryReadExpandString(root, key, name, text, error);
  if (type == platform::kRegSz) return engine::RegistryReadString(root, key, name, text, error);
  return false;
}

WinError WriteVariable(std::uint32_t root, std::string_view key, const std::string& name,
                       const std::string& text, std::uint32_t type) {
  std::int32_t error = 0;
  if (type == platform::kRegExpandSz) {
    engine::RegistryWriteExpandString(root, key, name, text, error);
  } else {
    engine::RegistryWriteString(root, key, name, text, error);
  }
  return error;
}

// Whether "Set Environment" put the text in front of the old value ("X;") rather than after it.
bool AddedInFront(std::string_view added) {
  return !added.empty() && added.back() == ';' && added.front() != ';';
}

// How often the added text stands in the variable's text, each time as RemoveAddedEnvironmentText
// would take it out.
std::size_t CountAddedEnvironmentText(std::string text, std::string_view added) {
  std::size_t count = 0;
  for (std::optional<std::string> rest;
       (rest = RemoveAddedEnvironmentText(text, added)) && rest->size() < text.size();
       text = std::move(*rest)) {
    ++count;
  }
  return count;
}

// Whether the product's installed log holds this text added to the variable.
bool ProductAddedEnvironment(std::uint32_t root, std::string_view key, const std::string& name,
                             const std::string& value) {
  const std::string base = GetNativeLogBase();
  if (!NativeLogFilesExist(base)) return false;
  try {
    for (const TNativeUndoEntry& entry : ReadNativeLog(base)) {
      if (entry.Action != kUndoDeleteEnvironment) continue;
      TNativeItems added = TextToItems(entry.Data);
      if (added.size() == 1) added = TextToItems(added[0]);
      if (added.size() >= 4 && added[0] == RootHandleText(root) &&
          platform::AsciiEqualsIgnoringCase(added[1], key) &&
          platform::AsciiEqualsIgnoringCase(added[2], name) && added[3] == value) {
        return true;
      }
    }
  } catch (const ENativeLogError&) {
    // A log that cannot be read added nothing.
  }
  return false;
}

bool PerformSetEnvironment(TNativeActionContext& context, const TNativeItems& items) {
  if (items.size() < 6) return true;
  const std::string& name = items[0];
  const std::string& value = items[1];
  const int operation = ToInt(items[2]);
  const int join = ToInt(items[3]);
  const bool recordUndo = engine::IsTrueText(items[4]);
  const bool system = engine::IsTrueText(items[5]);
  const std::uint32_t root = system ? engine::kHkeyLocalMachine : engine::kHkeyCurrentUser;
  const std::string_view key = system ? kSystemEnvironmentKey : kUserEnvironmentKey;
  const std::string stepText = name + "=" + value;

  std::string oldText;
  std::uint32_t oldType = 0;
  const bool existed = ReadVariable(root, key, name, oldText, oldType);
  if (operation == kSetIfMissing && existed) {
    context.TraceStep(stepText);
    return true;
  }
  if (operation == kDelete && !existed) {
    context.TraceStep(stepText);
    return true;
  }
  // Text the product added and still has there (a repair, a second run) is not added twice.
  if (operation != kDelete && join != kReplace && existed &&
      RemoveAddedEnvironmentText(oldText, value) &&
      ProductAddedEnvironment(root, key, name, value)) {
    context.TraceStep(stepText);
    return true;
  }
  std::uint32_t type = platform::kRegSz;
  std::string text = value;
  if (join != kReplace && oldType == platform::kRegExpandSz) type = platform::kRegExpandSz;
  if (join == kInFront) text = value + oldText;
  if (join == kAfter) text = oldText + value;

  bool recorded = false;
  if (recordUndo && context.UndoLogging()) {
    if (existed && (join == kReplace || operation == kDelete)) {
      // The value it replaces or deletes comes back as it was.
      context.RecordUndo(
          kUndoRestoreEnvironment,
          {RootHandleText(root), std::string(key), name, std::to_string(oldType), oldText},
          kEnvironmentWeight);
    } else {
      // With the text before the write: a rollback of a run killed before it landed finds that
      // text there and leaves it, another product's element included.
      context.RecordUndo(
          kUndoDeleteEnvironment,
          {engine::FormatCommaText({RootHandleText(root), std::string(key), name, value,
                                    std::to_string(type), existed ? "FALSE" : "TRUE", oldText})},
          kEnvironmentWeight);
    }
    recorded = true;
  }
  if (!context.StepProgress(stepText, kEnvironmentWeight)) {
    if (recorded) context.DropLastUndo();
    return false;
  }
  const TStepResult result = context.Attempt(
      [&]() -> WinError {
        if (operation == kDelete) {
          std::int32_t error = 0;
          engine::RegistryDeleteValue(root, key, name, error);
          return error;
        }
        return WriteVariable(root, key, name, text, type);
      },
      stepText);
  return EndPerformStep(context, result, recorded, stepText);
}

bool UndoDeleteEnvironment(TNativeActionContext& context, const TNativeItems& items,
                           std::int64_t weight) {
  std::uint32_t root = 0;
  if (items.size() < 6 || !RootFromHandleText(items[0], root)) return true;
  const std::string& key = items[1];
  const std::string& name = items[2];
  const std::string& added = items[3];
  const std::uint32_t type = items[4] == "1" ? platform::kRegSz : platform::kRegExpandSz;
  const bool replaced = engine::IsTrueText(items[5]);
  std::string current;
  std::uint32_t currentType = 0;
  const bool exists = ReadVariable(root, key, name, current, currentType);
  if (context.RollingBack() && items.size() > 6 && exists && current == items[6]) {
    return EndUndoStep(context, TStepResult::Skipped, name, weight);
  }
  // A variable the install made goes whole, unless another product has added to it since: then
  // only the install's own text leaves.
  bool deleteVariable = replaced && (!exists || current.empty() || current == added);
  std::string newText;
  if (!deleteVariable) {
    if (!exists || current.empty()) return true;
    const std::optional<std::string> rest = RemoveAddedEnvironmentText(current, added);
    if (!rest) return true;  // someone took it out already
    newText = *rest;
    deleteVariable = replaced && newText.empty();
  }
  const std::string object = name + "=" + newText;
  const TStepResult result = context.Attempt(
      [&]() -> WinError {
        std::int32_t error = 0;
        if (deleteVariable) {
          engine::RegistryDeleteValue(root, key, name, error);
          return error == platform::kErrorFileNotFound ? platform::kErrorSuccess : error;
        }
        return WriteVariable(root, key, name, newText, type);
      },
      object);
  return EndUndoStep(context, result, object, weight);
}

bool UndoRestoreEnvironment(TNativeActionContext& context, const TNativeItems& items,
                            std::int64_t weight) {
  std::uint32_t root = 0;
  if (items.size() < 5 || !RootFromHandleText(items[0], root)) return true;
  const std::string& key = items[1];
  const std::string& name = items[2];
  const std::uint32_t type = static_cast<std::uint32_t>(ToInt(items[3]));
  const std::string object = name + "=" + items[4];
  const TStepResult result =
      context.Attempt([&] { return WriteVariable(root, key, name, items[4], type); }, object);
  return EndUndoStep(context, result, object, weight);
}

// Items: root, key, name, the text added, the variable's type, and how often the text stood in it,
// the product's included, before the removal took the product's out.
bool UndoPutBackEnvironment(TNativeActionContext& context, const TNativeItems& items,
                            std::int64_t weight) {
  std::uint32_t root = 0;
  if (items.size() < 6 || !RootFromHandleText(items[0], root)) return true;
  const std::string& key = items[1];
  const std::string& name = items[2];
  const std::string& added = items[3];
  std::string current;
  std::uint32_t type = 0;
  const bool exists = ReadVariable(root, key, name, current, type);
  // Put back already (a put-back run again), or added again by another since: once is enough.
  const auto before = static_cast<std::size_t>(std::max(ToInt(items[5]), 0));
  if (exists && CountAddedEnvironmentText(current, added) >= before) {
    return EndUndoStep(context, TStepResult::Skipped, name, weight);
  }
  std::string text = added;
  if (exists && !current.empty()) text = AddedInFront(added) ? added + current : current + added;
  if (!exists) type = static_cast<std::uint32_t>(ToInt(items[4]));
  const std::string object = name + "=" + text;
  const TStepResult result =
      context.Attempt([&] { return WriteVariable(root, key, name, text, type); }, object);
  return EndUndoStep(context, result, object, weight);
}

// A removal keeps only the text the product added, while it is there: a put-back adds it to what
// the variable holds by then, and what others added or took out meanwhile stays as they left it.
void KeepAddedEnvironment(TNativeActionContext& context, const TNativeItems& items) {
  std::uint32_t root = 0;
  if (items.size() < 6 || !RootFromHandleText(items[0], root)) return;
  std::string current;
  std::uint32_t type = 0;
  if (!ReadVariable(root, items[1], items[2], current, type)) return;
  const std::size_t count = CountAddedEnvironmentText(current, items[3]);
  if (count == 0) return;
  context.RecordUndo(
      kUndoPutBackEnvironment,
      {items[0], items[1], items[2], items[3], std::to_string(type), std::to_string(count)}, 0);
}

// Items: root, key, name, the old type and text, which the undo writes back whole: the variable
// comes back as the removal found it only while it still holds that text.
void KeepReplacedEnvironment(TNativeActionContext& context, const TNativeItems& items) {
  std::uint32_t root = 0;
  if (items.size() < 5 || !RootFromHandleText(items[0], root)) return;
  const std::uint32_t type =
      ToInt(items[3]) == platform::kRegExpandSz ? platform::kRegExpandSz : platform::kRegSz;
  KeepRegistryValueLeaving(context, root, items[1], items[2],
                           platform::RegValue::String(items[4], type));
}

constexpr TNativeActionRow kActionRows[] = {
    {"Set Environment", kEnvironmentWeight, PerformSetEnvironment},
};

constexpr TNativeUndoRow kUndoRows[] = {
    {.Name = kUndoDeleteEnvironment,
     .Undo = UndoDeleteEnvironment,
     .WrappedData = true,
     .Keep = KeepAddedEnvironment},
    {.Name = kUndoRestoreEnvironment,
     .Undo = UndoRestoreEnvironment,
     .Durable = true,
     .Keep = KeepReplacedEnvironment},
    {.Name = kUndoPutBackEnvironment, .Undo = UndoPutBackEnvironment, .Durable = true},
};

}  // namespace

std::optional<std::string> RemoveAddedEnvironmentText(std::string_view current,
                                                      std::string_view added) {
  constexpr char kSeparator = ';';
  const auto split = [](std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
      const std::size_t end = text.find(kSeparator, start);
      parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
      if (end == std::string_view::npos) return parts;
      start = end + 1;
    }
  };
  std::vector<std::string_view> wanted = split(added);
  while (!wanted.empty() && wanted.front().empty()) wanted.erase(wanted.begin());
  while (!wanted.empty() && wanted.back().empty()) wanted.pop_back();
  const std::vector<std::string_view> parts = split(current);
  if (!wanted.empty() && parts.size() >= wanted.size()) {
    // Added in front ("X;" + old): the first run; added after (";X" or "X;" after old): the last.
    const bool inFront = AddedInFront(added);
    const std::size_t runs = parts.size() - wanted.size() + 1;
    for (std::size_t i = 0; i < runs; ++i) {
      const std::size_t at = inFront ? i : runs - 1 - i;
      if (!std::equal(wanted.begin(), wanted.end(), parts.begin() + std::ptrdiff_t(at))) continue;
      std::string rest;
      bool first = true;
      for (std::size_t n = 0; n < parts.size(); ++n) {
        if (n >= at && n < at + wanted.size()) continue;
        if (!first) rest += kSeparator;
        rest += parts[n];
        first = false;
      }
      return rest;
    }
  }
  // Text glued to the old value without a separator formed no element of its own.
  const std::size_t at = current.find(added);
  if (added.empty() || added.find(kSeparator) != std::string_view::npos ||
      at == std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(current.substr(0, at)) + std::string(current.substr(at + added.size()));
}

std::span<const TNativeActionRow> EnvironmentActionRows() { return kActionRows; }
std::span<const TNativeUndoRow> EnvironmentUndoRows() { return kUndoRows; }

}  // namespace qov::actions
