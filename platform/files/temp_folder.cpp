#include "platform/files/temp_folder.h"

#include <cerrno>

#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"

namespace qov::platform {
namespace fs = std::filesystem;

std::string UserTempFolder() {
  return "C:\\Users\\" + Prefix::Current().UserName() + "\\AppData\\Local\\Temp";
}

fs::path UserTempFolderHost() {
  fs::path host;
  if (ToHostPath(UserTempFolder(), host) != kErrorSuccess) {
    host = Prefix::Current().DriveC() / "Users" / Prefix::Current().UserName() / "AppData" /
           "Local" / "Temp";
  }
  fs::create_directories(host);
  // Others must not plant files that the program then loads or runs; a TEMP that leads out of
  // the prefix is neither changed nor used.
  if (const int error = MakeOwnFolderPrivate(Prefix::Current().Root(), host); error != 0) {
    throw fs::filesystem_error(error == ELOOP || error == ENOTDIR || error == EXDEV
                                   ? "the TEMP folder is a link out of the prefix"
                                   : "cannot restrict the TEMP folder",
                               host, std::error_code(error, std::generic_category()));
  }
  return host;
}

}  // namespace qov::platform
