#pragma once
// The installer's file-versioning rules: whether a package's file is written over what stands at
// its target. A missing file is always written. A versioned file replaces an older version (or,
// as REINSTALLMODE says, an equal or any different one) and any unversioned file; an unversioned
// file never replaces a versioned one, nor an unversioned one changed after it was made (that is
// the user's). REINSTALLMODE "a" writes every file, "p" only missing ones.

#include <optional>
#include <string_view>

#include "platform/files/file_version.h"

namespace qov::platform::msi {

struct TargetFile {
  bool exists = false;
  std::optional<FileVersion> version;         // the version of the file that stands there
  std::optional<bool> modifiedAfterCreation;  // none: the file system keeps no creation time
};

// `reinstallMode` is the property's letters ("omus" when empty); `packageVersion` the File
// table's version of the new file (none: unversioned). A file whose change time cannot be told
// counts as changed: it stays.
bool ShouldWriteFile(std::string_view reinstallMode,
                     const std::optional<FileVersion>& packageVersion, const TargetFile& target);

}  // namespace qov::platform::msi
