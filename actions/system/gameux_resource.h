#pragma once
// The program's data resource "GAMEUX": the Game Explorer install library, linked into the
// program at build time.

#include <string_view>

namespace qov::actions {

std::string_view GameExplorerLibraryResource();

}  // namespace qov::actions
