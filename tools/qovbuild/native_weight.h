#pragma once
// The native engine's total progress weight, which a setup carries for the bar of its own road:
// the weight of each native action the script holds, and for a statement that installs a file
// group the bytes of its files too (the engine counts the bytes it copies).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/script/compiled_script.h"

namespace qov::tools {

// The size of a group's file by its path in the file table ("OFFLINE\GROUP\NNNNNNNN\NAME"); 0
// for one the build does not have.
using TGroupFileSize = std::function<std::uintmax_t(const std::string& tablePath)>;

// Statements switched off count nothing; every other one counts, whichever branch runs it.
std::int64_t NativeTotalWeightOf(const engine::TCompiledScript& script,
                                 const TGroupFileSize& fileSize);

}  // namespace qov::tools
