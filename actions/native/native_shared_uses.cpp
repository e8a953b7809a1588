#include "actions/native/native_shared_uses.h"

#include <string_view>
#include <utility>

#include "actions/native/native_registry_actions.h"
#include "engine/script/script_globals.h"
#include "engine/services/uRegEx.h"
#include "engine/services/utility.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/shared_uses.h"

namespace qov::actions {

std::string ProductSharedUsesKey() { return platform::SharedUsesKey(engine::ProductCode); }

std::uint32_t ProductSharedUses(const std::string& object) {
  std::uint32_t uses = 0;
  std::int32_t error = 0;
  return engine::RegistryReadDWord(engine::kHkeyLocalMachine, ProductSharedUsesKey(), object, uses,
                                   error)
             ? uses
             : 0;
}

std::string DriverObject(const std::string& driver) { return "ODBC Driver\\" + driver; }

platform::RegChange CountChange(std::string key, const std::string& name, std::uint32_t count) {
  platform::RegChange change;
  change.root = platform::RegRoot::LocalMachine;
  change.key = std::move(key);
  change.name = name;
  change.kind =
      count == 0 ? platform::RegChange::Kind::DeleteValue : platform::RegChange::Kind::SetValue;
  change.value = platform::RegValue::Dword(count);
  return change;
}

platform::WinError WriteProductSharedUses(const std::string& object, std::uint32_t uses,
                                          std::vector<platform::RegChange> with) {
  const std::uint32_t access = engine::kKeyWrite | engine::RegistryViewFlag.load();
  with.push_back(CountChange(ProductSharedUsesKey(), object, uses));
  platform::Registry& registry = platform::MachineRegistry();
  const platform::WinError error = registry.ApplyChanges(with, access);
  if (error != platform::kErrorSuccess || uses != 0) return error;
  // The tally's keys go with the product's last use of anything.
  for (std::string key = ProductSharedUsesKey(); key.find('\\') != std::string::npos;
       key = key.substr(0, key.rfind('\\'))) {
    bool empty = false;
    if (registry.IsKeyEmpty(platform::RegRoot::LocalMachine, key, empty, access) !=
            platform::kErrorSuccess ||
        !empty ||
        registry.DeleteKey(platform::RegRoot::LocalMachine, key, access) !=
            platform::kErrorSuccess) {
      break;
    }
  }
  return error;
}

bool RecordSharedUse(TNativeActionContext& context, const std::string& object) {
  if (!context.UndoLogging() || ProductSharedUses(object) > 0) return true;
  const platform::RegValue one = platform::RegValue::Dword(1);
  RecordRecordValueUndo(context, engine::kHkeyLocalMachine, ProductSharedUsesKey(), object, one);
  const TStepResult result =
      context.Attempt([&] { return WriteProductSharedUses(object, 1); }, object);
  if (result != TStepResult::Done) context.DropLastUndo();
  return result != TStepResult::Cancelled;
}

}  // namespace qov::actions
