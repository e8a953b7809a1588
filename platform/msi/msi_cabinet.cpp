#include "platform/msi/msi_cabinet.h"

#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <system_error>
#include <vector>

#include "platform/core/crc32.h"
#include "platform/msi/msi_database.h"

namespace qov::platform::msi {

// The cabinet's bytes for libarchive, read on a thread of its own a few blocks ahead of it while
// it reads the file in order, so that the copies out of the kernel do not add to the time of
// the thread that checks and hands over the entries. Plain reads, not a mapping: a cabinet cut
// short under the reader ends its reads early, which libarchive reports as damage.
class CabinetReader::Blocks {
 public:
  explicit Blocks(int fd) : fd_(fd) {
    thread_ = std::thread([this] { Fill(); });
  }
  ~Blocks() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    roomMade_.notify_all();
    thread_.join();
    ::close(fd_);
  }
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;

  static la_ssize_t Read(struct archive* archive, void* self, const void** buffer) {
    return static_cast<Blocks*>(self)->Read(archive, buffer);
  }
  static la_int64_t Seek(struct archive* archive, void* self, la_int64_t offset, int whence) {
    return static_cast<Blocks*>(self)->Seek(archive, offset, whence);
  }

 private:
  static constexpr std::size_t kBlockBytes = 1 << 20;
  // Blocks kept ready once the file is read in order; one after a seek.
  static constexpr std::size_t kAheadBlocks = 2;

  struct Block {
    std::unique_ptr<char[]> bytes;
    std::int64_t offset = 0;
    std::size_t size = 0;  // 0: the end of the file, or a failed read when error != 0
    int error = 0;
  };

  // The block at position_: libarchive keeps it until it asks for the next one or seeks.
  la_ssize_t Read(struct archive* archive, const void** buffer) {
    std::unique_lock lock(mutex_);
    if (lent_.bytes) Recycle(std::move(lent_));
    for (;;) {
      // Blocks a forward seek went past.
      while (!ready_.empty() && ready_.front().size > 0 &&
             ready_.front().offset + static_cast<std::int64_t>(ready_.front().size) <= position_) {
        Recycle(std::move(ready_.front()));
        ready_.pop_front();
      }
      if (!ready_.empty()) {
        Block& front = ready_.front();
        if (front.size == 0 && front.offset == position_) {
          if (front.error == 0) return 0;
          archive_set_error(archive, front.error, "cannot read the cabinet");
          return ARCHIVE_FATAL;
        }
        if (front.size > 0 && front.offset <= position_) {
          lent_ = std::move(front);
          ready_.pop_front();
          const auto skip = static_cast<std::size_t>(position_ - lent_.offset);
          *buffer = lent_.bytes.get() + skip;
          const std::size_t size = lent_.size - skip;
          position_ += static_cast<std::int64_t>(size);
          ++inOrder_;
          lock.unlock();
          roomMade_.notify_one();
          return static_cast<la_ssize_t>(size);
        }
      }
      // Nothing read ahead covers the position (a seek elsewhere): start over from it.
      if (!ready_.empty() || next_ != position_) {
        while (!ready_.empty()) {
          Recycle(std::move(ready_.front()));
          ready_.pop_front();
        }
        ++generation_;
        next_ = position_;
        atEnd_ = false;
        inOrder_ = 0;
        roomMade_.notify_one();
      }
      blockReady_.wait(lock);
    }
  }

  la_int64_t Seek(struct archive* archive, la_int64_t offset, int whence) {
    std::int64_t base = 0;
    if (whence == SEEK_CUR) {
      base = position_;
    } else if (whence == SEEK_END) {
      struct stat st {};
      if (::fstat(fd_, &st) != 0) {
        archive_set_error(archive, errno, "cannot read the cabinet");
        return ARCHIVE_FATAL;
      }
      base = st.st_size;
    }
    if (base + offset < 0) {
      archive_set_error(archive, EINVAL, "cannot seek in the cabinet");
      return ARCHIVE_FATAL;
    }
    // Only noted: the next read finds the place among the blocks read ahead, or starts over.
    position_ = base + offset;
    return position_;
  }

  void Recycle(Block&& block) {
    if (block.bytes) spare_.push_back(std::move(block.bytes));
    block = Block{};
  }

  void Fill() {
    std::unique_lock lock(mutex_);
    for (;;) {
      roomMade_.wait(lock, [&] {
        return stop_ || (!atEnd_ && ready_.size() < (inOrder_ >= 2 ? kAheadBlocks : 1));
      });
      if (stop_) return;
      Block block;
      if (spare_.empty()) {
        block.bytes = std::make_unique_for_overwrite<char[]>(kBlockBytes);
      } else {
        block.bytes = std::move(spare_.back());
        spare_.pop_back();
      }
      block.offset = next_;
      const std::uint64_t generation = generation_;
      lock.unlock();
      ssize_t got;
      do {
        got = ::pread(fd_, block.bytes.get(), kBlockBytes, block.offset);
      } while (got < 0 && errno == EINTR);
      const int error = got < 0 ? errno : 0;
      lock.lock();
      if (generation != generation_) {  // a seek elsewhere came meanwhile
        Recycle(std::move(block));
        continue;
      }
      block.size = got > 0 ? static_cast<std::size_t>(got) : 0;
      block.error = error;
      if (block.size == 0) {
        atEnd_ = true;
        spare_.push_back(std::move(block.bytes));
      } else {
        next_ += got;
      }
      ready_.push_back(std::move(block));
      blockReady_.notify_one();
    }
  }

  const int fd_;
  std::int64_t position_ = 0;  // where libarchive reads next (its thread only)
  std::mutex mutex_;
  std::condition_variable blockReady_, roomMade_;
  std::deque<Block> ready_;  // in order, from where the reads ahead started to next_
  Block lent_;
  std::vector<std::unique_ptr<char[]>> spare_;
  std::int64_t next_ = 0;  // where the thread reads next
  std::uint64_t generation_ = 0;
  std::size_t inOrder_ = 0;  // blocks taken in order since the last start
  bool atEnd_ = false, stop_ = false;
  std::thread thread_;
};

namespace {

std::uint32_t Le16(const unsigned char* p) { return p[0] | p[1] << 8; }
std::uint32_t Le32(const unsigned char* p) { return Le16(p) | Le16(p + 2) << 16; }
std::uint64_t Le64(const unsigned char* p) {
  return Le32(p) | static_cast<std::uint64_t>(Le32(p + 4)) << 32;
}

// `size` bytes of the file from `offset`; false when it has fewer.
bool ReadAt(int fd, std::uint64_t offset, std::size_t size, std::string& bytes) {
  bytes.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got =
        ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

const unsigned char* Bytes(const std::string& bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}

// The CRC of each entry, from the zip's central directory. Empty when there is no directory to
// be read whole, or it names an entry twice or by other than printable ASCII (a name the archive
// library may spell otherwise).
std::unordered_map<std::string, std::uint32_t> DirectoryChecks(int fd) {
  constexpr std::uint32_t kEndSignature = 0x06054B50, kLocatorSignature = 0x07064B50,
                          kEnd64Signature = 0x06064B50, kEntrySignature = 0x02014B50;
  constexpr std::size_t kEndSize = 22, kLocatorSize = 20, kEnd64Size = 56, kEntrySize = 46;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(kEndSize)) return {};
  const auto fileSize = static_cast<std::uint64_t>(st.st_size);
  // The end record closes the file, after a comment of up to 65,535 bytes.
  const std::size_t tailSize = std::min<std::uint64_t>(fileSize, kEndSize + 0xFFFF);
  std::string tail;
  if (!ReadAt(fd, fileSize - tailSize, tailSize, tail)) return {};
  std::size_t end = tailSize - kEndSize + 1;
  do {
    if (end-- == 0) return {};
  } while (Le32(Bytes(tail) + end) != kEndSignature ||
           end + kEndSize + Le16(Bytes(tail) + end + 20) != tailSize);
  const unsigned char* record = Bytes(tail) + end;
  std::uint64_t count = Le16(record + 10), size = Le32(record + 12), offset = Le32(record + 16);
  std::string end64;
  if (count == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
    // Zip64: a locator just before the end record names the record of the wider fields.
    const std::uint64_t endAt = fileSize - tailSize + end;
    std::string locator;
    if (endAt < kLocatorSize || !ReadAt(fd, endAt - kLocatorSize, kLocatorSize, locator) ||
        Le32(Bytes(locator)) != kLocatorSignature) {
      return {};
    }
    const std::uint64_t end64At = Le64(Bytes(locator) + 8);
    if (end64At > fileSize - kEnd64Size || !ReadAt(fd, end64At, kEnd64Size, end64) ||
        Le32(Bytes(end64)) != kEnd64Signature) {
      return {};
    }
    count = Le64(Bytes(end64) + 32);
    size = Le64(Bytes(end64) + 40);
    offset = Le64(Bytes(end64) + 48);
  }
  std::string directory;
  if (offset > fileSize || size > fileSize - offset || !ReadAt(fd, offset, size, directory)) {
    return {};
  }
  std::unordered_map<std::string, std::uint32_t> checks;
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const unsigned char* entry = Bytes(directory) + at;
    if (size - at < kEntrySize || Le32(entry) != kEntrySignature) return {};
    const std::size_t nameSize = Le16(entry + 28);
    const std::size_t rest = nameSize + Le16(entry + 30) + Le16(entry + 32);
    if (size - at - kEntrySize < rest) return {};
    std::string name(reinterpret_cast<const char*>(entry + kEntrySize), nameSize);
    if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; }) ||
        !checks.emplace(std::move(name), Le32(entry + 16)).second) {
      return {};
    }
    at += kEntrySize + rest;
  }
  return checks;
}

}  // namespace

CabinetReader::CabinetReader() = default;

CabinetReader::~CabinetReader() {
  if (archive_) archive_read_free(archive_);
}

WinError CabinetReader::Open(const std::filesystem::path& hostFile) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(hostFile, ec)) return kErrorFileNotFound;
  const int fd = ::open(hostFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kErrorBadFormat;
  checks_ = DirectoryChecks(fd);
  blocks_ = std::make_unique<Blocks>(fd);
  archive_ = archive_read_new();
  archive_read_support_format_zip(archive_);
  // The entries' bytes are checked here, by a CRC several times as fast as the library's, when
  // the directory gave their CRCs.
  if (!checks_.empty() &&
      archive_read_set_format_option(archive_, "zip", "ignorecrc32", "1") != ARCHIVE_OK) {
    checks_.clear();
  }
  archive_read_set_read_callback(archive_, &Blocks::Read);
  archive_read_set_seek_callback(archive_, &Blocks::Seek);
  archive_read_set_callback_data(archive_, blocks_.get());
  if (archive_read_open1(archive_) != ARCHIVE_OK) {
    archive_read_free(archive_);
    archive_ = nullptr;
    blocks_.reset();
    return kErrorBadFormat;
  }
  return kErrorSuccess;
}

namespace {

[[noreturn]] void ThrowDamaged(struct archive* archive) {
  // Some failures come without a message (a cabinet cut short while it is read).
  const char* why = archive_error_string(archive);
  throw MsiError(std::string("damaged cabinet: ") + (why ? why : "it ends before its entries do"));
}

}  // namespace

bool CabinetReader::Next(std::string& name, std::int64_t& size) {
  struct archive_entry* entry = nullptr;
  const int rc = archive_read_next_header(archive_, &entry);
  if (rc == ARCHIVE_EOF) return false;
  if (rc < ARCHIVE_WARN) ThrowDamaged(archive_);
  const char* path = archive_entry_pathname(entry);
  name = path ? path : "";
  size = archive_entry_size(entry);
  if (!checks_.empty()) {
    const auto found = checks_.find(name);
    if (found == checks_.end()) {
      throw MsiError("damaged cabinet: " + name + " is not in its directory");
    }
    entry_ = name;
    wantedCrc_ = found->second;
    crc_ = 0;
  }
  return true;
}

std::string_view CabinetReader::ReadChunk() {
  // The reader's own block, not a copy of it (a zip entry has no holes: the blocks follow each
  // other).
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  do {
    const int rc = archive_read_data_block(archive_, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) {
      if (!checks_.empty() && crc_ != wantedCrc_) {
        throw MsiError("damaged cabinet: the bytes of " + entry_ + " fail their check");
      }
      return {};
    }
    // A failed check of the entry's bytes is a warning.
    if (rc != ARCHIVE_OK) ThrowDamaged(archive_);
  } while (size == 0);
  const std::string_view chunk(static_cast<const char*>(block), size);
  if (!checks_.empty()) crc_ = Crc32(crc_, chunk);
  return chunk;
}

CabinetReadAhead::CabinetReadAhead(CabinetReader& reader, std::set<std::string> wanted,
                                   std::size_t aheadBytes)
    : reader_(reader), wanted_(std::move(wanted)), aheadBytes_(aheadBytes) {
  thread_ = std::thread([this] { Read(); });
}

CabinetReadAhead::~CabinetReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  roomMade_.notify_all();
  thread_.join();
}

namespace {

// A waiting taker is woken once this many entries or bytes wait (or the room is full, or the
// reading ended), not for each entry: a wake-up costs both threads a system call.
constexpr std::size_t kWakeEntries = 8;
constexpr std::size_t kWakeBytes = 1 << 20;

}  // namespace

void CabinetReadAhead::Read() {
  try {
    std::string name;
    std::int64_t size = 0;
    while (reader_.Next(name, size)) {
      if (!wanted_.contains(name)) continue;
      std::string bytes;
      if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
      for (std::string_view chunk = reader_.ReadChunk(); !chunk.empty();
           chunk = reader_.ReadChunk()) {
        bytes.append(chunk);
      }
      std::unique_lock lock(mutex_);
      if (!ready_.empty() && readyBytes_ >= aheadBytes_) {
        // Full: wait until half the room is free again rather than for each entry taken.
        readerWaits_ = true;
        roomMade_.wait(lock,
                       [&] { return stop_ || ready_.empty() || readyBytes_ <= aheadBytes_ / 2; });
        readerWaits_ = false;
      }
      if (stop_) return;
      readyBytes_ += bytes.size();
      ready_.emplace_back(std::move(name), std::move(bytes));
      const bool wake = takerWaits_ && (ready_.size() >= kWakeEntries ||
                                        readyBytes_ >= std::min(kWakeBytes, aheadBytes_));
      lock.unlock();
      if (wake) entriesReady_.notify_one();
    }
  } catch (...) {
    std::lock_guard lock(mutex_);
    error_ = std::current_exception();
  }
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  entriesReady_.notify_one();
}

bool CabinetReadAhead::Next(std::string& name, std::string& bytes) {
  std::unique_lock lock(mutex_);
  if (ready_.empty() && !done_) {
    takerWaits_ = true;
    entriesReady_.wait(lock, [&] { return !ready_.empty() || done_; });
    takerWaits_ = false;
  }
  if (ready_.empty()) {
    if (error_) std::rethrow_exception(error_);
    return false;
  }
  name = std::move(ready_.front().first);
  bytes = std::move(ready_.front().second);
  ready_.pop_front();
  readyBytes_ -= bytes.size();
  const bool wake = readerWaits_ && (ready_.empty() || readyBytes_ <= aheadBytes_ / 2);
  lock.unlock();
  if (wake) roomMade_.notify_one();
  return true;
}

CabinetWriter::~CabinetWriter() {
  if (archive_) archive_write_free(archive_);
}

void CabinetWriter::Create(const std::filesystem::path& hostFile) {
  archive_ = archive_write_new();
  archive_write_set_format_zip(archive_);
  // Stored, not deflated: installing reads every byte once, and packing stays quick.
  archive_write_set_options(archive_, "zip:compression=store");
  if (archive_write_open_filename(archive_, hostFile.c_str()) != ARCHIVE_OK) {
    throw MsiError("cannot create the cabinet " + hostFile.string());
  }
}

namespace {

void AddEntry(struct archive* archive, std::string_view fileKey, std::int64_t size,
              const std::function<void(const std::function<void(std::string_view)>&)>& body) {
  struct archive_entry* entry = archive_entry_new();
  const std::string name(fileKey);
  archive_entry_set_pathname(entry, name.c_str());
  archive_entry_set_size(entry, size);
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0644);
  const int rc = archive_write_header(archive, entry);
  archive_entry_free(entry);
  if (rc != ARCHIVE_OK) throw MsiError("cannot add " + name + " to the cabinet");
  body([&](std::string_view bytes) {
    if (archive_write_data(archive, bytes.data(), bytes.size()) < 0) {
      throw MsiError("cannot add " + name + " to the cabinet");
    }
  });
}

}  // namespace

void CabinetWriter::Add(std::string_view fileKey, std::string_view bytes) {
  AddEntry(archive_, fileKey, static_cast<std::int64_t>(bytes.size()),
           [&](const auto& write) { write(bytes); });
}

void CabinetWriter::AddFile(std::string_view fileKey, const std::filesystem::path& hostFile) {
  std::ifstream in(hostFile, std::ios::binary);
  if (!in) throw MsiError("cannot read " + hostFile.string());
  std::error_code ec;
  const auto size = std::filesystem::file_size(hostFile, ec);
  AddEntry(archive_, fileKey, static_cast<std::int64_t>(size), [&](const auto& write) {
    char buffer[1 << 16];
    while (in) {
      in.read(buffer, sizeof buffer);
      if (in.gcount() > 0) write(std::string_view(buffer, static_cast<std::size_t>(in.gcount())));
    }
  });
}

void CabinetWriter::Close() {
  if (!archive_) return;
  const int rc = archive_write_close(archive_);
  archive_write_free(archive_);
  archive_ = nullptr;
  if (rc != ARCHIVE_OK) throw MsiError("cannot finish the cabinet");
}

}  // namespace qov::platform::msi
