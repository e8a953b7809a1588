#include "actions/native/native_folder_names.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "actions/native/native_file_actions.h"
#include "engine/script/wow64_views.h"
#include "engine/services/file_utils.h"
#include "platform/core/task_threads.h"
#include "platform/core/unique_fd.h"
#include "platform/text/text.h"

namespace qov::actions::native_files {
namespace {

thread_local TRemovalCache* removalCache = nullptr;

}  // namespace

std::string FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('\\');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string NameOf(std::string_view path) {
  const std::size_t slash = path.rfind('\\');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool FileExists(std::string_view path) { return engine::WideFileExists(path); }

fs::path HostOf(std::string_view windowsPath) {
  fs::path host;
  platform::ToHostPath(windowsPath, host);
  return host;
}

fs::path HostBelow(const fs::path& folder, std::string_view relative) {
  std::string host = folder.native();
  if (!host.ends_with('/')) host += '/';
  const std::size_t start = host.size();
  host += relative;
  std::replace(host.begin() + static_cast<std::ptrdiff_t>(start), host.end(), '\\', '/');
  return fs::path(std::move(host));
}

// Whether each "\\" of a path parts two of its levels: no empty, "." or ".." part, no "/".
bool HasOneNamePerLevel(std::string_view path) {
  if (path.find('/') != std::string_view::npos) return false;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('\\', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// Whether every level of a relative path is a name the path mapper takes as it is: one name per
// level, none holding a character it refuses (<>:"|?* or a control character).
bool HasPlainNames(std::string_view path) {
  return HasOneNamePerLevel(path) && std::none_of(path.begin(), path.end(), [](char c) {
           return platform::IsInvalidNameChar(static_cast<unsigned char>(c));
         });
}

// The levels of a folder that do not exist yet, deepest first.
std::vector<std::string> MissingFolderLevels(std::string folder) {
  std::vector<std::string> levels;
  folder = engine::RemoveTrailingBackslash(folder);
  // One walk of the path counts them, when its text has a name per level; else each level is
  // looked at in turn.
  std::optional<std::size_t> missing;
  if (HasOneNamePerLevel(folder)) missing = platform::MissingFolderParts(folder);
  while (!folder.empty() && folder.find('\\') != std::string::npos &&
         (missing ? levels.size() < *missing : !engine::DirectoryExistsAnsi(folder))) {
    levels.push_back(folder);
    folder = FolderOf(folder);
  }
  return levels;
}

WinError OpenMappedFile(TMappedFile file, platform::FileAccess access,
                        platform::FileDisposition disposition, platform::File& opened) {
  if (file.Host.empty()) return platform::File::Open(file.Windows, access, disposition, opened);
  return platform::File::OpenMapped(std::move(file.Windows), std::move(file.Host), access,
                                    disposition, opened);
}

std::string FoldName(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      std::u32string folded = platform::DecodeUtf8Lenient(name);
      for (char32_t& letter : folded) letter = platform::LatinUpper(letter);
      key.assign(1, '\x80');
      key.append(reinterpret_cast<const char*>(folded.data()), folded.size() * sizeof(char32_t));
      return key;
    }
    if (byte >= 'a' && byte <= 'z') c = static_cast<char>(byte - 0x20);
  }
  return key;
}

// DeleteFile; during a replay by the file's folder as mapped for the replay, when the file is
// there as spelled (the mapper would give the same paths). Anything else maps the whole path.
WinError DeleteRemovedFile(const std::string& file) {
  if (removalCache) {
    if (const std::optional<TMappedFile> mapped = removalCache->Spelled(file)) {
      const WinError error =
          platform::DeleteFileMapped(mapped->Windows, mapped->Host, &removalCache->Attributes);
      if (error != platform::kErrorFileNotFound && error != platform::kErrorPathNotFound) {
        return error;
      }
    }
  }
  return platform::DeleteFile(file);
}

bool RemoveReplayedFolder(const std::string& folder) {
  if (!removalCache) return false;
  const std::optional<TMappedFile> mapped = removalCache->SpelledFolder(folder);
  return mapped &&
         platform::RemoveDirectoryMapped(mapped->Windows, mapped->Host, removalCache->Closes,
                                         &removalCache->Attributes) == platform::kErrorSuccess;
}

bool ReplayedFolderExists(const std::string& folder) {
  if (removalCache) {
    // One look, following a link as the mapper does; a miss may be the case of a name.
    struct stat info {};
    if (const std::optional<TMappedFile> mapped = removalCache->SpelledFolder(folder);
        mapped && ::stat(mapped->Host.c_str(), &info) == 0) {
      return S_ISDIR(info.st_mode);
    }
  }
  return engine::DirectoryExistsAnsi(folder);
}

std::optional<fs::path> PlainRemovedFile(const std::string& file) {
  if (!removalCache) return std::nullopt;
  std::optional<TMappedFile> mapped = removalCache->Spelled(file);
  struct stat info {};
  if (!mapped || ::lstat(mapped->Host.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      removalCache->Attributes.Attributes(mapped->Host, info) != platform::kFileAttributeArchive) {
    return std::nullopt;
  }
  return std::move(mapped->Host);
}

}  // namespace qov::actions::native_files

namespace qov::actions {

namespace {

// A kept copy that is there as spelled in its mapped folder: its name in that folder, opened once.
struct TKeptName {
  int FolderFd;
  std::string Name;
  std::string Host;
  const std::string* Copy;
};

// A thread for each so many copies, up to a few: the threads wait for the disk, not for a
// processor, and the caller's own thread only waits for them.
constexpr std::size_t kCopiesPerThread = 256;
constexpr std::size_t kMostDeletionThreads = 8;
constexpr std::size_t kNamesPerTask = 32;
// Folders held open at once: a removal may keep copies in thousands of folders, and the process's
// other files (its logs, its stores) must still open meanwhile. A quarter of the open-file limit;
// copies beyond go by path.
std::size_t MostOpenFolders() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 256;
  return static_cast<std::size_t>(limit.rlim_cur / 4);
}

// Unlinks `names` and returns the copies that were not there as spelled. Where the file system
// frees a file's blocks before unlink returns (ext4 with discard waits for the disk), a copy's
// last name is most of its removal's time: several threads wait for the disk at once.
std::vector<const std::string*> UnlinkKeptNames(const std::vector<TKeptName>& names,
                                                platform::AttributeBatch& attributes) {
  std::vector<const std::string*> missing;
  const std::size_t threads = std::min(
      {kMostDeletionThreads, std::size_t{std::max(1U, std::thread::hardware_concurrency())},
       (names.size() + kCopiesPerThread - 1) / kCopiesPerThread});
  // The attribute store is one connection: with one, the names go on this thread.
  if (threads <= 1 || attributes.HasStore()) {
    for (const TKeptName& kept : names) {
      if (::unlinkat(kept.FolderFd, kept.Name.c_str(), 0) == 0) {
        if (attributes.HasStore()) attributes.Forget(kept.Host);
      } else if (errno == ENOENT) {
        missing.push_back(kept.Copy);
      }
    }
    return missing;
  }
  const std::size_t tasks = (names.size() + kNamesPerTask - 1) / kNamesPerTask;
  std::vector<std::vector<const std::string*>> missingPerTask(tasks);
  {
    platform::TaskThreads pool(static_cast<unsigned>(threads));
    const platform::TasksWaited waited(&pool);
    for (std::size_t task = 0; task < tasks; ++task) {
      pool.Run([&names, &missingPerTask, task] {
        const std::size_t end = std::min(names.size(), (task + 1) * kNamesPerTask);
        for (std::size_t i = task * kNamesPerTask; i < end; ++i) {
          if (::unlinkat(names[i].FolderFd, names[i].Name.c_str(), 0) != 0 && errno == ENOENT) {
            missingPerTask[task].push_back(names[i].Copy);
          }
        }
      });
    }
  }
  for (const auto& taskMissing : missingPerTask) {
    missing.insert(missing.end(), taskMissing.begin(), taskMissing.end());
  }
  return missing;
}

}  // namespace

void DeleteKeptFiles(const std::vector<std::string>& copies) {
  platform::AttributeBatch attributes;
  // A copy that is there as spelled in its mapped folder goes by its name in that folder, opened
  // once: the folder's path is not walked again for each of the thousands a removal keeps.
  std::vector<platform::UniqueFd> folders;
  std::vector<TKeptName> names;
  std::vector<const std::string*> byPath;
  std::string folder;
  std::string folderHost;
  int folderFd = -1;
  const std::size_t mostOpenFolders = MostOpenFolders();
  for (const std::string& copy : copies) {
    const std::size_t slash = copy.rfind('\\');
    const std::string_view name =
        slash == std::string::npos ? std::string_view() : std::string_view(copy).substr(slash + 1);
    if (slash != std::string::npos && std::string_view(copy).substr(0, slash) != folder) {
      folder = copy.substr(0, slash);
      std::filesystem::path mapped;
      folderHost = slash > 0 && platform::ToHostPath(folder, mapped) == platform::kErrorSuccess
                       ? mapped.native() + "/"
                       : std::string();
      folderFd = -1;
      if (!folderHost.empty() && folders.size() < mostOpenFolders) {
        folders.emplace_back(::open(folderHost.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        folderFd = folders.back().Get();
      }
    }
    if (folderFd >= 0 && native_files::HasPlainNames(name)) {
      names.push_back({folderFd, std::string(name), folderHost + std::string(name), &copy});
    } else {
      byPath.push_back(&copy);
    }
  }
  const std::vector<const std::string*> missing = UnlinkKeptNames(names, attributes);
  byPath.insert(byPath.end(), missing.begin(), missing.end());
  for (const std::string* copy : byPath) {
    std::filesystem::path mapped;
    if (platform::ToHostPath(*copy, mapped) != platform::kErrorSuccess) continue;
    if (::unlink(mapped.c_str()) == 0 && attributes.HasStore()) attributes.Forget(mapped);
  }
}

using native_files::removalCache;

struct TRemovalFolders::Impl {
  native_files::TRemovalCache Cache;
};

TRemovalFolders::TRemovalFolders() : impl_(std::make_unique<Impl>()) {
  impl_->Cache.Outer = removalCache;
  removalCache = &impl_->Cache;
}

TRemovalFolders::~TRemovalFolders() { removalCache = impl_->Cache.Outer; }

}  // namespace qov::actions
