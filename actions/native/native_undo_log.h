#pragma once
// The native undo log: four parallel text files at a log base path (a Windows path without
// extension), line n of each forming entry n, in recording order:
//
//   base + ".native.elements.log"  the undo action's name
//   base + ".native.data.log"      its data items as one comma text
//   base + ".native.weight.log"    its progress weight, decimal
//   base + ".native.bitness.log"   the target platform when recorded, "Win32" or "x64"
//
// Lines end in CR LF and are Windows-1252 on disk (UTF-8 in memory); a line that Windows-1252
// cannot hold is UTF-8 behind a UTF-8 byte order mark.
//
// A log's first line of each file may be its format mark ("#Format", the format's number, "0",
// "Win32"), which is no entry: a log begun since logs carry it has one, and a log without it is
// of format 1. An engine refuses, changing nothing, a log of a format newer than it knows.
//
// The elements file counts the entries: lines of the other three past its count are the rest of a
// cut or an append that a kill interrupted, and are ignored. So an append writes the elements file
// last, and a replay cuts an undone entry off with one truncation of the elements file.
//
// While an install runs, its entries go to a write-ahead journal (TNativeUndoJournal): each one
// reaches the file before the step it undoes changes anything, so a killed install can still be
// rolled back by the next run. A successful install appends the journal to the four files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qov::actions {

inline constexpr std::string_view kNativeElementsSuffix = ".native.elements.log";
inline constexpr std::string_view kNativeDataSuffix = ".native.data.log";
inline constexpr std::string_view kNativeWeightSuffix = ".native.weight.log";
inline constexpr std::string_view kNativeBitnessSuffix = ".native.bitness.log";
inline constexpr std::string_view kNativeJournalSuffix = ".native.journal";

// Marks a journal holds between its entries; they undo nothing. The tail mark: the entries after
// it journal what the tail of a successful install writes for the product (its cached setup and
// entries), undone with the install but never copied into the product's log. The commit mark
// (data: the log base, then the byte sizes of its four files before, -1 for a missing one): the
// install's entries are on their way into that log, and the next run completes that instead of
// rolling back.
// The removal mark (data: the log base, the title of the product's Uninstall entry, the run's
// own cache folder): the run began to replay that log without keeping what it removed (undo
// logging off, or a journal of an earlier version): a rollback or the next run's recovery undoes
// the entries after the mark, then finishes the removal (the rest of the log, the log, and the
// listing that names the log's folder or the run's).
//
// A removal under its journal (the marks' data as the removal mark's): after the journaled
// removal mark, the entries that put back what the replay removed or changed, each recorded
// before its change. A removal that fails, or is killed, is put back from them, and its log was
// never touched. The commit mark: the removal of the product's own log stands (its log is
// deleted next, then its listing), and the next run finishes it. The replayed mark: the replay
// of another installation's log (an upgrade's) ended; it stands or falls with the run's install,
// whose commit drops the entries before it and whose rollback puts them back.
inline constexpr std::string_view kJournalTailMark = "#Product Record";
inline constexpr std::string_view kJournalCommitMark = "#Commit";
inline constexpr std::string_view kJournalRemovalMark = "#Removal";
inline constexpr std::string_view kJournalKeptRemovalMark = "#Removal Journal";
inline constexpr std::string_view kJournalRemovalCommitMark = "#Removal Commit";
inline constexpr std::string_view kJournalRemovalReplayedMark = "#Removal Replayed";
// The package road's listing mark (data: the log base the run commits to): the run is about to
// list the product, which the installer's road does not journal. A run killed after it is
// completed when the product is listed with that log's folder, else rolled back.
inline constexpr std::string_view kJournalListingMark = "#Package Listing";
// A put-back that could not finish (a full disk, say): the entries after it are the undos that
// failed, kept past the run's end for the next run's recovery to finish.
inline constexpr std::string_view kJournalUnfinishedMark = "#Unfinished Put-Back";
// What a run says of it.
inline constexpr std::string_view kUnfinishedPutBackNote =
    "part of what was taken could not be put back yet; it is kept, and the next run of the "
    "setup puts it back";

inline bool IsJournalMark(std::string_view action) { return action.starts_with('#'); }

struct TNativeUndoEntry {
  std::string Action;  // an undo name of the closed set (native_actions.h)
  std::string Data;    // comma text of the undo data items
  std::int64_t Weight = 0;
  std::string Bitness;  // "Win32" or "x64"

  bool operator==(const TNativeUndoEntry&) const = default;
};

// A log or journal that cannot be read as a whole: missing files, files of different lengths, a
// weight that is no number, an unknown bitness. The message names the file and line.
class ENativeLogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether all four files exist at base.
bool NativeLogFilesExist(std::string_view base);

// Reads the four files. Throws ENativeLogError when they do not form a valid log; nothing is
// changed either way.
std::vector<TNativeUndoEntry> ReadNativeLog(std::string_view base);

// Appends entries to the four files, creating them (and with entries, the missing folders of
// base; the first folder created goes to createdFolder, else it is left empty). Each file is
// flushed to disk. With no entries and a missing folder nothing is created. Throws
// ENativeLogError when a file cannot be written.
void AppendNativeLog(std::string_view base, const std::vector<TNativeUndoEntry>& entries,
                     std::string* createdFolder = nullptr);

// Keeps the first `count` entries of a log that holds at least that many (a replay that undid
// the rest); the cut is flushed to disk.
void TruncateNativeLog(std::string_view base, std::size_t count);

// Cuts a log back as a replay undoes its entries from the last, at a cost that does not grow with
// the log: the files are read once, each Cut is one truncation of the elements file (what a
// killed process leaves is already the log the next run finishes). Once every kSyncEvery cuts the
// elements file is flushed to disk and the other three follow it; Finish flushes all four.
class TNativeLogCutter {
 public:
  static constexpr std::size_t kSyncEvery = 256;

  // Throws ENativeLogError when the files do not form a valid log.
  explicit TNativeLogCutter(std::string_view base);
  // Finishes; an error then is lost, so callers that can report it call Finish.
  ~TNativeLogCutter();
  TNativeLogCutter(const TNativeLogCutter&) = delete;
  TNativeLogCutter& operator=(const TNativeLogCutter&) = delete;

  // The entries the log holds now.
  std::size_t Count() const { return count_; }
  // Keeps the first `count` entries (no more than it holds). Throws ENativeLogError when the
  // elements file cannot be cut.
  void Cut(std::size_t count);
  // Cuts the other three files to the elements file and flushes all four to disk.
  void Finish();

 private:
  // `all`: the other three files are flushed too.
  void Sync(bool all);

  std::filesystem::path host_;
  // Per file, the offset after each whole line.
  std::vector<std::vector<std::uint64_t>> ends_;
  std::vector<int> fds_;
  std::size_t first_ = 0;  // the line of the first entry: 1 behind a format mark
  std::size_t count_ = 0;
  std::size_t synced_ = 0;  // the count the other three files were last cut to
};

// Deletes the four files (missing ones are no error).
void RemoveNativeLog(std::string_view base);

// The byte size of each of the four files, in suffix order; -1 for a missing one.
std::vector<std::int64_t> NativeLogFileSizes(std::string_view base);
// Puts the four files back to sizes NativeLogFileSizes gave (one that was missing is deleted):
// an append that a kill cut short is taken out again. Throws ENativeLogError when a file cannot
// be cut.
void CutNativeLogFiles(std::string_view base, const std::vector<std::int64_t>& sizes);

// The write-ahead journal of one install run, base + ".native.journal": its format mark ("#Format",
// the format's number), then each entry as its four lines, appended in one write before Record
// returns (and flushed to disk when asked). An entry that a kill cut short is ignored when read,
// since its step had not begun. A journal without the mark is of format 1; an engine that writes
// what an earlier one cannot undo writes a greater number, and the earlier one refuses it.
class TNativeUndoJournal {
 public:
  explicit TNativeUndoJournal(std::string base);
  ~TNativeUndoJournal();
  TNativeUndoJournal(const TNativeUndoJournal&) = delete;
  TNativeUndoJournal& operator=(const TNativeUndoJournal&) = delete;

  const std::string& Base() const { return base_; }
  // The journal's host path.
  const std::filesystem::path& HostPath() const;

  // Appends the entry in one write, so that it outlives a killed process; `durable` also flushes
  // it to the disk (with every entry before it), for a step that destroys data the undo needs
  // back. Throws ENativeLogError when the entry cannot be written (the step must then not run).
  void Record(const TNativeUndoEntry& entry, bool durable = true);
  // Appends the entries in one write, in their order (a kill may leave the first ones whole and
  // the rest cut short, which are ignored); `durable` as above.
  void Record(std::span<const TNativeUndoEntry> entries, bool durable);
  // Flushes every entry recorded so far to the disk (those Record did not flush). Throws
  // ENativeLogError when it cannot.
  void Flush();
  // Removes the last entry (its step finally failed, or it has been undone).
  void DropLast();
  // The entries on disk, in recording order, without the format mark. Throws ENativeLogError for
  // a damaged journal, and for one of a newer engine's format, which this one must not replay.
  std::vector<TNativeUndoEntry> Entries() const;
  bool Exists() const;
  bool Empty() const;
  // Deletes the journal file.
  void Remove();
  // Lets go of the file that Record keeps open between entries (one open per run, not per
  // entry); the next Record opens it again.
  void Close();

 private:
  // Where each whole entry begins, then where the last one ends; read from disk once.
  std::vector<std::uint64_t>& EntryOffsets() const;

  std::string base_;
  int appendFd_ = -1;
  bool folderSynced_ = true;  // false from creating the file until an entry is flushed
  mutable std::filesystem::path hostPath_;
  mutable std::optional<std::vector<std::uint64_t>> offsets_;
};

}  // namespace qov::actions
