#include "actions/msi/gac_utility_resource.h"

#include "platform/core/embedded_file.h"

// QOV_GAC_UTILITY names the stripped build (see CMakeLists.txt); fuzz builds have none.
#ifdef QOV_GAC_UTILITY
QOV_EMBED_FILE(gac_utility, QOV_GAC_UTILITY);
#endif

namespace qov::actions {

std::span<const unsigned char> GacUtilityResource() {
#ifdef QOV_GAC_UTILITY
  return QOV_EMBEDDED_FILE(gac_utility);
#else
  return {};
#endif
}

}  // namespace qov::actions
