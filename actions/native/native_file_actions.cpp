#include "actions/native/native_file_actions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "actions/launch/uRunApp.h"
#include "actions/native/native_engine.h"
#include "actions/native/native_undo_names.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_globals.h"
#include "engine/script/system_helpers.h"
#include "engine/script/wow64_views.h"
#include "engine/services/file_utils.h"
#include "engine/services/uRegEx.h"
#include "engine/tracelog/tracelog.h"
#include "platform/faults/faults.h"
#include "platform/files/attributes.h"
#include "platform/files/file_io.h"
#include "platform/files/fs_redirection.h"
#include "platform/files/path_mapper.h"
#include "platform/profile/machine_layout.h"
#include "platform/restart/restart.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace {

namespace fs = std::filesystem;
using platform::WinError;

constexpr std::int64_t kFolderWeight = 1024;
constexpr std::int64_t kFileUndoWeight = 1024;
constexpr std::int64_t kShareUndoWeight = 512;
constexpr std::int64_t kShareSelfRegUndoWeight = 102912;
constexpr std::int64_t kUnregisterUndoWeight = 102400;
constexpr std::int64_t kDeleteFilesWeight = 102400;
constexpr std::int64_t kCopyMoveWeight = 1048576;
constexpr WinError kErrorRequestAborted = 1235;
constexpr std::size_t kCopyBlock = 1 << 20;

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

// A file of a folder that TFolderNames mapped: its Windows path (what faults and messages name)
// and its host path; an empty host path when the file must be mapped the usual way.
struct TMappedFile {
  std::string Windows;
  fs::path Host;
};

WinError OpenMappedFile(TMappedFile file, platform::FileAccess access,
                        platform::FileDisposition disposition, platform::File& opened) {
  if (file.Host.empty()) return platform::File::Open(file.Windows, access, disposition, opened);
  return platform::File::OpenMapped(std::move(file.Windows), std::move(file.Host), access,
                                    disposition, opened);
}

// Opens the source of a copy for reading.
using TSourceOpener = std::function<WinError(platform::File& in)>;

// Copies a file in blocks, reporting each block; a failed copy leaves no partial target behind
// (it must not pass for an installed file).
WinError CopyWithProgress(TNativeActionContext& context, const TSourceOpener& openSource,
                          TMappedFile target) {
  WinError error = platform::kErrorSuccess;
  {
    // The kernel copies without the bytes passing through here, unless a disk-full fault counts
    // them through the file's writes.
    const std::optional<platform::Fault> fault =
        platform::AnyFaults() ? platform::FindFault(target.Windows) : std::nullopt;
    bool inKernel = !(fault && fault->kind == platform::FaultKind::DiskFull);
    platform::File in;
    error = openSource(in);
    if (error != platform::kErrorSuccess) return error;
    platform::File out;
    error = OpenMappedFile(std::move(target), platform::FileAccess::Write,
                           platform::FileDisposition::CreateAlways, out);
    if (error != platform::kErrorSuccess) return error;
    thread_local std::string buffer(kCopyBlock, '\0');
    // The size the source had when opened: a copy that reached it asks the kernel no more. An
    // empty size may be a file that tells its size only by its end.
    const std::uint64_t size = in.SizeAtOpen();
    std::uint64_t copied = 0;
    for (;;) {
      std::size_t got = 0;
      if (inKernel) {
        const ssize_t n =
            ::copy_file_range(in.Descriptor(), nullptr, out.Descriptor(), nullptr, kCopyBlock, 0);
        if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS)) {
          inKernel = false;  // this pair of files cannot: the plain way
          continue;
        }
        if (n < 0) {
          error = platform::WinErrorFromErrno(errno);
          break;
        }
        got = static_cast<std::size_t>(n);
        if (got == 0) break;
        copied += got;
      } else {
        error = in.Read(buffer.data(), buffer.size(), got);
        if (error != platform::kErrorSuccess || got == 0) break;
        error = out.Write(std::string_view(buffer.data(), got));
        if (error != platform::kErrorSuccess) break;
      }
      if (!context.CopyProgress(got)) {
        error = kErrorRequestAborted;
        break;
      }
      if (inKernel && size > 0 && copied >= size) break;
    }
    if (error == platform::kErrorSuccess) error = out.Close();
    if (error != platform::kErrorSuccess) {
      std::error_code ignored;
      fs::remove(out.HostPath(), ignored);
    }
  }
  return error;
}

// Keeps the file at `path` aside under a name of the revision cache folder: a hard link where
// the two are on one file system (the file itself, mode and attributes included), else a copy.
std::string KeepAside(TNativeActionContext& context, const std::string& path) {
  const std::string kept = context.ReserveKeepAsideName();
  const fs::path hostKept = HostOf(kept);
  std::error_code ec;
  fs::remove(hostKept, ec);
  if (::link(HostOf(path).c_str(), hostKept.c_str()) == 0) return kept;
  const WinError error = platform::CopyFile(path, kept, false);
  if (error != platform::kErrorSuccess) {
    throw std::runtime_error("Cannot keep " + path + " aside: error " + std::to_string(error));
  }
  return kept;
}

// Takes the file at `path` out of the way without touching its content, which a hard link kept
// aside may share.
WinError Unlink(const std::string& path) {
  if (const WinError fault = platform::CheckFault(path); fault != platform::kErrorSuccess) {
    return fault;
  }
  if (platform::IsFileInUse(path)) return platform::kErrorSharingViolation;
  if (::unlink(HostOf(path).c_str()) != 0 && errno != ENOENT) {
    return platform::WinErrorFromErrno(errno);
  }
  platform::ForgetHostFileAttributes(HostOf(path));
  return platform::kErrorSuccess;
}

// Puts a kept file back over whatever stands at `path` now (read-only or not: the new file goes
// whole).
WinError RestoreKept(const std::string& path, const std::string& kept) {
  if (!FileExists(kept)) return platform::kErrorSuccess;  // already put back
  const fs::path hostKept = HostOf(kept);
  const fs::path hostPath = HostOf(path);
  struct stat keptStat {};
  struct stat pathStat {};
  if (::stat(hostKept.c_str(), &keptStat) == 0 && ::stat(hostPath.c_str(), &pathStat) == 0 &&
      keptStat.st_dev == pathStat.st_dev && keptStat.st_ino == pathStat.st_ino) {
    // The old file is still in place (killed before it was taken out of the way, or in use and
    // not yet replaced): the kept name is a second one for it, which a rename would leave.
    if (::unlink(hostKept.c_str()) != 0 && errno != ENOENT) {
      return platform::WinErrorFromErrno(errno);
    }
    return platform::kErrorSuccess;
  }
  if (const WinError fault = platform::CheckFault(path); fault != platform::kErrorSuccess) {
    return fault;
  }
  if (platform::IsFileInUse(path)) return platform::kErrorSharingViolation;
  if (::rename(hostKept.c_str(), hostPath.c_str()) == 0) {
    platform::MoveHostFileAttributes(hostKept, hostPath);
    return platform::kErrorSuccess;
  }
  if (errno != EXDEV) return platform::WinErrorFromErrno(errno);
  return platform::MoveFile(kept, path, true, true);
}

bool PerformCreateFolder(TNativeActionContext& context, const TNativeItems& items) {
  if (items.empty()) return true;
  const std::string folder = engine::RemoveTrailingBackslash(items[0]);
  if (!context.StepProgress(folder, kFolderWeight)) return false;
  const bool recorded = RecordFolderUndo(context, folder);
  const TStepResult result = context.Attempt(
      [&]() -> WinError {
        const WinError error = platform::CreateDirectories(folder);
        if (error == platform::kErrorSuccess) return error;
        return engine::DirectoryExistsAnsi(folder) ? platform::kErrorSuccess : error;
      },
      folder);
  if (result != TStepResult::Done && recorded) context.DropLastUndo();
  if (result == TStepResult::Cancelled) return false;
  if (result == TStepResult::Done) context.TraceStep(folder);
  return true;
}

// A name folded the way the path mapper compares names (case ignored, Windows-1252 letters), as
// a key: an ASCII name is its upper-case spelling (no Windows-1252 letter folds to ASCII), any
// other name its folded code points behind a byte no ASCII name holds.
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

// A source or target folder of one action, mapped once: a group's files then need no mapping
// each. A name is looked up as spelled first, as the path mapper does; only a name missing as
// spelled lists the folder, once (a case-insensitive lookup of a missing name needs the whole
// folder). Only this action adds files and folders to its folders while it runs, and it notes
// each one here.
class TFolderNames {
 public:
  struct TEntry {
    std::string Name;
    bool Folder = false;
  };

  // Mapped by the path mapper.
  explicit TFolderNames(const std::string& folder) {
    if (platform::ToHostPath(folder, host_, &windows_) != platform::kErrorSuccess) {
      host_.clear();  // left to the usual mapping, which reports the error
      windows_ = folder;
      return;
    }
    std::error_code ec;
    exists_ = fs::is_directory(host_, ec);
    childrenFollow_ = !platform::RedirectionReachesBelow(folder);
  }

  // The folder `name` of `parent`, from what the parent holds (`entry`, none when it holds no
  // such name): the paths the mapper gives, without a look-up of its own. A name that is missing
  // there keeps its spelling, as in the mapper.
  TFolderNames(const TFolderNames& parent, std::string_view name, const TEntry* entry)
      : host_(parent.host_ / (entry ? std::string_view(entry->Name) : name)),
        windows_(parent.windows_ + "\\" +
                 std::string(entry ? std::string_view(entry->Name) : name)),
        exists_(entry && entry->Folder),
        newInParent_(parent.exists_ && !entry),
        childrenFollow_(parent.childrenFollow_) {}

  bool Exists() const { return exists_; }
  // A folder below this one maps next to its host path (no WOW64 redirection takes it elsewhere).
  bool ChildrenFollow() const { return childrenFollow_; }
  // Missing, in a folder that is there: one folder to make, at the paths known here.
  bool NewInParent() const { return !exists_ && newInParent_; }
  const fs::path& Host() const { return host_; }
  const std::string& Windows() const { return windows_; }
  // The folder is there now (what it holds is looked up as usual).
  void Appeared() { exists_ = true; }
  // The folder was just made: it holds nothing yet.
  void Created() {
    exists_ = true;
    listed_ = true;
    names_.clear();
  }

  // Whether a file (not a folder) of that name, case ignored, is there.
  bool HasFile(std::string_view name) {
    const TEntry* entry = Lookup(name);
    return entry != nullptr && !entry->Folder;
  }

  // The file's paths: the name on disk when there is one, else the name as given.
  TMappedFile File(std::string_view name) {
    if (host_.empty()) return {windows_ + "\\" + std::string(name), {}};
    const TEntry* entry = Lookup(name);
    const std::string actual = entry == nullptr ? std::string(name) : entry->Name;
    return {windows_ + "\\" + actual, host_ / actual};
  }

  // The file's paths as the name is spelled, which most are spelled as on disk: a read that
  // finds nothing there asks File for the name on disk.
  TMappedFile Spelled(std::string_view name) const {
    if (host_.empty()) return {windows_ + "\\" + std::string(name), {}};
    return {windows_ + "\\" + std::string(name), host_ / name};
  }

  void Added(std::string_view name, bool folder = false) {
    names_.try_emplace(FoldName(name), TEntry{std::string(name), folder});
  }

  // The entry of that name, case ignored; none when there is none (nor a folder to look in).
  const TEntry* Lookup(std::string_view name) {
    if (!exists_ || host_.empty()) return nullptr;
    const std::string folded = FoldName(name);
    if (const auto it = names_.find(folded); it != names_.end()) return Preferred(it->second, name);
    if (listed_) return nullptr;
    struct stat info {};
    const fs::path exact = host_ / name;
    if (::lstat(exact.c_str(), &info) == 0) {
      return &names_.try_emplace(folded, TEntry{std::string(name), IsFolder(exact, info)})
                  .first->second;
    }
    List();
    listed_ = true;
    const auto it = names_.find(folded);
    return it == names_.end() ? nullptr : Preferred(it->second, name);
  }

 private:
  static bool IsFolder(const fs::path& path, struct stat& info) {
    return S_ISDIR(info.st_mode) ||
           (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
  }

  // The entry found for `name`, or the name as spelled when that is on disk too (two names that
  // differ only in case): the mapper takes the name as spelled first.
  const TEntry* Preferred(const TEntry& found, std::string_view name) {
    if (found.Name == name) return &found;
    struct stat info {};
    const fs::path exact = host_ / name;
    if (::lstat(exact.c_str(), &info) != 0) return &found;
    exact_ = {std::string(name), IsFolder(exact, info)};
    return &exact_;
  }

  void List() {
    std::error_code ec;
    for (fs::directory_iterator it(host_, ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      std::error_code typeError;
      const bool folder = it->is_directory(typeError);
      // Of names that differ only in case the smallest wins, as in the path mapper.
      auto [at, added] = names_.try_emplace(FoldName(name), TEntry{name, folder});
      if (!added && name < at->second.Name) at->second = {name, folder};
    }
  }

  fs::path host_;
  std::string windows_;
  bool exists_ = false;
  bool newInParent_ = false;
  bool childrenFollow_ = false;
  bool listed_ = false;  // names_ holds every entry
  std::unordered_map<std::string, TEntry> names_;
  TEntry exact_;
};

// The folders one action has mapped, by their path with case ignored (two spellings of one
// folder share what is known of it). A folder whose parent is known follows from the parent's
// names; the parent is mapped for it once. The folders used least recently are let go when there
// are many: mapped again, a folder gives the same answer, since what this action added is on disk.
class TFolderCache {
 public:
  // `mappedNow` (when given) tells whether the folder was mapped by this call. The reference
  // holds until this cache has been asked for kKept more folders.
  TFolderNames& Folder(const std::string& folder, bool* mappedNow = nullptr) {
    std::string key = FoldName(folder);
    if (const auto it = folders_.find(key); it != folders_.end()) {
      if (mappedNow) *mappedNow = false;
      it->second.LastUse = ++uses_;
      return it->second.Names;
    }
    if (mappedNow) *mappedNow = true;
    Trim();
    const std::size_t slash = folder.rfind('\\');
    // Below a drive's root, by the parent, when the text is a plain path.
    if (slash != std::string::npos && folder.find('\\') < slash && HasOneNamePerLevel(folder) &&
        HasPlainNames(std::string_view(folder).substr(slash + 1))) {
      TFolderNames& parent = Mapped(folder.substr(0, slash));
      if (parent.Exists() && parent.ChildrenFollow()) {
        const std::string_view name = std::string_view(folder).substr(slash + 1);
        return Insert(std::move(key), TFolderNames(parent, name, parent.Lookup(name)));
      }
    }
    return Insert(std::move(key), TFolderNames(folder));
  }

  // The paths of a file as spelled below its folder or the one above that, when that is known,
  // there, and maps its children next to it; none otherwise. Most files are spelled as on disk:
  // when the file is there so, these are the paths the mapper gives, without a look-up.
  std::optional<TMappedFile> Spelled(const std::string& path) {
    std::size_t slash = path.rfind('\\');
    for (int up = 0; up < 2 && slash != std::string::npos && slash > 0; ++up) {
      const auto it = folders_.find(FoldName(std::string_view(path).substr(0, slash)));
      if (it != folders_.end()) {
        const TFolderNames& known = it->second.Names;
        const std::string rest = path.substr(slash + 1);
        if (!known.Exists() || !known.ChildrenFollow() || known.Host().empty() ||
            !HasPlainNames(rest)) {
          return std::nullopt;
        }
        it->second.LastUse = ++uses_;
        std::string hostRest = rest;
        std::replace(hostRest.begin(), hostRest.end(), '\\', '/');
        return TMappedFile{known.Windows() + "\\" + rest, known.Host() / hostRest};
      }
      slash = path.rfind('\\', slash - 1);
    }
    return std::nullopt;
  }

  // A folder made at the paths its names hold: noted in the folders above it that are known,
  // up to one that was there before (a folder made with its missing parents made them too).
  void Made(const std::string& folder, TFolderNames& names) {
    names.Created();
    std::string_view path = folder;
    std::string name = LastPart(names.Windows());
    for (std::size_t slash = path.rfind('\\'); slash != std::string_view::npos;
         slash = path.rfind('\\')) {
      path = path.substr(0, slash);
      const auto it = folders_.find(FoldName(path));
      if (it == folders_.end()) return;
      TFolderNames& above = it->second.Names;
      const bool wasThere = above.Exists();
      above.Appeared();
      above.Added(name, true);
      if (wasThere) return;
      name = LastPart(above.Windows());
    }
  }

 private:
  static constexpr std::uint64_t kKept = 256;

  struct TCached {
    TFolderNames Names;
    std::uint64_t LastUse = 0;
  };

  // A folder mapped by the path mapper, or the one known.
  TFolderNames& Mapped(const std::string& folder) {
    std::string key = FoldName(folder);
    if (const auto it = folders_.find(key); it != folders_.end()) {
      it->second.LastUse = ++uses_;
      return it->second.Names;
    }
    return Insert(std::move(key), TFolderNames(folder));
  }

  static std::string LastPart(const std::string& windowsPath) {
    return windowsPath.substr(windowsPath.rfind('\\') + 1);
  }

  TFolderNames& Insert(std::string key, TFolderNames names) {
    TCached& cached =
        folders_.insert_or_assign(std::move(key), TCached{std::move(names), 0}).first->second;
    cached.LastUse = ++uses_;
    return cached.Names;
  }

  // Lets go of the folders not used in the last kKept look-ups, once there are twice as many.
  void Trim() {
    if (folders_.size() < 2 * kKept) return;
    std::erase_if(folders_,
                  [&](const auto& entry) { return entry.second.LastUse + kKept < uses_; });
  }

  std::unordered_map<std::string, TCached> folders_;
  std::uint64_t uses_ = 0;
};

// The folder of the files one replay deletes last, mapped once for them (TRemovalFolders): an
// uninstall deletes the files of a folder one after the other. Another folder, or the same with
// the thread's WOW64 redirection switched, is mapped anew.
class TRemovalCache {
 public:
  // The file's paths as spelled below its folder; none when the folder is missing, its children
  // may map elsewhere, or the name is not one the mapper takes as it is.
  std::optional<TMappedFile> Spelled(const std::string& file) {
    const std::size_t slash = file.rfind('\\');
    if (slash == std::string::npos || slash == 0) return std::nullopt;
    const std::string_view folder(file.data(), slash);
    const bool redirected = platform::FsRedirectedOnThisThread();
    if (!names_ || folder != text_ || redirected != redirected_) {
      text_ = folder;
      redirected_ = redirected;
      names_.emplace(text_);
    }
    const std::string_view name = std::string_view(file).substr(slash + 1);
    if (!names_->Exists() || !names_->ChildrenFollow() || names_->Host().empty() ||
        !HasPlainNames(name)) {
      return std::nullopt;
    }
    std::string host = names_->Host().native();
    std::string windows = names_->Windows();
    if (!host.ends_with('/')) host += '/';
    if (!windows.ends_with('\\')) windows += '\\';
    host += name;
    windows += name;
    return TMappedFile{std::move(windows), fs::path(std::move(host))};
  }

  // The prefix's attribute store, looked for once for the walk (a store another process makes
  // meanwhile is not read).
  platform::AttributeBatch Attributes;
  TRemovalCache* Outer = nullptr;

 private:
  std::string text_;
  bool redirected_ = false;
  std::optional<TFolderNames> names_;
};

thread_local TRemovalCache* removalCache = nullptr;

// "Create Folder" of a folder new in one that is there, at the paths its names hold: the nested
// action's trace, progress, undo entry and retry question, without mapping the path again.
// Anything but a plain mkdir takes the action's own road, which gives the answers it always gave.
// `fileUndo` (when given): the undo entry of the file about to go into the folder, written with
// the folder's in one write; `fileRecorded` tells whether it stays written.
bool CreateNewFolder(TNativeActionContext& context, const std::string& folder, TFolderNames& names,
                     const TNativeUndoStep* fileUndo, bool& fileRecorded) {
  engine::WriteTraceLog("        <Create Folder>");
  if (!context.StepProgress(folder, 0)) return false;
  const TNativeUndoStep folderUndo{kUndoDeleteFolder, {folder}, kFolderWeight};
  if (fileUndo) {
    context.RecordUndos(std::array{folderUndo, *fileUndo});
  } else {
    context.RecordUndos(std::span(&folderUndo, 1));
  }
  bool wasThere = false;
  const TStepResult result = context.Attempt(
      [&]() -> WinError {
        if (const WinError fault = platform::CheckFault(names.Windows());
            fault != platform::kErrorSuccess) {
          return fault;
        }
        if (::mkdir(names.Host().c_str(), 0755) == 0) return platform::kErrorSuccess;
        wasThere = errno == EEXIST && engine::DirectoryExistsAnsi(folder);
        if (wasThere) return platform::kErrorSuccess;
        const WinError error = platform::CreateDirectories(folder);
        if (error == platform::kErrorSuccess) return error;
        return engine::DirectoryExistsAnsi(folder) ? platform::kErrorSuccess : error;
      },
      folder);
  // A folder that came meanwhile is not the install's to remove; the file's entry then goes too,
  // and is written again when its step comes.
  fileRecorded = fileUndo && result == TStepResult::Done && !wasThere;
  if (result != TStepResult::Done || wasThere) {
    if (fileUndo) context.DropLastUndo();
    context.DropLastUndo();
  }
  if (result == TStepResult::Cancelled) return false;
  if (result == TStepResult::Done) context.TraceStep(folder);
  engine::WriteTraceLog("        </Create Folder>");
  return true;
}

// `mappedNow`: the names were made this moment, so the folder's absence needs no second look.
// `fileUndo`, `fileRecorded`: as CreateNewFolder's (the entry is written only with a folder made).
bool EnsureFolder(TNativeActionContext& context, TFolderCache& folders, const std::string& folder,
                  TFolderNames& names, bool mappedNow, const TNativeUndoStep* fileUndo,
                  bool& fileRecorded) {
  fileRecorded = false;
  if (names.Exists()) return true;
  if (!mappedNow && engine::DirectoryExistsAnsi(folder)) {
    names = TFolderNames(folder);  // it came meanwhile: look at it again
    return true;
  }
  if (mappedNow && names.NewInParent()) {
    if (!CreateNewFolder(context, folder, names, fileUndo, fileRecorded)) return false;
  } else if (!context.RunNested("Create Folder", {folder})) {
    return false;
  }
  folders.Made(folder, names);
  return true;
}

WinError IncrementSharedCount(const std::string& target, bool existedBefore) {
  std::uint32_t count = 0;
  std::int32_t error = 0;
  const auto root = engine::kHkeyLocalMachine;
  if (engine::RegistryReadDWord(root, kSharedDllsKey, target, count, error)) {
    ++count;
  } else {
    count = existedBefore ? 2 : 1;
  }
  error = 0;
  engine::RegistryWriteDWord(root, kSharedDllsKey, target, count, error);
  return error;
}

// One more user of a shared file; false when cancelled.
bool CountSharedUse(TNativeActionContext& context, const std::string& target, bool existed,
                    bool permanent, bool selfRegistering) {
  const std::string object = "HKEY_LOCAL_MACHINE\\" + std::string(kSharedDllsKey) + "\\" + target;
  if (!permanent && context.UndoLogging()) {
    // The count as it was (empty: none), which a rollback puts back exactly.
    std::uint32_t count = 0;
    std::int32_t error = 0;
    const std::string before =
        engine::RegistryReadDWord(engine::kHkeyLocalMachine, kSharedDllsKey, target, count, error)
            ? std::to_string(count)
            : std::string();
    context.RecordUndo(selfRegistering ? kUndoUnshareSelfRegFile : kUndoUnshareFile,
                       {target, before},
                       selfRegistering ? kShareSelfRegUndoWeight : kShareUndoWeight);
  }
  const TStepResult shared =
      context.Attempt([&] { return IncrementSharedCount(target, existed); }, object);
  if (shared == TStepResult::Cancelled) return false;
  if (shared == TStepResult::Skipped && !permanent && context.UndoLogging()) {
    context.DropLastUndo();
  }
  if (shared == TStepResult::Done) context.TraceStep("share " + target, 10);
  return context.StepProgress(object, 0);
}

struct TInstallOptions {
  std::uint32_t Attributes = platform::kFileAttributeNormal;
  bool Vital = false;
  bool SelfRegister = false;
  bool Shared = false;
  bool Permanent = false;
  bool OnlyIfMissing = false;
  // "Copy/Move Local Files": the source is a file of the machine (named in the questions), moved
  // when Move is set.
  bool LocalSource = false;
  bool Move = false;
};

bool HasExeExtension(std::string_view path) {
  return path.size() >= 4 &&
         platform::AsciiEqualsIgnoringCase(path.substr(path.size() - 4), ".EXE");
}

std::string Regsvr32Program() {
  std::string system;
  engine::GetShellFolderPath(platform::kCsidlSystem, system);
  return engine::AppendBackslash(system) + "regsvr32.exe";
}

std::string Regsvr32Arguments(std::string_view file, bool doRegister) {
  return "\"" + std::string(file) + "\"" + (doRegister ? " /s" : " /u /s");
}

// The command that registers a COM server file: a program registers itself, a library through
// regsvr32 of the system folder.
std::string RegistrationCommand(std::string_view file, bool doRegister) {
  if (HasExeExtension(file)) {
    return "\"" + std::string(file) + "\"" + (doRegister ? " /regserver" : " /unregserver");
  }
  return "\"" + Regsvr32Program() + "\" " + Regsvr32Arguments(file, doRegister);
}

// The target platform of one registration, put back however the call ends.
class TTargetPlatformScope {
 public:
  explicit TTargetPlatformScope(std::string platform)
      : saved_(std::exchange(engine::TargetPlatform, std::move(platform))) {}
  ~TTargetPlatformScope() { engine::TargetPlatform = std::move(saved_); }
  TTargetPlatformScope(const TTargetPlatformScope&) = delete;
  TTargetPlatformScope& operator=(const TTargetPlatformScope&) = delete;

 private:
  std::string saved_;
};

// Registers (or unregisters) an installed COM server file; its outcome never fails the action.
// A library is registered by regsvr32 for its image's platform, waited for.
void RunRegistration(const std::string& file, bool doRegister) {
  if (HasExeExtension(file)) {
    engine::RegisterExeServer(file, doRegister);
    return;
  }
  const TTargetPlatformScope platform(engine::IsNonX86Executable(file) ? "x64" : "Win32");
  ShellExecuteAndWait(Regsvr32Program(), Regsvr32Arguments(file, doRegister), FolderOf(file), false,
                      true);
}

// Self-registration of a file just installed; one that replaces another only at the next
// restart registers then, through RunOnce.
void SelfRegister(TNativeActionContext& context, const std::string& target,
                  const std::string& destination, bool atRestart, bool record) {
  context.StepProgress("regsvr32 " + target, 0);
  if (atRestart) {
    // The RunOnce entry, as a value the undo takes back (a rollback before the restart must not
    // unregister the file still in place).
    const TTargetPlatformScope platform(engine::IsNonX86Executable(destination) ? "x64" : "Win32");
    const bool allUsers = engine::IsTrueText(engine::GetScriptVariable("ALLUSERS"));
    context.RunNested(
        "Write Registry",
        {record ? "FALSE" : "TRUE", allUsers ? "2" : "1", std::string(platform::kRunOnceKey),
         engine::NewGuidString().substr(1, 8), RegistrationCommand(target, true), "STRING"});
  } else {
    // Recorded ahead of the registration, which writes to the registry.
    if (record) context.RecordUndo(kUndoUnregisterFile, {target}, kUnregisterUndoWeight);
    RunRegistration(target, true);
  }
  context.TraceStep("regsvr32 " + target, 10);
}

// One file of a group: the overwrite rules, the undo entry ahead of the change, the copy with
// its retry question, the shared count and the attributes.
TFileOutcome InstallOneFile(TNativeActionContext& context, const std::string& source,
                            const std::string& target, const TInstallOptions& options,
                            TFolderCache& folders) {
  if (!context.StepProgress(target, 0)) return TFileOutcome::Cancelled;
  const std::string folder = FolderOf(target);
  const std::string name = NameOf(target);
  bool mappedNow = false;
  TFolderNames& targetNames = folders.Folder(folder, &mappedNow);
  // A link to nothing is no file: the new one takes its place, and the removal takes that.
  const bool existed = targetNames.HasFile(name) && FileExists(target);
  if (options.OnlyIfMissing && existed) return TFileOutcome::Skipped;
  bool overwrite = true;
  if (existed && context.AskOverwrite(source, target, overwrite)) return TFileOutcome::Cancelled;
  if (!overwrite) {
    // A shared file kept as it is still gains a user, or the first uninstall would take it
    // from the other products that count on it.
    if (options.Shared && existed &&
        !CountSharedUse(context, target, existed, options.Permanent, options.SelfRegister)) {
      return TFileOutcome::Cancelled;
    }
    if (!options.Vital) return TFileOutcome::Skipped;
    context.NoteVitalFileKept(target);
    return TFileOutcome::Failed;
  }
  const bool logging = !options.Permanent && context.UndoLogging();
  // A shared file's own undo is its count's; but the file it replaces is kept aside all the same,
  // and a new one is deleted by a rollback that comes before its count (the commit drops that
  // entry: from then on the count decides).
  const bool record = logging && (!options.Shared || !existed);
  // A new file's entry, which a folder made for it writes with its own.
  const TNativeUndoStep newFileUndo{kUndoDeleteFile, {target}, kFileUndoWeight};
  const bool newFile = record && !options.Move && !existed;
  bool newFileRecorded = false;
  if (!EnsureFolder(context, folders, folder, targetNames, mappedNow,
                    newFile ? &newFileUndo : nullptr, newFileRecorded)) {
    if (newFileRecorded) context.DropLastUndo();
    return TFileOutcome::Cancelled;
  }
  const std::string sourceName = NameOf(source);
  // The source as spelled first; only a name missing as spelled is looked for in its folder.
  const TSourceOpener openSource = [&](platform::File& in) {
    if (std::optional<TMappedFile> spelledSource = folders.Spelled(source)) {
      const WinError error = OpenMappedFile(std::move(*spelledSource), platform::FileAccess::Read,
                                            platform::FileDisposition::OpenExisting, in);
      if (error != platform::kErrorFileNotFound && error != platform::kErrorPathNotFound) {
        return error;
      }
    }
    TFolderNames& sourceNames = folders.Folder(FolderOf(source));
    const TMappedFile spelled = sourceNames.Spelled(sourceName);
    const WinError error = OpenMappedFile(spelled, platform::FileAccess::Read,
                                          platform::FileDisposition::OpenExisting, in);
    if (error != platform::kErrorFileNotFound || spelled.Host.empty()) return error;
    const TMappedFile found = sourceNames.File(sourceName);
    if (found.Host == spelled.Host) return error;
    return OpenMappedFile(found, platform::FileAccess::Read,
                          platform::FileDisposition::OpenExisting, in);
  };

  const bool inUse = existed && platform::IsFileInUse(target);
  std::string destination = target;
  std::string kept;
  int recorded = 0;
  if (inUse) {
    // The copy waits beside the file and replaces it at the next restart. The file in use is
    // kept aside too (a second name for it): an undo after the restart puts it back over the
    // new one, an undo before it lets go of the second name.
    if (logging) {
      kept = KeepAside(context, target);
      context.RecordUndo(options.Shared ? kUndoRestoreSharedFile : kUndoRestoreFile, {target, kept},
                         kFileUndoWeight);
      ++recorded;
    }
    destination = context.ReserveKeepAsideName();
    if (!options.Permanent) {
      context.RecordUndo(kUndoCancelFileReplace, {destination, target}, kFileUndoWeight);
      ++recorded;
    }
  } else if (existed && logging) {
    kept = KeepAside(context, target);
    context.RecordUndo(options.Shared ? kUndoRestoreSharedFile : kUndoRestoreFile, {target, kept},
                       kFileUndoWeight);
    ++recorded;
  } else if (record && !options.Move) {
    if (!newFileRecorded) context.RecordUndo(kUndoDeleteFile, {target}, kFileUndoWeight);
    ++recorded;
  }
  if (options.Move && !options.Permanent && context.UndoLogging()) {
    // Undone first: the file goes back where it came from, not away.
    context.RecordUndo(kUndoMoveFileBack, {destination, source}, kFileUndoWeight);
    ++recorded;
  }

  bool firstAttempt = true;
  const TStepResult result = context.Attempt(
      [&]() -> WinError {
        // A retry looks again: the file may have come meanwhile.
        const bool look = existed || !firstAttempt;
        firstAttempt = false;
        if (!inUse && look && FileExists(target)) {
          if (const WinError error = Unlink(target); error != platform::kErrorSuccess) {
            return error;
          }
        }
        if (options.Move) return platform::MoveFile(source, destination, true, true);
        return CopyWithProgress(context, openSource,
                                inUse ? TMappedFile{destination, {}} : targetNames.File(name));
      },
      options.LocalSource ? source + "\r->\r" + destination : destination);
  if (result != TStepResult::Done) {
    // Nothing of this file stays: the old one goes back where it was.
    if (!kept.empty()) RestoreKept(target, kept);
    if (inUse) platform::DeleteFile(destination);
    for (; recorded > 0; --recorded) context.DropLastUndo();
    if (result == TStepResult::Cancelled) return TFileOutcome::Cancelled;
    return options.Vital ? TFileOutcome::Failed : TFileOutcome::Skipped;
  }
  targetNames.Added(name);
  if (inUse) {
    platform::MoveFileAtRestart(destination, target, true);
    context.SetRebootRequired();
  }
  if (options.SelfRegister) {
    SelfRegister(context, target, destination, inUse,
                 !options.Permanent && !options.Shared && context.UndoLogging());
  }
  if (options.Shared &&
      !CountSharedUse(context, target, existed, options.Permanent, options.SelfRegister)) {
    return TFileOutcome::Cancelled;
  }
  if (options.Attributes != platform::kFileAttributeNormal) {
    const TStepResult attributes = context.Attempt(
        [&] { return platform::SetFileAttributes(destination, options.Attributes); }, destination);
    if (attributes == TStepResult::Cancelled) return TFileOutcome::Cancelled;
    if (attributes == TStepResult::Done) context.TraceStep("attributes " + target, 10);
  }
  return TFileOutcome::Installed;
}

bool PerformInstallFiles(TNativeActionContext& context, const TNativeItems& items) {
  if (items.size() < 10) return true;
  context.SetByteProgress(true);
  TInstallOptions options;
  if (engine::IsTrueText(items[2])) options.Attributes |= platform::kFileAttributeReadOnly;
  if (engine::IsTrueText(items[3])) options.Attributes |= platform::kFileAttributeHidden;
  if (engine::IsTrueText(items[4])) options.Attributes |= platform::kFileAttributeSystem;
  options.Vital = engine::IsTrueText(items[5]);
  options.SelfRegister = engine::IsTrueText(items[6]);
  options.Shared = engine::IsTrueText(items[7]);
  options.Permanent = engine::IsTrueText(items[8]);
  options.OnlyIfMissing = engine::IsTrueText(items[9]);
  const std::string folder = engine::AppendBackslash(engine::RemoveTrailingBackslash(items[1]));
  TFolderCache folders;
  for (const auto& [relative, subFolder] : FileGroup(items[0])) {
    const std::string source = FileGroupSource(relative);
    const std::string targetFolder =
        subFolder.empty() ? folder : engine::AppendBackslash(folder + subFolder);
    const std::string target = targetFolder + NameOf(relative);
    switch (InstallOneFile(context, source, target, options, folders)) {
      case TFileOutcome::Cancelled:
      case TFileOutcome::Failed:
        return false;
      case TFileOutcome::Skipped:
        break;
      case TFileOutcome::Installed:
        context.TraceStep(target);
        break;
    }
  }
  return true;
}

bool PerformDeleteFiles(TNativeActionContext& context, const TNativeItems& items) {
  if (items.size() < 2) return true;
  const std::string path = engine::AppendBackslash(items[0]) + items[1];
  if (!context.StepProgress(path, kDeleteFilesWeight)) return false;
  const std::vector<std::string> files = engine::FindFilesByMask(path, false);
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    const std::string& file = *it;
    std::string kept;
    if (context.UndoLogging()) {
      // A deleted file comes back with a rollback, and with nothing else.
      kept = KeepAside(context, file);
      context.RecordUndo(kUndoRestoreDeletedFile, {file, kept}, kFileUndoWeight);
    }
    if (Unlink(file) != platform::kErrorSuccess && !kept.empty()) {
      platform::DeleteFile(kept);
      context.DropLastUndo();
    }
  }
  context.TraceStep(path);
  return true;
}

bool UndoDeleteFolder(TNativeActionContext& context, const TNativeItems& items,
                      std::int64_t weight) {
  for (const std::string& folder : items) {
    if (!engine::DirectoryExistsAnsi(folder)) continue;
    const fs::path host = HostOf(folder);
    std::error_code ec;
    // A folder that holds anything stays, and the trace says so: the entry's heading alone
    // would read as if it went.
    if (!fs::is_empty(host, ec) || ec) {
      context.TraceStep(folder + std::string(kKeptNotEmpty), 10);
      continue;
    }
    const TStepResult result = context.Attempt(
        [&]() -> WinError {
          const WinError error = platform::RemoveDirectory(folder);
          return error == platform::kErrorFileNotFound ? platform::kErrorSuccess : error;
        },
        folder);
    if (result == TStepResult::Cancelled) return false;
    if (result == TStepResult::Done) context.TraceStep(folder, 10);
  }
  context.StepProgress(items.empty() ? std::string() : items.front(), weight);
  return true;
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

// Deletes a file the install added; one in use goes at the next restart.
TStepResult RemoveInstalledFile(TNativeActionContext& context, const std::string& file) {
  return context.Attempt(
      [&]() -> WinError {
        // Most files are there and go at the first try: only a failure asks whether it was.
        WinError error = DeleteRemovedFile(file);
        if (error == platform::kErrorSuccess || !FileExists(file)) return platform::kErrorSuccess;
        if (error == platform::kErrorAccessDenied) {
          // Read-only: cleared first, only then (most files are not, and the attributes go with
          // the file).
          platform::SetFileAttributes(file, platform::kFileAttributeNormal);
          error = platform::DeleteFile(file);
        }
        if (error == platform::kErrorSuccess || error == platform::kErrorFileNotFound) {
          return platform::kErrorSuccess;
        }
        if (error == platform::kErrorSharingViolation) {
          bool moved = false;
          if (engine::ClearTargetFile(file, true, moved)) {
            engine::ScheduleDeleteAtReboot(file);
          }
          context.SetRebootRequired();
          return platform::kErrorSuccess;
        }
        return error;
      },
      file);
}

bool UndoDeleteFile(TNativeActionContext& context, const TNativeItems& items, std::int64_t weight) {
  if (items.empty()) return true;
  const TStepResult result = RemoveInstalledFile(context, items[0]);
  return EndUndoStep(context, result, items[0], weight, 10);
}

bool UndoRestoreFile(TNativeActionContext& context, const TNativeItems& items,
                     std::int64_t weight) {
  if (items.size() < 2) return true;
  const TStepResult result =
      context.Attempt([&] { return RestoreKept(items[0], items[1]); }, items[0]);
  return EndUndoStep(context, result, items[0], weight, 10);
}

// A shared file replaced, or a file "Delete Files" deleted: only a rollback puts it back.
bool UndoRestoreSharedFile(TNativeActionContext& context, const TNativeItems& items,
                           std::int64_t weight) {
  if (items.size() < 2) return true;
  if (context.RollingBack()) return UndoRestoreFile(context, items, weight);
  // Not put back by an uninstall: only the copy goes.
  if (FileExists(items[1])) platform::DeleteFile(items[1]);
  return EndUndoStep(context, TStepResult::Skipped, items[0], weight, 10);
}

bool UndoCancelFileReplace(TNativeActionContext& context, const TNativeItems& items,
                           std::int64_t weight) {
  if (items.size() < 2) return true;
  platform::CancelMoveFileAtRestart(items[0]);
  platform::DeleteFile(items[0]);
  context.TraceStep(items[1], 10);
  context.StepProgress(items[1], weight);
  return true;
}

bool UndoUnshareFile(TNativeActionContext& context, const TNativeItems& items,
                     std::int64_t weight) {
  if (items.empty()) return true;
  const std::string& file = items[0];
  const std::string object = "HKEY_LOCAL_MACHINE\\" + std::string(kSharedDllsKey) + "\\" + file;
  context.StepProgress(object, weight);
  const auto root = engine::kHkeyLocalMachine;
  if (!engine::RegistryValueExists(root, kSharedDllsKey, file)) return true;
  std::uint32_t count = 10000;
  std::int32_t error = 0;
  if (!engine::RegistryReadDWord(root, kSharedDllsKey, file, count, error)) count = 10000;
  count = count == 0 ? 0 : count - 1;
  // A rollback puts the count back as it was before the install (none at all for a file that
  // nobody counted), an uninstall takes one user off.
  std::uint32_t kept = count;
  bool remove = count == 0;
  if (context.RollingBack() && items.size() > 1) {
    remove = items[1].empty();
    if (!remove) {
      try {
        kept = static_cast<std::uint32_t>(std::stoul(items[1]));
      } catch (...) {
        kept = count;
      }
    }
  }
  // The last user's file goes before its count: a replay killed in between finds the count and
  // finishes the job.
  TStepResult removed = TStepResult::Skipped;
  if (count == 0) {
    removed = RemoveInstalledFile(context, file);
    if (removed == TStepResult::Cancelled) return false;
  }
  const TStepResult written = context.Attempt(
      [&]() -> WinError {
        std::int32_t e = 0;
        if (!remove) {
          engine::RegistryWriteDWord(root, kSharedDllsKey, file, kept, e);
        } else {
          engine::RegistryDeleteValue(root, kSharedDllsKey, file, e);
        }
        return e;
      },
      object);
  if (written == TStepResult::Cancelled) return false;
  if (removed == TStepResult::Done) context.TraceStep(file, 10);
  return true;
}

bool UndoUnregisterFile(TNativeActionContext& context, const TNativeItems& items,
                        std::int64_t weight) {
  if (items.empty()) return true;
  context.StepProgress("unregsvr32 " + items[0], weight);
  if (FileExists(items[0])) RunRegistration(items[0], false);
  context.TraceStep(engine::FormatCommaText(items));
  return true;
}

bool UndoUnshareSelfRegFile(TNativeActionContext& context, const TNativeItems& items,
                            std::int64_t weight) {
  if (items.empty()) return true;
  const std::string& file = items[0];
  const auto root = engine::kHkeyLocalMachine;
  std::uint32_t count = 10000;
  std::int32_t error = 0;
  if (engine::RegistryValueExists(root, kSharedDllsKey, file) &&
      engine::RegistryReadDWord(root, kSharedDllsKey, file, count, error) && count <= 1 &&
      FileExists(file)) {
    // The last user: the server is unregistered before the file goes.
    context.StepProgress("unregsvr32 " + file, 0);
    RunRegistration(file, false);
  }
  return UndoUnshareFile(context, items, weight);
}

// A moved file goes back to its source. When the source's folder is gone, an uninstall deletes
// it as any file the install added; a rollback makes the folder again, since the file is still
// the user's only copy, and leaves the file where it is when the move back fails.
bool UndoMoveFileBack(TNativeActionContext& context, const TNativeItems& items,
                      std::int64_t weight) {
  if (items.size() < 2) return true;
  const std::string& moved = items[0];
  const std::string& source = items[1];
  if (!FileExists(moved)) return EndUndoStep(context, TStepResult::Skipped, moved, weight);
  TStepResult result = TStepResult::Done;
  const std::string folder = FolderOf(source);
  const bool rollingBack = context.RollingBack();
  if (rollingBack && !engine::DirectoryExistsAnsi(folder)) engine::ForceDirectoriesAnsi(folder);
  if (rollingBack || engine::DirectoryExistsAnsi(folder)) {
    result = context.Attempt([&] { return platform::MoveFile(moved, source, true, true); },
                             moved + "\r->\r" + source);
  } else {
    result = RemoveInstalledFile(context, moved);
  }
  return EndUndoStep(context, result, moved + " -> " + source, weight, 10);
}

bool HasWildcard(std::string_view text) { return text.find_first_of("?*") != std::string::npos; }

// "Copy/Move Local Files" items: source folder, mask, target folder, copy, recurse, new name.
std::vector<std::string> LocalFiles(const TNativeItems& items) {
  return engine::FindFilesByMask(engine::AppendBackslash(items[0]) + items[1],
                                 engine::IsTrueText(items[4]));
}

bool PerformCopyMoveFiles(TNativeActionContext& context, const TNativeItems& items) {
  if (items.size() < 6) return true;
  const std::string sourceFolder = engine::AppendBackslash(items[0]);
  const std::string targetFolder = engine::AppendBackslash(items[2]);
  const std::string newName = HasWildcard(items[1]) || HasWildcard(items[5]) ? "" : items[5];
  const std::string text = sourceFolder + items[1] + " -> " + targetFolder;
  if (!context.Delayed() && !context.StepProgress(text, kCopyMoveWeight)) return false;
  TInstallOptions options;
  options.LocalSource = true;
  options.Move = !engine::IsTrueText(items[3]);
  TFolderCache folders;
  for (const std::string& file : LocalFiles(items)) {
    // The file's folder below the source folder, kept below the target folder.
    std::string below = FolderOf(file);
    below = below.size() > sourceFolder.size() ? below.substr(sourceFolder.size()) + "\\" : "";
    const std::string target = targetFolder + below + (newName.empty() ? NameOf(file) : newName);
    switch (InstallOneFile(context, file, target, options, folders)) {
      case TFileOutcome::Cancelled:
        return false;
      case TFileOutcome::Failed:
      case TFileOutcome::Skipped:
        break;
      case TFileOutcome::Installed:
        context.TraceStep(file + " -> " + target);
        break;
    }
  }
  context.TraceStep(text);
  return true;
}

// Queued, the action weighs the bytes it will copy.
std::int64_t CopyMoveQueueWeight(const TNativeItems& items) {
  if (items.size() < 6) return 0;
  const engine::TFsRedirectionOff redirection(false);
  std::int64_t bytes = 0;
  for (const std::string& file : LocalFiles(items)) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(HostOf(file), ec);
    if (!ec) bytes += static_cast<std::int64_t>(size);
  }
  return bytes;
}

constexpr TNativeActionRow kActionRows[] = {
    {"Install Files", 0, PerformInstallFiles},
    {"Create Folder", kFolderWeight, PerformCreateFolder},
    {"Delete Files", kDeleteFilesWeight, PerformDeleteFiles},
    {"Copy/Move Local Files", kCopyMoveWeight, PerformCopyMoveFiles, CopyMoveQueueWeight},
};

constexpr TNativeUndoRow kUndoRows[] = {
    {kUndoDeleteFolder, UndoDeleteFolder},
    {kUndoDeleteFile, UndoDeleteFile},
    {.Name = kUndoRestoreFile, .Undo = UndoRestoreFile, .Durable = true},
    {.Name = kUndoRestoreSharedFile, .Undo = UndoRestoreSharedFile, .Durable = true},
    {.Name = kUndoRestoreDeletedFile, .Undo = UndoRestoreSharedFile, .Durable = true},
    {kUndoCancelFileReplace, UndoCancelFileReplace},
    {.Name = kUndoUnshareFile, .Undo = UndoUnshareFile, .Durable = true},
    {.Name = kUndoUnshareSelfRegFile, .Undo = UndoUnshareSelfRegFile, .Durable = true},
    {kUndoUnregisterFile, UndoUnregisterFile},
    {kUndoMoveFileBack, UndoMoveFileBack},
};

}  // namespace

struct TRemovalFolders::Impl {
  TRemovalCache Cache;
};

TRemovalFolders::TRemovalFolders() : impl_(std::make_unique<Impl>()) {
  impl_->Cache.Outer = removalCache;
  removalCache = &impl_->Cache;
}

TRemovalFolders::~TRemovalFolders() { removalCache = impl_->Cache.Outer; }

bool RecordFolderUndo(TNativeActionContext& context, const std::string& folder) {
  std::vector<std::string> levels = MissingFolderLevels(folder);
  // The levels above that another product made are this one's too: the last one out removes
  // them. A user's folder is in no product's log.
  std::string above =
      levels.empty() ? engine::RemoveTrailingBackslash(folder) : FolderOf(levels.back());
  while (above.find('\\') != std::string::npos &&
         ProductMadeObjects().Folders.count(platform::AsciiUpper(above))) {
    levels.push_back(above);
    above = FolderOf(above);
  }
  if (levels.empty()) return false;
  context.RecordUndo(kUndoDeleteFolder, levels, kFolderWeight * std::int64_t(levels.size()));
  return true;
}

void RecordFileWriteUndo(TNativeActionContext& context, const std::string& path) {
  if (!FileExists(path)) {
    context.RecordUndo(kUndoDeleteFile, {path}, kFileUndoWeight);
    return;
  }
  // A copy, not a link: the write that follows may go into the file itself.
  const std::string kept = context.ReserveKeepAsideName();
  const WinError error = platform::CopyFile(path, kept, false);
  if (error != platform::kErrorSuccess) {
    platform::DeleteFile(kept);
    throw std::runtime_error("Cannot keep " + path + " aside: error " + std::to_string(error));
  }
  context.RecordUndo(kUndoRestoreFile, {path, kept}, kFileUndoWeight);
}

void RecordFileReplaceUndo(TNativeActionContext& context, const std::string& path) {
  std::uint32_t attributes = 0;
  // A file with more than the archive attribute is copied: the second name could not keep an
  // attribute that the path mapper holds by path rather than with the file.
  if (!FileExists(path) ||
      platform::GetFileAttributes(path, attributes) != platform::kErrorSuccess ||
      attributes != platform::kFileAttributeArchive) {
    RecordFileWriteUndo(context, path);
    return;
  }
  const std::string kept = context.ReserveKeepAsideName();
  const fs::path hostKept = HostOf(kept);
  std::error_code ec;
  fs::remove(hostKept, ec);
  if (::link(HostOf(path).c_str(), hostKept.c_str()) != 0) {
    platform::DeleteFile(kept);
    RecordFileWriteUndo(context, path);
    return;
  }
  context.RecordUndo(kUndoRestoreFile, {path, kept}, kFileUndoWeight);
}

std::vector<std::pair<std::string, std::string>> FileGroup(std::string_view groupId) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const engine::THashedStringList& table = engine::NativeFileTable;
  const int at = table.IndexOf(groupId);
  if (at < 0) return pairs;
  for (std::size_t i = static_cast<std::size_t>(at) + 2; i + 1 < table.Count(); i += 2) {
    if (table[i + 1] == "NEWHEADER") break;
    pairs.emplace_back(table[i], table[i + 1]);
  }
  return pairs;
}

std::string FileGroupSource(std::string_view relative) {
  return engine::AppendBackslash(engine::DataFolder) + std::string(relative);
}

TFileOutcome InstallGroupFile(TNativeActionContext& context, const std::string& source,
                              const std::string& target) {
  TFolderCache folders;
  return InstallOneFile(context, source, target, TInstallOptions{}, folders);
}

TFileOutcome InstallGroupFile(TNativeActionContext& context, const std::string& source,
                              const std::string& target, bool recordUndo) {
  TFolderCache folders;
  TInstallOptions options;
  options.Permanent = !recordUndo;
  return InstallOneFile(context, source, target, options, folders);
}

std::span<const TNativeActionRow> FileActionRows() { return kActionRows; }
std::span<const TNativeUndoRow> FileUndoRows() { return kUndoRows; }

}  // namespace qov::actions
