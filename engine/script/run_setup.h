#pragma once
// What ExecuteScript does between being called and running the first statement: the reset, the
// validation, the product detection (BootStrap), the labels, the single-instance lock, the
// predefined variables, the language and the command-line presets.

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "engine/script/script_run.h"

namespace qov::engine {

// Origins of the set-up's writes.
inline constexpr std::string_view kOriginPreInitialization = "Pre-Initialization";
inline constexpr std::string_view kOriginBootstrap = "Bootstrap";
inline constexpr std::string_view kOriginInitialization = "Initialization";

// Steps before the single-instance lock: reset, validation (a failure ends the process with
// kExitValidationFailed), variables and components cleared, progress variables, BootStrap,
// labels.
void PrepareRun(TScriptRun& run);

// The lock file TempFolder + RevisionCode + ".qov" when the script asks for one instance at a time
// ("#SINGLEINSTANCE#" is TRUE): false when another live run holds it, else it is taken and held
// until ReleaseSingleInstanceLock (or the process's end). A file without a holder is free.
bool TakeSingleInstanceLock();
// Deletes the lock file this run holds and lets go of it; nothing when it holds none.
void ReleaseSingleInstanceLock();
bool SingleInstanceRequested();
std::string LockFilePath();

// Steps after the lock, inside the error catch-all: the predefined component and variables, a
// patch run's installed data, the resume entries, the file-group properties, the language and the
// command-line presets. False when the user cancelled the language dialog.
bool InitializeRun(TScriptRun& run);

// The format of the product record ("instance.dat": product code, revision code, product name)
// that this engine writes, as its fourth line; a record of three lines is of format 1. A record of
// a newer format stops the run before it changes anything.
inline constexpr int kProductRecordFormat = 1;

// Product detection from the instance file, the engine cache and the installer service; runs
// again whenever OVERRIDECACHE changes.
void BootStrap(TScriptRun& run);

// The installed revision's cache folder from the engine-cache key: HKLM first, HKCU when that
// key is missing or names no existing folder; '' when neither names one.
std::string InstalledCacheFolder();

// Loads the translation lists of a language from SUPPORTDIR; throws when one is missing.
void LoadTranslations(const std::string& language);

// Adds the text as one line of the run's package property list, CR LF written as "$NEWLINE$".
void AddPackageProperty(TScriptRun& run, std::string_view text);

// DATE and TIME as the system's short date and long time formats show them (en-US).
std::string FormatShortDate(const std::tm& time);
std::string FormatLongTime(const std::tm& time);

// The engine cache folder of this setup (for the run's end and the set-up's maintenance data).
std::string SetupCacheFolder(std::string_view msiFile);

// In a maintenance run: the data folder the installed revision was installed from, as its cached
// selections record it, while that folder is there (with "\\"); '' otherwise. A run started from
// the engine cache has no sources beside it and takes them from there.
std::string InstalledSourcesFolder(std::string_view msiFile);

}  // namespace qov::engine
