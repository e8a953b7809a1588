#include "platform/msi/msi_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/ado/odbc_environment.h"
#include "platform/assembly/assembly_cache.h"
#include "platform/core/heap_prefault.h"
#include "platform/core/task_threads.h"
#include "platform/faults/faults.h"
#include "platform/files/attributes.h"
#include "platform/files/file_io.h"
#include "platform/files/file_version.h"
#include "platform/files/fs_redirection.h"
#include "platform/files/path_mapper.h"
#include "platform/files/temp_folder.h"
#include "platform/files/wildcard.h"
#include "platform/ini/profile_string.h"
#include "platform/msi/msi_cabinet.h"
#include "platform/msi/msi_database.h"
#include "platform/msi/msi_file_rules.h"
#include "platform/msi/msi_format.h"
#include "platform/msi/msi_internal.h"
#include "platform/msi/msi_rollback.h"
#include "platform/msi/msi_schema.h"
#include "platform/odbc/odbc_installer.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/environment.h"
#include "platform/profile/machine_layout.h"
#include "platform/registry/registry.h"
#include "platform/restart/restart.h"
#include "platform/services/services.h"
#include "platform/shelllink/shell_link.h"
#include "platform/text/text.h"

namespace qov::platform::msi::detail {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kRollbackFolder = "C:\\Config.Msi";
constexpr std::string_view kCacheFolder = "C:\\Windows\\Installer";
constexpr std::string_view kSystemEnvironmentKey =
    "System\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr std::uint32_t kComponent64Bit = 0x100;
constexpr std::int64_t kTicksPerRow = 4096;
constexpr std::string_view kHiddenMask = "**********";

// ServiceControl events.
constexpr std::uint32_t kServiceEventStart = 0x001;
constexpr std::uint32_t kServiceEventStop = 0x002;
constexpr std::uint32_t kServiceEventDelete = 0x008;
constexpr std::uint32_t kServiceEventUninstallStart = 0x010;
constexpr std::uint32_t kServiceEventUninstallStop = 0x020;
constexpr std::uint32_t kServiceEventUninstallDelete = 0x080;
constexpr std::uint32_t kMoveFileOptionsMove = 1;

// Properties that steer one run and are not kept for the next.
constexpr std::string_view kRunOnlyProperties[] = {
    "ADDLOCAL", "REMOVE",   "REINSTALL",       "REINSTALLMODE", "ADVERTISE",
    "PATCH",    "ACTION",   "Installed",       "ProductState",  "SOURCELIST",
    "SRCDIR",   "SRCDIREX", "MEDIAPACKAGEPATH"};

std::string_view TrimmedView(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Trim(std::string_view text) { return std::string(TrimmedView(text)); }

std::string ReadFileText(const fs::path& host) {
  std::ifstream in(host, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Cancelled {};
struct Failed {};

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

std::string WithoutSlash(std::string path) {
  if (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}

// "short|long" -> long; "target:source" -> target.
std::string LongName(std::string_view name) {
  if (const auto colon = name.find(':'); colon != std::string_view::npos) {
    name = name.substr(0, colon);
  }
  if (const auto bar = name.find('|'); bar != std::string_view::npos) name = name.substr(bar + 1);
  return std::string(name);
}

std::int64_t ToInt(std::string_view text, std::int64_t fallback = 0) {
  try {
    return text.empty() ? fallback : std::stoll(std::string(text));
  } catch (const std::exception&) {
    return fallback;
  }
}

std::string FolderOf(std::string_view windowsPath) {
  const auto slash = windowsPath.rfind('\\');
  return slash == std::string_view::npos ? std::string()
                                         : std::string(windowsPath.substr(0, slash));
}

std::vector<std::string> SplitList(std::string_view text, char separator) {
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
  void CountAsMade(const std::vector<FolderLevel>& levels);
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
  // (O_PATH) so that they are looked up and moved by their names alone.
  struct HostFolder {
    std::string path;
    int fd = -1;
    HostFolder() = default;
    HostFolder(const HostFolder&) = delete;
    HostFolder& operator=(const HostFolder&) = delete;
    ~HostFolder() {
      if (fd >= 0) ::close(fd);
    }
  };
  using HostFolders = std::unordered_map<std::string, HostFolder>;
  // A file to remove: its host path and, when it was found by its folder, the folder and its name
  // there.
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
  // Removes each folder that is empty, and then each parent left empty.
  void PruneFolders(const std::set<std::string>& folders);
  void SetRegistryValue(RegRoot root, const std::string& key, const std::string& name,
                        const RegValue& value, std::uint32_t access);
  void DeleteRegistryValue(RegRoot root, const std::string& key, const std::string& name,
                           std::uint32_t access);
  void DeleteRegistryTree(RegRoot root, const std::string& key, std::uint32_t access);
  void PruneKey(RegRoot root, std::string key, std::uint32_t access);

  // ---- the standard actions ----
  void RunActions();
  void RemoveRegistryValues();
  void RemoveShortcuts();
  void RemoveIniValues();
  void RemoveEnvironmentStrings();
  void RemoveFiles();
  void RemoveFolders();
  void CreateFolders();
  void InstallFiles();
  void CreateShortcuts();
  void WriteRegistryValues();
  void WriteIniValues();
  void WriteEnvironmentStrings();
  void RegisterProduct();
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
  RegistryRow ClassesTarget(const std::string& component, const std::string& key);
  void RemoveFileTableRows(int mode);
  // Files of the package that stood on the machine before the product came and were left as
  // they were: the product's removal leaves them too.
  std::string KeptFilesKey() const;
  bool WasKept(const std::string& fileKey);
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
  std::optional<ProductPlace> installedPlace_;
  ProductPlace place_;
  bool removing_ = false, advertising_ = false, patching_ = false, reboot_ = false;
  bool fromCache_ = false;
  std::unique_ptr<RollbackScript> rollback_;
  // The registry's writes go to a batch whose commits write the rollback script first: the
  // entries of the session's own registry writes may wait for them.
  bool registryBatched_ = false;
  bool rollingBack_ = false;
  std::int64_t total_ = 0;
  std::set<std::string> protectedFolders_;
  std::set<std::string, std::less<>> hiddenProperties_;  // fed to service passwords
  bool odbcRecorded_ = false;
  std::set<std::string> presentFolders_;  // upper case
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

// ---- preparation --------------------------------------------------------------------------

bool Session::IsHidden(std::string_view name) const {
  if (hiddenProperties_.contains(name)) return true;
  // Asked for every property a run keeps: the list is read where it is, not copied and split.
  if (const auto listed = properties_.find(std::string_view("MsiHiddenProperties"));
      listed != properties_.end()) {
    const std::string_view list = listed->second;
    for (std::size_t start = 0; start <= list.size();) {
      const std::size_t end = std::min(list.find(';', start), list.size());
      const std::string_view item = TrimmedView(list.substr(start, end - start));
      if (!item.empty() && item == name) return true;
      start = end + 1;
    }
  }
  return AsciiUpper(name).find("PASSWORD") != std::string::npos;
}

WinError Session::Load(const SessionRequest& request) {
  std::string normalized;
  if (NormalizeWindowsPath(request.packagePath, normalized) != kErrorSuccess) {
    return kErrorInstallPackageInvalid;
  }
  packagePath_ = normalized;
  fs::path host;
  if (ToHostPath(packagePath_, host) != kErrorSuccess) return kErrorInstallPackageInvalid;
  if (const WinError error = MsiDatabase::Open(host, MsiDatabase::Mode::ReadOnly, db_)) {
    return error == kErrorOpenFailed ? 1619 : kErrorInstallPackageInvalid;
  }
  productCode_ = db_.Property("ProductCode").value_or("");
  if (productCode_.empty()) return kErrorInstallPackageInvalid;

  const auto arguments = ParseCommandLine(request.commandLine);
  auto argument = [&](std::string_view name) {
    std::string value;
    for (const auto& [key, v] : arguments) {
      if (key == name) value = v;
    }
    return value;
  };
  removing_ = !argument("REMOVE").empty();
  advertising_ = !argument("ADVERTISE").empty();
  patching_ = !request.patchPath.empty();
  installedPlace_ = FindProduct(registry_, productCode_);
  if ((removing_ || patching_) && !installedPlace_) {
    return patching_ ? kErrorPatchTargetNotFound : kErrorUnknownProduct;
  }

  // A removal or a patch works on the cached package, which keeps the properties of the install.
  if (removing_ || patching_) {
    std::string cached;
    RegValue localPackage;
    if (registry_.QueryValue(RegRoot::LocalMachine,
                             InstallPropertiesKey(*installedPlace_, productCode_), "LocalPackage",
                             localPackage, kInstallerView) == kErrorSuccess) {
      cached = localPackage.AsString();
    }
    fs::path cachedHost;
    if (!cached.empty() && ToHostPath(cached, cachedHost) == kErrorSuccess &&
        fs::exists(cachedHost)) {
      MsiDatabase cachedDb;
      if (MsiDatabase::Open(cachedHost, MsiDatabase::Mode::ReadOnly, cachedDb) == kErrorSuccess) {
        db_ = std::move(cachedDb);
        packagePath_ = cached;
        fromCache_ = true;
      }
    }
  }

  for (const MsiRow& row : db_.Rows("Property")) properties_[row[0]] = row[1];
  for (const auto& [name, value] : arguments) properties_[name] = value;
  if (installedPlace_) {
    properties_["Installed"] = "1";
    properties_["ProductState"] = "5";
  }
  const std::string allUsers = Property("ALLUSERS");
  place_ = installedPlace_ ? *installedPlace_ : PlaceFor(allUsers == "1" || allUsers == "2");
  if (place_.perMachine) properties_["ALLUSERS"] = "1";
  SetStandardProperties();
  // A property that feeds a service's password is as secret as the password; so is one that
  // feeds the data of a registry or INI value named like a secret.
  const auto hideReferenced = [&](const std::string& text) {
    for (std::size_t open = text.find('['); open != std::string::npos;
         open = text.find('[', open + 1)) {
      const std::size_t close = text.find(']', open);
      if (close == std::string::npos) break;
      hiddenProperties_.insert(text.substr(open + 1, close - open - 1));
    }
  };
  for (const MsiRow& row : db_.Rows("ServiceInstall")) hideReferenced(row[9]);
  for (const MsiRow& row : db_.Rows("Registry"))
    if (IsSecretName(Format(row[3]))) hideReferenced(row[4]);
  for (const MsiRow& row : db_.Rows("IniFile"))
    if (IsSecretName(Format(row[4]))) hideReferenced(row[5]);
  for (const auto& [name, value] : properties_) {
    if (IsHidden(name)) messenger_.AddSecret(value);
  }
  for (const std::string& hidden : SplitList(Property("MsiHiddenProperties"), ';')) {
    messenger_.AddSecret(Property(hidden));
  }

  // The components' registrations are read in one read transaction: one each took and dropped
  // the registry's read lock, thousands of times for a large package.
  const RegistryReads componentReads(registry_);
  std::vector<MsiRow> componentRows = db_.Rows("Component");
  components_.reserve(componentRows.size());
  for (MsiRow& row : componentRows) {
    ComponentInfo info;
    info.key = std::move(row[0]);
    info.id = std::move(row[1]);
    info.directory = std::move(row[2]);
    info.attributes = static_cast<std::uint32_t>(ToInt(row[3]));
    info.condition = std::move(row[4]);
    info.keyPath = std::move(row[5]);
    if (installedPlace_ && !info.id.empty()) {
      RegValue value;
      info.installed =
          registry_.QueryValue(RegRoot::LocalMachine, ComponentKey(place_, info.id),
                               PackGuid(productCode_), value, kInstallerView) == kErrorSuccess;
    }
    componentIndex_[info.key] = components_.size();
    components_.push_back(std::move(info));
  }
  for (MsiRow& row : db_.Rows("File")) {
    FileInfo file{std::move(row[0]),
                  std::move(row[1]),
                  LongName(row[2]),
                  ToInt(row[3]),
                  ToInt(row[7]),
                  std::move(row[4]),
                  static_cast<std::uint32_t>(ToInt(row[6]))};
    files_.insert_or_assign(file.key, std::move(file));
  }
  return kErrorSuccess;
}

void Session::SetStandardProperties() {
  auto folder = [&](std::string_view name, int csidl) {
    if (!Property(name).empty()) return;
    if (auto path = ShellFolderPath(registry_, csidl, false)) {
      properties_[std::string(name)] = WithSlash(*path);
    }
  };
  const bool machine = place_.perMachine;
  folder("ProgramFilesFolder", kCsidlProgramFilesX86);
  folder("ProgramFiles64Folder", kCsidlProgramFiles);
  folder("CommonFilesFolder", kCsidlProgramFilesCommonX86);
  folder("CommonFiles64Folder", kCsidlProgramFilesCommon);
  folder("WindowsFolder", kCsidlWindows);
  folder("SystemFolder", kCsidlSystemX86);
  folder("System64Folder", kCsidlSystem);
  folder("FontsFolder", kCsidlFonts);
  folder("AppDataFolder", kCsidlAppData);
  folder("LocalAppDataFolder", kCsidlLocalAppData);
  folder("CommonAppDataFolder", kCsidlCommonAppData);
  folder("PersonalFolder", kCsidlPersonal);
  folder("ProgramMenuFolder", machine ? kCsidlCommonPrograms : kCsidlPrograms);
  folder("StartMenuFolder", machine ? kCsidlCommonStartMenu : kCsidlStartMenu);
  folder("StartupFolder", machine ? kCsidlCommonStartup : kCsidlStartup);
  folder("DesktopFolder", machine ? kCsidlCommonDesktopDirectory : kCsidlDesktopDirectory);
  if (Property("TempFolder").empty()) properties_["TempFolder"] = WithSlash(UserTempFolder());
  if (Property("WindowsVolume").empty()) properties_["WindowsVolume"] = "C:\\";
  if (Property("ROOTDRIVE").empty()) properties_["ROOTDRIVE"] = "C:\\";
  if (Property("VersionNT").empty()) properties_["VersionNT"] = "601";
  if (Property("VersionNT64").empty()) properties_["VersionNT64"] = "601";
  properties_["LogonUser"] = Prefix::Current().UserName();
  // Removal never climbs into these folders or above them.
  for (const auto& [name, value] : properties_) {
    if (!name.ends_with("Folder") && name != "WindowsVolume" && name != "ROOTDRIVE") continue;
    std::string path = WithoutSlash(value);
    while (!path.empty()) {
      protectedFolders_.insert(AsciiUpper(path));
      const std::string parent = FolderOf(path);
      if (parent == path) break;
      path = parent;
    }
  }
  protectedFolders_.insert("C:");
  protectedFolders_.insert("C:\\");
  protectedFolders_.insert(AsciiUpper(std::string(kCacheFolder)));
}

bool Session::Is64(const std::string& component) const {
  const auto it = componentIndex_.find(component);
  return it != componentIndex_.end() && (components_[it->second].attributes & kComponent64Bit);
}

void Session::ChooseComponents() {
  if (advertising_) return;
  // The features the run asks for; "ALL" or a comma list.
  const std::string wanted = removing_                       ? Property("REMOVE")
                             : !Property("ADDLOCAL").empty() ? Property("ADDLOCAL")
                                                             : Property("REINSTALL");
  const bool all = wanted.empty() || AsciiEqualsIgnoringCase(wanted, "ALL");
  const std::vector<std::string> list = SplitList(wanted, ',');
  const std::int64_t installLevel = ToInt(Property("INSTALLLEVEL"), 1);
  std::set<std::string> features;
  for (const MsiRow& row : db_.Rows("Feature")) {
    const std::int64_t level = ToInt(row[5], 1);
    if (level <= 0) continue;
    if (all ? (removing_ || !wanted.empty() || level <= installLevel)
            : std::find(list.begin(), list.end(), row[0]) != list.end()) {
      features.insert(row[0]);
    }
  }
  for (const MsiRow& row : db_.Rows("FeatureComponents")) {
    if (!features.contains(row[0])) continue;
    const auto it = componentIndex_.find(row[1]);
    if (it == componentIndex_.end()) continue;
    ComponentInfo& component = components_[it->second];
    if (removing_) {
      if (component.installed) component.action = kInstallStateAbsent;
      continue;
    }
    const MsiCondition condition = EvaluateCondition(component.condition, Lookup());
    if (condition == MsiCondition::True || condition == MsiCondition::None) {
      component.action = kInstallStateLocal;
    }
  }
  if (patching_) {
    // A patch changes what its rows touch, on the components that are installed.
    for (ComponentInfo& component : components_) {
      if (component.action == kInstallStateLocal && !component.installed) component.action = 0;
    }
  }
}

std::string Session::ResolveDirectory(const std::string& key, int depth) {
  if (depth > 64) return WithSlash(Property("ROOTDRIVE"));
  const std::string set = Property(key);
  if (!set.empty()) return WithSlash(set);
  MsiRow looked;
  const MsiRow* found = nullptr;
  if (directoryRows_) {
    const auto it = directoryRows_->find(key);
    if (it == directoryRows_->end()) return {};
    found = &it->second;
  } else {
    auto rows = db_.RowsWhere("Directory", "Directory", key);
    if (rows.empty()) return {};
    looked = std::move(rows.front());
    found = &looked;
  }
  const MsiRow& row = *found;
  std::string path;
  if (row[1].empty() || row[1] == key) {
    path = WithSlash(key == "TARGETDIR" ? Property("ROOTDRIVE") : Property(key));
    if (path.empty()) path = WithSlash(Property("ROOTDRIVE"));
  } else {
    path = ResolveDirectory(row[1], depth + 1);
    const std::string name = LongName(row[2]);
    if (name != "." && !name.empty()) path = WithSlash(path + name);
  }
  properties_[key] = path;
  return path;
}

void Session::ResolveDirectories() {
  // The table read once, not once for each of its rows.
  std::vector<MsiRow> rows = db_.Rows("Directory");
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  directoryRows_.emplace();
  for (MsiRow& row : rows) {
    keys.push_back(row[0]);
    directoryRows_->emplace(row[0], std::move(row));
  }
  for (const std::string& key : keys) ResolveDirectory(key, 0);
}

std::string Session::DirectoryPath(const std::string& keyOrProperty) {
  if (keyOrProperty.empty()) return WithSlash(Property("WindowsFolder"));
  const std::string path = Property(keyOrProperty);
  if (!path.empty()) return WithSlash(path);
  return ResolveDirectory(keyOrProperty, 0);
}

std::string Session::FilePath(const std::string& fileKey) {
  const auto it = files_.find(fileKey);
  if (it == files_.end()) return {};
  const auto component = componentIndex_.find(it->second.component);
  if (component == componentIndex_.end()) return {};
  return DirectoryPath(components_[component->second].directory) + it->second.name;
}

MsiLookup Session::Lookup() {
  MsiLookup lookup;
  lookup.property = [this](std::string_view name) { return Property(name); };
  lookup.environment = [this](std::string_view name) -> std::optional<std::string> {
    std::string value;
    if (FindEnvironmentVariable(MachineEnvironment(registry_), name, value)) return value;
    return std::nullopt;
  };
  lookup.filePath = [this](std::string_view key) { return FilePath(std::string(key)); };
  lookup.componentPath = [this](std::string_view key) {
    const auto it = componentIndex_.find(std::string(key));
    return it == componentIndex_.end() ? std::string()
                                       : DirectoryPath(components_[it->second].directory);
  };
  lookup.componentAction = [this](std::string_view key) {
    const auto it = componentIndex_.find(std::string(key));
    if (it == componentIndex_.end() || components_[it->second].action == 0) {
      return kInstallStateUnknown;
    }
    return components_[it->second].action;
  };
  lookup.componentInstalled = [this](std::string_view key) {
    const auto it = componentIndex_.find(std::string(key));
    if (it == componentIndex_.end()) return kInstallStateUnknown;
    return components_[it->second].installed ? kInstallStateLocal : kInstallStateAbsent;
  };
  return lookup;
}

std::vector<const ComponentInfo*> Session::With(int action) const {
  std::vector<const ComponentInfo*> out;
  for (const ComponentInfo& component : components_) {
    if (component.action == action) out.push_back(&component);
  }
  return out;
}

// ---- messages and progress ----------------------------------------------------------------

int Session::Send(std::uint32_t type, const std::string& text) {
  const int answer = messenger_.Send(type, text);
  const std::uint32_t kind = type & 0xFF000000u;
  if (!rollingBack_ && answer == kIdCancel && kind != kInstallMessageError) throw Cancelled{};
  return answer;
}

void Session::ActionStart(std::string_view name, std::string_view description) {
  Send(kInstallMessageActionStart,
       "Action " + ClockText() + ": " + std::string(name) + ". " + std::string(description));
  Send(kInstallMessageProgress, "1: 1 2: 0 3: 0");
}

void Session::ActionData(const std::string& text) { Send(kInstallMessageActionData, text); }

void Session::Advance(std::int64_t ticks) {
  Send(kInstallMessageProgress, "1: 2 2: " + std::to_string(ticks));
}

void Session::Try(const std::function<WinError()>& attempt, int errorNumber,
                  const std::string& what) {
  for (;;) {
    const WinError error = attempt();
    if (error == kErrorSuccess) return;
    // Nobody else waits for the registry while the question is open.
    registry_.FlushBatch();
    const int answer = Send(kInstallMessageError | kMbRetryCancel,
                            "Error " + std::to_string(errorNumber) + ". " + what +
                                " System error " + std::to_string(error) + ".");
    if (answer == kIdRetry) continue;
    if (answer == kIdCancel) throw Cancelled{};
    throw Failed{};
  }
}

// ---- changes ------------------------------------------------------------------------------

std::vector<Session::FolderLevel> Session::MissingFolders(
    const std::string& folder, const MappedPath* missing,
    const std::function<void()>& beforeLookUp) {
  std::string path = WithoutSlash(folder);
  std::vector<FolderLevel> levels;
  // A folder made or found once this run stays until this run removes it.
  if (!presentFolders_.contains(AsciiUpper(path))) {
    MappedPath mapped;
    for (bool first = true; !path.empty(); first = false) {
      if (first && missing) {
        mapped = *missing;
      } else {
        if (beforeLookUp) beforeLookUp();
        if (ToHostPath(path, mapped.host, &mapped.windows) != kErrorSuccess) break;
        if (fs::is_directory(mapped.host)) {
          presentFolders_.insert(AsciiUpper(path));
          break;
        }
      }
      levels.push_back({path, mapped});
      const std::string parent = FolderOf(path);
      // A parent made or found before is not looked for again.
      if (parent.empty() || parent == path || presentFolders_.contains(AsciiUpper(parent))) break;
      path = parent;
    }
  }
  std::reverse(levels.begin(), levels.end());
  return levels;
}

void Session::MakeFolder(const FolderLevel& level) {
  Try([&] { return CreateDirectoryMapped(level.mapped.windows, level.mapped.host); }, 1303,
      "The installer has insufficient privileges to access this directory: " + level.given + ".");
}

void Session::CountAsMade(const std::vector<FolderLevel>& levels) {
  for (const FolderLevel& level : levels) {
    const std::string upper = AsciiUpper(level.given);
    presentFolders_.insert(upper);
    if (trackMadeFolders_) {
      if (const auto parent = madeFolders_.find(AsciiUpper(FolderOf(level.given)));
          parent != madeFolders_.end()) {
        parent->second.names.insert(AsciiUpper(level.mapped.host.filename().string()));
      }
      madeFolders_[upper] = {level.mapped.windows, level.mapped.host.native(), {}};
    }
  }
}

void Session::EnsureFolder(const std::string& folder, const fs::path& newFile,
                           const MappedPath* missing) {
  const std::vector<FolderLevel> levels = MissingFolders(folder, missing);
  if (levels.empty() && newFile.empty()) return;
  {
    RollbackScript::Together together(*rollback_);
    for (const FolderLevel& level : levels) rollback_->FolderWillBeCreated(level.mapped.host);
    if (!newFile.empty()) rollback_->FileWillBeCreated(newFile);
    together.Write();
  }
  for (const FolderLevel& level : levels) MakeFolder(level);
  CountAsMade(levels);
}

std::optional<std::pair<std::string, std::string>> Session::SplitTarget(const std::string& target) {
  std::string normalized;
  if (NormalizeWindowsPath(target, normalized) != kErrorSuccess) return std::nullopt;
  const std::size_t slash = normalized.rfind('\\');
  if (slash == std::string::npos || slash < 3 || slash + 1 == normalized.size()) {
    return std::nullopt;
  }
  std::string folder = normalized.substr(0, slash);
  // Below System32 a 32-bit program's paths are redirected by rules that can look at the file's
  // own name (drivers\etc): such a path is mapped whole.
  if (FsRedirectedOnThisThread() && AsciiUpper(folder).find("\\SYSTEM32") != std::string::npos) {
    return std::nullopt;
  }
  return std::pair{std::move(folder), normalized.substr(slash + 1)};
}

std::optional<Session::MappedPath> Session::MapInMadeFolder(const std::string& target,
                                                            MadeNameSlot* slot) {
  if (madeFolders_.empty()) return std::nullopt;
  const auto split = SplitTarget(target);
  if (!split) return std::nullopt;
  const auto found = madeFolders_.find(AsciiUpper(split->first));
  // Only an ASCII name's other spellings are all found by upper-casing it.
  if (found == madeFolders_.end() || !IsAscii(split->second)) return std::nullopt;
  std::string upper = AsciiUpper(split->second);
  if (found->second.names.contains(upper)) return std::nullopt;
  if (slot) *slot = {&found->second.names, std::move(upper)};
  const MadeFolder& folder = found->second;
  return MappedPath{folder.windows + "\\" + split->second, fs::path(folder.host) / split->second};
}

std::optional<Session::MappedPath> Session::MapInMissingFolder(
    const std::string& target, MappedPath& folder, const std::function<void()>& beforeLookUp) {
  const auto split = SplitTarget(target);
  if (!split || presentFolders_.contains(AsciiUpper(split->first))) return std::nullopt;
  // A new folder in a folder this install made (files each in a folder of their own) is mapped
  // by its parent's mapping, with no look-up.
  const std::size_t slash = split->first.rfind('\\');
  const auto parent = madeFolders_.find(AsciiUpper(split->first.substr(0, slash)));
  if (parent != madeFolders_.end()) {
    const std::string name = split->first.substr(slash + 1);
    if (IsAscii(name) && !parent->second.names.contains(AsciiUpper(name))) {
      folder = {parent->second.windows + "\\" + name, fs::path(parent->second.host) / name};
      return MappedPath{folder.windows + "\\" + split->second, folder.host / split->second};
    }
  }
  if (beforeLookUp) beforeLookUp();
  if (ToHostPath(split->first, folder.host, &folder.windows) != kErrorSuccess) return std::nullopt;
  std::error_code ec;
  if (fs::symlink_status(folder.host, ec).type() != fs::file_type::not_found) return std::nullopt;
  return MappedPath{folder.windows + "\\" + split->second, folder.host / split->second};
}

// The file whose name is given as it is on disk, by its folder (mapped and opened once, on the
// first file of the folder); none when the name needs more than that (another spelling, a part
// to resolve, a name a path may not hold) or the file is not there as spelled, and the whole path
// is mapped as usual. `mode`: the file's, as lstat gave it.
std::optional<Session::FileToMove> Session::MapByFolder(const std::string& windowsPath,
                                                        HostFolders& folders, mode_t& mode) {
  const std::size_t slash = windowsPath.find_last_of("\\/");
  if (slash == std::string::npos || slash == 0) return std::nullopt;
  // Under a redirected System32 the rules look at the file's own name.
  if (FsRedirectedOnThisThread() &&
      AsciiUpper(std::string_view(windowsPath).substr(0, slash)).find("SYSTEM32") !=
          std::string::npos) {
    return std::nullopt;
  }
  const std::string_view name = std::string_view(windowsPath).substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  for (const char c : name) {
    if (IsInvalidNameChar(static_cast<unsigned char>(c))) return std::nullopt;
  }
  auto [folder, added] = folders.try_emplace(windowsPath.substr(0, slash));
  HostFolder& mapped = folder->second;
  if (added) {
    fs::path host;
    if (ToHostPath(folder->first, host) != kErrorSuccess) {
      folders.erase(folder);
      return std::nullopt;
    }
    mapped.path = host.string();
    if (!mapped.path.ends_with('/')) mapped.path += '/';
    mapped.fd = ::open(mapped.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  FileToMove file{mapped.path + std::string(name), mapped.fd >= 0 ? &mapped : nullptr,
                  std::string(name)};
  struct stat info {};
  if ((file.folder ? ::fstatat(mapped.fd, file.name.c_str(), &info, AT_SYMLINK_NOFOLLOW)
                   : ::lstat(file.host.c_str(), &info)) != 0) {
    return std::nullopt;
  }
  mode = info.st_mode;
  return file;
}

std::optional<Session::FileToMove> Session::FileToRemove(const std::string& windowsPath,
                                                         HostFolders* folders) {
  std::optional<FileToMove> file;
  mode_t mode = 0;
  if (folders) file = MapByFolder(windowsPath, *folders, mode);
  // Not a link: lstat said what it is.
  if (file && !S_ISLNK(mode)) {
    if (!S_ISREG(mode)) return std::nullopt;
  } else {
    fs::path mapped;
    if (ToHostPath(windowsPath, mapped) != kErrorSuccess || !fs::is_regular_file(mapped)) {
      return std::nullopt;
    }
    file = FileToMove{mapped.string(), nullptr, {}};
  }
  // Without fault rules the check always passes: its question is not even worded.
  if (AnyFaults()) {
    Try([&] { return CheckFault(windowsPath); }, 1907,
        "Could not remove the file " + windowsPath + ".");
  }
  touchedFolders_.insert(FolderOf(windowsPath));
  return file;
}

void Session::RemoveFileRecorded(const std::string& windowsPath) {
  if (const std::optional<FileToMove> file = FileToRemove(windowsPath)) {
    rollback_->MoveFileAside(file->host);
  }
}

void Session::PruneFolders(const std::set<std::string>& folders) {
  // Longest first, so that a folder is judged after every folder below it, and once: a parent
  // of many removed folders is looked at when they have all gone, not after each.
  auto byLength = [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a > b;
  };
  std::set<std::string, decltype(byLength)> queue(byLength);
  for (const std::string& folder : folders) queue.insert(WithoutSlash(folder));
  while (!queue.empty()) {
    // Folders of one length hold none of each other: their entries are written together.
    const std::size_t length = queue.begin()->size();
    std::vector<std::string> names;
    std::vector<MappedFolder> level;
    while (!queue.empty() && queue.begin()->size() == length) {
      const std::string folder = *queue.begin();
      queue.erase(queue.begin());
      if (folder.empty() || protectedFolders_.contains(AsciiUpper(folder))) continue;
      MappedFolder mapped;
      struct stat info {};
      // A link is never removed as a folder: it is left out here as the removal would refuse it.
      if (ToHostPath(folder, mapped.host, &mapped.windows) != kErrorSuccess ||
          ::lstat(mapped.host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        continue;
      }
      names.push_back(folder);
      level.push_back(std::move(mapped));
    }
    // Removing a folder says whether it was empty. Replaying the entry of a folder that stayed
    // makes nothing. Every entry of the level is written before any of its folders goes.
    {
      RollbackScript::Together together(*rollback_);
      for (const MappedFolder& mapped : level) rollback_->FolderWillBeRemoved(mapped.host);
      together.Write();
    }
    const std::vector<WinError> results = RemoveDirectoriesMapped(level);
    for (std::size_t i = 0; i < level.size(); ++i) {
      if (results[i] != kErrorSuccess) continue;
      presentFolders_.erase(AsciiUpper(names[i]));
      if (const std::string parent = FolderOf(names[i]); parent != names[i]) queue.insert(parent);
    }
  }
}

void Session::SetRegistryValue(RegRoot root, const std::string& key, const std::string& name,
                               const RegValue& value, std::uint32_t access) {
  {
    RollbackScript::Together together(*rollback_);
    rollback_->ValueWillBeSet(registry_, root, key, name, access);
    WriteRegistryEntries(together);
  }
  Try([&] { return registry_.CreateKeyAndSetValue(root, key, name, value, access); }, 1406,
      "Could not write value " + name + " to key " + RootLongName(root) + "\\" + key + ".");
}

void Session::DeleteRegistryValue(RegRoot root, const std::string& key, const std::string& name,
                                  std::uint32_t access) {
  RegValue old;
  if (registry_.QueryValue(root, key, name, old, access) != kErrorSuccess) return;
  {
    RollbackScript::Together together(*rollback_);
    rollback_->ValueWillChange(registry_, root, key, name, access);
    WriteRegistryEntries(together);
  }
  Try([&] { return registry_.DeleteValue(root, key, name, access); }, 1403,
      "Could not delete value " + name + " from key " + RootLongName(root) + "\\" + key + ".");
}

void Session::DeleteRegistryTree(RegRoot root, const std::string& key, std::uint32_t access) {
  if (registry_.OpenKey(root, key, access) != kErrorSuccess) return;
  std::vector<std::string> subKeys;
  registry_.EnumKeys(root, key, subKeys, access);
  for (const std::string& sub : subKeys) DeleteRegistryTree(root, key + "\\" + sub, access);
  std::vector<RegNamedValue> values;
  registry_.EnumValues(root, key, values, access);
  for (const RegNamedValue& value : values) DeleteRegistryValue(root, key, value.name, access);
  {
    RollbackScript::Together together(*rollback_);
    rollback_->KeyWillBeDeleted(root, key, access);
    WriteRegistryEntries(together);
  }
  Try([&] { return registry_.DeleteKey(root, key, access); }, 1402,
      "Could not delete key " + RootLongName(root) + "\\" + key + ".");
}

void Session::PruneKey(RegRoot root, std::string key, std::uint32_t access) {
  // Keys left empty go, up to (not including) the first level under the root.
  while (key.find('\\') != std::string::npos) {
    bool empty = false;
    if (registry_.IsKeyEmpty(root, key, empty, access) != kErrorSuccess) {
      key = key.substr(0, key.rfind('\\'));
      continue;
    }
    if (!empty) return;
    {
      RollbackScript::Together together(*rollback_);
      rollback_->KeyWillBeDeleted(root, key, access);
      WriteRegistryEntries(together);
    }
    if (registry_.DeleteKey(root, key, access) != kErrorSuccess) return;
    key = key.substr(0, key.rfind('\\'));
  }
}

// ---- registry -----------------------------------------------------------------------------

Session::RegistryRow Session::RegistryTarget(const MsiRow& row) {
  RegistryRow target;
  target.key = Format(row[2]);
  target.name = Format(row[3]);
  target.access = Is64(row[5]) ? kKeyWow64_64Key : kKeyWow64_32Key;
  switch (ToInt(row[1], -1)) {
    case 0:
      target.root = place_.perMachine ? RegRoot::LocalMachine : RegRoot::CurrentUser;
      target.key = "Software\\Classes\\" + target.key;
      break;
    case 1:
      target.root = RegRoot::CurrentUser;
      break;
    case 2:
      target.root = RegRoot::LocalMachine;
      break;
    case 3:
      target.root = RegRoot::Users;
      break;
    default:
      target.root = place_.perMachine ? RegRoot::LocalMachine : RegRoot::CurrentUser;
      break;
  }
  return target;
}

// The installer's value notation: "#x" hex bytes, "#%" expandable text, "#" a number, "##" a
// text starting with "#", NULs (from "[~]") separating the items of a multi-string.
RegValue ParseRegistryValue(const std::string& text) {
  if (text.find('\0') != std::string::npos) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
      const std::size_t end = std::min(text.find('\0', start), text.size());
      if (end > start) items.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return RegValue::MultiString(items);
  }
  if (text.starts_with("##")) return RegValue::String(text.substr(1));
  if (text.starts_with("#x") || text.starts_with("#X")) {
    std::string bytes;
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    }
    return RegValue::Binary(bytes);
  }
  if (text.starts_with("#%")) return RegValue::String(text.substr(2), kRegExpandSz);
  if (text.starts_with("#")) {
    return RegValue::Dword(static_cast<std::uint32_t>(ToInt(text.substr(1))));
  }
  return RegValue::String(text);
}

void Session::WriteRegistryValues() {
  ActionStart("WriteRegistryValues", "Writing system registry values");
  for (const MsiRow& row : db_.Rows("Registry")) {
    const auto it = componentIndex_.find(row[5]);
    if (it == componentIndex_.end() || components_[it->second].action != kInstallStateLocal)
      continue;
    const RegistryRow target = RegistryTarget(row);
    const std::string value = Format(row[4]);
    // A secret's value stays out of the log; its name is shown.
    ActionData("Key: " + RootLongName(target.root) + "\\" + target.key + ", Name: " + target.name +
               ", Value: " + (IsSecretName(target.name) ? std::string("**********") : value));
    if ((target.name == "+" || target.name == "*" || target.name == "-") && value.empty()) {
      if (target.name != "-") {
        rollback_->KeyWillBeCreated(registry_, target.root, target.key, target.access);
        Try([&] { return registry_.CreateKey(target.root, target.key, target.access); }, 1402,
            "Could not open key " + RootLongName(target.root) + "\\" + target.key + ".");
      }
    } else {
      RegValue parsed;
      try {
        parsed = ParseRegistryValue(value);
      } catch (const std::exception&) {
        parsed = RegValue::String(value);
      }
      SetRegistryValue(target.root, target.key, target.name, parsed, target.access);
    }
    Advance(kTicksPerRow);
  }
}

void Session::RemoveRegistryValues() {
  ActionStart("RemoveRegistryValues", "Removing system registry values");
  for (const MsiRow& row : db_.Rows("Registry")) {
    const auto it = componentIndex_.find(row[5]);
    if (it == componentIndex_.end() || components_[it->second].action != kInstallStateAbsent)
      continue;
    const RegistryRow target = RegistryTarget(row);
    ActionData("Key: " + RootLongName(target.root) + "\\" + target.key + ", Name: " + target.name);
    if ((target.name == "*" || target.name == "-") && Format(row[4]).empty()) {
      DeleteRegistryTree(target.root, target.key, target.access);
    } else if (target.name != "+") {
      DeleteRegistryValue(target.root, target.key, target.name, target.access);
    }
    PruneKey(target.root, target.key, target.access);
    Advance(kTicksPerRow);
  }
}

// ---- INI files ----------------------------------------------------------------------------

std::string Session::IniPath(const MsiRow& row) { return DirectoryPath(row[2]) + LongName(row[1]); }

// The comma list without `item` and the separator after it (or else before it).
std::optional<std::string> WithoutTag(const std::string& present, const std::string& item) {
  if (AsciiEqualsIgnoringCase(Trim(present), item)) return std::string();
  const std::string upper = AsciiUpper(present), wanted = AsciiUpper(item);
  const std::size_t at = upper.find(wanted);
  if (at == std::string::npos) return std::nullopt;
  std::string out = present;
  std::size_t end = at + item.size();
  if (out.compare(end, 2, ", ") == 0) {
    out.erase(at, item.size() + 2);
  } else if (out.compare(end, 1, ",") == 0) {
    out.erase(at, item.size() + 1);
  } else if (at >= 2 && out.compare(at - 2, 2, ", ") == 0) {
    out.erase(at - 2, item.size() + 2);
  } else if (at >= 1 && out[at - 1] == ',') {
    out.erase(at - 1, item.size() + 1);
  } else {
    out.erase(at, item.size());
  }
  return out;
}

void Session::WriteIniValues() {
  ActionStart("WriteIniValues", "Writing INI files values");
  for (const MsiRow& row : db_.Rows("IniFile")) {
    const auto it = componentIndex_.find(row[7]);
    if (it == componentIndex_.end() || components_[it->second].action != kInstallStateLocal)
      continue;
    const std::string file = IniPath(row);
    const std::string section = Format(row[3]), key = Format(row[4]), value = Format(row[5]);
    const int action = static_cast<int>(ToInt(row[6]));
    ActionData("File: " + file + ", Section: " + section + ", Key: " + key +
               ", Value: " + (IsSecretName(key) ? std::string(kHiddenMask) : value));
    EnsureFolder(FolderOf(file));
    fs::path host;
    Try([&] { return ToHostPath(file, host); }, 1404, "Could not open the file " + file + ".");
    Try([&] { return CheckFault(file); }, 1404, "Could not write the file " + file + ".");
    rollback_->FileWillChange(host);
    const std::string present = GetPrivateProfileString(section, key, "", host);
    std::optional<std::optional<std::string>> change;  // nothing: leave; nullopt inside: delete
    switch (action) {
      case 1:  // create only
        if (present.empty()) change = std::optional<std::string>(value);
        break;
      case 2:  // remove the line
        change = std::optional<std::string>();
        break;
      case 3:  // the value in front of the present one
        change = std::optional<std::string>(present.empty() ? value : value + ", " + present);
        break;
      case 4:
        if (auto rest = WithoutTag(present, value)) {
          change = rest->empty() ? std::optional<std::string>() : std::optional<std::string>(*rest);
        }
        break;
      default:
        change = std::optional<std::string>(value);
        break;
    }
    if (change) {
      std::optional<std::string_view> newValue;
      if (*change) newValue = **change;
      Try([&] { return WritePrivateProfileString(section, key, newValue, host); }, 1404,
          "Could not write the file " + file + ".");
    }
    Advance(kTicksPerRow);
  }
}

void Session::RemoveIniValues() {
  ActionStart("RemoveIniValues", "Removing INI files entries");
  for (const MsiRow& row : db_.Rows("IniFile")) {
    const auto it = componentIndex_.find(row[7]);
    if (it == componentIndex_.end() || components_[it->second].action != kInstallStateAbsent)
      continue;
    const int action = static_cast<int>(ToInt(row[6]));
    if (action == 2 || action == 4) continue;
    const std::string file = IniPath(row);
    const std::string section = Format(row[3]), key = Format(row[4]), value = Format(row[5]);
    fs::path host;
    if (ToHostPath(file, host) != kErrorSuccess || !fs::exists(host)) continue;
    ActionData("File: " + file + ", Section: " + section + ", Key: " + key);
    rollback_->FileWillChange(host);
    std::optional<std::string_view> newValue;
    std::string rest;
    if (action == 3) {
      auto without = WithoutTag(GetPrivateProfileString(section, key, "", host), value);
      if (!without) continue;
      rest = *without;
      if (!rest.empty()) newValue = rest;
    }
    Try([&] { return WritePrivateProfileString(section, key, newValue, host); }, 1404,
        "Could not write the file " + file + ".");
    if (GetPrivateProfileKeyNames(section, host).empty()) {
      WritePrivateProfileString(section, std::nullopt, std::nullopt, host);
    }
    std::error_code ec;
    if (GetPrivateProfileSectionNames(host).empty() && Trim(ReadFileText(host)).empty()) {
      fs::remove(host, ec);  // the copy kept above brings it back on rollback
    }
    touchedFolders_.insert(FolderOf(file));
    Advance(kTicksPerRow);
  }
}

// ---- environment --------------------------------------------------------------------------

Session::EnvironmentRow Session::EnvironmentTarget(const MsiRow& row) {
  EnvironmentRow target;
  std::string name = row[1];
  bool system = false;
  while (!name.empty() && std::string_view("=+-!*").find(name.front()) != std::string_view::npos) {
    if (name.front() == '*') system = true;
    if (name.front() == '=') target.createOnly = true;
    if (name.front() == '!') target.removeOnInstall = true;
    name.erase(0, 1);
  }
  target.name = Format(name);
  target.root = system ? RegRoot::LocalMachine : RegRoot::CurrentUser;
  target.key = system ? std::string(kSystemEnvironmentKey) : "Environment";
  const std::string value = Format(row[2]);
  // "[~]" (a NUL) marks where the present value stays: "[~];x" appends, "x;[~]" prepends.
  if (const auto nul = value.find('\0'); nul != std::string::npos) {
    target.joins = true;
    target.before = value.substr(0, nul);
    target.after = value.substr(nul + 1);
    target.value = target.before + target.after;
  } else {
    target.value = value;
  }
  return target;
}

// Whether a present value already holds the parts a joining row puts in front of it and after it,
// each where it would put it, as an item of a ";" list: a repair or an upgrade then adds them
// no second time (and the removal takes away the one copy).
bool Session::HoldsJoinedParts(std::string_view present, const EnvironmentRow& row) {
  const auto holdsAfter = [&] {
    for (std::size_t at = present.find(row.after); at != std::string_view::npos;
         at = present.find(row.after, at + 1)) {
      const std::size_t end = at + row.after.size();
      if (end == present.size() || present[end] == ';') return true;
    }
    return false;
  };
  const auto holdsBefore = [&] {
    for (std::size_t at = present.find(row.before); at != std::string_view::npos;
         at = present.find(row.before, at + 1)) {
      if (at == 0 || present[at - 1] == ';') return true;
    }
    return false;
  };
  if (row.before.empty() && row.after.empty()) return false;
  return (row.after.empty() || holdsAfter()) && (row.before.empty() || holdsBefore());
}

void Session::WriteEnvironmentStrings() {
  ActionStart("WriteEnvironmentStrings", "Updating environment strings");
  for (const MsiRow& row : db_.Rows("Environment")) {
    const auto it = componentIndex_.find(row[3]);
    if (it == componentIndex_.end() || components_[it->second].action != kInstallStateLocal)
      continue;
    const EnvironmentRow target = EnvironmentTarget(row);
    ActionData("Name: " + target.name + ", Value: " + target.value);
    RegValue present;
    const bool exists = registry_.QueryValue(target.root, target.key, target.name, present,
                                             kKeyWow64_64Key) == kErrorSuccess;
    if (target.removeOnInstall) {
      DeleteRegistryValue(target.root, target.key, target.name, kKeyWow64_64Key);
    } else if (!(target.createOnly && exists) &&
               !(target.joins && exists && HoldsJoinedParts(present.AsString(), target))) {
      std::string text = target.value;
      if (target.joins && exists) text = target.before + present.AsString() + target.after;
      const std::uint32_t type = exists && present.type == kRegExpandSz ? kRegExpandSz : kRegSz;
      SetRegistryValue(target.root, target.key, target.name, RegValue::String(text, type),
                       kKeyWow64_64Key);
    }
    Advance(kTicksPerRow);
  }
}

void Session::RemoveEnvironmentStrings() {
  ActionStart("RemoveEnvironmentStrings", "Updating environment strings");
  for (const MsiRow& row : db_.Rows("Environment")) {
    const auto it = componentIndex_.find(row[3]);
    if (it == componentIndex_.end() || components_[it->second].action != kInstallStateAbsent)
      continue;
    const EnvironmentRow target = EnvironmentTarget(row);
    if (target.removeOnInstall) continue;
    RegValue present;
    if (registry_.QueryValue(target.root, target.key, target.name, present, kKeyWow64_64Key) !=
        kErrorSuccess) {
      continue;
    }
    ActionData("Name: " + target.name);
    std::string text = present.AsString();
    if (target.joins) {
      // Take back only the parts this product added.
      if (!target.before.empty() && text.starts_with(target.before)) {
        text.erase(0, target.before.size());
      }
      if (!target.after.empty() && text.ends_with(target.after)) {
        text.erase(text.size() - target.after.size());
      }
    } else {
      text.clear();
    }
    if (text.empty()) {
      DeleteRegistryValue(target.root, target.key, target.name, kKeyWow64_64Key);
    } else {
      SetRegistryValue(target.root, target.key, target.name, RegValue::String(text, present.type),
                       kKeyWow64_64Key);
    }
    Advance(kTicksPerRow);
  }
}

// ---- files and folders --------------------------------------------------------------------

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

void Session::InstallFiles() {
  ActionStart("InstallFiles", "Copying new files");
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
      const bool installedBefore = components_[componentIndex_.at(file.component)].installed;
      if (exists && !ShouldWrite(file, host)) {
        ActionData("File: " + file.name + ", Directory: " + folder +
                   ", the file on the machine is kept");
        // Only a file that stood there before the product came is another's; one the product
        // wrote before stays the product's.
        if (!installedBefore) {
          mayHaveKeptFiles_ = true;
          SetRegistryValue(RegRoot::LocalMachine, KeptFilesKey(), file.key,
                           RegValue::String(target), kInstallerView);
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
      if (file.folder) {
        rollback_->MoveAside(file.folder->fd, file.name, file.host, entries[i]);
      } else {
        rollback_->MoveAside(file.host, entries[i]);
      }
    }
    group.clear();
    folders.clear();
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
    // A file the product found there and left stays when the product goes.
    if (!WasKept(key)) {
      ActionData("File: " + file.name + ", Directory: " + FolderOf(target));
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
}

void Session::CreateFolders() {
  ActionStart("CreateFolders", "Creating folders");
  RemoveFileTableRows(1);
  for (const MsiRow& row : db_.Rows("CreateFolder")) {
    const auto it = componentIndex_.find(row[1]);
    if (it == componentIndex_.end() || components_[it->second].action != kInstallStateLocal)
      continue;
    const std::string folder = DirectoryPath(row[0]);
    ActionData("Folder: " + folder);
    EnsureFolder(folder);
    Advance(kTicksPerRow);
  }
}

void Session::RemoveFolders() {
  ActionStart("RemoveFolders", "Removing folders");
  for (const MsiRow& row : db_.Rows("CreateFolder")) {
    const auto it = componentIndex_.find(row[1]);
    if (it == componentIndex_.end() || components_[it->second].action != kInstallStateAbsent)
      continue;
    touchedFolders_.insert(WithoutSlash(DirectoryPath(row[0])));
  }
  for (const ComponentInfo* component : With(kInstallStateAbsent)) {
    touchedFolders_.insert(WithoutSlash(DirectoryPath(component->directory)));
  }
  PruneFolders(touchedFolders_);
}

// ---- shortcuts ----------------------------------------------------------------------------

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
    if (link.showCommand == 0) link.showCommand = kSwShowNormal;
    // The folder as the installer resolves it, its backslash kept, as the engine's own road does.
    if (!row[11].empty()) link.workingFolder = DirectoryPath(row[11]);
    ActionData("Shortcut: " + path);
    EnsureFolder(folder);
    fs::path host;
    Try([&] { return ToHostPath(path, host); }, 1909, "Could not create shortcut " + path + ".");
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
    const std::string path = DirectoryPath(row[1]) + LongName(row[2]) + ".lnk";
    ActionData("Shortcut: " + path);
    RemoveFileRecorded(path);
    Advance(kTicksPerRow);
  }
}

// ---- services -----------------------------------------------------------------------------

int Session::ActionOf(const std::string& component) const {
  const auto it = componentIndex_.find(component);
  return it == componentIndex_.end() ? 0 : components_[it->second].action;
}

void Session::ServiceWillChange(const std::string& name) {
  // The service's configuration and its state, each a key tree of its own.
  for (std::string_view parent : {kServicesKey, kServiceStateKey}) {
    rollback_->KeyWillBeCreated(registry_, RegRoot::LocalMachine, parent, kKeyWow64_64Key);
    rollback_->KeyTreeWillChange(registry_, RegRoot::LocalMachine,
                                 std::string(parent) + "\\" + name, kKeyWow64_64Key);
  }
}

void Session::ControlServices(std::uint32_t onInstall, std::uint32_t onRemove, bool start) {
  for (const MsiRow& row : db_.Rows("ServiceControl")) {
    const auto event = static_cast<std::uint32_t>(ToInt(row[2]));
    if (!((Installing(row[5]) && (event & onInstall)) ||
          (Removing(row[5]) && (event & onRemove)))) {
      continue;
    }
    const std::string name = Format(row[1]);
    ActionData("Service: " + name);
    ServiceWillChange(name);
    if (start) {
      Try(
          [&] {
            const WinError error = StartService(name);
            return error == kErrorServiceAlreadyRunning ? kErrorSuccess : error;
          },
          1920, "Service '" + name + "' failed to start.");
    } else if ((onInstall & kServiceEventDelete) || (onRemove & kServiceEventUninstallDelete)) {
      StopService(name);
      Try(
          [&] {
            const WinError error = DeleteService(name);
            return error == kErrorServiceDoesNotExist ? kErrorSuccess : error;
          },
          1922, "Service '" + name + "' could not be deleted.");
      // Keys that only held this service go with it.
      for (std::string_view parent : {kServicesKey, kServiceStateKey}) {
        PruneKey(RegRoot::LocalMachine, std::string(parent), kKeyWow64_64Key);
      }
    } else {
      Try(
          [&] {
            const WinError error = StopService(name);
            return error == kErrorServiceNotActive || error == kErrorServiceDoesNotExist
                       ? kErrorSuccess
                       : error;
          },
          1921, "Service '" + name + "' could not be stopped.");
    }
    Advance(kTicksPerRow);
  }
}

void Session::StopServices() {
  ActionStart("StopServices", "Stopping services");
  ControlServices(kServiceEventStop, kServiceEventUninstallStop, false);
}

void Session::DeleteServices() {
  ActionStart("DeleteServices", "Deleting services");
  ControlServices(kServiceEventDelete, kServiceEventUninstallDelete, false);
}

void Session::StartServices() {
  ActionStart("StartServices", "Starting services");
  ControlServices(kServiceEventStart, kServiceEventUninstallStart, true);
}

void Session::InstallServices() {
  ActionStart("InstallServices", "Installing new services");
  for (const MsiRow& row : db_.Rows("ServiceInstall")) {
    if (!Installing(row[11])) continue;
    const ComponentInfo& component = components_[componentIndex_.at(row[11])];
    ServiceConfig config;
    config.name = Format(row[1]);
    config.displayName = Format(row[2]);
    config.type = static_cast<std::uint32_t>(ToInt(row[3], 0x10));
    config.start = static_cast<std::uint32_t>(ToInt(row[4], 2));
    config.errorControl = static_cast<std::uint32_t>(ToInt(row[5], 1));
    // Names apart by "[~]", or by the setup's own "$NULL$".
    std::string dependencies = Format(row[7]);
    for (std::size_t at = 0; (at = dependencies.find("$NULL$", at)) != std::string::npos;) {
      dependencies.replace(at, 6, std::string(1, '\0'));
    }
    config.dependencies = SplitList(dependencies, '\0');
    config.account = Format(row[8]);
    // The password goes to the service manager only, which keeps none.
    const std::string arguments = Format(row[10]);
    config.description = Format(row[12]);
    config.imagePath = "\"" + FilePath(component.keyPath) + "\"";
    if (!arguments.empty()) config.imagePath += " " + arguments;
    ActionData("Service: " + config.name);
    ServiceWillChange(config.name);
    Try(
        [&] {
          const WinError error = CreateService(config);
          return error == kErrorServiceExists ? ChangeServiceConfig(config) : error;
        },
        1923, "Service '" + config.name + "' could not be installed.");
    Advance(kTicksPerRow);
  }
}

// ---- ODBC ---------------------------------------------------------------------------------

void Session::OdbcWillChange() {
  if (odbcRecorded_) return;
  odbcRecorded_ = true;
  // Drivers and data sources live in the driver manager's ini files and in the registry keys
  // that mirror them (both views): their copies undo it all.
  const fs::path folder = ado::EnsureOdbcConfiguration();
  std::set<fs::path> files = {folder / "odbcinst.ini", folder / "odbc.ini"};
  if (const char* user = std::getenv("ODBCINI")) files.insert(user);
  for (const fs::path& file : files) rollback_->FileWillChange(file);
  for (const std::uint32_t view : {kKeyWow64_32Key, kKeyWow64_64Key}) {
    rollback_->KeyTreeWillChange(registry_, RegRoot::LocalMachine, odbc::kOdbcRegistryKey, view);
  }
  rollback_->KeyTreeWillChange(registry_, RegRoot::CurrentUser, odbc::kOdbcRegistryKey,
                               kKeyWow64_64Key);
}

// The ODBC installer of the component's bitness writes the registry view of that bitness.
std::uint32_t Session::OdbcView(const std::string& component) const {
  return Is64(component) ? kKeyWow64_64Key : kKeyWow64_32Key;
}

std::string HostText(const std::string& windowsPath) {
  fs::path host;
  ToHostPath(windowsPath, host);
  return host.string();
}

void Session::InstallOdbc() {
  ActionStart("InstallODBC", "Installing ODBC components");
  for (const MsiRow& row : db_.Rows("ODBCDriver")) {
    if (!Installing(row[1])) continue;
    const std::string& name = row[2];
    ActionData("Driver: " + name);
    OdbcWillChange();
    odbc::OdbcAttributes attributes;
    for (const MsiRow& attribute : db_.RowsWhere("ODBCAttribute", "Driver_", row[0])) {
      attributes.emplace_back(attribute[1], Format(attribute[2]));
    }
    attributes.emplace_back("Driver", HostText(FilePath(row[3])));
    if (!row[4].empty()) attributes.emplace_back("Setup", HostText(FilePath(row[4])));
    Try(
        [&] {
          std::uint32_t count = 0;
          return odbc::InstallDriver(name, attributes, count, OdbcView(row[1]))
                     ? kErrorSuccess
                     : kErrorInvalidParameter;
        },
        1918, "Error installing ODBC driver " + name + ".");
    Advance(kTicksPerRow);
  }
  for (const MsiRow& row : db_.Rows("ODBCDataSource")) {
    if (!Installing(row[1])) continue;
    const std::string& name = row[2];
    ActionData("Data source: " + name);
    OdbcWillChange();
    std::string block = "DSN=" + name;
    block.push_back('\0');
    for (const MsiRow& attribute : db_.RowsWhere("ODBCSourceAttribute", "DataSource_", row[0])) {
      block += attribute[1] + "=" + Format(attribute[2]);
      block.push_back('\0');
    }
    block.push_back('\0');
    const int request = ToInt(row[4]) == 0 ? odbc::kOdbcAddSysDsn : odbc::kOdbcAddDsn;
    Try(
        [&] {
          return odbc::ConfigDataSource(request, row[3], block, OdbcView(row[1]))
                     ? kErrorSuccess
                     : kErrorInvalidParameter;
        },
        1919, "Error configuring ODBC data source " + name + ".");
    Advance(kTicksPerRow);
  }
}

void Session::RemoveOdbc() {
  ActionStart("RemoveODBC", "Removing ODBC components");
  for (const MsiRow& row : db_.Rows("ODBCDataSource")) {
    const bool system = ToInt(row[4]) == 0;
    if (!Removing(row[1]) || !odbc::DataSourceExists(row[2], system)) continue;
    ActionData("Data source: " + row[2]);
    OdbcWillChange();
    std::string block = "DSN=" + row[2];
    block.append(2, '\0');
    Try(
        [&] {
          return odbc::ConfigDataSource(system ? odbc::kOdbcRemoveSysDsn : odbc::kOdbcRemoveDsn,
                                        row[3], block, OdbcView(row[1]))
                     ? kErrorSuccess
                     : kErrorInvalidParameter;
        },
        1919, "Error removing ODBC data source " + row[2] + ".");
    Advance(kTicksPerRow);
  }
  for (const MsiRow& row : db_.Rows("ODBCDriver")) {
    if (!Removing(row[1]) || !odbc::DriverInstalled(row[2])) continue;
    ActionData("Driver: " + row[2]);
    OdbcWillChange();
    Try(
        [&] {
          std::uint32_t count = 0;
          return odbc::RemoveDriver(row[2], count, OdbcView(row[1])) ? kErrorSuccess
                                                                     : kErrorInvalidParameter;
        },
        1918, "Error removing ODBC driver " + row[2] + ".");
    Advance(kTicksPerRow);
  }
}

// ---- assemblies ---------------------------------------------------------------------------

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

// ---- file types ---------------------------------------------------------------------------

Session::RegistryRow Session::ClassesTarget(const std::string& component, const std::string& key) {
  RegistryRow target;
  target.root = place_.perMachine ? RegRoot::LocalMachine : RegRoot::CurrentUser;
  target.key = "Software\\Classes\\" + key;
  target.access = Is64(component) ? kKeyWow64_64Key : kKeyWow64_32Key;
  return target;
}

std::vector<MsiRow> Session::ExtensionsOf(bool installing) {
  std::vector<MsiRow> rows;
  for (MsiRow& row : db_.Rows("Extension")) {
    if (installing ? Installing(row[1]) : Removing(row[1])) rows.push_back(std::move(row));
  }
  return rows;
}

void Session::RegisterExtensionInfo() {
  ActionStart("RegisterExtensionInfo", "Registering extension servers");
  for (const MsiRow& row : ExtensionsOf(true)) {
    const RegistryRow extension = ClassesTarget(row[1], "." + row[0]);
    ActionData("Extension: ." + row[0]);
    SetRegistryValue(extension.root, extension.key, "", RegValue::String(row[2]), extension.access);
    const ComponentInfo& component = components_[componentIndex_.at(row[1])];
    for (const MsiRow& verb : db_.RowsWhere("Verb", "Extension_", row[0])) {
      // The component's key file opens the file; without one the argument is the command line.
      std::string command = Format(verb[4]);
      if (files_.contains(component.keyPath)) {
        command = "\"" + FilePath(component.keyPath) + "\" " + command;
      }
      const RegistryRow target =
          ClassesTarget(row[1], row[2] + "\\Shell\\" + verb[1] + "\\Command");
      SetRegistryValue(target.root, target.key, "", RegValue::String(command), target.access);
    }
    Advance(kTicksPerRow);
  }
}

void Session::RegisterProgIdInfo() {
  ActionStart("RegisterProgIdInfo", "Registering program identifiers");
  std::set<std::string> done;
  for (const MsiRow& extension : ExtensionsOf(true)) {
    if (!done.insert(extension[2]).second) continue;
    for (const MsiRow& row : db_.RowsWhere("ProgId", "ProgId", extension[2])) {
      ActionData("ProgId: " + row[0]);
      const RegistryRow target = ClassesTarget(extension[1], row[0]);
      SetRegistryValue(target.root, target.key, "", RegValue::String(Format(row[3])),
                       target.access);
      const std::string icon = Format(row[4]);
      if (!icon.empty()) {
        const std::string index = Format(row[5]);
        SetRegistryValue(target.root, target.key + "\\DefaultIcon", "",
                         RegValue::String(index.empty() ? icon : icon + "," + index),
                         target.access);
      }
      Advance(kTicksPerRow);
    }
  }
}

void Session::UnregisterExtensionInfo() {
  ActionStart("UnregisterExtensionInfo", "Unregistering extension servers");
  for (const MsiRow& row : ExtensionsOf(false)) {
    const RegistryRow extension = ClassesTarget(row[1], "." + row[0]);
    ActionData("Extension: ." + row[0]);
    // Another product may own the extension by now: only our own value goes.
    RegValue present;
    if (registry_.QueryValue(extension.root, extension.key, "", present, extension.access) ==
            kErrorSuccess &&
        present.AsString() == row[2]) {
      DeleteRegistryValue(extension.root, extension.key, "", extension.access);
    }
    PruneKey(extension.root, extension.key, extension.access);
    for (const MsiRow& verb : db_.RowsWhere("Verb", "Extension_", row[0])) {
      const RegistryRow target = ClassesTarget(row[1], row[2] + "\\Shell\\" + verb[1]);
      DeleteRegistryTree(target.root, target.key, target.access);
      PruneKey(target.root, FolderOf(target.key), target.access);
    }
    Advance(kTicksPerRow);
  }
}

void Session::UnregisterProgIdInfo() {
  ActionStart("UnregisterProgIdInfo", "Unregistering program identifiers");
  std::set<std::string> done;
  for (const MsiRow& extension : ExtensionsOf(false)) {
    if (!done.insert(extension[2]).second) continue;
    ActionData("ProgId: " + extension[2]);
    const RegistryRow target = ClassesTarget(extension[1], extension[2]);
    DeleteRegistryTree(target.root, target.key, target.access);
    Advance(kTicksPerRow);
  }
}

// ---- local copies -------------------------------------------------------------------------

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
      mask = folder.substr(folder.rfind('\\') + 1);
      folder = FolderOf(folder);
    }
    const bool wildcard = mask.find_first_of("*?") != std::string::npos;
    std::vector<DirEntry> entries;
    FindFiles(folder + "\\" + mask, entries);
    for (const DirEntry& entry : entries) {
      if (entry.IsDirectory()) continue;
      const std::string source = folder + "\\" + entry.name;
      const std::string target =
          destination + (row[3].empty() || wildcard ? entry.name : LongName(row[3]));
      if (AsciiEqualsIgnoringCase(source, target)) continue;
      ActionData("File: " + entry.name + ", Directory: " + destination);
      EnsureFolder(destination);
      rollback_->FileWillChange(HostText(target));
      Try([&] { return CopyFile(source, target, false); }, 1310,
          "Error writing to file: " + target + ".");
      if (ToInt(row[6]) & kMoveFileOptionsMove) RemoveFileRecorded(source);
      Advance(kTicksPerRow);
    }
  }
}

void Session::DuplicateFiles() {
  ActionStart("DuplicateFiles", "Creating duplicate files");
  for (const MsiRow& row : db_.Rows("DuplicateFile")) {
    if (!Installing(row[1]) || !files_.contains(row[2])) continue;
    const std::string source = FilePath(row[2]);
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
    const std::string folder = row[4].empty() ? FolderOf(source) + "\\" : DirectoryPath(row[4]);
    const std::string target =
        folder + (row[3].empty() ? files_.at(row[2]).name : LongName(row[3]));
    ActionData("File: " + target);
    RemoveFileRecorded(target);
    Advance(kTicksPerRow);
  }
}

// ---- registration -------------------------------------------------------------------------

void Session::RegisterProduct() {
  ActionStart("RegisterProduct", "Registering product");
  const std::string propertiesKey = InstallPropertiesKey(place_, productCode_);
  std::string cached;
  {
    RegValue value;
    if (registry_.QueryValue(RegRoot::LocalMachine, propertiesKey, "LocalPackage", value,
                             kInstallerView) == kErrorSuccess) {
      cached = value.AsString();
    }
  }
  if (removing_) {
    if (!cached.empty()) RemoveFileRecorded(cached);
    DeleteRegistryTree(RegRoot::LocalMachine, FolderOf(propertiesKey), kInstallerView);
    PruneKey(RegRoot::LocalMachine, FolderOf(FolderOf(propertiesKey)), kInstallerView);
    return;
  }
  // The package is kept with the properties of this run, so that a later removal formats the
  // same rows the same way; hidden properties are not kept.
  if (cached.empty()) {
    std::mt19937 random(std::random_device{}());
    char name[16];
    std::snprintf(name, sizeof name, "%08x", static_cast<unsigned>(random()));
    cached = std::string(kCacheFolder) + "\\" + name + ".msi";
  }
  EnsureFolder(std::string(kCacheFolder));
  fs::path cachedHost, sourceHost;
  ToHostPath(cached, cachedHost);
  ToHostPath(packagePath_, sourceHost);
  rollback_->FileWillChange(cachedHost);
  if (cachedHost != sourceHost) {
    Try([&] { return CopyFile(packagePath_, cached, false); }, 1310,
        "Error writing to file: " + cached + ".");
  }
  {
    MsiDatabase cache;
    if (MsiDatabase::Open(cachedHost, MsiDatabase::Mode::Direct, cache) == kErrorSuccess) {
      cache.Transaction([&] {
        for (const auto& [name, value] : properties_) {
          const bool runOnly =
              std::find(std::begin(kRunOnlyProperties), std::end(kRunOnlyProperties), name) !=
              std::end(kRunOnlyProperties);
          if (runOnly || IsHidden(name)) continue;
          cache.SetProperty(name, value);
        }
      });
    }
  }
  auto text = [&](const std::string& name, const std::string& value) {
    SetRegistryValue(RegRoot::LocalMachine, propertiesKey, name, RegValue::String(value),
                     kInstallerView);
  };
  text("LocalPackage", cached);
  text("DisplayName", Property("ProductName"));
  text("DisplayVersion", Property("ProductVersion"));
  text("Publisher", Property("Manufacturer"));
  text("InstallLocation", Property("ARPINSTALLLOCATION"));
  text("InstallSource", WithSlash(Property("SourceDir")));
  text("InstallDate", DateText());
  text("UninstallString", "MsiExec.exe /X" + productCode_);
  SetRegistryValue(RegRoot::LocalMachine, propertiesKey, "WindowsInstaller", RegValue::Dword(1),
                   kInstallerView);
  if (advertising_) {
    SetRegistryValue(RegRoot::LocalMachine, propertiesKey, "Advertised", RegValue::Dword(1),
                     kInstallerView);
  } else {
    DeleteRegistryValue(RegRoot::LocalMachine, propertiesKey, "Advertised", kInstallerView);
  }
}

void Session::PublishProduct() {
  ActionStart("PublishProduct", "Publishing product information");
  const RegRoot productsRoot = ProductsRoot(place_);
  const std::string productsKey = ProductsKey(place_, productCode_);
  const RegRoot uninstallRoot = place_.perMachine ? RegRoot::LocalMachine : RegRoot::CurrentUser;
  const std::string uninstallKey = std::string(kUninstallKey) + "\\" + productCode_;
  const std::uint32_t uninstallView =
      db_.Summary(kPidTemplate).starts_with("x64") ? kKeyWow64_64Key : kKeyWow64_32Key;
  const std::string packed = PackGuid(productCode_);

  // The registrations are written in groups: the group's entries, then its values in one write
  // of the batch instead of a write (and its frame) each. A group that cannot be written is
  // written again value by value, each failure with its own question.
  constexpr std::size_t kGroup = 256;
  std::vector<RegChange> group;
  auto writeGroup = [&] {
    if (group.empty()) return;
    {
      // The look-ups share a transaction, also between the batch's commit and its next write.
      const RegistryReads reads(registry_);
      RollbackScript::Together together(*rollback_);
      for (const RegChange& change : group) {
        rollback_->ValueWillBeSet(registry_, change.root, change.key, change.name, kInstallerView);
      }
      WriteRegistryEntries(together);
    }
    if (registry_.ApplyChanges(group, kInstallerView) != kErrorSuccess) {
      for (const RegChange& change : group) {
        SetRegistryValue(change.root, change.key, change.name, change.value, kInstallerView);
      }
    }
    group.clear();
  };
  for (const ComponentInfo& component : components_) {
    if (component.id.empty()) continue;
    const std::string key = ComponentKey(place_, component.id);
    if (component.action == kInstallStateLocal) {
      const std::string keyPath = component.keyPath.empty() || !files_.contains(component.keyPath)
                                      ? DirectoryPath(component.directory)
                                      : FilePath(component.keyPath);
      group.push_back({.kind = RegChange::Kind::SetValue,
                       .root = RegRoot::LocalMachine,
                       .key = key,
                       .name = packed,
                       .value = RegValue::String(keyPath)});
      if (group.size() == kGroup) writeGroup();
    } else if (component.action == kInstallStateAbsent) {
      DeleteRegistryValue(RegRoot::LocalMachine, key, packed, kInstallerView);
      PruneKey(RegRoot::LocalMachine, key, kInstallerView);
    }
  }
  writeGroup();
  if (removing_) {
    DeleteRegistryTree(productsRoot, productsKey, kInstallerView);
    PruneKey(productsRoot, FolderOf(productsKey), kInstallerView);
    DeleteRegistryTree(uninstallRoot, uninstallKey, uninstallView);
    PruneKey(uninstallRoot, FolderOf(uninstallKey), uninstallView);
    return;
  }
  auto product = [&](const std::string& name, const RegValue& value) {
    SetRegistryValue(productsRoot, productsKey, name, value, kInstallerView);
  };
  product("ProductName", RegValue::String(Property("ProductName")));
  product("PackageCode", RegValue::String(PackGuid(db_.Summary(kPidRevisionNumber))));
  product("Language",
          RegValue::Dword(static_cast<std::uint32_t>(ToInt(Property("ProductLanguage")))));
  product("Assignment", RegValue::Dword(place_.perMachine ? 1 : 0));
  const std::string source = WithSlash(Property("SourceDir"));
  const std::string sourceList = productsKey + "\\SourceList";
  SetRegistryValue(productsRoot, sourceList, "PackageName",
                   RegValue::String(packagePath_.substr(packagePath_.rfind('\\') + 1)),
                   kInstallerView);
  SetRegistryValue(productsRoot, sourceList, "LastUsedSource",
                   RegValue::String("n;1;" + source, kRegExpandSz), kInstallerView);
  RegValue net;
  if (registry_.QueryValue(productsRoot, sourceList + "\\Net", "1", net, kInstallerView) !=
      kErrorSuccess) {
    SetRegistryValue(productsRoot, sourceList + "\\Net", "1",
                     RegValue::String(source, kRegExpandSz), kInstallerView);
  }
  if (advertising_) return;
  auto entry = [&](const std::string& name, const RegValue& value) {
    SetRegistryValue(uninstallRoot, uninstallKey, name, value, uninstallView);
  };
  entry("DisplayName", RegValue::String(Property("ProductName")));
  entry("DisplayVersion", RegValue::String(Property("ProductVersion")));
  entry("Publisher", RegValue::String(Property("Manufacturer")));
  entry("InstallLocation", RegValue::String(Property("ARPINSTALLLOCATION")));
  entry("InstallSource", RegValue::String(source));
  entry("UninstallString", RegValue::String("MsiExec.exe /X" + productCode_));
  entry("WindowsInstaller", RegValue::Dword(1));
  for (const auto& [property, value] :
       {std::pair{"ARPSYSTEMCOMPONENT", "SystemComponent"}, std::pair{"ARPNOREMOVE", "NoRemove"},
        std::pair{"ARPNOMODIFY", "NoModify"}, std::pair{"ARPNOREPAIR", "NoRepair"}}) {
    if (!Property(property).empty()) entry(value, RegValue::Dword(1));
  }
}

// ---- the run ------------------------------------------------------------------------------

struct StandardAction {
  std::string_view name;
  int sequence;
  void (Session::*run)();
  bool advertise;  // runs when the product is advertised
  // Its registry writes share transactions (see Registry::BeginBatch). Not for the actions that
  // hand the machine to other code (services, ODBC drivers), which may write the registry from
  // a process of their own while the batch would hold it.
  bool batched = true;
};

void Session::RunActions() {
  static const StandardAction kActions[] = {
      {"StopServices", 1900, &Session::StopServices, false, false},
      {"DeleteServices", 2000, &Session::DeleteServices, false, false},
      {"RemoveODBC", 2400, &Session::RemoveOdbc, false, false},
      {"RemoveRegistryValues", 2600, &Session::RemoveRegistryValues, false},
      {"UnregisterExtensionInfo", 2800, &Session::UnregisterExtensionInfo, false},
      {"UnregisterProgIdInfo", 2900, &Session::UnregisterProgIdInfo, false},
      {"RemoveShortcuts", 3200, &Session::RemoveShortcuts, false},
      {"RemoveIniValues", 3400, &Session::RemoveIniValues, false},
      {"RemoveEnvironmentStrings", 3450, &Session::RemoveEnvironmentStrings, false},
      {"RemoveDuplicateFiles", 3480, &Session::RemoveDuplicateFiles, false},
      {"RemoveFiles", 3500, &Session::RemoveFiles, false},
      {"RemoveFolders", 3600, &Session::RemoveFolders, false},
      {"CreateFolders", 3700, &Session::CreateFolders, false},
      {"MoveFiles", 3800, &Session::MoveFiles, false},
      {"InstallFiles", 4000, &Session::InstallFiles, false},
      {"DuplicateFiles", 4210, &Session::DuplicateFiles, false},
      {"CreateShortcuts", 4500, &Session::CreateShortcuts, false},
      {"RegisterExtensionInfo", 4700, &Session::RegisterExtensionInfo, false},
      {"RegisterProgIdInfo", 4800, &Session::RegisterProgIdInfo, false},
      {"WriteRegistryValues", 5000, &Session::WriteRegistryValues, false},
      {"WriteIniValues", 5100, &Session::WriteIniValues, false},
      {"WriteEnvironmentStrings", 5200, &Session::WriteEnvironmentStrings, false},
      {"InstallODBC", 5400, &Session::InstallOdbc, false, false},
      {"InstallServices", 5800, &Session::InstallServices, false, false},
      {"StartServices", 5900, &Session::StartServices, false, false},
      {"RegisterProduct", 6100, &Session::RegisterProduct, true},
      {"PublishProduct", 6400, &Session::PublishProduct, true},
  };
  // The package's own sequence decides the order and conditions when it has one.
  std::vector<std::pair<std::int64_t, const StandardAction*>> order;
  const std::vector<MsiRow> sequence =
      db_.Rows(advertising_ ? "AdvtExecuteSequence" : "InstallExecuteSequence");
  if (sequence.empty()) {
    for (const StandardAction& action : kActions) order.emplace_back(action.sequence, &action);
  } else {
    for (const MsiRow& row : sequence) {
      const StandardAction* found = nullptr;
      for (const StandardAction& action : kActions) {
        if (action.name == row[0]) found = &action;
      }
      if (!found) continue;
      const MsiCondition condition = EvaluateCondition(row[1], Lookup());
      if (condition == MsiCondition::False || condition == MsiCondition::Error) continue;
      order.emplace_back(ToInt(row[2]), found);
    }
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [number, action] : order) {
    if (advertising_ && !action->advertise) continue;
    if (!action->batched) {
      (this->*action->run)();
      continue;
    }
    // Every change is in the rollback script before it is made, so a batch lost to a kill is
    // undone as a change never made; each action's batch is committed before the next begins.
    registry_.BeginBatch([this] { return rollback_->WritePending(); });
    registryBatched_ = true;
    try {
      (this->*action->run)();
    } catch (...) {
      registryBatched_ = false;
      registry_.EndBatch();
      throw;
    }
    registryBatched_ = false;
    if (const WinError error = registry_.EndBatch()) {
      Send(kInstallMessageError, "Error 1406. Could not write the changes of " +
                                     std::string(action->name) + " to the registry. System error " +
                                     std::to_string(error) + ".");
      throw Failed{};
    }
  }
}

void Session::Rollback() {
  if (!rollback_) return;
  rollingBack_ = true;
  const std::size_t entries = rollback_->EntryCount();
  messenger_.Send(kInstallMessageActionStart,
                  "Action " + ClockText() + ": Rollback. Rolling back action:");
  messenger_.Send(kInstallMessageProgress, "1: 0 2: " + std::to_string(entries) + " 3: 1 4: 1");
  rollback_->Replay(registry_, [&] { messenger_.Send(kInstallMessageProgress, "1: 2 2: 1"); });
  rollback_->Discard();
  rollback_.reset();
}

WinError Session::Run(const SessionRequest& request) {
  try {
    if (const WinError error = Load(request)) return error;
  } catch (const std::exception& error) {
    // A package whose tables cannot be read: nothing has changed yet.
    messenger_.Send(kInstallMessageError, "This installation package could not be opened (" +
                                              request.packagePath + "): " + error.what());
    return kErrorInstallPackageInvalid;
  }
  messenger_.Log("Product: " + productCode_ + ", package: " + packagePath_);
  try {
    fs::path scriptHost(RollbackScriptPath());
    rollback_ = RollbackScript::Create(scriptHost);
    if (patching_) {
      // The patch's rows join the cached package, which the rollback copy brings back.
      fs::path patchHost, cachedHost;
      ToHostPath(request.patchPath, patchHost);
      ToHostPath(packagePath_, cachedHost);
      MsiDatabase patch;
      if (MsiDatabase::Open(patchHost, MsiDatabase::Mode::ReadOnly, patch) != kErrorSuccess) {
        rollback_->Discard();
        return kErrorInstallPackageInvalid;
      }
      rollback_->FileWillChange(cachedHost);
      db_ = MsiDatabase();
      MsiDatabase cache;
      MsiDatabase::Open(cachedHost, MsiDatabase::Mode::Direct, cache);
      std::int64_t offset = 0;
      for (const MsiRow& row : cache.Rows("File")) offset = std::max(offset, ToInt(row[7]));
      for (const MsiRow& row : cache.Rows("Media")) offset = std::max(offset, ToInt(row[1]));
      std::int64_t disk = 0;
      for (const MsiRow& row : cache.Rows("Media")) disk = std::max(disk, ToInt(row[0]));
      patchFolders_.push_back(WithSlash(FolderOf(request.patchPath)));
      cache.Transaction([&] {
        for (const MsiTable& table : KnownTables()) {
          if (table.name == "_SummaryInformation") continue;
          for (MsiRow row : patch.Rows(table.name)) {
            if (table.name == "File") {
              row[7] = std::to_string(ToInt(row[7]) + offset);
              patchFiles_.insert(row[0]);
            } else if (table.name == "Media") {
              row[0] = std::to_string(++disk);
              row[1] = std::to_string(ToInt(row[1]) + offset);
            }
            cache.Put(table.name, row);
          }
        }
      });
      cache = MsiDatabase();
      MsiDatabase::Open(cachedHost, MsiDatabase::Mode::ReadOnly, db_);
      files_.clear();
      for (const MsiRow& row : db_.Rows("File")) {
        FileInfo file{row[0], row[1], LongName(row[2]), ToInt(row[3]), ToInt(row[7]), row[4]};
        files_[file.key] = std::move(file);
      }
      const auto installedComponents = components_;
      components_.clear();
      componentIndex_.clear();
      for (const MsiRow& row : db_.Rows("Component")) {
        ComponentInfo info{row[0], row[1], row[2],
                           row[4], row[5], static_cast<std::uint32_t>(ToInt(row[3]))};
        for (const ComponentInfo& old : installedComponents) {
          if (old.key == info.key) info.installed = old.installed;
        }
        componentIndex_[info.key] = components_.size();
        components_.push_back(std::move(info));
      }
      for (const MsiRow& row : patch.Rows("Property")) properties_[row[0]] = row[1];
    }
    if (properties_["SourceDir"].empty() && !fromCache_) {
      properties_["SourceDir"] = WithSlash(FolderOf(packagePath_));
    }
    ChooseComponents();
    ResolveDirectories();
    if (!Property("ARPINSTALLLOCATION").empty()) {
      properties_["ARPINSTALLLOCATION"] = Property("ARPINSTALLLOCATION");
    }
    // Costing: every file's bytes, and a fixed share for every other row.
    total_ = 0;
    for (const auto& [key, file] : files_) total_ += std::max<std::int64_t>(file.size, 1);
    for (std::string_view table :
         {"Registry", "IniFile", "Environment", "Shortcut", "CreateFolder", "ServiceInstall",
          "ServiceControl", "ODBCDriver", "ODBCDataSource", "Extension", "DuplicateFile"}) {
      total_ += kTicksPerRow * static_cast<std::int64_t>(db_.Rows(table).size());
    }
    Send(kInstallMessageProgress, "1: 0 2: " + std::to_string(total_) + " 3: 0 4: 1");
    RunActions();
    for (const auto& [name, value] : properties_) {
      messenger_.Log("Property(S): " + name + " = " +
                     (IsHidden(name) ? std::string(kHiddenMask) : value));
    }
    rollback_->Discard();
    rollback_.reset();
    fs::path folder;
    std::error_code ec;
    if (ToHostPath(std::string(kRollbackFolder), folder) == kErrorSuccess) fs::remove(folder, ec);
    return reboot_ ? kErrorSuccessRebootRequired : kErrorSuccess;
  } catch (const Cancelled&) {
    Rollback();
    messenger_.Log("Installation cancelled by the user; rolled back.");
    fs::path folder;
    std::error_code ec;
    if (ToHostPath(std::string(kRollbackFolder), folder) == kErrorSuccess) fs::remove(folder, ec);
    return kErrorInstallUserExit;
  } catch (const Failed&) {
  } catch (const std::exception& error) {
    messenger_.Send(kInstallMessageFatalExit, std::string("Installation failed: ") + error.what());
  }
  Rollback();
  messenger_.Log("Installation failed; rolled back.");
  fs::path folder;
  std::error_code ec;
  if (ToHostPath(std::string(kRollbackFolder), folder) == kErrorSuccess) fs::remove(folder, ec);
  return kErrorInstallFailure;
}

}  // namespace

std::string RollbackScriptPath() {
  fs::path host;
  ToHostPath(std::string(kRollbackFolder) + "\\InProgress.rbs", host);
  return host.string();
}

bool RecoverInterruptedInstall() {
  auto script = RollbackScript::OpenExisting(RollbackScriptPath());
  std::error_code ec;
  if (!script) {
    // Copies without their script: a run killed after its end, while they were deleted.
    fs::remove_all(RollbackScriptPath() + ".files", ec);
    fs::remove(fs::path(RollbackScriptPath()).parent_path(), ec);
    return false;
  }
  script->Replay(MachineRegistry());
  script->Discard();
  fs::remove(fs::path(RollbackScriptPath()).parent_path(), ec);
  return true;
}

std::vector<std::pair<std::string, std::string>> ParseCommandLine(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    const std::size_t equals = text.find('=', pos);
    if (pos >= text.size() || equals == std::string_view::npos) break;
    std::string name(Trim(text.substr(pos, equals - pos)));
    pos = equals + 1;
    std::string value;
    if (pos < text.size() && text[pos] == '"') {
      ++pos;
      while (pos < text.size()) {
        if (text[pos] == '"') {
          if (pos + 1 < text.size() && text[pos + 1] == '"') {
            value += '"';
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        value += text[pos++];
      }
    } else {
      const std::size_t end = std::min(text.find(' ', pos), text.size());
      value = std::string(text.substr(pos, end - pos));
      pos = end;
    }
    if (!name.empty()) pairs.emplace_back(std::move(name), std::move(value));
  }
  return pairs;
}

WinError RunSession(const SessionRequest& request) {
  Session session;
  return session.Run(request);
}

}  // namespace qov::platform::msi::detail
