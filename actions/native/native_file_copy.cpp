#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "actions/native/native_cache_folders.h"
#include "actions/native/native_file_steps.h"
#include "actions/native/native_undo_log.h"
#include "actions/native/native_undo_names.h"
#include "platform/faults/faults.h"
#include "platform/files/attributes.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace native_files {
namespace {

constexpr WinError kErrorRequestAborted = 1235;
constexpr std::size_t kCopyBlock = 1 << 20;

}  // namespace

// Copies a file in blocks, reporting each block; a failed copy leaves no partial target behind
// (it must not pass for an installed file).
WinError CopyWithProgress(TNativeActionContext& context, const TSourceOpener& openSource,
                          TMappedFile target) {
  WinError error = platform::kErrorSuccess;
  {
    // The kernel copies without the bytes passing through here, unless a disk-full fault counts
    // them through the file's writes.
    const std::optional<platform::Fault> fault =
        platform::AnyFaults() ? platform::FindFault(target.Windows) : std::nullopt;
    bool inKernel = !(fault && fault->kind == platform::FaultKind::DiskFull);
    platform::File in;
    error = openSource(in);
    if (error != platform::kErrorSuccess) return error;
    platform::File out;
    error = OpenMappedFile(std::move(target), platform::FileAccess::Write,
                           platform::FileDisposition::CreateAlways, out);
    if (error != platform::kErrorSuccess) return error;
    thread_local std::string buffer(kCopyBlock, '\0');
    // The size the source had when opened: a copy that reached it asks the kernel no more. An
    // empty size may be a file that tells its size only by its end.
    const std::uint64_t size = in.SizeAtOpen();
    std::uint64_t copied = 0;
    for (;;) {
      std::size_t got = 0;
      if (inKernel) {
        const ssize_t n =
            ::copy_file_range(in.Descriptor(), nullptr, out.Descriptor(), nullptr, kCopyBlock, 0);
        if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS)) {
          inKernel = false;  // this pair of files cannot: the plain way
          continue;
        }
        if (n < 0) {
          error = platform::WinErrorFromErrno(errno);
          break;
        }
        got = static_cast<std::size_t>(n);
        if (got == 0) break;
        copied += got;
      } else {
        error = in.Read(buffer.data(), buffer.size(), got);
        if (error != platform::kErrorSuccess || got == 0) break;
        error = out.Write(std::string_view(buffer.data(), got));
        if (error != platform::kErrorSuccess) break;
      }
      if (!context.CopyProgress(got)) {
        error = kErrorRequestAborted;
        break;
      }
      if (inKernel && size > 0 && copied >= size) break;
    }
    if (error == platform::kErrorSuccess) {
      // The installed file carries its source's time, which the next run's overwrite rules
      // compare with.
      if (const auto& times = in.TimesAtOpen()) {
        ::futimens(out.Descriptor(), times->data());
      } else if (struct stat source{}; ::fstat(in.Descriptor(), &source) == 0) {
        const struct timespec times[2] = {source.st_atim, source.st_mtim};
        ::futimens(out.Descriptor(), times);
      }
      error = out.Close();
    }
    if (error != platform::kErrorSuccess) {
      std::error_code ignored;
      fs::remove(out.HostPath(), ignored);
    }
  }
  return error;
}

// Keeps the file at `path` aside under a name of the revision cache folder: a hard link where
// the two are on one file system (the file itself, mode and attributes included), else a copy.
std::string KeepAside(TNativeActionContext& context, const std::string& path) {
  const std::string kept = context.ReserveKeepAsideName();
  const fs::path hostKept = HostOf(kept);
  std::error_code ec;
  fs::remove(hostKept, ec);
  if (::link(HostOf(path).c_str(), hostKept.c_str()) == 0) return kept;
  const WinError error = platform::CopyFile(path, kept, false);
  if (error != platform::kErrorSuccess) {
    throw std::runtime_error("Cannot keep " + path + " aside: error " + std::to_string(error));
  }
  return kept;
}

// Takes the file at `path` out of the way without touching its content, which a hard link kept
// aside may share.
WinError Unlink(const std::string& path) {
  if (const WinError fault = platform::CheckFault(path); fault != platform::kErrorSuccess) {
    return fault;
  }
  if (platform::IsFileInUse(path)) return platform::kErrorSharingViolation;
  if (::unlink(HostOf(path).c_str()) != 0 && errno != ENOENT) {
    return platform::WinErrorFromErrno(errno);
  }
  platform::ForgetHostFileAttributes(HostOf(path));
  return platform::kErrorSuccess;
}

namespace {

// Whether the file at `path` is what its kept copy holds: bytes, mode, time and attributes (but
// the archive mark, which a copy gets).
bool HoldsKeptCopy(const std::string& path, const std::string& kept, const struct stat& keptStat,
                   const struct stat& pathStat) {
  if (keptStat.st_mode != pathStat.st_mode || keptStat.st_size != pathStat.st_size ||
      keptStat.st_mtim.tv_sec != pathStat.st_mtim.tv_sec ||
      keptStat.st_mtim.tv_nsec != pathStat.st_mtim.tv_nsec) {
    return false;
  }
  constexpr std::uint32_t kMarks = platform::kFileAttributeArchive | platform::kFileAttributeNormal;
  std::uint32_t keptAttributes = 0;
  std::uint32_t pathAttributes = 0;
  return platform::GetFileAttributes(kept, keptAttributes) == platform::kErrorSuccess &&
         platform::GetFileAttributes(path, pathAttributes) == platform::kErrorSuccess &&
         (keptAttributes & ~kMarks) == (pathAttributes & ~kMarks) && SameBytes(kept, path);
}

}  // namespace

// Puts a kept file back over whatever stands at `path` now (read-only or not: the new file goes
// whole).
WinError RestoreKept(const std::string& path, const std::string& kept) {
  if (!FileExists(kept)) return platform::kErrorSuccess;  // already put back
  const fs::path hostKept = HostOf(kept);
  const fs::path hostPath = HostOf(path);
  struct stat keptStat {};
  struct stat pathStat {};
  const bool both =
      ::stat(hostKept.c_str(), &keptStat) == 0 && ::stat(hostPath.c_str(), &pathStat) == 0;
  if (both && keptStat.st_dev == pathStat.st_dev && keptStat.st_ino == pathStat.st_ino) {
    // The old file is still in place (killed before it was taken out of the way, or in use and
    // not yet replaced): the kept name is a second one for it, which a rename would leave.
    if (::unlink(hostKept.c_str()) != 0 && errno != ENOENT) {
      return platform::WinErrorFromErrno(errno);
    }
    return platform::kErrorSuccess;
  }
  if (both && HoldsKeptCopy(path, kept, keptStat, pathStat)) {
    // A copy of a file that is still there as it was (its removal failed, or it cannot be
    // replaced): putting it back would change nothing, and may not be allowed.
    if (::unlink(hostKept.c_str()) != 0 && errno != ENOENT) {
      return platform::WinErrorFromErrno(errno);
    }
    platform::ForgetHostFileAttributes(hostKept);
    return platform::kErrorSuccess;
  }
  if (const WinError fault = platform::CheckFault(path); fault != platform::kErrorSuccess) {
    return fault;
  }
  if (platform::IsFileInUse(path)) return platform::kErrorSharingViolation;
  if (::rename(hostKept.c_str(), hostPath.c_str()) == 0) {
    platform::MoveHostFileAttributes(hostKept, hostPath);
    return platform::kErrorSuccess;
  }
  if (errno != EXDEV) return platform::WinErrorFromErrno(errno);
  return platform::MoveFile(kept, path, true, true);
}

bool SameBytes(const std::string& source, const std::string& target) {
  std::ifstream a(HostOf(source), std::ios::binary);
  std::ifstream b(HostOf(target), std::ios::binary);
  if (!a || !b) return false;
  std::string left(kCopyBlock, '\0');
  std::string right(kCopyBlock, '\0');
  for (;;) {
    a.read(left.data(), static_cast<std::streamsize>(left.size()));
    b.read(right.data(), static_cast<std::streamsize>(right.size()));
    if (a.gcount() != b.gcount() ||
        std::memcmp(left.data(), right.data(), static_cast<std::size_t>(a.gcount())) != 0) {
      return false;
    }
    if (static_cast<std::size_t>(a.gcount()) < left.size()) return a.eof() && b.eof();
  }
}

}  // namespace native_files

using namespace native_files;

namespace {

// The file at `path`, which is there, kept aside as a copy with its mode; `undoName` puts it back.
void RecordKeptCopy(TNativeActionContext& context, const std::string& path,
                    std::string_view undoName) {
  // A copy, not a link: the write that follows may go into the file itself.
  const std::string kept = context.ReserveKeepAsideName();
  const WinError error = platform::CopyFile(path, kept, false);
  if (error != platform::kErrorSuccess) {
    platform::DeleteFile(kept);
    throw std::runtime_error("Cannot keep " + path + " aside: error " + std::to_string(error));
  }
  // The copy comes back in the file's place: with the file's mode, not a new file's.
  struct stat st {};
  if (::stat(HostOf(path).c_str(), &st) == 0) ::chmod(HostOf(kept).c_str(), st.st_mode & 07777);
  context.RecordUndo(undoName, KeptFileItems(path, kept), kFileUndoWeight);
}

// The same for a file that is only replaced whole or deleted: kept under a second name where it
// can be.
void RecordKeptFile(TNativeActionContext& context, const std::string& path,
                    std::string_view undoName) {
  const std::string kept = context.ReserveKeepAsideName();
  if (!KeepUnderSecondName(path, kept)) {
    platform::DeleteFile(kept);
    RecordKeptCopy(context, path, undoName);
    return;
  }
  context.RecordUndo(undoName, KeptFileItems(path, kept), kFileUndoWeight);
}

}  // namespace

bool KeepUnderSecondName(const std::string& path, const std::string& kept) {
  std::uint32_t attributes = 0;
  // A file with more than the archive attribute is copied: the second name could not keep an
  // attribute that the path mapper holds by path rather than with the file.
  if (!FileExists(path) ||
      platform::GetFileAttributes(path, attributes) != platform::kErrorSuccess ||
      attributes != platform::kFileAttributeArchive) {
    return false;
  }
  const fs::path hostKept = HostOf(kept);
  std::error_code ec;
  fs::remove(hostKept, ec);
  return ::link(HostOf(path).c_str(), hostKept.c_str()) == 0;
}

TNativeItems KeptFileItems(const std::string& path, const std::string& kept) {
  const TProductMadeObjects& made = ProductMadeObjects();
  const std::string upper = platform::AsciiUpper(path);
  const bool anothers = made.Files.count(upper) > 0 || made.ServicePrograms.count(upper) > 0;
  return {path, kept, anothers ? "TRUE" : "FALSE"};
}

void RecordFileWriteUndo(TNativeActionContext& context, const std::string& path) {
  if (!FileExists(path)) {
    context.RecordUndo(kUndoDeleteFile, {path}, kFileUndoWeight);
    return;
  }
  RecordKeptCopy(context, path, kUndoRestoreFile);
}

void RecordFileReplaceUndo(TNativeActionContext& context, const std::string& path) {
  if (!FileExists(path)) {
    context.RecordUndo(kUndoDeleteFile, {path}, kFileUndoWeight);
    return;
  }
  RecordKeptFile(context, path, kUndoRestoreFile);
}

namespace {

// A file a replay removes: a second name for it, from the folder the replay mapped, else kept as
// a file replaced whole is.
void KeepReplayedFile(TNativeActionContext& context, const std::string& path,
                      std::string_view undoName) {
  if (const std::optional<fs::path> host = PlainRemovedFile(path)) {
    if (const std::string kept = context.LinkAside(host->string()); !kept.empty()) {
      context.RecordUndo(undoName, KeptFileItems(path, kept), kFileUndoWeight);
      return;
    }
  }
  if (FileExists(path)) RecordKeptFile(context, path, undoName);
}

}  // namespace

void KeepRemovedFile(TNativeActionContext& context, const std::string& path) {
  KeepReplayedFile(context, path, kUndoRestoreRemovedFile);
}

void native_files::KeepFile(TNativeActionContext& context, const std::string& path) {
  KeepReplayedFile(context, path, kUndoRestoreFile);
}

void RemoveReplayedLog(TNativeActionContext& context, const std::string& base,
                       const std::string& oldLog) {
  const std::string folder = FolderOf(base);
  std::vector<std::string> files;
  TNativeItems folders;
  if (!oldLog.empty() && platform::AsciiEqualsIgnoringCase(folder, FolderOf(oldLog))) {
    folders.push_back(folder);
    const fs::path host = HostOf(folder);
    std::error_code ec;
    for (fs::recursive_directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
      std::string relative = fs::relative(it->path(), host, ec).string();
      std::replace(relative.begin(), relative.end(), '/', '\\');
      std::error_code typeError;
      if (it->is_directory(typeError)) {
        folders.push_back(folder + "\\" + relative);
      } else {
        files.push_back(folder + "\\" + relative);
      }
    }
  } else {
    for (const std::string_view suffix :
         {kNativeElementsSuffix, kNativeDataSuffix, kNativeWeightSuffix, kNativeBitnessSuffix}) {
      files.push_back(base + std::string(suffix));
    }
  }
  for (const std::string& file : files) {
    KeepFile(context, file);
    Unlink(file);
  }
  if (folders.empty()) return;
  // Made again before the files come back: the undo runs first.
  context.RecordUndo(kUndoMakeFolder, folders, 0);
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) platform::RemoveDirectory(*it);
}

}  // namespace qov::actions
