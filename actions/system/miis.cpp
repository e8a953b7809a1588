#include "actions/system/miis.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <vector>

#include "actions/system/iis_resources.h"
#include "engine/tracelog/tracelog.h"
#include "iis7/ahadmin_abi.h"
#include "iis7/ex_properties.h"
#include "platform/com/com_error.h"
#include "platform/com/dispatch.h"
#include "platform/faults/faults.h"
#include "platform/files/attributes.h"
#include "platform/files/file_io.h"
#include "platform/files/fs_redirection.h"
#include "platform/files/path_mapper.h"
#include "platform/iis/app_host_config.h"
#include "platform/iis/metabase.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::actions {

using platform::Dispatch;
using platform::Variant;

std::string IISHostName = "localhost";
std::string IISHelperFolder;
std::string IISLibraryPath;
std::string IISLibraryExPath;
bool IISLibrariesWritten = false;

namespace {

std::filesystem::path HostPath(std::string_view windowsPath) {
  std::filesystem::path host;
  if (platform::ToHostPath(windowsPath, host) != platform::kErrorSuccess) {
    throw EIISLibraryError("Cannot create the file " + std::string(windowsPath));
  }
  return host;
}

std::string WithBackslash(std::string_view folder) {
  std::string text(folder);
  if (text.empty() || text.back() != '\\') text += '\\';
  return text;
}

// A library the program loads must come from a folder nobody else can write, in a file made
// here and now: the folder is refused unless it is ours alone, and the file must not exist.
void WriteNewFile(std::string_view windowsPath, std::span<const unsigned char> bytes) {
  std::filesystem::path file = HostPath(windowsPath);
  struct stat folder {};
  if (lstat(file.parent_path().c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
      folder.st_uid != geteuid() || (folder.st_mode & 077) != 0) {
    throw EIISLibraryError("The folder of " + std::string(windowsPath) +
                           " is not private to this user");
  }
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) throw EIISLibraryError("Cannot create the file " + std::string(windowsPath));
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote > 0) {
      done += static_cast<std::size_t>(wrote);
    } else if (wrote < 0 && errno != EINTR) {
      ok = false;
    }
  }
  ok = close(fd) == 0 && ok;
  if (!ok) {
    unlink(file.c_str());
    throw EIISLibraryError("Cannot write the file " + std::string(windowsPath));
  }
}

// One library, loaded for one call and freed after it.
class IISLibrary {
 public:
  explicit IISLibrary(const std::string& windowsPath) {
    std::filesystem::path host;
    if (!windowsPath.empty() &&
        platform::ToHostPath(windowsPath, host) == platform::kErrorSuccess) {
      handle_ = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
  }
  ~IISLibrary() {
    if (handle_) dlclose(handle_);
  }
  IISLibrary(const IISLibrary&) = delete;
  IISLibrary& operator=(const IISLibrary&) = delete;

  template <class Fn>
  Fn Find(const char* name) const {
    return handle_ ? reinterpret_cast<Fn>(dlsym(handle_, name)) : nullptr;
  }

 private:
  void* handle_ = nullptr;
};

// The libraries answer only true or false. When a call fails because the configuration file is
// damaged, the trace log says so (the file itself is never rewritten then).
void TraceDamagedConfiguration() {
  try {
    platform::AppHostConfig::Load();
  } catch (const platform::IisConfigError& error) {
    engine::WriteTraceLog(std::string("IIS: ") + error.what());
  } catch (const std::exception&) {
  }
}

// The metabase road's failures: a damaged metabase is named in the trace log.
void TraceFailure(const std::exception& failure) {
  const auto* error = dynamic_cast<const platform::ComError*>(&failure);
  if (error && error->HResultCode() == platform::kEMetaBaseDamaged) {
    engine::WriteTraceLog("IIS: " + error->Description());
  }
}

// Calls an export of the standard (or the extended) library; `missing` when the library or the
// export is not there, and the result a failed call gives.
template <class Fn, class Result, class Call>
Result CallExport(bool extended, const char* name, Result missing, Call&& call) {
  IISLibrary library(extended ? IISLibraryExPath : IISLibraryPath);
  Fn fn = library.Find<Fn>(name);
  if (!fn) return missing;
  Result result = call(fn);
  if (result == missing) TraceDamagedConfiguration();
  return result;
}

std::string BufferText(const std::vector<char>& buffer) {
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

bool ParseInt(const std::string& text, std::int32_t& value) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  return ec == std::errc() && ptr == end && begin != end;
}

// The metabase road's objects, reached late-bound.
std::shared_ptr<Dispatch> WebService() {
  std::shared_ptr<Dispatch> space = platform::CreateIisNamespace();
  return space->Call("GetObject", {Variant("IIsWebService"), Variant(IISHostName + "/w3svc")})
      .ToObject();
}

std::shared_ptr<Dispatch> Child(const std::shared_ptr<Dispatch>& parent, const char* cls,
                                const std::string& name) {
  return parent->Call("GetObject", {Variant(cls), Variant(name)}).ToObject();
}

std::shared_ptr<Dispatch> OpenOrCreate(const std::shared_ptr<Dispatch>& parent, const char* cls,
                                       const std::string& name) {
  try {
    return Child(parent, cls, name);
  } catch (const platform::ComError&) {
    return parent->Call("Create", {Variant(cls), Variant(name)}).ToObject();
  }
}

void Put(const std::shared_ptr<Dispatch>& object, const char* name, const Variant& value) {
  object->Call("Put", {Variant(name), value});
}

// Every child of the web service that is a web server, in enumeration order; `each` answers false
// to stop.
template <class Each>
void ForEachServer(Each&& each) {
  std::shared_ptr<Dispatch> children = WebService()->Call("_NewEnum").ToObject();
  for (;;) {
    Variant next = children->Call("Next");
    if (next.IsNothing()) return;
    std::shared_ptr<Dispatch> child = next.ToObject();
    if (!platform::AsciiEqualsIgnoringCase(child->Get("Class").ToString(), "IIsWebServer")) {
      continue;
    }
    if (!each(child)) return;
  }
}

std::shared_ptr<Dispatch> PropertyOwner(std::int32_t siteId, bool ofSite,
                                        const std::string& folder) {
  std::shared_ptr<Dispatch> site = Child(WebService(), "IIsWebServer", std::to_string(siteId));
  return ofSite ? site : Child(site, "IIsWebVirtualDir", IISFolderPath(folder));
}

// The settings text goes into the undo log, one line of Windows-1252: hex keeps any name whole.
std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string FromHex(std::string_view hex) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw EIISLibraryError("The saved IIS settings are damaged");
  };
  if (hex.size() % 2 != 0) throw EIISLibraryError("The saved IIS settings are damaged");
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2)
    bytes += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
  return bytes;
}

}  // namespace

std::string IISSiteSettings(const std::string& siteName) {
  if (!IsIIS7Available()) return {};
  const platform::AppHostConfig config = platform::AppHostConfig::Load();
  pugi::xml_document saved;
  pugi::xml_node list = saved.append_child("locations");
  for (pugi::xml_node location : config.SiteLocations(siteName)) list.append_copy(location);
  std::ostringstream text;
  saved.save(text, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return ToHex(text.str());
}

namespace {

std::string WithoutSlashes(std::string_view text) {
  std::string path(text);
  while (!path.empty() && path.back() == '/') path.pop_back();
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  return path;
}

bool SamePath(pugi::xml_node location, std::string_view path) {
  return platform::AsciiEqualsIgnoringCase(WithoutSlashes(location.attribute("path").value()),
                                           WithoutSlashes(path));
}

// Puts the saved <location>s of the site `siteName` back (`saved` holds their copies): each takes
// the place of the one of its path, or goes at the end; those the run added go.
// With `path`, only the location of that path is put back.
bool PutBackLocations(platform::AppHostConfig& config, std::string_view siteName,
                      pugi::xml_node saved, std::optional<std::string_view> path = std::nullopt) {
  std::vector<pugi::xml_node> now = config.SiteLocations(siteName);
  if (path) std::erase_if(now, [&](pugi::xml_node node) { return !SamePath(node, *path); });
  bool changed = false;
  for (pugi::xml_node old : saved.children("location")) {
    const std::string_view path = old.attribute("path").value();
    const auto same = std::find_if(now.begin(), now.end(), [&](pugi::xml_node node) {
      return platform::AsciiEqualsIgnoringCase(node.attribute("path").value(), path);
    });
    if (same == now.end()) {
      config.Root().append_copy(old);
    } else {
      config.Root().insert_copy_before(old, *same);
      config.Root().remove_child(*same);
      now.erase(same);
    }
    changed = true;
  }
  for (pugi::xml_node added : now) {
    config.Root().remove_child(added);
    changed = true;
  }
  return changed;
}

// Puts `saved`'s first child (or nothing) in the place of `now` under `parent`.
bool PutBackElement(pugi::xml_node parent, pugi::xml_node now, pugi::xml_node saved) {
  pugi::xml_node old = saved.first_child();
  if (!old && !now) return false;
  if (old) {
    if (now) {
      parent.insert_copy_before(old, now);
    } else {
      parent.append_copy(old);
    }
  }
  if (now) parent.remove_child(now);
  return true;
}

pugi::xml_node PoolByName(const platform::AppHostConfig& config, std::string_view name) {
  for (pugi::xml_node pool :
       config.Root().child("system.applicationHost").child("applicationPools").children("add")) {
    if (name == pool.attribute("name").value()) return pool;
  }
  return {};
}

pugi::xml_node ApplicationByPath(pugi::xml_node site, std::string_view path) {
  for (pugi::xml_node application : site.children("application")) {
    if (platform::AsciiEqualsIgnoringCase(application.attribute("path").value(), path))
      return application;
  }
  return {};
}

pugi::xml_node DirectoryByPath(pugi::xml_node application, std::string_view path) {
  for (pugi::xml_node directory : application.children("virtualDirectory")) {
    if (platform::AsciiEqualsIgnoringCase(WithoutSlashes(directory.attribute("path").value()),
                                          WithoutSlashes(path))) {
      return directory;
    }
  }
  return {};
}

// Adds to the saved site the applications, and the virtual directories of its applications,
// that the site holds now and the saved one does not.
void KeepFoldersMadeSince(pugi::xml_node saved, pugi::xml_node now) {
  for (pugi::xml_node application : now.children("application")) {
    pugi::xml_node old = ApplicationByPath(saved, application.attribute("path").value());
    if (!old) {
      saved.append_copy(application);
      continue;
    }
    for (pugi::xml_node directory : application.children("virtualDirectory")) {
      if (!DirectoryByPath(old, directory.attribute("path").value())) old.append_copy(directory);
    }
  }
}

std::string SiteKey(std::int32_t siteId) { return "/LM/W3SVC/" + std::to_string(siteId); }
std::string PoolKey(const std::string& pool) { return "/LM/W3SVC/AppPools/" + pool; }

}  // namespace

bool IISRestoreSiteSettings(const std::string& siteName, const std::string& settings) {
  try {
    if (!IsIIS7Available()) return true;
    pugi::xml_document saved;
    const std::string text = FromHex(settings);
    if (!text.empty() && !saved.load_buffer(text.data(), text.size())) {
      throw EIISLibraryError("The saved IIS settings are damaged");
    }
    platform::AppHostConfig config = platform::AppHostConfig::Load();
    if (PutBackLocations(config, siteName, saved.child("locations"))) config.Commit();
    return true;
  } catch (const std::exception& failure) {
    TraceFailure(failure);
    return false;
  }
}

std::string IISSaveParts(const IISChangeScope& scope) {
  pugi::xml_document saved;
  pugi::xml_node parts = saved.append_child("parts");
  if (IsIIS7Available()) {
    parts.append_attribute("road") = "7";
    const platform::AppHostConfig config = platform::AppHostConfig::Load();
    const pugi::xml_node site = config.SiteById(scope.siteId);
    if (!scope.wholeSite && scope.folderApplication) {
      if (site) {
        const pugi::xml_node first = site.child("application");
        const std::string path = scope.ownApplication ? "/" + WithoutSlashes(scope.folder)
                                                      : first.attribute("path").value();
        pugi::xml_node savedApplication = parts.append_child("application");
        savedApplication.append_attribute("site") = std::to_string(scope.siteId).c_str();
        savedApplication.append_attribute("path") = path.c_str();
        // A folder in the site's application shares that with the site's other folders (another
        // product's, say): its undo puts back its own folder only.
        if (!scope.ownApplication) {
          savedApplication.append_attribute("folder") =
              ("/" + WithoutSlashes(scope.folder)).c_str();
        }
        if (pugi::xml_node now = ApplicationByPath(site, path)) savedApplication.append_copy(now);
      }
    } else if (scope.wholeSite || scope.siteElement) {
      pugi::xml_node savedSite = parts.append_child("site");
      savedSite.append_attribute("id") = std::to_string(scope.siteId).c_str();
      // A change of the site's settings leaves its folders alone: those made since (another
      // product's, say) stay when it is taken back.
      if (!scope.wholeSite) savedSite.append_attribute("settings") = true;
      if (site) savedSite.append_copy(site);
    }
    const std::string name = site ? site.attribute("name").value() : "";
    const auto saveLocations = [&](const std::string& siteName, const std::string* path) {
      if (siteName.empty()) return;
      pugi::xml_node list = parts.append_child("locations");
      list.append_attribute("name") = siteName.c_str();
      if (path) list.append_attribute("path") = path->c_str();
      for (pugi::xml_node location : config.SiteLocations(siteName)) {
        if (!path || SamePath(location, *path)) list.append_copy(location);
      }
    };
    if (scope.wholeSite) {
      saveLocations(name, nullptr);
      if (!platform::AsciiEqualsIgnoringCase(name, scope.newSiteName))
        saveLocations(scope.newSiteName, nullptr);
    } else if (!name.empty()) {
      const std::string folder = WithoutSlashes(scope.folder);
      const std::string path = folder.empty() ? name : name + "/" + folder;
      saveLocations(name, &path);
    }
    if (!scope.pool.empty()) {
      pugi::xml_node savedPool = parts.append_child("pool");
      savedPool.append_attribute("name") = scope.pool.c_str();
      if (pugi::xml_node now = PoolByName(config, scope.pool)) savedPool.append_copy(now);
    }
  } else {
    if (!platform::IisInstalled()) return {};
    parts.append_attribute("road") = "6";
    std::vector<std::pair<std::string, bool>> scopes;
    if (scope.wholeSite) {
      scopes = {{SiteKey(scope.siteId), true}, {"/LM/W3SVC", false}};
    } else if (scope.ofSite) {
      scopes = {{SiteKey(scope.siteId), false}};
    } else {
      scopes = {{SiteKey(scope.siteId) + "/" + IISFolderPath(scope.folder), scope.folderTree}};
    }
    if (!scope.pool.empty()) scopes.emplace_back(PoolKey(scope.pool), true);
    for (const auto& [location, tree] : scopes) {
      pugi::xml_node keys = parts.append_child("keys");
      keys.append_attribute("location") = location.c_str();
      keys.append_attribute("tree") = tree;
      keys.text() = platform::MetaBaseKeys(location, tree).c_str();
    }
  }
  std::ostringstream text;
  saved.save(text, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return ToHex(text.str());
}

bool IISRestoreParts(const std::string& savedText) {
  try {
    pugi::xml_document saved;
    const std::string text = FromHex(savedText);
    if (text.empty()) return true;
    if (!saved.load_buffer(text.data(), text.size())) {
      throw EIISLibraryError("The saved IIS settings are damaged");
    }
    const pugi::xml_node parts = saved.child("parts");
    const bool road7 = std::string_view(parts.attribute("road").value()) == "7";
    // Parts saved on the other road have nothing here to put back.
    if (road7 != IsIIS7Available()) return true;
    if (!road7) {
      for (pugi::xml_node keys : parts.children("keys")) {
        platform::RestoreMetaBaseKeys(keys.attribute("location").value(),
                                      keys.attribute("tree").as_bool(), keys.text().get());
      }
      return true;
    }
    platform::AppHostConfig config = platform::AppHostConfig::Load();
    bool changed = false;
    for (pugi::xml_node part : parts.children()) {
      const std::string_view kind = part.name();
      if (kind == "site") {
        const pugi::xml_node now = config.SiteById(part.attribute("id").as_llong(-1));
        const pugi::xml_node sites = config.Sites();
        if (part.attribute("settings").as_bool() && now && part.first_child()) {
          KeepFoldersMadeSince(part.first_child(), now);
        }
        changed = PutBackElement(sites, now, part) || changed;
      } else if (kind == "application") {
        // A site deleted since has no application to put back.
        const pugi::xml_node site = config.SiteById(part.attribute("site").as_llong(-1));
        if (site) {
          const pugi::xml_node now = ApplicationByPath(site, part.attribute("path").value());
          if (const pugi::xml_attribute folder = part.attribute("folder")) {
            // Only the folder's own element; an application gone since has none to put back.
            if (now) {
              const pugi::xml_node old = part.first_child();
              pugi::xml_document oldDirectory;
              if (old) {
                if (pugi::xml_node found = DirectoryByPath(old, folder.value())) {
                  oldDirectory.append_copy(found);
                }
              }
              changed = PutBackElement(now, DirectoryByPath(now, folder.value()), oldDirectory) ||
                        changed;
            }
          } else {
            changed = PutBackElement(site, now, part) || changed;
          }
        }
      } else if (kind == "locations") {
        const pugi::xml_attribute path = part.attribute("path");
        changed =
            PutBackLocations(config, part.attribute("name").value(), part,
                             path ? std::optional<std::string_view>(path.value()) : std::nullopt) ||
            changed;
      } else if (kind == "pool") {
        const pugi::xml_node now = PoolByName(config, part.attribute("name").value());
        pugi::xml_node pools =
            config.Section("system.applicationHost/applicationPools", platform::kAppHostLevel,
                           static_cast<bool>(part.first_child()));
        if (pools) changed = PutBackElement(pools, now, part) || changed;
      }
    }
    if (changed) config.Commit();
    return true;
  } catch (const std::exception& failure) {
    TraceFailure(failure);
    return false;
  }
}

namespace {

// IIS 7: the level ("Site" or "Site/folder") of the place's site; "" without the site.
std::string PropertyLevel(const platform::AppHostConfig& config, const IISPropertyPlace& place) {
  const pugi::xml_node site = config.SiteById(place.siteId);
  if (!site) return {};
  const std::string folder = WithoutSlashes(place.folder);
  const std::string name = site.attribute("name").value();
  return folder.empty() ? name : name + "/" + folder;
}

std::string MetaBasePropertyKey(const IISPropertyPlace& place) {
  return place.ofSite ? SiteKey(place.siteId)
                      : SiteKey(place.siteId) + "/" + IISFolderPath(place.folder);
}

// IIS 7: where the place's value lives, as the IIS 7 libraries write it: the element (made, with
// its parents, with `create`; null when there is none), the attribute, the attribute that names
// the element among its like ("" none) and the place's key (see IISPropertyKey).
struct PlaceNode {
  pugi::xml_node element;
  std::string attribute;
  std::string identity;
  std::string key;
};

pugi::xml_node ChildPath(pugi::xml_node node, std::string_view path, bool create) {
  std::size_t start = 0;
  while (node && start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string part(path.substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    pugi::xml_node child = node.child(part.c_str());
    if (!child && create) child = node.append_child(part.c_str());
    node = child;
  }
  return node;
}

PlaceNode FindPlaceNode(platform::AppHostConfig& config, const IISPropertyPlace& place,
                        bool create) {
  PlaceNode found;
  const pugi::xml_node site = config.SiteById(place.siteId);
  if (!site) return found;
  const std::string level =
      std::string(platform::kAppHostLevel) + "/" + PropertyLevel(config, place);
  if (!place.extended) {
    found.attribute = "value";
    found.identity = "key";
    found.key = "7|" + PropertyLevel(config, place) + "|" + place.name;
    pugi::xml_node settings = config.Section("appSettings", level, create);
    found.element = settings.find_child_by_attribute("add", "key", place.name.c_str());
    if (!found.element && settings && create) {
      found.element = settings.append_child("add");
      platform::SetAttribute(found.element, "key", place.name);
    }
    return found;
  }
  const std::optional<iis7::ExMapping> mapping = iis7::FindExMapping(place.name);
  if (!mapping || mapping->attribute.empty()) return found;  // a whole list, or nothing
  const bool server = mapping->section.starts_with("system.applicationHost");
  found.attribute = mapping->attribute;
  found.identity = mapping->keyValue.empty() ? "" : std::string(mapping->key);
  found.key = "7X|" + (server ? std::string() : PropertyLevel(config, place)) + "|" +
              std::string(mapping->section) + "|" + std::string(mapping->child) + "|" +
              std::string(mapping->keyValue) + "|" + found.attribute;
  pugi::xml_node node;
  if (mapping->section.empty()) {
    if (mapping->child == "application/virtualDirectory") {
      const std::string folder = WithoutSlashes(place.folder);
      const pugi::xml_node root = ApplicationByPath(site, "/");
      node = DirectoryByPath(root, "/" + folder);
      if (!node && !folder.empty())
        node = DirectoryByPath(ApplicationByPath(site, "/" + folder), "/");
    } else {
      node = ChildPath(site, mapping->child, create);
    }
  } else {
    std::string section(mapping->section);
    if (!mapping->child.empty()) section += "/" + std::string(mapping->child);
    node = config.Section(section, server ? std::string(platform::kAppHostLevel) : level, create);
  }
  if (node && !mapping->keyValue.empty()) {
    const std::string item(mapping->item), key(mapping->key), value(mapping->keyValue);
    pugi::xml_node chosen = node.find_child_by_attribute(item.c_str(), key.c_str(), value.c_str());
    if (!chosen && create) {
      chosen = node.append_child(item.c_str());
      platform::SetAttribute(chosen, key, value);
    }
    node = chosen;
  }
  found.element = node;
  return found;
}

// An element that holds nothing but what names it.
bool Bare(pugi::xml_node node, std::string_view identity) {
  if (node.first_child()) return false;
  for (pugi::xml_attribute attribute : node.attributes()) {
    const std::string_view name = attribute.name();
    if (name != identity && !(name == "path" && std::string_view(node.name()) == "location")) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string IISPropertyKey(const IISPropertyPlace& place) {
  if (IsIIS7Available()) {
    platform::AppHostConfig config = platform::AppHostConfig::Load();
    return platform::AsciiUpper(FindPlaceNode(config, place, false).key);
  }
  if (!platform::IisInstalled()) return {};
  return platform::AsciiUpper("6|" + MetaBasePropertyKey(place) + "|" + place.name);
}

std::optional<std::string> IISStoredProperty(const IISPropertyPlace& place) {
  if (!IsIIS7Available()) {
    return platform::MetaBaseOwnProperty(MetaBasePropertyKey(place), place.name);
  }
  platform::AppHostConfig config = platform::AppHostConfig::Load();
  const PlaceNode node = FindPlaceNode(config, place, false);
  const pugi::xml_attribute value = node.element.attribute(node.attribute.c_str());
  if (!value) return std::nullopt;
  return std::string(value.value());
}

std::string IISStoredForm(const IISPropertyPlace& place, const std::string& value) {
  // The extended library keeps a flag as the configuration spells it.
  if (place.extended && IsIIS7Available()) {
    if (platform::AsciiEqualsIgnoringCase(value, "TRUE")) return "true";
    if (platform::AsciiEqualsIgnoringCase(value, "FALSE")) return "false";
  }
  return value;
}

bool IISPutBackProperty(const IISPropertyPlace& place, const std::optional<std::string>& value) {
  try {
    if (!IsIIS7Available()) {
      platform::PutMetaBaseOwnProperty(MetaBasePropertyKey(place), place.name, value);
      return true;
    }
    platform::AppHostConfig config = platform::AppHostConfig::Load();
    PlaceNode node = FindPlaceNode(config, place, value.has_value());
    // The site went, or the place did: nothing of it to put back.
    if (!node.element) return true;
    if (value) {
      platform::SetAttribute(node.element, node.attribute, *value);
    } else {
      const pugi::xml_attribute attribute = node.element.attribute(node.attribute.c_str());
      if (!attribute) return true;
      node.element.remove_attribute(attribute);
      // The elements that held only this value go with it.
      std::string identity = node.identity;
      for (pugi::xml_node empty = node.element;
           empty && Bare(empty, identity) && std::string_view(empty.name()) != "site" &&
           std::string_view(empty.name()) != "configuration";) {
        pugi::xml_node parent = empty.parent();
        parent.remove_child(empty);
        empty = parent;
        identity.clear();
      }
    }
    config.Commit();
    return true;
  } catch (const std::exception& failure) {
    TraceFailure(failure);
    return false;
  }
}

IISStoreFile IISStore() {
  IISStoreFile store;
  if (IsIIS7Available()) {
    store.path = platform::kAppHostConfigPath;
  } else if (platform::IisInstalled()) {
    store.path = platform::kMetaBasePath;
  } else {
    return store;
  }
  const platform::ScopedFsRedirectionOff off;
  std::error_code ec;
  store.exists = std::filesystem::exists(HostPath(store.path), ec);
  if (store.exists) return store;
  for (std::string folder = store.path.substr(0, store.path.rfind('\\'));
       folder.find('\\') != std::string::npos && !std::filesystem::exists(HostPath(folder), ec);
       folder = folder.substr(0, folder.rfind('\\'))) {
    store.missingFolders.push_back(folder);
  }
  return store;
}

IISStoreDeletion IISDeleteFreshStore(const std::string& path,
                                     const std::vector<std::string>& folders,
                                     platform::WinError& error) {
  error = platform::kErrorSuccess;
  try {
    const platform::ScopedFsRedirectionOff off;
    const std::filesystem::path file = HostPath(path);
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
      // Read first for its error: the readers below tell a file they cannot read from a damaged
      // one only in their message.
      std::string bytes;
      error = platform::ReadWholeFile(path, bytes);
      if (error != platform::kErrorSuccess) return IISStoreDeletion::Failed;
      const bool fresh = platform::AsciiEqualsIgnoringCase(path, platform::kAppHostConfigPath)
                             ? platform::AppHostConfig::Load().HoldsOnlyDefaults()
                             : platform::MetaBaseHoldsOnlyDefaults();
      if (!fresh) return IISStoreDeletion::HoldsMore;
      error = platform::CheckFault(path);
      if (error == platform::kErrorSuccess && !std::filesystem::remove(file, ec) && ec) {
        error = platform::WinErrorFromErrno(ec.value());
      }
      if (error != platform::kErrorSuccess) return IISStoreDeletion::Failed;
      platform::ForgetHostFileAttributes(file);
    }
    for (const std::string& folder : folders) {
      // A folder that holds something now stays, with those above it.
      if (!std::filesystem::remove(HostPath(folder), ec) &&
          std::filesystem::exists(HostPath(folder), ec)) {
        break;
      }
    }
    return IISStoreDeletion::Deleted;
  } catch (const std::exception& failure) {
    // A damaged file is kept as one that holds more.
    TraceFailure(failure);
    return IISStoreDeletion::HoldsMore;
  }
}

bool IISSiteExists(std::int32_t siteId) {
  try {
    if (IsIIS7Available())
      return static_cast<bool>(platform::AppHostConfig::Load().SiteById(siteId));
    Child(WebService(), "IIsWebServer", std::to_string(siteId));
    return true;
  } catch (const platform::ComError& error) {
    return error.HResultCode() != platform::kEAdsPathNotFound;
  } catch (const std::exception&) {
    return true;
  }
}

std::string IISFolderPath(const std::string& folder) {
  return folder.empty() ? "Root" : "Root/" + folder;
}

bool IsIIS7Available() {
  platform::Registry& registry = platform::MachineRegistry();
  platform::RegValue major, minor;
  if (registry.QueryValue(platform::RegRoot::LocalMachine, platform::kInetStpKey, "MajorVersion",
                          major) != platform::kErrorSuccess ||
      registry.QueryValue(platform::RegRoot::LocalMachine, platform::kInetStpKey, "MinorVersion",
                          minor) != platform::kErrorSuccess ||
      major.type != platform::kRegDword || minor.type != platform::kRegDword) {
    return false;
  }
  if (static_cast<std::uint64_t>(major.AsDword()) * 10 + minor.AsDword() <= 69) return false;
  if (!IISLibrariesWritten) {
    WriteIISHelpers(IISHelperFolder);
    IISLibrariesWritten = true;
  }
  return true;
}

void WriteIISHelpers(std::string_view folder) {
  if (folder.empty()) throw EIISLibraryError("No support folder for the IIS libraries");
  std::string standard = WithBackslash(folder) + iis7::kLibraryName;
  std::string extended = WithBackslash(folder) + iis7::kLibraryExName;
  WriteNewFile(standard, IISLibraryResource());
  IISLibraryPath = standard;
  WriteNewFile(extended, IISLibraryExResource());
  IISLibraryExPath = extended;
}

void DeleteIISHelpers() {
  if (!IISLibrariesWritten) return;
  for (const std::string& path : {IISLibraryPath, IISLibraryExPath}) {
    std::filesystem::path host;
    std::error_code ec;
    if (platform::ToHostPath(path, host) == platform::kErrorSuccess) {
      std::filesystem::remove(host, ec);
    }
  }
  IISLibrariesWritten = false;
}

bool IISCreateSite(const std::string& comment, const std::string& siteId, const std::string& ip,
                   const std::string& hostHeader, const std::string& port,
                   const std::string& securePort, std::int32_t connectionTimeout, bool keepAlive,
                   bool logging, bool enableAsp, bool enableExe, bool unlimitedConnections,
                   bool libraryFlag, std::int32_t maxConnections, std::int32_t serverSize) {
  if (IsIIS7Available()) {
    return CallExport<CreateIISSiteFn>(false, "CreateIISSite", false, [&](CreateIISSiteFn fn) {
      return fn(comment.c_str(), siteId.c_str(), ip.c_str(), hostHeader.c_str(), port.c_str(),
                securePort.c_str(), connectionTimeout, keepAlive, logging, enableAsp, enableExe,
                unlimitedConnections, libraryFlag, maxConnections, serverSize) != 0;
    });
  }
  try {
    std::int32_t id = 0;
    if (!ParseInt(siteId, id)) id = IISGetUniqueSiteId();
    std::shared_ptr<Dispatch> service = WebService();
    std::shared_ptr<Dispatch> site = OpenOrCreate(service, "IIsWebServer", std::to_string(id));
    Put(site, "ServerComment", Variant(comment));
    if (!port.empty()) Put(site, "ServerBindings", Variant(ip + ":" + port + ":" + hostHeader));
    if (!securePort.empty()) {
      Put(site, "SecureBindings", Variant(ip + ":" + securePort + ":" + hostHeader));
    }
    Put(site, "ConnectionTimeout", Variant(connectionTimeout));
    Put(site, "AllowKeepAlive", Variant(keepAlive));
    if (logging) {
      Put(site, "LogType", Variant(1));
      Put(site, "DontLog", Variant(false));
    } else {
      Put(site, "LogType", Variant(0));
    }
    // Enabling ASP or executables may fail without failing the site.
    if (enableAsp) {
      try {
        service->Call("EnableWebServiceExtension", {Variant("ASP")});
      } catch (const platform::ComError&) {
      }
    }
    if (enableExe) {
      try {
        service->Call("EnableExtensionFile", {Variant("*.exe")});
      } catch (const platform::ComError&) {
      }
    }
    if (enableAsp || enableExe) service->Call("SetInfo");
    Put(site, "MaxConnections", Variant(unlimitedConnections ? -1 : maxConnections));
    Put(site, "ServerSize", Variant(serverSize));
    site->Call("SetInfo");
    return true;
  } catch (const std::exception& failure) {
    TraceFailure(failure);
    return false;
  }
}

bool IISCreateSiteFolder(const std::string& folder, std::int32_t siteId, const std::string& path,
                         std::string appPool, const std::string& mimeMap, bool authBasic,
                         bool authNtlm, bool authAnonymous, const std::string& footer,
                         const std::string& defaultDoc, bool enableDefaultDoc,
                         std::int32_t executeLevel, std::int32_t appMode, bool contentIndexed,
                         bool logging, bool dirBrowsing, bool accessWrite, bool accessRead,
                         bool accessSource) {
  if (IsIIS7Available()) {
    return CallExport<CreateIISSiteFolderFn>(
        false, "CreateIISSiteFolder", false, [&](CreateIISSiteFolderFn fn) {
          return fn(folder.c_str(), siteId, path.c_str(), appPool.c_str(), mimeMap.c_str(),
                    authBasic, authNtlm, authAnonymous, footer.c_str(), defaultDoc.c_str(),
                    enableDefaultDoc, executeLevel, appMode, contentIndexed, logging, dirBrowsing,
                    accessWrite, accessRead, accessSource) != 0;
        });
  }
  try {
    std::shared_ptr<Dispatch> service = WebService();
    std::shared_ptr<Dispatch> site = Child(service, "IIsWebServer", std::to_string(siteId));
    std::shared_ptr<Dispatch> directory =
        OpenOrCreate(site, "IIsWebVirtualDir", IISFolderPath(folder));
    Put(directory, "Path", Variant(path));
    Put(directory, "AccessSource", Variant(accessSource));
    Put(directory, "AccessRead", Variant(accessRead));
    Put(directory, "AccessWrite", Variant(accessWrite));
    Put(directory, "EnableDirBrowsing", Variant(dirBrowsing));
    Put(directory, "DontLog", Variant(!logging));
    Put(directory, "ContentIndexed", Variant(contentIndexed));
    std::string friendlyName = appPool;
    if (!appPool.empty()) {
      try {
        std::shared_ptr<Dispatch> pools = Child(service, "IISApplicationPools", "AppPools");
        try {
          Child(pools, "IISApplicationPool", appPool);
        } catch (const platform::ComError&) {
          pools->Call("Create", {Variant("IISApplicationPool"), Variant(appPool)})
              .ToObject()
              ->Call("SetInfo");
        }
      } catch (const platform::ComError&) {
        appPool.clear();
      }
      if (!appPool.empty()) Put(directory, "AppPoolId", Variant(appPool));
    }
    if (appMode != 0) {
      std::int32_t mode = appMode == 1 ? 0 : appMode == 3 ? 1 : 2;
      directory->Call("AppCreate2", {Variant(mode)});
      Put(directory, "AppFriendlyName", Variant(friendlyName));
    }
    Put(directory, "AccessScript", Variant(executeLevel > 0));
    Put(directory, "AccessExecute", Variant(executeLevel > 1));
    Put(directory, "EnableDefaultDoc", Variant(enableDefaultDoc));
    Put(directory, "DefaultDoc", Variant(defaultDoc));
    Put(directory, "EnableDocFooter", Variant(!footer.empty()));
    if (!footer.empty()) Put(directory, "DefaultDocFooter", Variant(footer));
    Put(directory, "AuthAnonymous", Variant(authAnonymous));
    Put(directory, "AuthNTLM", Variant(authNtlm));
    Put(directory, "AuthBasic", Variant(authBasic));
    directory->Call("SetInfo");
    if (!mimeMap.empty()) {
      std::size_t start = 0;
      while (start <= mimeMap.size()) {
        std::size_t end = mimeMap.find(',', start);
        if (end == std::string::npos) end = mimeMap.size();
        std::string entry = mimeMap.substr(start, end - start);
        start = end + 1;
        if (entry.empty()) continue;
        std::size_t equals = entry.find('=');
        std::string extension = entry.substr(0, equals);
        std::string type = equals == std::string::npos ? "" : entry.substr(equals + 1);
        std::string current;
        try {
          current = directory->Call("Get", {Variant("MimeMap")}).ToString();
        } catch (const platform::ComError&) {
        }
        std::string line = extension + "," + type;
        Put(directory, "MimeMap", Variant(current.empty() ? line : current + "\n" + line));
        directory->Call("SetInfo");
      }
    }
    return true;
  } catch (const std::exception& failure) {
    TraceFailure(failure);
    return false;
  }
}

bool IISDeleteSite(std::int32_t siteId) {
  if (IsIIS7Available()) {
    return CallExport<DeleteIISSiteFn>(false, "DeleteIISSite", false,
                                       [&](DeleteIISSiteFn fn) { return fn(siteId) != 0; });
  }
  try {
    WebService()->Call("Delete", {Variant("IIsWebServer"), Variant(std::to_string(siteId))});
    return true;
  } catch (const std::exception& failure) {
    TraceFailure(failure);
    return false;
  }
}

bool IISDeleteSiteFolder(std::int32_t siteId, const std::string& folder) {
  if (IsIIS7Available()) {
    return CallExport<DeleteIISSiteFolderFn>(
        false, "DeleteIISSiteFolder", false,
        [&](DeleteIISSiteFolderFn fn) { return fn(siteId, folder.c_str()) != 0; });
  }
  try {
    Child(WebService(), "IIsWebServer", std::to_string(siteId))
        ->Call("Delete", {Variant("IIsWebVirtualDir"), Variant(IISFolderPath(folder))});
    return true;
  } catch (const std::exception& failure) {
    TraceFailure(failure);
    return false;
  }
}

bool IISControlSite(std::int32_t siteId, std::int32_t action) {
  if (IsIIS7Available()) {
    return CallExport<ControlIISSiteFn>(false, "ControlIISSite", false, [&](ControlIISSiteFn fn) {
      return fn(siteId, action) != 0;
    });
  }
  if (IISGetSiteState(siteId) == -1) return false;
  try {
    std::shared_ptr<Dispatch> site = Child(WebService(), "IIsWebServer", std::to_string(siteId));
    if (action > 1) site->Call("Start");
    static constexpr const char* kVerbs[] = {"Start", "Stop", "Pause", "Continue"};
    if (action >= 0 && action <= 3) site->Call(kVerbs[action]);
    return true;
  } catch (const std::exception& failure) {
    TraceFailure(failure);
    return false;
  }
}

std::int32_t IISGetSiteState(std::int32_t siteId) {
  if (IsIIS7Available()) {
    return CallExport<GetIISSiteStateFn>(false, "GetIISSiteState", -1, [&](GetIISSiteStateFn fn) {
      std::int32_t state = -1;
      return fn(siteId, &state) != 0 ? state : -1;
    });
  }
  try {
    return Child(WebService(), "IIsWebServer", std::to_string(siteId))
        ->Call("Get", {Variant("Status")})
        .ToI4();
  } catch (const std::exception& failure) {
    TraceFailure(failure);
    return -1;
  }
}

std::string IISGetSiteList() {
  if (IsIIS7Available()) {
    return CallExport<GetIISSiteListFn>(
        false, "GetIISSiteList", std::string(), [&](GetIISSiteListFn fn) {
          std::vector<char> buffer(iis7::kTextBufferSize, '\0');
          return fn(buffer.data(), iis7::kTextBufferSize) != 0 ? BufferText(buffer) : std::string();
        });
  }
  std::string list;
  try {
    bool first = true;
    ForEachServer([&](const std::shared_ptr<Dispatch>& server) {
      std::string name = server->Call("Get", {Variant("ServerComment")}).ToString();
      list += (first ? "" : "$NEWLINE$") + name;
      first = false;
      return true;
    });
  } catch (const std::exception& failure) {
    TraceFailure(failure);
  }
  return list;
}

std::int32_t IISGetSiteIndex(const std::string& siteName) {
  if (IsIIS7Available()) {
    return CallExport<GetIISSiteIndexFn>(false, "GetIISSiteIndex", 0, [&](GetIISSiteIndexFn fn) {
      std::int32_t index = 0;
      return fn(siteName.c_str(), &index) != 0 ? index : 0;
    });
  }
  std::int32_t index = 0;
  try {
    ForEachServer([&](const std::shared_ptr<Dispatch>& server) {
      if (server->Call("Get", {Variant("ServerComment")}).ToString() != siteName) return true;
      index = server->Get("Name").ToI4();
      return false;
    });
  } catch (const std::exception&) {
    return 0;
  }
  return index;
}

bool IISGetProperty(std::int32_t siteId, bool ofSite, const std::string& folder,
                    const std::string& propertyName, std::string& value, bool useEx) {
  if (IsIIS7Available()) {
    value.clear();
    return CallExport<GetIISPropertyFn>(useEx, useEx ? "GetIISPropertyEx" : "GetIISProperty", false,
                                        [&](GetIISPropertyFn fn) {
                                          std::vector<char> buffer(iis7::kTextBufferSize, '\0');
                                          if (fn(siteId, folder.c_str(), propertyName.c_str(),
                                                 buffer.data(), iis7::kTextBufferSize) == 0) {
                                            return false;
                                          }
                                          value = BufferText(buffer);
                                          return true;
                                        });
  }
  try {
    value = PropertyOwner(siteId, ofSite, folder)->Call("Get", {Variant(propertyName)}).ToString();
    return true;
  } catch (const std::exception& failure) {
    TraceFailure(failure);
    value = kIISPropertyError;
    return false;
  }
}

bool IISSetProperty(std::int32_t siteId, bool ofSite, const std::string& folder,
                    const std::string& propertyName, const std::string& value, bool useEx) {
  if (IsIIS7Available()) {
    return CallExport<SetIISPropertyFn>(
        useEx, useEx ? "SetIISPropertyEx" : "SetIISProperty", false, [&](SetIISPropertyFn fn) {
          return fn(siteId, folder.c_str(), propertyName.c_str(), value.c_str()) != 0;
        });
  }
  try {
    std::shared_ptr<Dispatch> owner = PropertyOwner(siteId, ofSite, folder);
    Put(owner, propertyName.c_str(), Variant(value));
    owner->Call("SetInfo");
    return true;
  } catch (const std::exception& failure) {
    TraceFailure(failure);
    return false;
  }
}

std::string IISGetAnonUser() {
  if (IsIIS7Available()) {
    return CallExport<GetIISAnonUserFn>(
        false, "GetIISAnonUser", std::string(), [&](GetIISAnonUserFn fn) {
          std::vector<char> buffer(iis7::kTextBufferSize, '\0');
          return fn(buffer.data(), iis7::kTextBufferSize) != 0 ? BufferText(buffer) : std::string();
        });
  }
  try {
    std::int32_t id = IISGetUniqueSiteId();
    if (id == -1) return {};
    std::shared_ptr<Dispatch> service = WebService();
    std::shared_ptr<Dispatch> scratch =
        service->Call("Create", {Variant("IIsWebServer"), Variant(std::to_string(id))}).ToObject();
    scratch->Call("SetInfo");
    std::string user;
    try {
      user = scratch->Call("Get", {Variant("AnonymousUserName")}).ToString();
    } catch (const std::exception&) {
    }
    service->Call("Delete", {Variant("IIsWebServer"), Variant(std::to_string(id))});
    return user;
  } catch (const std::exception&) {
    return {};
  }
}

std::int32_t IISGetUniqueSiteId() {
  if (IsIIS7Available()) {
    return CallExport<GetIISUniqueAccountIDFn>(false, "GetIISUniqueAccountID", -1,
                                               [&](GetIISUniqueAccountIDFn fn) {
                                                 std::int32_t id = -1;
                                                 return fn(&id) != 0 ? id : -1;
                                               });
  }
  try {
    std::shared_ptr<Dispatch> service = WebService();
    for (std::int32_t id = 1; id < INT32_MAX; ++id) {
      try {
        Child(service, "IIsWebServer", std::to_string(id));
      } catch (const platform::ComError&) {
        return id;
      }
    }
  } catch (const std::exception&) {
  }
  return -1;
}

}  // namespace qov::actions
