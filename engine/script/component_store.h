#pragma once
// The component store: the setup's components (features a user may choose), their states,
// descriptions and sizes, and the lists that delete, hide or fix them. ComponentNames,
// ComponentStates, ComponentDescriptions and DeletedComponents are in engine_globals.h,
// ComponentSizes in script_globals.h. Main thread only.
//
// The selections file (".dat"): ANSI lines ended by CR LF: the names, "$", the states, "$", the
// deleted, "$", the hidden, "$", the fixed, "$", the size pairs, "$", then TARGETDIR, ALLUSERS,
// STARTMENU, the data folder (or an empty line), name/value pairs of the remembered variables,
// and the pairs "TAVO64WOW" / TargetPlatform, "OVERRIDECACHE" / its value, "NATIVE_ENGINE" / its
// value.

#include <string>
#include <string_view>
#include <vector>

#include "engine/script/engine_globals.h"

namespace qov::engine {

extern std::vector<std::string> HiddenComponents;
extern std::vector<std::string> FixedComponents;
// Names of the variables saved with the selections and restored on load.
extern std::vector<std::string> PersistentVariables;

// Lookups; names compare ignoring case as the user's locale does.
int IndexOfComponent(std::string_view name);  // -1 when none
bool ComponentExists(std::string_view name);
bool IsComponentDeleted(std::string_view name);
bool IsComponentHidden(std::string_view name);
bool IsComponentFixed(std::string_view name);
// The name itself, then each parent (the text before its last "\") from the nearest outward.
bool IsComponentOrParentHidden(std::string_view name);
bool IsComponentOrParentFixed(std::string_view name);
// False for a missing or deleted component, else whether its state is a true text.
bool GetComponentState(std::string_view name);

// Adds a component, or redefines a known one: it comes back when deleted, takes the description,
// and keeps its state unless that is empty.
void DefineComponent(std::string_view name, std::string_view description, bool selected);
void SetComponentState(std::string_view name, bool selected);
void SetComponentSelected(int index, bool selected);
// Empties every list but ComponentSizes and PersistentVariables.
void ClearComponents();

// Reads a selections file; nothing when it does not exist. Replace mode appends the sections to
// the store's lists; merge mode takes the states of the names the store has and replaces the
// deleted, hidden and fixed lists. Sizes are kept only in replace mode without dropSizes.
void LoadFeatureSelections(std::string_view fileName, bool merge, bool dropSizes);

// Full: writes the whole file. Partial: rewrites only the remembered variables and the last three
// pairs of an existing file, keeping its component sections; a file that does not exist is left
// alone, and a partial save that cannot be completed leaves the old file whole.
void SaveFeatureSelections(std::string_view fileName, bool omitDataFolder, bool full);

}  // namespace qov::engine
