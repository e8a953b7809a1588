#include "platform/sqlite/new_database.h"

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <stdexcept>
#include <string>

#include "platform/core/process_tag.h"
#include "platform/core/replace_file.h"

namespace qov::platform {
namespace {

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
}

// The temporary file is nobody else's until it is linked: no journal, no flush but the last.
void Build(const std::filesystem::path& temp, const std::function<void(sqlite3*)>& build) {
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  const auto close = [&] { sqlite3_close_v2(db); };
  try {
    if (rc != SQLITE_OK) throw std::runtime_error(sqlite3_errstr(rc));
    Exec(db, "PRAGMA locking_mode=EXCLUSIVE");  // no shared-memory file beside it
    Exec(db, "PRAGMA journal_mode=OFF");
    Exec(db, "PRAGMA synchronous=OFF");
    Exec(db, "BEGIN");
    build(db);
    Exec(db, "COMMIT");
    Exec(db, "PRAGMA journal_mode=WAL");
  } catch (...) {
    close();
    throw;
  }
  close();
}

bool FlushToDisk(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  return flushed;
}

}  // namespace

bool CreateDatabaseWhole(const std::filesystem::path& file,
                         const std::function<void(sqlite3*)>& build, FolderFlush folderFlush) {
  // A run killed while it made the file left its temporary file, whether another made the file
  // since or not.
  RemoveDeadWritersFiles(file);
  std::error_code error;
  if (std::filesystem::symlink_status(file, error).type() !=
      std::filesystem::file_type::not_found) {
    return false;
  }
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  const std::filesystem::path temp =
      folder / ("." + file.filename().string() + "." + OwnProcessTag() + "." +
                std::to_string(std::random_device()()) + ".tmp");
  bool made = false;
  try {
    Build(temp, build);
    made = FlushToDisk(temp, O_RDONLY) && ::link(temp.c_str(), file.c_str()) == 0;
  } catch (...) {
    // Whatever `build` throws (the registry's own error is no std::exception) ends here: the
    // caller then opens the file its usual way and reports the fault there.
    made = false;
  }
  ::unlink(temp.c_str());
  // The new name is on disk only once its folder is. When the folder cannot be flushed the file
  // stays (it is whole, and another process may have opened it already), but this call does not
  // claim it: the caller opens it as one it did not make.
  return made && (folderFlush == FolderFlush::Skip || FlushToDisk(folder, O_RDONLY | O_DIRECTORY));
}

}  // namespace qov::platform
