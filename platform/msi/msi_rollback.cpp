#include "platform/msi/msi_rollback.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/assembly/assembly_cache.h"
#include "platform/core/replace_file.h"
#include "platform/faults/faults.h"
#include "platform/files/machine_path.h"
#include "platform/msi/msi_database.h"
#include "platform/prefix/prefix.h"

namespace qov::platform::msi {
namespace fs = std::filesystem;

struct RollbackScript::Impl {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;  // prepared once: an install adds an entry per change
  int held = 0;                    // Together objects alive (entries held in a transaction)
  // Entries wait in the open transaction for a registry batch's commit (WritePending).
  bool pending = false;
  // A write of held or waiting entries failed: their registry changes must never be committed.
  bool lost = false;
  // BEGIN, COMMIT and ROLLBACK, prepared once: an install runs a pair for every file, and
  // parsing them anew each time cost more than writing the entries.
  sqlite3_stmt* frames[3] = {};
  void Lose() {
    lost = true;
    pending = false;
    if (!sqlite3_get_autocommit(db)) Frame(kRollback);
  }
  void Finalize() {
    if (insert) sqlite3_finalize(insert);
    insert = nullptr;
    for (sqlite3_stmt*& frame : frames) {
      if (frame) sqlite3_finalize(frame);
      frame = nullptr;
    }
  }
  ~Impl() {
    Finalize();
    if (db) sqlite3_close(db);
  }
  enum FrameKind { kBegin, kCommit, kRollback };
  // One of the three run; SQLite's result code.
  int Frame(FrameKind kind) {
    static const char* const kSql[] = {"BEGIN", "COMMIT", "ROLLBACK"};
    sqlite3_stmt*& stmt = frames[kind];
    if (!stmt) {
      const int rc =
          sqlite3_prepare_v3(db, kSql[kind], -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
      if (rc != SQLITE_OK) return rc;
    }
    int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  }
  void RunFrame(FrameKind kind) {
    if (Frame(kind) != SQLITE_OK) {
      throw MsiError(std::string("rollback script: ") + sqlite3_errmsg(db));
    }
  }
  void Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      std::string text = message ? message : "unknown error";
      sqlite3_free(message);
      throw MsiError("rollback script: " + text);
    }
  }
};

namespace {

// The one process that writes the script holds it alone: no file lock is taken and dropped for
// each entry (the kernel drops the lock when the process ends, however it ends). Entries are only
// added, then taken newest first by a replay that adds none, so the highest number plus one is a
// new number: no counter table has to be written with each entry. No write waits for the disk,
// the first (the switch to the log, made through a journal of its own) included.
constexpr const char* kSchema =
    "PRAGMA locking_mode=EXCLUSIVE; PRAGMA synchronous=OFF; PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS entries (seq INTEGER PRIMARY KEY, kind TEXT,"
    " path TEXT, root INTEGER, name TEXT, access INTEGER, existed INTEGER, type INTEGER,"
    " data BLOB)";

// The script's format, in SQLite's user_version. 0: files named by host paths; 1: by Windows
// paths, so that a prefix copied or moved with a script pending is put back in itself.
constexpr int kScriptVersion = 1;

int ReadScriptVersion(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  int version = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    version = sqlite3_column_int(stmt, 0);
  }
  sqlite3_finalize(stmt);
  return version;
}

// The host path of a file or folder entry; none when it lies outside the machine (an earlier
// version's host path of another prefix, the one this was copied from).
std::optional<fs::path> EntryHostPath(const std::string& recorded, int version) {
  if (version >= 1) return FromRecordedWindowsPath(recorded);
  const fs::path host = fs::path(recorded).lexically_normal();
  const fs::path relative = host.lexically_relative(Prefix::Current().Root());
  if (!host.is_absolute() || relative.empty() || *relative.begin() == "..") return std::nullopt;
  return host;
}

// A key tree as one text: for each key (path relative to the tree, "" for its top) a "K" record,
// then a "V" record for each of its values; every field carries its length in front.
void PutField(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

bool TakeField(std::string_view& in, std::string& field) {
  const std::size_t colon = in.find(':');
  if (colon == std::string_view::npos) return false;
  std::size_t size = 0;
  for (const char c : in.substr(0, colon)) {
    if (c < '0' || c > '9') return false;
    size = size * 10 + static_cast<std::size_t>(c - '0');
  }
  if (in.size() - colon - 1 < size) return false;
  field = std::string(in.substr(colon + 1, size));
  in.remove_prefix(colon + 1 + size);
  return true;
}

void SaveTree(Registry& registry, RegRoot root, const std::string& top, const std::string& relative,
              std::uint32_t access, std::string& out) {
  const std::string key = relative.empty() ? top : top + "\\" + relative;
  PutField(out, "K");
  PutField(out, relative);
  std::vector<RegNamedValue> values;
  registry.EnumValues(root, key, values, access);
  for (const RegNamedValue& value : values) {
    PutField(out, "V");
    PutField(out, value.name);
    PutField(out, std::to_string(value.value.type));
    PutField(out, value.value.data);
  }
  std::vector<std::string> subKeys;
  registry.EnumKeys(root, key, subKeys, access);
  for (const std::string& sub : subKeys) {
    SaveTree(registry, root, top, relative.empty() ? sub : relative + "\\" + sub, access, out);
  }
}

// A registry error that goes away by itself (a full disk, a failed write, a key held): the undo
// it stopped waits for a later replay. Any other is final.
bool RegistryErrorPasses(WinError error) {
  return error == kErrorDiskFull || error == kErrorWriteFault || error == kErrorRegistryIoFailed ||
         error == kErrorSharingViolation || error == kErrorLockViolation;
}

// The error of a key or value that could not be written back: one that passes when any did, so
// that the tree waits for a later replay; else the first.
WinError RestoreTree(Registry& registry, RegRoot root, const std::string& top, std::string_view in,
                     std::uint32_t access) {
  std::string kind, key = top, name, type, data;
  WinError reported = kErrorSuccess;
  const auto note = [&](WinError error) {
    if (reported == kErrorSuccess ||
        (RegistryErrorPasses(error) && !RegistryErrorPasses(reported))) {
      reported = error;
    }
  };
  while (TakeField(in, kind)) {
    if (kind == "K") {
      std::string relative;
      if (!TakeField(in, relative)) break;
      key = relative.empty() ? top : top + "\\" + relative;
      note(registry.CreateKey(root, key, access));
    } else if (kind == "V") {
      if (!TakeField(in, name) || !TakeField(in, type) || !TakeField(in, data)) break;
      note(registry.SetValue(root, key, name,
                             RegValue{static_cast<std::uint32_t>(std::stoul(type)), data}, access));
    } else {
      break;
    }
  }
  return reported;
}

// Deletes the copies folder. Deleting a file is slow on some disks (its blocks are freed, and
// discarded, with the deletion), and a removal keeps a copy of every file it removed: the copies
// are deleted by several threads at once. Each deletion mostly waits for the disk, so up to one
// thread a core helps. The copies stay flat in the one folder, where every engine that replays a
// script looks for them. A test holds the run here with a slow fault on the folder.
void RemoveCopies(const fs::path& folder) {
  if (const std::optional<Fault> fault = FindFaultForHostPath(folder);
      fault && fault->kind == FaultKind::Slow) {
    Stall(*fault);
  }
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
  }
  constexpr std::size_t kPerThread = 256;
  const std::size_t threads =
      std::min<std::size_t>({8, std::max(1u, std::thread::hardware_concurrency()),
                             (names.size() + kPerThread - 1) / kPerThread});
  auto unlinkEvery = [&](std::size_t first, std::size_t step) {
    for (std::size_t i = first; i < names.size(); i += step) {
      ::unlink((folder / names[i]).c_str());
    }
  };
  if (threads > 1) {
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t) workers.emplace_back(unlinkEvery, t, threads);
    for (std::thread& worker : workers) worker.join();
  }
  // Whatever is left (all of it with one thread, and anything that is not a plain file).
  std::error_code ec;
  fs::remove_all(folder, ec);
}

// Where a rename cannot cross from one file system to another, the file is copied whole (its
// mode kept) under a temporary name beside `to`, which then takes the final name, and `from`
// goes. Killed in between, both are whole: a replay moves the one kept back over the other.
bool CopyAcrossFileSystems(const std::string& from, const std::string& to) {
  const std::string partial = to + ".part";
  std::error_code ec;
  fs::copy_file(from, partial, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(partial, to, ec);
  if (ec) {
    fs::remove(partial, ec);
    errno = EXDEV;
    return false;
  }
  return ::unlink(from.c_str()) == 0 || errno == ENOENT;
}

// rename(2), with the copy above where the two paths are on different file systems.
bool MoveFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  return errno == EXDEV && CopyAcrossFileSystems(from, to);
}

}  // namespace

RollbackScript::RollbackScript(fs::path file)
    : impl_(std::make_unique<Impl>()), file_(file), copies_(file_.string() + ".files/") {}
RollbackScript::~RollbackScript() { CloseCopiesFolder(); }

void RollbackScript::CloseCopiesFolder() {
  if (copiesFolder_ >= 0) ::close(copiesFolder_);
  copiesFolder_ = -1;
}

std::unique_ptr<RollbackScript> RollbackScript::Create(const fs::path& file) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  fs::remove(file, ec);
  // A log a killed run left without its script must not be read into the new one.
  fs::remove(file.string() + "-wal", ec);
  fs::remove(file.string() + "-shm", ec);
  fs::remove_all(file.string() + ".files", ec);
  std::unique_ptr<RollbackScript> script(new RollbackScript(file));
  // The connection is the session thread's alone: SQLite need not lock it for each call.
  if (sqlite3_open_v2(file.c_str(), &script->impl_->db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    throw MsiError("cannot create the rollback script " + file.string());
  }
  script->impl_->Exec(kSchema);
  script->impl_->Exec(("PRAGMA user_version=" + std::to_string(kScriptVersion)).c_str());
  script->version_ = kScriptVersion;
  fs::create_directories(script->copies_);
  script->copiesFolder_ = ::open(script->copies_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return script;
}

std::unique_ptr<RollbackScript> RollbackScript::OpenExisting(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return nullptr;
  std::unique_ptr<RollbackScript> script(new RollbackScript(file));
  if (sqlite3_open_v2(file.c_str(), &script->impl_->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    return nullptr;
  }
  // A newer engine's script is left as it is, for that engine.
  script->version_ = ReadScriptVersion(script->impl_->db);
  if (script->WrittenByNewerEngine()) return script;
  try {
    script->impl_->Exec(kSchema);
  } catch (const MsiError&) {
    return nullptr;  // a script killed before its first entry: nothing to undo
  }
  return script;
}

std::string RollbackScript::CopyPath(std::int64_t entry) const {
  return copies_ + std::to_string(entry);
}

std::int64_t RollbackScript::Add(std::string_view kind, const std::string& path, std::uint32_t root,
                                 std::string_view name, std::uint32_t access, bool existed,
                                 std::uint32_t type, std::string_view data) {
  if (!impl_->insert &&
      sqlite3_prepare_v2(impl_->db,
                         "INSERT INTO entries (kind, path, root, name, access, existed, type, data)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                         -1, &impl_->insert, nullptr) != SQLITE_OK) {
    throw MsiError("cannot write the rollback script");
  }
  sqlite3_stmt* stmt = impl_->insert;
  // The values are used by the one step below, and each is bound again before the next one:
  // SQLite need not copy them.
  sqlite3_bind_text(stmt, 1, kind.data(), static_cast<int>(kind.size()), SQLITE_STATIC);
  sqlite3_bind_text(stmt, 2, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
  sqlite3_bind_int64(stmt, 3, root);
  sqlite3_bind_text(stmt, 4, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
  sqlite3_bind_int64(stmt, 5, access);
  sqlite3_bind_int(stmt, 6, existed ? 1 : 0);
  sqlite3_bind_int64(stmt, 7, type);
  sqlite3_bind_blob(stmt, 8, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
  const int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  if (rc != SQLITE_DONE) throw MsiError("cannot write the rollback script");
  const std::int64_t entry = sqlite3_last_insert_rowid(impl_->db);
  // An entry added alone is written now, with any waiting before it.
  if (impl_->held == 0 && impl_->pending && !WritePending()) {
    throw MsiError("cannot write the rollback script");
  }
  return entry;
}

bool RollbackScript::WritePending() {
  if (impl_->lost) return false;
  if (!impl_->pending) return true;
  impl_->pending = false;
  if (impl_->Frame(Impl::kCommit) != SQLITE_OK) {
    impl_->Lose();
    return false;
  }
  return true;
}

void RollbackScript::FileWillChange(const fs::path& hostFile) {
  std::error_code ec;
  const bool existed = fs::is_regular_file(hostFile, ec);
  const std::int64_t entry = Add("file", ToRecordedWindowsPath(hostFile), 0, "", 0, existed, 0, "");
  if (!existed) return;
  // The copy only takes its name once it is whole, so replay never restores half a file.
  const std::string copy = CopyPath(entry);
  const std::string partial = copy + ".part";
  fs::copy_file(hostFile, partial, fs::copy_options::overwrite_existing, ec);
  if (ec) throw MsiError("cannot keep a copy of " + hostFile.string() + ": " + ec.message());
  fs::rename(partial, copy, ec);
  if (ec) throw MsiError("cannot keep a copy of " + hostFile.string() + ": " + ec.message());
}

void RollbackScript::FileWillBeCreated(const fs::path& hostFile) {
  Add("file", ToRecordedWindowsPath(hostFile), 0, "", 0, false, 0, "");
}

RollbackScript::Together::Together(RollbackScript& script) : script_(script) {
  // Entries waiting for a registry commit stay in the transaction already open.
  if (script_.impl_->held == 0 && !script_.impl_->pending) script_.impl_->RunFrame(Impl::kBegin);
  ++script_.impl_->held;
}

RollbackScript::Together::~Together() {
  if (!open_) return;
  // Waiting entries stay: their changes may be made already.
  if (--script_.impl_->held == 0 && !script_.impl_->pending) {
    script_.impl_->Frame(Impl::kRollback);
  }
}

void RollbackScript::Together::WriteWithRegistryBatch() {
  if (!open_) return;
  open_ = false;
  if (--script_.impl_->held == 0) script_.impl_->pending = true;
}

void RollbackScript::Together::Write() {
  if (!open_) return;
  open_ = false;
  // Handed to the kernel here, as a single entry is when it is added.
  if (--script_.impl_->held > 0) return;
  script_.impl_->pending = false;
  try {
    script_.impl_->RunFrame(Impl::kCommit);
  } catch (const MsiError&) {
    // Not written, with any entries that waited: the next entries must not join a transaction
    // left open, and the waiting ones' registry changes must not be committed.
    script_.impl_->Lose();
    throw;
  }
}

void RollbackScript::MoveFileAside(const fs::path& hostFile) {
  MoveAside(hostFile, FileWillMoveAside(hostFile));
}

std::int64_t RollbackScript::FileWillMoveAside(const std::string& hostFile) {
  // Replayed before the move, the entry finds no copy and leaves the file where it is.
  return Add("file", ToRecordedWindowsPath(hostFile), 0, "", 0, true, 0, "");
}

void RollbackScript::MoveAside(const std::string& hostFile, std::int64_t entry) {
  if (!MoveFile(hostFile, CopyPath(entry))) {
    throw MsiError("cannot move " + hostFile + " aside: " + std::strerror(errno));
  }
}

void RollbackScript::MoveAside(int folder, const std::string& name, const std::string& hostFile,
                               std::int64_t entry) {
  const int moved =
      copiesFolder_ >= 0
          ? ::renameat(folder, name.c_str(), copiesFolder_, std::to_string(entry).c_str())
          : ::renameat(folder, name.c_str(), AT_FDCWD, CopyPath(entry).c_str());
  if (moved != 0 && !(errno == EXDEV && CopyAcrossFileSystems(hostFile, CopyPath(entry)))) {
    throw MsiError("cannot move " + hostFile + " aside: " + std::strerror(errno));
  }
}

void RollbackScript::FolderWillBeCreated(const fs::path& hostFolder) {
  Add("mkdir", ToRecordedWindowsPath(hostFolder), 0, "", 0, false, 0, "");
}

void RollbackScript::FolderWillBeRemoved(const fs::path& hostFolder) {
  Add("rmdir", ToRecordedWindowsPath(hostFolder), 0, "", 0, true, 0, "");
}

bool RollbackScript::KeyWillBeCreated(Registry& registry, RegRoot root, std::string_view key,
                                      std::uint32_t access) {
  // Each missing level, outermost first, so that replay removes the innermost first. A level
  // exists only where its parent does: the levels are looked at from the innermost out, up to the
  // first that exists (for a key that exists, one look).
  std::vector<std::string> levels;
  std::string path;
  std::size_t start = 0;
  while (start <= key.size()) {
    const std::size_t end = std::min(key.find('\\', start), key.size());
    if (!path.empty()) path += '\\';
    path += key.substr(start, end - start);
    levels.push_back(path);
    start = end + 1;
  }
  std::size_t missing = levels.size();
  while (missing > 0 && registry.OpenKey(root, levels[missing - 1], access) != kErrorSuccess) {
    --missing;
  }
  for (std::size_t level = missing; level < levels.size(); ++level) {
    Add("key", levels[level], static_cast<std::uint32_t>(root), "", access, false, 0, "");
  }
  return missing == levels.size();
}

void RollbackScript::KeyWillBeDeleted(RegRoot root, std::string_view key, std::uint32_t access) {
  Add("delkey", std::string(key), static_cast<std::uint32_t>(root), "", access, true, 0, "");
}

void RollbackScript::ValueWillChange(Registry& registry, RegRoot root, std::string_view key,
                                     std::string_view name, std::uint32_t access) {
  RegValue old;
  const bool existed = registry.QueryValue(root, key, name, old, access) == kErrorSuccess;
  Add("value", std::string(key), static_cast<std::uint32_t>(root), name, access, existed, old.type,
      old.data);
}

void RollbackScript::ValueWillBeSet(Registry& registry, RegRoot root, std::string_view key,
                                    std::string_view name, std::uint32_t access) {
  if (KeyWillBeCreated(registry, root, key, access)) {
    ValueWillChange(registry, root, key, name, access);
  } else {
    Add("value", std::string(key), static_cast<std::uint32_t>(root), name, access, false, 0, "");
  }
}

void RollbackScript::KeyTreeWillChange(Registry& registry, RegRoot root, std::string_view key,
                                       std::uint32_t access) {
  const bool existed = registry.OpenKey(root, key, access) == kErrorSuccess;
  std::string tree;
  if (existed) SaveTree(registry, root, std::string(key), "", access, tree);
  Add("tree", std::string(key), static_cast<std::uint32_t>(root), "", access, existed, 0, tree);
}

void RollbackScript::AssemblyReferenceWillChange(std::string_view displayName,
                                                 std::string_view reference, bool adding) {
  Add("assembly", std::string(displayName), 0, reference, 0, !adding, 0, "");
}

std::size_t RollbackScript::EntryCount() const {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(impl_->db, "SELECT COUNT(*) FROM entries", -1, &stmt, nullptr);
  std::size_t count = 0;
  if (sqlite3_step(stmt) == SQLITE_ROW)
    count = static_cast<std::size_t>(sqlite3_column_int64(stmt, 0));
  sqlite3_finalize(stmt);
  return count;
}

bool RollbackScript::WrittenByNewerEngine() const { return version_ > kScriptVersion; }

std::size_t RollbackScript::Replay(Registry& registry, const std::function<void()>& step) {
  if (WrittenByNewerEngine()) return EntryCount();
  struct Entry {
    std::int64_t seq;
    std::string kind, path, name, data;
    std::uint32_t root, access, type;
    bool existed;
  };
  WritePending();
  std::vector<Entry> entries;
  {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(impl_->db,
                       "SELECT seq, kind, path, root, name, access, existed, type, data"
                       " FROM entries ORDER BY seq DESC",
                       -1, &stmt, nullptr);
    auto text = [&](int column) {
      const auto* p = sqlite3_column_text(stmt, column);
      return p ? std::string(reinterpret_cast<const char*>(p),
                             static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
               : std::string();
    };
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      Entry e;
      e.seq = sqlite3_column_int64(stmt, 0);
      e.kind = text(1);
      e.path = text(2);
      e.root = static_cast<std::uint32_t>(sqlite3_column_int64(stmt, 3));
      e.name = text(4);
      e.access = static_cast<std::uint32_t>(sqlite3_column_int64(stmt, 5));
      e.existed = sqlite3_column_int(stmt, 6) != 0;
      e.type = static_cast<std::uint32_t>(sqlite3_column_int64(stmt, 7));
      const void* blob = sqlite3_column_blob(stmt, 8);
      e.data.assign(static_cast<const char*>(blob),
                    static_cast<std::size_t>(sqlite3_column_bytes(stmt, 8)));
      entries.push_back(std::move(e));
    }
    sqlite3_finalize(stmt);
  }
  std::size_t left = 0;
  for (const Entry& e : entries) {
    std::error_code ec;
    const RegRoot root = static_cast<RegRoot>(e.root);
    // An undo that fails for a while (a full disk, a file or key held) waits for a later replay;
    // any other failure is final, as the change it takes back may never have been made.
    bool undone = true;
    const auto registryDone = [&](WinError error, bool absentIsDone) {
      undone = !RegistryErrorPasses(error) || (absentIsDone && error == kErrorFileNotFound);
    };
    const auto fileDone = [&](int error) {
      undone = !(error == ENOSPC || error == EDQUOT || error == EIO || error == EBUSY ||
                 error == ETXTBSY);
    };
    const bool onDisk = e.kind == "file" || e.kind == "mkdir" || e.kind == "rmdir";
    const std::optional<fs::path> host = onDisk ? EntryHostPath(e.path, version_) : std::nullopt;
    if (onDisk && !host) {
      // Outside the machine: never touched; the entry goes, as one that cannot be undone.
    } else if (e.kind == "file") {
      const std::string path = host->string();
      const std::string copy = CopyPath(e.seq);
      if (e.existed) {
        // Without the copy the change never started: the file is still the old one.
        if (fs::exists(copy, ec) && !MoveFile(copy, path)) fileDone(errno);
      } else {
        fs::remove(path, ec);
        if (ec) fileDone(ec.value());
      }
      // A package written by the killed run may have its journal beside it; the next opener
      // would play that onto the file put back (or onto a new one of the same name).
      fs::remove(path + "-journal", ec);
      // And a file it was writing whole, the temporary file of that write.
      RemoveDeadWritersFiles(*host);
    } else if (e.kind == "mkdir") {
      // Only when empty: what another wrote into the folder since keeps it. What a newer entry
      // could not take out of it yet keeps it too, until that entry is undone.
      fs::remove(*host, ec);
      if (ec) fileDone(ec.value());
      if (ec == std::errc::directory_not_empty && left > 0) undone = false;
    } else if (e.kind == "rmdir") {
      fs::create_directory(*host, ec);
      if (ec) fileDone(ec.value());
    } else if (e.kind == "key") {
      // A key that holds another's values stays; one that holds what a newer entry could not
      // take out yet waits for that entry.
      bool empty = false;
      const WinError looked = registry.IsKeyEmpty(root, e.path, empty, e.access);
      if (looked == kErrorSuccess && empty) {
        registryDone(registry.DeleteKey(root, e.path, e.access), true);
      } else {
        registryDone(looked, true);
        if (looked == kErrorSuccess && left > 0) undone = false;
      }
    } else if (e.kind == "delkey") {
      registryDone(registry.CreateKey(root, e.path, e.access), false);
    } else if (e.kind == "tree") {
      registryDone(registry.DeleteTree(root, e.path, e.access), true);
      if (undone && e.existed) {
        registryDone(RestoreTree(registry, root, e.path, e.data, e.access), false);
      }
    } else if (e.kind == "assembly") {
      if (e.existed) {
        // The reference goes back on the file, which its own entries have brought back.
        AssemblyIdentity identity;
        if (ParseAssemblyDisplayName(e.path, identity)) {
          InstallAssembly(AssemblyCachePath(identity), e.path, e.name, false);
        }
      } else {
        UninstallAssembly(e.path, e.name);
      }
    } else if (e.kind == "value") {
      registryDone(e.existed ? registry.CreateKeyAndSetValue(root, e.path, e.name,
                                                             RegValue{e.type, e.data}, e.access)
                             : registry.DeleteValue(root, e.path, e.name, e.access),
                   !e.existed);
    }
    // An entry not undone stays for the next replay.
    if (undone) {
      sqlite3_stmt* del = nullptr;
      sqlite3_prepare_v2(impl_->db, "DELETE FROM entries WHERE seq = ?", -1, &del, nullptr);
      sqlite3_bind_int64(del, 1, e.seq);
      undone = sqlite3_step(del) == SQLITE_DONE;
      sqlite3_finalize(del);
    }
    if (!undone) ++left;
    if (step) step();
  }
  return left;
}

void RollbackScript::Discard() {
  CloseCopiesFolder();
  impl_->Finalize();
  if (impl_->db) sqlite3_close(impl_->db);
  impl_->db = nullptr;
  // The script goes first: once it is gone the run is over, and a run killed while its copies
  // go leaves only copies, which the next run deletes. The other way round, the next run would
  // replay the whole script with part of its copies gone, undoing part of a finished run.
  std::error_code ec;
  fs::remove(file_, ec);
  fs::remove(file_.string() + "-wal", ec);
  fs::remove(file_.string() + "-shm", ec);
  RemoveCopies(file_.string() + ".files");
}

}  // namespace qov::platform::msi
