#include "actions/native/native_environment_actions.h"

#include <string>

#include "actions/native/native_registry_actions.h"
#include "actions/native/native_undo_names.h"
#include "engine/script/runtime_services.h"
#include "engine/services/uRegEx.h"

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
      context.RecordUndo(
          kUndoDeleteEnvironment,
          {engine::FormatCommaText({RootHandleText(root), std::string(key), name, value,
                                    std::to_string(type), existed ? "FALSE" : "TRUE"})},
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
  std::string newText;
  if (!replaced) {
    std::string current;
    std::uint32_t currentType = 0;
    if (!ReadVariable(root, key, name, current, currentType) || current.empty()) return true;
    const std::size_t at = current.find(added);
    if (at == std::string::npos) return true;  // someone took it out already
    newText = current.substr(0, at) + current.substr(at + added.size());
  }
  const std::string object = name + "=" + newText;
  const TStepResult result = context.Attempt(
      [&]() -> WinError {
        std::int32_t error = 0;
        if (replaced) {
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

constexpr TNativeActionRow kActionRows[] = {
    {"Set Environment", kEnvironmentWeight, PerformSetEnvironment},
};

constexpr TNativeUndoRow kUndoRows[] = {
    {kUndoDeleteEnvironment, UndoDeleteEnvironment, true},
    {.Name = kUndoRestoreEnvironment, .Undo = UndoRestoreEnvironment, .Durable = true},
};

}  // namespace

std::span<const TNativeActionRow> EnvironmentActionRows() { return kActionRows; }
std::span<const TNativeUndoRow> EnvironmentUndoRows() { return kUndoRows; }

}  // namespace qov::actions
