#pragma once
// What the registry's files share, not part of its interface: the registry's state
// (Registry::Impl) and the helpers its files use. registry.cpp holds the values and the
// registry's members, which call into Impl; registry_store.cpp the database, its schema and the
// transaction frames; registry_views.cpp how a key named by root, path and view lands on stored
// keys; registry_keys.cpp the stored keys and values and the operations on them.

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"

namespace qov::platform::registry_detail {

// The longest a batch keeps the write lock before it commits (see Registry::BeginBatch).
inline constexpr std::chrono::milliseconds kBatchPeriod(250);

// The system's own limits: a key name (one level) of 255 characters, a value name of 16383, a
// tree 512 levels deep below its root. Characters are UTF-16 code units, as the system counts.
inline constexpr std::size_t kMaxKeyNameChars = 255;
inline constexpr std::size_t kMaxValueNameChars = 16383;
inline constexpr std::size_t kMaxKeyDepth = 512;

struct RootName {
  RegRoot root;
  std::string_view longName;
  std::string_view shortName;
};
inline constexpr std::array<RootName, 5> kRootNames = {{
    {RegRoot::ClassesRoot, "HKEY_CLASSES_ROOT", "HKCR"},
    {RegRoot::CurrentUser, "HKEY_CURRENT_USER", "HKCU"},
    {RegRoot::LocalMachine, "HKEY_LOCAL_MACHINE", "HKLM"},
    {RegRoot::Users, "HKEY_USERS", "HKU"},
    {RegRoot::CurrentConfig, "HKEY_CURRENT_CONFIG", "HKCC"},
}};

inline const RootName* FindRoot(RegRoot root) {
  for (const auto& entry : kRootNames) {
    if (entry.root == root) return &entry;
  }
  return nullptr;
}

// Upper-case folding of ASCII and of the Latin-1 letters (U+00E0..U+00FE but U+00F7) in UTF-8.
inline std::string Fold(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      const auto d = static_cast<unsigned char>(out[i + 1]);
      if (d >= 0xA0 && d <= 0xBE && d != 0xB7) out[i + 1] = static_cast<char>(d - 0x20);
      ++i;
    }
  }
  return out;
}

// UTF-16 code units of UTF-8 text: one for each character, two for one beyond U+FFFF.
inline std::size_t Utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) ++units;
    if (b >= 0xF0) ++units;
  }
  return units;
}

// A key as stored: parts[0] is the long name of a stored root.
struct Location {
  std::vector<std::string> parts;
};

struct SqlError {
  int code;
};

// A prepared statement, reset when the scope ends so the next user finds it clean.
class Query {
 public:
  explicit Query(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~Query() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& Bind(int index, std::string_view text) {
    Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Query& BindBlob(int index, std::string_view bytes) {
    // A non-null pointer keeps an empty value a zero-length blob rather than NULL.
    static const char kEmpty = 0;
    Check(sqlite3_bind_blob(stmt_, index, bytes.empty() ? &kEmpty : bytes.data(),
                            static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Query& Bind(int index, std::int64_t number) {
    Check(sqlite3_bind_int64(stmt_, index, number));
    return *this;
  }

  // True while a row is there.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw SqlError{rc};
  }
  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::string Text(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::string(data, static_cast<size_t>(size)) : std::string();
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) throw SqlError{rc};
  }
  sqlite3_stmt* stmt_;
};

// A full disk, a failed read or write and a held lock pass and have codes of their own; what
// has no case here (a refused statement, a value too big) fails again on every try.
inline WinError ErrorFromSql(int code) {
  switch (code & 0xFF) {
    case SQLITE_FULL:
      return kErrorDiskFull;
    case SQLITE_IOERR:
      return kErrorRegistryIoFailed;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PROTOCOL:
      return kErrorLockViolation;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return kErrorRegistryCorrupt;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return kErrorAccessDenied;
    case SQLITE_NOMEM:
      return kErrorNotEnoughMemory;
    default:
      return kErrorInternalError;
  }
}

}  // namespace qov::platform::registry_detail

namespace qov::platform {

// The registry's files name the helpers as they did when they were one file.
using registry_detail::ErrorFromSql;
using registry_detail::FindRoot;
using registry_detail::Fold;
using registry_detail::kBatchPeriod;
using registry_detail::kMaxKeyDepth;
using registry_detail::kMaxKeyNameChars;
using registry_detail::kMaxValueNameChars;
using registry_detail::kRootNames;
using registry_detail::Location;
using registry_detail::Query;
using registry_detail::RootName;
using registry_detail::SqlError;
using registry_detail::Utf16Length;

struct Registry::Impl {
  std::filesystem::path file;
  sqlite3* db = nullptr;
  std::mutex mutex;
  std::atomic<bool> processIs32Bit{false};
  std::map<const char*, sqlite3_stmt*> statements;
  // Key ids by folded path, good while the database's data version is `keyIdsVersion`: that
  // version moves with every commit, this process's or another's, so a stale id is never used
  // (a commit of this process moves it along with the ids: see AdoptKeyIds).
  std::map<std::string, std::int64_t, std::less<>> keyIds;
  unsigned keyIdsVersion = 0;
  // The open batch: its depth, when its transaction began, and the error of a commit that failed.
  int batchDepth = 0;
  std::function<bool()> beforeBatchCommit;
  bool batchRebuiltIfLost = false;  // RegCommit::RebuiltIfLost, for each of its commits
  std::chrono::steady_clock::time_point batchBegan;
  WinError batchError = kErrorSuccess;
  // Open read scopes (Registry::BeginReads), and whether their shared read transaction is open.
  int readScopeDepth = 0;
  bool readTransaction = false;

  ~Impl();

  [[noreturn]] void Fail(const std::string& reason) const {
    throw RegistryError("registry file " + file.string() + ": " + reason);
  }

  // ---- the database (registry_store.cpp)

  void Exec(const char* sql);
  Query Prepare(const char* sql);
  void Open();
  void CreateSchemaIfMissing();
  void UpgradeFromPathSchema();
  void ForgetStatements();

  // The data version of the snapshot the last statement read.
  unsigned DataVersion();

  // ---- addressing (registry_views.cpp)

  bool Is32BitView(std::uint32_t access) const;

  struct Target {
    std::string logical;              // long root name + "\" + path, for fault rules
    std::vector<Location> locations;  // HKCR: the user's, then the machine's; else one
  };

  WinError Resolve(RegRoot root, std::string_view subKey, std::uint32_t access, Target& target);

  // The first fault rule that covers the key, named any of the ways a rule may name it.
  static WinError CheckFaults(const Target& target);

  // ---- keys (registry_keys.cpp)

  // Key ids by parent and folded name while a batch's transaction is open: this process holds
  // the write lock then, so only its own writes change the keys (in a read scope's transaction
  // between the batch's writes, nobody's writes are seen). Keys it creates are added, a key it
  // deletes is taken out, and the whole goes when the transaction ends or part of it is taken
  // back. A walk down a deep key costs one look-up per level without it. A name looked up and
  // not found is kept as kMissing (no key has id 0) until the batch creates it: a new key is
  // looked up before it is created, for its rollback entry and again by the write.
  using ChildKey = std::pair<std::int64_t, std::string>;
  struct ChildKeyHash {
    std::size_t operator()(const ChildKey& key) const {
      return std::hash<std::string>()(key.second) ^
             (std::hash<std::int64_t>()(key.first) * 0x9E3779B97F4A7C15ull);
    }
  };
  static constexpr std::int64_t kMissing = 0;
  std::unordered_map<ChildKey, std::int64_t, ChildKeyHash> batchChildren;
  std::unordered_map<std::int64_t, ChildKey> batchChildById;

  bool InBatchTransaction() const { return batchDepth > 0 && !sqlite3_get_autocommit(db); }
  void RememberChild(std::int64_t parent, std::string folded, std::int64_t id);
  void ForgetChild(std::int64_t id);
  void ForgetChildren();
  // The levels of the batch's last walk down a key, as spelt there, with their ids: the next
  // walk (most often down a sibling) takes the levels it spells the same way from here instead
  // of looking each one up. Kept, and emptied, with the memory above.
  std::vector<std::pair<std::string, std::int64_t>> lastWalk;

  std::optional<std::int64_t> FindChild(std::int64_t parent, std::string_view name);

  // The ids of keys already looked up by parent and folded name (kMissing when there is none),
  // for a caller walking down many keys in one snapshot.
  using KeyWalks = std::unordered_map<ChildKey, std::int64_t, ChildKeyHash>;
  std::optional<std::int64_t> FindKey(const Location& location, KeyWalks& walked);

  // How many parts of the location exist, from the root down, and the id of the deepest.
  std::pair<size_t, std::int64_t> FindDeepest(const Location& location);
  std::optional<std::int64_t> FindKey(const Location& location);
  std::int64_t CreateKey(const Location& location);
  // The levels of the location below its first `count`, the deepest of which is `parent`.
  std::int64_t CreateBelow(const Location& location, size_t count, std::int64_t parent);
  bool HasChildren(std::int64_t id);
  bool HasValues(std::int64_t id);
  void DeleteOneKey(std::int64_t id);
  // The key and everything below it.
  void DeleteSubtree(std::int64_t id);
  std::vector<std::pair<std::string, std::string>> Children(std::int64_t id);

  // ---- values (registry_keys.cpp)

  static constexpr size_t kMaxKeyIds = 4096;

  static std::string FoldedPath(const Location& location);
  static void TakeValue(const Query& query, int typeColumn, RegValue& out);
  // The id of the key at `location` (`path` is its FoldedPath), walking down from the deepest of
  // its levels in keyIds and remembering the levels it finds there. Inside a transaction: the
  // walk's first statement tells whether the ids remembered are of the snapshot it reads.
  std::optional<std::int64_t> WalkRemembered(const Location& location, const std::string& path);
  // The id of the key at `location`, by the ids remembered while they hold, else walking down from
  // the deepest level remembered; in one snapshot, as ReadValue reads.
  std::optional<std::int64_t> KnownKey(const Location& location);
  // Inside a transaction, before any other statement of it: begins its snapshot, and forgets the
  // key ids remembered when they are of another.
  void CheckKeyIds();
  // Inside a transaction checked so: the id of the key at `location`, remembered or walked to.
  std::optional<std::int64_t> RememberedKey(const Location& location);
  // The value in the key at `location`: in one statement by the key's remembered id while the
  // database has not changed since it was looked up, else walking the key's levels in one
  // snapshot. One statement a level, prepared once, costs less than a join of the levels, which
  // is a statement of its own for each depth.
  bool ReadValue(const Location& location, std::string_view name, RegValue& out);
  void SetValue(std::int64_t key, std::string_view name, const RegValue& value);
  bool GetValue(std::int64_t key, std::string_view name, RegValue& out);
  bool DeleteValue(std::int64_t key, std::string_view name);
  void ListValues(std::int64_t key, std::vector<RegNamedValue>& values);
  // The folded names of the key's values.
  std::vector<std::string> FoldedValueNames(std::int64_t key);

  // Calls `each` with the id of each of the target's keys that exists (under HKEY_CLASSES_ROOT:
  // the user's, then the machine's); kErrorFileNotFound when none does.
  template <typename Each>
  WinError ForEachKey(const Target& target, Each&& each) {
    bool found = false;
    for (const auto& location : target.locations) {
      if (const auto id = FindKey(location)) {
        found = true;
        each(*id);
      }
    }
    return found ? kErrorSuccess : kErrorFileNotFound;
  }

  // ---- where writes go (registry_views.cpp)

  // The existing key the target names: the user's classes key before the machine's.
  std::optional<std::pair<size_t, std::int64_t>> FindExisting(const Target& target);
  // Where a key that does not exist yet is created: for HKCR the hive that holds its nearest
  // existing parent class key (the machine's when neither does).
  const Location& CreationLocation(const Target& target);

  // ---- operation frames (those that take a body here, the rest in registry_store.cpp)

  template <typename Body>
  WinError Read(RegRoot root, std::string_view subKey, std::uint32_t access, Body&& body) {
    std::lock_guard lock(mutex);
    BeginReadTransaction();
    Target target;
    if (WinError error = Resolve(root, subKey, access, target)) return error;
    if (WinError error = CheckFaults(target)) return error;
    try {
      return body(target);
    } catch (const SqlError& error) {
      EndReadTransaction();  // a failed read leaves no transaction behind it
      return ErrorFromSql(error.code);
    }
  }

  // Inside a read scope, when no transaction is open (in a batch: between its commit and its
  // next write): one deferred transaction for the reads that follow (it takes its snapshot at the
  // first of them). Without it each statement is a transaction of its own, and each of those
  // takes and drops a read lock. When it cannot begin, the reads run as they would without the
  // scope.
  void BeginReadTransaction();

  // Ends the scope's read transaction, before a write or a batch and when the scope closes. It
  // wrote nothing, so its end cannot lose anything. The keys a batch remembered in it go with
  // it: another process may change them before the batch's write transaction begins.
  void EndReadTransaction();

  // The body's statements in one snapshot: without a transaction each would read a snapshot of
  // its own, so one is begun for them when none is open, and ended after them.
  template <typename Body>
  auto InOneSnapshot(Body&& body) {
    const bool own = sqlite3_get_autocommit(db) != 0;
    if (own) Run("BEGIN");
    try {
      auto result = body();
      if (own) Run("COMMIT");
      // A batch remembers the keys it walks in a transaction: this one is over.
      if (own) ForgetChildren();
      return result;
    } catch (const SqlError&) {
      if (own && !sqlite3_get_autocommit(db)) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      }
      if (own) ForgetChildren();
      throw;
    }
  }

  // One statement of the transaction frames, kept prepared: a batch runs two for every write,
  // and parsing them anew each time cost more than the write itself.
  void Run(const char* sql) { Prepare(sql).Step(); }

  // The statement run; its error as a Win32 error.
  WinError TryExec(const char* sql);

  // The body, then the statement `then` when the body succeeded; the first error.
  template <typename Body>
  WinError RunThen(Body& body, const char* then) {
    try {
      const WinError result = body();
      if (result == kErrorSuccess) Run(then);
      return result;
    } catch (const SqlError& error) {
      return ErrorFromSql(error.code);
    }
  }

  // One write transaction; BEGIN IMMEDIATE takes the write lock at once, so a busy database is
  // waited for by the busy handler instead of failing halfway through.
  template <typename Body>
  WinError Write(Body&& body) {
    EndReadTransaction();
    if (batchDepth > 0) return WriteInBatch(body);
    if (commitsUnsynced) {
      try {
        WaitForDiskAtCommits(true);
      } catch (const SqlError& error) {
        return ErrorFromSql(error.code);
      }
    }
    if (const WinError error = TryExec("BEGIN IMMEDIATE")) return error;
    AdoptKeyIds();
    const WinError result = RunThen(body, "COMMIT");
    if (result != kErrorSuccess) {
      keyIds.clear();  // ids of keys the transaction made and took back
      if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    } else {
      KeepKeyIds();
    }
    return result;
  }

  // Key ids across this process's writes: a write transaction holds the write lock from its
  // snapshot to its commit, so no other writer changes the keys in between. Right after it
  // begins, AdoptKeyIds keeps the ids remembered when they are of the snapshot it begins from;
  // a key it deletes, or a write it takes back, forgets them all; after its commit KeepKeyIds
  // makes them good for the version the commit made.
  void AdoptKeyIds() {
    if (const unsigned version = DataVersion(); version != keyIdsVersion) {
      keyIds.clear();
      keyIdsVersion = version;
    }
  }
  void KeepKeyIds() { keyIdsVersion = DataVersion(); }

  // A write inside the batch's transaction, as a savepoint of its own: a failed write takes back
  // only itself.
  template <typename Body>
  WinError WriteInBatch(Body& body) {
    if (batchError != kErrorSuccess) return batchError;
    if (sqlite3_get_autocommit(db)) {
      try {
        WaitForDiskAtCommits(!batchRebuiltIfLost);
      } catch (const SqlError& error) {
        return ErrorFromSql(error.code);
      }
      if (const WinError error = TryExec("BEGIN IMMEDIATE")) return error;
      batchBegan = std::chrono::steady_clock::now();
      AdoptKeyIds();
    }
    if (const WinError error = TryExec("SAVEPOINT qov_write")) return error;
    const WinError result = RunThen(body, "RELEASE qov_write");
    if (result != kErrorSuccess) {
      keyIds.clear();
      ForgetChildren();
      if (sqlite3_get_autocommit(db)) {
        // SQLite gave up the whole transaction (a full disk, an I/O error): the batch's earlier
        // writes went with it.
        batchError = result;
      } else {
        sqlite3_exec(db, "ROLLBACK TO qov_write; RELEASE qov_write", nullptr, nullptr, nullptr);
      }
      return result;
    }
    if (std::chrono::steady_clock::now() - batchBegan >= kBatchPeriod) return CommitBatch();
    return kErrorSuccess;
  }

  WinError CommitBatch();
  // Outside a transaction: whether the commits that follow wait for the disk (synchronous=FULL,
  // as every write but those of a RebuiltIfLost batch) or not.
  void WaitForDiskAtCommits(bool wait);
  bool commitsUnsynced = false;

  template <typename Body>
  WinError WriteKey(RegRoot root, std::string_view subKey, std::uint32_t access, Body&& body) {
    std::lock_guard lock(mutex);
    Target target;
    if (WinError error = Resolve(root, subKey, access, target)) return error;
    if (WinError error = CheckFaults(target)) return error;
    return Write([&] { return body(target); });
  }

  // ---- the operations, inside a transaction (registry_keys.cpp, but for the keys no operation
  // may delete, which registry_views.cpp tells)

  WinError DoCreateKey(const Target& target);
  // A classes key (it backs HKEY_CLASSES_ROOT), the machine's WOW64 node (the whole 32-bit view
  // of Software) or the 32-bit classes key within either: deleting one empties a view the way
  // deleting a root would.
  static bool IsViewKey(const std::vector<std::string>& parts);
  // A root (HKEY_CLASSES_ROOT included, whose keys are two classes keys), a hive key or a view
  // key.
  static bool IsUndeletable(const Target& target, const Location& location);
  WinError DoDeleteKey(const Target& target, bool tree);
  WinError DoSetValue(const Target& target, std::string_view name, const RegValue& value,
                      bool create);
  WinError DoDeleteValue(const Target& target, std::string_view name);
};

}  // namespace qov::platform
