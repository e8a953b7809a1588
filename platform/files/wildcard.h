#pragma once
// Windows wildcard masks and folder listings. A mask matches a name as FindFirstFile does, case
// ignored (ASCII and Latin-1 letters):
//   "*" any run of characters; "?" one character, or none at the end of the name or before a dot;
//   "*.*" and "*" every name, with or without a dot; "*." names without a dot;
//   "name.*" also "name" itself; "*.ext" the names whose last extension is ext.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_error.h"

namespace qov::platform {

bool MatchesMask(std::string_view name, std::string_view mask);

// True when the text holds "*" or "?".
bool HasWildcards(std::string_view text);

struct DirEntry {
  std::string name;          // as the file system holds it
  std::uint32_t attributes;  // kFileAttribute* (attributes.h), kFileAttributeDirectory for folders
  std::uint64_t size = 0;    // 0 for folders
  std::int64_t lastWrite = 0;  // seconds since 1970 (UTC)

  bool IsDirectory() const;
};

// FindFirstFile/FindNextFile over "folder\mask" (a Windows path whose last part is the mask; no
// mask part means that name exactly). Entries in name order, case ignored; "." and ".." never
// listed; hidden and system entries included. Errors: kErrorPathNotFound when the folder does
// not exist, kErrorFileNotFound when nothing matches (the list is then empty), and the errors of
// ToHostPath.
WinError FindFiles(std::string_view windowsPathWithMask, std::vector<DirEntry>& entries);

}  // namespace qov::platform
