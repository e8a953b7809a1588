#pragma once
// IIS administration: web sites and their virtual folders created, queried, changed, started,
// stopped and deleted for the IIS commands. Every operation chooses its road at each call:
//
//   - IIS 7 or later (IsIIS7Available): one export of the IIS 7 libraries (iis7/ahadmin_abi.h),
//     which this program carries inside itself and writes into the support folder the first
//     time; the library is loaded for the call and freed after it;
//   - older IIS: the metabase through the "IISNamespace" automation object, late-bound.
//
// No operation raises for what IIS refuses: failures are the results below (0 / false, -1, an
// empty text, "!ERROR!"). The one error that escapes is IsIIS7Available's when the libraries
// cannot be written.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_error.h"

namespace qov::actions {

// The machine the metabase road addresses ("localhost" at start); each command copies the
// script variable IISHOST into it.
extern std::string IISHostName;
// Where the libraries are written: the support folder (Windows path), set before the first call.
extern std::string IISHelperFolder;
// The written libraries and whether they were written in this run.
extern std::string IISLibraryPath;
extern std::string IISLibraryExPath;
extern bool IISLibrariesWritten;

inline constexpr std::string_view kIISPropertyError = "!ERROR!";

class EIISLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// INetStp's MajorVersion * 10 + MinorVersion above 69 (read in this process's registry view). The
// first time it is true, writes both libraries (WriteIISHelpers); throws EIISLibraryError when
// they cannot be written.
bool IsIIS7Available();
// Writes the two libraries into `folder` (a Windows path), each a new file that must not exist
// yet (never through a link), private to the user; throws EIISLibraryError.
void WriteIISHelpers(std::string_view folder);
// Deletes the written libraries (at the end of the run).
void DeleteIISHelpers();

bool IISCreateSite(const std::string& comment, const std::string& siteId, const std::string& ip,
                   const std::string& hostHeader, const std::string& port,
                   const std::string& securePort, std::int32_t connectionTimeout, bool keepAlive,
                   bool logging, bool enableAsp, bool enableExe, bool unlimitedConnections,
                   bool libraryFlag, std::int32_t maxConnections, std::int32_t serverSize);
bool IISCreateSiteFolder(const std::string& folder, std::int32_t siteId, const std::string& path,
                         std::string appPool, const std::string& mimeMap, bool authBasic,
                         bool authNtlm, bool authAnonymous, const std::string& footer,
                         const std::string& defaultDoc, bool enableDefaultDoc,
                         std::int32_t executeLevel, std::int32_t appMode, bool contentIndexed,
                         bool logging, bool dirBrowsing, bool accessWrite, bool accessRead,
                         bool accessSource);
bool IISDeleteSite(std::int32_t siteId);
bool IISDeleteSiteFolder(std::int32_t siteId, const std::string& folder);
// 0 start, 1 stop, 2 pause, 3 continue.
bool IISControlSite(std::int32_t siteId, std::int32_t action);
// The site's state number; -1 on failure.
std::int32_t IISGetSiteState(std::int32_t siteId);
// The site descriptions joined by "$NEWLINE$".
std::string IISGetSiteList();
// The id of the first site with exactly this description; 0 when none.
std::int32_t IISGetSiteIndex(const std::string& siteName);
// The property of the site (ofSite) or of its folder ("" = the root). `value` is "!ERROR!" when
// the metabase road fails, empty when the library road fails.
bool IISGetProperty(std::int32_t siteId, bool ofSite, const std::string& folder,
                    const std::string& propertyName, std::string& value, bool useEx);
bool IISSetProperty(std::int32_t siteId, bool ofSite, const std::string& folder,
                    const std::string& propertyName, const std::string& value, bool useEx);
std::string IISGetAnonUser();
// The first free site id; -1 on failure.
std::int32_t IISGetUniqueSiteId();

// Whether a site with this id is there (for the undo of a site creation); true when it cannot be
// told, so that an undo never removes a site it did not make.
bool IISSiteExists(std::int32_t siteId);

// IIS 7 keeps the settings of a site and of its folders apart from the site, in <location>
// elements named after it, and they outlive the site. Their text as it is now (taken before a
// site is made, for its undo); "" on the metabase road, where a site's settings go with it.
std::string IISSiteSettings(const std::string& siteName);
// Puts them back as `settings` holds them: those the run added go, those it changed get their
// old content. Nothing to do on the metabase road.
bool IISRestoreSiteSettings(const std::string& siteName, const std::string& settings);

// What one change to an existing site (or to a pool) may touch, saved before it for its undo.
struct IISChangeScope {
  std::int32_t siteId = 0;
  // "Create IIS Site": the whole site, its folders and all its settings (IIS 7: those of its
  // name now and of `newSiteName`; the metabase: with the web service's own key).
  bool wholeSite = false;
  std::string newSiteName{};
  // Else the folder the change sets things at ("" the root), with (folderTree) the keys below it
  // on the metabase; with ofSite the metabase's site key instead (IIS 7 sets the folder's level
  // even then).
  std::string folder{};
  bool folderTree = false;
  bool ofSite = false;
  // Whether the change may touch the IIS 7 <site> element itself (a folder, an extended
  // property); a plain property lives in the level's <location> alone.
  bool siteElement = true;
  // A folder made: of the <site> only the application it goes into, its own ("/" + folder) with
  // ownApplication, else the site's first.
  bool folderApplication = false;
  bool ownApplication = false;
  // An application pool the change may add or change; none when empty.
  std::string pool{};
};
// The parts as they are: on IIS 7 the site's <site> element, the <location>s of the level and
// the pool's element; on the metabase the keys of the level and of the pool. One line of text;
// "" when there is no IIS. Throws what the configuration's reader throws.
std::string IISSaveParts(const IISChangeScope& scope);
// Puts those parts back as `saved` holds them: an element the change added goes, one it changed
// gets its old content in its old place.
bool IISRestoreParts(const std::string& saved);

// Where "Set IIS Property" keeps a property: of the site (the metabase's site key) or of its
// folder ("" the root; IIS 7 keeps both at the folder's level); on IIS 7 an extended one in the
// attribute its name maps to.
struct IISPropertyPlace {
  std::int32_t siteId = 0;
  bool ofSite = false;
  std::string folder{};
  std::string name{};
  bool extended = false;
};
// The place as the undo logs of all products name it: the road, the level, the element and the
// name, upper case; "" when there is no IIS, no such site, or (an IIS 7 extended property that
// maps to a whole list or to nothing) no one value to name. Throws what the configuration's
// reader throws.
std::string IISPropertyKey(const IISPropertyPlace& place);
// The value the place holds itself (nothing inherited); none when it holds none. Throws what the
// configuration's reader throws.
std::optional<std::string> IISStoredProperty(const IISPropertyPlace& place);
// The value the place holds once "Set IIS Property" has written `value` there.
std::string IISStoredForm(const IISPropertyPlace& place, const std::string& value);
// Sets the value at the place, or with none takes it off (on IIS 7 with the elements it leaves
// empty); false on failure, which the trace log tells.
bool IISPutBackProperty(const IISPropertyPlace& place, const std::optional<std::string>& value);

// The configuration file of the road in use ("" without IIS) and, when it is not there yet, the
// folders above it that are not there either, deepest first (Windows paths of the 64-bit
// System32, whoever asks).
struct IISStoreFile {
  std::string path{};
  bool exists = false;
  std::vector<std::string> missingFolders{};
};
IISStoreFile IISStore();
// Deletes the file when it holds what a fresh IIS holds and nothing more, then those of `folders`
// left empty. Nothing changes when it holds more (or is damaged), nor when it cannot be read or
// deleted: then `error` says why.
enum class IISStoreDeletion { Deleted, HoldsMore, Failed };
IISStoreDeletion IISDeleteFreshStore(const std::string& path,
                                     const std::vector<std::string>& folders,
                                     platform::WinError& error);

// "Root" or "Root/" + folder.
std::string IISFolderPath(const std::string& folder);

}  // namespace qov::actions
