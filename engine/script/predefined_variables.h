#pragma once
// The variables a run defines before its first statement: the run set-up sets them, the validator
// takes them (and their aliases) as defined.

#include <initializer_list>
#include <string_view>

namespace qov::engine {

enum TPredefinedSource : unsigned char {
  kPresetValue,        // the set-up sets Default
  kPresetUnlessGiven,  // the set-up sets Default unless the variable exists (a command-line preset)
  kPresetComputed,     // the set-up computes the value (the program's path, the owner, ...)
  kPresetByBootStrap,  // product detection sets it, and again when OVERRIDECACHE changes
  kPresetByLanguage,   // the language choice sets it
};

struct TPredefinedVariable {
  std::string_view Name;
  TPredefinedSource Source = kPresetValue;
  std::string_view Default = {};
  // Other spellings that older scripts use; the validator accepts them as defined.
  std::initializer_list<std::string_view> Aliases = {};
};

// In the order the set-up sets them.
inline const TPredefinedVariable kPredefinedVariables[] = {
    {"TAVO_TIMEOUT", kPresetValue, "10"},
    {"TAVO_PLUGIN_TIMEOUT", kPresetValue, "300"},
    {"TAVO_COMPRESS_INSTALLER_CACHE", kPresetValue, "TRUE", {"TAVO_COMPRESSCACHE"}},
    {"TAVO_DISABLE_ROLLBACK", kPresetValue, "FALSE", {"TAVO_DISABLEROLLBACK"}},
    {"TAVO_DISABLE_VISTA_RESTART_MANAGER",
     kPresetValue,
     "FALSE",
     {"TAVO_DISABLEVISTARESTARTMANAGER"}},
    {"NATIVE_ENGINE", kPresetUnlessGiven, "FALSE"},
    {"NATIVE_LOGGING", kPresetValue, ""},
    {"NATIVE_ROLLBACK", kPresetValue, "TRUE"},
    {"NATIVE_ERROR", kPresetValue, "PROMPT"},
    {"NATIVE_OVERWRITE", kPresetValue, "PROMPT"},
    {"NATIVE_OVERWRITE_OLDER", kPresetValue, "FALSE"},
    {"NATIVE_PROGRESS", kPresetValue, "0"},
    {"DELAYUNTIL_APPLYCHANGES", kPresetValue, "FALSE"},
    {"IISHOST", kPresetValue, "localhost"},
    {"OVERRIDECACHE", kPresetUnlessGiven, ""},
    {"TAVOLOGO", kPresetValue, ""},
    {"SELECTED", kPresetValue, "0"},
    {"WINDOWHANDLE", kPresetValue, "0"},
    {"EXEFILE", kPresetComputed},
    {"EXEDIR", kPresetComputed},
    {"PROGRESSTEXT", kPresetValue, ""},
    {"PROGRESSMODE", kPresetValue, ""},
    {"CUSTOM_TASKBAR_PROGRESS_ENABLED", kPresetValue, "FALSE"},
    {"CUSTOM_TASKBAR_PROGRESS_PERCENT", kPresetValue, "0"},
    {"CUSTOM_TASKBAR_PROGRESS_MAX", kPresetValue, "100"},
    {"ABORT", kPresetValue, "FALSE"},
    {"PROGRESS", kPresetValue, "0"},
    {"LASTERROR", kPresetValue, ""},
    {"LICENSE", kPresetValue, "FALSE"},
    {"USERNAME", kPresetComputed},
    {"USERCOMPANY", kPresetComputed},
    {"COPYWEBLOCK", kPresetValue, ""},
    {"REBOOTCOMPUTER", kPresetValue, "FALSE"},
    {"RUNAPP", kPresetValue, "TRUE"},
    {"WIZARD", kPresetValue, "NEXT"},
    {"VERSION", kPresetComputed},
    {"SILENT", kPresetComputed},
    {"LOGGED", kPresetComputed},
    {"CMDLINE", kPresetComputed},
    {"REBOOTNOW", kPresetValue, "OK"},
    {"SFXPATH", kPresetComputed},
    {"SFXFILE", kPresetComputed},
    {"GPOPATH", kPresetComputed},
    {"SETUPPATH", kPresetComputed},
    {"COMPLETE", kPresetValue, "TRUE"},
    {"NEWLINE", kPresetValue, "\r\n"},
    {"MINIMUM", kPresetValue, "FALSE"},
    {"PERSONALIZED", kPresetValue, "FALSE"},
    {"MODIFY", kPresetValue, "TRUE"},
    {"GLASS", kPresetComputed},
    {"REPAIR", kPresetValue, "FALSE"},
    {"REMOVE", kPresetValue, "FALSE"},
    {"ROOTDIR", kPresetComputed},
    {"TITLE", kPresetComputed},
    {"COMPANY", kPresetComputed},
    {"ADVERTISE", kPresetValue, "FALSE"},
    {"DATE", kPresetComputed},
    {"TIME", kPresetComputed},
    {"TEMPDIR", kPresetComputed},
    {"ABORTONERROR", kPresetValue, "TRUE"},
    {"ABORTEDONERROR", kPresetValue, "FALSE"},
    {"SAVEDATA", kPresetValue, "FALSE"},
    {"SUPPORTDIR", kPresetComputed},
    {"MSIFILE", kPresetComputed},
    {"PRODUCTCODE", kPresetByBootStrap},
    {"REVISIONCODE", kPresetByBootStrap},
    {"UNINSTALLLINK", kPresetByBootStrap},
    {"ENGINECACHE", kPresetByBootStrap},
    {"DATADIR", kPresetByBootStrap},
    {"NEEDSUPGRADE", kPresetByBootStrap},
    {"MAINTENANCE", kPresetByBootStrap},
    {"TARGETDIR", kPresetByBootStrap},
    {"STARTMENU", kPresetByBootStrap},
    {"ALLUSERS", kPresetByBootStrap},
    {"NATIVE_OLDLOG", kPresetByBootStrap},
    {"RECOMMENDEDUPGRADE", kPresetByBootStrap},
    {"NEWINSTANCE", kPresetByBootStrap},
    {"LANGUAGE", kPresetByLanguage},
};

}  // namespace qov::engine
