/*
 * Brings in the media folder that a script statement needs: an offline copy taken from beside the
 * setup, or a 7-Zip archive found locally or downloaded and then extracted under DataFolder. An
 * empty revision marker file is written into the folder only once it is whole. "Web Media Block"
 * stores the archive path, download addresses and password in TWebMediaState, and the fetch later
 * reads them from there. Each long job runs on a worker thread through RunMediaWorker. Failures
 * are thrown as runtime_error, and AcquireMediaFolder turns them into a message, LASTERROR, and
 * either an ended run or ABORTEDONERROR.
 */
#include "commands/media_acquisition.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "actions/media/media_workers.h"
#include "commands/builtin_commands.h"
#include "commands/worker_thread.h"
#include "engine/messages/engine_messages.h"
#include "engine/script/command_spec.h"
#include "engine/script/engine_globals.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/native_road.h"
#include "engine/script/progress_report.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/runtime_system.h"
#include "engine/script/script_globals.h"
#include "engine/script/script_run.h"
#include "engine/script/script_services.h"
#include "engine/script/validation.h"
#include "engine/script/worker_watch.h"
#include "engine/services/file_utils.h"
#include "engine/ui/ui_port.h"
#include "engine/vars/hash_table.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/text/text.h"

namespace qov::engine {

// The cache folder that mode-2 media were last fetched into; each acquisition compares it with the
// new DataFolder so that a moved root takes its subfolders along.
std::string FetchedMediaFolder;
// Upper-cased paths of local archives that failed their pins or were sent for a fresh download; a
// listed archive is passed over and the download road is taken instead.
std::vector<std::string> BadLocalArchives;

namespace {

// How many extraction runs in a row may report a bad archive before the user is asked what to do.
constexpr int kBadArchiveAttempts = 10;
constexpr const char* kWeblockAbortOrigin = "Weblock Abort";
constexpr std::string_view kOfflineMedia = "OFFLINE\\";

// Read from the script variable at each check, so a cancel set elsewhere is seen at the next wake
// of the wait loop.
bool Cancelled() { return IsTrueText(GetScriptVariable("TAVO_IsCancelled")); }

[[noreturn]] void Fail(int message) { throw std::runtime_error(EngineMessages(message)); }

// The message of a failed download, with each address tried and why it failed.
[[noreturn]] void FailDownload(const std::string& failure) {
  std::string message = EngineMessages(kMsgUnableToDownloadData);
  if (!failure.empty()) message += " (" + failure + ")";
  throw std::runtime_error(message);
}

// What the download worker tells of its failure, read once the worker is done (or abandoned).
struct TDownloadFailure {
  std::mutex Lock;
  std::string Text;
  std::string Read() {
    const std::lock_guard<std::mutex> hold(Lock);
    return Text;
  }
};

// Runs the job on a worker thread and waits for it; a cancel asks the worker to stop and arms
// its watchdog. False when the job failed or was abandoned.
bool RunMediaWorker(TWorkerKind kind, std::function<bool(const actions::TMediaProgress&)> job) {
  // Shared rather than local because an abandoned worker may still store into it after this
  // function has returned.
  auto ok = std::make_shared<std::atomic<bool>>(false);
  auto worker = std::make_shared<TWorker>([ok, job = std::move(job)](TWorker& self) {
    const actions::TMediaProgress progress = [&self](const std::string& text, std::int64_t position,
                                                     std::int64_t max) {
      ReportProgress(text, position, max, 0);
      // The job learns of a cancel only through this return value, which turns false once
      // Terminate has been called.
      return !self.Terminated();
    };
    ok->store(job(progress));
  });
  worker->Start();
  bool armed = false;
  while (!worker->Done()) {
    // Wakes when the worker finishes, or on the first cancel; after the watchdog is armed only
    // completion ends the wait.
    WaitForWorker([&] { return worker->Done() || (!armed && Cancelled()); });
    // Runs only for the first cancel seen: the worker is told to stop once and its watchdog armed
    // once, and later wakes just keep waiting.
    if (!armed && Cancelled()) {
      SetScriptVariable("TAVO_LastActiveTick", GetScriptVariable("TAVO_LastDelegateTick"),
                        "TAVO_LastActiveTick");
      worker->Terminate();
      ArmWatchdog(kind, {worker->DoneFlag(), {}});
      armed = true;
    }
  }
  DisarmWatchdog(kind);
  // An abandoned worker counts as failed even when its job stored true.
  return !worker->Abandoned() && ok->load();
}

// Empties the folder in three passes (files still held on the first) and removes it.
void DiscardFolder(const std::string& folder) {
  for (int pass = 0; pass < 3; ++pass) EmptyFolder(folder, true);
  platform::RemoveDirectory(RemoveTrailingBackslash(folder));
}

void MarkComplete(const std::string& target) {
  platform::CreateDirectories(target);
  // This marker is what FetchStatementMedia checks to treat a folder as complete, so it is written
  // only after a copy or extraction has succeeded.
  platform::WriteWholeFile(target + RevisionCode, "");
}

std::string Caption(int message, const std::string& mediaFolder) {
  return EngineMessages(message) + RemoveTrailingBackslash(mediaFolder);
}

// The first pins that a download address carries; they hold for an archive found beside the
// setup too.
actions::TDownloadCheck PinsOf(const std::vector<std::string>& urls) {
  // Addresses are tried in list order; the first that carries a non-empty check wins, and the pins
  // of later addresses are ignored.
  for (const std::string& url : urls) {
    actions::TDownloadCheck check = actions::ParseDownloadCheck(url);
    if (!check.Empty()) return check;
  }
  return {};
}

bool IsBadLocalArchive(const std::string& path) {
  // Entries are stored upper-cased too, so the same archive spelled in another case is still
  // found.
  const std::string upper = platform::AsciiUpper(path);
  return std::find(BadLocalArchives.begin(), BadLocalArchives.end(), upper) !=
         BadLocalArchives.end();
}

void CopyOfflineMedia(const std::string& target) {
  platform::CreateDirectories(target);
  // Copied, never moved: the setup's own media stay whole beside it for the next run (and for
  // this one, when its install fails and the copy is taken away).
  const actions::TCopyMediaJob job{
      .SourceFolder = MediaFetchSourceFolder,
      .TargetFolder = DataFolder,
      .CopyOnly = true,
      .PercentComplete = EngineMessages(kMsgPercentComplete),
      .CopyWebBlock = GetScriptVariable("COPYWEBLOCK"),
      .OuterPackage = GetLongPath(AppendBackslash(GetScriptVariable("SFXPATH")) +
                                  GetScriptVariable("SFXFILE"))};
  if (!RunMediaWorker(TWorkerKind::CopyMedia, [job](const actions::TMediaProgress& progress) {
        return actions::CopyMedia(job, progress);
      })) {
    // The partly copied folder goes before the failure is thrown, so no unmarked half copy is left
    // behind.
    DiscardFolder(target);
    Fail(kMsgUnableToCopyData);
  }
}

// Loops until a download succeeds. When nobody can be asked, or the user declines, the failure
// text is thrown. Otherwise the proxy values the dialog returns are written back into the state,
// and the next attempt uses them.
void DownloadArchive(const std::string& mediaFolder, TWebMediaState& state) {
  while (true) {
    const actions::TGrabMediaJob job{
        .TargetFile = state.ArchivePath,
        .Urls = state.AcquiredMediaList,
        .Proxy = {state.ProxyServer, state.ProxyPort, state.ProxyUser, state.ProxyPassword},
        .Resume = state.Resume,
        .Caption = Caption(kMsgDownloadingWebMedia, mediaFolder),
        .TimeoutSeconds = DownloadTimeoutSeconds.load(),
        .Texts = {EngineMessages(kMsgBytesReceived), EngineMessages(kMsgPercentComplete)}};
    // Written by the worker under its lock and read here only after the worker is done or
    // abandoned, so the text survives even an abandoned job.
    auto failure = std::make_shared<TDownloadFailure>();
    if (RunMediaWorker(TWorkerKind::GrabMedia,
                       [job, failure](const actions::TMediaProgress& progress) {
                         std::string why;
                         const bool ok = actions::GrabMedia(job, progress, &why);
                         const std::lock_guard<std::mutex> hold(failure->Lock);
                         failure->Text = why;
                         return ok;
                       })) {
      return;
    }
    const std::string why = failure->Read();
    if (NobodyToAsk()) FailDownload(why);
    TProxyValues proxy{state.ProxyServer, state.ProxyPort, state.ProxyUser, state.ProxyPassword};
    if (!CurrentUi().AskRetryDownload(proxy, why)) FailDownload(why);
    state.ProxyServer = proxy.Server;
    state.ProxyPort = proxy.Port;
    state.ProxyUser = proxy.User;
    state.ProxyPassword = proxy.Password;
  }
}

std::vector<actions::TMediaFile> MediaFileMap() {
  // MediaFiles is a flat list of triples; items left over at the end are dropped. With 7 items, i
  // takes 0 and 3, so two entries are made and the seventh item is ignored.
  std::vector<actions::TMediaFile> map;
  for (std::size_t i = 0; i + 2 < MediaFiles.Count(); i += 3)
    map.push_back({std::string(MediaFiles[i]), std::string(MediaFiles[i + 1]),
                   std::string(MediaFiles[i + 2])});
  return map;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Any other character gives -1, which UnscrambleStoredValue turns into an EConvertError.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The name is checked in its file-name part (after the last "\" or ":"); when both checks fail
// the missing URL is the one reported.
bool CheckWebMediaBlock(TCheckContext& context) {
  const std::string_view name = context.Param(1);
  if (!name.empty() && context.Param(2).empty()) {
    return context.Fail(std::string(kMsgWebMediaUrl));
  }
  const std::size_t folder = name.find_last_of("\\:");
  const std::string_view fileName = folder == std::string::npos
                                        ? std::string_view(name)
                                        : std::string_view(name).substr(folder + 1);
  if (fileName.find_first_of("\\/:*?\"<>|") != std::string_view::npos) {
    return context.Fail(std::string(kMsgWebMediaName));
  }
  return true;
}

// Splits parameter 2 at CR LF, lone CR or lone LF. "a\r\nb\nc" gives a, b, c; "a\n\nb" keeps an
// empty middle entry; a single trailing line break adds no empty last entry because the loop stops
// once start reaches the end.
void DoWebMediaBlock(TCommandContext& context) {
  TWebMediaState& state = context.State<TWebMediaState>();
  state.AcquiredMediaList.clear();
  const std::string urls = context.Expanded(2);
  std::size_t start = 0;
  while (start < urls.size()) {
    std::size_t end = urls.find_first_of("\r\n", start);
    if (end == std::string::npos) end = urls.size();
    state.AcquiredMediaList.push_back(urls.substr(start, end - start));
    start = end + (end + 1 < urls.size() && urls[end] == '\r' && urls[end + 1] == '\n' ? 2 : 1);
  }
  state.ArchivePath = DataFolder + std::string(context.Param(1)) + ".7zip";
  std::string stored = LookupWebMediaBlock(context.Param(1));
  // A block without its own stored password falls back to the one stored under "offline"; an empty
  // result leaves an empty password.
  if (stored.empty()) stored = LookupWebMediaBlock("offline");
  state.ArchivePassword = UnscrambleStoredValue(stored);
}

const TCommandSpec kMediaCommands[] = {
    {.Name = "Web Media Block",
     .Params = {{"archive name", kParamText, kParamChecked}, {"download URLs"}},
     .Run = DoWebMediaBlock,
     .Check = CheckWebMediaBlock},
};

}  // namespace

// WebMediaBlocks holds name/value pairs in turn; the first name that matches regardless of case
// wins, a lone trailing item is never read, and no match gives "".
std::string LookupWebMediaBlock(std::string_view name) {
  for (std::size_t i = 0; i + 1 < WebMediaBlocks.Count(); i += 2) {
    if (platform::CompareTextIgnoringCase(WebMediaBlocks[i], name) == 0)
      return std::string(WebMediaBlocks[i + 1]);
  }
  return "";
}

// Reads two characters per byte, undoing the position XOR of each, low nibble first. "F3" gives
// 'F'^0='F' (15) and '3'^1='2' (2), so the byte is 0x2F. An odd last character is ignored, and any
// pair that is not hex throws EConvertError.
std::string UnscrambleStoredValue(std::string_view stored) {
  std::string plain;
  for (std::size_t k = 0; k + 1 < stored.size(); k += 2) {
    const int low = HexValue(static_cast<char>(stored[k] ^ static_cast<char>(k % 256)));
    const int high = HexValue(static_cast<char>(stored[k + 1] ^ static_cast<char>((k + 1) % 256)));
    if (low < 0 || high < 0) throw EConvertError(NotAnIntegerText(stored.substr(k, 2)));
    plain += static_cast<char>(high << 4 | low);
  }
  return plain;
}

// Each byte becomes its low then high hex digit, and each character is then XORed with its
// position modulo 256. Byte 0x2F gives "F2", and after the XOR "F3".
std::string ScrambleStoredValue(std::string_view plain) {
  std::string stored;
  for (const char c : plain) {
    const auto byte = static_cast<unsigned char>(c);
    stored += kHexDigits[byte & 15];
    stored += kHexDigits[byte >> 4];
  }
  for (std::size_t k = 0; k < stored.size(); ++k)
    stored[k] = static_cast<char>(stored[k] ^ (k % 256));
  return stored;
}

// Returns 1 on each path that returns; every failure is thrown instead. With REMOVE set nothing is
// fetched. A target that has its marker is reused, and one without its marker is emptied and
// fetched again.
int FetchStatementMedia(const std::string& mediaFolder, TWebMediaState& state) {
  if (IsTrueText(GetScriptVariable("REMOVE"))) return 1;
  const std::string target = AppendBackslash(DataFolder + mediaFolder);
  if (DirectoryExistsAnsi(target)) {
    if (FileExistsAnsi(target + RevisionCode)) return 1;
    for (int pass = 0; pass < 3; ++pass) EmptyFolder(target, true);
  }
  // Recorded only once, however often the same folder is fetched in a run.
  if (std::find(MediaFetchedThisRun.begin(), MediaFetchedThisRun.end(), target) ==
      MediaFetchedThisRun.end()) {
    MediaFetchedThisRun.push_back(target);
  }
  if (platform::EqualsTextIgnoringCase(mediaFolder, kOfflineMedia)) {
    CopyOfflineMedia(target);
    MarkComplete(target);
    return 1;
  }

  // The local archive is looked for beside GPOPATH, then SFXPATH, then EXEDIR, taking the first
  // that is not empty.
  std::string root = GetScriptVariable("GPOPATH");
  if (root.empty()) root = GetScriptVariable("SFXPATH");
  if (root.empty()) root = GetScriptVariable("EXEDIR");
  const std::string local = AppendBackslash(root) + ExtractFileName(state.ArchivePath);
  bool preDelivered = FileExistsAnsi(local) && !IsBadLocalArchive(local);
  // An archive beside the setup is held to the same pins as a downloaded one.
  if (const actions::TDownloadCheck pins = PinsOf(state.AcquiredMediaList);
      preDelivered && !pins.Empty()) {
    std::filesystem::path host;
    if (platform::ToHostPath(local, host) != platform::kErrorSuccess ||
        !actions::VerifyDownload(host, pins).empty()) {
      BadLocalArchives.push_back(platform::AsciiUpper(local));
      preDelivered = false;
    }
  }
  if (!preDelivered) DownloadArchive(mediaFolder, state);

  platform::CreateDirectories(target);
  const std::string work = TempFolder + "tavo\\";
  platform::CreateDirectories(work);
  // Counts only extraction runs that reported a bad archive. It is never reset, so once the user
  // has been asked, later bad-archive failures go straight back to the question.
  int attempts = 0;
  while (true) {
    const actions::TExtractMediaJob job{.Archive = preDelivered ? local : state.ArchivePath,
                                        .DataFolder = DataFolder,
                                        .WorkFolder = work,
                                        .LocalCopy = preDelivered,
                                        .Password = state.ArchivePassword,
                                        .Caption = Caption(kMsgExtractingWebMedia, mediaFolder),
                                        .MediaFiles = MediaFileMap(),
                                        .CopyWebBlock = GetScriptVariable("COPYWEBLOCK"),
                                        .PercentComplete = EngineMessages(kMsgPercentComplete)};
    auto badArchive = std::make_shared<std::atomic<bool>>(false);
    const bool ok = RunMediaWorker(
        TWorkerKind::ExtractMedia, [job, badArchive](const actions::TMediaProgress& progress) {
          const actions::TExtractMediaResult result = actions::ExtractMedia(job, progress);
          badArchive->store(result.BadArchive);
          return result.Ok;
        });
    // A success that comes with a cancel is still treated as a failure, and the extracted folder
    // is discarded.
    if (ok && !Cancelled()) break;
    DiscardFolder(target);
    // With 10 attempts allowed, the tenth bad-archive failure makes attempts 10, which stops the
    // silent retries, and the user is asked.
    if (!Cancelled() && badArchive->load() && ++attempts < kBadArchiveAttempts) continue;
    if (Cancelled()) Fail(kMsgUnableToExtractData);
    const TRetryExtractionAnswer answer =
        NobodyToAsk() ? TRetryExtractionAnswer::Cancel : CurrentUi().AskRetryExtraction();
    if (answer == TRetryExtractionAnswer::Cancel) {
      SetScriptVariableChecked("TAVO_IsCancelled", "TRUE",
                               "GrabMediaEx Extract Failure Cancel Trickle");
      Fail(kMsgUnableToExtractData);
    }
    // Any answer other than Cancel or DownloadFresh loops back and extracts the same archive
    // again.
    if (answer == TRetryExtractionAnswer::DownloadFresh) {
      // The used local archive is listed as bad, or the downloaded one is deleted, so that the
      // recursive pass downloads a fresh copy.
      if (preDelivered) {
        BadLocalArchives.push_back(platform::AsciiUpper(local));
      } else {
        platform::DeleteFile(state.ArchivePath);
      }
      // The fresh copy starts from nothing; the run's own resume choice stays as it was.
      const bool resume = state.Resume;
      state.Resume = false;
      struct TRestore {
        TWebMediaState& State;
        bool Resume;
        ~TRestore() { State.Resume = Resume; }
      } restore{state, resume};
      return AcquireStatementMedia(mediaFolder, state);
    }
  }
  MarkComplete(target);
  return 1;
}

int AcquireStatementMedia(const std::string& mediaFolder, TWebMediaState& state) {
  // TIdle clears WorkerBusy on every exit, including a throw from the fetch.
  WorkerBusy = true;
  struct TIdle {
    ~TIdle() { WorkerBusy = false; }
  } idle;
  if (MediaMode == 2) {
    // In mode 2 the data folder is rebuilt from the cache root chosen by ALLUSERS, so the same run
    // can switch between two roots.
    DataFolder =
        GetEngineCacheRoot(IsTrueText(GetScriptVariable("ALLUSERS"))) + RevisionCode + "\\";
    MediaSourceFolder = DataFolder;
    // A cache root that moved (ALLUSERS changed) takes what was fetched so far along.
    if (!FetchedMediaFolder.empty() && FetchedMediaFolder != DataFolder) {
      platform::CreateDirectories(DataFolder);
      for (const std::string& folder : ListSubfolders(FetchedMediaFolder, false))
        actions::MoveFolderTree(folder, DataFolder + ExtractFileName(folder), true);
    }
    FetchedMediaFolder = DataFolder;
  }
  return FetchStatementMedia(mediaFolder, state);
}

bool AcquireMediaOfStatement(TScriptRun& run, int statementIndex) {
  // Only mode 2 fetches media per statement. An index past the list, or a statement with no media,
  // needs nothing, and the result is true.
  if (MediaMode != 2) return true;
  const std::size_t index = static_cast<std::size_t>(statementIndex);
  const std::string media(index < ScriptStatementMedia.Count() ? ScriptStatementMedia[index]
                                                               : std::string_view());
  return media.empty() || AcquireMediaFolder(run, media);
}

bool AcquireMediaFolder(TScriptRun& run, const std::string& mediaFolder) {
  // After an earlier abort further fetches are skipped, and the result is true.
  if (IsTrueText(GetScriptVariable("ABORTEDONERROR"))) return true;
  try {
    AcquireStatementMedia(mediaFolder, run.FamilyStates.Get<TWebMediaState>());
  } catch (const EConvertError&) {
    // Listed before the runtime_error handler so that a conversion error is never handled as a
    // media failure.
    throw;  // not a media failure: the run's own error handling takes it
  } catch (const std::runtime_error& error) {
    if (!SilentMode.load()) {
      CurrentUi().SetTaskbarProgress(TTaskbarState::Error, 0, 0);
      CurrentUi().MessageBox(GetWizardCaption(), error.what(), kMbOk | kMbIconError);
      CurrentUi().SetTaskbarProgress(TTaskbarState::Normal, 0, 0);
    }
    SetScriptVariable("LASTERROR", error.what(), kWeblockAbortOrigin);
    if (IsTrueText(GetScriptVariable("ABORTONERROR"))) {
      // Read before RunNativeRollback, which may set a reason of its own. If the rollback sets
      // "X", the stored reason becomes "X: the setup's media could not be fetched: " followed by
      // the error.
      const bool firstFailure = InstallFailureReason.empty();
      RunNativeRollback();
      // On either road the run ends failed, saying why (after the own road's rollback), and the
      // media it fetched go with its end; so does an archive it downloaded in part.
      if (firstFailure) {
        const std::string rolledBack = InstallFailureReason;
        InstallFailureReason = (rolledBack.empty() ? "" : rolledBack + ": ") +
                               "the setup's media could not be fetched: " + error.what();
      }
      const TWebMediaState& state = run.FamilyStates.Get<TWebMediaState>();
      if (!state.ArchivePath.empty() && FileExistsAnsi(state.ArchivePath)) {
        platform::DeleteFile(state.ArchivePath);
      }
      // Returning false together with EndRequested stops the run. Without ABORTONERROR the run
      // carries on with ABORTEDONERROR set, and later fetches are skipped.
      run.EndRequested = true;
      return false;
    }
    SetScriptVariableChecked("ABORTEDONERROR", "TRUE", kWeblockAbortOrigin);
  }
  return true;
}

std::span<const TCommandSpec> MediaCommands() { return kMediaCommands; }

}  // namespace qov::engine
