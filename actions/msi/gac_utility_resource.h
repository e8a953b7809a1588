#pragma once
// The assembly-cache utility (tools/gacutil) as this program carries it: its bytes, linked into
// the program, as the data resource of both the version 4 and the version 2 build ("MGACY",
// "MGAC"), which "Remove Assemblies" writes into the support folder.

#include <span>

namespace qov::actions {

std::span<const unsigned char> GacUtilityResource();

}  // namespace qov::actions
