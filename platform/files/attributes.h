#pragma once
// File attributes. Read-only is the write bits of the mode (set: every write bit cleared; clear:
// the owner's write bit set), so other programs see it too. Hidden, system and archive are kept
// beside the file in the user extended attribute "user.qov.attributes"; when the file system
// refuses extended attributes they go to a small store in the prefix (attributes.db), keyed by
// host path and checked against the file's inode so that a new file at an old path starts clean.
// Either way they survive across processes.
//
// A file with nothing stored reads as archive (as a new file on Windows does); a folder carries
// kFileAttributeDirectory. Attributes other than those four (and directory) are ignored on set.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/core/win_error.h"

namespace qov::platform {

inline constexpr std::uint32_t kFileAttributeReadOnly = 0x01;
inline constexpr std::uint32_t kFileAttributeHidden = 0x02;
inline constexpr std::uint32_t kFileAttributeSystem = 0x04;
inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;
inline constexpr std::uint32_t kFileAttributeArchive = 0x20;
inline constexpr std::uint32_t kFileAttributeNormal = 0x80;
inline constexpr std::uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;

// GetFileAttributes / SetFileAttributes of a Windows path. Set consults QOV_FAULTS (access
// denied, in use) for the path. Errors: kErrorFileNotFound / kErrorPathNotFound, ToHostPath's.
WinError GetFileAttributes(std::string_view windowsPath, std::uint32_t& attributes);
WinError SetFileAttributes(std::string_view windowsPath, std::uint32_t attributes);

// What kind of entry a Windows path names, from one look-up and no attributes read: what the
// existence tests of files and folders need.
enum class EntryKind { Missing, File, Folder };
EntryKind GetEntryKind(std::string_view windowsPath);

// The same on a host path that is already mapped.
WinError GetHostFileAttributes(const std::filesystem::path& hostPath, std::uint32_t& attributes);
WinError SetHostFileAttributes(const std::filesystem::path& hostPath, std::uint32_t attributes);
// The attributes of a host path whose stat (of the entry itself, not of a link) the caller has.
std::uint32_t HostFileAttributes(const std::filesystem::path& hostPath, const struct stat& info);

// Drops what the prefix's store keeps for a host path (after a delete); extended attributes go
// with the file by themselves.
void ForgetHostFileAttributes(const std::filesystem::path& hostPath);
// Moves what the prefix's store keeps for a host path to a new path (after a rename).
void MoveHostFileAttributes(const std::filesystem::path& from, const std::filesystem::path& to);

// The same reads and forgets for a batch of entries (the folders a removal prunes), with the
// prefix's store looked for and opened once, when the batch starts: a store another process makes
// while the batch runs is not read by it.
class AttributeBatch {
 public:
  AttributeBatch();
  ~AttributeBatch();
  AttributeBatch(const AttributeBatch&) = delete;
  AttributeBatch& operator=(const AttributeBatch&) = delete;
  std::uint32_t Attributes(const std::filesystem::path& hostPath, const struct stat& info);
  // The attributes of a folder open as `folder` (read through it), `hostPath` its path; none when
  // it cannot be looked at.
  std::optional<std::uint32_t> FolderAttributes(int folder, const std::filesystem::path& hostPath);
  void Forget(const std::filesystem::path& hostPath);
  // Whether the prefix has a store to forget in (without one, Forget has nothing to do).
  bool HasStore() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// For tests: store in the prefix even where extended attributes work.
void ForceAttributeStoreForTesting(bool force);

}  // namespace qov::platform
