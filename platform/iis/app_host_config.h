#pragma once
// The IIS 7 application-host configuration of the emulated machine: the XML file
// C:\Windows\System32\inetsrv\config\applicationHost.config (the 64-bit System32, whatever the
// calling thread's redirection), laid out as IIS lays it out:
//
//   <configuration>
//     <system.applicationHost> <applicationPools/> <sites> <site name id> ... </sites> ...
//     <system.webServer> ... </system.webServer>           server level
//     <location path="Site/folder"> <system.webServer>... site and folder levels
//
// A configuration path names a level: "MACHINE/WEBROOT/APPHOST" is the server,
// "MACHINE/WEBROOT/APPHOST/<site>[/<folder>]" a site or one of its folders; the matching
// <location> element holds that level's sections. A section path ("system.webServer/asp") names
// nested elements. Paths and site names compare ignoring ASCII case, as IIS compares them.
//
// Every change is made on the loaded document and reaches the file only with Commit, through a
// temporary file and a rename, so that a reader never meets half a file.

#include <filesystem>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qov::platform {

inline constexpr std::string_view kAppHostConfigPath =
    "C:\\Windows\\System32\\inetsrv\\config\\applicationHost.config";
inline constexpr std::string_view kAppHostLevel = "MACHINE/WEBROOT/APPHOST";

// A configuration that cannot be read (not XML, no <configuration> root) or written; the text
// names the file and the fault.
class IisConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The host file of applicationHost.config.
std::filesystem::path AppHostConfigFile();

class AppHostConfig {
 public:
  // Reads the file; a file that does not exist yet gives the configuration of a fresh IIS 7 (the
  // "Default Web Site" with id 1 on port 80, "DefaultAppPool", anonymous access as "IUSR").
  // Throws IisConfigError when the file is damaged; it is never rewritten then.
  static AppHostConfig Load();
  static AppHostConfig Load(const std::filesystem::path& file);

  // The text of a fresh configuration.
  static std::string DefaultText();

  pugi::xml_node Root() const { return doc_.document_element(); }

  // <system.applicationHost><sites>, created when missing.
  pugi::xml_node Sites();
  // The site whose "id" is `id` / whose "name" is `name` (exactly, case counting, as the site
  // queries compare); a null node when there is none.
  pugi::xml_node SiteById(long long id) const;
  pugi::xml_node SiteByName(std::string_view name) const;
  // The smallest positive id that no site holds.
  long long FirstFreeSiteId() const;
  // The <location> elements of the site `name` and of its folders ("name", "name/..."), in
  // document order. IIS keeps them apart from the site and leaves them when the site goes.
  std::vector<pugi::xml_node> SiteLocations(std::string_view name) const;

  // The element of `section` at the level `configPath`; with `create` it is made, with its
  // <location> and parents, when missing; else a null node. Throws IisConfigError for a path
  // that is not below "MACHINE/WEBROOT/APPHOST".
  pugi::xml_node Section(std::string_view section, std::string_view configPath, bool create);

  // The levels that a setting at `configPath` inherits from, nearest first: the path itself,
  // then each parent, then the server level.
  static std::vector<std::string> LevelChain(std::string_view configPath);

  // Whether the document is what a fresh configuration holds, and nothing else.
  bool HoldsOnlyDefaults() const;

  // Writes the document to its file. Throws IisConfigError, leaving the file as it was.
  void Commit();

  std::string Text() const;

 private:
  AppHostConfig() = default;
  std::filesystem::path file_;
  pugi::xml_document doc_;
};

// A child element named `name` of `parent`, created (appended) when missing.
pugi::xml_node ChildOrCreate(pugi::xml_node parent, std::string_view name);
// Whether a text can name an element or attribute (letters, "_", then digits, "." and "-" too).
bool IsXmlName(std::string_view name);
// Sets an attribute, adding it when missing.
void SetAttribute(pugi::xml_node node, std::string_view name, std::string_view value);

}  // namespace qov::platform
