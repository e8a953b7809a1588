#include "actions/native/native_undo_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <system_error>

#include "platform/core/unique_fd.h"
#include "platform/files/path_mapper.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 4> kSuffixes = {kNativeElementsSuffix, kNativeDataSuffix,
                                                       kNativeWeightSuffix, kNativeBitnessSuffix};

fs::path HostPathOf(std::string_view windowsPath) {
  fs::path host;
  if (platform::ToHostPath(windowsPath, host) != 0) {
    throw ENativeLogError("Invalid undo log path: " + std::string(windowsPath));
  }
  return host;
}

std::string ErrnoText(const fs::path& file) { return file.string() + ": " + std::strerror(errno); }

using Fd = platform::UniqueFd;

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool ReadAll(const fs::path& file, std::string& bytes) {
  const Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) return false;
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// The offset after each line ended by LF; a last line without its end has none.
std::vector<std::uint64_t> LineEnds(std::string_view bytes) {
  std::vector<std::uint64_t> ends;
  for (std::size_t nl = bytes.find('\n'); nl != std::string_view::npos;
       nl = bytes.find('\n', nl + 1)) {
    ends.push_back(nl + 1);
  }
  return ends;
}

// Line n of `bytes` without its end; `ends` as LineEnds gives them.
std::string_view LineAt(std::string_view bytes, const std::vector<std::uint64_t>& ends,
                        std::size_t n) {
  const std::size_t start = n == 0 ? 0 : ends[n - 1];
  std::size_t end = ends[n] - 1;
  if (end > start && bytes[end - 1] == '\r') --end;
  return bytes.substr(start, end - start);
}

// A line the code page cannot hold (a name in Polish, Japanese, Cyrillic) is written as UTF-8
// behind a UTF-8 byte order mark, which no line of the code page begins with in practice; logs
// written before it still read.
constexpr std::string_view kUtf8Line = "\xEF\xBB\xBF";

// ASCII is the same in the code page: most lines need no conversion.
std::string Line(std::string_view utf8) {
  if (platform::IsAscii(utf8)) return std::string(utf8) + "\r\n";
  std::string ansi = platform::Utf8ToAnsi(utf8);
  if (platform::AnsiToUtf8(ansi) != utf8) ansi = std::string(kUtf8Line) + std::string(utf8);
  return ansi + "\r\n";
}

bool ParseWeight(std::string_view text, std::int64_t& weight) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), weight);
  return ec == std::errc() && ptr == text.data() + text.size() && !text.empty();
}

bool ValidBitness(std::string_view text) { return text == "Win32" || text == "x64"; }

// A line of the code page in UTF-8: ASCII (most lines) is the same.
std::string FromAnsi(std::string_view line) {
  if (platform::IsAscii(line)) return std::string(line);
  if (line.starts_with(kUtf8Line)) return std::string(line.substr(kUtf8Line.size()));
  return platform::AnsiToUtf8(line);
}

// Checks one entry's weight and bitness lines; throws naming where (`file`, and its `what`
// number `number`).
TNativeUndoEntry MakeEntry(std::string_view action, std::string_view data, std::string_view weight,
                           std::string_view bitness, std::string_view file, const char* what,
                           std::size_t number) {
  const auto damaged = [&](const std::string& fault) {
    return ENativeLogError("Damaged undo log " + std::string(file) + " " + what + " " +
                           std::to_string(number) + ": " + fault);
  };
  TNativeUndoEntry entry;
  entry.Action = FromAnsi(action);
  entry.Data = FromAnsi(data);
  entry.Bitness = bitness;
  if (!ParseWeight(weight, entry.Weight)) {
    throw damaged("weight \"" + std::string(weight) + "\" is not a number");
  }
  if (!ValidBitness(bitness)) throw damaged("unknown platform \"" + std::string(bitness) + "\"");
  if (entry.Action.empty()) throw damaged("empty action");
  return entry;
}

void SyncFolder(const fs::path& folder) {
  const Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() >= 0) ::fsync(fd.Get());
}

// One of the four files as read, with the offset after each whole line.
struct TLogFile {
  fs::path Path;
  std::string Bytes;
  std::vector<std::uint64_t> Ends;

  std::string_view Line(std::size_t n) const { return LineAt(Bytes, Ends, n); }
};

// The offset after the first `count` lines.
std::uint64_t EndOf(const std::vector<std::uint64_t>& ends, std::size_t count) {
  return count == 0 ? 0 : ends[count - 1];
}

// The format mark opens every journal, and the four files of a log written since logs carry
// one; its data is the format's number. Without it a journal or a log is of format 1.
constexpr std::string_view kFormatMark = "#Format";
constexpr int kNativeJournalFormat = 1;
constexpr int kNativeLogFormat = 1;

// The format number a mark's data gives. Throws naming `file` when it is no positive integer.
int FormatNumber(std::string_view text, std::string_view file) {
  int format = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), format);
  if (error != std::errc() || end != text.data() + text.size() || format < 1) {
    throw ENativeLogError("Damaged undo log " + std::string(file) + ": the format \"" +
                          std::string(text) + "\" is no number");
  }
  return format;
}

// What an engine says of a journal or a log of a format newer than it knows: it must not undo or
// change what it cannot read whole.
ENativeLogError NewerFormatError(std::string_view what, std::string_view file) {
  return ENativeLogError("The " + std::string(what) + " " + std::string(file) +
                         " was written by a newer setup engine; run the product's newer setup");
}

// The format number of a journal's entries as read: its leading format mark's, 1 without one.
int NativeJournalFormat(const std::vector<TNativeUndoEntry>& entries, std::string_view file) {
  if (entries.empty() || entries.front().Action != kFormatMark) return 1;
  return FormatNumber(entries.front().Data, file);
}

// Reads the four files; `count` is the elements file's whole lines, which every other file must
// hold too, and `first` the line of the first entry (1 behind a format mark, else 0). Throws
// ENativeLogError naming the file that cannot be read or falls short, and for a log of a newer
// format.
std::array<TLogFile, 4> LoadLog(std::string_view base, const fs::path& host, std::size_t& count,
                                std::size_t& first) {
  std::array<TLogFile, 4> files;
  for (std::size_t i = 0; i < kSuffixes.size(); ++i) {
    TLogFile& file = files[i];
    file.Path = host.string() + std::string(kSuffixes[i]);
    if (!ReadAll(file.Path, file.Bytes)) {
      throw ENativeLogError("Cannot read the undo log " + ErrnoText(file.Path));
    }
    file.Ends = LineEnds(file.Bytes);
  }
  count = files[0].Ends.size();
  for (std::size_t i = 1; i < files.size(); ++i) {
    const TLogFile& file = files[i];
    if (file.Ends.size() >= count) continue;
    if (file.Bytes.size() > EndOf(file.Ends, file.Ends.size())) {
      throw ENativeLogError("Damaged undo log " + file.Path.string() +
                            ": the last line is cut short");
    }
    throw ENativeLogError("Damaged undo log " + std::string(base) + ": " + std::to_string(count) +
                          " entries in " + std::string(kSuffixes[0]) + " but " +
                          std::to_string(file.Ends.size()) + " in " + std::string(kSuffixes[i]));
  }
  first = count > 0 && files[0].Line(0) == kFormatMark ? 1 : 0;
  if (first == 1 && FormatNumber(files[1].Line(0), base) > kNativeLogFormat) {
    throw NewerFormatError("undo log", base);
  }
  return files;
}

}  // namespace

bool NativeLogFilesExist(std::string_view base) {
  fs::path host;
  if (platform::ToHostPath(base, host) != 0) return false;
  for (const std::string_view suffix : kSuffixes) {
    std::error_code ec;
    if (!fs::is_regular_file(host.string() + std::string(suffix), ec)) return false;
  }
  return true;
}

std::vector<TNativeUndoEntry> ReadNativeLog(std::string_view base) {
  std::size_t count = 0;
  std::size_t first = 0;
  const std::array<TLogFile, 4> files = LoadLog(base, HostPathOf(base), count, first);
  std::vector<TNativeUndoEntry> entries;
  entries.reserve(count - first);
  for (std::size_t n = first; n < count; ++n) {
    entries.push_back(MakeEntry(files[0].Line(n), files[1].Line(n), files[2].Line(n),
                                files[3].Line(n), base, "line", n + 1));
  }
  return entries;
}

void AppendNativeLog(std::string_view base, const std::vector<TNativeUndoEntry>& entries,
                     std::string* createdFolder) {
  if (createdFolder) createdFolder->clear();
  const fs::path host = HostPathOf(base);
  const fs::path folder = host.parent_path();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    if (entries.empty()) return;
    // The first missing level is what a later clean-up removes.
    fs::path first = folder;
    while (!first.parent_path().empty() && first.parent_path() != first &&
           !fs::exists(first.parent_path(), ec)) {
      first = first.parent_path();
    }
    fs::create_directories(folder, ec);
    if (ec) throw ENativeLogError("Cannot create the undo log folder " + folder.string());
    if (createdFolder) *createdFolder = platform::ToWindowsPath(first);
  }
  // Lines past the elements file's count (a cut or an append that a kill interrupted) go before
  // new entries follow them.
  std::array<std::uint64_t, 4> keep{};
  const bool existing = NativeLogFilesExist(base);
  std::size_t count = 0;
  if (existing) {
    std::size_t first = 0;
    const std::array<TLogFile, 4> files = LoadLog(base, host, count, first);
    for (std::size_t i = 0; i < files.size(); ++i) keep[i] = EndOf(files[i].Ends, count);
  }
  std::array<std::string, 4> text;
  if (count == 0 && !entries.empty()) {
    text = {Line(kFormatMark), Line(std::to_string(kNativeLogFormat)), Line("0"), Line("Win32")};
  }
  for (const TNativeUndoEntry& entry : entries) {
    text[0] += Line(entry.Action);
    text[1] += Line(entry.Data);
    text[2] += Line(std::to_string(entry.Weight));
    text[3] += Line(entry.Bitness);
  }
  // The elements file last: until it is written, the entries are not in the log. The other three
  // are written before any of them is synced, so that one disk commit serves the three.
  std::array<std::optional<Fd>, 4> fds;
  const auto fail = [&](std::size_t i) {
    return ENativeLogError("Cannot write the undo log " +
                           ErrnoText(host.string() + std::string(kSuffixes[i])));
  };
  const auto write = [&](std::size_t i) {
    const fs::path file = host.string() + std::string(kSuffixes[i]);
    const Fd& fd =
        fds[i].emplace(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd.Get() < 0 || (existing && ::ftruncate(fd.Get(), static_cast<off_t>(keep[i])) != 0) ||
        !WriteAll(fd.Get(), text[i])) {
      throw fail(i);
    }
  };
  for (const std::size_t i : {1, 2, 3}) write(i);
  for (const std::size_t i : {1, 2, 3}) {
    if (::fsync(fds[i]->Get()) != 0) throw fail(i);
  }
  write(0);
  if (::fsync(fds[0]->Get()) != 0) throw fail(0);
  SyncFolder(folder);
}

void TruncateNativeLog(std::string_view base, std::size_t count) {
  TNativeLogCutter cutter(base);
  if (cutter.Count() < count) {
    throw ENativeLogError("Damaged undo log " + std::string(base) +
                          ": fewer entries than expected");
  }
  cutter.Cut(count);
  cutter.Finish();
}

TNativeLogCutter::TNativeLogCutter(std::string_view base) : host_(HostPathOf(base)) {
  std::size_t lines = 0;
  std::array<TLogFile, 4> files = LoadLog(base, host_, lines, first_);
  count_ = lines - first_;
  synced_ = count_;
  for (TLogFile& file : files) {
    file.Ends.resize(lines);
    ends_.push_back(std::move(file.Ends));
    fds_.push_back(::open(file.Path.c_str(), O_WRONLY | O_CLOEXEC));
    if (fds_.back() < 0) {
      const std::string message = "Cannot write the undo log " + ErrnoText(file.Path);
      for (const int fd : fds_) {
        if (fd >= 0) ::close(fd);
      }
      fds_.clear();
      throw ENativeLogError(message);
    }
  }
}

TNativeLogCutter::~TNativeLogCutter() {
  try {
    Finish();
  } catch (const ENativeLogError&) {
    // The elements file holds every cut already; the others catch up at the next cut or append.
  }
}

void TNativeLogCutter::Cut(std::size_t count) {
  if (fds_.empty() || count >= count_) return;
  if (::ftruncate(fds_[0], static_cast<off_t>(EndOf(ends_[0], first_ + count))) != 0) {
    throw ENativeLogError("Cannot write the undo log " + host_.string() +
                          std::string(kNativeElementsSuffix) + ": " + std::strerror(errno));
  }
  count_ = count;
  if (synced_ - count_ >= kSyncEvery) Sync(false);
}

void TNativeLogCutter::Sync(bool all) {
  const auto fail = [&](std::size_t i) {
    return ENativeLogError("Cannot write the undo log " + host_.string() +
                           std::string(kSuffixes[i]) + ": " + std::strerror(errno));
  };
  // The elements file is on the disk before the others are cut: they may hold lines past its
  // count (ignored), never fewer. So only the end flushes them, all three with one disk commit.
  if (::fdatasync(fds_[0]) != 0) throw fail(0);
  for (std::size_t i = 1; i < fds_.size(); ++i) {
    if (::ftruncate(fds_[i], static_cast<off_t>(EndOf(ends_[i], first_ + count_))) != 0) {
      throw fail(i);
    }
  }
  for (std::size_t i = 1; all && i < fds_.size(); ++i) {
    if (::fdatasync(fds_[i]) != 0) throw fail(i);
  }
  synced_ = count_;
}

void TNativeLogCutter::Finish() {
  if (fds_.empty()) return;
  struct Close {
    std::vector<int>& fds;
    ~Close() {
      for (const int fd : fds) ::close(fd);
      fds.clear();
    }
  } close{fds_};
  Sync(true);
}

void RemoveNativeLog(std::string_view base) {
  fs::path host;
  if (platform::ToHostPath(base, host) != 0) return;
  for (const std::string_view suffix : kSuffixes) {
    std::error_code ec;
    fs::remove(host.string() + std::string(suffix), ec);
  }
}

std::vector<std::int64_t> NativeLogFileSizes(std::string_view base) {
  const fs::path host = HostPathOf(base);
  std::vector<std::int64_t> sizes;
  for (const std::string_view suffix : kSuffixes) {
    struct stat st {};
    const std::string file = host.string() + std::string(suffix);
    sizes.push_back(::stat(file.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1);
  }
  return sizes;
}

void CutNativeLogFiles(std::string_view base, const std::vector<std::int64_t>& sizes) {
  const fs::path host = HostPathOf(base);
  for (std::size_t i = 0; i < kSuffixes.size() && i < sizes.size(); ++i) {
    const fs::path file = host.string() + std::string(kSuffixes[i]);
    std::error_code ec;
    if (sizes[i] < 0) {
      fs::remove(file, ec);
      continue;
    }
    // A file of that size already has nothing to cut (the commit of a run that was not killed).
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || st.st_size == sizes[i]) continue;
    const Fd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd.Get() < 0 || ::ftruncate(fd.Get(), static_cast<off_t>(sizes[i])) != 0 ||
        ::fsync(fd.Get()) != 0) {
      throw ENativeLogError("Cannot write the undo log " + ErrnoText(file));
    }
  }
}

TNativeUndoJournal::TNativeUndoJournal(std::string base) : base_(std::move(base)) {}

TNativeUndoJournal::~TNativeUndoJournal() { Close(); }

void TNativeUndoJournal::Close() {
  if (appendFd_ >= 0) ::close(appendFd_);
  appendFd_ = -1;
}

const fs::path& TNativeUndoJournal::HostPath() const {
  if (hostPath_.empty()) hostPath_ = HostPathOf(base_).string() + std::string(kNativeJournalSuffix);
  return hostPath_;
}

void TNativeUndoJournal::Record(const TNativeUndoEntry& entry, bool durable) {
  Record(std::span<const TNativeUndoEntry>(&entry, 1), durable);
}

void TNativeUndoJournal::Record(std::span<const TNativeUndoEntry> entries, bool durable) {
  const fs::path& file = HostPath();
  const bool opening = appendFd_ < 0;
  bool existed = true;
  if (opening) {
    std::error_code ec;
    existed = fs::exists(file, ec);
    if (!existed) fs::create_directories(file.parent_path(), ec);
    appendFd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
  std::string record;
  std::vector<std::size_t> ends;  // of each entry in `record`
  if (!existed) {
    record =
        Line(kFormatMark) + Line(std::to_string(kNativeJournalFormat)) + Line("0") + Line("Win32");
    ends.push_back(record.size());
  }
  for (const TNativeUndoEntry& entry : entries) {
    record += Line(entry.Action) + Line(entry.Data) + Line(std::to_string(entry.Weight)) +
              Line(entry.Bitness);
    ends.push_back(record.size());
  }
  if (appendFd_ < 0 || !WriteAll(appendFd_, record) || (durable && ::fdatasync(appendFd_) != 0)) {
    const std::string message = "Cannot write the undo journal " + ErrnoText(file);
    Close();
    throw ENativeLogError(message);
  }
  // A journal made by an entry that was not flushed gets its folder entry on disk with the first
  // one that is.
  if (!existed) folderSynced_ = false;
  if (durable && !folderSynced_) {
    SyncFolder(file.parent_path());
    folderSynced_ = true;
  }
  if (offsets_) {
    const off_t end = ::lseek(appendFd_, 0, SEEK_END);
    if (end >= 0) {
      const std::uint64_t start = static_cast<std::uint64_t>(end) - record.size();
      for (const std::size_t entryEnd : ends) offsets_->push_back(start + entryEnd);
    } else {
      offsets_.reset();
    }
  }
}

void TNativeUndoJournal::Flush() {
  const fs::path& file = HostPath();
  const Fd reopened(appendFd_ < 0 ? ::open(file.c_str(), O_WRONLY | O_CLOEXEC) : -1);
  const int fd = appendFd_ < 0 ? reopened.Get() : appendFd_;
  if (fd < 0 || ::fdatasync(fd) != 0) {
    throw ENativeLogError("Cannot write the undo journal " + ErrnoText(file));
  }
  if (!folderSynced_) {
    SyncFolder(file.parent_path());
    folderSynced_ = true;
  }
}

std::vector<std::uint64_t>& TNativeUndoJournal::EntryOffsets() const {
  if (offsets_) return *offsets_;
  offsets_.emplace();
  std::string bytes;
  if (!ReadAll(HostPath(), bytes)) return *offsets_;
  const std::vector<std::uint64_t> ends = LineEnds(bytes);
  offsets_->push_back(0);
  for (std::size_t i = 3; i < ends.size(); i += 4) offsets_->push_back(ends[i]);
  return *offsets_;
}

void TNativeUndoJournal::DropLast() {
  std::vector<std::uint64_t>& offsets = EntryOffsets();
  if (offsets.size() < 2) return;
  const fs::path file = HostPath();
  const Fd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.Get() < 0 || ::ftruncate(fd.Get(), static_cast<off_t>(offsets[offsets.size() - 2])) != 0 ||
      ::fdatasync(fd.Get()) != 0) {
    offsets_.reset();
    throw ENativeLogError("Cannot write the undo journal " + ErrnoText(file));
  }
  offsets.pop_back();
}

std::vector<TNativeUndoEntry> TNativeUndoJournal::Entries() const {
  std::string bytes;
  if (!ReadAll(HostPath(), bytes)) return {};
  const std::vector<std::uint64_t> ends = LineEnds(bytes);
  const auto line = [&](std::size_t n) { return LineAt(bytes, ends, n); };
  const std::string file = HostPath().string();
  std::vector<TNativeUndoEntry> entries;
  entries.reserve(ends.size() / 4);
  // Only whole entries count: a record cut short by a kill was written before its step began.
  for (std::size_t i = 0; i + 3 < ends.size(); i += 4) {
    entries.push_back(
        MakeEntry(line(i), line(i + 1), line(i + 2), line(i + 3), file, "entry", i / 4 + 1));
  }
  if (NativeJournalFormat(entries, file) > kNativeJournalFormat) {
    throw NewerFormatError("undo journal", file);
  }
  if (!entries.empty() && entries.front().Action == kFormatMark) {
    entries.erase(entries.begin());
  }
  return entries;
}

bool TNativeUndoJournal::Exists() const {
  std::error_code ec;
  return fs::exists(HostPath(), ec);
}

bool TNativeUndoJournal::Empty() const {
  const std::vector<std::uint64_t>& offsets = EntryOffsets();
  if (offsets.size() != 2) return offsets.size() < 2;
  // One entry: the format mark alone, once every entry after it was dropped.
  std::string bytes;
  return ReadAll(HostPath(), bytes) && bytes.starts_with(Line(kFormatMark));
}

void TNativeUndoJournal::Remove() {
  Close();
  offsets_.reset();
  std::error_code ec;
  fs::remove(HostPath(), ec);
}

}  // namespace qov::actions
