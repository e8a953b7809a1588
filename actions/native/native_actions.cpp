#include "actions/native/native_actions.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <string>

#include "actions/native/native_assembly_actions.h"
#include "actions/native/native_environment_actions.h"
#include "actions/native/native_file_actions.h"
#include "actions/native/native_iis_actions.h"
#include "actions/native/native_ini_actions.h"
#include "actions/native/native_odbc_actions.h"
#include "actions/native/native_registry_actions.h"
#include "actions/native/native_service_actions.h"
#include "actions/native/native_shell_actions.h"
#include "engine/script/runtime_services.h"

namespace qov::actions {
namespace {

template <typename Row>
std::map<std::string_view, const Row*> BuildIndex(
    std::initializer_list<std::span<const Row>> families, const char* what) {
  std::map<std::string_view, const Row*> index;
  for (const std::span<const Row> family : families) {
    for (const Row& row : family) {
      if (!index.emplace(row.Name, &row).second) {
        // Two rows of one name: a build mistake that must not pass unnoticed.
        std::fprintf(stderr, "qov: native %s \"%.*s\" is registered twice\n", what,
                     static_cast<int>(row.Name.size()), row.Name.data());
        std::abort();
      }
    }
  }
  return index;
}

const std::map<std::string_view, const TNativeActionRow*>& Actions() {
  static const auto index = BuildIndex<TNativeActionRow>(
      {RegistryActionRows(), FileActionRows(), LocalFileActionRows(), IniActionRows(),
       EnvironmentActionRows(), IisActionRows(), ShellActionRows(), ServiceActionRows(),
       OdbcActionRows(), AssemblyActionRows()},
      "action");
  return index;
}

const std::map<std::string_view, const TNativeUndoRow*>& Undos() {
  static const auto index = BuildIndex<TNativeUndoRow>(
      {RegistryUndoRows(), FileUndoRows(), LocalFileUndoRows(), SharedFileUndoRows(), IniUndoRows(),
       EnvironmentUndoRows(), IisUndoRows(), ServiceUndoRows(), OdbcUndoRows(), AssemblyUndoRows()},
      "undo");
  return index;
}

}  // namespace

std::string ItemsToText(const TNativeItems& items) { return engine::FormatCommaText(items); }
TNativeItems TextToItems(std::string_view text) { return engine::ParseCommaText(text); }

const TNativeActionRow* FindNativeAction(std::string_view command) {
  const auto it = Actions().find(command);
  return it == Actions().end() ? nullptr : it->second;
}

const TNativeUndoRow* FindNativeUndo(std::string_view undoName) {
  const auto it = Undos().find(undoName);
  return it == Undos().end() ? nullptr : it->second;
}

}  // namespace qov::actions
