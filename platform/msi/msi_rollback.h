#pragma once
// The installer's rollback script: before each change the session records what undoes it, in a
// small SQLite file whose every entry is written before the change starts (handed to the kernel,
// so a killed process loses none; surviving a power cut is not attempted). Replaying the
// script newest first puts the machine back exactly: a replaced or deleted file comes back from
// the copy kept beside the script (with its bytes and mode), a created one goes, registry values
// get their old type and data, keys and folders that the session created are removed again.
//
// A run that is killed leaves the script behind; the next installer call replays it before it
// does anything else (see msi_service.h). Files are named by Windows paths: a prefix copied or
// moved with a script pending is put back in itself, and an entry that names no file of the
// machine is dropped undone. Replay is idempotent: each entry is dropped once undone,
// so a replay that is itself interrupted goes on where it stopped.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace qov::platform::msi {

class RollbackScript {
 public:
  // Creates a new script at the host path (its copies go into the folders of "<file>.files").
  static std::unique_ptr<RollbackScript> Create(const std::filesystem::path& file);
  // Opens a script a killed run left behind; null when there is none. A script of a newer
  // engine's format is opened but neither changed nor replayed (WrittenByNewerEngine).
  static std::unique_ptr<RollbackScript> OpenExisting(const std::filesystem::path& file);
  ~RollbackScript();

  // A file (host path) is about to be written, replaced or created: keeps a copy when it exists.
  void FileWillChange(const std::filesystem::path& hostFile);
  // A file known not to be there is about to be created.
  void FileWillBeCreated(const std::filesystem::path& hostFile);
  // A file is about to go: moves it aside itself (the caller then has nothing left to delete).
  void MoveFileAside(const std::filesystem::path& hostFile);
  // The same in two steps, for files moved in groups: the entry (its number), then the move.
  std::int64_t FileWillMoveAside(const std::string& hostFile);
  void MoveAside(const std::string& hostFile, std::int64_t entry);
  // The move of a file named by its folder (a descriptor; O_PATH will do) and its name there, so
  // that no path is walked from the root again; `hostFile` names it in an error.
  void MoveAside(int folder, const std::string& name, const std::string& hostFile,
                 std::int64_t entry);
  void FolderWillBeCreated(const std::filesystem::path& hostFolder);
  void FolderWillBeRemoved(const std::filesystem::path& hostFolder);
  // A key (and any missing parent) is about to be created; whether it was there already.
  bool KeyWillBeCreated(Registry& registry, RegRoot root, std::string_view key,
                        std::uint32_t access);
  // An empty key is about to be deleted.
  void KeyWillBeDeleted(RegRoot root, std::string_view key, std::uint32_t access);
  // A value is about to be set or deleted: keeps its old state.
  void ValueWillChange(Registry& registry, RegRoot root, std::string_view key,
                       std::string_view name, std::uint32_t access);
  // A value is about to be set, its key created when missing: both entries, the value's old
  // state looked up only in a key that was there.
  void ValueWillBeSet(Registry& registry, RegRoot root, std::string_view key, std::string_view name,
                      std::uint32_t access);
  // A key with whatever lies under it is about to change in ways not worth listing (a service's
  // configuration): keeps the whole tree, or its absence.
  void KeyTreeWillChange(Registry& registry, RegRoot root, std::string_view key,
                         std::uint32_t access);
  // The product is about to add (or take away) its reference to an assembly of the global
  // cache. The cache's file and folders are recorded apart, as files and folders.
  void AssemblyReferenceWillChange(std::string_view displayName, std::string_view reference,
                                   bool adding);

  // Holds the entries added during its life and writes them together (one write instead of one
  // per entry) when Write is called, which comes before the first of their changes is made. Left
  // without Write (an exception), it drops them: none of their changes was made.
  class Together {
   public:
    explicit Together(RollbackScript& script);
    ~Together();
    Together(const Together&) = delete;
    Together& operator=(const Together&) = delete;
    void Write();
    // The changes are writes of a registry batch whose every commit calls WritePending first:
    // the entries may wait for it (or for the next entry written at once).
    void WriteWithRegistryBatch();

   private:
    RollbackScript& script_;
    bool open_ = true;
  };

  // Writes the entries left waiting for a registry batch's commit; false when they could not be
  // written (the batch must then not be committed).
  bool WritePending();

  std::size_t EntryCount() const;
  bool WrittenByNewerEngine() const;
  // Undoes every entry, newest first; `step` runs after each one. An entry that cannot be undone
  // (a full disk, a file held) stays in the script for a later replay, which finishes the work;
  // returns how many stay (0: the machine is as before the run).
  std::size_t Replay(Registry& registry, const std::function<void()>& step = {});
  // Success: forgets the script and the copies it kept.
  void Discard();

 private:
  explicit RollbackScript(std::filesystem::path file);
  std::int64_t Add(std::string_view kind, const std::string& path, std::uint32_t root,
                   std::string_view name, std::uint32_t access, bool existed, std::uint32_t type,
                   std::string_view data);
  // The copy of an entry's file, as text: a removal names one for every file it removes.
  std::string CopyPath(std::int64_t entry) const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::filesystem::path file_;
  std::string copies_;  // the copies' folder and a slash
  int version_ = 0;     // the format the script was written in
  // The copies' folder, opened (O_PATH) by the run that made it; -1 for a script reopened.
  int copiesFolder_ = -1;
  void CloseCopiesFolder();
};

}  // namespace qov::platform::msi
