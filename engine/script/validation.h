#pragma once
// The check of a compiled script before it runs: every statement's parameters against what its
// command needs.

#include "engine/script/hashed_string_list.h"
#include "engine/script/script_globals.h"

namespace qov::engine {

// -1 when the script may run, else the 0-based index of the first statement it rejects. The
// checks of the individual commands are not written yet: every script is accepted.
int CompileScript(const THashedStringList& commands, const THashedStringList& headers,
                  const THashedStringList& flags, const TParameterPools& pools);

}  // namespace qov::engine
