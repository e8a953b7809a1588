#include "platform/store/small_store.h"

#include "platform/prefix/prefix.h"
#include "platform/sqlite/new_database.h"

namespace qov::platform {
namespace {

// Long enough for another process's write; writers hold the lock for one short transaction.
constexpr int kBusyTimeoutMs = 30000;

}  // namespace

SmallStore::Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) !=
      SQLITE_OK) {
    throw StoreError(std::string("store query failed: ") + sqlite3_errmsg(db));
  }
}

SmallStore::Statement::~Statement() { sqlite3_finalize(statement_); }

SmallStore::Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), statement_(other.statement_) {
  other.statement_ = nullptr;
}

SmallStore::Statement& SmallStore::Statement::Bind(int index, std::string_view text) {
  sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                    SQLITE_TRANSIENT);
  return *this;
}

SmallStore::Statement& SmallStore::Statement::Bind(int index, std::int64_t number) {
  sqlite3_bind_int64(statement_, index, number);
  return *this;
}

bool SmallStore::Statement::Step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw StoreError(std::string("store query failed: ") + sqlite3_errmsg(db_));
}

std::string SmallStore::Statement::Text(int column) const {
  const auto* text = sqlite3_column_text(statement_, column);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
}

std::int64_t SmallStore::Statement::Int(int column) const {
  return sqlite3_column_int64(statement_, column);
}

SmallStore::SmallStore(std::string_view fileName, std::string_view schema,
                       const std::function<void(SmallStore&)>& fillNew)
    : file_(Prefix::Current().Root() / std::string(fileName)) {
  CreateDatabaseWhole(file_, [&](sqlite3* db) {
    if (sqlite3_exec(db, std::string(schema).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw StoreError(sqlite3_errmsg(db));
    }
    if (fillNew) {
      SmallStore fresh(db, file_);
      fillNew(fresh);
    }
  });
  if (sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    const std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw StoreError(file_.string() + " cannot be opened: " + reason);
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  try {
    Exec("PRAGMA journal_mode=WAL");
    Exec(schema);
  } catch (const StoreError& error) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw StoreError(file_.string() + " is not a usable store (" + error.what() + ")");
  }
}

SmallStore::~SmallStore() {
  if (owned_) sqlite3_close(db_);
}

void SmallStore::Exec(std::string_view sql) {
  char* message = nullptr;
  const std::string text(sql);
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string reason = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw StoreError(reason);
  }
}

}  // namespace qov::platform
