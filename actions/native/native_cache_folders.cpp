#include "actions/native/native_cache_folders.h"

#include <optional>
#include <string>
#include <vector>

#include "actions/native/native_action.h"
#include "actions/native/native_file_actions.h"
#include "actions/native/native_replay.h"
#include "actions/native/native_undo_log.h"
#include "actions/native/native_undo_names.h"
#include "engine/script/install_queries.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_globals.h"
#include "engine/services/file_utils.h"
#include "engine/vars/VariableManager.h"
#include "platform/files/file_io.h"
#include "platform/files/wildcard.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/shared_uses.h"
#include "platform/services/services.h"
#include "platform/text/text.h"

namespace qov::actions {

std::string NativeJournalBase;

namespace {

using engine::GetScriptVariable;
using engine::IsTrueText;

std::string CurrentRevisionCacheFolderPath() {
  return RevisionCacheFolderPath(IsTrueText(GetScriptVariable("ALLUSERS")));
}

// A Remove INI Entry's items, wrapped in one comma text or not.
TNativeItems IniEntryItems(const std::string& data) {
  TNativeItems items = TextToItems(data);
  if (items.size() == 1) items = TextToItems(items[0]);
  return items;
}

void AddMadeObjects(const std::vector<TNativeUndoEntry>& entries, TProductMadeObjects& made) {
  for (const TNativeUndoEntry& entry : entries) {
    if (entry.Action == kUndoDeleteFolder) {
      for (const std::string& folder : TextToItems(entry.Data)) {
        made.Folders.insert(platform::AsciiUpper(engine::RemoveTrailingBackslash(folder)));
      }
    } else if (entry.Action == kUndoDeleteRegistry || entry.Action == kUndoRestoreRegistry ||
               entry.Action == kUndoDeleteWrittenRegistry) {
      const TNativeItems items = TextToItems(entry.Data);
      if (items.size() < 3) continue;
      made.Values.insert(platform::AsciiUpper(items[0] + "|" + items[1] + "|" + items[2]));
      // The new key levels follow the value (and what a written one holds).
      const std::size_t levels = entry.Action == kUndoDeleteRegistry          ? 3
                                 : entry.Action == kUndoDeleteWrittenRegistry ? 5
                                                                              : items.size();
      for (std::size_t i = levels; i < items.size(); ++i) {
        made.Keys.insert(platform::AsciiUpper(items[0] + "|" + items[i]));
      }
    } else if (entry.Action == kUndoUnshareFile || entry.Action == kUndoUnshareSelfRegFile) {
      // A use that made the SharedDlls key: the last product out removes it.
      const TNativeItems items = TextToItems(entry.Data);
      if (!items.empty()) made.Files.insert(platform::AsciiUpper(items[0]));
      if (items.size() > 4 && items[4] == "TRUE") made.Keys.insert(SharedDllsKeyName());
    } else if (entry.Action == kUndoDeleteFile || entry.Action == kUndoRestoreFile ||
               entry.Action == kUndoRestoreSharedFile) {
      const TNativeItems items = TextToItems(entry.Data);
      if (!items.empty()) made.Files.insert(platform::AsciiUpper(items[0]));
    } else if (entry.Action == kUndoDeleteService) {
      const TNativeItems items = TextToItems(entry.Data);
      if (!items.empty()) made.Services.insert(platform::AsciiUpper(items[0]));
    } else if (entry.Action == kUndoRestoreIniEntry) {
      const TNativeItems items = TextToItems(entry.Data);
      if (items.size() >= 3) {
        made.IniKeys.insert(platform::AsciiUpper(items[0] + "|" + items[1] + "|" + items[2]));
      }
    } else if (entry.Action == kUndoDeleteIisStore) {
      const TNativeItems items = TextToItems(entry.Data);
      if (items.empty()) continue;
      std::vector<std::string>& folders = made.IisStores[platform::AsciiUpper(items[0])];
      if (folders.empty()) folders.assign(items.begin() + 1, items.end());
    } else if (entry.Action == kUndoDeleteIisSite) {
      const TNativeItems items = TextToItems(entry.Data);
      if (!items.empty()) made.IisSites.try_emplace(items[0], items.size() > 2 ? items[2] : "");
    } else if (entry.Action == kUndoRestoreIisFolder) {
      const TNativeItems items = TextToItems(entry.Data);
      if (items.size() >= 2) made.IisFolders.try_emplace(items[0], items[1]);
    } else if (entry.Action == kUndoRestoreIisProperty) {
      const TNativeItems items = TextToItems(entry.Data);
      if (items.size() < 8) continue;
      const std::optional<std::string> before =
          items[6] == "TRUE" ? std::optional(items[7]) : std::nullopt;
      // The product's first write knows what was there before it; its last, what it holds.
      made.IisProperties.try_emplace(items[0], TIisPropertyWrite{{}, before})
          .first->second.Written = items[5];
    } else if (entry.Action == kUndoRemoveIniEntry) {
      const TNativeItems items = IniEntryItems(entry.Data);
      if (items.size() >= 3 && (items.size() < 4 || items[3].empty())) {
        made.IniKeys.insert(platform::AsciiUpper(items[0] + "|" + items[1] + "|" + items[2]));
      }
      if (items.size() < 6) continue;
      const std::string file = platform::AsciiUpper(items[0]);
      if (items[4] == "TRUE") made.IniSections.insert(file + "|" + platform::AsciiUpper(items[1]));
      if (items[5] == "TRUE") made.IniFiles.insert(file);
    }
  }
}

// The services other products of either road record in the shared record, and the programs of
// all the services other products use.
void AddServicesInUse(TProductMadeObjects& made) {
  std::set<std::string> uses;
  platform::OtherProductsUses(platform::MachineRegistry(), engine::ProductCode,
                              platform::ServiceUse(""), uses);
  for (const std::string& use : uses) {
    made.Services.insert(use.substr(platform::ServiceUse("").size()));
  }
  for (const std::string& service : made.Services) {
    platform::ServiceConfig config;
    if (platform::QueryServiceConfig(service, config) == platform::kErrorSuccess) {
      made.ServicePrograms.insert(platform::AsciiUpper(platform::ServiceProgram(config.imagePath)));
    }
  }
}

// The values, key levels, INI keys, sections and files and the folders other products of either
// road record in the shared record, each in its set as the logs name it.
void AddObjectsInUse(TProductMadeObjects& made) {
  const std::pair<std::string_view, std::set<std::string>*> kinds[] = {
      {platform::kRegistryValueUse, &made.Values}, {platform::kRegistryKeyUse, &made.Keys},
      {platform::kIniKeyUse, &made.IniKeys},       {platform::kIniSectionUse, &made.IniSections},
      {platform::kIniFileUse, &made.IniFiles},     {platform::kFolderUse, &made.Folders},
  };
  for (const auto& [kind, objects] : kinds) {
    std::set<std::string> uses;
    platform::OtherProductsUses(platform::MachineRegistry(), engine::ProductCode, kind, uses);
    for (const std::string& use : uses) objects->insert(use.substr(kind.size()));
  }
}

// The IIS sites other products of either road record in the shared record.
void AddIisSitesInUse(TProductMadeObjects& made) {
  std::set<std::string> uses;
  platform::OtherProductsUses(platform::MachineRegistry(), engine::ProductCode,
                              platform::IisSiteUse(""), uses);
  for (const std::string& use : uses) {
    made.IisSites.try_emplace(use.substr(platform::IisSiteUse("").size()), "");
  }
}

std::optional<TProductMadeObjects> MadeObjects;

}  // namespace

std::string RevisionCacheFolderPath(bool allUsers) {
  return engine::GetEngineCacheRoot(allUsers) + engine::RevisionCode + "\\";
}

void ForEachRevisionCacheFolder(const std::function<void(const std::string&)>& visit) {
  for (const bool allUsers : {true, false}) {
    const std::string root = engine::GetEngineCacheRoot(allUsers);
    std::vector<platform::DirEntry> folders;
    if (platform::FindFiles(root + "*", folders) != platform::kErrorSuccess) continue;
    for (const platform::DirEntry& folder : folders) {
      if (folder.IsDirectory()) visit(root + folder.name + "\\");
    }
  }
}

const TProductMadeObjects& ProductMadeObjects() {
  if (MadeObjects) return *MadeObjects;
  MadeObjects.emplace();
  ForEachRevisionCacheFolder([](const std::string& path) {
    // The logs, and the journals of runs that were killed: what such a run made is its product's
    // until the run is finished or taken back. The running product's own make nothing another
    // product's; one that cannot be read shares nothing.
    for (const std::string_view suffix : {kNativeElementsSuffix, kNativeJournalSuffix}) {
      std::vector<platform::DirEntry> files;
      if (platform::FindFiles(path + "*" + std::string(suffix), files) != platform::kErrorSuccess) {
        continue;
      }
      for (const platform::DirEntry& file : files) {
        const std::string name = file.name.substr(0, file.name.size() - suffix.size());
        if (platform::AsciiEqualsIgnoringCase(name, engine::ProductCode)) continue;
        const std::string base = path + name;
        try {
          AddMadeObjects(suffix == kNativeJournalSuffix
                             ? EntriesBesideRemovals(TNativeUndoJournal(base).Entries())
                             : ReadNativeLog(base),
                         *MadeObjects);
        } catch (const ENativeLogError&) {
          // shares nothing
        }
      }
    }
  });
  AddServicesInUse(*MadeObjects);
  AddObjectsInUse(*MadeObjects);
  AddIisSitesInUse(*MadeObjects);
  return *MadeObjects;
}

std::string GetRevisionCacheFolder() {
  const std::string folder = CurrentRevisionCacheFolderPath();
  engine::ForceDirectoriesAnsi(folder);
  return folder;
}

std::string GetNativeLogBase() {
  const std::string logging = GetScriptVariable("NATIVE_LOGGING");
  if (!logging.empty() && !platform::AsciiEqualsIgnoringCase(logging, "FALSE")) {
    const std::size_t slash = logging.rfind('\\');
    if (slash != std::string::npos && engine::DirectoryExistsAnsi(logging.substr(0, slash)) &&
        NativeLogFilesExist(logging)) {
      return logging;
    }
  }
  return engine::GetEngineCacheRoot(engine::UseCommonEngineCache(engine::CurrentMsiFile)) +
         engine::RevisionCode + "\\" + engine::ProductCode;
}

std::string GetNativeJournalBase() {
  // The folder is made with the journal's first entry: a run killed before it leaves none.
  if (NativeJournalBase.empty()) {
    NativeJournalBase = CurrentRevisionCacheFolderPath() + engine::ProductCode;
  }
  return NativeJournalBase;
}

void ResetNativeCacheFolders() {
  NativeJournalBase.clear();
  MadeObjects.reset();
}

}  // namespace qov::actions
