#include "platform/ado/odbc_environment.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/prefix/prefix.h"

namespace qov::platform::ado {
namespace {

struct HostDriver {
  std::string_view name;
  std::string_view library;
  std::string_view description;
};

constexpr std::array kHostDrivers = {
    HostDriver{"SQLite3", "libsqlite3odbc.so", "SQLite3 ODBC Driver"},
    HostDriver{"SQLite", "libsqliteodbc.so", "SQLite ODBC Driver"},
    HostDriver{"PostgreSQL Unicode", "psqlodbcw.so", "PostgreSQL ODBC driver (Unicode)"},
    HostDriver{"PostgreSQL ANSI", "psqlodbca.so", "PostgreSQL ODBC driver (ANSI)"},
    HostDriver{"FreeTDS", "libtdsodbc.so", "FreeTDS ODBC driver"},
};

constexpr std::array<std::string_view, 4> kDriverFolders = {"/usr/lib/x86_64-linux-gnu/odbc",
                                                            "/usr/lib/aarch64-linux-gnu/odbc",
                                                            "/usr/lib/odbc", "/usr/local/lib/odbc"};

std::filesystem::path FindDriverLibrary(std::string_view library) {
  for (std::string_view folder : kDriverFolders) {
    std::filesystem::path candidate = std::filesystem::path(folder) / library;
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  return {};
}

std::string DriverList() {
  std::string text;
  for (const auto& driver : kHostDrivers) {
    const std::filesystem::path library = FindDriverLibrary(driver.library);
    if (library.empty()) continue;
    text += "[" + std::string(driver.name) + "]\n";
    text += "Description=" + std::string(driver.description) + "\n";
    text += "Driver=" + library.string() + "\n";
    text += "UsageCount=1\n\n";
  }
  return text;
}

// Creates the file with the content unless it exists; exclusive, never through a link, so a
// concurrent first use leaves one whole file.
void CreateIfMissing(const std::filesystem::path& file, const std::string& content) {
  std::error_code error;
  if (std::filesystem::exists(file, error)) return;
  const std::filesystem::path temp = file.string() + "." + std::to_string(::getpid()) + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  const bool written =
      ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  ::close(fd);
  // link() fails when another process got there first, which is as good.
  if (written) ::link(temp.c_str(), file.c_str());
  ::unlink(temp.c_str());
}

}  // namespace

std::filesystem::path EnsureOdbcConfiguration() {
  static std::mutex mutex;
  static bool userSysIni = false;
  static bool userIni = false;
  static bool checked = false;
  std::lock_guard lock(mutex);
  if (!checked) {
    userSysIni = std::getenv("ODBCSYSINI") != nullptr;
    userIni = std::getenv("ODBCINI") != nullptr;
    checked = true;
  }
  if (userSysIni) {
    if (!userIni) {
      ::setenv("ODBCINI", (Prefix::Current().Root() / "odbc" / "odbc.ini").c_str(), 1);
    }
    return std::getenv("ODBCSYSINI");
  }
  const std::filesystem::path folder = Prefix::Current().Root() / "odbc";
  std::filesystem::create_directories(folder);
  CreateIfMissing(folder / "odbcinst.ini", DriverList());
  CreateIfMissing(folder / "odbc.ini", "");
  ::setenv("ODBCSYSINI", folder.c_str(), 1);
  if (!userIni) ::setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
  return folder;
}

}  // namespace qov::platform::ado
