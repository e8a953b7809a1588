#include "engine/script/installer_road.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/script/install_queries.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_paths.h"
#include "engine/services/file_utils.h"
#include "engine/services/uRegEx.h"
#include "engine/services/utility.h"
#include "engine/tracelog/tracelog.h"
#include "platform/files/file_io.h"
#include "platform/files/wildcard.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

// One key a product whose package phase has not finished; removed with its parents when empty.
constexpr std::string_view kPendingKey = "SOFTWARE\\Kelvorn\\Sorvanta\\Ident.Pending\\";
// Parent keys at or above this one always stay.
constexpr std::string_view kKeepParentsFrom = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

TInstallerRoad& Road() {
  static TInstallerRoad road;
  return road;
}

platform::RegRoot RootOf(std::uint32_t root) {
  return root == kHkeyLocalMachine ? platform::RegRoot::LocalMachine
                                   : platform::RegRoot::CurrentUser;
}

std::string ParentKey(const std::string& key) {
  const std::size_t slash = key.rfind('\\');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

bool IsEmptyKey(const platform::Registry& registry, platform::RegRoot root,
                const std::string& key) {
  std::vector<std::string> subKeys;
  std::vector<platform::RegNamedValue> values;
  return registry.EnumKeys(root, key, subKeys, RegistryViewFlag) == platform::kErrorSuccess &&
         registry.EnumValues(root, key, values, RegistryViewFlag) == platform::kErrorSuccess &&
         subKeys.empty() && values.empty();
}

// The key with all below it, then its parents while they hold nothing.
void DeleteKeyAndEmptyParents(platform::RegRoot root, std::string key) {
  platform::Registry& registry = platform::MachineRegistry();
  registry.DeleteTree(root, key, RegistryViewFlag);
  for (key = ParentKey(key); key.find('\\') != std::string::npos &&
                             !platform::AsciiEqualsIgnoringCase(key, kKeepParentsFrom);
       key = ParentKey(key)) {
    if (!IsEmptyKey(registry, root, key) ||
        registry.DeleteKey(root, key, RegistryViewFlag) != platform::kErrorSuccess) {
      break;
    }
  }
}

// The names (in the cache folder) of the undo log's four files, when its base lies there.
std::vector<std::string> SparedNames(const std::string& folder, const std::string& undoLog) {
  if (undoLog.empty() ||
      !platform::AsciiEqualsIgnoringCase(ExtractFilePath(undoLog), folder + "\\")) {
    return {};
  }
  return NativeLogFileNames(undoLog);
}

// The folder's entries; none when it cannot be listed.
std::vector<platform::DirEntry> Entries(const std::string& folder) {
  std::vector<platform::DirEntry> entries;
  if (platform::FindFiles(folder + "\\*.*", entries) != platform::kErrorSuccess) entries.clear();
  return entries;
}

// The own engine's journals in the folder, with the files kept aside beside them: a run that left
// one (killed, or with a put-back it could not finish) is recovered from them later.
std::vector<std::string> JournalNames(const std::string& folder) {
  constexpr std::string_view kJournalSuffix = ".NATIVE.JOURNAL";
  constexpr std::string_view kKeptPrefix = "KEEP.";
  std::vector<std::string> names;
  bool journal = false;
  for (const platform::DirEntry& entry : Entries(folder)) {
    if (entry.IsDirectory()) continue;
    const std::string upper = platform::AsciiUpper(entry.name);
    journal = journal || upper.ends_with(kJournalSuffix);
    if (upper.ends_with(kJournalSuffix) || upper.starts_with(kKeptPrefix)) {
      names.push_back(entry.name);
    }
  }
  if (!journal) names.clear();
  return names;
}

bool IsSpared(const std::vector<std::string>& spared, const std::string& name) {
  return std::any_of(spared.begin(), spared.end(), [&](const std::string& kept) {
    return platform::AsciiEqualsIgnoringCase(kept, name);
  });
}

// A cache folder that would not go (a file in use): renamed to the first free sibling "~N", its
// program and archive library and then the folder itself deleted at the next restart. Spared
// files are moved back into a new folder of the old name before any deletion is scheduled.
void MoveCacheAside(const std::string& folder, const std::vector<std::string>& spared) {
  const std::string parent = ExtractFilePath(folder);
  std::string aside;
  for (int n = 0; aside.empty() || DirectoryExistsAnsi(aside) || FileExistsAnsi(aside); ++n) {
    aside = parent + "~" + std::to_string(n);
  }
  if (platform::MoveFile(folder, aside) != platform::kErrorSuccess) return;
  if (!spared.empty()) {
    platform::CreateDirectory(folder);
    for (const std::string& name : spared) {
      if (platform::MoveFile(aside + "\\" + name, folder + "\\" + name) !=
          platform::kErrorSuccess) {
        WriteTraceLog("The undo log's file " + name + " stays in " + aside);
        return;  // nothing there is deleted at the restart
      }
    }
  }
  ScheduleDeleteAtReboot(aside + "\\" + ProgramBaseName);
  ScheduleDeleteAtReboot(aside + "\\qov.lib");
  ScheduleDeleteAtReboot(aside);
}

// Whether the folder holds anything but the spared files.
bool HoldsMoreThan(const std::string& folder, const std::vector<std::string>& spared) {
  const auto entries = Entries(folder);
  return std::any_of(entries.begin(), entries.end(),
                     [&](const auto& entry) { return !IsSpared(spared, entry.name); });
}

// The Uninstall entry named title belongs to the product when its program lies in the cache.
bool EntryNamesCache(std::uint32_t root, const std::string& title, const std::string& cache) {
  std::string uninstall;
  std::int32_t error = 0;
  if (!RegistryReadString(root, std::string(kUninstallKey) + title, "UninstallString", uninstall,
                          error)) {
    return false;
  }
  return platform::AsciiEqualsIgnoringCase(ExtractFilePath(UninstallProgram(uninstall)), cache);
}

// Whether the product's engine-cache key names the cache folder: its listing is the one the
// folder's run wrote.
bool KeyNamesCache(std::uint32_t root, const std::string& productCode, const std::string& cache) {
  std::string folder;
  std::int32_t error = 0;
  return RegistryReadString(root, std::string(kEngineCacheKey) + productCode, "", folder, error) &&
         platform::AsciiEqualsIgnoringCase(AppendBackslash(folder), AppendBackslash(cache));
}

// The product codes of the marks under the root, in the current view.
std::vector<std::string> MarkedProducts(std::uint32_t root) {
  std::string list;
  std::vector<std::string> codes;
  if (!RegistryListSubKeys(root, RemoveTrailingBackslash(kPendingKey), list)) return codes;
  for (std::size_t start = 0; start < list.size();) {
    const std::size_t end = std::min(list.find("\r\n", start), list.size());
    if (end > start) codes.push_back(list.substr(start, end - start));
    start = end + 2;
  }
  return codes;
}

// An upgrade killed once its new revision was listed: the installer's held rollback goes before
// the installer's recovery could replay it under the new listing.
void CommitListedUpgrade(std::uint32_t root, const std::string& productCode) {
  const std::string key = std::string(kPendingKey) + productCode;
  std::string earlierCache, cache;
  std::int32_t error = 0;
  RegistryReadString(root, key, "EarlierCache", earlierCache, error);
  RegistryReadString(root, key, "CacheFolder", cache, error);
  if (earlierCache.empty() || !KeyNamesCache(root, productCode, cache)) return;
  WriteTraceLog("Keeping the upgrade of " + productCode + " that a stopped run had listed");
  if (Road().CommitHeld) Road().CommitHeld();
}

void Recover(std::uint32_t root, const std::string& productCode) {
  if (Road().RemovePhaseFiles) Road().RemovePhaseFiles(productCode);
  const std::string key = std::string(kPendingKey) + productCode;
  TPackagePhaseMark mark;
  mark.ProductCode = productCode;
  std::int32_t error = 0;
  std::uint32_t remove = 0, wasInstalled = 0, keepCache = 0;
  RegistryReadString(root, key, "Title", mark.Title, error);
  RegistryReadString(root, key, "CacheFolder", mark.CacheFolder, error);
  RegistryReadDWord(root, key, "Remove", remove, error);
  RegistryReadDWord(root, key, "WasInstalled", wasInstalled, error);
  RegistryReadDWord(root, key, "KeepCache", keepCache, error);
  RegistryReadString(root, key, "UndoLog", mark.UndoLog, error);
  RegistryReadString(root, key, "EarlierCache", mark.EarlierCache, error);
  RegistryReadString(root, key, "EarlierCommand", mark.EarlierCommand, error);
  // The installer's own state: the own engine's registration of the same code says nothing of it.
  const int state = InstallerProductState(productCode);
  const bool installed = state == kInstallStateDefault || state == kInstallStateAdvertised;
  const std::string title =
      EntryNamesCache(root, mark.Title, mark.CacheFolder) ? mark.Title : std::string();
  if (remove != 0) {
    // The installer removed the product; the list still had it.
    if (!installed) {
      WriteTraceLog("Finishing the removal of " + productCode + " that a stopped run left");
      if (!RemoveProductListing(title, productCode, mark.CacheFolder, keepCache != 0,
                                mark.UndoLog)) {
        return;  // still listed: the mark stays for the next run
      }
    }
  } else if (wasInstalled == 0 && installed && KeyNamesCache(root, productCode, mark.CacheFolder)) {
    // Listed: the record was whole (its listing is its last step), and the install stands; what
    // the own engine changed for it stays with it (its recovery sees the listing).
    WriteTraceLog("Keeping the install of " + productCode + " that a stopped run had listed");
  } else if (wasInstalled == 0) {
    // A first install that did not reach its end: the installer takes the product away again
    // (and rolls back its own half-done work first).
    WriteTraceLog("Removing " + productCode + ", whose install a stopped run left unfinished");
    if (Road().RemoveProduct) Road().RemoveProduct(productCode);
    const int after = InstallerProductState(productCode);
    if (after == kInstallStateDefault || after == kInstallStateAdvertised) {
      return;  // the installer could not: the mark stays for the next run
    }
    if (!RemoveProductListing(title, productCode, mark.CacheFolder, false, mark.UndoLog)) return;
  } else if (!mark.EarlierCache.empty()) {
    // An upgrade stopped in its tail: listed, the new revision stands and the earlier one's cache
    // goes; else the installer's recovery brought the earlier revision back, still listed with
    // its own cache, and the new revision's cache goes.
    if (KeyNamesCache(root, productCode, mark.CacheFolder)) {
      RemoveEarlierRevisionCache(mark.EarlierCache, mark.CacheFolder, productCode);
    } else {
      WriteTraceLog("Removing the engine cache of an upgrade a stopped run left unlisted: " +
                    mark.CacheFolder);
      RemoveCacheFolder(mark.CacheFolder, {});
    }
  } else if (installed && !mark.EarlierCommand.empty()) {
    // A repair stopped after the installer's registration: the entry gets its command back.
    RegistryWriteString(root, std::string(kUninstallKey) + productCode, "UninstallString",
                        mark.EarlierCommand, error);
  }
  ClearPackagePhase(root, productCode);
}

}  // namespace

TInstallerRoad SetInstallerRoad(TInstallerRoad road) {
  return std::exchange(Road(), std::move(road));
}

const TInstallerRoad& InstallerRoad() { return Road(); }

void MarkPackagePhase(std::uint32_t root, const TPackagePhaseMark& mark) {
  const std::string key = std::string(kPendingKey) + mark.ProductCode;
  std::int32_t error = 0;
  // The mark is on disk whole, in one synced commit, before the phase begins: a run killed
  // while it was written leaves all of it or none.
  platform::Registry& registry = platform::MachineRegistry();
  const platform::RegistryBatch batch(registry);
  RegistryWriteString(root, key, "Title", mark.Title, error);
  RegistryWriteString(root, key, "CacheFolder", mark.CacheFolder, error);
  RegistryWriteDWord(root, key, "Remove", mark.Remove ? 1 : 0, error);
  RegistryWriteDWord(root, key, "WasInstalled", mark.WasInstalled ? 1 : 0, error);
  RegistryWriteDWord(root, key, "KeepCache", mark.KeepCache ? 1 : 0, error);
  RegistryWriteString(root, key, "UndoLog", mark.UndoLog, error);
  if (!mark.EarlierCache.empty()) {
    RegistryWriteString(root, key, "EarlierCache", mark.EarlierCache, error);
  }
  if (!mark.EarlierCommand.empty()) {
    RegistryWriteString(root, key, "EarlierCommand", mark.EarlierCommand, error);
  }
}

void ClearPackagePhase(std::uint32_t root, std::string_view productCode) {
  DeleteKeyAndEmptyParents(RootOf(root), std::string(kPendingKey) + std::string(productCode));
}

void RecoverPackagePhases() {
  const std::uint32_t savedView = RegistryViewFlag;
  constexpr std::uint32_t kViews[] = {platform::kKeyWow64_32Key, platform::kKeyWow64_64Key};
  for (const std::uint32_t view : kViews) {
    RegistryViewFlag = view;
    for (const std::uint32_t root : {kHkeyLocalMachine, kHkeyCurrentUser}) {
      for (const std::string& code : MarkedProducts(root)) CommitListedUpgrade(root, code);
    }
  }
  bool recovered = false;  // the installer's own recovery first, once
  for (const std::uint32_t view : kViews) {
    RegistryViewFlag = view;
    for (const std::uint32_t root : {kHkeyLocalMachine, kHkeyCurrentUser}) {
      const std::vector<std::string> codes = MarkedProducts(root);
      if (codes.empty()) continue;
      if (!recovered) {
        if (!Road().RecoverInterrupted || !Road().RecoverInterrupted()) {
          RegistryViewFlag = savedView;
          return;
        }
        recovered = true;
      }
      for (const std::string& code : codes) Recover(root, code);
    }
  }
  RegistryViewFlag = savedView;
}

void RemoveCacheFolder(const std::string& cacheFolder, const std::string& undoLog) {
  if (cacheFolder.empty()) return;
  const std::string folder = RemoveTrailingBackslash(cacheFolder);
  std::vector<std::string> spared = SparedNames(folder, undoLog);
  for (std::string& name : JournalNames(folder)) spared.push_back(std::move(name));
  if (DirectoryExistsAnsi(folder)) {
    EmptyFolder(folder, true, spared);
    if (spared.empty()) platform::RemoveDirectory(folder);
  }
  if (DirectoryExistsAnsi(folder) && HoldsMoreThan(folder, spared)) {
    MoveCacheAside(folder, spared);
  }
}

bool RemoveProductListing(const std::string& title, const std::string& productCode,
                          const std::string& cacheFolder, bool keepCache,
                          const std::string& undoLog) {
  std::vector<std::string> keys = {std::string(kUninstallKey) + productCode,
                                   std::string(kEngineCacheKey) + productCode};
  if (!title.empty()) keys.insert(keys.begin(), std::string(kUninstallKey) + title);
  constexpr platform::RegRoot kRoots[] = {platform::RegRoot::LocalMachine,
                                          platform::RegRoot::CurrentUser};
  // The listing goes first, in one commit with the mark that has the next run finish the
  // clean-up: whenever the run is killed, the product is listed with its whole cache (an entry
  // that works) or no longer listed.
  std::vector<platform::RegChange> changes;
  for (const platform::RegRoot root : kRoots) {
    for (const std::string& key : keys) {
      changes.push_back({.kind = platform::RegChange::Kind::DeleteTree,
                         .root = root,
                         .key = key,
                         .name = {},
                         .value = {}});
    }
  }
  const std::string mark = std::string(kPendingKey) + productCode;
  const auto markValue = [&](std::string_view name, platform::RegValue value) {
    changes.push_back({.kind = platform::RegChange::Kind::SetValue,
                       .root = platform::RegRoot::LocalMachine,
                       .key = mark,
                       .name = std::string(name),
                       .value = std::move(value)});
  };
  markValue("Title", platform::RegValue::String(title));
  markValue("CacheFolder", platform::RegValue::String(cacheFolder));
  markValue("Remove", platform::RegValue::Dword(1));
  markValue("WasInstalled", platform::RegValue::Dword(1));
  markValue("KeepCache", platform::RegValue::Dword(keepCache ? 1 : 0));
  markValue("UndoLog", platform::RegValue::String(undoLog));
  if (platform::MachineRegistry().ApplyChanges(changes, RegistryViewFlag) !=
      platform::kErrorSuccess) {
    return false;
  }

  if (!keepCache) RemoveCacheFolder(cacheFolder, undoLog);
  // The parents the keys leave empty, and the mark, in one commit: a kill leaves the mark with
  // them, for the next run to finish.
  platform::Registry& registry = platform::MachineRegistry();
  const platform::RegistryBatch batch(registry);
  for (const platform::RegRoot root : kRoots) {
    for (const std::string& key : keys) DeleteKeyAndEmptyParents(root, key);
  }
  ClearPackagePhase(kHkeyLocalMachine, productCode);
  return true;
}

void RemoveEarlierRevisionCache(const std::string& earlierCache, const std::string& cache,
                                const std::string& productCode) {
  if (earlierCache.empty() || productCode.empty() ||
      platform::AsciiEqualsIgnoringCase(AppendBackslash(earlierCache), AppendBackslash(cache))) {
    return;
  }
  const std::string folder = RemoveTrailingBackslash(earlierCache);
  // The key is read from the registry: a folder is emptied only when its own record says it
  // is this product's cache.
  const std::vector<std::string> record = ReadAnsiLines(folder + "\\instance.dat");
  if (record.empty() || !platform::AsciiEqualsIgnoringCase(record.front(), productCode)) return;
  std::vector<std::string> spared = SparedNames(folder, folder + "\\" + productCode);
  WriteTraceLog("Removing the engine cache of the revision replaced: " + folder);
  // The record goes last: a clean-up stopped half way is still known for this product's, and the
  // next run's recovery finishes it.
  spared.push_back("instance.dat");
  EmptyFolder(folder, true, spared);
  platform::DeleteFile(folder + "\\instance.dat");
  platform::RemoveDirectory(folder);  // only when nothing stayed
}

}  // namespace qov::engine
