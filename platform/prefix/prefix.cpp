#include "platform/prefix/prefix.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/profile/machine_layout.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::platform {
namespace {

std::mutex& PrefixMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unique_ptr<Prefix>& CurrentPrefix() {
  static std::unique_ptr<Prefix> prefix;
  return prefix;
}

// The folders below drive_c, found ignoring case as Windows finds them: a folder that is there in
// another case is reused rather than doubled; new components get the case written. Each folder's
// names are listed once per lay-out (the skeleton's folders share most of their parents).
class TDriveC {
 public:
  explicit TDriveC(std::filesystem::path driveC) : driveC_(std::move(driveC)) {}

  // Creates the folder "C:\a\b" with its missing parents and returns its host path.
  std::filesystem::path CreateFolder(std::string_view windowsPath, mode_t lastMode) {
    std::vector<std::string> names;
    for (std::size_t start = windowsPath.find('\\'); start != std::string_view::npos;) {
      const std::size_t end = windowsPath.find('\\', start + 1);
      std::string name(windowsPath.substr(
          start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1));
      if (!name.empty()) names.push_back(std::move(name));
      start = end;
    }
    // A start on a machine laid out before finds the folder as the path mapper does, spelt as
    // written, with one look-up instead of a listing of each level.
    std::string exact = driveC_.native();
    for (const std::string& name : names) (exact += '/') += name;
    struct stat info {};
    if (::stat(exact.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return exact;
    std::filesystem::path host = driveC_;
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::string found = Find(host, names[i]);
      if (found.empty()) {
        found = names[i];
        const mode_t mode = i + 1 == names.size() ? lastMode : 0755;
        if (::mkdir((host / found).c_str(), mode) != 0 && errno != EEXIST) {
          throw std::filesystem::filesystem_error(
              "cannot create the machine folder " + std::string(windowsPath), host / found,
              std::error_code(errno, std::generic_category()));
        }
        Added(host, found);
      }
      host /= found;
    }
    return host;
  }

  // Writes a file of the machine unless it is there in any case. It appears whole: another run
  // laying out the same machine at the same time finds it complete or not at all.
  void WriteMissingFile(const SkeletonFile& file) {
    const std::size_t slash = file.windowsPath.rfind('\\');
    const std::filesystem::path folder =
        CreateFolder(std::string_view(file.windowsPath).substr(0, slash), 0755);
    const std::string name = file.windowsPath.substr(slash + 1);
    struct stat info {};
    if (::lstat((folder / name).c_str(), &info) == 0 || !Find(folder, name).empty()) return;
    const std::filesystem::path temporary =
        folder / ("." + name + "." + std::to_string(::getpid()) + ".new");
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
      if (!out.flush()) {
        throw std::filesystem::filesystem_error("cannot write the machine file " + file.windowsPath,
                                                temporary,
                                                std::make_error_code(std::errc::io_error));
      }
    }
    // link() does not replace: a file another run put there first stays.
    const int linked = ::link(temporary.c_str(), (folder / name).c_str());
    const int linkError = errno;
    std::error_code error;
    std::filesystem::remove(temporary, error);
    if (linked != 0 && linkError != EEXIST) {
      throw std::filesystem::filesystem_error("cannot write the machine file " + file.windowsPath,
                                              folder / name,
                                              std::error_code(linkError, std::generic_category()));
    }
    Added(folder, name);
  }

 private:
  // `name` when the folder holds it spelt so, as the path mapper finds it, else the first name
  // in the folder equal to it ignoring case, in the order the folder lists them; "" when there is
  // none.
  std::string Find(const std::filesystem::path& folder, std::string_view name) {
    const std::vector<std::string>& names = NamesIn(folder);
    if (std::find(names.begin(), names.end(), name) != names.end()) return std::string(name);
    for (const std::string& entry : names) {
      if (AsciiEqualsIgnoringCase(entry, name)) return entry;
    }
    return "";
  }

  std::vector<std::string>& NamesIn(const std::filesystem::path& folder) {
    const auto [at, inserted] = names_.try_emplace(folder.string());
    // Listed by the C library, which opens the folder and reads it; the iterator of the
    // standard library also asks for its flags twice, and the start lists some twenty folders.
    if (DIR* dir = inserted ? ::opendir(folder.c_str()) : nullptr) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") at->second.emplace_back(name);
      }
      ::closedir(dir);
    }
    return at->second;
  }

  void Added(const std::filesystem::path& folder, const std::string& name) {
    NamesIn(folder).push_back(name);
  }

  std::filesystem::path driveC_;
  std::unordered_map<std::string, std::vector<std::string>> names_;
};

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// The prefix holds the user's registry and settings: a root it creates is the user's alone,
// whatever the umask. Its parents are ordinary folders; a root that exists is left as it is.
void CreatePrivateFolder(const std::filesystem::path& root) {
  if (root.has_parent_path()) std::filesystem::create_directories(root.parent_path());
  if (::mkdir(root.c_str(), 0700) != 0) {
    if (errno == EEXIST && std::filesystem::is_directory(root)) return;
    throw std::filesystem::filesystem_error("cannot create the prefix", root,
                                            std::error_code(errno, std::generic_category()));
  }
  ::chmod(root.c_str(), 0700);  // mkdir's mode went through the umask
}

// The account's name in the user database; "" when it has none. Read once per user id: a look-up
// opens and reads the user database, and every start asks for the user's folders many times.
std::string AccountName() {
  static std::mutex mutex;
  static std::optional<std::pair<uid_t, std::string>> known;
  const uid_t uid = ::getuid();
  std::lock_guard lock(mutex);
  if (!known || known->first != uid) {
    const passwd* entry = ::getpwuid(uid);
    known.emplace(uid, entry && entry->pw_name ? entry->pw_name : "");
  }
  return known->second;
}

}  // namespace

int MakeOwnFolderPrivate(const std::filesystem::path& root, const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  // A folder reached through a link higher up lies elsewhere too. The kernel names the open
  // folder by its real path, links resolved.
  std::error_code error;
  const std::filesystem::path real =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  const std::filesystem::path realRoot = std::filesystem::canonical(root, error);
  const std::filesystem::path inside = real.lexically_relative(realRoot);
  int result = 0;
  if (error || inside.empty() || *inside.begin() == "..") {
    result = EXDEV;
  } else if (::fchmod(fd, 0700) != 0) {
    result = errno;
  }
  ::close(fd);
  return result;
}

void AnchorPrefixEnvironment() {
  // HOME and XDG_DATA_HOME name the prefix when QOV_PREFIX does not.
  for (const char* name : {"QOV_PREFIX", "XDG_DATA_HOME", "HOME"}) {
    const std::string value = EnvOrEmpty(name);
    if (value.empty() || std::filesystem::path(value).is_absolute()) continue;
    const std::filesystem::path absolute = std::filesystem::absolute(value).lexically_normal();
    ::setenv(name, absolute.c_str(), 1);
  }
}

std::filesystem::path ResolvePrefixRoot() {
  if (auto prefix = EnvOrEmpty("QOV_PREFIX"); !prefix.empty()) {
    return std::filesystem::absolute(prefix).lexically_normal();
  }
  if (auto data = EnvOrEmpty("XDG_DATA_HOME"); !data.empty()) {
    return std::filesystem::path(data) / "qov";
  }
  std::string home = EnvOrEmpty("HOME");
  if (home.empty()) {
    if (const passwd* entry = getpwuid(getuid())) home = entry->pw_dir;
  }
  if (home.empty())
    throw std::runtime_error("cannot find the prefix: neither QOV_PREFIX nor HOME is set");
  return std::filesystem::path(home) / ".local" / "share" / "qov";
}

Prefix& Prefix::Current() {
  std::lock_guard lock(PrefixMutex());
  auto& prefix = CurrentPrefix();
  if (!prefix) {
    AnchorPrefixEnvironment();
    auto created = std::make_unique<Prefix>(ResolvePrefixRoot());
    CreatePrivateFolder(created->Root());
    prefix = std::move(created);
    prefix->EnsureLayout();
  }
  return *prefix;
}

void Prefix::Reset() {
  std::lock_guard lock(PrefixMutex());
  CurrentPrefix().reset();
}

Prefix::Prefix(std::filesystem::path root) : root_(std::move(root)), driveC_(root_ / "drive_c") {}

Prefix::~Prefix() = default;

Registry& Prefix::MachineRegistry() {
  // Threads may ask at once; the registry is opened once and then shared.
  std::lock_guard lock(registryMutex_);
  if (!registry_) registry_ = std::make_unique<Registry>(RegistryFile());
  return *registry_;
}

void Prefix::EnsureLayout() {
  std::filesystem::create_directories(DriveC());
  Registry& registry = MachineRegistry();  // creates registry.db when missing

  // The profile a test (or an earlier run) stored wins over the defaults; only gaps are filled.
  // Some four hundred values are checked at every start: they share one read transaction. The
  // gaps of a new machine are filled in one commit: a kill before it leaves them gaps, filled by
  // the next start; so does a crash of the machine, and the commit does not wait for the disk.
  OsProfile profile;
  {
    const RegistryReads reads(registry);
    const OsProfile defaults = DefaultOsProfile(UserName());
    RegistryBatch batch(registry, RegCommit::RebuiltIfLost);
    WriteMissingOsProfileValues(registry, defaults);
    // Read once for the layout and kept for the run, which asks for it at once.
    profile = CurrentOsProfile(registry, UserName());
    registry.SetProcessIs32Bit(profile.RunsUnderWow64());
    WriteMissingLayoutValues(registry, profile);
    if (const WinError error = batch.End(); error != kErrorSuccess) {
      throw RegistryError("cannot write the machine profile (registry error " +
                          std::to_string(error) + ")");
    }
  }

  TDriveC driveC(DriveC());
  for (const SkeletonFolder& folder : SkeletonFolders(profile)) {
    const std::filesystem::path host =
        driveC.CreateFolder(folder.windowsPath, folder.privateToUser ? 0700 : 0755);
    // The user's TEMP stays private even when something loosened it; a link put in its place
    // is not the prefix's folder and keeps its mode.
    if (folder.privateToUser) MakeOwnFolderPrivate(Root(), host);
  }
  for (const SkeletonFile& file : SkeletonFiles(profile)) driveC.WriteMissingFile(file);
}

Registry& MachineRegistry() { return Prefix::Current().MachineRegistry(); }

namespace {

// CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9, in any case, also with an extension or
// blanks after them ("con.txt", "AUX "): Windows opens the device for such a name, never a folder.
bool IsReservedDeviceName(std::string_view name) {
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

}  // namespace

bool IsUserName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:*?\"<>|") == std::string_view::npos &&
         std::none_of(name.begin(), name.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; }) &&
         !IsReservedDeviceName(name);
}

std::string Prefix::UserName() const {
  if (auto user = EnvOrEmpty("QOV_USER"); !user.empty()) {
    // The name is a folder of C:\Users: a path would lay the profile out anywhere.
    if (!IsUserName(user)) throw std::runtime_error("QOV_USER is no user name: " + user);
    return user;
  }
  if (std::string name = AccountName(); IsUserName(name)) return name;
  if (auto user = EnvOrEmpty("USER"); IsUserName(user)) return user;
  return "user";
}

}  // namespace qov::platform
