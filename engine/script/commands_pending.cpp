// Commands whose back-ends come with later work (installation, dialogs, workers, system
// back-ends): they are known by name, so a script that uses them runs, and each does nothing but
// say so once in the trace log.

#include <algorithm>
#include <string>

#include "engine/script/script_run.h"
#include "engine/tracelog/tracelog.h"

namespace qov::engine {
namespace {

constexpr std::string_view kPendingCommands[] = {
    "Web Media Block",
    "Create Group",
    "Create User",
    "Delete User",
    "Delete Group",
    "Create Media Center",
    "Delete Media Center",
    "Create Games Explorer",
    "Delete Games Explorer",
    "Create Share",
    "Set Access Control",
    "Delete Share",
    "Check Process",
    "System Restore",
    "Terminate Process",
    "Check Service",
    "Delete Registry",
    "Is MSI Setup Installed",
    "Write Registry",
    "Create File Type",
    "Advertised File Type",
    "Terminate Program",
    "Create Folder",
    "Create Shortcut",
    "Advertised Shortcut",
    "Copy/Move Local Files",
    "Delete Files",
    "Edit INI File",
    "Edit XML File",
    "Set Environment",
    "Delete Scheduled Task",
    "Schedule Task",
    "Install Files",
    "Install Assembly",
    "Control Service",
    "Create ODBC DSN",
    "Install ODBC Driver",
    "Install Service",
    "Generate Native Images",
    "Run .NET Installer Class",
    "Register Assembly",
    "Set 64 Bit Mode",
    "Transform Instance",
    "Apply Changes",
    "Apply Patch",
    "Get Environment",
    "Get IIS Site List",
    "Get IIS Site Index",
    "Get IIS Property",
    "Set IIS Property",
    "Run Program As",
    "Extract 7Zip Archive",
    "Run Light Mode Setup",
    "Run Program",
    "Find All Files",
    "Get XML File Settings",
    "Create IIS Site",
    "Create Virtual Folder",
    "Delete IIS Site",
    "Delete Virtual Folder",
    "Control IIS Site",
    "Read Registry",
    "Check Registry",
    "Get OS or SP Level",
    "Get System Settings",
    "Get Folder Location",
    "IIS Anonymous User",
    "Register Library",
    "System Tray",
    "MessageBox",
    "MessageBalloon",
    "Remove Assemblies",
    "Reboot Computer",
    "Reboot and Resume",
    "Reboot and Login",
    "Display Dialog",
    "Hide Dialog",
};

void NotAvailable(TScriptRun& run, const TStatement& statement) {
  std::vector<std::string>& reported = run.PendingReported;
  if (std::find(reported.begin(), reported.end(), statement.Command) != reported.end()) return;
  reported.emplace_back(statement.Command);
  WriteTraceDetail(3, "\"" + std::string(statement.Command) + "\" is not available yet: skipped");
}

}  // namespace

void RegisterPendingCommands(TCommandTable& table) {
  for (const std::string_view name : kPendingCommands) table.Register(name, NotAvailable);
}

}  // namespace qov::engine
