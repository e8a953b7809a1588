#pragma once
// How the file family of native actions maps the folders it works in: each folder of an action
// once (TFolderCache), the folder of the files a replay deletes once for the walk (TRemovalCache),
// and the path helpers they share. Used by the file family's own files only.

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/win_error.h"
#include "platform/files/attributes.h"
#include "platform/files/file_io.h"
#include "platform/files/fs_redirection.h"
#include "platform/files/late_closes.h"
#include "platform/files/path_mapper.h"

namespace qov::actions::native_files {

namespace fs = std::filesystem;
using platform::WinError;

std::string FolderOf(std::string_view path);
std::string NameOf(std::string_view path);
bool FileExists(std::string_view path);
fs::path HostOf(std::string_view windowsPath);

// Whether each "\\" of a path parts two of its levels: no empty, "." or ".." part, no "/".
bool HasOneNamePerLevel(std::string_view path);

// Whether every level of a relative path is a name the path mapper takes as it is: one name per
// level, none holding a character it refuses (<>:"|?* or a control character).
bool HasPlainNames(std::string_view path);

// The levels of a folder that do not exist yet, deepest first.
std::vector<std::string> MissingFolderLevels(std::string folder);

// `relative` (names parted by "\\") below a host folder: the text joined once, not the folder's
// parts copied and the whole parted again.
fs::path HostBelow(const fs::path& folder, std::string_view relative);

// A file of a folder that TFolderNames mapped: its Windows path (what faults and messages name)
// and its host path; an empty host path when the file must be mapped the usual way.
struct TMappedFile {
  std::string Windows;
  fs::path Host;
};

WinError OpenMappedFile(TMappedFile file, platform::FileAccess access,
                        platform::FileDisposition disposition, platform::File& opened);

// A name folded the way the path mapper compares names (case ignored, Windows-1252 letters), as
// a key: an ASCII name is its upper-case spelling (no Windows-1252 letter folds to ASCII), any
// other name its folded code points behind a byte no ASCII name holds.
std::string FoldName(std::string_view name);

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
    const std::string_view actual = entry == nullptr ? name : std::string_view(entry->Name);
    return {windows_ + "\\" + std::string(actual), HostBelow(host_, actual)};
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
        return TMappedFile{known.Windows() + "\\" + rest, HostBelow(known.Host(), rest)};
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
    if (!names_ || folder != text_ || redirected != redirected_) Map(folder, redirected);
    const std::string_view name = std::string_view(file).substr(slash + 1);
    if (!names_->Exists() || !names_->ChildrenFollow() || names_->Host().empty() ||
        !HasPlainNames(name)) {
      return std::nullopt;
    }
    std::string windows = names_->Windows();
    if (!windows.ends_with('\\')) windows += '\\';
    windows += name;
    return TMappedFile{std::move(windows), HostBelow(names_->Host(), name)};
  }

  // A folder's own paths: the folder mapped last, when it is the one whose files went just
  // before (as mapped then, which the replay did not change); else as Spelled gives them.
  std::optional<TMappedFile> SpelledFolder(const std::string& folder) {
    if (names_ && folder == text_ && platform::FsRedirectedOnThisThread() == redirected_) {
      if (!names_->Exists() || names_->Host().empty()) return std::nullopt;
      return TMappedFile{names_->Windows(), names_->Host()};
    }
    return Spelled(folder);
  }

  // The prefix's attribute store, looked for once for the walk (a store another process makes
  // meanwhile is not read).
  platform::AttributeBatch Attributes;
  TRemovalCache* Outer = nullptr;
  // The folders the walk removed, let go of on threads of their own; all closed when it ends.
  platform::LateCloses Closes;

 private:
  // A folder in the same parent as the one mapped before it (an uninstall removes a parent's
  // folders one after the other) is found by one look at its name as spelled in the parent,
  // mapped once for them; anything else is mapped by the path mapper.
  void Map(std::string_view folder, bool redirected) {
    const std::size_t slash = folder.rfind('\\');
    const std::string_view parent =
        slash == std::string_view::npos ? std::string_view() : folder.substr(0, slash);
    const std::string_view name = folder.substr(slash + 1);
    const bool sibling = names_ && redirected == redirected_ && !parent.empty() &&
                         std::string_view(text_).substr(0, text_.rfind('\\')) == parent;
    text_ = folder;
    redirected_ = redirected;
    if (sibling && HasPlainNames(name)) {
      if (!parent_ || parentText_ != parent || parentRedirected_ != redirected) {
        parentText_ = parent;
        parentRedirected_ = redirected;
        parent_.emplace(parentText_);
      }
      struct stat info {};
      if (parent_->Exists() && parent_->ChildrenFollow() && !parent_->Host().empty() &&
          !parent_->Windows().ends_with('\\') &&
          ::stat((parent_->Host() / name).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        const TFolderNames::TEntry entry{std::string(name), true};
        names_.emplace(*parent_, name, &entry);
        return;
      }
    }
    names_.emplace(text_);
  }

  std::string text_;
  bool redirected_ = false;
  std::optional<TFolderNames> names_;
  std::string parentText_;
  bool parentRedirected_ = false;
  std::optional<TFolderNames> parent_;
};

// DeleteFile; during a replay by the file's folder as mapped for the replay, when the file is
// there as spelled (the mapper would give the same paths). Anything else maps the whole path.
WinError DeleteRemovedFile(const std::string& file);

// RemoveDirectory of a folder during a replay, by its paths as the replay mapped them, when it is
// there as spelled; its disk space is given back on other threads. Anything but a removed folder
// (missing as spelled, not empty, refused) is false: the usual road decides, from the start.
bool RemoveReplayedFolder(const std::string& folder);

// Whether a folder is there; during a replay from its paths as spelled, when it is there so.
bool ReplayedFolderExists(const std::string& folder);

// During a replay, the host path of a file by its folder as mapped for the replay, when it is
// there as spelled, a plain file holding only the archive attribute (what a second name keeps
// whole). None otherwise: the usual road decides.
std::optional<fs::path> PlainRemovedFile(const std::string& file);

}  // namespace qov::actions::native_files
