#include "platform/registry/registry.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "platform/faults/faults.h"

namespace qov::platform {
namespace {

constexpr const char* kFormatName = "qov registry";
// Version 1 kept each key's whole path, so a chain of keys took room with the square of its
// depth; version 2 keeps each key's own name under its parent. Version 1 files are converted.
constexpr int kSchemaVersion = 2;
constexpr int kPathSchemaVersion = 1;
// Long enough for another process's burst of writes; a writer holds the lock for one statement.
constexpr int kBusyTimeoutMs = 30000;
// The longest a batch keeps the write lock before it commits (see Registry::BeginBatch).
constexpr std::chrono::milliseconds kBatchPeriod(250);

constexpr const char* kSchema = R"sql(
CREATE TABLE qov_registry(format TEXT NOT NULL, version INTEGER NOT NULL);
CREATE TABLE reg_keys(
  id INTEGER PRIMARY KEY,
  parent INTEGER NOT NULL,     -- 0 for a root
  name TEXT NOT NULL,          -- in the case it was created with
  folded TEXT NOT NULL,        -- case folded
  UNIQUE(parent, folded)
);
CREATE TABLE reg_values(
  id INTEGER PRIMARY KEY,      -- creation order, kept when the value is overwritten
  key INTEGER NOT NULL,
  name TEXT NOT NULL,
  folded TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, folded)
);
)sql";

// The keys table of version 2, for converting a version 1 file.
constexpr const char* kKeysTable = R"sql(
CREATE TABLE reg_keys(
  id INTEGER PRIMARY KEY,
  parent INTEGER NOT NULL,
  name TEXT NOT NULL,
  folded TEXT NOT NULL,
  UNIQUE(parent, folded)
);
)sql";

// The system's own limits: a key name (one level) of 255 characters, a value name of 16383, a
// tree 512 levels deep below its root. Characters are UTF-16 code units, as the system counts.
constexpr std::size_t kMaxKeyNameChars = 255;
constexpr std::size_t kMaxValueNameChars = 16383;
constexpr std::size_t kMaxKeyDepth = 512;

// The roots that hold keys; HKEY_CLASSES_ROOT is only a view over two of them.
constexpr std::array<RegRoot, 4> kStoredRoots = {RegRoot::LocalMachine, RegRoot::CurrentUser,
                                                 RegRoot::Users, RegRoot::CurrentConfig};

// Class keys that have a 32-bit copy under Classes\Wow6432Node, as Windows 7 redirects them; the
// rest of Classes, TypeLib and AppID among it, is shared by both views.
constexpr std::array<std::string_view, 5> kRedirectedClassKeys = {
    "CLSID", "DIRECTSHOW", "INTERFACE", "MEDIA TYPE", "MEDIAFOUNDATION"};
constexpr std::string_view kWow64Node = "Wow6432Node";

struct RootName {
  RegRoot root;
  std::string_view longName;
  std::string_view shortName;
};
constexpr std::array<RootName, 5> kRootNames = {{
    {RegRoot::ClassesRoot, "HKEY_CLASSES_ROOT", "HKCR"},
    {RegRoot::CurrentUser, "HKEY_CURRENT_USER", "HKCU"},
    {RegRoot::LocalMachine, "HKEY_LOCAL_MACHINE", "HKLM"},
    {RegRoot::Users, "HKEY_USERS", "HKU"},
    {RegRoot::CurrentConfig, "HKEY_CURRENT_CONFIG", "HKCC"},
}};

// Keys below HKEY_LOCAL_MACHINE that are hives of their own: the machine stands on them, and the
// system refuses to delete them as it refuses the roots. Every key right below HKEY_USERS is a
// user's hive too.
constexpr std::array<std::string_view, 6> kMachineHives = {"SOFTWARE", "SYSTEM",   "SAM",
                                                           "SECURITY", "HARDWARE", "BCD00000000"};

const RootName* FindRoot(RegRoot root) {
  for (const auto& entry : kRootNames) {
    if (entry.root == root) return &entry;
  }
  return nullptr;
}

// Upper-case folding of ASCII and of the Latin-1 letters (U+00E0..U+00FE but U+00F7) in UTF-8.
std::string Fold(std::string_view text) {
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
std::size_t Utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) ++units;
    if (b >= 0xF0) ++units;
  }
  return units;
}

bool FoldedEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && Fold(a) == Fold(b);
}

// Splits a sub-key path; false when a part is empty. One trailing "\" is allowed.
bool SplitKeyPath(std::string_view path, std::vector<std::string>& parts) {
  parts.clear();
  if (path.empty()) return true;
  if (path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return false;
  size_t start = 0;
  while (true) {
    const size_t end = path.find('\\', start);
    const std::string_view part =
        path.substr(start, end == std::string_view::npos ? path.npos : end - start);
    if (part.empty()) return false;
    parts.emplace_back(part);
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::string Join(const std::vector<std::string>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count && i < parts.size(); ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return out;
}

// A key as stored: parts[0] is the long name of a stored root.
struct Location {
  std::vector<std::string> parts;
};

// Inserts Wow6432Node after `at` when parts[at] is a redirected class key.
void RedirectClassKey(std::vector<std::string>& parts, size_t at) {
  if (parts.size() <= at) return;
  const std::string folded = Fold(parts[at]);
  for (auto name : kRedirectedClassKeys) {
    if (folded == name) {
      parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(at), std::string(kWow64Node));
      return;
    }
  }
}

// The 32-bit view of a path under HKLM or HKCU (without the root part).
void ApplyWow64(RegRoot root, std::vector<std::string>& parts) {
  if (parts.size() < 2 || Fold(parts[0]) != "SOFTWARE") return;
  const std::string second = Fold(parts[1]);
  if (second == "CLASSES") {
    RedirectClassKey(parts, 2);
  } else if (root == RegRoot::LocalMachine && second != Fold(kWow64Node)) {
    parts.insert(parts.begin() + 1, std::string(kWow64Node));
  }
}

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

WinError ErrorFromSql(int code) {
  switch (code & 0xFF) {
    case SQLITE_FULL:
      return kErrorDiskFull;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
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
      return kErrorRegistryIoFailed;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// RegValue

RegValue RegValue::String(std::string_view text, std::uint32_t type) {
  RegValue value;
  value.type = type;
  value.data.assign(text);
  value.data.push_back('\0');
  return value;
}

RegValue RegValue::MultiString(const std::vector<std::string>& items) {
  RegValue value;
  value.type = kRegMultiSz;
  for (const auto& item : items) {
    value.data += item;
    value.data.push_back('\0');
  }
  if (items.empty()) value.data.push_back('\0');
  value.data.push_back('\0');
  return value;
}

RegValue RegValue::Dword(std::uint32_t number) {
  RegValue value;
  value.type = kRegDword;
  for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
  return value;
}

RegValue RegValue::Qword(std::uint64_t number) {
  RegValue value;
  value.type = kRegQword;
  for (int i = 0; i < 8; ++i) value.data.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
  return value;
}

RegValue RegValue::Binary(std::string_view bytes) {
  RegValue value;
  value.type = kRegBinary;
  value.data.assign(bytes);
  return value;
}

std::string RegValue::AsString() const { return data.substr(0, data.find('\0')); }

std::vector<std::string> RegValue::AsMultiString() const {
  std::vector<std::string> items;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\0', start);
    if (end == std::string::npos) end = data.size();
    if (end == start) break;  // the empty item ends the list
    items.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

std::uint32_t RegValue::AsDword() const {
  if (data.size() < 4) return 0;
  std::uint32_t number = 0;
  for (int i = 3; i >= 0; --i) number = (number << 8) | static_cast<unsigned char>(data[i]);
  return number;
}

std::uint64_t RegValue::AsQword() const {
  if (data.size() < 8) return 0;
  std::uint64_t number = 0;
  for (int i = 7; i >= 0; --i) number = (number << 8) | static_cast<unsigned char>(data[i]);
  return number;
}

// ---------------------------------------------------------------------------------------------
// Registry

struct Registry::Impl {
  std::filesystem::path file;
  sqlite3* db = nullptr;
  std::mutex mutex;
  std::atomic<bool> processIs32Bit{false};
  std::map<const char*, sqlite3_stmt*> statements;
  // The SQL of ValueQuery, by depth; the texts stay put, as `statements` is keyed by address.
  std::map<size_t, std::string> valueQueries;
  // Key ids by folded path, good while the database's data version is `keyIdsVersion`: that
  // version moves with every commit, this process's or another's, so a stale id is never used.
  std::map<std::string, std::int64_t, std::less<>> keyIds;
  unsigned keyIdsVersion = 0;
  // The open batch: its depth, when its transaction began, and the error of a commit that failed.
  int batchDepth = 0;
  std::function<bool()> beforeBatchCommit;
  std::chrono::steady_clock::time_point batchBegan;
  WinError batchError = kErrorSuccess;
  // Open read scopes (Registry::BeginReads), and whether their shared read transaction is open.
  int readScopeDepth = 0;
  bool readTransaction = false;

  ~Impl() {
    for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
    if (db) sqlite3_close_v2(db);
  }

  [[noreturn]] void Fail(const std::string& reason) const {
    throw RegistryError("registry file " + file.string() + ": " + reason);
  }

  void Exec(const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (message) sqlite3_free(message);
    if (rc != SQLITE_OK) throw SqlError{rc};
  }

  Query Prepare(const char* sql) {
    auto& stmt = statements[sql];
    if (!stmt) {
      const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
      if (rc != SQLITE_OK) {
        statements.erase(sql);
        throw SqlError{rc};
      }
    }
    return Query(stmt);
  }

  void Open();
  void CreateSchemaIfMissing();
  void UpgradeFromPathSchema();
  void ForgetStatements() {
    for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
    statements.clear();
    keyIds.clear();
    ForgetChildren();
  }

  // The data version of the snapshot the last statement read.
  unsigned DataVersion() {
    unsigned version = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) {
      throw SqlError{SQLITE_ERROR};
    }
    return version;
  }

  bool Is32BitView(std::uint32_t access) const {
    if (access & kKeyWow64_64Key) return false;
    if (access & kKeyWow64_32Key) return true;
    return processIs32Bit.load();
  }

  // ---- addressing

  struct Target {
    std::string logical;              // long root name + "\" + path, for fault rules
    std::vector<Location> locations;  // HKCR: the user's, then the machine's; else one
  };

  WinError Resolve(RegRoot root, std::string_view subKey, std::uint32_t access, Target& target) {
    std::vector<std::string> parts;
    if (!SplitKeyPath(subKey, parts)) return kErrorInvalidParameter;
    for (const auto& part : parts) {
      if (Utf16Length(part) > kMaxKeyNameChars) return kErrorInvalidParameter;
    }
    const RootName* rootName = FindRoot(root);
    if (!rootName) return kErrorInvalidHandle;
    target.logical = rootName->longName;
    if (!parts.empty()) {
      // The parts joined again: the path as given, without its trailing "\".
      target.logical += '\\';
      target.logical += subKey.back() == '\\' ? subKey.substr(0, subKey.size() - 1) : subKey;
    }
    const bool wow64 = Is32BitView(access);
    target.locations.clear();
    if (root == RegRoot::ClassesRoot) {
      if (wow64) RedirectClassKey(parts, 0);
      for (RegRoot stored : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
        Location location;
        location.parts = {std::string(FindRoot(stored)->longName), "Software", "Classes"};
        location.parts.insert(location.parts.end(), parts.begin(), parts.end());
        target.locations.push_back(std::move(location));
      }
    } else {
      if (wow64 && (root == RegRoot::LocalMachine || root == RegRoot::CurrentUser)) {
        ApplyWow64(root, parts);
      }
      Location location;
      location.parts.reserve(parts.size() + 1);
      location.parts.push_back(std::string(rootName->longName));
      location.parts.insert(location.parts.end(), std::make_move_iterator(parts.begin()),
                            std::make_move_iterator(parts.end()));
      target.locations.push_back(std::move(location));
    }
    for (const auto& location : target.locations) {
      if (location.parts.size() - 1 > kMaxKeyDepth) return kErrorInvalidParameter;
    }
    return kErrorSuccess;
  }

  // The first fault rule that covers the key, named any of the ways a rule may name it.
  static WinError CheckFaults(const Target& target) {
    if (!AnyFaults()) return kErrorSuccess;
    std::vector<std::string> names = {target.logical};
    for (const auto& location : target.locations) {
      const std::string path = Join(location.parts, location.parts.size());
      if (std::find(names.begin(), names.end(), path) == names.end()) names.push_back(path);
    }
    for (const auto& name : names) {
      std::vector<std::string> forms = {name};
      for (const auto& root : kRootNames) {
        if (name.size() >= root.longName.size() &&
            name.compare(0, root.longName.size(), root.longName) == 0) {
          forms.push_back(std::string(root.shortName) + name.substr(root.longName.size()));
        }
      }
      for (const auto& form : forms) {
        if (FindFault(form)) return CheckFault(form);
      }
    }
    return kErrorSuccess;
  }

  // ---- keys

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
  void RememberChild(std::int64_t parent, std::string folded, std::int64_t id) {
    if (!InBatchTransaction()) return;
    ChildKey key{parent, std::move(folded)};
    if (id != kMissing) batchChildById[id] = key;
    batchChildren[std::move(key)] = id;
  }
  void ForgetChild(std::int64_t id) {
    if (const auto it = batchChildById.find(id); it != batchChildById.end()) {
      batchChildren.erase(it->second);
      batchChildById.erase(it);
    }
    lastWalk.clear();
  }
  void ForgetChildren() {
    batchChildren.clear();
    batchChildById.clear();
    lastWalk.clear();
  }
  // The levels of the batch's last walk down a key, as spelt there, with their ids: the next
  // walk (most often down a sibling) takes the levels it spells the same way from here instead
  // of looking each one up. Kept, and emptied, with the memory above.
  std::vector<std::pair<std::string, std::int64_t>> lastWalk;

  std::optional<std::int64_t> FindChild(std::int64_t parent, std::string_view name) {
    ChildKey key{parent, Fold(name)};
    if (InBatchTransaction()) {
      if (const auto it = batchChildren.find(key); it != batchChildren.end()) {
        if (it->second == kMissing) return std::nullopt;
        return it->second;
      }
    }
    auto query = Prepare("SELECT id FROM reg_keys WHERE parent = ? AND folded = ?");
    query.Bind(1, parent).Bind(2, key.second);
    if (!query.Step()) {
      RememberChild(parent, std::move(key.second), kMissing);
      return std::nullopt;
    }
    const std::int64_t id = query.Int(0);
    RememberChild(parent, std::move(key.second), id);
    return id;
  }

  // How many parts of the location exist, from the root down, and the id of the deepest.
  std::pair<size_t, std::int64_t> FindDeepest(const Location& location) {
    std::int64_t id = 0;
    size_t count = 0;
    const bool remember = InBatchTransaction();
    if (remember) {
      while (count < lastWalk.size() && count < location.parts.size() &&
             lastWalk[count].first == location.parts[count]) {
        id = lastWalk[count++].second;
      }
      lastWalk.resize(count);
    }
    for (; count < location.parts.size(); ++count) {
      const auto child = FindChild(id, location.parts[count]);
      if (!child) break;
      id = *child;
      if (remember) lastWalk.emplace_back(location.parts[count], id);
    }
    return {count, id};
  }

  std::optional<std::int64_t> FindKey(const Location& location) {
    const auto [count, id] = FindDeepest(location);
    if (count != location.parts.size()) return std::nullopt;
    return id;
  }

  std::int64_t CreateKey(const Location& location) {
    const auto [count, parent] = FindDeepest(location);
    return CreateBelow(location, count, parent);
  }

  // The levels of the location below its first `count`, the deepest of which is `parent`.
  std::int64_t CreateBelow(const Location& location, size_t count, std::int64_t parent) {
    if (count == 0) throw SqlError{SQLITE_CORRUPT};  // stored roots always exist
    for (; count < location.parts.size(); ++count) {
      auto insert = Prepare("INSERT INTO reg_keys(parent, name, folded) VALUES(?, ?, ?)");
      const std::string& name = location.parts[count];
      std::string folded = Fold(name);
      insert.Bind(1, parent).Bind(2, name).Bind(3, folded);
      insert.Step();
      const std::int64_t id = sqlite3_last_insert_rowid(db);
      RememberChild(parent, std::move(folded), id);
      parent = id;
    }
    return parent;
  }

  bool HasChildren(std::int64_t id) {
    auto query = Prepare("SELECT 1 FROM reg_keys WHERE parent = ? LIMIT 1");
    query.Bind(1, id);
    return query.Step();
  }

  bool HasValues(std::int64_t id) {
    auto query = Prepare("SELECT 1 FROM reg_values WHERE key = ? LIMIT 1");
    query.Bind(1, id);
    return query.Step();
  }

  void DeleteOneKey(std::int64_t id) {
    ForgetChild(id);  // it has no sub-keys
    auto values = Prepare("DELETE FROM reg_values WHERE key = ?");
    values.Bind(1, id);
    values.Step();
    auto key = Prepare("DELETE FROM reg_keys WHERE id = ?");
    key.Bind(1, id);
    key.Step();
  }

  // The key and everything below it.
  void DeleteSubtree(std::int64_t id) {
    ForgetChildren();
    auto values = Prepare(
        "WITH RECURSIVE tree(id) AS (SELECT ? UNION ALL "
        "SELECT reg_keys.id FROM reg_keys JOIN tree ON reg_keys.parent = tree.id) "
        "DELETE FROM reg_values WHERE key IN tree");
    values.Bind(1, id);
    values.Step();
    auto keys = Prepare(
        "WITH RECURSIVE tree(id) AS (SELECT ? UNION ALL "
        "SELECT reg_keys.id FROM reg_keys JOIN tree ON reg_keys.parent = tree.id) "
        "DELETE FROM reg_keys WHERE id IN tree");
    keys.Bind(1, id);
    keys.Step();
  }

  std::vector<std::pair<std::string, std::string>> Children(std::int64_t id) {
    std::vector<std::pair<std::string, std::string>> names;  // folded, original
    auto query = Prepare("SELECT name FROM reg_keys WHERE parent = ? ORDER BY folded");
    query.Bind(1, id);
    while (query.Step()) {
      std::string name = query.Text(0);
      names.emplace_back(Fold(name), std::move(name));
    }
    return names;
  }

  // ---- values

  // SQLite joins at most 64 tables; deeper keys are walked a level at a time.
  static constexpr size_t kMaxJoinedLevels = 60;
  static constexpr size_t kMaxKeyIds = 4096;

  // One statement for a key of `depth` levels and a value in it: the key's id when the key
  // exists, then the value's type and data (NULL when the value does not).
  const char* ValueQuery(size_t depth) {
    std::string& sql = valueQueries[depth];
    if (sql.empty()) {
      const std::string last = "k" + std::to_string(depth);
      sql = "SELECT " + last + ".id, v.type, v.data FROM reg_keys k1";
      for (size_t i = 2; i <= depth; ++i) {
        const std::string k = "k" + std::to_string(i);
        sql += " JOIN reg_keys " + k + " ON " + k + ".parent = k" + std::to_string(i - 1) +
               ".id AND " + k + ".folded = ?" + std::to_string(i);
      }
      sql += " LEFT JOIN reg_values v ON v.key = " + last + ".id AND v.folded = ?" +
             std::to_string(depth + 1) + " WHERE k1.parent = 0 AND k1.folded = ?1";
    }
    return sql.c_str();
  }

  static std::string FoldedPath(const Location& location) {
    std::string path;
    for (const auto& part : location.parts) {
      if (!path.empty()) path += '\\';
      path += part;
    }
    return Fold(path);
  }

  static void TakeValue(const Query& query, int typeColumn, RegValue& out) {
    out.type = static_cast<std::uint32_t>(query.Int(typeColumn));
    out.data = query.Text(typeColumn + 1);
  }

  // The value in the key at `location`, read in one statement: by the key's remembered id while
  // the database has not changed since it was looked up, else walking the key's levels.
  bool ReadValue(const Location& location, std::string_view name, RegValue& out) {
    const size_t depth = location.parts.size();
    if (depth == 0 || depth > kMaxJoinedLevels) {
      const auto id = FindKey(location);
      return id && GetValue(*id, name, out);
    }
    const std::string folded = Fold(name);
    std::string path = FoldedPath(location);
    if (const auto cached = keyIds.find(path); cached != keyIds.end()) {
      auto query = Prepare("SELECT type, data FROM reg_values WHERE key = ? AND folded = ?");
      query.Bind(1, cached->second).Bind(2, folded);
      RegValue value;
      const bool found = query.Step();
      if (found) TakeValue(query, 0, value);
      // The version is that of the snapshot the query just read.
      if (DataVersion() == keyIdsVersion) {
        if (found) out = std::move(value);
        return found;
      }
    }
    auto query = Prepare(ValueQuery(depth));
    for (size_t i = 0; i < depth; ++i) query.Bind(static_cast<int>(i + 1), Fold(location.parts[i]));
    query.Bind(static_cast<int>(depth + 1), folded);
    RegValue value;
    std::optional<std::int64_t> key;
    bool found = false;
    if (query.Step()) {
      key = query.Int(0);
      found = !query.IsNull(1);
      if (found) TakeValue(query, 1, value);
    }
    if (const unsigned version = DataVersion(); version != keyIdsVersion) {
      keyIds.clear();
      keyIdsVersion = version;
    }
    if (key) {
      if (keyIds.size() >= kMaxKeyIds) keyIds.clear();
      keyIds.emplace(std::move(path), *key);
    }
    if (found) out = std::move(value);
    return found;
  }

  void SetValue(std::int64_t key, std::string_view name, const RegValue& value) {
    auto query = Prepare(
        "INSERT INTO reg_values(key, name, folded, type, data) VALUES(?, ?, ?, ?, ?) "
        "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
    query.Bind(1, key).Bind(2, name).Bind(3, Fold(name));
    query.Bind(4, static_cast<std::int64_t>(value.type)).BindBlob(5, value.data);
    query.Step();
  }

  bool GetValue(std::int64_t key, std::string_view name, RegValue& out) {
    auto query = Prepare("SELECT type, data FROM reg_values WHERE key = ? AND folded = ?");
    query.Bind(1, key).Bind(2, Fold(name));
    if (!query.Step()) return false;
    out.type = static_cast<std::uint32_t>(query.Int(0));
    out.data = query.Text(1);
    return true;
  }

  bool DeleteValue(std::int64_t key, std::string_view name) {
    auto query = Prepare("DELETE FROM reg_values WHERE key = ? AND folded = ?");
    query.Bind(1, key).Bind(2, Fold(name));
    query.Step();
    return sqlite3_changes(db) > 0;
  }

  void ListValues(std::int64_t key, std::vector<RegNamedValue>& values) {
    auto query = Prepare("SELECT name, type, data FROM reg_values WHERE key = ? ORDER BY id");
    query.Bind(1, key);
    while (query.Step()) {
      RegNamedValue value;
      value.name = query.Text(0);
      value.value.type = static_cast<std::uint32_t>(query.Int(1));
      value.value.data = query.Text(2);
      values.push_back(std::move(value));
    }
  }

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

  // ---- where writes go

  // The existing key the target names: the user's classes key before the machine's.
  std::optional<std::pair<size_t, std::int64_t>> FindExisting(const Target& target) {
    for (size_t i = 0; i < target.locations.size(); ++i) {
      if (auto id = FindKey(target.locations[i])) return std::make_pair(i, *id);
    }
    return std::nullopt;
  }

  // Where a key that does not exist yet is created: for HKCR the hive that holds its nearest
  // existing parent class key (the machine's when neither does).
  const Location& CreationLocation(const Target& target) {
    if (target.locations.size() == 1) return target.locations[0];
    const size_t classesDepth = 3;  // root, Software, Classes
    const Location* best = &target.locations.back();
    size_t bestDepth = classesDepth;
    for (const auto& location : target.locations) {
      const size_t depth = FindDeepest(location).first;
      if (depth > bestDepth) {  // the user's wins a tie: it comes first
        best = &location;
        bestDepth = depth;
      }
    }
    return *best;
  }

  // ---- operation frames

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
  void BeginReadTransaction() {
    if (readScopeDepth == 0 || readTransaction || !sqlite3_get_autocommit(db)) return;
    readTransaction = TryExec("BEGIN") == kErrorSuccess;
  }

  // Ends the scope's read transaction, before a write or a batch and when the scope closes. It
  // wrote nothing, so its end cannot lose anything. The keys a batch remembered in it go with
  // it: another process may change them before the batch's write transaction begins.
  void EndReadTransaction() {
    if (!readTransaction) return;
    readTransaction = false;
    ForgetChildren();
    if (sqlite3_get_autocommit(db)) return;
    if (TryExec("COMMIT") != kErrorSuccess) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }

  // One statement of the transaction frames, kept prepared: a batch runs two for every write,
  // and parsing them anew each time cost more than the write itself.
  void Run(const char* sql) { Prepare(sql).Step(); }

  // The statement run; its error as a Win32 error.
  WinError TryExec(const char* sql) {
    try {
      Run(sql);
      return kErrorSuccess;
    } catch (const SqlError& error) {
      return ErrorFromSql(error.code);
    }
  }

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
    keyIds.clear();  // ids this transaction deletes or rolls back must not outlive it
    if (batchDepth > 0) return WriteInBatch(body);
    if (const WinError error = TryExec("BEGIN IMMEDIATE")) return error;
    const WinError result = RunThen(body, "COMMIT");
    if (result != kErrorSuccess && !sqlite3_get_autocommit(db)) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return result;
  }

  // A write inside the batch's transaction, as a savepoint of its own: a failed write takes back
  // only itself.
  template <typename Body>
  WinError WriteInBatch(Body& body) {
    if (batchError != kErrorSuccess) return batchError;
    if (sqlite3_get_autocommit(db)) {
      if (const WinError error = TryExec("BEGIN IMMEDIATE")) return error;
      batchBegan = std::chrono::steady_clock::now();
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

  WinError CommitBatch() {
    EndReadTransaction();
    keyIds.clear();
    ForgetChildren();
    if (batchError != kErrorSuccess || sqlite3_get_autocommit(db)) return batchError;
    if (beforeBatchCommit && !beforeBatchCommit()) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      batchError = kErrorWriteFault;
      return batchError;
    }
    if (const WinError error = TryExec("COMMIT")) {
      if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      batchError = error;
    }
    return batchError;
  }

  template <typename Body>
  WinError WriteKey(RegRoot root, std::string_view subKey, std::uint32_t access, Body&& body) {
    std::lock_guard lock(mutex);
    Target target;
    if (WinError error = Resolve(root, subKey, access, target)) return error;
    if (WinError error = CheckFaults(target)) return error;
    return Write([&] { return body(target); });
  }

  // ---- the operations, inside a transaction

  WinError DoCreateKey(const Target& target) {
    if (FindExisting(target)) return kErrorSuccess;
    CreateKey(CreationLocation(target));
    return kErrorSuccess;
  }

  // A classes key (it backs HKEY_CLASSES_ROOT), the machine's WOW64 node (the whole 32-bit view
  // of Software) or the 32-bit classes key within either: deleting one empties a view the way
  // deleting a root would.
  static bool IsViewKey(const std::vector<std::string>& parts) {
    if (parts.size() < 3 || parts.size() > 4 || Fold(parts[1]) != "SOFTWARE") return false;
    const bool machine = parts[0] == FindRoot(RegRoot::LocalMachine)->longName;
    if (!machine && parts[0] != FindRoot(RegRoot::CurrentUser)->longName) return false;
    const std::string wow64 = Fold(kWow64Node);
    const std::string second = Fold(parts[2]);
    const std::string third = parts.size() == 4 ? Fold(parts[3]) : std::string();
    if (second == "CLASSES") return third.empty() || third == wow64;
    return machine && second == wow64 && (third.empty() || third == "CLASSES");
  }

  // A root (HKEY_CLASSES_ROOT included, whose keys are two classes keys), a hive key or a view
  // key.
  static bool IsUndeletable(const Target& target, const Location& location) {
    if (target.logical.find('\\') == std::string::npos) return true;
    const auto& parts = location.parts;
    if (parts.size() <= 1) return true;
    if (IsViewKey(parts)) return true;
    if (parts.size() != 2) return false;
    if (parts[0] == FindRoot(RegRoot::Users)->longName) return true;
    if (parts[0] != FindRoot(RegRoot::LocalMachine)->longName) return false;
    const std::string folded = Fold(parts[1]);
    return std::find(kMachineHives.begin(), kMachineHives.end(), folded) != kMachineHives.end();
  }

  WinError DoDeleteKey(const Target& target, bool tree) {
    // Refused whether or not the store holds the key: on the machine it always exists.
    if (IsUndeletable(target, target.locations.front())) return kErrorAccessDenied;
    const auto found = FindExisting(target);
    if (!found) return kErrorFileNotFound;
    if (tree) {
      DeleteSubtree(found->second);
    } else {
      if (HasChildren(found->second)) return kErrorAccessDenied;
      DeleteOneKey(found->second);
    }
    return kErrorSuccess;
  }

  WinError DoSetValue(const Target& target, std::string_view name, const RegValue& value,
                      bool create) {
    if (Utf16Length(name) > kMaxValueNameChars) return kErrorInvalidParameter;
    std::int64_t key;
    if (target.locations.size() == 1) {
      // One walk down the key, which a missing key is then created from.
      const Location& location = target.locations.front();
      const auto [count, deepest] = FindDeepest(location);
      if (count == location.parts.size()) {
        key = deepest;
      } else if (!create) {
        return kErrorFileNotFound;
      } else {
        key = CreateBelow(location, count, deepest);
      }
    } else if (const auto found = FindExisting(target)) {
      key = found->second;
    } else if (create) {
      key = CreateKey(CreationLocation(target));
    } else {
      return kErrorFileNotFound;
    }
    SetValue(key, name, value);
    return kErrorSuccess;
  }

  WinError DoDeleteValue(const Target& target, std::string_view name) {
    // HKCR: the user's value shadows the machine's, so it is the one removed first.
    for (const auto& location : target.locations) {
      if (auto id = FindKey(location); id && DeleteValue(*id, name)) return kErrorSuccess;
    }
    return kErrorFileNotFound;
  }
};

void Registry::Impl::Open() {
  const int rc =
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    const std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    Fail("cannot be opened: " + reason);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);

  // Look before touching anything: a file that is not ours is left exactly as it is.
  int tables = 0;
  bool ours = false;
  try {
    auto query = Prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
    while (query.Step()) {
      ++tables;
      if (query.Text(0) == "qov_registry") ours = true;
    }
  } catch (const SqlError& error) {
    if ((error.code & 0xFF) == SQLITE_NOTADB || (error.code & 0xFF) == SQLITE_CORRUPT) {
      Fail("is damaged or not a registry database (" + std::string(sqlite3_errstr(error.code)) +
           "); it was left untouched");
    }
    Fail("cannot be read: " + std::string(sqlite3_errstr(error.code)));
  }
  if (tables > 0 && !ours) {
    Fail("holds a database that is not a registry (no qov_registry table); it was left untouched");
  }
  bool pathSchema = false;
  try {
    if (ours) {
      auto query = Prepare("SELECT format, version FROM qov_registry");
      if (!query.Step()) Fail("has an empty qov_registry table; it was left untouched");
      const std::string format = query.Text(0);
      const auto version = query.Int(1);
      pathSchema = format == kFormatName && version == kPathSchemaVersion;
      if (format != kFormatName || (version != kSchemaVersion && !pathSchema)) {
        Fail("has registry format \"" + format + "\" version " + std::to_string(version) +
             ", expected \"" + kFormatName + "\" version " + std::to_string(kSchemaVersion) +
             "; it was left untouched");
      }
      for (const char* table : {"reg_keys", "reg_values"}) {
        auto check = Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
        check.Bind(1, table);
        if (!check.Step())
          Fail(std::string("lacks the table ") + table + "; it was left untouched");
      }
    }

    // WAL lets readers in other processes go on while one writes; with synchronous=FULL a
    // commit is on disk before the call returns, so an acknowledged write survives a crash.
    // Switching to WAL can meet another process doing the same: retry while busy.
    for (int attempt = 0;; ++attempt) {
      try {
        Exec("PRAGMA journal_mode=WAL");
        break;
      } catch (const SqlError& error) {
        if ((error.code & 0xFF) != SQLITE_BUSY || attempt > 300) throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    Exec("PRAGMA synchronous=FULL");
    if (!ours) CreateSchemaIfMissing();
    if (pathSchema) UpgradeFromPathSchema();
  } catch (const SqlError& error) {
    Fail("cannot be prepared: " + std::string(sqlite3_errstr(error.code)));
  }
}

void Registry::Impl::CreateSchemaIfMissing() {
  const WinError error = Write([&] {
    // Another process may have created it since we looked.
    auto check =
        Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'qov_registry'");
    if (check.Step()) return kErrorSuccess;
    Exec(kSchema);
    auto marker = Prepare("INSERT INTO qov_registry(format, version) VALUES(?, ?)");
    marker.Bind(1, kFormatName).Bind(2, static_cast<std::int64_t>(kSchemaVersion));
    marker.Step();
    for (RegRoot root : kStoredRoots) {
      const std::string name(FindRoot(root)->longName);
      auto insert = Prepare("INSERT INTO reg_keys(parent, name, folded) VALUES(0, ?, ?)");
      insert.Bind(1, name).Bind(2, Fold(name));
      insert.Step();
    }
    return kErrorSuccess;
  });
  if (error != kErrorSuccess)
    Fail("cannot be initialised (Win32 error " + std::to_string(error) + ")");
  // Statements prepared before the schema changed are stale.
  ForgetStatements();
}

void Registry::Impl::UpgradeFromPathSchema() {
  ForgetStatements();
  const WinError error = Write([&] {
    // Another process may have converted it since we looked.
    {
      auto version = Prepare("SELECT version FROM qov_registry");
      if (!version.Step() || version.Int(0) != kPathSchemaVersion) return kErrorSuccess;
    }  // a statement still running would keep the old table from being dropped
    Exec("ALTER TABLE reg_keys RENAME TO reg_keys_by_path");
    Exec(kKeysTable);
    {
      auto keys = Prepare("SELECT id, parent, name FROM reg_keys_by_path");
      while (keys.Step()) {
        const std::string name = keys.Text(2);
        auto insert = Prepare("INSERT INTO reg_keys(id, parent, name, folded) VALUES(?, ?, ?, ?)");
        insert.Bind(1, keys.Int(0)).Bind(2, keys.Int(1)).Bind(3, name).Bind(4, Fold(name));
        insert.Step();
      }
    }
    Exec("DROP TABLE reg_keys_by_path");
    auto mark = Prepare("UPDATE qov_registry SET version = ?");
    mark.Bind(1, static_cast<std::int64_t>(kSchemaVersion));
    mark.Step();
    return kErrorSuccess;
  });
  ForgetStatements();
  if (error != kErrorSuccess) {
    Fail("cannot be converted to registry format version " + std::to_string(kSchemaVersion) +
         " (Win32 error " + std::to_string(error) + "); it was left as it was");
  }
}

Registry::Registry(const std::filesystem::path& file) : impl_(std::make_unique<Impl>()) {
  impl_->file = file;
  impl_->Open();
}

Registry::~Registry() = default;

void Registry::SetProcessIs32Bit(bool is32Bit) { impl_->processIs32Bit = is32Bit; }

WinError Registry::CreateKey(RegRoot root, std::string_view subKey, std::uint32_t access) {
  return impl_->WriteKey(root, subKey, access,
                         [&](const Impl::Target& target) { return impl_->DoCreateKey(target); });
}

WinError Registry::OpenKey(RegRoot root, std::string_view subKey, std::uint32_t access) const {
  return impl_->Read(root, subKey, access, [&](const Impl::Target& target) {
    return impl_->FindExisting(target) ? kErrorSuccess : kErrorFileNotFound;
  });
}

WinError Registry::DeleteKey(RegRoot root, std::string_view subKey, std::uint32_t access) {
  return impl_->WriteKey(root, subKey, access, [&](const Impl::Target& target) {
    return impl_->DoDeleteKey(target, false);
  });
}

WinError Registry::DeleteTree(RegRoot root, std::string_view subKey, std::uint32_t access) {
  return impl_->WriteKey(root, subKey, access, [&](const Impl::Target& target) {
    return impl_->DoDeleteKey(target, true);
  });
}

WinError Registry::SetValue(RegRoot root, std::string_view subKey, std::string_view name,
                            const RegValue& value, std::uint32_t access) {
  return impl_->WriteKey(root, subKey, access, [&](const Impl::Target& target) {
    return impl_->DoSetValue(target, name, value, false);
  });
}

WinError Registry::CreateKeyAndSetValue(RegRoot root, std::string_view subKey,
                                        std::string_view name, const RegValue& value,
                                        std::uint32_t access) {
  return impl_->WriteKey(root, subKey, access, [&](const Impl::Target& target) {
    return impl_->DoSetValue(target, name, value, true);
  });
}

WinError Registry::QueryValue(RegRoot root, std::string_view subKey, std::string_view name,
                              RegValue& out, std::uint32_t access) const {
  return impl_->Read(root, subKey, access, [&](const Impl::Target& target) {
    for (const auto& location : target.locations) {
      if (impl_->ReadValue(location, name, out)) return kErrorSuccess;
    }
    return kErrorFileNotFound;
  });
}

std::optional<std::string> Registry::QueryText(RegRoot root, std::string_view subKey,
                                               std::string_view name, std::uint32_t access) const {
  RegValue value;
  if (QueryValue(root, subKey, name, value, access) != kErrorSuccess) return std::nullopt;
  if (value.type != kRegSz && value.type != kRegExpandSz) return std::nullopt;
  return value.AsString();
}

WinError Registry::DeleteValue(RegRoot root, std::string_view subKey, std::string_view name,
                               std::uint32_t access) {
  return impl_->WriteKey(root, subKey, access, [&](const Impl::Target& target) {
    return impl_->DoDeleteValue(target, name);
  });
}

WinError Registry::IsKeyEmpty(RegRoot root, std::string_view subKey, bool& empty,
                              std::uint32_t access) const {
  empty = true;
  return impl_->Read(root, subKey, access, [&](const Impl::Target& target) {
    return impl_->ForEachKey(target, [&](std::int64_t id) {
      if (impl_->HasChildren(id) || impl_->HasValues(id)) empty = false;
    });
  });
}

WinError Registry::EnumKeys(RegRoot root, std::string_view subKey, std::vector<std::string>& names,
                            std::uint32_t access) const {
  names.clear();
  return impl_->Read(root, subKey, access, [&](const Impl::Target& target) {
    // By folded name: the first location's key shadows a later one's of the same name.
    std::map<std::string, std::string> merged;
    const WinError result = impl_->ForEachKey(target, [&](std::int64_t id) {
      for (auto& [folded, name] : impl_->Children(id)) {
        merged.emplace(std::move(folded), std::move(name));
      }
    });
    names.reserve(merged.size());
    for (auto& entry : merged) names.push_back(std::move(entry.second));
    return result;
  });
}

WinError Registry::EnumValues(RegRoot root, std::string_view subKey,
                              std::vector<RegNamedValue>& values, std::uint32_t access) const {
  values.clear();
  return impl_->Read(root, subKey, access, [&](const Impl::Target& target) {
    return impl_->ForEachKey(target, [&](std::int64_t id) {
      std::vector<RegNamedValue> own;
      impl_->ListValues(id, own);
      for (auto& value : own) {
        const bool shadowed = std::any_of(values.begin(), values.end(), [&](const auto& v) {
          return FoldedEquals(v.name, value.name);
        });
        if (!shadowed) values.push_back(std::move(value));
      }
    });
  });
}

WinError Registry::ApplyChanges(const std::vector<RegChange>& changes, std::uint32_t access) {
  std::lock_guard lock(impl_->mutex);
  std::vector<Impl::Target> targets(changes.size());
  for (size_t i = 0; i < changes.size(); ++i) {
    if (WinError error = impl_->Resolve(changes[i].root, changes[i].key, access, targets[i])) {
      return error;
    }
    if (WinError error = Impl::CheckFaults(targets[i])) return error;
  }
  return impl_->Write([&] {
    for (size_t i = 0; i < changes.size(); ++i) {
      const RegChange& change = changes[i];
      WinError error = kErrorSuccess;
      switch (change.kind) {
        case RegChange::Kind::CreateKey:
          error = impl_->DoCreateKey(targets[i]);
          break;
        case RegChange::Kind::DeleteTree:
          error = impl_->DoDeleteKey(targets[i], true);
          if (error == kErrorFileNotFound) error = kErrorSuccess;
          break;
        case RegChange::Kind::SetValue:
          error = impl_->DoSetValue(targets[i], change.name, change.value, true);
          break;
        case RegChange::Kind::DeleteValue:
          error = impl_->DoDeleteValue(targets[i], change.name);
          if (error == kErrorFileNotFound) error = kErrorSuccess;
          break;
      }
      if (error != kErrorSuccess) return error;
    }
    return kErrorSuccess;
  });
}

void Registry::BeginReads() const {
  std::lock_guard lock(impl_->mutex);
  ++impl_->readScopeDepth;
}

void Registry::EndReads() const {
  std::lock_guard lock(impl_->mutex);
  if (impl_->readScopeDepth == 0) return;
  if (--impl_->readScopeDepth == 0) impl_->EndReadTransaction();
}

void Registry::BeginBatch(std::function<bool()> beforeCommit) {
  std::lock_guard lock(impl_->mutex);
  impl_->EndReadTransaction();  // the batch's children cache must not see an older snapshot
  if (impl_->batchDepth++ == 0) impl_->beforeBatchCommit = std::move(beforeCommit);
}

WinError Registry::FlushBatch() {
  std::lock_guard lock(impl_->mutex);
  return impl_->batchDepth > 0 ? impl_->CommitBatch() : kErrorSuccess;
}

WinError Registry::EndBatch() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->batchDepth == 0) return kErrorSuccess;
  if (--impl_->batchDepth > 0) return impl_->batchError;
  const WinError result = impl_->CommitBatch();
  impl_->batchError = kErrorSuccess;
  impl_->beforeBatchCommit = nullptr;
  return result;
}

bool ParseRootName(std::string_view name, RegRoot& root) {
  for (const auto& entry : kRootNames) {
    if (FoldedEquals(name, entry.longName) || FoldedEquals(name, entry.shortName)) {
      root = entry.root;
      return true;
    }
  }
  return false;
}

std::string RootLongName(RegRoot root) {
  const RootName* entry = FindRoot(root);
  return entry ? std::string(entry->longName) : std::string();
}

}  // namespace qov::platform
