#pragma once
// What the builder checks beyond the lines of the script's sections: that the stub and qov.lib
// are what their options claim, that every rules file holds rules, where a line holds text the
// compiled script cannot carry, that the package's files are there, and which scripts install on
// the installer package's road. Each fault names its file and, where it has one, its line.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/script/compiled_script.h"
#include "wizard/controls/dialog_component.h"

namespace qov::tools {

// Throws ESetupBuildError when the stub is no program (a library such as qov.lib, given in its
// place) or qov.lib is no library (a program): either built setup would die at its first step.
void CheckStubAndLibrary(const std::filesystem::path& stub, const std::filesystem::path& qovLib);

// Why the rules-file line is no rule the wizard applies (it would do nothing, or something else);
// empty for a sound rule and for a blank line.
std::string RuleLineFault(std::string_view line);

// Why a sound rule line does nothing on the page: a control the page lacks, or a property its
// class does not publish, in the condition, the target or a value written Control.Property whose
// control the page has. Empty when every name is found (and for a blank line).
std::string RuleNameFault(const wizard::TFormModel& page, std::string_view line);

// "FOLDER/FILE:LINE: reason" for every faulty line of the rules files (".qovf") among the
// resources (paths relative to the folder).
std::vector<std::string> RulesFileFaults(const std::filesystem::path& folder,
                                         const std::vector<std::filesystem::path>& files);

// "FOLDER/FILE:LINE: reason" for every rule of those files that names what the page beside it
// (NAME.dfm for NAME.dfm.qovf) lacks; a page that is missing or refused is judged by its own check.
std::vector<std::string> RulesFileNameFaults(const std::filesystem::path& folder,
                                             const std::vector<std::filesystem::path>& files);

// "FOLDER/FILE:LINE: warning: ..." for each rule that compares with the text "" (two double
// quotes), which no property holds when it is empty.
std::vector<std::string> RulesFileWarnings(const std::filesystem::path& folder,
                                           const std::vector<std::filesystem::path>& files);

// "FOLDER/FILE: reason" for every fault of the form files (".dfm") among the resources that the
// setup would refuse when it loads its pages at start (exit code 11): a damaged file, a class the
// wizard lacks, a property value its kind does not take, two components of one name.
std::vector<std::string> FormFileFaults(const std::filesystem::path& folder,
                                        const std::vector<std::filesystem::path>& files);

// "SCRIPT:LINE: reason" for every line of the readable script holding text that Windows-1252,
// the compiled script's code page, cannot carry.
std::vector<std::string> UnencodableLines(std::string_view text, const std::string& scriptName);

// "SCRIPT:LINE: reason" for every line of the readable script holding a NUL byte: the compiled
// script's texts end at one, so a parameter would be cut short without a word.
std::vector<std::string> LinesWithNulBytes(std::string_view text, const std::string& scriptName);

// "SCRIPT:LINE: reason" for every "file =" of [filetable] whose file is not in the data folder,
// where the package is made from.
std::vector<std::string> MissingGroupFiles(std::string_view text, const std::string& scriptName,
                                           const std::filesystem::path& dataFolder);

// A warning for each "Apply Changes" that installs on the installer package's road (the script
// sets NATIVE_ENGINE to "TRUE" nowhere, nor to a value the run decides) when no package is built:
// such a run fails (1603). "SCRIPT:LINE: warning: ..." when the statement's source position names
// the script's file (`scriptPath`, as the statements carry it).
std::vector<std::string> PackageRoadWarnings(const engine::TCompiledScript& script,
                                             const std::string& scriptName,
                                             const std::string& scriptPath, bool packageBuilt);

// A warning for each "$NAME$" in a path or text parameter whose NAME nothing sets: not the run
// (docs/variables.md), no statement, no page's input control (its Hint), no plug-in statement.
// The run keeps such a text as it is: "C:\\$NEVERSET$\\x" makes a folder of that name.
std::vector<std::string> UnsetVariableWarnings(const engine::TCompiledScript& script,
                                               const std::string& scriptName,
                                               const std::string& scriptPath,
                                               const std::filesystem::path& resourceFolder,
                                               const std::vector<std::filesystem::path>& resources);

// A warning for each file parameter (a path parameter that names a file, an archive or a target)
// written as a relative path: no drive, no share, no variable in front. The run refuses it rather
// than write into its own current folder.
std::vector<std::string> RelativeFileTargetWarnings(const engine::TCompiledScript& script,
                                                    const std::string& scriptName,
                                                    const std::string& scriptPath);

}  // namespace qov::tools
