#pragma once
// The IIS 7 libraries as this program carries them: their bytes, linked into the program, as the
// data resources "DLL" and "DLLEX".

#include <span>

namespace qov::actions {

std::span<const unsigned char> IISLibraryResource();    // "DLL": ahadmin_wrapper
std::span<const unsigned char> IISLibraryExResource();  // "DLLEX": ahadmin_wrapper_ex

}  // namespace qov::actions
