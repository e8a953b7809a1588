#include "actions/system/iis_resources.h"

#include "platform/core/embedded_file.h"

// QOV_IIS_DLL and QOV_IIS_DLLEX name the built libraries (see CMakeLists.txt); fuzz builds have
// none, and carry empty resources.
#ifdef QOV_IIS_DLL
QOV_EMBED_FILE(iis_dll, QOV_IIS_DLL);
QOV_EMBED_FILE(iis_dllex, QOV_IIS_DLLEX);
#endif

namespace qov::actions {

std::span<const unsigned char> IISLibraryResource() {
#ifdef QOV_IIS_DLL
  return QOV_EMBEDDED_FILE(iis_dll);
#else
  return {};
#endif
}

std::span<const unsigned char> IISLibraryExResource() {
#ifdef QOV_IIS_DLL
  return QOV_EMBEDDED_FILE(iis_dllex);
#else
  return {};
#endif
}

}  // namespace qov::actions
