#pragma once
// The steps the file family of native actions shares between its files: the copy with progress,
// a file kept aside and put back, one file of a group installed, a shared file counted and
// registered, a file the install added deleted. Used by the file family's own files only.

#include <cstdint>
#include <functional>
#include <string>

#include "actions/native/native_action.h"
#include "actions/native/native_file_actions.h"
#include "actions/native/native_folder_names.h"
#include "platform/files/attributes.h"

namespace qov::actions::native_files {

inline constexpr std::int64_t kFolderWeight = 1024;
inline constexpr std::int64_t kFileUndoWeight = 1024;
inline constexpr std::int64_t kShareUndoWeight = 512;
inline constexpr std::int64_t kShareSelfRegUndoWeight = 102912;
inline constexpr std::int64_t kUnregisterUndoWeight = 102400;
inline constexpr std::int64_t kDeleteFilesWeight = 102400;
inline constexpr std::int64_t kCopyMoveWeight = 1048576;

// Opens the source of a copy for reading.
using TSourceOpener = std::function<WinError(platform::File& in)>;

// Copies a file in blocks, reporting each block; a failed copy leaves no partial target behind
// (it must not pass for an installed file).
WinError CopyWithProgress(TNativeActionContext& context, const TSourceOpener& openSource,
                          TMappedFile target);

// Keeps the file at `path` aside under a name of the revision cache folder: a hard link where
// the two are on one file system (the file itself, mode and attributes included), else a copy.
std::string KeepAside(TNativeActionContext& context, const std::string& path);

// Takes the file at `path` out of the way without touching its content, which a hard link kept
// aside may share.
WinError Unlink(const std::string& path);

// Puts a kept file back over whatever stands at `path` now (read-only or not: the new file goes
// whole).
WinError RestoreKept(const std::string& path, const std::string& kept);

struct TInstallOptions {
  std::uint32_t Attributes = platform::kFileAttributeNormal;
  bool Vital = false;
  bool SelfRegister = false;
  bool Shared = false;
  bool Permanent = false;
  bool OnlyIfMissing = false;
  // "Copy/Move Local Files": the source is a file of the machine (named in the questions), moved
  // when Move is set.
  bool LocalSource = false;
  bool Move = false;
};

// One more user of a shared file; false when cancelled.
bool CountSharedUse(TNativeActionContext& context, const std::string& target, bool existed,
                    bool permanent, bool selfRegistering);

// Registers (or unregisters) an installed COM server file; its outcome never fails the action.
// A library is registered by regsvr32 for its image's platform, waited for.
void RunRegistration(const std::string& file, bool doRegister);

// Self-registration of a file just installed; one that replaces another only at the next
// restart registers then, through RunOnce.
void SelfRegister(TNativeActionContext& context, const std::string& target,
                  const std::string& destination, bool atRestart, bool record);

// One file of a group: the overwrite rules, the undo entry ahead of the change, the copy with
// its retry question, the shared count and the attributes.
TFileOutcome InstallOneFile(TNativeActionContext& context, const std::string& source,
                            const std::string& target, const TInstallOptions& options,
                            TFolderCache& folders);

// A removal keeps the file at `path`, when there is one, to put it back (TNativeUndoRow::Keep).
void KeepFile(TNativeActionContext& context, const std::string& path);
void KeepFirstFile(TNativeActionContext& context, const TNativeItems& items);

// Deletes a file the install added; one in use goes at the next restart.
TStepResult RemoveInstalledFile(TNativeActionContext& context, const std::string& file);

}  // namespace qov::actions::native_files
