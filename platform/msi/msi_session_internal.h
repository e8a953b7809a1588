#pragma once
// The installer session shared by its files: the session core (msi_session.cpp), the changes it
// records for rollback (msi_session_changes.cpp) and one file per family of standard actions
// (msi_*_actions.cpp). Nothing outside the session's files includes it.

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/task_threads.h"
#include "platform/core/win_error.h"
#include "platform/files/file_io.h"
#include "platform/files/late_closes.h"
#include "platform/files/path_mapper.h"
#include "platform/msi/msi_database.h"
#include "platform/msi/msi_format.h"
#include "platform/msi/msi_internal.h"
#include "platform/msi/msi_rollback.h"
#include "platform/msi/msi_schema.h"
#include "platform/msi/msi_session.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"

namespace qov::platform::msi::detail {
namespace fs = std::filesystem;

inline constexpr std::string_view kRollbackFolder = "C:\\Config.Msi";
inline constexpr std::string_view kCacheFolder = "C:\\Windows\\Installer";
inline constexpr std::int64_t kTicksPerRow = 4096;
inline constexpr std::string_view kHiddenMask = "**********";

inline std::string_view TrimmedView(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

inline std::string Trim(std::string_view text) { return std::string(TrimmedView(text)); }

inline std::string ReadFileText(const fs::path& host) {
  std::ifstream in(host, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What ends a run early (Session::Try, Session::Send): the user's cancel, or a failure already
// reported.
struct Cancelled {};
struct Failed {};

inline std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

inline std::string WithoutSlash(std::string path) {
  if (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}

// "short|long" -> long; "target:source" -> target.
inline std::string LongName(std::string_view name) {
  if (const auto colon = name.find(':'); colon != std::string_view::npos) {
    name = name.substr(0, colon);
  }
  if (const auto bar = name.find('|'); bar != std::string_view::npos) name = name.substr(bar + 1);
  return std::string(name);
}

inline std::int64_t ToInt(std::string_view text, std::int64_t fallback = 0) {
  try {
    return text.empty() ? fallback : std::stoll(std::string(text));
  } catch (const std::exception&) {
    return fallback;
  }
}

inline std::string FolderOf(std::string_view windowsPath) {
  const auto slash = windowsPath.rfind('\\');
  return slash == std::string_view::npos ? std::string()
                                         : std::string(windowsPath.substr(0, slash));
}

inline std::vector<std::string> SplitList(std::string_view text, char separator) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    std::string item = Trim(text.substr(start, end - start));
    if (!item.empty()) items.push_back(std::move(item));
    start = end + 1;
  }
  return items;
}

inline std::string HostText(const std::string& windowsPath) {
  fs::path host;
  ToHostPath(windowsPath, host);
  return host.string();
}

struct ComponentInfo {
  std::string key, id, directory, condition, keyPath;
  std::uint32_t attributes = 0;
  bool installed = false;
  int action = 0;  // 0 none, kInstallStateLocal, kInstallStateAbsent
};

struct FileInfo {
  std::string key, component, name;
  std::int64_t size = 0, sequence = 0;
  std::string version;           // the File table's: a version, or nothing
  std::uint32_t attributes = 0;  // the File table's: read-only 1, hidden 2, system 4
};
class Session {
 public:
  Session() : registry_(MachineRegistry()) {}
  WinError Run(const SessionRequest& request);

 private:
  // ---- preparation ----
  WinError Load(const SessionRequest& request);
  // Over an installed product with another package (an upgrade, a downgrade, a Modify): the
  // components that the cached package of the installed revision registered and this package no
  // longer has, or does not choose again (notChosenAgain_), are removed first, through that
  // cached package (which knows where the earlier run put them), their changes in this run's
  // rollback.
  void RemoveComponentsNoLongerShipped();
  void SetStandardProperties();
  void ChooseComponents();
  void ResolveDirectories();
  std::string ResolveDirectory(const std::string& key, int depth);
  MsiLookup Lookup();
  std::string Format(std::string_view text) { return FormatRecordText(text, Lookup()); }
  std::string Property(std::string_view name) const {
    const auto it = properties_.find(name);
    return it == properties_.end() ? std::string() : it->second;
  }
  bool IsHidden(std::string_view name) const;
  std::string DirectoryPath(const std::string& keyOrProperty);
  std::string FilePath(const std::string& fileKey);
  bool Is64(const std::string& component) const;
  std::vector<const ComponentInfo*> With(int action) const;

  // ---- messages and progress ----
  int Send(std::uint32_t type, const std::string& text);
  void ActionStart(std::string_view name, std::string_view description);
  void ActionData(const std::string& text);
  // The file about to be written, as the user's progress shows it.
  void AnnounceFile(const FileInfo& file, const std::string& folder, std::size_t size) {
    ActionData("File: " + file.name + ", Directory: " + folder + ", Size: " + std::to_string(size));
  }
  void Advance(std::int64_t ticks);
  // Runs attempt until it succeeds or the handler stops retrying; raises Failed or Cancelled.
  void Try(const std::function<WinError()>& attempt, int errorNumber, const std::string& what);

  // ---- changes (each recorded for rollback before it is made) ----
  // Writes the entries held for registry changes the session makes next.
  void WriteRegistryEntries(RollbackScript::Together& together) {
    if (registryBatched_) {
      together.WriteWithRegistryBatch();
    } else {
      together.Write();
    }
  }
  // A path as mapped: the Windows path as found on disk, and its host path.
  struct MappedPath {
    std::string windows;
    fs::path host;
  };
  // Makes the folder and each missing parent. `newFile`, when given, is a file not there that the
  // caller creates in the folder next: its entry is written with the folders'. `missing`, when
  // given, is the folder's own mapping, known missing.
  void EnsureFolder(const std::string& folder, const fs::path& newFile = {},
                    const MappedPath* missing = nullptr);
  // EnsureFolder in steps, for files whose entries are written in groups: the folders missing on
  // the way to a folder (outermost first; `missing` as above), each one made, and the folders
  // counted as made (later files are mapped in them without a look-up).
  struct FolderLevel {
    std::string given;
    MappedPath mapped;
  };
  std::vector<FolderLevel> MissingFolders(const std::string& folder, const MappedPath* missing,
                                          const std::function<void()>& beforeLookUp = {});
  void MakeFolder(const FolderLevel& level);
  // The levels' uses wait in pendingFolderUses_ until RecordPendingFolderUses, which comes before
  // any of the levels is made.
  void CountAsMade(const std::vector<FolderLevel>& levels);
  void RecordPendingFolderUses() { RecordUses(std::exchange(pendingFolderUses_, {})); }
  // A name made (or planned) in a folder InstallFiles made: no other spelling of it is new there.
  void NoteMadeName(const std::string& path);
  // Writes a file whose entry is written (`made`: a new file at the mapped path, its folder there).
  void WriteFileBytes(const std::string& writePath, const MappedPath& at, bool made,
                      const std::string& bytes);
  // A new file in a new place, planned: its folders and it are made after the entries of its
  // group are written.
  struct PlannedFile {
    const FileInfo* file;
    std::string bytes, target, folder;
    MappedPath at;
    std::vector<FolderLevel> folders;
  };
  // The entries of a group of planned files in one write, then the files. With writer threads
  // the group's files may still be on their way when it returns: FinishGroupInFlight waits.
  void InstallGroup(std::vector<PlannedFile> group);
  // The files of the group in flight made on the writer threads (the folders too), in waves;
  // the last wave is left running.
  void StartGroupOnWriters();
  // Waits for the group in flight, and makes again here what failed there.
  void FinishGroupInFlight();
  // A planned file's folders from `firstFolder` on, then the file, each failure asked about.
  void MakePlannedFile(const PlannedFile& planned, std::size_t firstFolder);
  // A group's files made: the rest of what the install does for each.
  void AfterGroupMade(const std::vector<PlannedFile>& group);
  // The read-only, hidden and system marks the File table gives the file, on the file written.
  static void MarkAsTheFileTableSays(const FileInfo& file, const fs::path& host);
  // What a writer thread did of a planned file: the error that stopped it, and the folders it
  // made before.
  struct WriterOutcome {
    WinError error = kErrorSuccess;
    std::size_t foldersMade = 0;
  };
  // One try at making a planned file's folders and writing it; asks nothing, so any thread may.
  static WriterOutcome WriteNewFile(const PlannedFile& planned);
  // A file whose folder is missing: the folder mapped once, and the file's path in it; none when
  // the folder is there.
  // `beforeLookUp`, when given, runs before anything is looked up on the machine.
  std::optional<MappedPath> MapInMissingFolder(const std::string& target, MappedPath& folder,
                                               const std::function<void()>& beforeLookUp = {});
  // Where the name of a file planned in a folder InstallFiles made is noted (as NoteMadeName
  // notes it, without splitting the path and looking the folder up again).
  struct MadeNameSlot {
    std::set<std::string>* names = nullptr;
    std::string upper;
  };
  // A file not yet made in a folder InstallFiles made: its path in the folder's mapping, and in
  // `slot` (when given) where its name is noted.
  std::optional<MappedPath> MapInMadeFolder(const std::string& target,
                                            MadeNameSlot* slot = nullptr);
  // The target's folder (normalized) and name, when the path is plain enough to be mapped by
  // its folder; none under a redirected System32, whose rules can look at the file's own name.
  static std::optional<std::pair<std::string, std::string>> SplitTarget(const std::string& target);
  void RemoveFileRecorded(const std::string& windowsPath);
  // A folder's host path (with its slash), mapped once for all its files, and the folder opened
  // (O_PATH) with its second file so that the others are looked up and moved by their names
  // alone: a folder of one file gains nothing from a descriptor.
  struct HostFolder {
    std::string path;
    std::string windows;  // normalized, as ToHostPath gives it
    int fd = -1;
    bool opened = false;  // the open was tried
    HostFolder() = default;
    HostFolder(const HostFolder&) = delete;
    HostFolder& operator=(const HostFolder&) = delete;
    ~HostFolder() {
      if (fd >= 0) ::close(fd);
    }
  };
  using HostFolders = std::unordered_map<std::string, HostFolder>;
  // A file to remove: its host path and, when it was found by its folder, the folder (its
  // descriptor, when open, moves it by name) and its name there.
  struct FileToMove {
    std::string host;
    const HostFolder* folder = nullptr;
    std::string name;
  };
  // The file that is there to be removed (checked as a removal is); none when it is not there.
  // With `folders`, a file spelled as on disk is found by its folder.
  std::optional<FileToMove> FileToRemove(const std::string& windowsPath,
                                         HostFolders* folders = nullptr);
  static std::optional<FileToMove> MapByFolder(const std::string& windowsPath, HostFolders& folders,
                                               mode_t& mode);
  // The folder's host path and normalized path, when it is there as a folder (not a link);
  // found by its parent in `parents` when spelled as on disk.
  static std::optional<MappedFolder> ExistingFolder(const std::string& windowsPath,
                                                    HostFolders& parents);
  // Removes each folder that is empty, and then each parent left empty.
  void PruneFolders(const std::set<std::string>& folders);
  void SetRegistryValue(RegRoot root, const std::string& key, const std::string& name,
                        const RegValue& value, std::uint32_t access);
  // Reads a value a removal is about to change: true with it in `out`, false when it is not
  // there; a read that cannot tell (a denied key) fails the run as its change would.
  bool ReadValueToChange(RegRoot root, const std::string& key, const std::string& name,
                         RegValue& out, std::uint32_t access);
  void DeleteRegistryValue(RegRoot root, const std::string& key, const std::string& name,
                           std::uint32_t access);
  void DeleteRegistryTree(RegRoot root, const std::string& key, std::uint32_t access);
  void PruneKey(RegRoot root, std::string key, std::uint32_t access);
  // DeleteRegistryValue of each of `values` (DeleteValue changes) that is there: their entries
  // written together and the deletions in one write of the batch instead of an entry and a write
  // each; a write that fails is made again one value at a time, each failure with its own
  // question.
  void DeleteRegistryValues(const std::vector<RegChange>& values, std::uint32_t access);
  // DeleteRegistryValue of `name` in each of `keys`, then PruneKey of each, in groups.
  void DeleteValueAndPruneKeys(RegRoot root, const std::vector<std::string>& keys,
                               const std::string& name, std::uint32_t access);

  // ---- the standard actions ----
  void RunActions();
  void RemoveRegistryValues();
  void RemoveShortcuts();
  void RemoveIniValues();
  void RemoveEnvironmentStrings();
  void RemoveFiles();
  void CountSharedFiles();
  bool UncountSharedFile(const FileInfo& file, const std::string& target);
  // The product's share in the SharedDlls key, once it counts no file: the last product out of
  // either road takes the key, empty.
  void EndSharedCountsKey();
  void RemoveFolders();
  void CreateFolders();
  void InstallFiles();
  void CreateShortcuts();
  void WriteRegistryValues();
  void WriteIniValues();
  void WriteEnvironmentStrings();
  void RegisterProduct();
  std::map<std::string, std::string> ValuesOfComponentsLeftAsTheyAre(const std::string& cached);
  void PublishProduct();
  void StopServices();
  void DeleteServices();
  void InstallServices();
  void StartServices();
  void RemoveOdbc();
  void InstallOdbc();
  void RegisterExtensionInfo();
  void RegisterProgIdInfo();
  void UnregisterExtensionInfo();
  void UnregisterProgIdInfo();
  void MoveFiles();
  void DuplicateFiles();
  void RemoveDuplicateFiles();

  bool Installing(const std::string& component) const {
    return ActionOf(component) == kInstallStateLocal;
  }
  bool Removing(const std::string& component) const {
    return ActionOf(component) == kInstallStateAbsent;
  }
  int ActionOf(const std::string& component) const;
  void ControlServices(std::uint32_t onInstall, std::uint32_t onRemove, bool start);
  void ServiceWillChange(const std::string& name);
  // The services that other products of either road record their use of in the shared record
  // (by ServiceUse name), and the programs of those services (upper case): they stay while those
  // products are listed. Read once a run.
  struct ServicesInUse {
    std::set<std::string> uses, programs;
  };
  const ServicesInUse& ServicesOthersUse();
  bool AnotherProductUsesService(const std::string& name);
  bool IsProgramOfAnotherProductsService(const std::string& path);
  void EndServiceUses();
  // This product's use of an object in the shared record (platform/registry/shared_uses.h), its
  // end, and whether another product of either road uses the object.
  void RecordUse(const std::string& object);
  void EndUse(const std::string& object);
  // The same for many objects: their entries in one write, their values in one registry write.
  void RecordUses(const std::vector<std::string>& objects);
  void EndUses(const std::set<std::string>& objects);
  bool AnotherProductUses(const std::string& object);
  // The files (by File key) of the package's drivers that are installed now: another product's
  // drivers at the install, drivers another product still uses after RemoveODBC.
  std::set<std::string> FilesOfInstalledDrivers();
  void OdbcWillChange();
  std::uint32_t OdbcView(const std::string& component) const;
  // The assembly's display name when the component puts its file into the global cache.
  std::string GlobalAssemblyName(const std::string& component);
  void PublishAssembly(const FileInfo& file, const std::string& bytes,
                       const std::string& displayName);
  void UnpublishAssembly(const std::string& displayName);
  std::vector<MsiRow> ExtensionsOf(bool installing);

  struct RegistryRow {
    RegRoot root;
    std::string key, name;
    std::uint32_t access;
  };
  RegistryRow RegistryTarget(const MsiRow& row);
  bool HoldsOwnValue(const RegistryRow& target, const std::string& value);
  // A plain registry value or INI key the product writes is recorded with the product, by `name`
  // ("WrittenValues"); when it writes over another listed product's value, that value and its
  // product too ("ReplacedValues", "ReplacedBy"), so that its removal puts that value back
  // while that product is listed (ListedProductsValue).
  std::string ValueRecordKey(std::string_view productCode, const ProductPlace& place,
                             std::string_view what) const;
  // `use`: the place's object name in the shared record, where the own engine's products are.
  std::string ProductWriting(const std::string& name, const RegValue& present,
                             const std::string& use);
  void RecordWrittenValue(const std::string& name, const std::optional<RegValue>& present,
                          const RegValue& written, const std::string& use);
  std::optional<RegValue> ListedProductsValue(const std::string& name, const std::string& use);
  std::optional<std::string> ValueUse(const RegistryRow& target, const std::string& value);
  RegistryRow ClassesTarget(const std::string& component, const std::string& key);
  void RemoveFileTableRows(int mode);
  // Files of the package that stood on the machine before the product came and were left as
  // they were (by their File key), and the same of environment variables and INI keys (by
  // KeptRowName): the product's removal leaves them too.
  std::string KeptFilesKey() const;
  // The folders of the components this install adds that stood before it, empty, and that no
  // other product uses (the user's), kept by their Directory key: the removal leaves them.
  void KeepFoldersThatStood();
  void Keep(const std::string& name, const std::string& what);
  bool WasKept(const std::string& fileKey);
  static std::string KeptRowName(std::string_view table, const std::string& key) {
    return std::string(table) + ":" + key;
  }
  // Whether the package's file goes over what stands at its target (file-versioning rules).
  bool ShouldWrite(const FileInfo& file, const fs::path& host);
  std::string IniPath(const MsiRow& row);
  struct EnvironmentRow {
    RegRoot root;
    std::string key, name, value;
    bool createOnly = false, removeOnInstall = false;
    std::string before, after;  // the parts of the old value kept around the new one
    bool joins = false;
  };
  EnvironmentRow EnvironmentTarget(const MsiRow& row);
  static bool HoldsJoinedParts(std::string_view present, const EnvironmentRow& row);
  std::vector<fs::path> CabinetCandidates(const std::string& cabinet) const;
  void Rollback();

  Registry& registry_;
  Messenger messenger_;
  MsiDatabase db_;
  std::string packagePath_;  // Windows path of the package being run
  std::string productCode_;
  std::map<std::string, std::string, std::less<>> properties_;  // looked up by any string
  std::vector<ComponentInfo> components_;
  std::map<std::string, std::size_t> componentIndex_;
  std::map<std::string, FileInfo> files_;
  std::set<std::string> patchFiles_;
  // The folders of the patches applied now: their cabinets are looked for there first.
  std::vector<std::string> patchFolders_;
  std::set<std::string> touchedFolders_;
  // Upper case: the folders PruneFolders removed since RemoveFolders began it.
  std::set<std::string> prunedFolders_;
  std::optional<ProductPlace> installedPlace_;
  ProductPlace place_;
  bool removing_ = false, advertising_ = false, patching_ = false, reboot_ = false;
  bool fromCache_ = false;
  // A removal of these components (by id) only, inside another run
  // (RemoveComponentsNoLongerShipped): the product's own registration stays.
  std::set<std::string> onlyComponents_;
  // The installed transitive components (by id) whose condition this install finds false.
  std::set<std::string> notChosenAgain_;
  std::unique_ptr<RollbackScript> rollback_;
  // The registry's writes go to a batch whose commits write the rollback script first: the
  // entries of the session's own registry writes may wait for them.
  bool registryBatched_ = false;
  bool rollingBack_ = false;
  std::int64_t total_ = 0;
  std::set<std::string> protectedFolders_;
  std::set<std::string, std::less<>> hiddenProperties_;  // fed to service passwords
  bool odbcRecorded_ = false;
  std::optional<ServicesInUse> servicesInUse_;
  std::set<std::string> presentFolders_;  // upper case
  // The folders the run removed, let go of on threads of their own while it goes on (their disk
  // space waits for the device on some disks); held until their parents are pruned too, and all
  // closed when the session ends.
  LateCloses removedFolders_{LateCloses::Start::OnRelease};
  std::vector<std::string> pendingFolderUses_;
  // While InstallFiles runs: the folders it made, by upper-case path, with their mapping and the
  // upper-case names made in them since. Nothing else is in such a folder, so a name not made
  // there is not there in any spelling, and needs no look-up. The host path is kept as text: a
  // path object holds a copy of each of its parts besides, megabytes for ten thousand folders.
  struct MadeFolder {
    std::string windows, host;
    std::set<std::string> names;
  };
  std::map<std::string, MadeFolder> madeFolders_;
  bool trackMadeFolders_ = false;  // EnsureFolder records what it makes in madeFolders_
  // While InstallFiles runs: the threads that write a planned group's files; none on a single
  // processor or while fault rules are set (their faults come in the files' order).
  TaskThreads* fileWriters_ = nullptr;
  struct GroupInFlight {
    std::vector<PlannedFile> files;
    std::vector<WriterOutcome> outcomes;
    std::vector<std::vector<std::size_t>> waves;  // the files' indexes
  };
  std::unique_ptr<GroupInFlight> groupInFlight_;
  // The Directory table by key, once the package (patched or not) is final.
  std::optional<std::map<std::string, MsiRow>> directoryRows_;
  // Whether the product's key of kept files holds any; looked at on the first question.
  std::optional<bool> mayHaveKeptFiles_;
  // Component -> display name of its assembly in the global cache; read at first use.
  std::optional<std::map<std::string, std::string>> globalAssemblies_;
};

}  // namespace qov::platform::msi::detail
