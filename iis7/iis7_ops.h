#pragma once
// What the IIS 7 libraries do with the application-host configuration and the IIS command-line
// tool. Each routine either completes or throws Iis7Error; the exports (ahadmin_exports.cpp)
// turn that into their Boolean. A routine commits its changes where it says; a throw drops what
// was not committed yet.
//
// Levels: the server is "MACHINE/WEBROOT/APPHOST", a site "MACHINE/WEBROOT/APPHOST/<name>", a
// folder of it ".../<name>/<folder>". Flags are written "true" / "false", numbers in decimal.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qov::iis7 {

class Iis7Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kPropertyNotFound = "IISProperty not found";
inline constexpr const char* kPipeFailed = "Stdout pipe creation failed";
inline constexpr const char* kCannotCallAppCmd = "Cannot call AppCmd";

struct SiteSpec {
  std::string comment;
  std::string siteId;  // decimal; anything else takes the first free id
  std::string ip;
  std::string hostHeader;
  std::string port;        // empty: no http binding is set
  std::string securePort;  // empty: no https binding is set
  std::int32_t connectionTimeout = 0;
  bool keepAlive = false;
  bool logging = false;
  bool unlimitedConnections = false;
  std::int32_t maxConnections = 0;
};

struct FolderSpec {
  std::string folder;
  std::int32_t siteId = 0;
  std::string path;
  std::string appPool;
  std::string mimeMap;  // "ext=type,ext=type"
  bool authBasic = false;
  bool authNtlm = false;
  bool authAnonymous = false;
  std::string footer;
  std::string defaultDoc;  // "name,name"
  bool enableDefaultDoc = false;
  std::int32_t executeLevel = 0;  // 0 none, 1 scripts, 2 scripts and executables
  std::int32_t appMode = 0;       // 0 no application of its own
  bool logging = false;
  bool dirBrowsing = false;
  bool accessWrite = false;
  bool accessRead = false;
  bool accessSource = false;
};

// Returns the id the site got.
std::int64_t CreateSite(const SiteSpec& spec);
void CreateSiteFolder(const FolderSpec& spec);
// An unknown id changes nothing.
void DeleteSite(std::int64_t siteId);
// Nothing matching changes nothing; an unknown site throws.
void DeleteSiteFolder(std::int64_t siteId, const std::string& folder);
// 0 start, 1 stop, 2 start then stop, 3 start twice, above 3 start, negative nothing.
void ControlSite(std::int64_t siteId, std::int32_t action);
// 0 started, 1 stopped, -1 anything else the tool says.
std::int32_t GetSiteState(std::int64_t siteId);
std::string GetSiteList();                           // names joined by "$NEWLINE$"
std::int64_t GetSiteIndex(const std::string& name);  // exact name; 0 when none
std::string GetAnonUser();
std::int64_t GetUniqueSiteId();
// The application setting `name` of the site's folder (its root when `folder` is empty).
std::string GetProperty(std::int64_t siteId, const std::string& folder, const std::string& name);
void SetProperty(std::int64_t siteId, const std::string& folder, const std::string& name,
                 const std::string& value);
// The configuration that a metabase property name maps to (ex_properties.h).
std::string GetPropertyEx(std::int64_t siteId, const std::string& folder, const std::string& name);
void SetPropertyEx(std::int64_t siteId, const std::string& folder, const std::string& name,
                   const std::string& value);

// Decisions, for the table tests.
std::string FormatConnectionTimeout(std::int64_t seconds);  // 3725 -> "01:02:05"
std::int32_t SiteStateFromOutput(const std::string& output);
std::vector<std::string> ControlVerbs(std::int32_t action);  // the tool runs, in order
std::string AccessPolicy(bool source, bool read, bool write, std::int32_t executeLevel);
// A comma text's items, blanks around each taken off, empty items dropped.
std::vector<std::string> SplitCommaList(const std::string& text);

// Runs the IIS command-line tool with `args`; its standard output and error, whole. Throws
// Iis7Error(kPipeFailed / kCannotCallAppCmd).
std::string RunAppCmdTool(const std::vector<std::string>& args);

}  // namespace qov::iis7
