#include "actions/msi/gac_utility_resource.h"

// QOV_GAC_UTILITY names the stripped build (see CMakeLists.txt); fuzz builds have none.
#ifdef QOV_GAC_UTILITY
asm(".section .rodata\n"
    ".balign 16\n"
    "qov_gac_utility_begin:\n"
    ".incbin \"" QOV_GAC_UTILITY
    "\"\n"
    "qov_gac_utility_end:\n"
    ".global qov_gac_utility_size\n"
    ".balign 8\n"
    "qov_gac_utility_size: .quad qov_gac_utility_end - qov_gac_utility_begin\n"
    ".global qov_gac_utility_data\n"
    ".set qov_gac_utility_data, qov_gac_utility_begin\n"
    ".previous\n");

extern "C" {
extern const unsigned char qov_gac_utility_data[];
extern const unsigned long long qov_gac_utility_size;
}
#endif

namespace qov::actions {

#ifdef QOV_GAC_UTILITY
std::span<const unsigned char> GacUtilityResource() {
  return {qov_gac_utility_data, static_cast<std::size_t>(qov_gac_utility_size)};
}
#else
std::span<const unsigned char> GacUtilityResource() { return {}; }
#endif

}  // namespace qov::actions
