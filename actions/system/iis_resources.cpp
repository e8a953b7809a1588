#include "actions/system/iis_resources.h"

// QOV_IIS_DLL and QOV_IIS_DLLEX name the built libraries (see CMakeLists.txt); fuzz builds have
// none, and carry empty resources.
#ifdef QOV_IIS_DLL
asm(".section .rodata\n"
    ".balign 16\n"
    "qov_iis_dll_begin:\n"
    ".incbin \"" QOV_IIS_DLL
    "\"\n"
    "qov_iis_dll_end:\n"
    ".balign 16\n"
    "qov_iis_dllex_begin:\n"
    ".incbin \"" QOV_IIS_DLLEX
    "\"\n"
    "qov_iis_dllex_end:\n"
    ".global qov_iis_dll_size\n"
    ".global qov_iis_dllex_size\n"
    ".balign 8\n"
    "qov_iis_dll_size: .quad qov_iis_dll_end - qov_iis_dll_begin\n"
    "qov_iis_dllex_size: .quad qov_iis_dllex_end - qov_iis_dllex_begin\n"
    ".global qov_iis_dll_data\n"
    ".global qov_iis_dllex_data\n"
    ".set qov_iis_dll_data, qov_iis_dll_begin\n"
    ".set qov_iis_dllex_data, qov_iis_dllex_begin\n"
    ".previous\n");

extern "C" {
extern const unsigned char qov_iis_dll_data[];
extern const unsigned char qov_iis_dllex_data[];
extern const unsigned long long qov_iis_dll_size;
extern const unsigned long long qov_iis_dllex_size;
}
#endif

namespace qov::actions {

#ifdef QOV_IIS_DLL
std::span<const unsigned char> IISLibraryResource() {
  return {qov_iis_dll_data, static_cast<std::size_t>(qov_iis_dll_size)};
}

std::span<const unsigned char> IISLibraryExResource() {
  return {qov_iis_dllex_data, static_cast<std::size_t>(qov_iis_dllex_size)};
}
#else
std::span<const unsigned char> IISLibraryResource() { return {}; }
std::span<const unsigned char> IISLibraryExResource() { return {}; }
#endif

}  // namespace qov::actions
