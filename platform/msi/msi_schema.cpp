#include "platform/msi/msi_schema.h"

namespace qov::platform::msi {
namespace {

constexpr std::string_view kSummary[] = {"PID", "Value"};
constexpr std::string_view kProperty[] = {"Property", "Value"};
constexpr std::string_view kDirectory[] = {"Directory", "Directory_Parent", "DefaultDir"};
constexpr std::string_view kFeature[] = {"Feature", "Feature_Parent", "Title",      "Description",
                                         "Display", "Level",          "Directory_", "Attributes"};
constexpr std::string_view kComponent[] = {"Component",  "ComponentId", "Directory_",
                                           "Attributes", "Condition",   "KeyPath"};
constexpr std::string_view kFeatureComponents[] = {"Feature_", "Component_"};
constexpr std::string_view kFile[] = {"File",    "Component_", "FileName",   "FileSize",
                                      "Version", "Language",   "Attributes", "Sequence"};
constexpr std::string_view kMedia[] = {"DiskId",  "LastSequence", "DiskPrompt",
                                       "Cabinet", "VolumeLabel",  "Source"};
constexpr std::string_view kRegistry[] = {"Registry", "Root", "Key", "Name", "Value", "Component_"};
constexpr std::string_view kIniFile[] = {"IniFile", "FileName", "DirProperty", "Section",
                                         "Key",     "Value",    "Action",      "Component_"};
constexpr std::string_view kEnvironment[] = {"Environment", "Name", "Value", "Component_"};
constexpr std::string_view kCreateFolder[] = {"Directory_", "Component_"};
constexpr std::string_view kRemoveFile[] = {"FileKey", "Component_", "FileName", "DirProperty",
                                            "InstallMode"};
constexpr std::string_view kDuplicateFile[] = {"FileKey", "Component_", "File_", "DestName",
                                               "DestFolder"};
constexpr std::string_view kMoveFile[] = {"FileKey",      "Component_", "SourceName", "DestName",
                                          "SourceFolder", "DestFolder", "Options"};
constexpr std::string_view kShortcut[] = {"Shortcut", "Directory_", "Name",        "Component_",
                                          "Target",   "Arguments",  "Description", "Hotkey",
                                          "Icon_",    "IconIndex",  "ShowCmd",     "WkDir"};
constexpr std::string_view kProgId[] = {"ProgId",      "ProgId_Parent", "Class_",
                                        "Description", "Icon_",         "IconIndex"};
constexpr std::string_view kExtension[] = {"Extension", "Component_", "ProgId_", "MIME_",
                                           "Feature_"};
constexpr std::string_view kVerb[] = {"Extension_", "Verb", "Sequence", "Command", "Argument"};
constexpr std::string_view kServiceInstall[] = {
    "ServiceInstall", "Name",           "DisplayName",  "ServiceType", "StartType",
    "ErrorControl",   "LoadOrderGroup", "Dependencies", "StartName",   "Password",
    "Arguments",      "Component_",     "Description"};
constexpr std::string_view kServiceControl[] = {"ServiceControl", "Name", "Event",
                                                "Arguments",      "Wait", "Component_"};
constexpr std::string_view kOdbcDriver[] = {"Driver", "Component_", "Description", "File_",
                                            "File_Setup"};
constexpr std::string_view kOdbcAttribute[] = {"Driver_", "Attribute", "Value"};
constexpr std::string_view kOdbcDataSource[] = {"DataSource", "Component_", "Description",
                                                "DriverDescription", "Registration"};
constexpr std::string_view kOdbcSourceAttribute[] = {"DataSource_", "Attribute", "Value"};
constexpr std::string_view kMsiAssembly[] = {"Component_", "Feature_", "File_Manifest",
                                             "File_Application", "Attributes"};
constexpr std::string_view kMsiAssemblyName[] = {"Component_", "Name", "Value"};
constexpr std::string_view kSequence[] = {"Action", "Condition", "Sequence"};

constexpr MsiTable kTables[] = {
    {"_SummaryInformation", kSummary},
    {"Property", kProperty},
    {"Directory", kDirectory},
    {"Feature", kFeature},
    {"Component", kComponent},
    {"FeatureComponents", kFeatureComponents, 2},
    {"File", kFile},
    {"Media", kMedia},
    {"Registry", kRegistry},
    {"IniFile", kIniFile},
    {"Environment", kEnvironment},
    {"CreateFolder", kCreateFolder, 2},
    {"RemoveFile", kRemoveFile},
    {"DuplicateFile", kDuplicateFile},
    {"MoveFile", kMoveFile},
    {"Shortcut", kShortcut},
    {"ProgId", kProgId},
    {"Extension", kExtension, 2},
    {"Verb", kVerb, 2},
    {"ServiceInstall", kServiceInstall},
    {"ServiceControl", kServiceControl},
    {"ODBCDriver", kOdbcDriver},
    {"ODBCAttribute", kOdbcAttribute, 2},
    {"ODBCDataSource", kOdbcDataSource},
    {"ODBCSourceAttribute", kOdbcSourceAttribute, 2},
    {"MsiAssembly", kMsiAssembly},
    {"MsiAssemblyName", kMsiAssemblyName, 2},
    {"InstallExecuteSequence", kSequence},
    {"AdvtExecuteSequence", kSequence},
};

}  // namespace

std::span<const MsiTable> KnownTables() { return kTables; }

const MsiTable* FindTable(std::string_view name) {
  for (const MsiTable& table : kTables) {
    if (table.name == name) return &table;
  }
  return nullptr;
}

bool HasColumn(const MsiTable& table, std::string_view column) {
  for (std::string_view name : table.columns) {
    if (name == column) return true;
  }
  return false;
}

}  // namespace qov::platform::msi
