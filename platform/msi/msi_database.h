#pragma once
// A package: one SQLite file holding the tables of msi_schema.h. Rows are read and written by
// table and column names from that fixed list, with every value bound, never spliced into SQL.
// Values are texts; a missing (NULL) cell reads as "".

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qov::platform::msi {

inline constexpr WinError kErrorOpenFailed = 110;
inline constexpr WinError kErrorInstallPackageInvalid = 1620;

// A table or column outside the fixed list, a row of the wrong width, or a storage failure.
class MsiError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using MsiRow = std::vector<std::string>;  // the table's columns in order

class MsiDatabase {
 public:
  enum class Mode {
    ReadOnly,  // no change is possible
    Direct,    // every change is saved at once
    Create,    // a new package (an existing file is replaced) with every known table, empty
  };

  MsiDatabase() = default;
  ~MsiDatabase();
  MsiDatabase(MsiDatabase&& other) noexcept;
  MsiDatabase& operator=(MsiDatabase&& other) noexcept;
  MsiDatabase(const MsiDatabase&) = delete;
  MsiDatabase& operator=(const MsiDatabase&) = delete;

  // kErrorOpenFailed when the file is missing or cannot be opened; kErrorInstallPackageInvalid
  // when it is not a package (not SQLite, or without summary information and Property table).
  static WinError Open(const std::filesystem::path& hostFile, Mode mode, MsiDatabase& database);

  bool IsOpen() const { return db_ != nullptr; }
  const std::filesystem::path& File() const { return file_; }

  // Whether the package has that table (a package may leave out the ones it does not use).
  bool HasTable(std::string_view table) const;
  // Rows in the order they were added; none when the table is absent.
  std::vector<MsiRow> Rows(std::string_view table) const;
  // The rows whose column equals the value.
  std::vector<MsiRow> RowsWhere(std::string_view table, std::string_view column,
                                std::string_view value) const;
  // Adds a row, or replaces the row with the same key. Creates a known table the package lacks.
  void Put(std::string_view table, const MsiRow& row);
  // Adds a row unless one with its key exists; true when added.
  bool Insert(std::string_view table, const MsiRow& row);
  // UPDATE table SET setColumn = value WHERE whereColumn = whereValue; the number of rows changed.
  int Update(std::string_view table, std::string_view setColumn, std::string_view value,
             std::string_view whereColumn, std::string_view whereValue);

  std::optional<std::string> Property(std::string_view name) const;
  void SetProperty(std::string_view name, std::string_view value);
  std::string Summary(int pid) const;  // "" when not set
  void SetSummary(int pid, std::string_view value);

  // Keeps the journal of the transactions that follow in memory: a commit writes and syncs the
  // package alone, without a journal file and the three syncs it costs. A process killed inside a
  // transaction then leaves the package damaged: only for a package whose change the caller can
  // take back otherwise (a rollback script's copy).
  void KeepJournalInMemory() { Exec("PRAGMA journal_mode=MEMORY"); }

  // Groups the changes made inside fn into one transaction (all of them or none). Inside another
  // one it is a part of that one that is taken back alone when fn throws.
  template <typename F>
  void Transaction(F&& fn) {
    const bool nested = InTransaction();
    Exec(nested ? "SAVEPOINT qov_part" : "BEGIN IMMEDIATE");
    try {
      fn();
      Exec(nested ? "RELEASE qov_part" : "COMMIT");
    } catch (...) {
      Exec(nested ? "ROLLBACK TO qov_part; RELEASE qov_part" : "ROLLBACK");
      throw;
    }
  }

 private:
  void Exec(const char* sql);
  bool InTransaction() const;
  void Close();
  // The statement prepared once for this connection (a package's writer puts thousands of rows
  // in a row); reset by its user.
  sqlite3_stmt* Prepared(const std::string& sql);

  sqlite3* db_ = nullptr;
  std::filesystem::path file_;
  std::map<std::string, sqlite3_stmt*> prepared_;
};

}  // namespace qov::platform::msi
