#pragma once
// How a command reads its statement: parameters, build constants, file-group id, translated texts
// and the source position for error messages.

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/script/hashed_string_list.h"
#include "engine/script/script_globals.h"

namespace qov::engine {

inline constexpr std::string_view kUnableToObtainCommandHeaders =
    "Unable to obtain command headers. Please rebuild your project.";

// Replaces "#NAME#" references by the build constants' values, ignoring case, pass after pass
// while values refer to further constants. Undefined constants stay as written. A constant that
// refers to itself stops the expansion after as many passes as there are constants (or once the
// text would pass a size bound), leaving the last reference unexpanded.
std::string ExpandBuildConstants(std::string_view text, const THashedStringList& constants);
std::string ExpandBuildConstants(std::string_view text);  // with BuildConstants

// The file-group id of statement `index` (0-based), from NativeCommandHeaders. On the native
// engine (NATIVE_ENGINE true) only the file-installing commands have one. Throws std::runtime_error
// with kUnableToObtainCommandHeaders when none is found, unless SuppressGroupIdErrors.
std::string GetStatementGroupId(const THashedStringList& commands, int index);
// The same with NATIVE_ENGINE read by the caller (NativeEngineSelected), for a loop over every
// statement.
std::string GetStatementGroupId(const THashedStringList& commands, int index, bool nativeEngine);
// NATIVE_ENGINE is "TRUE" (any case).
bool NativeEngineSelected();

// Whether "Write Registry" writes its data as a plain text: its "string value" flag (parameter
// 6, as written) is true, or its type (parameter 7) is none of an integer ("TRUE"),
// EXPANDSTRING, APPEND, PREPEND and BINARY. The installer package reads a leading "#" of a text
// as the mark of a number or of bytes: the package writer and the run hand such a text over
// with the "#" doubled.
bool WriteRegistryDataIsText(std::string_view stringFlag, std::string_view type);

// A shortcut's name as the installer package keeps it: its first six characters trimmed of
// blanks, "~1|", then the whole name.
std::string PackageShortcutName(std::string_view name);

// The translation of a statement's `textNo`-th translatable text (1 = the first), from the
// language lists; `text` itself when there is none or, in the default mode, when the script's
// text changed after the translation was made.
std::string LocalizeStatementText(std::string_view text, std::string_view headerKey, int textNo);

// "$NAME$" gives NAME; anything else (a "$" inside the name, "$$", no closing "$") gives ''.
std::string StripDollarSigns(std::string_view text);

// A variable named by a parameter: "$NAME$" gives NAME, any other text is the name as written.
std::string VariableNameOf(std::string_view text);
// VariableNameOf as a part of text, for a caller that keeps text alive while it uses the name.
std::string_view VariableNameIn(std::string_view text);

// The variable parameter of "Set Variable" may end in this marker and "TRUE" to have the variable
// remembered with the component selections.
inline constexpr std::string_view kPersistMarker = "$TAVO$TAVO$";
struct TPersistTarget {
  std::string_view Name;  // the text before the marker (all of it when there is none)
  bool Persist = false;   // the marker is followed by exactly "TRUE"
};
TPersistTarget SplitPersistMarker(std::string_view text);

// The message of a text that is no integer: "'<text>' is not a valid integer value".
std::string NotAnIntegerText(std::string_view text);

// Whether GlobalVariableManager holds the variable.
bool ScriptVariableExists(std::string_view name);

// Where statement `pc` (1-based) came from: the source file's name without folder and extension,
// and its 1-based line.
struct TStatementSource {
  std::string File;
  long long Line = 1;
};
TStatementSource GetStatementSource(const TTextLines& sources, int pc);

}  // namespace qov::engine
