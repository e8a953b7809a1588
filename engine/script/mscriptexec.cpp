#include "engine/script/mscriptexec.h"

namespace qov::engine {

std::string CommandLineText;
std::string GpoPackagePath;
std::string SfxPackagePath;
std::string SourceFolderSwitch;

std::string ProgramFolder;
std::string ProgramBaseName;
std::string TempFolder;
std::string ResourceArchivePath;
std::string DataFolder;
std::string ProgramDataFolder;

int ProcessExitCode = 0;

void RunScript(const THashedStringList&, const THashedStringList&, const THashedStringList&,
               const std::string&, const TStatementHook&, const TParameterPools&,
               const THashedStringList&) {}

}  // namespace qov::engine
