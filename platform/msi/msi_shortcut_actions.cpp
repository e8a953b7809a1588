// Standard actions on the Shortcut table: CreateShortcuts and its removal, RemoveShortcuts.

#include <cstdint>
#include <string>

#include "platform/files/path_mapper.h"
#include "platform/msi/msi_session_internal.h"
#include "platform/shelllink/shell_link.h"

namespace qov::platform::msi::detail {

// For each Shortcut row, writes a .lnk named by column 2's long name into column 1's directory,
// but only when column 3's component is known and set to install locally; other rows are skipped.
void Session::CreateShortcuts() {
  ActionStart("CreateShortcuts", "Creating shortcuts");
  for (const MsiRow& row : db_.Rows("Shortcut")) {
    const auto it = componentIndex_.find(row[3]);
    if (it == componentIndex_.end() || components_[it->second].action != kInstallStateLocal)
      continue;
    const std::string folder = DirectoryPath(row[1]);
    const std::string path = folder + LongName(row[2]) + ".lnk";
    ShellLink link;
    std::string target = Format(row[4]);
    // A feature as target: the component's key file.
    if (db_.RowsWhere("Feature", "Feature", row[4]).size() == 1) {
      target = FilePath(components_[it->second].keyPath);
    }
    link.target = target;
    link.arguments = Format(row[5]);
    link.description = Format(row[6]);
    link.hotKey = static_cast<std::uint16_t>(ToInt(row[7]));
    link.iconIndex = static_cast<std::int32_t>(ToInt(row[9]));
    link.showCommand = static_cast<std::uint32_t>(ToInt(row[10], kSwShowNormal));
    // An empty column falls back to kSwShowNormal through ToInt's default, and an explicit 0 is
    // mapped to it here, so the link never carries a zero show command.
    if (link.showCommand == 0) link.showCommand = kSwShowNormal;
    // The folder as the installer resolves it, its backslash kept, as the engine's own road does.
    if (!row[11].empty()) link.workingFolder = DirectoryPath(row[11]);
    ActionData("Shortcut: " + path);
    // The folder must exist before the link is saved into it.
    EnsureFolder(folder);
    fs::path host;
    Try([&] { return ToHostPath(path, host); }, 1909, "Could not create shortcut " + path + ".");
    // The rollback is told before SaveShellLink, so the file's earlier state can be put back.
    rollback_->FileWillChange(host);
    Try([&] { return SaveShellLink(path, link); }, 1909, "Could not create shortcut " + path + ".");
    Advance(kTicksPerRow);
  }
}

void Session::RemoveShortcuts() {
  ActionStart("RemoveShortcuts", "Removing shortcuts");
  for (const MsiRow& row : db_.Rows("Shortcut")) {
    const auto it = componentIndex_.find(row[3]);
    if (it == componentIndex_.end() || components_[it->second].action != kInstallStateAbsent)
      continue;
    // Built exactly as in CreateShortcuts, so the removal finds the same file that was created.
    const std::string path = DirectoryPath(row[1]) + LongName(row[2]) + ".lnk";
    ActionData("Shortcut: " + path);
    RemoveFileRecorded(path);
    Advance(kTicksPerRow);
  }
}

}  // namespace qov::platform::msi::detail
