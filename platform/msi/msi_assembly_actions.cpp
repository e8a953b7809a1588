// The global assembly cache's side of InstallFiles and RemoveFiles: a component whose file is an
// assembly of the cache is published there (and its removal unpublished) instead of written to
// its folder.

#include <string>
#include <vector>

#include "platform/assembly/assembly_cache.h"
#include "platform/files/file_io.h"
#include "platform/msi/msi_session_internal.h"
#include "platform/text/text.h"

namespace qov::platform::msi::detail {

std::string Session::GlobalAssemblyName(const std::string& component) {
  // Asked for every file: the tables are read once.
  if (!globalAssemblies_) {
    globalAssemblies_.emplace();
    for (const MsiRow& assembly : db_.Rows("MsiAssembly")) {
      // An application's private assembly stays in its folder.
      if (!assembly[3].empty()) continue;
      std::string name;
      std::vector<std::string> fields;
      for (const MsiRow& row : db_.RowsWhere("MsiAssemblyName", "Component_", assembly[0])) {
        if (AsciiEqualsIgnoringCase(row[1], "Name")) {
          name = row[2];
        } else {
          fields.push_back(row[1] + "=" + row[2]);
        }
      }
      for (const std::string& field : fields) name += ", " + field;
      (*globalAssemblies_)[assembly[0]] = name;
    }
  }
  const auto it = globalAssemblies_->find(component);
  return it == globalAssemblies_->end() ? std::string() : it->second;
}

void Session::PublishAssembly(const FileInfo& file, const std::string& bytes,
                              const std::string& displayName) {
  AssemblyIdentity identity;
  Try([&] { return ParseAssemblyDisplayName(displayName, identity) ? 0 : kErrorInvalidName; }, 1935,
      "An error occurred during the installation of assembly '" + displayName + "'.");
  const std::string cached = AssemblyCachePath(identity);
  ActionData("Assembly: " + displayName);
  EnsureFolder(FolderOf(cached));
  rollback_->FileWillChange(HostText(cached));
  // The bytes wait beside the rollback script until the cache has taken them.
  const std::string staged = std::string(kRollbackFolder) + "\\" + file.key + ".assembly";
  rollback_->FileWillChange(HostText(staged));
  rollback_->AssemblyReferenceWillChange(displayName, productCode_, true);
  Try(
      [&] {
        File out;
        if (const WinError error =
                File::Open(staged, FileAccess::Write, FileDisposition::CreateAlways, out)) {
          return error;
        }
        if (const WinError error = out.Write(bytes)) return error;
        if (const WinError error = out.Close()) return error;
        return InstallAssembly(staged, displayName, productCode_, false);
      },
      1935, "An error occurred during the installation of assembly '" + displayName + "'.");
  DeleteFile(staged);
}

void Session::UnpublishAssembly(const std::string& displayName) {
  AssemblyIdentity identity;
  if (!ParseAssemblyDisplayName(displayName, identity)) return;
  const std::string cached = AssemblyCachePath(identity);
  ActionData("Assembly: " + displayName);
  // Newest first on replay: the folders come back, then the file, then the reference.
  rollback_->AssemblyReferenceWillChange(displayName, productCode_, false);
  rollback_->FileWillChange(HostText(cached));
  const std::string version = FolderOf(cached);
  rollback_->FolderWillBeRemoved(HostText(version));
  rollback_->FolderWillBeRemoved(HostText(FolderOf(version)));
  Try(
      [&] {
        const WinError error = UninstallAssembly(displayName, productCode_);
        return error == kErrorFileNotFound ? kErrorSuccess : error;
      },
      1935, "An error occurred during the removal of assembly '" + displayName + "'.");
  PruneFolders({FolderOf(FolderOf(version))});
}

}  // namespace qov::platform::msi::detail
