#pragma once
// Where an archive entry may land: the checks that keep extraction inside its destination.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qov::actions::qovlib {

enum class EntryPath { Ok, Empty, Unsafe };

// Splits an entry name into components; "/" and "\" both separate (archives made on Windows use
// either), "." and empty components are dropped. Unsafe: an absolute path, a drive letter
// ("C:..."), or any ".." component. Empty: nothing is left (the archive's root).
EntryPath SplitEntryPath(std::string_view name, std::vector<std::string>& components);

// Whether a symbolic link `depth` folders below the destination, pointing at `target`, resolves
// inside the destination. Only relative targets whose ".." components all come first are
// accepted: a ".." after a name would climb out of wherever that name (itself maybe a link)
// leads, which text alone cannot tell.
bool SymlinkStaysInside(std::size_t depth, std::string_view target);

}  // namespace qov::actions::qovlib
