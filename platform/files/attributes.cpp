#include "platform/files/attributes.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <string>

#include "platform/faults/faults.h"
#include "platform/files/file_io.h"
#include "platform/files/internal.h"
#include "platform/prefix/prefix.h"

namespace qov::platform {
namespace fs = std::filesystem;

namespace {

constexpr const char* kXattrName = "user.qov.attributes";
constexpr const char* kStoreFile = "attributes.db";
// What is kept beside the file; read-only lives in the mode bits of files.
constexpr std::uint32_t kKeptBits =
    kFileAttributeHidden | kFileAttributeSystem | kFileAttributeArchive | kFileAttributeReadOnly;

std::atomic<bool> forceStore{false};

// As text: it is looked for at every deletion, and a path would be split into its parts each time.
std::string StorePath() { return Prefix::Current().Root().native() + "/" + kStoreFile; }

// The keys of a path in the store: a path inside the prefix is kept relative to its root, so that
// the store names no host path of the machine and a copied or moved prefix reads its own records;
// any other path is kept absolute and lexically normal. `legacy`: the absolute key an earlier
// engine kept for a path inside the prefix (empty for one outside).
struct StoreKeys {
  std::string key;
  std::string legacy;
};

// The prefix's fallback store, opened for one operation.
class Store {
 public:
  // With create false, a missing store opens nothing (reads need no file).
  explicit Store(bool create) {
    const std::string file = StorePath();
    struct stat info {};
    if (!create && ::stat(file.c_str(), &info) != 0) return;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      sqlite3_close(db_);
      db_ = nullptr;
      return;
    }
    sqlite3_busy_timeout(db_, 5000);
    if (sqlite3_exec(db_,
                     "CREATE TABLE IF NOT EXISTS attributes (path TEXT PRIMARY KEY, "
                     "device INTEGER NOT NULL, inode INTEGER NOT NULL, bits INTEGER NOT NULL, "
                     "modified INTEGER)",
                     nullptr, nullptr, nullptr) != SQLITE_OK ||
        !EnsureModifiedColumn()) {
      sqlite3_close(db_);
      db_ = nullptr;
    }
  }
  ~Store() { sqlite3_close(db_); }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  bool Ok() const { return db_ != nullptr; }

  // A row of `key`, else one of the key an earlier engine wrote for the same path.
  std::optional<std::uint32_t> Get(const StoreKeys& keys, const struct stat& info) {
    if (auto bits = GetOne(keys.key, info)) return bits;
    if (keys.legacy.empty()) return std::nullopt;
    return GetOne(keys.legacy, info);
  }

  bool Put(const StoreKeys& keys, const struct stat& info, std::uint32_t bits) {
    if (!keys.legacy.empty()) Remove(keys.legacy);
    Statement statement(db_,
                        "INSERT OR REPLACE INTO attributes (path, device, inode, bits, modified) "
                        "VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!statement.Ok()) return false;
    sqlite3_bind_text(statement.Get(), 1, keys.key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement.Get(), 2, static_cast<sqlite3_int64>(info.st_dev));
    sqlite3_bind_int64(statement.Get(), 3, static_cast<sqlite3_int64>(info.st_ino));
    sqlite3_bind_int64(statement.Get(), 4, bits);
    sqlite3_bind_int64(statement.Get(), 5, ModifiedTime(info));
    return sqlite3_step(statement.Get()) == SQLITE_DONE;
  }

  void Remove(const StoreKeys& keys) {
    Remove(keys.key);
    if (!keys.legacy.empty()) Remove(keys.legacy);
  }

  void Rename(const StoreKeys& from, const StoreKeys& to) {
    if (!from.legacy.empty()) Rename(from.legacy, to.key);
    Rename(from.key, to.key);
  }

 private:
  // Stores made before the modification time was kept gain its column.
  bool EnsureModifiedColumn() {
    {
      Statement columns(db_,
                        "SELECT 1 FROM pragma_table_info('attributes') WHERE name = 'modified'");
      if (!columns.Ok()) return false;
      if (sqlite3_step(columns.Get()) == SQLITE_ROW) return true;
    }
    return sqlite3_exec(db_, "ALTER TABLE attributes ADD COLUMN modified INTEGER", nullptr, nullptr,
                        nullptr) == SQLITE_OK;
  }

  static sqlite3_int64 ModifiedTime(const struct stat& info) {
    return static_cast<sqlite3_int64>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  }

  std::optional<std::uint32_t> GetOne(const std::string& key, const struct stat& info) {
    Statement statement(db_,
                        "SELECT device, inode, bits, modified FROM attributes WHERE path = ?1");
    if (!statement.Ok()) return std::nullopt;
    sqlite3_bind_text(statement.Get(), 1, key.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(statement.Get()) != SQLITE_ROW) return std::nullopt;
    const auto bits = static_cast<std::uint32_t>(sqlite3_column_int64(statement.Get(), 2));
    if (static_cast<std::uint64_t>(sqlite3_column_int64(statement.Get(), 0)) == info.st_dev &&
        static_cast<std::uint64_t>(sqlite3_column_int64(statement.Get(), 1)) == info.st_ino) {
      return bits;
    }
    // Another inode: a file that was since deleted and replaced, whose record does not carry
    // over; or the same file in a copied prefix (cp -a keeps its modification time), whose
    // record follows it from now on.
    if (sqlite3_column_type(statement.Get(), 3) == SQLITE_NULL ||
        sqlite3_column_int64(statement.Get(), 3) != ModifiedTime(info)) {
      return std::nullopt;
    }
    Put({key, {}}, info, bits);
    return bits;
  }

  void Remove(const std::string& key) {
    Statement statement(db_, "DELETE FROM attributes WHERE path = ?1");
    if (!statement.Ok()) return;
    sqlite3_bind_text(statement.Get(), 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(statement.Get());
  }

  void Rename(const std::string& from, const std::string& to) {
    Statement statement(db_, "UPDATE OR REPLACE attributes SET path = ?2 WHERE path = ?1");
    if (!statement.Ok()) return;
    sqlite3_bind_text(statement.Get(), 1, from.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement.Get(), 2, to.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(statement.Get());
  }

  class Statement {
   public:
    Statement(sqlite3* db, const char* sql) {
      if (db) sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool Ok() const { return statement_ != nullptr; }
    sqlite3_stmt* Get() const { return statement_; }

   private:
    sqlite3_stmt* statement_ = nullptr;
  };

  sqlite3* db_ = nullptr;
};

StoreKeys KeysOf(const fs::path& host) {
  std::error_code error;
  fs::path absolute = fs::absolute(host, error);
  absolute = (error ? host : absolute).lexically_normal();
  const fs::path relative =
      absolute.lexically_relative(Prefix::Current().Root().lexically_normal());
  if (relative.empty() || *relative.begin() == "." || *relative.begin() == "..") {
    return {absolute.native(), {}};
  }
  return {relative.native(), absolute.native()};
}

// What an entry's extended attribute holds, read by `read` into a buffer (getxattr's answer):
// nothing when it holds no value (then the store is asked), else the bits kept (none for a
// damaged value, which reads as nothing stored).
template <typename ReadXattr>
std::optional<std::optional<std::uint32_t>> KeptInXattr(ReadXattr read) {
  if (forceStore) return std::nullopt;
  char buffer[32] = {};
  const ssize_t length = read(buffer, sizeof buffer - 1);
  if (length <= 0) return std::nullopt;
  try {
    return static_cast<std::uint32_t>(std::stoul(std::string(buffer, length))) & kKeptBits;
  } catch (const std::exception&) {
    return std::optional<std::uint32_t>();
  }
}

// What the store keeps for the entry. `batchStore`: the store a batch opened once (null: none was
// there), or no batch (nullopt).
std::optional<std::uint32_t> KeptInStore(const fs::path& host, const struct stat& info,
                                         std::optional<Store*> batchStore) {
  std::optional<Store> own;
  Store* store = batchStore ? *batchStore : &own.emplace(false);
  if (!store || !store->Ok()) return std::nullopt;
  const auto bits = store->Get(KeysOf(host), info);
  if (bits) return *bits & kKeptBits;
  return std::nullopt;
}

std::optional<std::uint32_t> ReadKept(const fs::path& host, const struct stat& info,
                                      std::optional<Store*> batchStore = std::nullopt) {
  if (const auto kept = KeptInXattr([&](char* buffer, std::size_t size) {
        return getxattr(host.c_str(), kXattrName, buffer, size);
      })) {
    return *kept;
  }
  return KeptInStore(host, info, batchStore);
}

std::uint32_t AttributesFrom(const struct stat& info, std::optional<std::uint32_t> kept) {
  const bool directory = S_ISDIR(info.st_mode);
  std::uint32_t bits = kept ? *kept : (directory ? 0 : kFileAttributeArchive);
  if (directory) {
    bits |= kFileAttributeDirectory;
  } else {
    bits &= ~kFileAttributeReadOnly;
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) bits |= kFileAttributeReadOnly;
    if (bits == 0) bits = kFileAttributeNormal;
  }
  return bits;
}

bool IsXattrRefusal(int error) {
  return error == ENOTSUP || error == EOPNOTSUPP || error == EPERM || error == EACCES;
}

WinError WriteKept(const fs::path& host, const struct stat& info, std::uint32_t bits) {
  if (!forceStore) {
    const std::string value = std::to_string(bits);
    if (setxattr(host.c_str(), kXattrName, value.data(), value.size(), 0) == 0)
      return kErrorSuccess;
    if (!IsXattrRefusal(errno)) return WinErrorFromErrno(errno);
  }
  Store store(true);
  if (!store.Ok() || !store.Put(KeysOf(host), info, bits)) return kErrorWriteFault;
  return kErrorSuccess;
}

}  // namespace

WinError GetHostFileAttributes(const fs::path& host, std::uint32_t& attributes) {
  struct stat info {};
  if (stat(host.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return files_detail::MissingError(host);
    return WinErrorFromErrno(errno);
  }
  attributes = HostFileAttributes(host, info);
  return kErrorSuccess;
}

std::uint32_t HostFileAttributes(const fs::path& host, const struct stat& info) {
  return AttributesFrom(info, ReadKept(host, info));
}

WinError SetHostFileAttributes(const fs::path& host, std::uint32_t attributes) {
  struct stat info {};
  if (stat(host.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return files_detail::MissingError(host);
    return WinErrorFromErrno(errno);
  }
  if (!S_ISDIR(info.st_mode)) {
    // Folders keep read-only beside them: without write bits nothing could be created inside.
    const bool readOnly = (attributes & kFileAttributeReadOnly) != 0;
    mode_t mode = info.st_mode & 07777;
    if (readOnly) {
      mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
    } else if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      mode |= S_IWUSR;
    }
    if (mode != (info.st_mode & 07777) && chmod(host.c_str(), mode) != 0) {
      return WinErrorFromErrno(errno);
    }
  }
  return WriteKept(host, info, attributes & kKeptBits);
}

WinError GetFileAttributes(std::string_view windowsPath, std::uint32_t& attributes) {
  files_detail::Target target;
  if (const WinError result = files_detail::MapTarget(windowsPath, target, false);
      result != kErrorSuccess) {
    return result;
  }
  return GetHostFileAttributes(target.host, attributes);
}

EntryKind GetEntryKind(std::string_view windowsPath) {
  files_detail::Target target;
  struct stat info {};
  if (files_detail::MapTarget(windowsPath, target, false) != kErrorSuccess ||
      stat(target.host.c_str(), &info) != 0) {
    return EntryKind::Missing;
  }
  return S_ISDIR(info.st_mode) ? EntryKind::Folder : EntryKind::File;
}

WinError SetFileAttributes(std::string_view windowsPath, std::uint32_t attributes) {
  files_detail::Target target;
  if (const WinError result = files_detail::MapTarget(windowsPath, target);
      result != kErrorSuccess) {
    return result;
  }
  return SetHostFileAttributes(target.host, attributes);
}

void ForgetHostFileAttributes(const fs::path& host) {
  Store store(false);
  if (store.Ok()) store.Remove(KeysOf(host));
}

void MoveHostFileAttributes(const fs::path& from, const fs::path& to) {
  Store store(false);
  if (store.Ok()) store.Rename(KeysOf(from), KeysOf(to));
}

struct AttributeBatch::Impl {
  std::optional<Store> store;
  Store* Opened() { return store && store->Ok() ? &*store : nullptr; }
};

AttributeBatch::AttributeBatch() : impl_(std::make_unique<Impl>()) { impl_->store.emplace(false); }
AttributeBatch::~AttributeBatch() = default;

std::uint32_t AttributeBatch::Attributes(const fs::path& host, const struct stat& info) {
  return AttributesFrom(info, ReadKept(host, info, impl_->Opened()));
}

std::optional<std::uint32_t> AttributeBatch::FolderAttributes(int folder, const fs::path& host) {
  std::optional<std::uint32_t> kept;
  if (const auto inXattr = KeptInXattr([&](char* buffer, std::size_t size) {
        return fgetxattr(folder, kXattrName, buffer, size);
      })) {
    kept = *inXattr;
  } else {
    struct stat info {};
    if (::fstat(folder, &info) != 0) return std::nullopt;
    kept = KeptInStore(host, info, impl_->Opened());
  }
  return (kept ? *kept : 0) | kFileAttributeDirectory;
}

void AttributeBatch::Forget(const fs::path& host) {
  if (Store* store = impl_->Opened()) store->Remove(KeysOf(host));
}

bool AttributeBatch::HasStore() const { return impl_->Opened() != nullptr; }

void ForceAttributeStoreForTesting(bool force) { forceStore = force; }

}  // namespace qov::platform
