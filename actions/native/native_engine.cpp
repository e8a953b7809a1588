#include "actions/native/native_engine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "actions/native/native_actions.h"
#include "actions/native/native_file_actions.h"
#include "actions/native/native_iis_actions.h"
#include "actions/native/native_registry_actions.h"
#include "actions/native/native_replay.h"
#include "actions/native/native_thread.h"
#include "actions/native/native_undo_log.h"
#include "actions/native/native_undo_names.h"
#include "actions/system/pin_requests.h"
#include "engine/messages/engine_messages.h"
#include "engine/script/install_queries.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/progress_report.h"
#include "engine/script/run_setup.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/runtime_system.h"
#include "engine/script/script_globals.h"
#include "engine/script/worker_watch.h"
#include "engine/script/wow64_views.h"
#include "engine/services/file_utils.h"
#include "engine/services/utility.h"
#include "engine/tracelog/tracelog.h"
#include "engine/ui/ui_port.h"
#include "engine/vars/VariableManager.h"
#include "platform/core/replace_file.h"
#include "platform/core/win_error_text.h"
#include "platform/files/attributes.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/files/wildcard.h"
#include "platform/prefix/prefix.h"
#include "platform/process/launcher.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::actions {

std::shared_ptr<TNativeThread> NativeWorker;

namespace {

using engine::GetScriptVariable;
using engine::IsTrueText;
using engine::SetScriptVariable;

constexpr std::string_view kOriginSpooler = "Native Spooler";
constexpr std::string_view kOriginCancel = "Cancel at Native Engine Time";

bool IsCancelled() { return IsTrueText(GetScriptVariable("TAVO_IsCancelled")); }

// A run owns its product's journals from its start to its end: it holds an exclusive lock on a
// file of the prefix named after the product (outside drive C:, as the installer's lock), which
// the kernel lets go however the run ends. The run removes the file when it lets go (while it
// still holds it, so no other run holds the name meanwhile); a killed run's goes with the next
// run of the product. Per product code (upper case): the file and its descriptor.
//
// A run hands its locks to each child it starts and waits for (a revision's old uninstaller, run
// by the new one): the child holds the lock through its inherited descriptor, and the file is its
// parent's to remove.
class THeldProductLocks {
 public:
  ~THeldProductLocks() { ReleaseAll(); }
  bool Holds(const std::string& code) const { return locks_.count(code) > 0; }
  void Add(const std::string& code, std::filesystem::path file, int fd, bool handed) {
    locks_.emplace(code, TLock{std::move(file), fd, handed});
    platform::HandToWaitedChildren(fd);
  }
  void ReleaseAll() {
    for (const auto& [code, lock] : locks_) {
      platform::StopHandingToChildren(lock.Fd);
      if (!lock.Handed) ::unlink(lock.File.c_str());
      ::close(lock.Fd);
    }
    locks_.clear();
  }

 private:
  struct TLock {
    std::filesystem::path File;
    int Fd = -1;
    bool Handed = false;  // inherited from the run that waits for this one
  };
  std::map<std::string, TLock> locks_;
};

constexpr std::string_view kRunLockPrefix = "native-run.";
constexpr std::string_view kRunLockSuffix = ".lock";

// The run lock file of the product of `code` (upper case).
std::filesystem::path RunLockFile(const std::string& code) {
  return platform::Prefix::Current().Root() /
         (std::string(kRunLockPrefix) + code + std::string(kRunLockSuffix));
}

THeldProductLocks& HeldProductLocks() {
  static THeldProductLocks locks;
  return locks;
}

// Another run of the product holds its lock: this one touches no journal and ends.
bool ProductHeldElsewhere = false;
// The product's lock was handed to this run by the run that started it and waits for it.
bool ProductLockHanded = false;

bool SameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The descriptor of the lock file that the run waiting for this one handed down; -1 when none.
// Every descriptor this process opens itself is closed at an exec: one open at the start on that
// file was inherited.
int HandedLockDescriptor(const std::filesystem::path& file) {
  struct stat named {};
  if (::stat(file.c_str(), &named) != 0) return -1;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
       it.increment(error)) {
    int fd = -1;
    try {
      fd = std::stoi(it->path().filename().string());
    } catch (...) {
      continue;
    }
    struct stat open {};
    if (::fstat(fd, &open) == 0 && SameFile(open, named) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      return fd;
    }
  }
  return -1;
}

// A product code as a product has one, "{" + 36 hexadecimal digits and dashes + "}": a damaged
// record's text names no lock file.
bool IsProductCode(std::string_view code) {
  if (code.size() != 38 || code.front() != '{' || code.back() != '}') return false;
  return std::all_of(code.begin() + 1, code.end() - 1, [](char c) {
    return c == '-' || std::isxdigit(static_cast<unsigned char>(c));
  });
}

// Another product's run lock, taken for as long as this run clears what that product's dead run
// left; empty when a live run holds it (or it cannot be had). Never handed to a child.
class TOtherProductLock {
 public:
  static std::optional<TOtherProductLock> Take(const std::string& code) {
    const std::filesystem::path file = RunLockFile(platform::AsciiUpper(code));
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::nullopt;
    struct stat held {};
    struct stat named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 ||
        ::stat(file.c_str(), &named) != 0 || !SameFile(held, named)) {
      ::close(fd);
      return std::nullopt;
    }
    return TOtherProductLock(file, fd);
  }
  TOtherProductLock(TOtherProductLock&& other) noexcept
      : file_(std::move(other.file_)), fd_(std::exchange(other.fd_, -1)) {}
  TOtherProductLock& operator=(TOtherProductLock&&) = delete;
  ~TOtherProductLock() {
    if (fd_ < 0) return;
    ::unlink(file_.c_str());  // while still held, as the product's own run does
    ::close(fd_);
  }

 private:
  TOtherProductLock(std::filesystem::path file, int fd) : file_(std::move(file)), fd_(fd) {}

  std::filesystem::path file_;
  int fd_ = -1;
};

// Why the product's lock at `file` cannot be had, as the run's error.
[[noreturn]] void FailRunLock(const std::filesystem::path& file, const std::string& why) {
  ProductHeldElsewhere = true;
  throw ENativeRunLockError("The run lock " + platform::ToWindowsPath(file) + " cannot be taken (" +
                            why + "): nothing was changed");
}

// False only when another live process holds the product's lock; throws ENativeRunLockError
// when it cannot be had at all.
bool HoldProductRunLock() {
  const std::string code = platform::AsciiUpper(engine::ProductCode);
  if (!IsProductCode(code) || HeldProductLocks().Holds(code)) return true;
  // Laid out when the process first asked for it; laying it out again costs every start a walk
  // of its folders and some four hundred registry reads.
  const std::filesystem::path file = RunLockFile(code);
  if (const int handed = HandedLockDescriptor(file); handed >= 0) {
    HeldProductLocks().Add(code, file, handed, true);
    ProductLockHanded = true;
    return true;
  }
  // A few tries: the run before may remove the file between this open and this lock.
  for (int attempt = 0, busy = 0; attempt < 8; ++attempt) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) FailRunLock(file, std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      if (error != EWOULDBLOCK) FailRunLock(file, std::strerror(error));
      // Another product's run holds it for a moment when it clears the file a dead run left.
      if (++busy == 3) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    // A lock on a file no longer at the path guards nothing.
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::stat(file.c_str(), &named) == 0 && SameFile(held, named)) {
      HeldProductLocks().Add(code, file, fd, false);
      return true;
    }
    ::close(fd);
  }
  FailRunLock(file, "replaced at each try");
}

}  // namespace

std::int64_t NativeActionWeight(std::string_view command, std::string_view parameters) {
  const TNativeActionRow* row = FindNativeAction(command);
  if (!row) return 0;
  return row->QueueWeight ? row->QueueWeight(TextToItems(parameters)) : row->Weight;
}

bool RunNativeAction(std::string_view command, std::string_view parameters, int statementNumber,
                     bool queue) {
  if (command == kPassPin || command == kPassUnpin) {
    const bool pin = command == kPassPin;
    ApplyShortcutAppIds(engine::ShortcutAppIds);
    ApplyExcludeFromNewInstall(engine::ShortcutsExcludedFromNewInstall);
    ProcessPinRequests(pin, pin ? std::vector<std::string>() : engine::PreviousPinRequests,
                       pin ? engine::PinRequests : std::vector<std::string>(),
                       [](const std::string& text, int position, int min, int max) {
                         engine::ReportProgress(text, position, max, min);
                         engine::PumpMessages();
                       });
    return true;
  }
  if (queue) {
    NativeActionQueue.emplace_back(command);
    NativeActionQueue.push_back(std::to_string(statementNumber));
    NativeActionQueue.emplace_back(parameters);
    NativeActionQueue.push_back(engine::TargetPlatform);
    NativeQueueWeight += NativeActionWeight(command, parameters);
    return true;
  }
  if (ProductHeldElsewhere) {
    // Nothing of another live run's is ever undone or recorded over.
    NativeResult = -1;
    NativeErrorText = platform::SystemErrorMessage(kErrorAnotherRunInProgress);
    return false;
  }
  const bool rollback = command == kPhaseRollback;
  // A rollback runs with the cancel flag cleared, and puts it back afterwards.
  const bool restoreCancel = rollback && IsCancelled();
  if (restoreCancel) engine::SetScriptVariableChecked("TAVO_IsCancelled", "FALSE", kOriginSpooler);
  NativeErrorText.clear();
  NativeThreadDone = false;
  engine::WorkerBusy = true;
  auto worker = std::make_shared<TNativeThread>(std::string(command), std::string(parameters),
                                                statementNumber);
  NativeWorker = worker;
  worker->Start();
  bool armed = false;
  while (!NativeThreadDone) {
    engine::WaitForWorker(
        [&] { return worker->Finished() || NativeThreadDone || (!armed && IsCancelled()); });
    if (!armed && IsCancelled()) {
      engine::GlobalVariableManager->SetValue(
          "TAVO_LastActiveTick", engine::GlobalVariableManager->GetValue("TAVO_LastDelegateTick"));
      // Every step checks the request; a worker that stops reporting progress is abandoned by
      // the watchdog (no thread is ever killed).
      worker->Terminate();
      engine::ArmWatchdog(engine::TWorkerKind::NativeEngine, {&NativeThreadDone, {}});
      armed = true;
    }
  }
  engine::DisarmWatchdog(engine::TWorkerKind::NativeEngine);
  if (worker->DoneReported()) {
    worker->WaitFor();
  } else {
    worker->Abandon();
    NativeResult = 0;
  }

  bool result = true;
  // An action that ended early (a vital file not installed) stops the statement as a cancel
  // does: a failed native statement never passes for a success.
  if (IsCancelled() || NativeResult == 0) {
    if (!IsTrueText(GetScriptVariable("ABORTEDONERROR")) && !rollback &&
        !engine::SilentMode.load()) {
      engine::CurrentUi().MessageBox(engine::GetWizardCaption(),
                                     engine::EngineMessages(engine::kMsgSetupCancelled),
                                     engine::kMbOk | engine::kMbIconError);
    }
    if (IsTrueText(GetScriptVariable("ABORTONERROR"))) {
      result = false;
    } else {
      engine::SetScriptVariableChecked("ABORTEDONERROR", "TRUE", kOriginCancel);
    }
  }
  if (command == kPhaseUninstall && NativeResult == -1 && engine::InstallFailureReason.empty()) {
    // A removal that could not begin (its record missing or damaged) fails the run, also when the
    // product no longer counts as installed for want of that record.
    engine::InstallFailureReason =
        "the removal did not finish; the product stays installed: " + NativeErrorText;
  }
  if (restoreCancel) engine::SetScriptVariableChecked("TAVO_IsCancelled", "TRUE", kOriginSpooler);
  if (rollback && !NativeRemovalNote.empty()) {
    // The install was taken back, but not what it had removed before: the run says so.
    engine::WriteTraceLog("      < " + NativeRemovalNote + " >");
    if (!engine::InstallFailureReason.empty()) {
      engine::InstallFailureReason += "; " + NativeRemovalNote;
    }
    NativeErrorText =
        NativeErrorText.empty() ? NativeRemovalNote : NativeErrorText + "\r\r" + NativeRemovalNote;
    NativeRemovalNote.clear();
  }
  engine::WorkerBusy = false;
  return result;
}

namespace {

// Where a dead run of the product may have left its journal: the folder of any revision.
std::vector<std::string> JournalCandidates() {
  std::vector<std::string> bases;
  ForEachRevisionCacheFolder([&](const std::string& folder) {
    std::string base = folder + engine::ProductCode;
    if (!TNativeUndoJournal(base).Exists()) return;
    const bool known = std::any_of(bases.begin(), bases.end(), [&](const std::string& other) {
      return platform::AsciiEqualsIgnoringCase(other, base);
    });
    if (!known) bases.push_back(std::move(base));
  });
  return bases;
}

// The file paths the entries name first (INI files, shortcuts, files): a killed writer may have
// left its temporary file beside one.
std::vector<std::string> NamedFiles(const std::vector<TNativeUndoEntry>& entries) {
  std::vector<std::string> files;
  for (const TNativeUndoEntry& entry : entries) {
    if (IsJournalMark(entry.Action)) continue;
    TNativeItems items = TextToItems(entry.Data);
    // Stored forward data (an INI entry's) is one comma text: its first item names the file.
    const TNativeUndoRow* row = FindNativeUndo(entry.Action);
    if (row && row->WrappedData && items.size() == 1) items = TextToItems(items[0]);
    if (!items.empty() && items[0].size() > 3 && items[0][1] == ':' && items[0][2] == '\\') {
      files.push_back(items[0]);
    }
  }
  return files;
}

// What a dead run of the product left in a cache folder of its own once its journal is dealt
// with: the names it reserved or linked to keep files aside that no undo log of the product
// names any more (an empty reservation, or a second name of a file that has its first one
// elsewhere, so nothing is lost), then the folder itself when that leaves it empty.
void TidyDeadRunFolder(const std::string& folder) {
  std::vector<platform::DirEntry> kept;
  if (platform::FindFiles(folder + "keep.*", kept) == platform::kErrorSuccess) {
    std::set<std::string> named;
    const std::string log = folder + engine::ProductCode;
    if (NativeLogFilesExist(log)) {
      try {
        for (const TNativeUndoEntry& entry : ReadNativeLog(log)) {
          const TNativeItems items = TextToItems(entry.Data);
          for (const std::string& item : items) named.insert(platform::AsciiUpper(item));
        }
      } catch (const ENativeLogError&) {
        return;  // a log that cannot be read: nothing it may name is touched
      }
    }
    for (const platform::DirEntry& entry : kept) {
      const std::string path = folder + entry.name;
      if (entry.IsDirectory() || named.count(platform::AsciiUpper(path))) continue;
      std::filesystem::path host;
      struct stat st {};
      if (platform::ToHostPath(path, host) != platform::kErrorSuccess ||
          ::lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
          (st.st_nlink < 2 && st.st_size != 0)) {
        continue;
      }
      if (::unlink(host.c_str()) == 0) platform::ForgetHostFileAttributes(host);
    }
  }
  platform::RemoveDirectory(engine::RemoveTrailingBackslash(folder));  // only when empty
}

void RemoveEmptyFolderOf(const std::string& base) {
  const std::size_t slash = base.rfind('\\');
  if (slash != std::string::npos) platform::RemoveDirectory(base.substr(0, slash));
}

}  // namespace

bool IsNativeInstallRegistered() {
  const std::string folder = engine::RemoveTrailingBackslash(engine::InstalledCacheFolder());
  const std::size_t slash = folder.rfind('\\');
  const std::string lastPart = slash == std::string::npos ? folder : folder.substr(slash + 1);
  return !lastPart.empty() && platform::AsciiEqualsIgnoringCase(lastPart, engine::RevisionCode) &&
         engine::NativeLogExists(GetNativeLogBase(), false);
}

namespace {

// Whether every entry undoes an IIS command: what the package road gives the engine.
bool HoldsOnlyIisEntries(const std::vector<TNativeUndoEntry>& entries) {
  const std::span<const TNativeUndoRow> iis = IisUndoRows();
  return std::all_of(entries.begin(), entries.end(), [&](const TNativeUndoEntry& entry) {
    return std::any_of(iis.begin(), iis.end(),
                       [&](const TNativeUndoRow& row) { return row.Name == entry.Action; });
  });
}

}  // namespace

bool IsPackageRoadLog() {
  std::vector<TNativeUndoEntry> entries;
  try {
    entries = ReadNativeLog(GetNativeLogBase());
  } catch (const ENativeLogError&) {
    return false;  // left to the own engine's removal, which reports it
  }
  return HoldsOnlyIisEntries(entries);
}

namespace {

bool EndsCommitted(const std::vector<TNativeUndoEntry>& entries) {
  return !entries.empty() && entries.back().Action == kJournalCommitMark;
}

bool HoldsUnfinishedPutBack(const std::vector<TNativeUndoEntry>& entries) {
  return std::any_of(entries.begin(), entries.end(), [](const TNativeUndoEntry& entry) {
    return entry.Action == kJournalUnfinishedMark;
  });
}

// The install's own entries: those before the tail mark, marks and what a removal of this run
// kept to put back left out.
std::vector<TNativeUndoEntry> InstallEntries(const std::vector<TNativeUndoEntry>& entries) {
  const auto tail = std::find_if(entries.begin(), entries.end(), [](const TNativeUndoEntry& entry) {
    return entry.Action == kJournalTailMark;
  });
  return EntriesBesideRemovals(std::vector<TNativeUndoEntry>(entries.begin(), tail));
}

// Brings a journal that ends with its commit mark into the log the mark names: the log as it was
// before, plus the install's entries; the tail's copies kept aside are no longer needed. Then the
// journal goes.
void CompleteCommit(TNativeUndoJournal& journal, const std::vector<TNativeUndoEntry>& entries) {
  const TNativeItems mark = TextToItems(entries.back().Data);
  if (mark.size() != 5) throw ENativeLogError("Damaged undo journal: a commit without its log");
  std::vector<std::int64_t> sizes;
  for (std::size_t i = 1; i < mark.size(); ++i) {
    try {
      sizes.push_back(std::stoll(mark[i]));
    } catch (...) {
      throw ENativeLogError("Damaged undo journal: a commit without its log");
    }
  }
  CutNativeLogFiles(mark[0], sizes);
  std::vector<TNativeUndoEntry> install = InstallEntries(entries);
  // Entries for a rollback of the run only: a file "Delete Files" deleted (its copy goes too),
  // and a new shared file's deletion once its count is recorded (the count decides from now on).
  std::vector<std::string> unneeded;
  std::set<std::string> counted;
  for (const TNativeUndoEntry& entry : install) {
    if (entry.Action != kUndoUnshareFile && entry.Action != kUndoUnshareSelfRegFile) continue;
    const TNativeItems items = TextToItems(entry.Data);
    if (!items.empty()) counted.insert(platform::AsciiUpper(items[0]));
  }
  std::erase_if(install, [&](const TNativeUndoEntry& entry) {
    if (entry.Action != kUndoRestoreDeletedFile && entry.Action != kUndoDeleteFile) return false;
    if (entry.Action == kUndoDeleteFile && counted.empty()) return false;
    const TNativeItems items = TextToItems(entry.Data);
    if (items.empty()) return false;
    if (entry.Action == kUndoDeleteFile) return counted.count(platform::AsciiUpper(items[0])) > 0;
    if (items.size() > 1) unneeded.push_back(items[1]);
    return true;
  });
  // The files the log already puts back or deletes: a repair's copy of such a file is never
  // needed, since the uninstall reaches the earlier entry after it. Only a copy asks (most
  // installs keep none aside, and need not read the log).
  const bool keptCopies = std::any_of(install.begin(), install.end(), [](const auto& entry) {
    return entry.Action == kUndoRestoreFile || entry.Action == kUndoRestoreSharedFile;
  });
  std::set<std::string> covered;
  const auto cover = [&](const TNativeUndoEntry& entry) {
    if (entry.Action != kUndoRestoreFile && entry.Action != kUndoDeleteFile) return;
    const TNativeItems items = TextToItems(entry.Data);
    if (!items.empty()) covered.insert(platform::AsciiUpper(items[0]));
  };
  if (keptCopies && NativeLogFilesExist(mark[0])) {
    for (const TNativeUndoEntry& entry : ReadNativeLog(mark[0])) cover(entry);
  }
  if (keptCopies) {
    std::vector<TNativeUndoEntry> kept;
    for (TNativeUndoEntry& entry : install) {
      const bool restore =
          entry.Action == kUndoRestoreFile || entry.Action == kUndoRestoreSharedFile;
      const TNativeItems items = restore ? TextToItems(entry.Data) : TNativeItems();
      // A shared file's copy serves a rollback only.
      if (entry.Action == kUndoRestoreSharedFile && items.size() > 1) {
        unneeded.push_back(items[1]);
        continue;
      }
      if (entry.Action == kUndoRestoreFile && items.size() > 1 &&
          covered.count(platform::AsciiUpper(items[0]))) {
        unneeded.push_back(items[1]);
        continue;
      }
      cover(entry);
      kept.push_back(std::move(entry));
    }
    install = std::move(kept);
  }
  if (!install.empty()) AppendNativeLog(mark[0], install);
  // A removal this run replayed stands with the install.
  DeleteKeptCopies(KeptRemovalEntries(entries));
  // The tail's copies too: the product's cached files are no part of its log.
  bool tail = false;
  for (const TNativeUndoEntry& entry : entries) {
    tail = tail || entry.Action == kJournalTailMark;
    if (!tail || entry.Action != kUndoRestoreFile) continue;
    const TNativeItems items = TextToItems(entry.Data);
    if (items.size() > 1) unneeded.push_back(items[1]);
  }
  for (const std::string& copy : unneeded) {
    // Its name only: a copy may be read-only, and may share its content with another name.
    std::filesystem::path host;
    if (platform::ToHostPath(copy, host) == platform::kErrorSuccess &&
        ::unlink(host.c_str()) == 0) {
      platform::ForgetHostFileAttributes(host);
    }
  }
  journal.Remove();
}

// A value the record is about to write must be readable: its undo has to know whether it was
// there. Throws naming it otherwise.
void RequireReadableValue(std::uint32_t root, const std::string& key, const std::string& name) {
  platform::RegValue value;
  const platform::WinError error = platform::MachineRegistry().QueryValue(
      static_cast<platform::RegRoot>(root), key, name, value, engine::RegistryViewFlag);
  if (error != platform::kErrorSuccess && error != platform::kErrorFileNotFound) {
    throw std::runtime_error("The value " + name + " of " + key + " cannot be read (" +
                             platform::SystemErrorMessage(error) + ")");
  }
}

// Whether the engine cache key of the running product names a folder (`folder`, without its
// trailing "\\", when given), under either root.
bool ProductListed(const std::string& folder = {}) {
  const std::string key = std::string(engine::kEngineCacheKey) + engine::ProductCode;
  for (const platform::RegRoot root :
       {platform::RegRoot::LocalMachine, platform::RegRoot::CurrentUser}) {
    const std::optional<std::string> named =
        platform::MachineRegistry().QueryText(root, key, "", platform::kKeyWow64_32Key);
    if (named && (folder.empty() || platform::AsciiEqualsIgnoringCase(
                                        engine::RemoveTrailingBackslash(*named), folder))) {
      return true;
    }
  }
  return false;
}

// The log a package-road run was committing to when it was killed once it had listed the product
// (with that log's folder); none when it had not.
std::optional<std::string> ListedPackageLog(const std::vector<TNativeUndoEntry>& entries) {
  const auto mark = std::find_if(entries.rbegin(), entries.rend(), [](const auto& entry) {
    return entry.Action == kJournalListingMark;
  });
  if (mark == entries.rend()) return std::nullopt;
  const TNativeItems items = TextToItems(mark->Data);
  if (items.empty() ||
      !ProductListed(engine::RemoveTrailingBackslash(engine::ExtractFilePath(items[0])))) {
    return std::nullopt;
  }
  return items[0];
}

// From the commit mark on, the journal's install stands: a kill before the journal goes is
// completed by the next run, never rolled back.
void CommitJournal(TNativeUndoJournal& journal, std::vector<TNativeUndoEntry> entries,
                   const std::string& logBase) {
  TNativeItems mark = {logBase};
  for (const std::int64_t size : NativeLogFileSizes(logBase)) mark.push_back(std::to_string(size));
  entries.push_back({std::string(kJournalCommitMark), ItemsToText(mark), 0, "Win32"});
  journal.Record(entries.back());
  CompleteCommit(journal, entries);
}

// The journal began by taking away an installed revision whose log is gone and whose product is
// listed no more: the product was removed since (by a removal that did not know the journal).
bool RemovedSince(const std::vector<TNativeUndoEntry>& entries) {
  const bool tookRevision = std::any_of(entries.begin(), entries.end(), [](const auto& entry) {
    if (entry.Action != kJournalKeptRemovalMark && entry.Action != kJournalRemovalMark) {
      return false;
    }
    const TNativeItems items = TextToItems(entry.Data);
    return !items.empty() && !NativeLogFilesExist(items[0]);
  });
  return tookRevision && !ProductListed();
}

// What the journal of a removed product may still undo: the run's own changes. What its removal
// kept to put back the revision is let go, never written over the machine as it is now.
void DropRemovedProductsPutBack(TNativeUndoJournal& journal,
                                const std::vector<TNativeUndoEntry>& entries) {
  engine::WriteTraceLog("      < " + engine::ProductCode +
                        " was removed since its run was stopped: what that run took from it is "
                        "not put back >");
  const std::vector<TNativeUndoEntry> own = EntriesBesideRemovals(entries);
  DeleteKeptCopies(KeptRemovalEntries(entries));
  journal.Remove();
  if (!own.empty()) journal.Record(own, true);
}

// Finishes or rolls back the journal a dead run of the running product left at `base`. False
// when there is none. Throws ENativeLogError for a damaged journal, left as it is.
bool RecoverDeadRunJournal(const std::string& base) {
  TNativeUndoJournal journal(base);
  if (!journal.Exists()) return false;
  const std::vector<TNativeUndoEntry> entries = journal.Entries();
  if (EndsCommitted(entries)) {
    // Killed while it committed: the install had ended, its commit is completed.
    CompleteCommit(journal, entries);
    return true;
  }
  // The package road lists the product outside the journal: once listed, the run's changes stand.
  if (const std::optional<std::string> log = ListedPackageLog(entries)) {
    engine::WriteTraceLog("      < keeping what the stopped run of " + engine::ProductCode +
                          " changed with the product it had listed >");
    CommitJournal(journal, entries, *log);
    TidyDeadRunFolder(engine::ExtractFilePath(base));
    return true;
  }
  // A damaged journal is reported before anything is undone.
  CheckNativeUndoNames(entries);
  // A writer the run left half done: its temporary file goes first, or it would keep the
  // folders the rollback removes.
  const std::vector<std::string> files = NamedFiles(entries);
  if (RemovedSince(entries)) DropRemovedProductsPutBack(journal, entries);
  for (const std::string& file : files) {
    std::filesystem::path host;
    if (platform::ToHostPath(file, host) == platform::kErrorSuccess) {
      platform::RemoveDeadWritersFiles(host);
    }
  }
  NativeJournalBase = base;
  TNativeThread worker(std::string(kPhaseRollback), "", 0);
  NativeErrorText.clear();
  worker.Execute();
  NativeJournalBase.clear();
  // A removal the dead run began was finished: that is no failure of this run.
  NativeRemovalNote.clear();
  if (!NativeErrorText.empty()) throw ENativeLogError(NativeErrorText);
  TidyDeadRunFolder(engine::ExtractFilePath(base));
  return true;
}

// The run's product is, for a while, the one whose dead run is recovered: the undo steps ask
// for its code (its listing, its shared uses, the other products' shares).
class TRecoveredProduct {
 public:
  explicit TRecoveredProduct(std::string code)
      : saved_(std::exchange(engine::ProductCode, std::move(code))) {
    ResetNativeCacheFolders();
  }
  ~TRecoveredProduct() {
    engine::ProductCode = std::move(saved_);
    ResetNativeCacheFolders();
  }
  TRecoveredProduct(const TRecoveredProduct&) = delete;
  TRecoveredProduct& operator=(const TRecoveredProduct&) = delete;

 private:
  std::string saved_;
};

// The other products whose runs left a journal, by the journal's name, with its folders.
std::map<std::string, std::vector<std::string>> OtherProductsJournals() {
  std::map<std::string, std::vector<std::string>> journals;
  ForEachRevisionCacheFolder([&](const std::string& folder) {
    std::vector<platform::DirEntry> files;
    const std::string suffix(kNativeJournalSuffix);
    if (platform::FindFiles(folder + "*" + suffix, files) != platform::kErrorSuccess) return;
    for (const platform::DirEntry& file : files) {
      const std::string code = file.name.substr(0, file.name.size() - suffix.size());
      if (file.IsDirectory() || !IsProductCode(code) ||
          platform::AsciiEqualsIgnoringCase(code, engine::ProductCode)) {
        continue;
      }
      journals[code].push_back(folder);
    }
  });
  return journals;
}

// Any run clears what other products' dead runs left, before it changes anything: each such
// product is taken for a while under its own run lock (one a live run holds is left to that
// run). A journal that cannot be dealt with stays as it is, and this run goes on.
void RecoverOtherProductsRuns() {
  for (const auto& [code, folders] : OtherProductsJournals()) {
    const std::optional<TOtherProductLock> lock = TOtherProductLock::Take(code);
    if (!lock) continue;
    engine::WriteTraceLog("      < clearing what a stopped run of " + code + " left >");
    const TRecoveredProduct product(code);
    for (const std::string& folder : folders) {
      try {
        RecoverDeadRunJournal(folder + code);
      } catch (const std::exception& error) {
        engine::WriteTraceLog("      < " + std::string(error.what()) + " >");
      }
    }
  }
}

// A run killed before its first change leaves its lock file and no journal: any run removes the
// lock files of other products that no live run holds.
void ClearOtherProductsDeadLocks() {
  const std::string own = platform::AsciiUpper(engine::ProductCode);
  std::error_code error;
  for (std::filesystem::directory_iterator it(platform::Prefix::Current().Root(), error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kRunLockPrefix) || !name.ends_with(kRunLockSuffix)) continue;
    const std::string code = name.substr(
        kRunLockPrefix.size(), name.size() - kRunLockPrefix.size() - kRunLockSuffix.size());
    if (!IsProductCode(code) || code != platform::AsciiUpper(code) || code == own) continue;
    TOtherProductLock::Take(code);  // taken, the file goes at once
  }
}

}  // namespace

std::string JournalProductRecord(const engine::TProductRecordChanges& changes) {
  TNativeThread journal(std::string(kPhaseDelayedInstall), "", 0);
  if (!journal.UndoLogging()) return {};
  // The tail's entries are undone under the 32-bit view, where its writes go.
  const engine::TTargetPlatformScope platform("Win32");
  // The tail changes nothing before these return: its entries reach the disk with one flush.
  journal.DeferFlushes();
  try {
    journal.RecordUndo(kJournalTailMark, {}, 0);
    if (!changes.Folder.empty()) RecordFolderUndo(journal, changes.Folder);
    for (const engine::TProductRecordChanges::TValue& value : changes.Values) {
      RequireReadableValue(value.Root, value.Key, value.Name);
      RecordRegistryWriteUndo(journal, value.Root, value.Key, value.Name);
    }
    for (const std::string& file : changes.Files) RecordFileWriteUndo(journal, file);
    for (const std::string& file : changes.Replaced) RecordFileReplaceUndo(journal, file);
    journal.FlushDeferred();
  } catch (const std::exception& error) {
    try {
      journal.FlushDeferred();
    } catch (const std::exception&) {
      // The first error is the one reported.
    }
    return error.what();
  }
  return {};
}

void FlushNativeUndo() {
  TNativeUndoJournal journal(GetNativeJournalBase());
  std::vector<TNativeUndoEntry> entries = journal.Entries();
  if (entries.empty()) {
    journal.Remove();
    return;
  }
  CommitJournal(journal, std::move(entries), GetNativeLogBase());
}

namespace {

// An upgrade on the package road: the replaced revision's log (at `earlier`) of the IIS commands
// is written as this revision's (at `base`) and taken away from its folder, both under the
// journal's kept section, which the commit drops and a rollback undoes. An own-engine install's
// log stays for that install's removal; a log this revision already has is not written over.
void HandOverEarlierLog(TNativeThread& journal, const std::string& earlier,
                        const std::string& base) {
  if (platform::AsciiEqualsIgnoringCase(earlier, base) || !NativeLogFilesExist(earlier) ||
      NativeLogFilesExist(base)) {
    return;
  }
  const std::vector<TNativeUndoEntry> entries = ReadNativeLog(earlier);
  if (!HoldsOnlyIisEntries(entries)) return;
  engine::WriteTraceLog("      < the undo log of " + earlier + " goes to " + base + " >");
  const TNativeItems mark = {earlier, GetScriptVariable("TITLE"),
                             engine::ExtractFilePath(GetNativeJournalBase())};
  journal.RecordUndo(kJournalKeptRemovalMark, mark, 0);
  for (const std::string_view suffix :
       {kNativeElementsSuffix, kNativeDataSuffix, kNativeWeightSuffix, kNativeBitnessSuffix}) {
    journal.RecordUndo(kUndoDeleteFile, {base + std::string(suffix)}, 0);
  }
  AppendNativeLog(base, entries);
  RemoveReplayedLog(journal, earlier, {});
  journal.RecordUndo(kJournalRemovalReplayedMark, mark, 0);
}

}  // namespace

std::string JournalPackageListing(const std::string& earlierCache, bool& journaled) {
  journaled = false;
  TNativeThread journal(std::string(kPhaseDelayedInstall), "", 0);
  if (!journal.UndoLogging()) return {};
  try {
    const std::string base = GetNativeLogBase();
    if (!earlierCache.empty()) {
      HandOverEarlierLog(journal, engine::AppendBackslash(earlierCache) + engine::ProductCode,
                         base);
    }
    const TNativeUndoJournal written(GetNativeJournalBase());
    if (!written.Exists() || written.Empty()) return {};
    journaled = true;
    journal.RecordUndo(kJournalListingMark, {base}, 0);
  } catch (const std::exception& error) {
    journaled = true;  // what it recorded is rolled back with the run
    return error.what();
  }
  return {};
}

bool RecoverInterruptedNativeInstall() {
  if (!HoldProductRunLock()) {
    ProductHeldElsewhere = true;
    engine::ProcessExitCode = static_cast<int>(kErrorAnotherRunInProgress);
    throw ENativeRunBusy(platform::SystemErrorMessage(kErrorAnotherRunInProgress));
  }
  // The run that handed its lock over lives, with its journal; a dead run's it recovered itself.
  if (ProductLockHanded) return false;
  bool recovered = false;
  // Looked for without creating the cache folders: most runs have nothing to recover.
  for (const std::string& base : JournalCandidates()) {
    recovered = RecoverDeadRunJournal(base) || recovered;
  }
  RecoverOtherProductsRuns();
  ClearOtherProductsDeadLocks();
  // A run killed before its first entry leaves its folder (and a name reserved to keep a file
  // aside) without a journal.
  for (const bool allUsers : {true, false}) {
    const std::string folder = RevisionCacheFolderPath(allUsers);
    if (engine::DirectoryExistsAnsi(folder)) TidyDeadRunFolder(folder);
  }
  return recovered;
}

namespace {

// An upgrade's replay of the revision it replaces stands only with the run's install: a run that
// ends without it (a cancel, a refused licence, a terminate) puts that revision back whole, with
// what the run changed since. False when the journal holds no such replay.
bool PutBackUncommittedReplay(const std::vector<TNativeUndoEntry>& entries) {
  if (std::none_of(entries.begin(), entries.end(), [](const TNativeUndoEntry& entry) {
        return entry.Action == kJournalRemovalReplayedMark;
      })) {
    return false;
  }
  engine::WriteTraceLog("      < the run ended without its install: its replay is put back >");
  TNativeThread worker(std::string(kPhaseRollback), "", 0);
  NativeErrorText.clear();
  worker.Execute();
  NativeRemovalNote.clear();
  if (!NativeErrorText.empty() && engine::InstallFailureReason.empty()) {
    engine::InstallFailureReason =
        "the revision this run replaced could not be put back whole: " + NativeErrorText;
  }
  return true;
}

}  // namespace

void EndNativeRun() {
  if (NativeJournalBase.empty() || ProductHeldElsewhere) return;
  TNativeUndoJournal journal(NativeJournalBase);
  // A commit that could not be completed is left for the next run to complete.
  const std::vector<TNativeUndoEntry> entries =
      journal.Exists() ? journal.Entries() : std::vector<TNativeUndoEntry>{};
  // ... and so is a put-back that could not finish.
  if (EndsCommitted(entries) || HoldsUnfinishedPutBack(entries)) return;
  if (PutBackUncommittedReplay(entries)) {
    RemoveEmptyFolderOf(NativeJournalBase);
    NativeJournalBase.clear();
    return;
  }
  // The run's changes stay as they are, a removal's too; only a killed run leaves its journal to
  // be undone.
  DeleteKeptCopies(KeptRemovalEntries(entries));
  journal.Remove();
  RemoveEmptyFolderOf(NativeJournalBase);
  NativeJournalBase.clear();
}

bool AcquireNativeSources() {
  const std::string marker = engine::ScriptProductCode;
  if (engine::FileExistsAnsi(engine::AppendBackslash(engine::DataFolder) + marker)) return true;
  if (!IsTrueText(GetScriptVariable("MAINTENANCE")) || engine::MediaMode == 2) return true;
  // Started from the engine cache: the sources the product was installed from, while there.
  if (const std::string recorded = engine::InstalledSourcesFolder(engine::CurrentMsiFile);
      !recorded.empty()) {
    engine::DataFolder = recorded;
    return true;
  }
  if (const auto folder = engine::AskForSetupSources(marker, engine::ActiveDialogHandle)) {
    engine::DataFolder = *folder;
    return true;
  }
  SetScriptVariable("LASTERROR", engine::EngineMessages(engine::kMsgSetupSourcesNotFound),
                    "Native Engine Source Acquisition");
  return false;
}

void ResetNativeEngine() {
  NativeActionQueue.clear();
  NativeQueueWeight = 0;
  NativeResult = 1;
  NativeErrorText.clear();
  NativeRemovalNote.clear();
  NativeRebootRequired = false;
  NativeThreadDone = true;
  NativeWorker.reset();
  ResetNativeCacheFolders();
  ProductHeldElsewhere = false;
  ProductLockHanded = false;
  HeldProductLocks().ReleaseAll();
}

}  // namespace qov::actions
