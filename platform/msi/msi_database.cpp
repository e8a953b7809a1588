/*
 * Keeps a package in one SQLite connection and reads and writes its rows through short-lived
 * Statement wrappers. Table and column names are checked against the fixed schema list before any
 * SQL is built from them, and every value is bound. Statements that run once per row (creating a
 * missing table, inserting) are prepared once by Prepared and kept in prepared_ until Close, while
 * the others are prepared and finalized per call. Open must succeed before any other method is
 * used, since they all go through db_.
 */
#include "platform/msi/msi_database.h"

#include <sqlite3.h>

#include <system_error>
#include <utility>

#include "platform/msi/msi_schema.h"

namespace qov::platform::msi {
namespace {

// Throws for any name outside the fixed schema, even when the package file has such a table, so
// only schema names are ever quoted into SQL.
const MsiTable& KnownTable(std::string_view name) {
  const MsiTable* table = FindTable(name);
  if (!table) throw MsiError("unknown package table: " + std::string(name));
  return *table;
}

void CheckColumn(const MsiTable& table, std::string_view column) {
  if (!HasColumn(table, column)) {
    throw MsiError("unknown column " + std::string(column) + " of table " +
                   std::string(table.name));
  }
}

// Used only on names that KnownTable or CheckColumn have passed, or that come from the schema
// itself.
std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// One prepared statement (RAII).
class Statement {
 public:
  // When preparing fails, the constructor throws and no destructor runs, so nothing is finalized.
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
      throw MsiError(std::string("package statement failed: ") + sqlite3_errmsg(db));
    }
  }
  // An owned statement is freed, while a borrowed one from Prepared is only reset and unbound,
  // ready for its next user.
  ~Statement() {
    if (owned_) {
      sqlite3_finalize(stmt_);
    } else {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
  // A statement kept prepared by its connection: reset, not finalized, at the end.
  Statement(sqlite3* db, sqlite3_stmt* prepared) : db_(db), stmt_(prepared), owned_(false) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string_view may end right after
    // Bind.
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw MsiError(std::string("package statement failed: ") + sqlite3_errmsg(db_));
  }
  int Columns() const { return sqlite3_column_count(stmt_); }
  // A NULL cell gives "". The length is taken after sqlite3_column_text, so it is the length of
  // the text just converted, embedded NULs included.
  std::string Text(int column) const {
    const auto* text = sqlite3_column_text(stmt_, column);
    if (!text) return {};
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }
  MsiRow Row() const {
    MsiRow row;
    row.reserve(static_cast<std::size_t>(Columns()));
    for (int i = 0; i < Columns(); ++i) row.push_back(Text(i));
    return row;
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  bool owned_ = true;
};

// For example, columns A, B, C with keyColumns 2 give: CREATE TABLE IF NOT EXISTS "T" ("A", "B",
// "C", PRIMARY KEY ("A", "B")).
std::string CreateTableSql(const MsiTable& table) {
  std::string sql = "CREATE TABLE IF NOT EXISTS " + Quoted(table.name) + " (";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (i) sql += ", ";
    sql += Quoted(table.columns[i]);
  }
  sql += ", PRIMARY KEY (";
  for (int i = 0; i < table.keyColumns; ++i) {
    if (i) sql += ", ";
    sql += Quoted(table.columns[i]);
  }
  return sql + "))";
}

}  // namespace

MsiDatabase::~MsiDatabase() { Close(); }

// The moved-from database is left with no connection and no statements, so its own Close finalizes
// nothing twice.
MsiDatabase::MsiDatabase(MsiDatabase&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      file_(std::move(other.file_)),
      prepared_(std::exchange(other.prepared_, {})) {}

MsiDatabase& MsiDatabase::operator=(MsiDatabase&& other) noexcept {
  if (this != &other) {
    Close();
    db_ = std::exchange(other.db_, nullptr);
    file_ = std::move(other.file_);
    prepared_ = std::exchange(other.prepared_, {});
  }
  return *this;
}

namespace {

// The image's own check, its statement finished before the caller closes the connection.
bool PassesQuickCheck(sqlite3* db) {
  // The statement ends with this function, so it is finalized before Open's caller closes the
  // connection.
  Statement check(db, "PRAGMA quick_check");
  return check.Step() && check.Text(0) == "ok";
}

}  // namespace

void MsiDatabase::Close() {
  // The cached statements are finalized before the connection is closed.
  for (auto& [sql, stmt] : prepared_) sqlite3_finalize(stmt);
  prepared_.clear();
  // A statement still open elsewhere would keep a plain close from closing anything: the
  // connection then goes with its last statement.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

sqlite3_stmt* MsiDatabase::Prepared(const std::string& sql) {
  // operator[] inserts an empty entry; on failure it is erased, so a later call prepares again
  // instead of returning null.
  sqlite3_stmt*& stmt = prepared_[sql];
  if (!stmt && sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt,
                                  nullptr) != SQLITE_OK) {
    prepared_.erase(sql);
    throw MsiError(std::string("package statement failed: ") + sqlite3_errmsg(db_));
  }
  return stmt;
}

WinError MsiDatabase::Open(const std::filesystem::path& hostFile, Mode mode,
                           MsiDatabase& database) {
  // Any connection this object already held is closed first.
  database.Close();
  std::error_code ec;
  if (mode == Mode::Create) {
    // A missing file is not an error here; the error code is ignored.
    std::filesystem::remove(hostFile, ec);
  } else if (!std::filesystem::is_regular_file(hostFile, ec)) {
    return kErrorOpenFailed;
  }
  // A writer killed inside a transaction leaves a hot journal, which a read-only connection
  // cannot roll back (every read would fail) and which nothing else removes: a writable
  // connection's first read rolls it back and deletes it. A live writer's journal is left alone
  // by SQLite's own locking.
  if (mode == Mode::ReadOnly && std::filesystem::exists(hostFile.string() + "-journal", ec)) {
    sqlite3* recovery = nullptr;
    if (sqlite3_open_v2(hostFile.c_str(), &recovery, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(recovery, 5000);
      sqlite3_exec(recovery, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    // Called even when the open failed, since sqlite3_open_v2 may still hand back a handle, and
    // closing a null handle does nothing.
    sqlite3_close(recovery);
  }
  const int flags = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY
                    : mode == Mode::Create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                           : SQLITE_OPEN_READWRITE;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(hostFile.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return kErrorOpenFailed;
  }
  // The database owns the connection before the checks, so each failure path below releases it
  // through Close.
  database.db_ = db;
  database.file_ = hostFile;
  // Waits up to 5000 ms on locks held by other connections before a statement fails as busy.
  sqlite3_busy_timeout(db, 5000);
  try {
    if (mode == Mode::Create) {
      // Every known table is created in one transaction, so Create always passes the check that
      // follows.
      database.Transaction([&] {
        for (const MsiTable& table : KnownTables()) {
          database.Exec(CreateTableSql(table).c_str());
        }
      });
    }
    if (!database.HasTable("_SummaryInformation") || !database.HasTable("Property")) {
      database.Close();
      return kErrorInstallPackageInvalid;
    }
    // A damaged image is refused here, before anyone reads half of it.
    if (mode != Mode::Create && !PassesQuickCheck(db)) {
      database.Close();
      return kErrorInstallPackageInvalid;
    }
  } catch (const MsiError&) {
    database.Close();
    return kErrorInstallPackageInvalid;
  }
  return kErrorSuccess;
}

void MsiDatabase::Exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    throw MsiError("package statement failed: " + text);
  }
}

// SQLite leaves autocommit off only while a BEGIN is open.
bool MsiDatabase::InTransaction() const { return db_ && !sqlite3_get_autocommit(db_); }

bool MsiDatabase::HasTable(std::string_view table) const {
  Statement statement(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  statement.Bind(1, table);
  return statement.Step();
}

namespace {

// The known columns by name, so that every row has the table's width whatever the file declares
// (a column it lacks fails the statement).
std::string SelectSql(const MsiTable& table) {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (i) sql += ", ";
    sql += Quoted(table.columns[i]);
  }
  return sql + " FROM " + Quoted(table.name);
}

}  // namespace

std::vector<MsiRow> MsiDatabase::Rows(std::string_view table) const {
  const MsiTable& known = KnownTable(table);
  std::vector<MsiRow> rows;
  if (!HasTable(table)) return rows;
  Statement statement(db_, SelectSql(known) + " ORDER BY rowid");
  while (statement.Step()) rows.push_back(statement.Row());
  return rows;
}

std::vector<MsiRow> MsiDatabase::RowsWhere(std::string_view table, std::string_view column,
                                           std::string_view value) const {
  const MsiTable& known = KnownTable(table);
  CheckColumn(known, column);
  std::vector<MsiRow> rows;
  if (!HasTable(table)) return rows;
  Statement statement(db_, SelectSql(known) + " WHERE " + Quoted(column) + " = ? ORDER BY rowid");
  statement.Bind(1, value);
  while (statement.Step()) rows.push_back(statement.Row());
  return rows;
}

namespace {

std::string InsertSql(const MsiTable& table, const char* verb) {
  std::string sql = std::string(verb) + " INTO " + Quoted(table.name) + " VALUES (";
  for (std::size_t i = 0; i < table.columns.size(); ++i) sql += i ? ", ?" : "?";
  return sql + ")";
}

}  // namespace

void MsiDatabase::Put(std::string_view table, const MsiRow& row) {
  const MsiTable& known = KnownTable(table);
  if (row.size() != known.columns.size()) {
    throw MsiError("a row of " + std::string(table) + " needs " +
                   std::to_string(known.columns.size()) + " values");
  }
  // The table is created if it is missing, using a cached statement; the borrowed temporary is
  // reset as soon as this statement ends.
  Statement(db_, Prepared(CreateTableSql(known))).Step();
  Statement statement(db_, Prepared(InsertSql(known, "INSERT OR REPLACE")));
  for (std::size_t i = 0; i < row.size(); ++i) statement.Bind(static_cast<int>(i + 1), row[i]);
  statement.Step();
}

bool MsiDatabase::Insert(std::string_view table, const MsiRow& row) {
  const MsiTable& known = KnownTable(table);
  if (row.size() != known.columns.size()) {
    throw MsiError("a row of " + std::string(table) + " needs " +
                   std::to_string(known.columns.size()) + " values");
  }
  Statement(db_, Prepared(CreateTableSql(known))).Step();
  Statement statement(db_, Prepared(InsertSql(known, "INSERT OR IGNORE")));
  for (std::size_t i = 0; i < row.size(); ++i) statement.Bind(static_cast<int>(i + 1), row[i]);
  statement.Step();
  // sqlite3_changes counts the rows of this INSERT, which is 0 when OR IGNORE met an existing key.
  return sqlite3_changes(db_) > 0;
}

int MsiDatabase::Update(std::string_view table, std::string_view setColumn, std::string_view value,
                        std::string_view whereColumn, std::string_view whereValue) {
  const MsiTable& known = KnownTable(table);
  CheckColumn(known, setColumn);
  CheckColumn(known, whereColumn);
  // Unlike Put and Insert, an absent table is not created; it changes nothing and returns 0.
  if (!HasTable(table)) return 0;
  Statement statement(db_, "UPDATE " + Quoted(known.name) + " SET " + Quoted(setColumn) +
                               " = ? WHERE " + Quoted(whereColumn) + " = ?");
  statement.Bind(1, value).Bind(2, whereValue);
  statement.Step();
  return sqlite3_changes(db_);
}

std::optional<std::string> MsiDatabase::Property(std::string_view name) const {
  const auto rows = RowsWhere("Property", "Property", name);
  if (rows.empty()) return std::nullopt;
  // Property is the table's key, so at most one row matches; its value is column 1.
  return rows.front()[1];
}

void MsiDatabase::SetProperty(std::string_view name, std::string_view value) {
  Put("Property", {std::string(name), std::string(value)});
}

std::string MsiDatabase::Summary(int pid) const {
  // The PID is looked up as its decimal text.
  const auto rows = RowsWhere("_SummaryInformation", "PID", std::to_string(pid));
  return rows.empty() ? std::string() : rows.front()[1];
}

void MsiDatabase::SetSummary(int pid, std::string_view value) {
  Put("_SummaryInformation", {std::to_string(pid), std::string(value)});
}

}  // namespace qov::platform::msi
