#include "actions/system/gameux_resource.h"

#ifdef QOV_GAMEUX_LIBRARY
// QOV_GAMEUX_LIBRARY names the built library; the assembler copies its bytes into read-only data.
asm(".pushsection .rodata\n"
    ".balign 16\n"
    ".globl qov_gameux_resource_begin\n"
    ".hidden qov_gameux_resource_begin\n"
    "qov_gameux_resource_begin:\n"
    ".incbin \"" QOV_GAMEUX_LIBRARY
    "\"\n"
    ".globl qov_gameux_resource_end\n"
    ".hidden qov_gameux_resource_end\n"
    "qov_gameux_resource_end:\n"
    ".popsection\n");

extern "C" const char qov_gameux_resource_begin[];
extern "C" const char qov_gameux_resource_end[];
#endif

namespace qov::actions {

std::string_view GameExplorerLibraryResource() {
#ifdef QOV_GAMEUX_LIBRARY
  return std::string_view(qov_gameux_resource_begin,
                          static_cast<size_t>(qov_gameux_resource_end - qov_gameux_resource_begin));
#else
  // Fuzz builds carry no library: registering answers as with a library that does not load.
  return {};
#endif
}

}  // namespace qov::actions
