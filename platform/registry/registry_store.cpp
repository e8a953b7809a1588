// The registry's database: opening it (and refusing a file that is not one), its schema and the
// conversion of an older one, the prepared statements, and the transaction frames that reads,
// writes and batches run in.

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry_internal.h"
#include "platform/sqlite/new_database.h"

namespace qov::platform {
namespace {

constexpr const char* kFormatName = "qov registry";
// Version 1 kept each key's whole path, so a chain of keys took room with the square of its
// depth; version 2 keeps each key's own name under its parent. Version 1 files are converted.
constexpr int kSchemaVersion = 2;
constexpr int kPathSchemaVersion = 1;
// Long enough for another process's burst of writes; a writer holds the lock for one statement.
constexpr int kBusyTimeoutMs = 30000;
// SQLite's own size of the write-ahead log, in pages, at which a commit checkpoints it.
constexpr int kCheckpointPages = 1000;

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

// The roots that hold keys; HKEY_CLASSES_ROOT is only a view over two of them.
constexpr std::array<RegRoot, 4> kStoredRoots = {RegRoot::LocalMachine, RegRoot::CurrentUser,
                                                 RegRoot::Users, RegRoot::CurrentConfig};

// The tables, the format marker and the stored roots of a new registry file.
void WriteSchema(sqlite3* db) {
  const auto check = [&](int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE) throw SqlError{rc};
  };
  check(sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr));
  // Runs one INSERT of two parameters, which `bind` binds; the statement is freed on every path.
  const auto insert = [&](const char* sql, const std::function<int(sqlite3_stmt*)>& bind) {
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr));
    int rc = bind(stmt);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    check(rc);
  };
  const auto bindText = [](sqlite3_stmt* stmt, int index, const std::string& text) {
    return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT);
  };
  insert("INSERT INTO qov_registry(format, version) VALUES(?, ?)", [&](sqlite3_stmt* stmt) {
    const int rc = bindText(stmt, 1, kFormatName);
    return rc != SQLITE_OK ? rc : sqlite3_bind_int(stmt, 2, kSchemaVersion);
  });
  for (RegRoot root : kStoredRoots) {
    const std::string name(FindRoot(root)->longName);
    insert("INSERT INTO reg_keys(parent, name, folded) VALUES(0, ?, ?)", [&](sqlite3_stmt* stmt) {
      const int rc = bindText(stmt, 1, name);
      return rc != SQLITE_OK ? rc : bindText(stmt, 2, Fold(name));
    });
  }
}

}  // namespace

Registry::Impl::~Impl() {
  for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
  if (db) sqlite3_close_v2(db);
}

void Registry::Impl::Exec(const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (message) sqlite3_free(message);
  if (rc != SQLITE_OK) throw SqlError{rc};
}

Query Registry::Impl::Prepare(const char* sql) {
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

void Registry::Impl::Open() {
  // A registry file lost with its name holds nothing yet that the next start does not lay out.
  CreateDatabaseWhole(file, WriteSchema, FolderFlush::Skip);
  const int rc =
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    const std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    Fail("cannot be opened: " + reason);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);

  // Look before touching anything: a file that is not ours is left exactly as it is.
  std::vector<std::string> tables;
  try {
    auto query = Prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
    while (query.Step()) tables.push_back(query.Text(0));
  } catch (const SqlError& error) {
    if ((error.code & 0xFF) == SQLITE_NOTADB || (error.code & 0xFF) == SQLITE_CORRUPT) {
      Fail("is damaged or not a registry database (" + std::string(sqlite3_errstr(error.code)) +
           "); it was left untouched");
    }
    Fail("cannot be read: " + std::string(sqlite3_errstr(error.code)));
  }
  const auto hasTable = [&](std::string_view name) {
    return std::find(tables.begin(), tables.end(), name) != tables.end();
  };
  const bool ours = hasTable("qov_registry");
  if (!tables.empty() && !ours) {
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
        if (!hasTable(table))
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
    // The undo of a statement inside a batch's transaction stays in memory: in a temporary file
    // each page a batch of changes touched was written out once more.
    Exec("PRAGMA temp_store=MEMORY");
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
    WriteSchema(db);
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

void Registry::Impl::ForgetStatements() {
  for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
  statements.clear();
  keyIds.clear();
  ForgetChildren();
}

unsigned Registry::Impl::DataVersion() {
  unsigned version = 0;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) {
    throw SqlError{SQLITE_ERROR};
  }
  return version;
}

void Registry::Impl::BeginReadTransaction() {
  if (readScopeDepth == 0 || readTransaction || !sqlite3_get_autocommit(db)) return;
  readTransaction = TryExec("BEGIN") == kErrorSuccess;
}

void Registry::Impl::EndReadTransaction() {
  if (!readTransaction) return;
  readTransaction = false;
  ForgetChildren();
  if (sqlite3_get_autocommit(db)) return;
  if (TryExec("COMMIT") != kErrorSuccess) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

WinError Registry::Impl::TryExec(const char* sql) {
  try {
    Run(sql);
    return kErrorSuccess;
  } catch (const SqlError& error) {
    return ErrorFromSql(error.code);
  }
}

WinError Registry::Impl::CommitBatch() {
  EndReadTransaction();
  ForgetChildren();
  // Whatever the commit's end, the next transaction waits for the disk unless its batch says not.
  struct WaitAfter {
    Impl& impl;
    ~WaitAfter() {
      if (!sqlite3_get_autocommit(impl.db)) return;
      try {
        impl.WaitForDiskAtCommits(true);
      } catch (const SqlError&) {
        // Only a connection out of memory refuses the pragma; the next write tries it again.
      }
    }
  } waitAfter{*this};
  // With no transaction open, nothing is committed: the key ids remembered are of committed
  // keys, good while the database's version holds.
  if (batchError != kErrorSuccess || sqlite3_get_autocommit(db)) return batchError;
  if (beforeBatchCommit && !beforeBatchCommit()) {
    keyIds.clear();
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    batchError = kErrorWriteFault;
    return batchError;
  }
  if (const WinError error = TryExec("COMMIT")) {
    keyIds.clear();
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    batchError = error;
    return batchError;
  }
  KeepKeyIds();
  return batchError;
}

void Registry::Impl::WaitForDiskAtCommits(bool wait) {
  if (wait == !commitsUnsynced) return;
  // Unsynced frames are safe in the log: a later synced commit or checkpoint flushes the whole
  // log before it relies on it. An automatic checkpoint at an unsynced commit would copy them
  // into the database unsynced and then let the log be overwritten, so there is none then.
  // SQLite takes the level only outside a transaction.
  Run(wait ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
  sqlite3_wal_autocheckpoint(db, wait ? kCheckpointPages : 0);
  commitsUnsynced = !wait;
}

}  // namespace qov::platform
