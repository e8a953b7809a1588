#include "actions/media/qovlib/qovlib.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "actions/media/qovlib/entry_path.h"
#include "actions/media/qovlib/file_writers.h"

#define QOV_EXPORT __attribute__((visibility("default")))

namespace qov::actions::qovlib {
namespace {

thread_local std::int32_t lastError = kQovArchiveOk;

// libarchive asks again after each wrong passphrase; a caller's callback that keeps answering is
// cut off here.
constexpr int kMaxPassphraseRequests = 64;
// A stored file is written in blocks of this size, straight from the read buffer: a quarter of
// the system calls of 64 KB blocks, and the buffer still fits a core's cache.
constexpr std::size_t kReadBlockSize = 256 * 1024;
// Seconds between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kFileTimeEpochOffset = 11644473600ull;

constexpr std::int32_t kFileAttributeReadOnly = 0x1;
constexpr std::int32_t kFileAttributeDirectory = 0x10;
constexpr std::int32_t kFileAttributeArchive = 0x20;

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

struct PasswordSource {
  QovPasswordCallback callback = nullptr;
  int requests = 0;
  std::string current;  // must outlive the passphrase libarchive was handed
};

const char* PassphraseCallback(archive*, void* data) {
  auto* source = static_cast<PasswordSource*>(data);
  if (source->callback == nullptr || source->requests >= kMaxPassphraseRequests) return nullptr;
  ++source->requests;
  char buffer[kQovPasswordBufferSize] = {};
  if (source->callback(buffer, static_cast<std::int32_t>(sizeof(buffer))) == 0) return nullptr;
  source->current.assign(buffer, ::strnlen(buffer, sizeof(buffer)));
  return source->current.c_str();
}

// An archive to read, by its path; a small one's bytes are read once, so that the passes over it
// (an extraction reads it twice) read memory instead of opening, seeking and reading the file
// again each time.
struct ArchiveSource {
  const char* path = nullptr;
  std::optional<std::string> bytes;
};

// Finds the archive, and reads it whole when it fits in one read block.
std::int32_t FindArchive(const char* path, ArchiveSource& source) {
  if (path == nullptr || *path == '\0') return kQovArchiveNotFound;
  // Opened without waiting: a pipe found there is let go after fstat, never read.
  const Fd file(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.Valid()) {
    return (errno == ENOENT || errno == ENOTDIR) ? kQovArchiveNotFound : kQovArchiveCannotOpen;
  }
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return kQovArchiveCannotOpen;
  source.path = path;
  if (static_cast<std::uint64_t>(info.st_size) > kReadBlockSize) return kQovArchiveOk;
  std::string bytes;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(file.Get(), buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kQovArchiveCannotOpen;
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  source.bytes = std::move(bytes);
  return kQovArchiveOk;
}

// Opens the archive for reading; the format is recognised by content.
std::int32_t OpenArchive(const ArchiveSource& source, const char* password,
                         PasswordSource& passwords, ArchivePtr& out) {
  ArchivePtr a(archive_read_new());
  if (!a) return kQovArchiveInternalError;
  // Only formats and filters that libarchive decodes itself: no reader that opens other files
  // named inside the archive (mtree) or runs an outside program (some filters).
  archive_read_support_format_zip(a.get());
  archive_read_support_format_7zip(a.get());
  archive_read_support_format_tar(a.get());
  archive_read_support_filter_gzip(a.get());
  if (password != nullptr && *password != '\0') archive_read_add_passphrase(a.get(), password);
  archive_read_set_passphrase_callback(a.get(), &passwords, PassphraseCallback);
  const int opened =
      source.bytes ? archive_read_open_memory(a.get(), source.bytes->data(), source.bytes->size())
                   : archive_read_open_filename(a.get(), source.path, kReadBlockSize);
  if (opened != ARCHIVE_OK) return kQovArchiveCannotOpen;
  out = std::move(a);
  return kQovArchiveOk;
}

std::string EntryName(archive_entry* entry) {
  const char* name = archive_entry_pathname_utf8(entry);
  if (name == nullptr) name = archive_entry_pathname(entry);
  return name != nullptr ? name : "";
}

std::string LinkTarget(const char* utf8, const char* plain) {
  if (utf8 != nullptr) return utf8;
  return plain != nullptr ? plain : "";
}

// A header that cannot be read before any entry was means the archive cannot be opened (not an
// archive, or encrypted headers); later it means damaged data.
std::int32_t HeaderError(bool anyEntryRead) {
  return anyEntryRead ? kQovArchiveDataError : kQovArchiveCannotOpen;
}

bool EntryEncrypted(archive_entry* entry) {
  return archive_entry_is_encrypted(entry) != 0 || archive_entry_is_data_encrypted(entry) != 0;
}

struct Listing {
  std::vector<std::string> names;
  std::vector<QovArchiveEntry> entries;
};

std::uint64_t ToFileTime(archive_entry* entry) {
  if (!archive_entry_mtime_is_set(entry)) return 0;
  const std::int64_t seconds = archive_entry_mtime(entry);
  if (seconds < -static_cast<std::int64_t>(kFileTimeEpochOffset)) return 0;
  return (static_cast<std::uint64_t>(seconds + static_cast<std::int64_t>(kFileTimeEpochOffset)) *
          10000000ull) +
         static_cast<std::uint64_t>(archive_entry_mtime_nsec(entry) / 100);
}

std::int32_t ReadListing(const char* path, const char* password, PasswordSource& passwords,
                         Listing& listing) {
  ArchiveSource source;
  if (const auto code = FindArchive(path, source); code != kQovArchiveOk) return code;
  ArchivePtr a;
  if (const auto code = OpenArchive(source, password, passwords, a); code != kQovArchiveOk) {
    return code;
  }
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return HeaderError(!listing.names.empty());
    QovArchiveEntry item{};
    item.size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    item.fileTime = ToFileTime(entry);
    const mode_t type = archive_entry_filetype(entry);
    item.attributes = type == AE_IFDIR ? kFileAttributeDirectory : kFileAttributeArchive;
    if ((archive_entry_perm(entry) & 0222) == 0 && type != AE_IFDIR) {
      item.attributes |= kFileAttributeReadOnly;
    }
    listing.names.push_back(EntryName(entry));
    listing.entries.push_back(item);
    if (archive_read_data_skip(a.get()) != ARCHIVE_OK) return kQovArchiveDataError;
  }
  // Names are pointed at only now: the vector of names no longer moves.
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    listing.entries[i].name = listing.names[i].c_str();
  }
  return kQovArchiveOk;
}

// Opens (creating when `create`) the folder chain below `root`, never through a symbolic link.
std::int32_t OpenFolder(int root, const std::vector<std::string>& components, std::size_t count,
                        bool create, Fd& out) {
  Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!current.Valid()) return kQovArchiveWriteError;
  for (std::size_t i = 0; i < count; ++i) {
    const char* name = components[i].c_str();
    int fd = ::openat(current.Get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      if (::mkdirat(current.Get(), name, 0755) != 0 && errno != EEXIST) {
        return kQovArchiveWriteError;
      }
      fd = ::openat(current.Get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      struct stat info {};
      if (::fstatat(current.Get(), name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(info.st_mode)) {
        return kQovArchiveUnsafeEntry;
      }
      return create ? kQovArchiveWriteError : kQovArchiveDataError;
    }
    current = Fd(fd);
  }
  out = std::move(current);
  return kQovArchiveOk;
}

bool Exists(int folder, const std::string& name) {
  struct stat info {};
  return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// What the writers may hold at once. How many files they hold is bounded by how far the reading
// thread runs ahead (SettleBefore).
constexpr std::size_t kMaxBytesInFlight = 64 * 1024 * 1024;
constexpr int kWriterThreads = 3;

// An entry not yet concluded: a file handed to the writers, with the bytes it holds back from the
// bound above, or (no file) an entry the reading thread placed after one still with them.
struct InFlight {
  std::shared_ptr<PendingFile> file;
  std::size_t bytes = 0;
  std::int32_t index = 0;
};

struct Job {
  int destination = -1;
  bool skipExisting = false;
  QovFileCallback fileCallback = nullptr;
  QovProgressCallback progressCallback = nullptr;
  QovErrorCallback errorCallback = nullptr;
  std::int64_t bytesDone = 0;
  std::int64_t bytesTotal = 0;
  std::int32_t entriesDone = 0;
  std::int32_t entriesWanted = 0;
  // Every file is written by the reading thread as it is read; no writers are started.
  bool writeHere = false;
  // The code of the last entry skipped on the error callback's word.
  std::int32_t skipped = kQovArchiveOk;
  // Set when a handed file's failure ended the extraction: whatever the reading thread was doing
  // then ends with it.
  std::int32_t ended = kQovArchiveOk;
  // The folder of the last entry placed, kept open: archives list a folder's files together.
  // No entry can put a link or a file where a folder stands, so the handle stays the folder.
  std::vector<std::string> lastFolderPath;
  std::shared_ptr<const Fd> lastFolder;
  // Started with the first file handed over. Handed files are concluded (error callback,
  // progress) in archive order once written.
  std::unique_ptr<FileWriters> writers;
  std::deque<InFlight> inFlight;
  std::size_t bytesInFlight = 0;
  // Hashes of the paths handed over since the writers were last idle: an entry at such a path,
  // or below it, waits for the writers so that it meets what an earlier entry left there.
  std::unordered_set<std::size_t> pathsInFlight;
};

// An entry's path as one text, to tell whether it or a folder above it is still with the writers.
class JoinedPath {
 public:
  explicit JoinedPath(const std::vector<std::string>& components) {
    for (const auto& component : components) {
      if (!text_.empty()) text_ += '/';
      text_ += component;
      ends_.push_back(text_.size());
    }
  }
  // The hash of the first `count` components.
  std::size_t Hash(std::size_t count) const {
    return std::hash<std::string_view>{}(std::string_view(text_).substr(0, ends_[count - 1]));
  }
  std::size_t Hash() const { return Hash(ends_.size()); }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

// Whether the path of the first `count` components, or one above it, is with the writers.
bool HandedAtOrAbove(const Job& job, const JoinedPath& path, std::size_t count) {
  if (job.pathsInFlight.empty()) return false;
  for (std::size_t i = 1; i <= count; ++i) {
    if (job.pathsInFlight.count(path.Hash(i)) != 0) return true;
  }
  return false;
}

bool Handed(const Job& job, const JoinedPath& path) {
  return !job.pathsInFlight.empty() && job.pathsInFlight.count(path.Hash()) != 0;
}

// An entry is done: a failure goes to the error callback, then progress is reported. Returns
// the code that ends the extraction, or kQovArchiveOk to go on.
std::int32_t Conclude(Job& job, std::int32_t index, std::int32_t code) {
  if (code == kQovArchiveStopped) return code;
  if (code != kQovArchiveOk) {
    if (job.errorCallback == nullptr ||
        job.errorCallback(code, index, 0, 0, 0, 0, 0, 0, 0, 0) != kQovErrorIgnore) {
      return code;
    }
    job.skipped = code;
  }
  ++job.entriesDone;
  if (job.progressCallback != nullptr) job.progressCallback(job.entriesDone, job.entriesWanted);
  return kQovArchiveOk;
}

// Concludes entries oldest first: handed files already written while `enough` holds, waiting for
// the next one while it does not; an entry the reading thread placed as soon as its turn comes.
template <typename Enough>
std::int32_t Settle(Job& job, Enough enough) {
  if (job.ended != kQovArchiveOk) return job.ended;
  while (!job.inFlight.empty()) {
    PendingFile::State state = PendingFile::State::Written;
    if (const PendingFile* oldest = job.inFlight.front().file.get(); oldest != nullptr) {
      state = enough() ? job.writers->Peek(*oldest) : job.writers->Wait(*oldest);
      if (state == PendingFile::State::Waiting) break;
    }
    const InFlight done = std::move(job.inFlight.front());
    job.inFlight.pop_front();
    job.bytesInFlight -= done.bytes;
    const bool failed = state == PendingFile::State::Failed;
    if (const auto code = Conclude(job, done.index, failed ? kQovArchiveWriteError : kQovArchiveOk);
        code != kQovArchiveOk) {
      job.ended = code;
      return code;
    }
    if (failed) job.writers->Settled(*done.file);
  }
  if (job.inFlight.empty()) job.pathsInFlight.clear();
  return kQovArchiveOk;
}

// Waits for every handed file and concludes it.
std::int32_t Drain(Job& job) {
  return Settle(job, [] { return false; });
}

// Concludes the entries already done before entry `index` is placed. After a write failure,
// waits for the writers so that no entry past it is placed before the error callback had its
// say; else waits while the oldest entry not concluded is far behind. So past a failure not yet
// known, no more entries are placed (folders, links, large files, files with the writers) than
// the writers may run ahead; and the files waiting for them, each holding its folder open, hold
// no more handles than that (an archive of many folders of a file each would otherwise fail
// with the process's limit of open files where one thread needed a few).
std::int32_t SettleBefore(Job& job, std::int32_t index) {
  if (!job.writers) return kQovArchiveOk;
  if (job.writers->HasFailure()) return Drain(job);
  return Settle(job, [&] {
    return job.inFlight.empty() || index - job.inFlight.front().index <= kMaxWriteAhead;
  });
}

// Ends the extraction with `code` once the handed files are concluded (an earlier failure
// stopped there may end it first, as it would have ended it before this entry was reached).
std::int32_t EndWith(Job& job, std::int32_t code) {
  if (const auto drained = Drain(job); drained != kQovArchiveOk) return drained;
  return code;
}

// The folder that holds the entry, made when missing; the job keeps it open for the next entry.
std::int32_t EntryFolder(Job& job, const std::vector<std::string>& components,
                         const JoinedPath& path, std::size_t depth,
                         std::shared_ptr<const Fd>& folder) {
  const bool same =
      job.lastFolder && job.lastFolderPath.size() == depth &&
      std::equal(job.lastFolderPath.begin(), job.lastFolderPath.end(), components.begin());
  if (!same) {
    // A file still with the writers may stand where a folder of this path goes.
    if (HandedAtOrAbove(job, path, depth)) {
      if (const auto code = Drain(job); code != kQovArchiveOk) return code;
    }
    Fd opened;
    if (const auto code = OpenFolder(job.destination, components, depth, true, opened);
        code != kQovArchiveOk) {
      return code;
    }
    job.lastFolder = std::make_shared<const Fd>(std::move(opened));
    job.lastFolderPath.assign(components.begin(), components.begin() + depth);
  }
  folder = job.lastFolder;
  return kQovArchiveOk;
}

bool GoOn(Job& job, const std::string& name) {
  return job.fileCallback == nullptr ||
         job.fileCallback(name.c_str(), job.bytesDone, job.bytesTotal) != 0;
}

// Hands a file read whole to the writers, once they hold little enough.
void HandOver(Job& job, std::shared_ptr<PendingFile> file, std::size_t pathHash,
              std::int32_t& code) {
  const std::size_t bytes = file->data.size();
  code = Settle(
      job, [&] { return job.inFlight.empty() || job.bytesInFlight + bytes <= kMaxBytesInFlight; });
  if (code != kQovArchiveOk) return;
  if (!job.writers) job.writers = std::make_unique<FileWriters>(kWriterThreads);
  job.inFlight.push_back({file, bytes, file->index});
  job.bytesInFlight += bytes;
  job.pathsInFlight.insert(pathHash);
  job.writers->Hand(std::move(file), pathHash);
}

// The usual mode of a new file, whatever the archive says (0777 would let anyone change it): a
// program (an execute bit) stays one, and an entry nobody may write stays read-only.
mode_t ExtractedFileMode(mode_t entryPerm) {
  const mode_t mode = (entryPerm & 0111) != 0 ? 0755 : 0644;
  return (entryPerm & 0222) == 0 && entryPerm != 0 ? mode & ~mode_t{0222} : mode;
}

// Reads a regular file's data. A small file is read whole and handed to the writers (`handed`
// set; it is concluded later); a large one is written here as it is read.
std::int32_t WriteFileEntry(archive* a, archive_entry* entry, std::int32_t index,
                            const std::string& name, const JoinedPath& path,
                            const std::shared_ptr<const Fd>& folder, const std::string& leaf,
                            Job& job, bool& handed) {
  FileAttributes attributes;
  attributes.size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
  attributes.perm = ExtractedFileMode(archive_entry_perm(entry));
  attributes.hasMtime = archive_entry_mtime_is_set(entry) != 0;
  if (attributes.hasMtime) {
    attributes.mtime = {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
  }
  // An earlier entry of the same path decides what "existing" means and which one lands last.
  const bool waitForSamePath = Handed(job, path);
  if (job.skipExisting) {
    if (waitForSamePath) {
      if (const auto code = Drain(job); code != kQovArchiveOk) return code;
    }
    if (Exists(folder->Get(), leaf)) {
      job.bytesDone += attributes.size;
      return kQovArchiveOk;
    }
  }
  if (!GoOn(job, name)) return kQovArchiveStopped;

  std::string data;
  bool streaming =
      job.writeHere || attributes.size < 0 ||
      static_cast<std::uint64_t>(attributes.size) > static_cast<std::uint64_t>(kMaxHandedFile);
  if (!streaming) data.reserve(static_cast<std::size_t>(attributes.size));
  TemporaryFile temporary;
  const auto startStreaming = [&]() -> std::int32_t {
    if (Handed(job, path)) {
      if (const auto code = Drain(job); code != kQovArchiveOk) return code;
    }
    if (!temporary.Create(folder->Get())) return kQovArchiveWriteError;
    if (!WriteAll(temporary.Get(), data.data(), data.size(), 0)) return kQovArchiveWriteError;
    std::string().swap(data);
    streaming = true;
    return kQovArchiveOk;
  };
  if (streaming) {
    if (const auto code = startStreaming(); code != kQovArchiveOk) return code;
  }
  std::int64_t end = 0;
  for (;;) {
    const void* block = nullptr;
    std::size_t blockSize = 0;
    la_int64_t offset = 0;
    const int r = archive_read_data_block(a, &block, &blockSize, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      return EntryEncrypted(entry) ? kQovArchiveCannotOpen : kQovArchiveDataError;
    }
    if (offset < 0) return kQovArchiveDataError;
    const std::int64_t blockEnd = offset + static_cast<std::int64_t>(blockSize);
    // A file that turns out larger than its header said is written here from then on.
    if (!streaming && static_cast<std::uint64_t>(blockEnd) > kMaxHandedFile) {
      if (const auto code = startStreaming(); code != kQovArchiveOk) return code;
    }
    if (streaming) {
      if (!WriteAll(temporary.Get(), static_cast<const char*>(block), blockSize, offset)) {
        return kQovArchiveWriteError;
      }
    } else {
      if (static_cast<std::size_t>(offset) == data.size()) {
        data.append(static_cast<const char*>(block), blockSize);
      } else {
        if (static_cast<std::size_t>(blockEnd) > data.size()) {
          data.resize(static_cast<std::size_t>(blockEnd));
        }
        std::memcpy(data.data() + offset, block, blockSize);
      }
    }
    end = std::max(end, blockEnd);
    job.bytesDone += static_cast<std::int64_t>(blockSize);
    if (!GoOn(job, name)) return kQovArchiveStopped;
  }
  if (streaming) {
    return temporary.Finish(leaf, end, attributes) ? kQovArchiveOk : kQovArchiveWriteError;
  }
  auto file = std::make_shared<PendingFile>();
  file->index = index;
  file->folder = folder;
  file->leaf = leaf;
  file->data = std::move(data);
  file->attributes = attributes;
  std::int32_t code = kQovArchiveOk;
  HandOver(job, std::move(file), path.Hash(), code);
  handed = code == kQovArchiveOk;
  return code;
}

// Links are made under a temporary name and renamed over whatever holds the name.
template <typename MakeLink>
std::int32_t PlaceLink(int folder, const std::string& leaf, bool skipExisting, MakeLink make) {
  if (skipExisting && Exists(folder, leaf)) return kQovArchiveOk;
  std::string temp;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = TemporaryName();
    if (make(temp) == 0) break;
    if (errno != EEXIST) return kQovArchiveWriteError;
    temp.clear();
  }
  if (temp.empty()) return kQovArchiveWriteError;
  if (::renameat(folder, temp.c_str(), folder, leaf.c_str()) != 0) {
    ::unlinkat(folder, temp.c_str(), 0);
    return kQovArchiveWriteError;
  }
  return kQovArchiveOk;
}

std::int32_t ExtractEntry(archive* a, archive_entry* entry, std::int32_t index, Job& job,
                          bool& handed) {
  const std::string name = EntryName(entry);
  std::vector<std::string> components;
  switch (SplitEntryPath(name, components)) {
    case EntryPath::Unsafe:
      return kQovArchiveUnsafeEntry;
    case EntryPath::Empty:
      return kQovArchiveOk;
    case EntryPath::Ok:
      break;
  }
  const JoinedPath path(components);
  const mode_t type = archive_entry_filetype(entry);
  const char* hardlink = archive_entry_hardlink(entry);
  const std::string& leaf = components.back();
  const std::size_t depth = components.size() - 1;

  if (type == AE_IFDIR) {
    if (HandedAtOrAbove(job, path, components.size())) {
      if (const auto code = Drain(job); code != kQovArchiveOk) return code;
    }
    Fd folder;
    return OpenFolder(job.destination, components, components.size(), true, folder);
  }
  // Links are checked before any folder of theirs is made: a refused entry leaves nothing.
  std::vector<std::string> target;
  if (hardlink != nullptr &&
      SplitEntryPath(LinkTarget(archive_entry_hardlink_utf8(entry), hardlink), target) !=
          EntryPath::Ok) {
    return kQovArchiveUnsafeEntry;
  }
  const std::string symlinkTarget =
      LinkTarget(archive_entry_symlink_utf8(entry), archive_entry_symlink(entry));
  if (hardlink == nullptr && type == AE_IFLNK && !SymlinkStaysInside(depth, symlinkTarget)) {
    return kQovArchiveUnsafeEntry;
  }
  const bool link = hardlink != nullptr || type == AE_IFLNK;
  // What a link names, or replaces, may be a file still with the writers.
  if (link) {
    if (const auto code = Drain(job); code != kQovArchiveOk) return code;
  }
  std::shared_ptr<const Fd> folder;
  if (const auto code = EntryFolder(job, components, path, depth, folder); code != kQovArchiveOk) {
    return code;
  }
  if (hardlink != nullptr) {
    Fd targetFolder;
    if (const auto code =
            OpenFolder(job.destination, target, target.size() - 1, false, targetFolder);
        code != kQovArchiveOk) {
      return code;
    }
    return PlaceLink(folder->Get(), leaf, job.skipExisting, [&](const std::string& temp) {
      return ::linkat(targetFolder.Get(), target.back().c_str(), folder->Get(), temp.c_str(), 0);
    });
  }
  if (type == AE_IFLNK) {
    return PlaceLink(folder->Get(), leaf, job.skipExisting, [&](const std::string& temp) {
      return ::symlinkat(symlinkTarget.c_str(), folder->Get(), temp.c_str());
    });
  }
  if (type == AE_IFREG || type == 0) {
    return WriteFileEntry(a, entry, index, name, path, folder, leaf, job, handed);
  }
  // Devices, pipes and sockets have no place in a setup's files.
  return kQovArchiveOk;
}

struct Wanted {
  bool all = true;
  std::unordered_set<std::string> names;

  bool Contains(const std::string& name) const { return all || names.count(name) != 0; }
};

std::int32_t Extract(const char* archivePath, const char* destination,
                     const TSZW_TARGETFILES* targets, bool skipExisting, const char* password,
                     QovPasswordCallback passwordCallback, QovFileCallback fileCallback,
                     QovProgressCallback progressCallback, QovErrorCallback errorCallback) {
  if (destination == nullptr || *destination == '\0') return kQovArchiveIllegalPath;
  Wanted wanted;
  if (targets != nullptr) {
    if (targets->count < 0 || (targets->count > 0 && targets->names == nullptr)) {
      return kQovArchiveIllegalPath;
    }
    wanted.all = false;
    for (std::int32_t i = 0; i < targets->count; ++i) {
      if (targets->names[i] != nullptr) wanted.names.insert(targets->names[i]);
    }
  }

  // First pass: the size of the whole job, for the file callback.
  PasswordSource passwords;
  passwords.callback = passwordCallback;
  ArchiveSource source;
  if (const auto code = FindArchive(archivePath, source); code != kQovArchiveOk) return code;
  Job job;
  {
    ArchivePtr a;
    if (const auto code = OpenArchive(source, password, passwords, a); code != kQovArchiveOk) {
      return code;
    }
    archive_entry* entry = nullptr;
    bool any = false;
    for (;;) {
      const int r = archive_read_next_header(a.get(), &entry);
      if (r == ARCHIVE_EOF) break;
      if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return HeaderError(any);
      any = true;
      if (wanted.Contains(EntryName(entry))) {
        ++job.entriesWanted;
        if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_size_is_set(entry)) {
          job.bytesTotal += archive_entry_size(entry);
        }
      }
      if (archive_read_data_skip(a.get()) != ARCHIVE_OK) return kQovArchiveDataError;
    }
  }

  std::error_code error;
  std::filesystem::create_directories(destination, error);
  Fd root(::open(destination, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.Valid()) return kQovArchiveWriteError;
  job.destination = root.Get();
  job.skipExisting = skipExisting;
  job.fileCallback = fileCallback;
  job.progressCallback = progressCallback;
  job.errorCallback = errorCallback;
  job.writeHere = job.entriesWanted <= kMaxEntriesWrittenHere;

  ArchivePtr a;
  if (const auto code = OpenArchive(source, password, passwords, a); code != kQovArchiveOk) {
    return code;
  }
  archive_entry* entry = nullptr;
  std::int32_t index = -1;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return EndWith(job, HeaderError(index >= 0));
    ++index;
    if (!wanted.Contains(EntryName(entry))) continue;
    if (const auto code = SettleBefore(job, index); code != kQovArchiveOk) return code;
    bool handed = false;
    std::int32_t code = ExtractEntry(a.get(), entry, index, job, handed);
    if (job.ended != kQovArchiveOk) return job.ended;
    if (handed) continue;
    // An entry is reported after those before it: a failure once they are concluded, a success
    // in its turn.
    if (code != kQovArchiveOk) {
      if (const auto drained = Drain(job); drained != kQovArchiveOk) return drained;
    } else if (!job.inFlight.empty()) {
      job.inFlight.push_back({nullptr, 0, index});
      continue;
    }
    if (code = Conclude(job, index, code); code != kQovArchiveOk) return code;
  }
  if (const auto code = Drain(job); code != kQovArchiveOk) return code;
  // Entries skipped on the caller's word leave their code for GetLastArchiveError; the
  // extraction itself succeeded.
  lastError = job.skipped;
  return kQovArchiveOk;
}

}  // namespace
}  // namespace qov::actions::qovlib

using namespace qov::actions::qovlib;

extern "C" {

QOV_EXPORT int32_t ExtractArchive(const char* archive, int32_t /*mode*/, const char* destination,
                                  const TSZW_TARGETFILES* targets, int32_t skipExisting,
                                  const char* password, QovPasswordCallback passwordCallback,
                                  QovFileCallback fileCallback,
                                  QovProgressCallback progressCallback,
                                  QovErrorCallback errorCallback) {
  std::int32_t code = kQovArchiveInternalError;
  try {
    code = Extract(archive, destination, targets, skipExisting != 0, password, passwordCallback,
                   fileCallback, progressCallback, errorCallback);
  } catch (...) {
    code = kQovArchiveInternalError;
  }
  if (code != kQovArchiveOk) {
    lastError = code;
    return 0;
  }
  return 1;
}

QOV_EXPORT int32_t GetLastArchiveError(int32_t /*reserved*/) { return lastError; }

QOV_EXPORT void* OpenListArchive(const char* archive, int32_t, QovPasswordCallback passwordCallback,
                                 int32_t, int32_t, int32_t, const char* password,
                                 QovArchiveEntry** first, int32_t* count) {
  try {
    PasswordSource passwords;
    passwords.callback = passwordCallback;
    auto listing = std::make_unique<Listing>();
    const std::int32_t code = ReadListing(archive, password, passwords, *listing);
    if (code != kQovArchiveOk) {
      lastError = code;
      return nullptr;
    }
    if (listing->entries.size() > static_cast<std::size_t>(INT32_MAX)) {
      lastError = kQovArchiveInternalError;
      return nullptr;
    }
    if (first != nullptr) *first = listing->entries.empty() ? nullptr : listing->entries.data();
    if (count != nullptr) *count = static_cast<int32_t>(listing->entries.size());
    lastError = kQovArchiveOk;
    return listing.release();
  } catch (...) {
    lastError = kQovArchiveInternalError;
    return nullptr;
  }
}

QOV_EXPORT void CloseListArchive(void* handle) {
  std::unique_ptr<Listing> listing(static_cast<Listing*>(handle));
}

}  // extern "C"
