// Standard actions that copy files already on the machine: MoveFiles, DuplicateFiles and the
// removal of the duplicates, RemoveDuplicateFiles.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/file_io.h"
#include "platform/files/wildcard.h"
#include "platform/msi/msi_session_internal.h"
#include "platform/text/text.h"

namespace qov::platform::msi::detail {
namespace {

// Bit of the MoveFile row's options column (row[6]) that makes a move: the source is removed after
// it is copied, otherwise it stays.
constexpr std::uint32_t kMoveFileOptionsMove = 1;

}  // namespace

void Session::MoveFiles() {
  ActionStart("MoveFiles", "Moving files");
  for (const MsiRow& row : db_.Rows("MoveFile")) {
    if (!Installing(row[1])) continue;
    const std::string destination = DirectoryPath(row[5]);
    if (destination.empty()) continue;
    // No name: the source folder's property names the file itself.
    std::string folder = WithoutSlash(DirectoryPath(row[4]));
    std::string mask = LongName(row[2]);
    if (mask.empty()) {
      // For example, a folder of "C:\Data\notes.txt" gives the mask "notes.txt" and the folder
      // "C:\Data"; with no backslash, rfind gives npos, npos + 1 wraps to 0, and the whole text
      // becomes the mask.
      mask = folder.substr(folder.rfind('\\') + 1);
      folder = FolderOf(folder);
    }
    // With a wildcard, each match keeps its own name even when the row gives a destination name in
    // row[3].
    const bool wildcard = mask.find_first_of("*?") != std::string::npos;
    std::vector<DirEntry> entries;
    FindFiles(folder + "\\" + mask, entries);
    for (const DirEntry& entry : entries) {
      if (entry.IsDirectory()) continue;
      const std::string source = folder + "\\" + entry.name;
      // The destination folder is joined with no separator added, the same way DuplicateFiles
      // joins its folder.
      const std::string target =
          destination + (row[3].empty() || wildcard ? entry.name : LongName(row[3]));
      // A source that is its own target, by an ASCII case-insensitive comparison, is skipped:
      // copying it onto itself and then removing it for a move would lose the file.
      if (AsciiEqualsIgnoringCase(source, target)) continue;
      ActionData("File: " + entry.name + ", Directory: " + destination);
      EnsureFolder(destination);
      // Recorded before the copy so that the rollback can bring back what the target held.
      rollback_->FileWillChange(HostText(target));
      Try([&] { return CopyFile(source, target, false); }, 1310,
          "Error writing to file: " + target + ".");
      // Only a move removes the source, and only after the copy above has run.
      if (ToInt(row[6]) & kMoveFileOptionsMove) RemoveFileRecorded(source);
      Advance(kTicksPerRow);
    }
  }
}

void Session::DuplicateFiles() {
  ActionStart("DuplicateFiles", "Creating duplicate files");
  for (const MsiRow& row : db_.Rows("DuplicateFile")) {
    // Only files the package's File rows know are duplicated; row[2] must be a key of files_.
    if (!Installing(row[1]) || !files_.contains(row[2])) continue;
    const std::string source = FilePath(row[2]);
    // With no destination folder in row[4], the duplicate goes beside its source file.
    const std::string folder = row[4].empty() ? FolderOf(source) + "\\" : DirectoryPath(row[4]);
    const std::string target =
        folder + (row[3].empty() ? files_.at(row[2]).name : LongName(row[3]));
    ActionData("File: " + target);
    EnsureFolder(folder);
    rollback_->FileWillChange(HostText(target));
    Try([&] { return CopyFile(source, target, false); }, 1310,
        "Error writing to file: " + target + ".");
    Advance(kTicksPerRow);
  }
}

void Session::RemoveDuplicateFiles() {
  ActionStart("RemoveDuplicateFiles", "Removing duplicated files");
  for (const MsiRow& row : db_.Rows("DuplicateFile")) {
    if (!Removing(row[1]) || !files_.contains(row[2])) continue;
    const std::string source = FilePath(row[2]);
    // The target is derived exactly as DuplicateFiles derives it, so the removal finds the same
    // path; the two must change together.
    const std::string folder = row[4].empty() ? FolderOf(source) + "\\" : DirectoryPath(row[4]);
    const std::string target =
        folder + (row[3].empty() ? files_.at(row[2]).name : LongName(row[3]));
    ActionData("File: " + target);
    RemoveFileRecorded(target);
    Advance(kTicksPerRow);
  }
}

}  // namespace qov::platform::msi::detail
