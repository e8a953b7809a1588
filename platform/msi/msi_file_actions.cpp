// Standard actions on the package's files and folders: InstallFiles and its removal, RemoveFiles
// (each with the RemoveFile table's rows of its side), CreateFolders and its removal,
// RemoveFolders.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/core/heap_prefault.h"
#include "platform/core/task_threads.h"
#include "platform/faults/faults.h"
#include "platform/files/attributes.h"
#include "platform/files/file_io.h"
#include "platform/files/file_version.h"
#include "platform/files/path_mapper.h"
#include "platform/files/wildcard.h"
#include "platform/msi/msi_cabinet.h"
#include "platform/msi/msi_file_rules.h"
#include "platform/msi/msi_session_internal.h"
#include "platform/registry/registry.h"
#include "platform/registry/shared_uses.h"
#include "platform/restart/restart.h"
#include "platform/text/text.h"

namespace qov::platform::msi::detail {

std::vector<fs::path> Session::CabinetCandidates(const std::string& cabinet) const {
  std::vector<std::string> folders;
  if (cabinet.size() > 2 && cabinet[1] == ':') {
    folders.push_back("");
  } else {
    if (!fromCache_) folders.push_back(WithSlash(FolderOf(packagePath_)));
    folders.insert(folders.end(), patchFolders_.begin(), patchFolders_.end());
    for (const std::string& item : SplitList(Property("SOURCELIST"), ';')) {
      folders.push_back(WithSlash(item));
    }
    for (std::string_view name : {"SRCDIR", "SourceDir"}) {
      if (!Property(name).empty()) folders.push_back(WithSlash(Property(name)));
    }
    if (installedPlace_) {
      RegValue source;
      if (registry_.QueryValue(RegRoot::LocalMachine,
                               InstallPropertiesKey(*installedPlace_, productCode_),
                               "InstallSource", source, kInstallerView) == kErrorSuccess) {
        folders.push_back(WithSlash(source.AsString()));
      }
      std::vector<RegNamedValue> net;
      registry_.EnumValues(ProductsRoot(*installedPlace_),
                           ProductsKey(*installedPlace_, productCode_) + "\\SourceList\\Net", net,
                           kInstallerView);
      for (const RegNamedValue& value : net) folders.push_back(WithSlash(value.value.AsString()));
    }
  }
  std::vector<fs::path> candidates;
  for (const std::string& folder : folders) {
    fs::path host;
    if (ToHostPath(folder + cabinet, host) == kErrorSuccess) candidates.push_back(host);
  }
  return candidates;
}

// How much of a cabinet is read ahead of the files being written. Reading outruns writing, so the
// room stays filled: it is memory held all along, and a few megabytes keep the writers fed.
constexpr std::size_t kReadAheadBytes = 4 << 20;
// The new files whose entries are written together, at most (and at most about this many bytes
// of theirs held; two groups are held at a time, one gathered while the other is written).
constexpr std::size_t kGroupFiles = 64;
constexpr std::size_t kGroupBytes = 2 << 20;

namespace {

constexpr std::string_view kSharedDllsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";

}  // namespace

// The files of a shared component that this install adds gain a user each in SharedDlls, as the
// own road counts them: one found there uncounted starts at two (its first user is unknown).
void Session::CountSharedFiles() {
  for (const auto& [key, file] : files_) {
    const auto it = componentIndex_.find(file.component);
    if (it == componentIndex_.end()) continue;
    const ComponentInfo& component = components_[it->second];
    if (component.action != kInstallStateLocal || component.installed ||
        !(component.attributes & kComponentSharedCount)) {
      continue;
    }
    const std::string target = FilePath(key);
    const std::uint32_t access = Is64(file.component) ? kKeyWow64_64Key : kKeyWow64_32Key;
    RegValue count;
    std::uint32_t users = 0;
    if (registry_.QueryValue(RegRoot::LocalMachine, kSharedDllsKey, target, count, access) ==
        kErrorSuccess) {
      users = count.AsDword() + 1;
    } else {
      fs::path host;
      std::error_code ec;
      users = ToHostPath(target, host) == kErrorSuccess && fs::exists(host, ec) ? 2 : 1;
    }
    // The key, made by this count or shared with the product of either road that made it, goes
    // with the last count of the products that share it.
    const std::string keyUse = RegistryKeyUse(RegRoot::LocalMachine, kSharedDllsKey);
    const bool keyShared =
        registry_.OpenKey(RegRoot::LocalMachine, kSharedDllsKey, access) == kErrorFileNotFound ||
        AnotherProductUses(keyUse);
    SetRegistryValue(RegRoot::LocalMachine, std::string(kSharedDllsKey), target,
                     RegValue::Dword(users), access);
    if (keyShared) RecordUse(keyUse);
  }
}

void Session::EndSharedCountsKey() {
  for (const ComponentInfo& component : components_) {
    const bool stays = component.action == kInstallStateLocal ||
                       (component.installed && component.action != kInstallStateAbsent);
    if (stays && (component.attributes & kComponentSharedCount)) return;
  }
  const std::string keyUse = RegistryKeyUse(RegRoot::LocalMachine, kSharedDllsKey);
  bool used = false;
  Try([&] { return ProductUses(registry_, productCode_, keyUse, used); }, 1402,
      "Could not read key " + RootLongName(RegRoot::LocalMachine) + "\\" +
          std::string(kSharedUsesKey) + ".");
  if (!used) return;
  EndUse(keyUse);
  if (AnotherProductUses(keyUse)) return;
  for (const std::uint32_t access : {kKeyWow64_32Key, kKeyWow64_64Key}) {
    bool empty = false;
    if (registry_.IsKeyEmpty(RegRoot::LocalMachine, std::string(kSharedDllsKey), empty, access) !=
            kErrorSuccess ||
        !empty) {
      continue;
    }
    {
      RollbackScript::Together together(*rollback_);
      rollback_->KeyWillBeDeleted(RegRoot::LocalMachine, std::string(kSharedDllsKey), access);
      WriteRegistryEntries(together);
    }
    Try([&] { return registry_.DeleteKey(RegRoot::LocalMachine, kSharedDllsKey, access); }, 1402,
        "Could not delete key " + RootLongName(RegRoot::LocalMachine) + "\\" +
            std::string(kSharedDllsKey) + ".");
  }
}

// A file of a shared component that the removal takes: one user less; whether it goes (its last
// user went, or nobody counted it).
bool Session::UncountSharedFile(const FileInfo& file, const std::string& target) {
  const auto it = componentIndex_.find(file.component);
  if (it == componentIndex_.end() ||
      !(components_[it->second].attributes & kComponentSharedCount)) {
    return true;
  }
  const std::uint32_t access = Is64(file.component) ? kKeyWow64_64Key : kKeyWow64_32Key;
  const std::string key(kSharedDllsKey);
  RegValue count;
  if (!ReadValueToChange(RegRoot::LocalMachine, key, target, count, access)) return true;
  if (count.AsDword() > 1) {
    SetRegistryValue(RegRoot::LocalMachine, key, target, RegValue::Dword(count.AsDword() - 1),
                     access);
    return false;
  }
  DeleteRegistryValue(RegRoot::LocalMachine, key, target, access);
  return true;
}

void Session::InstallFiles() {
  ActionStart("InstallFiles", "Copying new files");
  pendingFolderUses_.clear();  // none of an earlier call that failed: its folders were not made
  CountSharedFiles();
  // Only while the files are written is all that happens in the folders made known.
  // (After the writer threads have ended: their tasks use the group in flight.) The files' bytes
  // were held on the heap of the cabinet's reading thread, which the rest of the install does
  // not use: given back, not kept as the heap otherwise does.
  struct Forget {
    std::map<std::string, MadeFolder>& folders;
    TaskThreads*& writers;
    std::unique_ptr<GroupInFlight>& inFlight;
    ~Forget() {
      folders.clear();
      writers = nullptr;
      inFlight.reset();
      ReturnFreeHeap();
    }
  } forget{madeFolders_, fileWriters_, groupInFlight_};
  madeFolders_.clear();
  std::optional<TaskThreads> writers;
  if (const unsigned threads = TaskThreads::ForFileWork(); threads > 0 && !AnyFaults()) {
    fileWriters_ = &writers.emplace(threads);
  }
  // Files wanted, by cabinet.
  std::vector<MsiRow> media = db_.Rows("Media");
  std::sort(media.begin(), media.end(),
            [](const MsiRow& a, const MsiRow& b) { return ToInt(a[1]) < ToInt(b[1]); });
  std::map<std::string, std::map<std::string, const FileInfo*>> byCabinet;
  for (const auto& [key, file] : files_) {
    const auto it = componentIndex_.find(file.component);
    if (it == componentIndex_.end() || components_[it->second].action != kInstallStateLocal)
      continue;
    const std::string target = FilePath(key);
    if (patching_ && !patchFiles_.contains(key)) {
      fs::path host;
      if (ToHostPath(target, host) == kErrorSuccess && fs::exists(host)) continue;
    }
    std::string cabinet;
    for (const MsiRow& medium : media) {
      if (ToInt(medium[1]) >= file.sequence) {
        cabinet = medium[3];
        break;
      }
    }
    byCabinet[cabinet][key] = &file;
  }
  for (auto& [cabinetName, wanted] : byCabinet) {
    const std::string& cabinet = cabinetName;  // a lambda cannot capture a structured binding
    CabinetReader reader;
    std::string found;
    Try(
        [&] {
          for (const fs::path& candidate : CabinetCandidates(cabinet)) {
            if (reader.Open(candidate) == kErrorSuccess) {
              found = candidate.string();
              return kErrorSuccess;
            }
          }
          return kErrorFileNotFound;
        },
        1311, "Source file not found: " + cabinet + ".");
    std::set<std::string> names;
    for (const auto& [name, file] : wanted) names.insert(name);
    CabinetReadAhead ahead(reader, std::move(names), kReadAheadBytes);
    std::vector<PlannedFile> group;
    std::size_t groupBytes = 0;
    // `finish`: every planned file made when it returns; else the last group may be on its way.
    auto installGroup = [&](bool finish) {
      InstallGroup(std::move(group));
      group.clear();
      groupBytes = 0;
      if (finish) FinishGroupInFlight();
    };
    std::string entry, bytes;
    while (!wanted.empty() && ahead.Next(entry, bytes)) {
      const auto it = wanted.find(entry);
      if (it == wanted.end()) continue;  // a name the archive holds twice
      const FileInfo& file = *it->second;
      if (const std::string assembly = GlobalAssemblyName(file.component); !assembly.empty()) {
        installGroup(true);
        madeFolders_.clear();  // what it makes is not kept track of
        PublishAssembly(file, bytes, assembly);
        Advance(static_cast<std::int64_t>(bytes.size()));
        wanted.erase(it);
        continue;
      }
      const std::string target = FilePath(file.key);
      const std::string folder = FolderOf(target);
      // A file in a new folder (the usual case) is mapped by its folder alone, which is then
      // made without being looked up again.
      // A new file in a new place is planned: its entry and its folders' are written with those
      // of the files after it, before any of them is made. Later files are mapped as if the
      // planned ones were there, and whatever looks at the machine waits until they are.
      const std::function<void()> beforeLookUp = [&] { installGroup(true); };
      MappedPath missingFolder;
      std::optional<MappedPath> inMissingFolder;
      MadeNameSlot madeName;
      std::optional<MappedPath> inNewPlace = MapInMadeFolder(target, &madeName);
      if (!inNewPlace) {
        inNewPlace = inMissingFolder = MapInMissingFolder(target, missingFolder, beforeLookUp);
      }
      if (AnyFaults()) beforeLookUp();
      if (inNewPlace && !(AnyFaults() && IsFileInUse(target))) {
        trackMadeFolders_ = true;
        std::vector<FolderLevel> levels =
            MissingFolders(folder, inMissingFolder ? &missingFolder : nullptr, beforeLookUp);
        CountAsMade(levels);
        trackMadeFolders_ = false;
        if (madeName.names) {
          madeName.names->insert(std::move(madeName.upper));
        } else {
          NoteMadeName(target);
        }
        groupBytes += bytes.size();
        group.push_back(
            {&file, std::move(bytes), target, folder, std::move(*inNewPlace), std::move(levels)});
        wanted.erase(it);
        if (group.size() >= kGroupFiles || groupBytes >= kGroupBytes) installGroup(false);
        continue;
      }
      // Anything else looks at the machine as the planned files leave it.
      beforeLookUp();
      fs::path host;
      std::string mapped;  // the target as found on disk
      std::error_code ec;
      if (inNewPlace) {
        host = inNewPlace->host;
        mapped = inNewPlace->windows;
      } else {
        Try([&] { return ToHostPath(target, host, &mapped); }, 1310,
            "Error writing to file: " + target + ".");
      }
      // Each call by Windows path looks the path up again, level by level: a new file (the
      // usual case) needs none of them.
      const bool exists = !inNewPlace && fs::exists(host, ec);
      const ComponentInfo& component = components_[componentIndex_.at(file.component)];
      const bool installedBefore = component.installed;
      // "Only when missing": a file that stood there before the product came is never replaced.
      const bool neverOverwrite =
          (component.attributes & kComponentNeverOverwrite) && !installedBefore;
      if (exists && (neverOverwrite || !ShouldWrite(file, host))) {
        ActionData("File: " + file.name + ", Directory: " + folder +
                   ", the file on the machine is kept");
        // Only a file that stood there before the product came is another's; one the product
        // wrote before stays the product's.
        // So are the program of another product's service and the files of a driver another
        // product installed: the last product out takes them.
        if (!installedBefore && !IsProgramOfAnotherProductsService(target) &&
            !FilesOfInstalledDrivers().contains(file.key)) {
          Keep(file.key, target);
        }
        Advance(static_cast<std::int64_t>(bytes.size()));
        wanted.erase(it);
        continue;
      }
      AnnounceFile(file, folder, bytes.size());
      std::string writePath = target;
      if ((exists && IsHostFileInUse(host)) || (AnyFaults() && IsFileInUse(target))) {
        // The file runs: the new one waits beside it for the next start.
        writePath = target + ".qovnew";
        reboot_ = true;
        Try([&] { return ToHostPath(writePath, host); }, 1310,
            "Error writing to file: " + writePath + ".");
      }
      // A new file's entry is written with those of the folders made for it.
      const bool made = !exists && writePath == target;
      trackMadeFolders_ = true;
      EnsureFolder(folder, made ? host : fs::path(), inMissingFolder ? &missingFolder : nullptr);
      trackMadeFolders_ = false;
      if (!made) rollback_->FileWillChange(host);
      std::uint32_t attributes = 0;
      if ((exists || writePath != target) &&
          GetHostFileAttributes(host, attributes) == kErrorSuccess &&
          (attributes & kFileAttributeReadOnly)) {
        SetFileAttributes(writePath, attributes & ~kFileAttributeReadOnly);
      }
      WriteFileBytes(writePath, {mapped, host}, made, bytes);
      MarkAsTheFileTableSays(file, host);
      NoteMadeName(writePath);
      if (WasKept(file.key)) {
        DeleteRegistryValue(RegRoot::LocalMachine, KeptFilesKey(), file.key, kInstallerView);
      }
      if (writePath != target) {
        rollback_->ValueWillChange(registry_, RegRoot::LocalMachine,
                                   std::string(kSessionManagerKey),
                                   std::string(kPendingFileRenameOperations), kKeyWow64_64Key);
        Try([&] { return MoveFileAtRestart(writePath, target, true); }, 1310,
            "Error writing to file: " + target + ".");
      }
      Advance(static_cast<std::int64_t>(bytes.size()));
      wanted.erase(it);
    }
    installGroup(true);
    if (!wanted.empty()) {
      Try([] { return kErrorFileNotFound; }, 1334,
          "The file " + wanted.begin()->first +
              " cannot be installed because it cannot be found "
              "in cabinet file " +
              found + ".");
    }
  }
}

void Session::NoteMadeName(const std::string& path) {
  if (const auto split = SplitTarget(path)) {
    if (const auto found = madeFolders_.find(AsciiUpper(split->first));
        found != madeFolders_.end()) {
      found->second.names.insert(AsciiUpper(split->second));
    }
  }
}

namespace {

// A file written this soon after it was made has its last-write time within a second of its
// creation already, as the mark would set it: it is not marked (two system calls a file saved).
constexpr std::chrono::milliseconds kWrittenAtOnce{100};

// The bytes into a file the install has just made (it began the making at `made`), then closed.
WinError FillFile(File& out, const std::string& bytes, std::chrono::steady_clock::time_point made) {
  if (const WinError written = out.Write(bytes)) return written;
  // As written by the installer: a later change by the user shows as a later write.
  if (std::chrono::steady_clock::now() - made > kWrittenAtOnce) {
    MarkUnmodifiedSinceCreation(out.Descriptor());
  }
  return out.Close();
}

}  // namespace

void Session::WriteFileBytes(const std::string& writePath, const MappedPath& at, bool made,
                             const std::string& bytes) {
  bool tried = false;  // a failed try may leave part of the file behind
  Try(
      [&] {
        std::error_code ec;
        // A new file, made now: its creation time is the install's, not the old file's.
        if ((!made || std::exchange(tried, true)) && fs::exists(at.host, ec)) {
          if (const WinError error = DeleteFile(writePath)) return error;
        }
        File out;
        const auto opened = std::chrono::steady_clock::now();
        // A new file goes where the target was mapped to: its folder is the one made or found
        // for it since, and no other spelling of its name was there. Any other (one replaced,
        // one waiting for the restart) is looked up anew.
        const WinError error =
            made ? File::OpenMapped(at.windows, at.host, FileAccess::Write,
                                    FileDisposition::CreateAlways, out)
                 : File::Open(writePath, FileAccess::Write, FileDisposition::CreateAlways, out);
        if (error) return error;
        return FillFile(out, bytes, opened);
      },
      1310, "Error writing to file: " + writePath + ".");
}

Session::WriterOutcome Session::WriteNewFile(const PlannedFile& planned) {
  WriterOutcome outcome;
  for (const FolderLevel& level : planned.folders) {
    outcome.error = CreateDirectoryMapped(level.mapped.windows, level.mapped.host);
    if (outcome.error != kErrorSuccess) return outcome;
    ++outcome.foldersMade;
  }
  File out;
  const auto opened = std::chrono::steady_clock::now();
  outcome.error = File::OpenMapped(planned.at.windows, planned.at.host, FileAccess::Write,
                                   FileDisposition::CreateAlways, out);
  if (outcome.error == kErrorSuccess) outcome.error = FillFile(out, planned.bytes, opened);
  return outcome;
}

void Session::InstallGroup(std::vector<PlannedFile> group) {
  // The uses of the folders the group makes, recorded before any is made.
  RecordPendingFolderUses();
  if (group.empty()) return;
  // Every entry first, in one write: undoing a change not made yet does nothing.
  {
    RollbackScript::Together together(*rollback_);
    for (const PlannedFile& planned : group) {
      for (const FolderLevel& level : planned.folders) {
        rollback_->FolderWillBeCreated(level.mapped.host);
      }
      rollback_->FileWillBeCreated(planned.at.host);
    }
    together.Write();
  }
  if (!fileWriters_) {
    for (const PlannedFile& planned : group) {
      AnnounceFile(*planned.file, planned.folder, planned.bytes.size());
      MakePlannedFile(planned, 0);
    }
    AfterGroupMade(group);
    return;
  }
  // The group before first: a folder of this one can be inside one of its. Meanwhile this
  // group was gathered and its entries written.
  FinishGroupInFlight();
  const std::size_t count = group.size();
  groupInFlight_ = std::make_unique<GroupInFlight>(
      GroupInFlight{std::move(group), std::vector<WriterOutcome>(count), {}});
  StartGroupOnWriters();
}

void Session::StartGroupOnWriters() {
  const std::vector<PlannedFile>& group = groupInFlight_->files;
  std::vector<WriterOutcome>& outcomes = groupInFlight_->outcomes;
  std::vector<std::vector<std::size_t>>& waves = groupInFlight_->waves;
  // A file goes in the wave after the one of the file that makes the folder it is made in: the
  // files of a wave are made on the writer threads together, the waves one after the other.
  std::map<std::string, std::size_t> waveMaking;  // upper-case folder -> its maker's wave
  for (std::size_t i = 0; i < group.size(); ++i) {
    const PlannedFile& planned = group[i];
    const std::string inside =
        planned.folders.empty() ? planned.folder : FolderOf(planned.folders.front().given);
    const auto maker = waveMaking.find(AsciiUpper(WithoutSlash(inside)));
    const std::size_t wave = maker == waveMaking.end() ? 0 : maker->second + 1;
    if (waves.size() <= wave) waves.resize(wave + 1);
    waves[wave].push_back(i);
    for (const FolderLevel& level : planned.folders) waveMaking[AsciiUpper(level.given)] = wave;
  }
  // A writer takes a few files at a time: each task handed over may cost this thread a system
  // call to wake a writer.
  constexpr std::size_t kFilesPerTask = 4;
  for (const std::vector<std::size_t>& wave : waves) {
    fileWriters_->Wait();  // the wave before
    for (std::size_t first = 0; first < wave.size(); first += kFilesPerTask) {
      const std::size_t end = std::min(first + kFilesPerTask, wave.size());
      for (std::size_t k = first; k < end; ++k) {
        const PlannedFile& planned = group[wave[k]];
        AnnounceFile(*planned.file, planned.folder, planned.bytes.size());
      }
      fileWriters_->Run([&group, &outcomes, &wave, first, end] {
        for (std::size_t k = first; k < end; ++k) {
          outcomes[wave[k]] = WriteNewFile(group[wave[k]]);
        }
      });
    }
  }
}

void Session::FinishGroupInFlight() {
  if (!groupInFlight_) return;
  fileWriters_->Wait();
  const std::unique_ptr<GroupInFlight> done = std::move(groupInFlight_);
  // What could not be made there is made here, in the files' order, where a failure is asked
  // about: a folder a failed file did not make is then there for the files inside it.
  for (std::size_t i = 0; i < done->files.size(); ++i) {
    const WriterOutcome& outcome = done->outcomes[i];
    if (outcome.error == kErrorSuccess) continue;
    MakePlannedFile(done->files[i], outcome.foldersMade);
  }
  AfterGroupMade(done->files);
}

void Session::MakePlannedFile(const PlannedFile& planned, std::size_t firstFolder) {
  for (std::size_t level = firstFolder; level < planned.folders.size(); ++level) {
    MakeFolder(planned.folders[level]);
  }
  WriteFileBytes(planned.target, planned.at, true, planned.bytes);
}

void Session::MarkAsTheFileTableSays(const FileInfo& file, const fs::path& host) {
  constexpr std::uint32_t kMarks =
      kFileAttributeReadOnly | kFileAttributeHidden | kFileAttributeSystem;
  if ((file.attributes & kMarks) == 0) return;
  std::uint32_t attributes = 0;
  if (GetHostFileAttributes(host, attributes) != kErrorSuccess) return;
  SetHostFileAttributes(host, attributes | (file.attributes & kMarks));
}

void Session::AfterGroupMade(const std::vector<PlannedFile>& group) {
  for (const PlannedFile& planned : group) {
    MarkAsTheFileTableSays(*planned.file, planned.at.host);
    if (WasKept(planned.file->key)) {
      DeleteRegistryValue(RegRoot::LocalMachine, KeptFilesKey(), planned.file->key, kInstallerView);
    }
    Advance(static_cast<std::int64_t>(planned.bytes.size()));
  }
}

std::string Session::KeptFilesKey() const {
  return FolderOf(InstallPropertiesKey(place_, productCode_)) + "\\KeptFiles";
}

void Session::Keep(const std::string& name, const std::string& what) {
  mayHaveKeptFiles_ = true;
  SetRegistryValue(RegRoot::LocalMachine, KeptFilesKey(), name, RegValue::String(what),
                   kInstallerView);
}

bool Session::WasKept(const std::string& fileKey) {
  if (!installedPlace_) return false;
  // Asked for every file: most products keep none, and then one look says so for all.
  if (!mayHaveKeptFiles_) {
    bool empty = true;
    mayHaveKeptFiles_ = registry_.IsKeyEmpty(RegRoot::LocalMachine, KeptFilesKey(), empty,
                                             kInstallerView) == kErrorSuccess &&
                        !empty;
  }
  RegValue value;
  return *mayHaveKeptFiles_ && registry_.QueryValue(RegRoot::LocalMachine, KeptFilesKey(), fileKey,
                                                    value, kInstallerView) == kErrorSuccess;
}

bool Session::ShouldWrite(const FileInfo& file, const fs::path& host) {
  TargetFile target;
  target.exists = true;
  target.version = FindFileVersion(ReadFileText(host));
  target.modifiedAfterCreation = WasModifiedAfterCreation(host);
  return ShouldWriteFile(Property("REINSTALLMODE"), ParseFileVersion(file.version), target);
}

void Session::RemoveFileTableRows(int mode) {
  const int wanted = mode;  // 1 on install, 2 on removal
  for (const MsiRow& row : db_.Rows("RemoveFile")) {
    const auto it = componentIndex_.find(row[1]);
    if (it == componentIndex_.end()) continue;
    const int action = components_[it->second].action;
    const int installMode = static_cast<int>(ToInt(row[4]));
    if (!(installMode & wanted)) continue;
    if ((wanted == 1 && action != kInstallStateLocal) ||
        (wanted == 2 && action != kInstallStateAbsent)) {
      continue;
    }
    const std::string folder = WithoutSlash(DirectoryPath(row[3]));
    const std::string mask = LongName(row[2]);
    if (mask.empty()) {
      touchedFolders_.insert(folder);
      continue;
    }
    std::vector<DirEntry> entries;
    FindFiles(folder + "\\" + mask, entries);
    for (const DirEntry& entry : entries) {
      if (entry.IsDirectory()) continue;
      ActionData("File: " + entry.name + ", Directory: " + folder);
      RemoveFileRecorded(folder + "\\" + entry.name);
    }
  }
}

void Session::RemoveFiles() {
  ActionStart("RemoveFiles", "Removing files");
  // The files go in groups: a group's entries are written together, then its files move.
  constexpr std::size_t kGroup = 256;
  // Declared before the group, which names its folders; each group's folders are closed after
  // its moves, so that a product of thousands of folders never holds a descriptor for each.
  HostFolders folders;
  std::vector<FileToMove> group;
  std::unordered_set<std::string> grouped;  // a path two rows name goes once
  const std::set<std::string> driverFiles = FilesOfInstalledDrivers();
  auto moveGroup = [&] {
    if (group.empty()) return;
    std::vector<std::int64_t> entries;
    {
      RollbackScript::Together together(*rollback_);
      for (const FileToMove& file : group) {
        entries.push_back(rollback_->FileWillMoveAside(file.host));
      }
      together.Write();
    }
    for (std::size_t i = 0; i < group.size(); ++i) {
      const FileToMove& file = group[i];
      if (file.folder && file.folder->fd >= 0) {
        rollback_->MoveAside(file.folder->fd, file.name, file.host, entries[i]);
      } else {
        rollback_->MoveAside(file.host, entries[i]);
      }
    }
    group.clear();
    folders.clear();
  };
  // Replacements that wait for the restart (a file in use at the install), by their target: the
  // removal takes them back with the file, or the restart would bring the file back.
  std::unordered_map<std::string, std::vector<std::string>> waiting;
  bool renamesRecorded = false;
  for (const PendingRename& rename : PendingRenames()) {
    if (!rename.to.empty()) waiting[AsciiUpper(rename.to)].push_back(rename.from);
  }
  const auto cancelWaiting = [&](const std::string& target) {
    const auto found = waiting.find(AsciiUpper(target));
    if (found == waiting.end()) return;
    if (!renamesRecorded) {
      rollback_->ValueWillChange(registry_, RegRoot::LocalMachine, std::string(kSessionManagerKey),
                                 std::string(kPendingFileRenameOperations), kKeyWow64_64Key);
      renamesRecorded = true;
    }
    for (const std::string& from : found->second) {
      Try([&] { return CancelMoveFileAtRestart(from); }, 1310,
          "Error writing to file: " + target + ".");
      RemoveFileRecorded(from);
    }
    waiting.erase(found);
  };
  for (const auto& [key, file] : files_) {
    const auto it = componentIndex_.find(file.component);
    if (it == componentIndex_.end() || components_[it->second].action != kInstallStateAbsent)
      continue;
    const std::string target = FilePath(key);
    if (const std::string assembly = GlobalAssemblyName(file.component); !assembly.empty()) {
      UnpublishAssembly(assembly);
      Advance(std::max<std::int64_t>(file.size, 1));
      continue;
    }
    // A file the product found there and left stays when the product goes, and so do a shared
    // file that another product still counts on, the program of another product's service and
    // the files of a driver another product still uses.
    if (!WasKept(key) && !IsProgramOfAnotherProductsService(target) && !driverFiles.contains(key) &&
        UncountSharedFile(file, target)) {
      ActionData("File: " + file.name + ", Directory: " + FolderOf(target));
      if (!waiting.empty()) cancelWaiting(target);
      if (std::optional<FileToMove> file = FileToRemove(target, &folders);
          file && grouped.insert(file->host).second) {
        group.push_back(std::move(*file));
        if (group.size() == kGroup) moveGroup();
      }
    }
    Advance(std::max<std::int64_t>(file.size, 1));
  }
  moveGroup();
  RemoveFileTableRows(2);
  EndSharedCountsKey();
}

void Session::KeepFoldersThatStood() {
  std::set<std::string> ownFolders;
  for (const ComponentInfo& component : components_) {
    if (component.installed) ownFolders.insert(component.directory);
  }
  const auto isFolder = [](const std::string& folder, fs::path& host) {
    std::error_code ec;
    return ToHostPath(folder, host) == kErrorSuccess && fs::is_directory(host, ec);
  };
  // Whether a parent stands, by upper-case path. Under a missing parent (a new install's usual
  // case) no folder stands, and each look-up would search the levels above for another spelling.
  std::unordered_map<std::string, bool> parentStands;
  for (const ComponentInfo* component : With(kInstallStateLocal)) {
    if (ownFolders.contains(component->directory)) continue;
    const std::string folder = WithoutSlash(DirectoryPath(component->directory));
    fs::path host;
    if (const std::string parent = FolderOf(folder); parent.find('\\') != std::string::npos) {
      auto [known, added] = parentStands.try_emplace(AsciiUpper(parent));
      if (added) known->second = isFolder(parent, host);
      if (!known->second) continue;
    }
    std::error_code ec;
    // One that holds something may be another product's, made for its files.
    if (!isFolder(folder, host) || !fs::is_empty(host, ec) ||
        AnotherProductUses(FolderUse(folder))) {
      continue;
    }
    Keep(KeptRowName("Directory", component->directory), folder);
    ownFolders.insert(component->directory);
  }
}

void Session::CreateFolders() {
  ActionStart("CreateFolders", "Creating folders");
  KeepFoldersThatStood();
  RemoveFileTableRows(1);
  for (const MsiRow& row : db_.Rows("CreateFolder")) {
    const auto it = componentIndex_.find(row[1]);
    if (it == componentIndex_.end() || components_[it->second].action != kInstallStateLocal)
      continue;
    const std::string folder = WithoutSlash(DirectoryPath(row[0]));
    ActionData("Folder: " + folder);
    // A folder another product made is this one's too (the levels it makes are recorded as made).
    if (AnotherProductUses(FolderUse(folder))) RecordUse(FolderUse(folder));
    EnsureFolder(folder);
    Advance(kTicksPerRow);
  }
}

void Session::RemoveFolders() {
  ActionStart("RemoveFolders", "Removing folders");
  // A folder that another product's component names as its key path (it creates the folder too)
  // stays: the last product out removes it.
  const std::string userData = std::string(kInstallerKey) + "\\UserData";
  const std::string packed = PackGuid(productCode_);
  std::vector<std::string> sids;
  {
    // One snapshot for the reads of every component's key, not a read transaction each.
    RegistryReads reads(registry_);
    registry_.EnumKeys(RegRoot::LocalMachine, userData, sids, kInstallerView);
    for (const std::string& sid : sids) {
      const std::string components = userData + "\\" + sid + "\\Components";
      std::vector<std::string> ids;
      registry_.EnumKeys(RegRoot::LocalMachine, components, ids, kInstallerView);
      for (const std::string& id : ids) {
        std::vector<RegNamedValue> users;
        registry_.EnumValues(RegRoot::LocalMachine, components + "\\" + id, users, kInstallerView);
        for (const RegNamedValue& user : users) {
          const std::string path = user.value.AsString();
          if (!AsciiEqualsIgnoringCase(user.name, packed) && path.ends_with('\\')) {
            protectedFolders_.insert(AsciiUpper(WithoutSlash(path)));
          }
        }
      }
    }
  }
  for (const MsiRow& row : db_.Rows("CreateFolder")) {
    const auto it = componentIndex_.find(row[1]);
    if (it == componentIndex_.end() || components_[it->second].action != kInstallStateAbsent)
      continue;
    touchedFolders_.insert(WithoutSlash(DirectoryPath(row[0])));
  }
  // And one that a product of the own engine made or shares.
  std::set<std::string> inUse;
  Try([&] { return OtherProductsUses(registry_, productCode_, kFolderUse, inUse); }, 1402,
      "Could not read key " + RootLongName(RegRoot::LocalMachine) + "\\" +
          std::string(kSharedUsesKey) + ".");
  for (const std::string& use : inUse) protectedFolders_.insert(use.substr(kFolderUse.size()));
  for (const ComponentInfo* component : With(kInstallStateAbsent)) {
    const std::string folder = WithoutSlash(DirectoryPath(component->directory));
    touchedFolders_.insert(folder);
    if (WasKept(KeptRowName("Directory", component->directory))) {
      protectedFolders_.insert(AsciiUpper(folder));
    }
  }
  prunedFolders_.clear();
  PruneFolders(touchedFolders_);
  // The product's uses of the folders that went; of all its folders when none of its components
  // stays (a permanent component's folder stays, but not its use).
  std::set<std::string> uses;
  if (std::ranges::none_of(components_, [](const ComponentInfo& component) {
        return !(component.attributes & kComponentPermanent) &&
               (component.action == kInstallStateLocal ||
                (component.installed && component.action != kInstallStateAbsent));
      })) {
    Try([&] { return ProductUsesOf(registry_, productCode_, kFolderUse, uses); }, 1402,
        "Could not read key " + RootLongName(RegRoot::LocalMachine) + "\\" +
            SharedUsesKey(productCode_) + ".");
  }
  // The levels found standing: the folders below one stop there without looking it up again.
  std::set<std::string> standing;
  for (const std::string& folder : touchedFolders_) {
    for (std::string level = WithoutSlash(folder); level.find('\\') != std::string::npos;
         level = FolderOf(level)) {
      const std::string upper = AsciiUpper(level);
      // One the pruning removed is gone: no look-up, which for a missing name lists its parent.
      if (prunedFolders_.contains(upper)) {
        uses.insert(FolderUse(level));
        continue;
      }
      if (standing.contains(upper)) break;
      fs::path host;
      std::error_code ec;
      if (ToHostPath(level, host) != kErrorSuccess || fs::exists(host, ec)) {
        standing.insert(upper);
        break;
      }
      uses.insert(FolderUse(level));
    }
  }
  EndUses(uses);
}

}  // namespace qov::platform::msi::detail
