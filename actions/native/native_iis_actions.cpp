#include "actions/native/native_iis_actions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "actions/native/native_cache_folders.h"
#include "actions/native/native_file_actions.h"
#include "actions/native/native_registry_actions.h"
#include "actions/native/native_shared_uses.h"
#include "actions/native/native_undo_names.h"
#include "actions/system/miis.h"
#include "engine/script/control_flow.h"
#include "engine/script/engine_globals.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/wow64_views.h"
#include "engine/services/file_utils.h"
#include "engine/services/uRegEx.h"
#include "platform/iis/app_host_config.h"
#include "platform/iis/iis_secret.h"
#include "platform/iis/metabase.h"
#include "platform/registry/shared_uses.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace {

constexpr std::int64_t kCreateIisSiteWeight = 1024;
constexpr std::int64_t kIisChangeWeight = 1024;

// An uninstall, or a run in which no IIS command ran, has not said where the IIS 7 libraries go:
// where every IIS command puts them, the support folder.
void PrepareIis() {
  if (IISHelperFolder.empty()) IISHelperFolder = engine::SupportFolder;
}

// Before a change: the configuration file it is about to make, or one another product made (the
// last product out deletes it), gets its undo entry, with the folders made for it.
void RecordIisStore(TNativeActionContext& context) {
  if (!context.UndoLogging()) return;
  IISStoreFile store;
  try {
    store = IISStore();
  } catch (const std::exception&) {
    return;  // no place for a file: the change cannot make one either
  }
  if (store.path.empty()) return;
  if (store.exists) {
    const auto& made = ProductMadeObjects().IisStores;
    const auto other = made.find(platform::AsciiUpper(store.path));
    if (other == made.end()) return;
    store.missingFolders = other->second;
  }
  TNativeItems items = {store.path};
  items.insert(items.end(), store.missingFolders.begin(), store.missingFolders.end());
  context.RecordUndo(kUndoDeleteIisStore, items, kIisChangeWeight);
}

bool Flag(const std::string& text) { return text == "TRUE" || text == "-1"; }

std::int32_t Number(const std::string& text) { return engine::ParseScriptInt32(text).value_or(0); }

// Records the undo that puts back what the change may touch, as it is now; false when there is
// nothing to record.
bool RecordIisParts(TNativeActionContext& context, const IISChangeScope& scope) {
  if (!context.UndoLogging()) return false;
  std::string saved;
  try {
    saved = IISSaveParts(scope);
  } catch (const std::exception&) {
    // A configuration that cannot be read cannot take the change either.
    return false;
  }
  if (saved.empty()) return false;
  context.RecordUndo(kUndoRestoreIisSettings, {saved}, kIisChangeWeight);
  return true;
}

std::optional<std::string> Optional(const std::string& held, const std::string& value) {
  return held == "TRUE" ? std::optional(value) : std::nullopt;
}

// A property of one value: its undo takes back only the value this step writes (another product
// may write over it, or set other properties of the same level, before this one goes). Items: the
// place's key, the site, of the site, the folder, the name, the value as stored; whether the place
// held a value before and which; when that one was another product's, whether the place held a
// value before that product and which; whether the property is an extended one. False when there
// is nothing to record.
bool RecordIisProperty(TNativeActionContext& context, const IISPropertyPlace& place,
                       const std::string& written) {
  if (!context.UndoLogging()) return false;
  std::string key;
  std::optional<std::string> old;
  try {
    key = IISPropertyKey(place);
    if (key.empty()) return false;
    old = IISStoredProperty(place);
  } catch (const std::exception&) {
    // A configuration that cannot be read cannot take the change either.
    return false;
  }
  const auto& others = ProductMadeObjects().IisProperties;
  const auto other = others.find(key);
  const bool another = old && other != others.end() && other->second.Written == *old;
  const std::optional<std::string> beforeOther = another ? other->second.Before : std::nullopt;
  context.RecordUndo(
      kUndoRestoreIisProperty,
      {key, std::to_string(place.siteId), place.ofSite ? "TRUE" : "FALSE", place.folder, place.name,
       IISStoredForm(place, written), old ? "TRUE" : "FALSE", old.value_or(""),
       another ? "TRUE" : "FALSE", beforeOther ? "TRUE" : "FALSE", beforeOther.value_or(""),
       place.extended ? "TRUE" : "FALSE"},
      kIisChangeWeight);
  return true;
}

// The product's use of the site in the shared record, after the site's undo entry, whose undo
// takes it off: the other products then leave the site while this one is listed.
bool RecordIisSiteUse(TNativeActionContext& context, const std::string& siteId,
                      const std::string& text) {
  const std::string use = platform::IisSiteUse(siteId);
  return context.Attempt([&] { return WriteProductSharedUses(use, 1); }, text) !=
         TStepResult::Cancelled;
}

// Items: the fifteen values of "Create IIS Site", in its order. A site that is new gets an undo
// entry with its id, its name and its settings as they are before (IIS 7 keeps them apart from
// the site), written before the site is made; rewriting an existing site records what it was.
// An existing site another listed product made or uses is shared: this product's entry, with the
// settings from before that product, lets the last of them out delete it.
bool PerformCreateIisSite(TNativeActionContext& context, const TNativeItems& items) {
  if (items.size() < 15) return true;
  const std::string& comment = items[0];
  const std::string text = "IIS: " + comment;
  if (!context.StepProgress(text, kCreateIisSiteWeight)) return false;
  PrepareIis();

  // The id is fixed here, so that the undo names the site the step makes.
  std::int32_t id = engine::ParseScriptInt32(items[1]).value_or(-1);
  if (id <= 0) id = IISGetUniqueSiteId();
  if (id <= 0) return true;  // no IIS to talk to: nothing to do, nothing to undo
  const std::string siteId = std::to_string(id);
  RecordIisStore(context);
  int entries = 0;
  bool used = false;  // the site is this product's, alone or with others
  if (IISSiteExists(id)) {
    const auto& shared = ProductMadeObjects().IisSites;
    const auto other = shared.find(siteId);
    if (other != shared.end() && context.UndoLogging()) {
      context.RecordUndo(kUndoDeleteIisSite, {siteId, comment, other->second, "TRUE"},
                         kCreateIisSiteWeight);
      ++entries;
      used = true;
    }
    if (RecordIisParts(context, {.siteId = id, .wholeSite = true, .newSiteName = comment})) {
      ++entries;
    }
  } else if (context.UndoLogging()) {
    std::string settings;
    try {
      settings = IISSiteSettings(comment);
    } catch (const std::exception&) {
      // A configuration that cannot be read cannot take the site either.
    }
    context.RecordUndo(kUndoDeleteIisSite, {siteId, comment, settings, "FALSE"},
                       kCreateIisSiteWeight);
    ++entries;
    used = true;
  }
  const TStepResult result = context.Attempt(
      [&]() -> platform::WinError {
        return IISCreateSite(comment, siteId, items[2], items[3], items[4], items[5],
                             Number(items[6]), Flag(items[7]), Flag(items[8]), Flag(items[9]),
                             Flag(items[10]), Flag(items[11]), Flag(items[12]), Number(items[13]),
                             Number(items[14]))
                   ? platform::kErrorSuccess
                   : kSilentFailure;
      },
      text);
  if (result != TStepResult::Done) {
    for (; entries > 1; --entries) context.DropLastUndo();
  }
  if (!EndPerformStep(context, result, entries > 0, text)) return false;
  return result != TStepResult::Done || !used || RecordIisSiteUse(context, siteId, text);
}

// Items: of the site, the site id, the folder, the property, the value, extended ("TRUE"/"FALSE").
bool PerformSetIisProperty(TNativeActionContext& context, const TNativeItems& items) {
  if (items.size() < 6) return true;
  const std::string object = "IIS: site " + items[1] + " " + items[3];
  if (!context.StepProgress(object, kIisChangeWeight)) return false;
  PrepareIis();
  const std::int32_t siteId = Number(items[1]);
  RecordIisStore(context);
  // A secret's value never reaches the log, and an IIS 7 extended property that is a whole list
  // has no one value: their undo puts back the level as it was.
  const IISPropertyPlace place{.siteId = siteId,
                               .ofSite = Flag(items[0]),
                               .folder = items[2],
                               .name = items[3],
                               .extended = Flag(items[5]) && IsIIS7Available()};
  bool recorded =
      !platform::IsIisSecretProperty(items[3]) && RecordIisProperty(context, place, items[4]);
  if (!recorded) {
    recorded = RecordIisParts(context, {.siteId = siteId,
                                        .folder = items[2],
                                        .ofSite = Flag(items[0]),
                                        .siteElement = Flag(items[5])});
  }
  const TStepResult result = context.Attempt(
      [&]() -> platform::WinError {
        return IISSetProperty(siteId, Flag(items[0]), items[2], items[3], items[4], Flag(items[5]))
                   ? platform::kErrorSuccess
                   : kSilentFailure;
      },
      object);
  return EndPerformStep(context, result, recorded, object);
}

// A virtual folder as the undo logs of all products name it: the site and the folder's path.
std::string IisFolderKey(std::int32_t siteId, const std::string& folder) {
  return std::to_string(siteId) + "|" + platform::AsciiUpper(IISFolderPath(folder));
}

// Records the undo of a folder the step makes: its configuration as it is now, or (one another
// listed product made) as it was before that product, and then what that product made of it. The
// number of entries recorded.
int RecordIisFolder(TNativeActionContext& context, const IISChangeScope& scope) {
  if (!context.UndoLogging()) return 0;
  const std::string key = IisFolderKey(scope.siteId, scope.folder);
  const auto& made = ProductMadeObjects().IisFolders;
  if (const auto other = made.find(key); other != made.end()) {
    context.RecordUndo(kUndoRestoreIisFolder, {key, other->second}, kIisChangeWeight);
    return RecordIisParts(context, scope) ? 2 : 1;
  }
  std::string saved;
  try {
    saved = IISSaveParts(scope);
  } catch (const std::exception&) {
    // A configuration that cannot be read cannot take the change either.
    return 0;
  }
  if (saved.empty()) return 0;
  context.RecordUndo(kUndoRestoreIisFolder, {key, saved}, kIisChangeWeight);
  return 1;
}

// Items: the nineteen values IISCreateSiteFolder takes, in its order.
bool PerformCreateVirtualFolder(TNativeActionContext& context, const TNativeItems& items) {
  if (items.size() < 19) return true;
  const std::string object = "IIS: site " + items[1] + " folder " + items[0];
  if (!context.StepProgress(object, kIisChangeWeight)) return false;
  PrepareIis();
  const std::int32_t siteId = Number(items[1]);
  RecordIisStore(context);
  int entries = RecordIisFolder(context, {.siteId = siteId,
                                          .folder = items[0],
                                          .folderTree = true,
                                          .folderApplication = true,
                                          .ownApplication = Number(items[12]) != 0,
                                          .pool = items[3]});
  const TStepResult result = context.Attempt(
      [&]() -> platform::WinError {
        return IISCreateSiteFolder(items[0], siteId, items[2], items[3], items[4], Flag(items[5]),
                                   Flag(items[6]), Flag(items[7]), items[8], items[9],
                                   Flag(items[10]), Number(items[11]), Number(items[12]),
                                   Flag(items[13]), Flag(items[14]), Flag(items[15]),
                                   Flag(items[16]), Flag(items[17]), Flag(items[18]))
                   ? platform::kErrorSuccess
                   : kSilentFailure;
      },
      object);
  if (result != TStepResult::Done) {
    for (; entries > 1; --entries) context.DropLastUndo();
  }
  return EndPerformStep(context, result, entries > 0, object);
}

// Items: the saved configuration of the parts a change touched.
bool UndoRestoreIisSettings(TNativeActionContext& context, const TNativeItems& items,
                            std::int64_t weight) {
  if (items.empty()) return true;
  PrepareIis();
  const std::string object = "IIS: settings";
  const TStepResult result = context.Attempt(
      [&]() -> platform::WinError {
        return IISRestoreParts(items[0]) ? platform::kErrorSuccess : kSilentFailure;
      },
      object);
  return EndUndoStep(context, result, object, weight, 10);
}

// Items: the folder's key, its saved configuration. A folder another listed product made stays.
bool UndoRestoreIisFolder(TNativeActionContext& context, const TNativeItems& items,
                          std::int64_t weight) {
  if (items.size() < 2) return true;
  PrepareIis();
  const std::string object = "IIS: folder " + items[0];
  if (ProductMadeObjects().IisFolders.contains(items[0])) {
    context.TraceStep(object + std::string(kKeptShared), 10);
    return EndUndoStep(context, TStepResult::Skipped, object, weight);
  }
  const TStepResult result = context.Attempt(
      [&]() -> platform::WinError {
        return IISRestoreParts(items[1]) ? platform::kErrorSuccess : kSilentFailure;
      },
      object);
  return EndUndoStep(context, result, object, weight, 10);
}

// Items: as RecordIisProperty wrote them. What someone wrote over the step's value stays; an old
// value of a product that is gone now does not come back, what was there before that product
// does.
bool UndoRestoreIisProperty(TNativeActionContext& context, const TNativeItems& items,
                            std::int64_t weight) {
  if (items.size() < 11) return true;
  PrepareIis();
  const IISPropertyPlace place{.siteId = Number(items[1]),
                               .ofSite = Flag(items[2]),
                               .folder = items[3],
                               .name = items[4],
                               .extended = items.size() > 11 && Flag(items[11])};
  const std::string object = "IIS: site " + items[1] + " " + items[4];
  std::optional<std::string> now;
  try {
    // Of another road, or of a site gone or renamed since, there is nothing to take back.
    if (IISPropertyKey(place) == items[0]) now = IISStoredProperty(place);
  } catch (const std::exception&) {
    // A configuration that cannot be read cannot take the undo either.
  }
  if (now != items[5]) return EndUndoStep(context, TStepResult::Skipped, object, weight, 10);
  std::optional<std::string> back = Optional(items[6], items[7]);
  if (items[8] == "TRUE") {
    const auto& others = ProductMadeObjects().IisProperties;
    const auto other = others.find(items[0]);
    if (other == others.end() || other->second.Written != back) {
      back = Optional(items[9], items[10]);
    }
  }
  const TStepResult result = context.Attempt(
      [&]() -> platform::WinError {
        return IISPutBackProperty(place, back) ? platform::kErrorSuccess : kSilentFailure;
      },
      object);
  return EndUndoStep(context, result, object, weight, 10);
}

// Items: the site's id; then (an entry of this version) its name and its settings before the
// run, which come back as they were, so that a later site of that name inherits nothing; then
// whether another product's site was there before the run: a rollback leaves such a one, the
// last product out takes it. A site another listed product made or uses stays.
bool UndoDeleteIisSite(TNativeActionContext& context, const TNativeItems& items,
                       std::int64_t weight) {
  const auto id = items.empty() ? std::nullopt : engine::ParseScriptInt32(items[0]);
  if (!id) return true;
  PrepareIis();
  const std::string object = "IIS: site " + items[0];
  const std::string use = platform::IisSiteUse(items[0]);
  if (ProductSharedUses(use) > 0) {
    const TStepResult untallied =
        context.Attempt([&] { return WriteProductSharedUses(use, 0); }, object);
    if (untallied != TStepResult::Done) return EndUndoStep(context, untallied, object, weight, 10);
  }
  if (ProductMadeObjects().IisSites.contains(items[0])) {
    context.TraceStep(object + std::string(kKeptShared), 10);
    return EndUndoStep(context, TStepResult::Skipped, object, weight);
  }
  if (context.RollingBack() && items.size() > 3 && items[3] == "TRUE") {
    context.TraceStep(object + std::string(kKeptThereBefore), 10);
    return EndUndoStep(context, TStepResult::Skipped, object, weight);
  }
  const TStepResult result = context.Attempt(
      [&]() -> platform::WinError {
        if (!IISDeleteSite(*id)) return kSilentFailure;
        if (items.size() >= 3 && !IISRestoreSiteSettings(items[1], items[2])) return kSilentFailure;
        return platform::kErrorSuccess;
      },
      object);
  return EndUndoStep(context, result, object, weight, 10);
}

// Items: the file, then the folders made for it. Another listed product that writes into it keeps
// it; one that holds more than a fresh IIS stays.
bool UndoDeleteIisStore(TNativeActionContext& context, const TNativeItems& items,
                        std::int64_t weight) {
  if (items.empty()) return true;
  const std::string& store = items[0];
  if (ProductMadeObjects().IisStores.count(platform::AsciiUpper(store))) {
    context.TraceStep(store + std::string(kKeptShared), 10);
    return EndUndoStep(context, TStepResult::Skipped, store, weight);
  }
  bool holdsMore = false;
  const TStepResult result = context.Attempt(
      [&]() -> platform::WinError {
        platform::WinError error = platform::kErrorSuccess;
        const IISStoreDeletion deletion =
            IISDeleteFreshStore(store, TNativeItems(items.begin() + 1, items.end()), error);
        holdsMore = deletion == IISStoreDeletion::HoldsMore;
        return deletion == IISStoreDeletion::Failed ? error : platform::kErrorSuccess;
      },
      store);
  if (holdsMore) {
    context.TraceStep(store + std::string(kKeptNotEmpty), 10);
    return EndUndoStep(context, TStepResult::Skipped, store, weight);
  }
  return EndUndoStep(context, result, store, weight, 10);
}

constexpr TNativeActionRow kActionRows[] = {
    {"Create IIS Site", kCreateIisSiteWeight, PerformCreateIisSite},
    {"Set IIS Property", kIisChangeWeight, PerformSetIisProperty},
    {"Create Virtual Folder", kIisChangeWeight, PerformCreateVirtualFolder},
};

// The configuration stores as they are, whole: a removal put back brings their every byte back.
// They lie where IIS reads them, in the 64-bit system folder: kept, and put back, as a 64-bit
// target's files are, which the 32-bit redirection does not reach.
void KeepIisStores(TNativeActionContext& context, const TNativeItems&) {
  const engine::TTargetPlatformScope target("x64");
  const engine::TFsRedirectionOff redirection(true);
  for (const std::string_view store : {platform::kAppHostConfigPath, platform::kMetaBasePath}) {
    RecordFileWriteUndo(context, std::string(store));
  }
}

// ... and the folders made for a store, made again before it comes back.
void KeepIisStoreFolders(TNativeActionContext& context, const TNativeItems& items) {
  KeepIisStores(context, items);
  TNativeItems there;
  for (std::size_t i = 1; i < items.size(); ++i) {
    if (engine::DirectoryExistsAnsi(items[i])) there.push_back(items[i]);
  }
  if (!there.empty()) context.RecordUndo(kUndoMakeFolder, there, 0);
}

// ... and the product's use of a site it made or shares.
void KeepIisSite(TNativeActionContext& context, const TNativeItems& items) {
  KeepIisStores(context, items);
  if (!items.empty()) {
    RecordRegistryWriteUndo(context, engine::kHkeyLocalMachine, ProductSharedUsesKey(),
                            platform::IisSiteUse(items[0]));
  }
}

constexpr TNativeUndoRow kUndoRows[] = {
    {.Name = kUndoDeleteIisSite, .Undo = UndoDeleteIisSite, .Keep = KeepIisSite},
    {.Name = kUndoRestoreIisSettings, .Undo = UndoRestoreIisSettings, .Keep = KeepIisStores},
    {.Name = kUndoRestoreIisFolder, .Undo = UndoRestoreIisFolder, .Keep = KeepIisStores},
    {.Name = kUndoRestoreIisProperty, .Undo = UndoRestoreIisProperty, .Keep = KeepIisStores},
    {.Name = kUndoDeleteIisStore, .Undo = UndoDeleteIisStore, .Keep = KeepIisStoreFolders},
};

}  // namespace

std::span<const TNativeActionRow> IisActionRows() { return kActionRows; }
std::span<const TNativeUndoRow> IisUndoRows() { return kUndoRows; }

}  // namespace qov::actions
