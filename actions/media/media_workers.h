#pragma once
// The jobs of the media workers: download a web-media archive from its mirrors (TGrabMedia),
// unpack it into the data folder and place its mapped files (TExtractMedia), copy the offline
// media beside the setup into the data folder (TCopyMedia). Each runs on the calling thread
// and reports through a callback that also answers whether to go on; the engine runs them on
// worker threads. Paths are Windows paths of the emulated machine; folders end in "\".

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "actions/media/uqovWebForm.h"

namespace qov::actions {

// Text, position, max -> true to go on. "$IGNORE$" as the text keeps the text shown, position -1
// the numbers.
using TMediaProgress =
    std::function<bool(const std::string& text, std::int64_t position, std::int64_t max)>;
inline constexpr std::string_view kKeepProgressText = "$IGNORE$";

struct TGrabMediaJob {
  std::string TargetFile{};  // empty: nothing to do
  std::vector<std::string> Urls{};
  TProxySettings Proxy{};
  bool Resume = true;
  std::string Caption{};  // "Downloading Web Media: " + the media name
  std::int32_t TimeoutSeconds = 10;
  TDownloadTexts Texts{};
};
// True when one URL, tried in order, delivered the file.
// Each address that failed adds "ADDRESS: why" to `failure` (when given), "; " between them.
bool GrabMedia(const TGrabMediaJob& job, const TMediaProgress& progress,
               std::string* failure = nullptr);

// One line of the media-file map: media name, path inside the archive (below its top folder),
// target sub-folder of the data folder.
using TMediaFile = std::array<std::string, 3>;

struct TExtractMediaJob {
  std::string Archive{};
  std::string DataFolder{};
  std::string WorkFolder{};  // TEMP + "tavo\"
  bool LocalCopy = false;    // found beside the setup: never deleted
  std::string Password{};
  std::string Caption{};  // "Extracting Web Media: " + the media name
  std::vector<TMediaFile> MediaFiles{};
  std::string CopyWebBlock{};  // COPYWEBLOCK: where a copy of the archive is kept, "" for none
  std::string PercentComplete = "% complete";
};
struct TExtractMediaResult {
  bool Ok = false;
  bool BadArchive = false;  // it did not open as an archive (damaged, or a wrong password)
};
TExtractMediaResult ExtractMedia(const TExtractMediaJob& job, const TMediaProgress& progress);

struct TCopyMediaJob {
  std::string SourceFolder{};  // holds "offline" and/or "mergemod" (else its parent does)
  std::string TargetFolder{};  // the data folder
  bool CopyOnly = false;       // the build caches its sources: copy, never move
  std::string PercentComplete = "% complete";
  // COPYWEBLOCK: when not empty, the outer package (its full path in OuterPackage) is copied
  // into this folder too, beside the web media, once the files are in place.
  std::string CopyWebBlock{};
  std::string OuterPackage{};
};
// True when every file is in place. Files already in the target are left as they are.
bool CopyMedia(const TCopyMediaJob& job, const TMediaProgress& progress);

// Moves (or copies) every file below Source to the same place below Target, replacing what is
// there; a move empties and removes Source. The first failure returns false; what was done stays.
bool MoveFolderTree(const std::string& source, const std::string& target, bool move);

// Copies Source over Dest unless Dest has no drive part (a drive letter and ":", or a path that
// begins with "\\server\share") or the two are of one size; Dest's folder is made first. Failures
// are not reported. (NTFS compression has no counterpart on the host, so the cache folders are
// never compressed.)
void CopyToInstallerCache(const std::string& source, const std::string& dest);

// Done * 100 / Total + 1, at most 100.
int MediaPercent(std::int64_t done, std::int64_t total);

}  // namespace qov::actions
