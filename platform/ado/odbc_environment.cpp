#include "platform/ado/odbc_environment.h"

#include <fcntl.h>
#include <stdlib.h>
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

// Set beside ODBCSYSINI when it names our link, so that a child process that inherits both knows
// the folder is not the user's and makes a link of its own.
constexpr const char* kLinkVariable = "QOV_ODBCSYSINI_LINK";

// unixODBC reads ODBCSYSINI at its first use and keeps that folder for the rest of the process
// (odbcinst.ini and the system odbc.ini, even where a call is given an absolute path). So that a
// later prefix of the same process gets its own drivers, rather than writes into the first
// prefix's files (or failures once that prefix is gone), ODBCSYSINI names a link of this
// process's own, turned to the current prefix's folder at each call. The link's folder goes at
// exit.
class TFolderLink {
 public:
  ~TFolderLink() {
    if (folder_.empty()) return;
    ::unlink(Link().c_str());
    ::rmdir(folder_.c_str());
  }

  // Turns the link to `target`, made at the first call; empty when the link cannot be made.
  std::filesystem::path PointAt(const std::filesystem::path& target) {
    if (folder_.empty()) {
      std::error_code error;
      std::string name = (std::filesystem::temp_directory_path(error) / "qov-odbc.XXXXXX").string();
      if (error || ::mkdtemp(name.data()) == nullptr) return {};
      folder_ = name;
    }
    const std::filesystem::path link = Link();
    std::error_code error;
    // A relative prefix is taken from the current folder, not from the link's.
    const std::filesystem::path absolute = std::filesystem::absolute(target, error);
    if (error) return {};
    if (std::filesystem::read_symlink(link, error) == absolute) return link;
    // Replaced in one step: a reader sees the old folder or the new one, never none.
    const std::filesystem::path next = folder_ / "odbc.next";
    ::unlink(next.c_str());
    if (::symlink(absolute.c_str(), next.c_str()) != 0) return {};
    if (::rename(next.c_str(), link.c_str()) != 0) {
      ::unlink(next.c_str());
      return {};
    }
    return link;
  }

 private:
  std::filesystem::path Link() const { return folder_ / "odbc"; }

  std::filesystem::path folder_;
};

// ODBCSYSINI was set by the user rather than by this process or its parent.
bool UserSetSystemFolder() {
  const char* folder = std::getenv("ODBCSYSINI");
  const char* link = std::getenv(kLinkVariable);
  return folder != nullptr && (link == nullptr || std::string_view(folder) != link);
}

}  // namespace

std::filesystem::path EnsureOdbcConfiguration() {
  static std::mutex mutex;
  static TFolderLink link;
  static bool userSysIni = false;
  static bool userIni = false;
  static bool checked = false;
  std::lock_guard lock(mutex);
  if (!checked) {
    userSysIni = UserSetSystemFolder();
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
  const std::filesystem::path linked = link.PointAt(folder);
  // Without the link the folder itself serves, as long as the prefix stays.
  const std::filesystem::path& named = linked.empty() ? folder : linked;
  ::setenv("ODBCSYSINI", named.c_str(), 1);
  ::setenv(kLinkVariable, named.c_str(), 1);
  if (!userIni) ::setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
  return folder;
}

}  // namespace qov::platform::ado
