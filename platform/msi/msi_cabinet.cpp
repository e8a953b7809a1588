#include "platform/msi/msi_cabinet.h"

#include <archive_entry.h>

#include <fstream>
#include <functional>
#include <system_error>

#include "platform/msi/msi_database.h"

namespace qov::platform::msi {

CabinetReader::~CabinetReader() {
  if (archive_) archive_read_free(archive_);
}

WinError CabinetReader::Open(const std::filesystem::path& hostFile) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(hostFile, ec)) return kErrorFileNotFound;
  archive_ = archive_read_new();
  archive_read_support_format_zip(archive_);
  // Read in large blocks: a package's cabinet is read once, from start to end.
  constexpr std::size_t kBlockBytes = 1 << 20;
  if (archive_read_open_filename(archive_, hostFile.c_str(), kBlockBytes) != ARCHIVE_OK) {
    archive_read_free(archive_);
    archive_ = nullptr;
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
    if (rc == ARCHIVE_EOF) return {};
    // A failed check of the entry's bytes is a warning.
    if (rc != ARCHIVE_OK) ThrowDamaged(archive_);
  } while (size == 0);
  return std::string_view(static_cast<const char*>(block), size);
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
  changed_.notify_all();
  thread_.join();
}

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
      changed_.wait(lock, [&] { return stop_ || ready_.empty() || readyBytes_ < aheadBytes_; });
      if (stop_) return;
      readyBytes_ += bytes.size();
      ready_.emplace_back(std::move(name), std::move(bytes));
      lock.unlock();
      changed_.notify_all();
    }
  } catch (...) {
    std::lock_guard lock(mutex_);
    error_ = std::current_exception();
  }
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  changed_.notify_all();
}

bool CabinetReadAhead::Next(std::string& name, std::string& bytes) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !ready_.empty() || done_; });
  if (ready_.empty()) {
    if (error_) std::rethrow_exception(error_);
    return false;
  }
  name = std::move(ready_.front().first);
  bytes = std::move(ready_.front().second);
  ready_.pop_front();
  readyBytes_ -= bytes.size();
  lock.unlock();
  changed_.notify_all();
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
