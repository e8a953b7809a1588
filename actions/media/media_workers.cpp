#include "actions/media/media_workers.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "actions/media/SevenZipWrap.h"
#include "engine/services/file_utils.h"
#include "platform/files/attributes.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace {

std::string FileNameOf(std::string_view path) {
  const std::size_t slash = path.find_last_of('\\');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FolderOf(std::string_view path) {
  const std::size_t slash = path.find_last_of('\\');
  return std::string(slash == std::string_view::npos ? "" : path.substr(0, slash + 1));
}

bool FileExists(const std::string& path) {
  std::filesystem::path host;
  std::error_code error;
  return platform::ToHostPath(path, host) == platform::kErrorSuccess &&
         std::filesystem::is_regular_file(host, error);
}

std::int64_t FileSize(const std::string& path) {
  std::filesystem::path host;
  std::error_code error;
  if (platform::ToHostPath(path, host) != platform::kErrorSuccess) return -1;
  const auto size = std::filesystem::file_size(host, error);
  return error ? -1 : static_cast<std::int64_t>(size);
}

// Clears the target's attributes and deletes it, then moves Source there.
bool ReplaceByMove(const std::string& source, const std::string& target) {
  platform::SetFileAttributes(target, platform::kFileAttributeNormal);
  platform::DeleteFile(target);
  return platform::MoveFile(source, target) == platform::kErrorSuccess;
}

void RemoveFolderIfEmpty(const std::string& folder) {
  std::filesystem::path host;
  std::error_code error;
  if (platform::ToHostPath(folder, host) == platform::kErrorSuccess &&
      std::filesystem::is_empty(host, error) && !error) {
    std::filesystem::remove(host, error);
  }
}

}  // namespace

int MediaPercent(std::int64_t done, std::int64_t total) {
  if (total <= 0) return 100;
  return static_cast<int>(std::min<std::int64_t>(done * 100 / total + 1, 100));
}

bool GrabMedia(const TGrabMediaJob& job, const TMediaProgress& progress, std::string* failure) {
  if (job.TargetFile.empty()) return false;
  platform::CreateDirectories(FolderOf(job.TargetFile));
  std::filesystem::path target;
  if (platform::ToHostPath(job.TargetFile, target) != platform::kErrorSuccess) return false;
  const TDownloadCallback callback = [&](int percent, const std::string& text) {
    return progress(job.Caption + "\r" + text, percent, 100);
  };
  for (const std::string& url : job.Urls) {
    if (url.empty()) continue;
    std::string why;
    if (DownloadFile(url, target, job.Proxy, job.Resume, callback, job.TimeoutSeconds, job.Texts,
                     {}, &why))
      return true;
    if (failure != nullptr) *failure += (failure->empty() ? "" : "; ") + why;
    // A cancel ends the whole job, not only this mirror.
    if (!progress(std::string(kKeepProgressText), -1, 100)) return false;
  }
  return false;
}

bool MoveFolderTree(const std::string& source, const std::string& target, bool move) {
  const std::string from = engine::AppendBackslash(source);
  const std::string to = engine::AppendBackslash(target);
  for (const std::string& file : engine::ListFilesRecursive(from + "*.*", true)) {
    const std::string folder = FolderOf(file);
    const std::string relative = folder.size() > from.size() ? folder.substr(from.size()) : "";
    platform::CreateDirectories(to + relative);
    const std::string destination = to + relative + FileNameOf(file);
    const bool done = move
                          ? ReplaceByMove(file, destination)
                          : platform::CopyFile(file, destination, false) == platform::kErrorSuccess;
    if (!done) return false;
  }
  if (move) {
    for (int pass = 0; pass < 3; ++pass) engine::EmptyFolder(from, true);
    platform::RemoveDirectory(engine::RemoveTrailingBackslash(from));
  }
  return true;
}

void CopyToInstallerCache(const std::string& source, const std::string& dest) {
  const bool drive =
      dest.size() >= 2 && std::isalpha(static_cast<unsigned char>(dest[0])) && dest[1] == ':';
  const bool share = dest.rfind("\\\\", 0) == 0 && dest.find('\\', 2) != std::string::npos;
  if (!drive && !share) return;
  if (FileSize(source) == FileSize(dest)) return;
  const std::string folder = FolderOf(dest);
  platform::CreateDirectories(folder);
  if (engine::DirectoryExistsAnsi(folder)) platform::CopyFile(source, dest, false);
}

TExtractMediaResult ExtractMedia(const TExtractMediaJob& job, const TMediaProgress& progress) {
  TExtractMediaResult result;
  const std::string work = engine::AppendBackslash(job.WorkFolder);
  const std::string data = engine::AppendBackslash(job.DataFolder);
  platform::CreateDirectories(work);
  platform::CreateDirectories(data);
  std::filesystem::path archive, workHost;
  if (platform::ToHostPath(job.Archive, archive) != platform::kErrorSuccess ||
      platform::ToHostPath(work, workHost) != platform::kErrorSuccess) {
    return result;
  }
  std::string errorText;
  // Every entry or none: media with a skipped entry would be marked complete and never fetched
  // again.
  const bool extracted = ExtractArchiveFiles(
      archive.string(), job.Password, workHost.string(), true, false, errorText, nullptr,
      [&](const std::string& name, std::int64_t done, std::int64_t total) {
        const int percent = MediaPercent(done, total);
        return progress(
            job.Caption + "\r" + name + ", " + std::to_string(percent) + job.PercentComplete,
            percent, 100);
      });
  result.BadArchive = errorText == kArchiveCannotOpenText;
  const auto finish = [&] {
    RemoveFolderIfEmpty(work);
    return result;
  };
  if (!extracted) return finish();

  if (!job.CopyWebBlock.empty()) {
    CopyToInstallerCache(job.Archive,
                         engine::AppendBackslash(job.CopyWebBlock) + FileNameOf(job.Archive));
  }
  std::error_code error;
  if (!job.LocalCopy) std::filesystem::remove(archive, error);

  // Two map lines may name one file of the archive: the second copies it back from where the
  // first put it.
  const std::string base = engine::ExtractFileBaseName(FileNameOf(job.Archive));
  std::map<std::string, std::string> movedTo;
  for (const TMediaFile& mapped : job.MediaFiles) {
    if (!platform::EqualsTextIgnoringCase(mapped[0], base)) continue;
    const std::string folder = data + engine::AppendBackslash(mapped[2]);
    platform::CreateDirectories(folder);
    const std::string target = folder + FileNameOf(mapped[1]);
    const std::string source = work + base + "\\" + mapped[1];
    const std::string key = platform::AsciiLower(source);
    if (!FileExists(source)) {
      if (auto it = movedTo.find(key); it != movedTo.end())
        platform::CopyFile(it->second, source, false);
    }
    if (!ReplaceByMove(source, target)) return finish();
    movedTo[key] = target;
  }
  if (!MoveFolderTree(work + base, data + base, true)) return finish();
  result.Ok = true;
  return finish();
}

bool CopyMedia(const TCopyMediaJob& job, const TMediaProgress& progress) {
  progress(std::string(kKeepProgressText), 0, 100);
  std::string source = engine::AppendBackslash(job.SourceFolder);
  if (!engine::DirectoryExistsAnsi(source + "offline") &&
      !engine::DirectoryExistsAnsi(source + "mergemod")) {
    source = FolderOf(engine::RemoveTrailingBackslash(source));
  }
  const std::string target = engine::AppendBackslash(job.TargetFolder);
  const std::vector<std::string> offline =
      engine::ListFilesRecursive(source + "offline\\*.*", true);
  std::vector<std::string> files = offline;
  for (std::string& file : engine::ListFilesRecursive(source + "mergemod\\*.*", true))
    files.push_back(std::move(file));

  for (std::size_t i = 0; i < files.size(); ++i) {
    const int percent =
        MediaPercent(static_cast<std::int64_t>(i), static_cast<std::int64_t>(files.size()));
    if (!progress(std::string(kKeepProgressText), percent, 100)) return false;
    // The offline files keep their place below "offline\"; "mergemod" lands in the data folder.
    const bool isOffline = i < offline.size();
    const std::string root = source + (isOffline ? "offline\\" : "mergemod\\");
    const std::string destination =
        target + (isOffline ? "offline\\" : "") + files[i].substr(root.size());
    platform::CreateDirectories(FolderOf(destination));
    if (!progress(FileNameOf(files[i]) + ", " + std::to_string(percent) + job.PercentComplete,
                  percent, 100)) {
      return false;
    }
    if (!FileExists(destination)) {
      const bool moved =
          !job.CopyOnly && platform::MoveFile(files[i], destination) == platform::kErrorSuccess;
      if (!moved) platform::CopyFile(files[i], destination, true);
    }
    if (!FileExists(destination)) return false;
  }
  if (!job.CopyWebBlock.empty()) {
    CopyToInstallerCache(job.OuterPackage,
                         engine::AppendBackslash(job.CopyWebBlock) + FileNameOf(job.OuterPackage));
  }
  return true;
}

}  // namespace qov::actions
