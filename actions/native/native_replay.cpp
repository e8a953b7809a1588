#include "actions/native/native_replay.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "actions/native/native_actions.h"
#include "actions/native/native_file_actions.h"
#include "actions/native/native_undo_names.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/wow64_views.h"
#include "engine/services/utility.h"
#include "engine/tracelog/tracelog.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace {

// Forward data stored as one comma-text item is read again from that item; a list that reads
// back to itself would loop, so the unwrapping is bounded.
constexpr int kMaxUnwrap = 4;

TNativeItems UnwrapItems(TNativeItems items) {
  for (int i = 0; i < kMaxUnwrap && items.size() == 1; ++i) {
    TNativeItems inner = TextToItems(items[0]);
    if (inner == items) break;
    items = std::move(inner);
  }
  return items;
}

// "X:\..." (a drive's root included): a path no current folder completes.
bool IsFullMachinePath(const std::string& path) {
  const char letter = static_cast<char>(path.empty() ? 0 : path[0] | 0x20);
  return path.size() >= 3 && letter >= 'a' && letter <= 'z' && path[1] == ':' && path[2] == '\\';
}

// The items as the trace shows them: an item that follows one named like a secret (an INI key,
// a registry value's name) is its value, and is masked; so are the credentials in any item.
std::string TraceText(const TNativeItems& items, bool wrapped) {
  TNativeItems shown = wrapped ? UnwrapItems(items) : items;
  bool masked = false;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (i > 0 && platform::IsSecretName(shown[i - 1]) && !shown[i].empty()) {
      shown[i] = "**********";
      masked = true;
    } else if (std::string hidden = platform::MaskCredentials(shown[i]); hidden != shown[i]) {
      shown[i] = std::move(hidden);
      masked = true;
    }
  }
  return ItemsToText(masked ? shown : items);
}

// The registry view and file-system redirection of one entry's target platform, for the time
// its undo runs.
class TEntryViews {
 public:
  explicit TEntryViews(bool wow64) : wow64_(wow64) {
    if (engine::FsRedirectionApplies(wow64)) redirection_.emplace(true);
    engine::ApplyRegistryView(wow64);
  }
  ~TEntryViews() { engine::ResetRegistryView(wow64_); }
  TEntryViews(const TEntryViews&) = delete;
  TEntryViews& operator=(const TEntryViews&) = delete;

 private:
  bool wow64_;
  std::optional<engine::TFsRedirectionOff> redirection_;
};

// A removal keeps the files of at most this many entries ahead of their undos.
constexpr std::size_t kKeepRun = 256;

// A removal's keep of entries[first..last] of one row that keeps ahead, from the last, before any
// of them is undone: their entries reach the disk with one flush. Returns first.
std::size_t KeepRunAhead(TNativeActionContext& context,
                         const std::vector<TNativeUndoEntry>& entries, std::size_t last,
                         const TNativeUndoRow& row, bool wow64) {
  std::size_t first = last;
  while (first > 0 && last - first + 1 < kKeepRun &&
         entries[first - 1].Action == entries[last].Action) {
    --first;
  }
  context.DeferFlushes();
  try {
    for (std::size_t n = last + 1; n-- > first;) {
      engine::TargetPlatform = entries[n].Bitness;
      const TEntryViews views(wow64);
      TNativeItems items = TextToItems(entries[n].Data);
      if (row.WrappedData) items = UnwrapItems(std::move(items));
      row.Keep(context, items);
    }
  } catch (...) {
    // What was kept is written: the removal is put back from it.
    context.FlushDeferred();
    throw;
  }
  context.FlushDeferred();
  return first;
}

}  // namespace

void CheckNativeUndoNames(const std::vector<TNativeUndoEntry>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!IsJournalMark(entries[i].Action) && !FindNativeUndo(entries[i].Action)) {
      throw ENativeLogError("Damaged undo log: entry " + std::to_string(i + 1) +
                            " names the unknown undo action \"" + entries[i].Action + "\"");
    }
  }
  CheckNativeUndoPaths(entries);
}

void CheckNativeUndoPaths(const std::vector<TNativeUndoEntry>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TNativeUndoRow* row = FindNativeUndo(entries[i].Action);
    if (!row || row->PathItems == 0) continue;
    TNativeItems items = TextToItems(entries[i].Data);
    if (row->WrappedData) items = UnwrapItems(std::move(items));
    const bool every = row->PathItems == kEveryItemAPath;
    const bool damaged =
        (!every && items.size() < row->PathItems) ||
        !std::all_of(items.begin(), every ? items.end() : items.begin() + row->PathItems,
                     IsFullMachinePath);
    if (damaged) {
      throw ENativeLogError("Damaged undo log: entry " + std::to_string(i + 1) + " (\"" +
                            entries[i].Action + "\") holds \"" + entries[i].Data +
                            "\" where full paths of the machine belong; nothing was undone");
    }
  }
}

int ReplayNativeUndo(TNativeActionContext& context, const std::vector<TNativeUndoEntry>& entries,
                     bool stopWhenTerminated, const std::function<bool()>& terminated,
                     const std::function<void(std::size_t index)>& undone) {
  CheckNativeUndoNames(entries);
  const std::string savedPlatform = engine::TargetPlatform;
  // Asking whether the machine is WOW64 reads its registry: once for the whole walk.
  const bool wow64 = engine::RunsUnderWow64();
  const TRemovalFolders folders;
  int result = 1;
  // The entries from here to the one undone were kept ahead of their undos.
  std::size_t keptAhead = entries.size();
  for (std::size_t n = entries.size(); n-- > 0;) {
    const TNativeUndoEntry& entry = entries[n];
    if (IsJournalMark(entry.Action)) {
      if (undone) undone(n);  // nothing to undo, but it leaves the journal in its turn
      continue;
    }
    const TNativeUndoRow* row = FindNativeUndo(entry.Action);
    const bool keep = row->Keep && context.KeepsRemoval();
    if (keep && row->KeepsAhead && n < keptAhead) {
      keptAhead = KeepRunAhead(context, entries, n, *row, wow64);
    }
    if (engine::TraceLogOn()) engine::WriteTraceLog("        <" + entry.Action + ">");
    engine::TargetPlatform = entry.Bitness;
    bool ok = true;
    {
      const TEntryViews views(wow64);
      TNativeItems items = TextToItems(entry.Data);
      if (engine::TraceLogOn()) {
        engine::WriteTraceLog("        < " + TraceText(items, row->WrappedData) + " >");
      }
      if (row->WrappedData) items = UnwrapItems(std::move(items));
      if (keep && n < keptAhead) row->Keep(context, items);
      ok = row->Undo(context, items, entry.Weight);
    }
    if (!ok) {
      result = 0;
      break;
    }
    if (undone) undone(n);
    if (stopWhenTerminated && terminated && terminated()) {
      result = 0;
      break;
    }
  }
  engine::TargetPlatform = savedPlatform;
  return result;
}

std::vector<TNativeUndoEntry> EntriesBesideRemovals(const std::vector<TNativeUndoEntry>& entries) {
  std::vector<TNativeUndoEntry> own;
  bool kept = false;
  for (const TNativeUndoEntry& entry : entries) {
    if (IsJournalMark(entry.Action)) {
      kept = entry.Action == kJournalKeptRemovalMark || entry.Action == kJournalUnfinishedMark;
    } else if (!kept) {
      own.push_back(entry);
    }
  }
  return own;
}

std::vector<TNativeUndoEntry> KeptRemovalEntries(const std::vector<TNativeUndoEntry>& entries) {
  std::vector<TNativeUndoEntry> kept;
  bool inside = false;
  for (const TNativeUndoEntry& entry : entries) {
    if (entry.Action == kJournalKeptRemovalMark) {
      inside = true;
    } else if (IsJournalMark(entry.Action)) {
      inside = false;
    } else if (inside) {
      kept.push_back(entry);
    }
  }
  return kept;
}

void DeleteKeptCopies(const std::vector<TNativeUndoEntry>& entries) {
  std::vector<std::string> copies;
  for (const TNativeUndoEntry& entry : entries) {
    if (entry.Action != kUndoRestoreFile && entry.Action != kUndoRestoreRemovedFile) continue;
    TNativeItems items = TextToItems(entry.Data);
    if (items.size() > 1) copies.push_back(std::move(items[1]));
  }
  DeleteKeptFiles(copies);
}

}  // namespace qov::actions
