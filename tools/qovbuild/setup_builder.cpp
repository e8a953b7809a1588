#include "tools/qovbuild/setup_builder.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/script/compiled_script.h"
#include "platform/image/appended_data.h"
#include "tools/qovbuild/input_checks.h"
#include "tools/qovbuild/native_weight.h"
#include "tools/qovbuild/package_writer.h"
#include "tools/qovbuild/readable_script.h"

namespace qov::tools {
namespace fs = std::filesystem;
namespace {

std::string ReadWhole(const fs::path& path, const char* what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ESetupBuildError(std::string("cannot read the ") + what + " " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    throw ESetupBuildError(std::string("cannot read the ") + what + " " + path.string());
  return bytes;
}

// The file's ELF image without anything appended to it before, so that rebuilding from an
// already built setup replaces the old data instead of stacking a second copy behind it.
std::string ReadImage(const fs::path& path, const char* what) {
  const auto end = platform::ElfImageEnd(path);
  if (!end) {
    throw ESetupBuildError(std::string("the ") + what + " " + path.string() +
                           " is no readable ELF file");
  }
  std::string bytes = ReadWhole(path, what);
  bytes.resize(static_cast<std::size_t>(*end));
  return bytes;
}

// Renaming over a device, a pipe or a socket would put a plain file in its place.
void RefuseSpecialTarget(const fs::path& target) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(target, error);
  if (error || !fs::exists(status) || fs::is_regular_file(status) || fs::is_symlink(status) ||
      fs::is_directory(status)) {
    return;
  }
  throw ESetupBuildError("the output " + target.string() + " exists and is no regular file");
}

// A file written beside its target and renamed over it once complete.
class PendingFile {
 public:
  explicit PendingFile(const fs::path& target) : target_(target) {
    RefuseSpecialTarget(target);
    std::string pattern =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    fd_ = mkstemp(pattern.data());
    if (fd_ < 0) throw ESetupBuildError("cannot create a file beside " + target.string());
    path_ = pattern;
  }
  ~PendingFile() {
    if (fd_ >= 0) close(fd_);
    if (!committed_) {
      std::error_code ignored;
      fs::remove(path_, ignored);
    }
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const fs::path& Path() const { return path_; }

  void Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) throw ESetupBuildError("cannot write " + target_.string());
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void Commit(mode_t mode) {
    if (fchmod(fd_, mode) != 0 || close(fd_) != 0) {
      fd_ = -1;
      throw ESetupBuildError("cannot finish " + target_.string());
    }
    fd_ = -1;
    std::error_code error;
    fs::rename(path_, target_, error);
    if (error) throw ESetupBuildError("cannot write " + target_.string() + ": " + error.message());
    committed_ = true;
  }

 private:
  fs::path target_;
  fs::path path_;
  int fd_ = -1;
  bool committed_ = false;
};

constexpr std::size_t kResourceBlockSize = 256 * 1024;
constexpr std::size_t kEntropySample = 4096;
// Bits a byte above which a file's start is taken for data that deflate cannot shrink (media and
// archives already compressed come close to 8); text and programs stay well below.
constexpr double kIncompressibleBits = 7.9;

// Whether the start of a file looks incompressible: such files are stored rather than deflated,
// as zip -r ends up doing after trying. A file smaller than the sample is always deflated.
bool LooksIncompressible(std::string_view start) {
  if (start.size() < kEntropySample) return false;
  std::array<unsigned, 256> counts{};
  for (const char c : start.substr(0, kEntropySample)) ++counts[static_cast<unsigned char>(c)];
  double bits = 0;
  for (const unsigned count : counts) {
    if (count == 0) continue;
    const double p = static_cast<double>(count) / kEntropySample;
    bits -= p * std::log2(p);
  }
  return bits > kIncompressibleBits;
}

struct FileHandle {
  explicit FileHandle(int descriptor) : fd(descriptor) {}
  ~FileHandle() {
    if (fd >= 0) close(fd);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int fd;
};

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// Every regular file under `folder`, relative to it and sorted (so the archive is the same from
// build to build); none without a folder. A link to a file counts under its own name; a link to a
// folder is not followed, one that leads nowhere is refused.
std::vector<fs::path> ListResourceFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  if (!folder.empty()) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
      throw ESetupBuildError("the resource folder " + folder.string() + " is no folder");
    }
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      // The name as listed: fs::relative would resolve links and name the target instead
      // (even "../../outside" for a link that leads out of the folder).
      const fs::path relative = it->path().lexically_relative(folder);
      std::error_code state;
      if (it->is_symlink(state) && !fs::exists(it->path(), state)) {
        throw ESetupBuildError("the resource " + relative.generic_string() +
                               " is a link that leads nowhere");
      }
      if (it->is_regular_file(state)) files.push_back(relative);
    }
    if (error) throw ESetupBuildError("cannot list " + folder.string() + ": " + error.message());
    std::sort(files.begin(), files.end());
  }
  return files;
}

// Packs the files (from ListResourceFiles) into a zip at the pending file, a link's file with the
// content it leads to.
void WriteResourceArchive(const fs::path& folder, const std::vector<fs::path>& files,
                          PendingFile& out) {
  std::unique_ptr<archive, ArchiveDeleter> zip(archive_write_new());
  auto check = [&](int status) {
    if (status < ARCHIVE_WARN) {
      const char* message = archive_error_string(zip.get());
      throw ESetupBuildError("cannot write the resource archive: " +
                             std::string(message ? message : "unknown error"));
    }
  };
  check(archive_write_set_format_zip(zip.get()));
  check(archive_write_open_filename(zip.get(), out.Path().c_str()));
  // Each file is streamed through one buffer: its size is the one it has when it is opened.
  std::vector<char> buffer(kResourceBlockSize);
  for (const fs::path& relative : files) {
    const fs::path full = folder / relative;
    const FileHandle file(::open(full.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) throw ESetupBuildError("cannot read the resource " + full.string());
    struct stat info {};
    if (fstat(file.fd, &info) != 0) throw ESetupBuildError("cannot read " + full.string());
    // The first block is read before the entry is written: it decides how the entry is packed.
    auto left = static_cast<std::size_t>(info.st_size);
    std::size_t filled = 0;
    const auto readBlock = [&] {
      while (true) {
        const ssize_t n = ::read(file.fd, buffer.data(), std::min(left, buffer.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ESetupBuildError("cannot read the resource " + full.string());
        if (n == 0) {
          throw ESetupBuildError("the resource " + full.string() + " shrank while it was packed");
        }
        filled = static_cast<std::size_t>(n);
        left -= filled;
        return;
      }
    };
    if (left > 0) readBlock();
    check(LooksIncompressible(std::string_view(buffer.data(), filled))
              ? archive_write_zip_set_compression_store(zip.get())
              : archive_write_zip_set_compression_deflate(zip.get()));
    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), relative.generic_string().c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(info.st_size));
    archive_entry_set_mtime(entry.get(), info.st_mtime, 0);
    check(archive_write_header(zip.get(), entry.get()));
    while (filled > 0) {
      if (archive_write_data(zip.get(), buffer.data(), filled) != static_cast<la_ssize_t>(filled)) {
        check(ARCHIVE_FATAL);
      }
      filled = 0;
      if (left > 0) readBlock();
    }
  }
  check(archive_write_close(zip.get()));
}

// Faults of several inputs reported as one error, a line a fault.
void ThrowFaults(const std::vector<std::string>& faults) {
  if (faults.empty()) return;
  std::string message;
  for (const std::string& fault : faults) message += (message.empty() ? "" : "\n") + fault;
  throw ESetupBuildError(message);
}

// A group file's size: as the data folder holds it, else as the folder it is copied from does.
std::uintmax_t GroupFileSize(std::string tablePath, const fs::path& dataFolder,
                             const std::vector<TFolderFile>& folderFiles) {
  std::replace(tablePath.begin(), tablePath.end(), '\\', '/');
  std::error_code error;
  if (const std::uintmax_t size = fs::file_size(dataFolder / tablePath, error); !error) return size;
  for (const TFolderFile& file : folderFiles) {
    if (file.DataPath != tablePath) continue;
    if (const std::uintmax_t size = fs::file_size(file.Source, error); !error) return size;
  }
  return 0;
}

}  // namespace

fs::path ResourceArchivePathFor(const fs::path& program) {
  return program.parent_path() / (program.stem().string() + ".res");
}

std::vector<std::string> BuildSetup(const TSetupBuildOptions& options) {
  if (options.Output.empty()) throw ESetupBuildError("no output program given");
  if (options.Package && options.Patch) {
    throw ESetupBuildError("--package and --patch build one each: build them one at a time");
  }
  const fs::path outDir = fs::absolute(options.Output).parent_path();
  std::error_code error;
  fs::create_directories(outDir, error);
  if (error) throw ESetupBuildError("cannot create " + outDir.string() + ": " + error.message());

  // Everything is read and compiled before the first output is written.
  const std::string text = ReadWhole(options.Script, "script");
  ThrowFaults(LinesWithNulBytes(text, options.Script.string()));
  const std::vector<fs::path> resources = ListResourceFiles(options.Resources);
  std::vector<std::string> resourceNames;
  for (const fs::path& file : resources) resourceNames.push_back(file.generic_string());
  std::vector<std::string> resourceFaults = RulesFileFaults(options.Resources, resources);
  if (options.Checks == TScriptChecks::Full) {
    for (const auto& faults : {RulesFileNameFaults(options.Resources, resources),
                               FormFileFaults(options.Resources, resources)}) {
      resourceFaults.insert(resourceFaults.end(), faults.begin(), faults.end());
    }
  }
  engine::TCompiledScript script;
  std::vector<TFolderFile> folderFiles;
  try {
    script = CompileReadableScript(text, fs::absolute(options.Script).string(), options.Checks,
                                   &resourceNames, &folderFiles);
  } catch (const EReadableScriptError& e) {
    std::vector<std::string> faults;
    for (const TScriptFault& fault : e.Faults()) {
      faults.push_back(options.Script.string() + ":" + std::to_string(fault.Line) + ": " +
                       fault.Reason);
    }
    faults.insert(faults.end(), resourceFaults.begin(), resourceFaults.end());
    ThrowFaults(faults);
  }
  ThrowFaults(resourceFaults);
  const fs::path dataFolder =
      options.DataFolder.empty() ? outDir / "data" : fs::absolute(options.DataFolder);
  if (script.NativeTotalWeight == 0) {
    script.NativeTotalWeight = NativeTotalWeightOf(script, [&](const std::string& tablePath) {
      return GroupFileSize(tablePath, dataFolder, folderFiles);
    });
  }
  std::string compiled;
  try {
    compiled = engine::WriteCompiledScript(script);
  } catch (const engine::EScriptFormatError& e) {
    ThrowFaults(UnencodableLines(text, options.Script.string()));
    throw ESetupBuildError(options.Script.string() + ": " + e.what());
  }
  const std::string stub = ReadImage(options.Stub, "stub");
  const std::string qovLib = ReadImage(options.QovLib, "qov.lib");
  CheckStubAndLibrary(options.Stub, options.QovLib);
  const std::string language =
      options.Language.empty() ? std::string() : ReadWhole(options.Language, "language file");

  const fs::path program = outDir / options.Output.filename();
  const fs::path libTarget = outDir / "qov.lib";
  if (fs::exists(libTarget) && fs::equivalent(libTarget, options.QovLib)) {
    throw ESetupBuildError("qov.lib would be written over its own source");
  }
  if (fs::exists(program) && fs::equivalent(program, options.Stub)) {
    throw ESetupBuildError("the setup program would be written over its stub");
  }

  // The files of the groups' folders go where both roads read them, each whole or not at all
  // (the package below reads them from there).
  if (options.Package || options.Patch) {
    ThrowFaults(MissingGroupFiles(text, options.Script.string(), dataFolder));
  }
  for (const TFolderFile& file : folderFiles) {
    const fs::path target = dataFolder / file.DataPath;
    fs::create_directories(target.parent_path(), error);
    if (error) {
      throw ESetupBuildError("cannot create " + target.parent_path().string() + ": " +
                             error.message());
    }
    PendingFile copy(target);
    copy.Write(ReadWhole(file.Source, "file"));
    copy.Commit(0644);
  }

  PendingFile programFile(program);
  programFile.Write(stub);
  programFile.Write(compiled);
  PendingFile archiveFile(ResourceArchivePathFor(program));
  WriteResourceArchive(options.Resources, resources, archiveFile);
  PendingFile libFile(libTarget);
  libFile.Write(qovLib);
  libFile.Write(language);

  if (options.Package || options.Patch) {
    // Written under passing names and renamed with the rest, so a failure leaves none.
    const std::string stem = program.stem().string();
    const fs::path package = outDir / (stem + (options.Patch ? ".msp" : ".msi"));
    // With media mode 2 the run reads the package's files where it fetched the offline media
    // to: the cabinet is one of them.
    const std::string cabinetName = std::string(script.MediaMode == 2 ? "OFFLINE\\" : "") + stem +
                                    (options.Patch ? ".patch.zip" : ".zip");
    const fs::path cabinet = outDir / "data" / (script.MediaMode == 2 ? "OFFLINE" : "") /
                             (stem + (options.Patch ? ".patch.zip" : ".zip"));
    TPackageOptions packageOptions;
    packageOptions.Package = package.string() + ".part";
    packageOptions.Cabinet = cabinet.string() + ".part";
    packageOptions.DataFolder =
        options.DataFolder.empty() ? outDir / "data" : fs::absolute(options.DataFolder);
    packageOptions.Patch = options.Patch;
    packageOptions.CabinetName = cabinetName;
    RefuseSpecialTarget(package);
    RefuseSpecialTarget(cabinet);
    WriteInstallerPackage(script, packageOptions);
    // The empty file named after the product marks the data folder as the setup's sources: a
    // maintenance run or a patch started from here finds them without asking.
    const fs::path marker = outDir / "data" / script.ProductCode;
    RefuseSpecialTarget(marker);
    PendingFile markerFile(marker);
    fs::rename(packageOptions.Package, package);
    fs::rename(packageOptions.Cabinet, cabinet);
    markerFile.Commit(0644);
  }
  programFile.Commit(0755);
  archiveFile.Commit(0644);
  libFile.Commit(0755);
  std::vector<std::string> warnings =
      PackageRoadWarnings(script, options.Script.string(), fs::absolute(options.Script).string(),
                          options.Package || options.Patch);
  for (std::string& warning : RelativeFileTargetWarnings(script, options.Script.string(),
                                                         fs::absolute(options.Script).string())) {
    warnings.push_back(std::move(warning));
  }
  if (options.Checks == TScriptChecks::Full) {
    for (std::string& warning : RulesFileWarnings(options.Resources, resources)) {
      warnings.push_back(std::move(warning));
    }
    for (std::string& warning : UnsetVariableWarnings(script, options.Script.string(),
                                                      fs::absolute(options.Script).string(),
                                                      options.Resources, resources)) {
      warnings.push_back(std::move(warning));
    }
  }
  return warnings;
}

}  // namespace qov::tools
