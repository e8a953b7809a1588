#include "actions/native/native_ini_actions.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "actions/native/native_cache_folders.h"
#include "actions/native/native_file_actions.h"
#include "actions/native/native_shared_uses.h"
#include "actions/native/native_undo_names.h"
#include "engine/script/runtime_services.h"
#include "engine/services/file_utils.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/ini/profile_string.h"
#include "platform/registry/shared_uses.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace {

using platform::WinError;

// The profile-string functions take host paths.
std::filesystem::path HostOf(std::string_view windowsPath) {
  std::filesystem::path host;
  platform::ToHostPath(windowsPath, host);
  return host;
}

constexpr std::int64_t kIniWeight = 10240;
constexpr std::size_t kIniBuffer = 266240;

enum TIniMode { kWrite = 0, kWriteIfEmpty = 1, kDelete = 2, kPrepend = 3, kRemoveFromList = 4 };

platform::ProfileText ReadProfile(const std::string& file, bool* exists = nullptr) {
  std::string bytes;
  const WinError error = platform::ReadWholeFile(file, bytes);
  if (exists) *exists = error == platform::kErrorSuccess;
  return platform::ProfileText(std::move(bytes));
}

bool HasSection(const platform::ProfileText& profile, std::string_view section) {
  for (const std::string& name : profile.SectionNames()) {
    if (platform::AsciiEqualsIgnoringCase(name, section)) return true;
  }
  return false;
}

std::size_t FindIgnoringCase(std::string_view text, std::string_view part) {
  const std::string upperText = platform::AsciiUpper(text);
  return upperText.find(platform::AsciiUpper(part));
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return platform::AsciiEqualsIgnoringCase(a, b);
}

std::string Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::optional<std::string> RemoveFromIniList(std::string_view current, std::string_view value) {
  if (current.empty() || FindIgnoringCase(current, value) == std::string::npos) return std::nullopt;
  const std::string forms[] = {std::string(value) + ", ", std::string(value) + ",",
                               ", " + std::string(value), "," + std::string(value)};
  for (const std::string& form : forms) {
    const std::size_t at = FindIgnoringCase(current, form);
    if (at != std::string::npos) {
      return std::string(current.substr(0, at)) + std::string(current.substr(at + form.size()));
    }
  }
  if (SameIgnoringCase(Trim(current), value)) return std::string();
  return std::nullopt;
}

namespace {

// How often the value stands in the list, each time as RemoveFromIniList would take it out.
std::size_t CountInIniList(std::string list, std::string_view value) {
  std::size_t count = 0;
  for (std::optional<std::string> rest;
       (rest = RemoveFromIniList(list, value)) && rest->size() < list.size();
       list = std::move(*rest)) {
    ++count;
  }
  return count;
}

// Deletes the key; a section the install made goes when it is left without keys, and a file it
// made when it is left empty, so that the entry leaves nothing behind. A section or file that was
// there before stays, empty or not.
WinError DeleteIniKey(const std::string& file, const std::string& section, const std::string& key,
                      bool newSection, bool newFile) {
  WinError error = platform::WritePrivateProfileString(section, key, std::nullopt, HostOf(file));
  if (error != platform::kErrorSuccess) return error;
  if (newSection && platform::GetPrivateProfileKeyNames(section, HostOf(file)).empty()) {
    platform::WritePrivateProfileString(section, std::nullopt, std::nullopt, HostOf(file));
  }
  std::string bytes;
  if (newFile && platform::ReadWholeFile(file, bytes) == platform::kErrorSuccess &&
      Trim(bytes).find_first_not_of("\r\n") == std::string::npos) {
    platform::DeleteFile(file);
  }
  return platform::kErrorSuccess;
}

// A key as the installed products' logs are looked up by.
std::string IniKeyName(const std::string& file, const std::string& section,
                       const std::string& key) {
  return platform::AsciiUpper(file + "|" + section + "|" + key);
}

// A value as the file's code page gives it back: what a later read compares with.
std::string AsStored(const std::string& value) {
  return platform::AnsiToUtf8(platform::Utf8ToAnsi(value));
}

// The step as the trace shows it: the value of a key named like a secret is masked.
std::string IniStepText(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value) {
  return file + ": [" + section + "] " + key + "=" +
         (platform::IsSecretName(key) ? std::string("**********")
                                      : platform::MaskCredentials(value));
}

bool PerformEditIniFile(TNativeActionContext& context, const TNativeItems& items) {
  if (items.size() < 5) return true;
  const std::string& file = items[0];
  const std::string& section = items[1];
  const std::string& key = items[2];
  const std::string& value = items[3];
  int mode = kWrite;
  try {
    mode = std::stoi(items[4]);
  } catch (...) {
    mode = kWrite;
  }
  bool fileExisted = false;
  const platform::ProfileText profile = ReadProfile(file, &fileExisted);
  const std::optional<std::string> old = profile.Find(section, key);
  const std::string current = old ? old->substr(0, kIniBuffer - 1) : std::string();
  std::string text = value;
  bool remove = mode == kDelete;
  if (mode == kRemoveFromList) {
    const std::optional<std::string> rest = RemoveFromIniList(current, value);
    if (!rest) {
      context.TraceStep(IniStepText(file, section, key, value));
      return true;
    }
    text = *rest;
    remove = text.empty();
  } else if (mode == kWriteIfEmpty && !current.empty()) {
    context.TraceStep(IniStepText(file, section, key, value));
    return true;
  } else if (mode == kPrepend && !current.empty()) {
    text = value + ", " + current;
  }
  if (remove && !old) return true;  // nothing to delete
  const std::string stepText = IniStepText(file, section, key, text);

  bool recorded = false;
  // A key this step writes whole, and the section and file it makes or shares with the product
  // that made them: the other road leaves them while this product is listed.
  const bool writesKey = !remove && (mode == kWrite || mode == kWriteIfEmpty);
  std::vector<std::string> uses;
  if (context.UndoLogging()) {
    if (mode == kPrepend && old) {
      // The undo takes the value out of the list again, whatever others added meanwhile.
      context.RecordUndo(kUndoRemoveIniEntry,
                         {engine::FormatCommaText({file, section, key, value})}, kIniWeight);
    } else if (old && remove) {
      // A key deleted goes back after the line it followed.
      context.RecordUndo(kUndoRestoreIniEntry,
                         {file, section, key, *old, profile.NameBefore(section, key).value_or("")},
                         kIniWeight);
    } else {
      // Whether the section and the file are this step's own, or another product's that made
      // them (the last one out removes them): only those go with the key.
      const TProductMadeObjects& made = ProductMadeObjects();
      const std::string upperFile = platform::AsciiUpper(file);
      const bool ownSection =
          !HasSection(profile, section) ||
          made.IniSections.count(upperFile + "|" + platform::AsciiUpper(section));
      const bool ownFile = !fileExisted || made.IniFiles.count(upperFile);
      const char* sectionMark = ownSection ? "TRUE" : "FALSE";
      const char* fileMark = ownFile ? "TRUE" : "FALSE";
      if (writesKey) {
        uses.push_back(platform::IniKeyUse(file, section, key));
        if (ownSection) uses.push_back(platform::IniSectionUse(file, section));
        if (ownFile) uses.push_back(platform::IniFileUse(file));
      }
      // A secret's value never reaches the log: its undo takes the key back as it always did.
      const bool secret = platform::IsSecretValue(key, text);
      if (old && secret) {
        context.RecordUndo(kUndoRestoreIniEntry, {file, section, key, *old}, kIniWeight);
      } else if (old) {
        // What this step writes, and whether the old value is another product's: it comes back
        // only while that product is listed.
        const bool another = made.IniKeys.count(IniKeyName(file, section, key)) > 0;
        context.RecordUndo(
            kUndoRestoreIniEntry,
            {file, section, key, *old, "", AsStored(text), another ? "TRUE" : "FALSE", sectionMark,
             fileMark},
            kIniWeight);
      } else {
        context.RecordUndo(
            kUndoRemoveIniEntry,
            {engine::FormatCommaText(
                secret ? TNativeItems{file, section, key, "", sectionMark, fileMark}
                       : TNativeItems{file, section, key, "", sectionMark, fileMark, AsStored(text)})},
            kIniWeight);
      }
    }
    recorded = true;
  }
  if (!context.StepProgress(stepText, kIniWeight)) {
    if (recorded) context.DropLastUndo();
    return false;
  }
  const TStepResult result = context.Attempt(
      [&]() -> WinError {
        if (remove)
          return platform::WritePrivateProfileString(section, key, std::nullopt, HostOf(file));
        return platform::WritePrivateProfileString(section, key, text, HostOf(file));
      },
      stepText);
  if (!EndPerformStep(context, result, recorded, stepText)) return false;
  if (result != TStepResult::Done) return true;
  for (const std::string& use : uses) {
    if (!RecordSharedUse(context, use)) return false;
  }
  return true;
}

// The key's value, none when the key or its file is not there. A file that is there but cannot be
// read is an error (its retry question), not an entry already gone.
TStepResult ReadIniKey(TNativeActionContext& context, const std::string& file,
                       const std::string& section, const std::string& key,
                       std::optional<std::string>& current) {
  return context.Attempt(
      [&]() -> WinError {
        std::string bytes;
        const WinError error = platform::ReadWholeFile(file, bytes);
        if (error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound) {
          return platform::kErrorSuccess;
        }
        if (error == platform::kErrorSuccess) {
          current = platform::ProfileText(std::move(bytes)).Find(section, key);
        }
        return error;
      },
      file);
}

bool UndoRemoveIniEntry(TNativeActionContext& context, const TNativeItems& items,
                        std::int64_t weight) {
  if (items.size() < 4) return true;
  const std::string& file = items[0];
  const std::string& section = items[1];
  const std::string& key = items[2];
  const std::string& value = items[3];
  // Entries without the two marks come from a step that did not say what it made: the section
  // and the file stay.
  const bool newSection = items.size() > 4 && items[4] == "TRUE";
  const bool newFile = items.size() > 5 && items[5] == "TRUE";
  std::optional<std::string> current;
  const TStepResult read = ReadIniKey(context, file, section, key, current);
  if (read != TStepResult::Done) return EndUndoStep(context, read, file, weight);
  std::string text;
  bool remove = value.empty();
  if (!remove) {
    const std::optional<std::string> rest =
        current ? RemoveFromIniList(*current, value) : std::nullopt;
    if (!rest) return true;  // the value is no longer there
    text = *rest;
    remove = text.empty();
  } else if (!current) {
    return true;
  } else if (items.size() > 6 && *current != items[6]) {
    return true;  // another product wrote over the key since: what it wrote stays
  }
  const std::string object = IniStepText(file, section, key, text);
  const TStepResult result = context.Attempt(
      [&]() -> WinError {
        if (remove) return DeleteIniKey(file, section, key, newSection, newFile);
        return platform::WritePrivateProfileString(section, key, text, HostOf(file));
      },
      object);
  return EndUndoStep(context, result, object, weight);
}

// Items: the key, its old value, the name before it (a key deleted), then (when the entry knows
// them) what the step wrote, whether the old value was another product's, and the marks of
// "Remove INI Entry". What someone wrote over the step's value stays; an old value of a product
// that is gone now does not come back, and the key goes as that product's own entry would.
bool UndoRestoreIniEntry(TNativeActionContext& context, const TNativeItems& items,
                         std::int64_t weight) {
  if (items.size() < 4) return true;
  if (items.size() > 8) {
    const std::optional<std::string> current = ReadProfile(items[0]).Find(items[1], items[2]);
    if (current && *current != items[5]) return true;
    if (items[6] == "TRUE" &&
        !ProductMadeObjects().IniKeys.count(IniKeyName(items[0], items[1], items[2]))) {
      if (!current) return true;
      const std::string object = IniStepText(items[0], items[1], items[2], "");
      const TStepResult result = context.Attempt(
          [&] {
            return DeleteIniKey(items[0], items[1], items[2], items[7] == "TRUE",
                                items[8] == "TRUE");
          },
          object);
      return EndUndoStep(context, result, object, weight);
    }
  }
  const std::string object = IniStepText(items[0], items[1], items[2], items[3]);
  const TStepResult result = context.Attempt(
      [&] {
        if (items.size() > 4) {
          return platform::WritePrivateProfileStringAfter(items[1], items[2], items[3], items[4],
                                                          HostOf(items[0]));
        }
        return platform::WritePrivateProfileString(items[1], items[2], items[3], HostOf(items[0]));
      },
      object);
  return EndUndoStep(context, result, object, weight);
}

constexpr TNativeActionRow kActionRows[] = {
    {"Edit INI File", kIniWeight, PerformEditIniFile},
};

// How a removal changed a key, which its put-back reverses while the key shows that change still.
constexpr std::string_view kPutBackList = "LIST";    // took the item out of the key's list
constexpr std::string_view kPutBackGone = "GONE";    // deleted the key
constexpr std::string_view kPutBackHolds = "HOLDS";  // wrote another value over the key's
constexpr std::string_view kPutBackMade = "MADE";    // wrote the key, which was not there

// Items: the file, section and key, the value (an item of the list, for kPutBackList), the name
// the key followed, the change, and the value the change wrote (for kPutBackList, how often the
// item stood in the list before). What others wrote into the file since, and a key another wrote
// since, stay as they are.
bool UndoPutBackIniEntry(TNativeActionContext& context, const TNativeItems& items,
                         std::int64_t weight) {
  if (items.size() < 6) return true;
  const std::string& file = items[0];
  const std::string& section = items[1];
  const std::string& key = items[2];
  const std::string& value = items[3];
  const std::string& change = items[5];
  const std::string written = items.size() > 6 ? items[6] : std::string();
  std::optional<std::string> current;
  const TStepResult read = ReadIniKey(context, file, section, key, current);
  if (read != TStepResult::Done) return EndUndoStep(context, read, file, weight);
  std::optional<std::string> text = value;  // none: the key goes
  bool putBack = false;
  if (change == kPutBackList) {
    // Put back already (a put-back run again), or added again by another since: once is enough.
    putBack = !current || CountInIniList(*current, value) <
                              static_cast<std::size_t>(std::strtoul(written.c_str(), nullptr, 10));
    if (current && !current->empty()) text = value + ", " + *current;
  } else if (change == kPutBackGone) {
    putBack = !current;
  } else {
    putBack = current && *current == written;
    if (change == kPutBackMade) text.reset();
  }
  const std::string object = IniStepText(file, section, key, text.value_or(""));
  if (!putBack) return EndUndoStep(context, TStepResult::Skipped, object, weight);
  const TStepResult result = context.Attempt(
      [&] {
        if (!text)
          return platform::WritePrivateProfileString(section, key, std::nullopt, HostOf(file));
        return platform::WritePrivateProfileStringAfter(section, key, *text, items[4],
                                                        HostOf(file));
      },
      object);
  return EndUndoStep(context, result, object, weight);
}

// The whole file as it is: a removal put back brings its every byte back. Only for a key named
// like a secret, whose value never reaches the log.
void KeepIniFile(TNativeActionContext& context, const TNativeItems& items) {
  if (!items.empty() && engine::WideFileExists(items[0])) RecordFileWriteUndo(context, items[0]);
}

// Records the put-back of a key the removal's undo is about to change: `change` and what it
// writes, `written`.
void KeepIniKey(TNativeActionContext& context, const TNativeItems& items,
                const platform::ProfileText& profile, const std::string& value,
                std::string_view change, const std::string& written = {}) {
  context.RecordUndo(
      kUndoPutBackIniEntry,
      {items[0], items[1], items[2], value, profile.NameBefore(items[1], items[2]).value_or(""),
       std::string(change), written},
      0);
}

// Before "Remove INI Entry" is undone: the item it takes out of the key's list, or the key it
// deletes (while the key holds what the product wrote).
void KeepAddedIniEntry(TNativeActionContext& context, const TNativeItems& items) {
  if (items.size() < 4) return;
  if (platform::IsSecretName(items[2])) return KeepIniFile(context, items);
  const platform::ProfileText profile = ReadProfile(items[0]);
  const std::optional<std::string> current = profile.Find(items[1], items[2]);
  if (!current) return;
  if (!items[3].empty()) {
    const std::size_t count = CountInIniList(*current, items[3]);
    if (count > 0) {
      KeepIniKey(context, items, profile, items[3], kPutBackList, std::to_string(count));
    }
    return;
  }
  if (items.size() > 6 && *current != items[6]) return;  // another's value: the undo leaves it
  KeepIniKey(context, items, profile, *current, kPutBackGone);
}

// Before "Restore INI Entry" is undone: the key as the product left it, which the undo gives its
// old value again, or deletes (its old value a product's that is gone).
void KeepReplacedIniEntry(TNativeActionContext& context, const TNativeItems& items) {
  if (items.size() < 4) return;
  if (platform::IsSecretName(items[2])) return KeepIniFile(context, items);
  const platform::ProfileText profile = ReadProfile(items[0]);
  const std::optional<std::string> current = profile.Find(items[1], items[2]);
  if (items.size() > 8) {
    if (current && *current != items[5]) return;  // another's value: the undo leaves it
    if (items[6] == "TRUE" &&
        !ProductMadeObjects().IniKeys.count(IniKeyName(items[0], items[1], items[2]))) {
      if (current) KeepIniKey(context, items, profile, *current, kPutBackGone);
      return;
    }
  }
  if (current) {
    KeepIniKey(context, items, profile, *current, kPutBackHolds, items[3]);
  } else {
    KeepIniKey(context, items, profile, "", kPutBackMade, items[3]);
  }
}

constexpr TNativeUndoRow kUndoRows[] = {
    {.Name = kUndoRemoveIniEntry,
     .Undo = UndoRemoveIniEntry,
     .WrappedData = true,
     .Keep = KeepAddedIniEntry,
     .PathItems = 1},
    {.Name = kUndoRestoreIniEntry,
     .Undo = UndoRestoreIniEntry,
     .Durable = true,
     .Keep = KeepReplacedIniEntry,
     .PathItems = 1},
    {.Name = kUndoPutBackIniEntry, .Undo = UndoPutBackIniEntry, .Durable = true, .PathItems = 1},
};

}  // namespace

std::span<const TNativeActionRow> IniActionRows() { return kActionRows; }
std::span<const TNativeUndoRow> IniUndoRows() { return kUndoRows; }

}  // namespace qov::actions
