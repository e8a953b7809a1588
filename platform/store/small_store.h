#pragma once
// A small SQLite store of the prefix, for the stand-ins whose state Windows keeps outside the
// registry (accounts, access lists and shares, task credentials). One file per facility in the
// prefix's root; every write is its own transaction unless the caller groups several.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace qov::platform {

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SmallStore {
 public:
  class Statement {
   public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;

    Statement& Bind(int index, std::string_view text);
    Statement& Bind(int index, std::int64_t number);
    // True while a row is there; false when done. Throws StoreError on failure.
    bool Step();
    std::string Text(int column) const;
    std::int64_t Int(int column) const;

   private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
  };

  // Opens (creating) the prefix's file `fileName` and runs `schema` (CREATE ... IF NOT EXISTS).
  // A store this call makes is made whole (new_database.h), with the rows `fillNew` writes to it
  // (no Transaction there: it runs inside one). Throws StoreError naming the file when it cannot
  // be opened or is not such a store.
  SmallStore(std::string_view fileName, std::string_view schema,
             const std::function<void(SmallStore&)>& fillNew = {});
  ~SmallStore();
  SmallStore(const SmallStore&) = delete;
  SmallStore& operator=(const SmallStore&) = delete;

  Statement Prepare(std::string_view sql) { return Statement(db_, sql); }
  void Exec(std::string_view sql);

  // Runs fn inside one write transaction; rolls back when fn throws.
  template <typename F>
  auto Transaction(F&& fn) {
    Exec("BEGIN IMMEDIATE");
    try {
      if constexpr (std::is_void_v<decltype(fn())>) {
        fn();
        Exec("COMMIT");
      } else {
        auto result = fn();
        Exec("COMMIT");
        return result;
      }
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  const std::filesystem::path& File() const { return file_; }

 private:
  // The store being made, lent to `fillNew`.
  SmallStore(sqlite3* borrowed, std::filesystem::path file)
      : file_(std::move(file)), db_(borrowed), owned_(false) {}

  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  bool owned_ = true;
};

}  // namespace qov::platform
