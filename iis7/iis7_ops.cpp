#include "iis7/iis7_ops.h"

#include <charconv>
#include <cstdio>
#include <pugixml.hpp>

#include "platform/iis/app_host_config.h"
#include "platform/text/text.h"

namespace qov::iis7 {

using platform::AppHostConfig;
using platform::ChildOrCreate;
using platform::SetAttribute;

namespace {

constexpr const char* kWwwRoot = "%systemdrive%\\inetpub\\wwwroot\\";

const char* Flag(bool value) { return value ? "true" : "false"; }

bool ParseDecimal(const std::string& text, std::int64_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

pugi::xml_node RequireSite(AppHostConfig& config, std::int64_t siteId) {
  pugi::xml_node site = config.SiteById(siteId);
  if (!site) throw Iis7Error("No site has the id " + std::to_string(siteId));
  return site;
}

std::string SiteLevel(pugi::xml_node site) {
  return std::string(platform::kAppHostLevel) + "/" + site.attribute("name").value();
}

std::string FolderLevel(pugi::xml_node site, const std::string& folder) {
  std::string level = SiteLevel(site);
  std::string rest = folder;
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  return rest.empty() ? level : level + "/" + rest;
}

pugi::xml_node ChildWithPath(pugi::xml_node parent, const char* element, std::string_view path) {
  for (pugi::xml_node child : parent.children(element)) {
    if (platform::AsciiEqualsIgnoringCase(child.attribute("path").value(), path)) return child;
  }
  return {};
}

// Wraps the configuration errors, which the exports treat like any other failure.
template <class Fn>
auto Guarded(Fn&& fn) {
  try {
    return fn();
  } catch (const platform::IisConfigError& error) {
    throw Iis7Error(error.what());
  }
}

}  // namespace

std::string FormatConnectionTimeout(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

std::int32_t SiteStateFromOutput(const std::string& output) {
  std::string state = output;
  // The tool ends its answer with a line break.
  while (!state.empty() && (state.back() == '\n' || state.back() == '\r')) state.pop_back();
  if (state == "Started") return 0;
  if (state == "Stopped") return 1;
  return -1;
}

std::vector<std::string> ControlVerbs(std::int32_t action) {
  switch (action) {
    case 0:
      return {"start"};
    case 1:
      return {"stop"};
    case 2:
      return {"start", "stop"};
    case 3:
      return {"start", "start"};
    default:
      return action < 0 ? std::vector<std::string>{} : std::vector<std::string>{"start"};
  }
}

std::string AccessPolicy(bool source, bool read, bool write, std::int32_t executeLevel) {
  std::string policy;
  auto add = [&policy](bool granted, const char* name) {
    if (!granted) return;
    if (!policy.empty()) policy += ", ";
    policy += name;
  };
  add(source, "Source");
  add(read, "Read");
  add(write, "Write");
  add(executeLevel > 0, "Script");
  add(executeLevel > 1, "Execute");
  return policy;
}

std::vector<std::string> SplitCommaList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    std::size_t first = item.find_first_not_of(" \t");
    std::size_t last = item.find_last_not_of(" \t");
    if (first != std::string::npos) items.push_back(item.substr(first, last - first + 1));
    start = end + 1;
  }
  return items;
}

std::int64_t CreateSite(const SiteSpec& spec) {
  return Guarded([&] {
    AppHostConfig config = AppHostConfig::Load();
    std::int64_t id = 0;
    if (!ParseDecimal(spec.siteId, id)) id = config.FirstFreeSiteId();
    pugi::xml_node site = config.SiteById(id);
    bool isNew = !site;
    if (isNew) site = config.Sites().append_child("site");
    SetAttribute(site, "name", spec.comment);
    SetAttribute(site, "id", std::to_string(id));

    std::string physicalPath = kWwwRoot + spec.hostHeader;
    pugi::xml_node application = ChildWithPath(site, "application", "/");
    if (!application) {
      application = site.append_child("application");
      SetAttribute(application, "path", "/");
    }
    pugi::xml_node root = ChildWithPath(application, "virtualDirectory", "/");
    if (!root) {
      root = application.append_child("virtualDirectory");
      SetAttribute(root, "path", "/");
    }
    SetAttribute(root, "physicalPath", physicalPath);

    pugi::xml_node bindings = ChildOrCreate(site, "bindings");
    auto bind = [&bindings, &spec](const char* protocol, const std::string& port) {
      if (port.empty()) return;
      pugi::xml_node binding = bindings.find_child_by_attribute("binding", "protocol", protocol);
      if (!binding) binding = bindings.append_child("binding");
      SetAttribute(binding, "protocol", protocol);
      SetAttribute(binding, "bindingInformation", spec.ip + ":" + port + ":" + spec.hostHeader);
    };
    bind("http", spec.port);
    bind("https", spec.securePort);

    pugi::xml_node limits = ChildOrCreate(site, "limits");
    std::uint32_t maxConnections =
        spec.unlimitedConnections ? 4294967295u : static_cast<std::uint32_t>(spec.maxConnections);
    SetAttribute(limits, "maxConnections", std::to_string(maxConnections));
    SetAttribute(limits, "connectionTimeout", FormatConnectionTimeout(spec.connectionTimeout));
    SetAttribute(ChildOrCreate(site, "logFile"), "enabled", Flag(spec.logging));
    config.Commit();

    std::string level = std::string(platform::kAppHostLevel) + "/" + spec.comment;
    SetAttribute(config.Section("system.webServer/httpProtocol", level, true), "allowKeepAlive",
                 Flag(spec.keepAlive));
    pugi::xml_node logging = config.Section("system.webServer/httpLogging", level, true);
    SetAttribute(logging, "selectiveLogging", spec.logging ? "LogSuccessful" : "LogAll");
    SetAttribute(logging, "dontLog", Flag(!spec.logging));
    config.Commit();
    return id;
  });
}

void CreateSiteFolder(const FolderSpec& spec) {
  Guarded([&] {
    AppHostConfig config = AppHostConfig::Load();
    std::string folderPath = "/" + spec.folder;
    pugi::xml_node site = RequireSite(config, spec.siteId);

    pugi::xml_node application;
    if (spec.appMode != 0) {
      application = ChildWithPath(site, "application", folderPath);
      if (!application) {
        application = site.append_child("application");
        SetAttribute(application, "path", folderPath);
        pugi::xml_node root = application.append_child("virtualDirectory");
        SetAttribute(root, "path", "/");
        SetAttribute(root, "physicalPath", spec.path);
      }
    } else {
      application = site.child("application");
      if (!application) throw Iis7Error("The site has no application");
    }

    if (!spec.appPool.empty()) {
      SetAttribute(application, "applicationPool", spec.appPool);
      pugi::xml_node pools =
          config.Section("system.applicationHost/applicationPools", platform::kAppHostLevel, true);
      bool known = false;
      for (pugi::xml_node pool : pools.children("add")) {
        known = known || spec.appPool == pool.attribute("name").value();
      }
      if (!known) {
        pugi::xml_node pool = pools.append_child("add");
        SetAttribute(pool, "name", spec.appPool);
        SetAttribute(pool, "autoStart", "true");
      }
    }

    std::string directoryPath = spec.appMode != 0 ? "/" : folderPath;
    pugi::xml_node directory = ChildWithPath(application, "virtualDirectory", directoryPath);
    if (!directory) directory = application.append_child("virtualDirectory");
    SetAttribute(directory, "path", directoryPath);
    SetAttribute(directory, "physicalPath", spec.path);
    config.Commit();

    std::string level = FolderLevel(site, spec.folder);
    SetAttribute(
        config.Section("system.webServer/handlers", level, true), "accessPolicy",
        AccessPolicy(spec.accessSource, spec.accessRead, spec.accessWrite, spec.executeLevel));
    SetAttribute(config.Section("system.webServer/directoryBrowse", level, true), "enabled",
                 Flag(spec.dirBrowsing));
    SetAttribute(config.Section("system.webServer/httpLogging", level, true), "dontLog",
                 Flag(!spec.logging));

    pugi::xml_node defaultDocument =
        config.Section("system.webServer/defaultDocument", level, true);
    SetAttribute(defaultDocument, "enabled", Flag(spec.enableDefaultDoc));
    pugi::xml_node files = ChildOrCreate(defaultDocument, "files");
    while (files.first_child()) files.remove_child(files.first_child());
    files.append_child("clear");
    for (const std::string& name : SplitCommaList(spec.defaultDoc)) {
      SetAttribute(files.append_child("add"), "value", name);
    }

    pugi::xml_node staticContent = config.Section("system.webServer/staticContent", level, true);
    SetAttribute(staticContent, "enableDocFooter", Flag(!spec.footer.empty()));
    SetAttribute(staticContent, "defaultDocFooter", spec.footer);
    for (const std::string& entry : SplitCommaList(spec.mimeMap)) {
      std::size_t equals = entry.find('=');
      // The configuration refuses a map without a type, and a second map of one extension.
      if (equals == std::string::npos || equals == 0 || equals + 1 == entry.size()) continue;
      std::string extension = entry.substr(0, equals);
      bool mapped = false;
      for (pugi::xml_node map : staticContent.children("mimeMap")) {
        mapped = mapped || platform::AsciiEqualsIgnoringCase(map.attribute("fileExtension").value(),
                                                             extension);
      }
      if (mapped) continue;
      pugi::xml_node map = staticContent.append_child("mimeMap");
      SetAttribute(map, "fileExtension", extension);
      SetAttribute(map, "mimeType", entry.substr(equals + 1));
    }

    const std::string authentication = "system.webServer/security/authentication/";
    SetAttribute(config.Section(authentication + "anonymousAuthentication", level, true), "enabled",
                 Flag(spec.authAnonymous));
    SetAttribute(config.Section(authentication + "windowsAuthentication", level, true), "enabled",
                 Flag(spec.authNtlm));
    SetAttribute(config.Section(authentication + "basicAuthentication", level, true), "enabled",
                 Flag(spec.authBasic));
    config.Commit();
    return 0;
  });
}

void DeleteSite(std::int64_t siteId) {
  Guarded([&] {
    AppHostConfig config = AppHostConfig::Load();
    pugi::xml_node site = config.SiteById(siteId);
    if (site) {
      site.parent().remove_child(site);
      config.Commit();
    }
    return 0;
  });
}

void DeleteSiteFolder(std::int64_t siteId, const std::string& folder) {
  Guarded([&] {
    AppHostConfig config = AppHostConfig::Load();
    pugi::xml_node site = RequireSite(config, siteId);
    std::string folderPath = "/" + folder;
    for (pugi::xml_node application : site.children("application")) {
      std::string_view path = application.attribute("path").value();
      if (path == "/") {
        pugi::xml_node directory = ChildWithPath(application, "virtualDirectory", folderPath);
        if (directory) {
          application.remove_child(directory);
          config.Commit();
          return 0;
        }
      } else if (platform::AsciiEqualsIgnoringCase(path, folderPath)) {
        site.remove_child(application);
        config.Commit();
        return 0;
      }
    }
    return 0;
  });
}

namespace {

std::string SiteName(std::int64_t siteId) {
  return Guarded([&] {
    AppHostConfig config = AppHostConfig::Load();
    return std::string(RequireSite(config, siteId).attribute("name").value());
  });
}

}  // namespace

std::int32_t GetSiteState(std::int64_t siteId) {
  std::string name = SiteName(siteId);
  return SiteStateFromOutput(RunAppCmdTool({"list", "site", name, "/text:state"}));
}

void ControlSite(std::int64_t siteId, std::int32_t action) {
  std::string name = SiteName(siteId);
  GetSiteState(siteId);
  for (const std::string& verb : ControlVerbs(action)) RunAppCmdTool({verb, "site", name});
}

std::string GetSiteList() {
  return Guarded([] {
    AppHostConfig config = AppHostConfig::Load();
    std::string list;
    bool first = true;
    for (pugi::xml_node site : config.Sites().children("site")) {
      if (!first) list += "$NEWLINE$";
      list += site.attribute("name").value();
      first = false;
    }
    return list;
  });
}

std::int64_t GetSiteIndex(const std::string& name) {
  return Guarded([&] {
    AppHostConfig config = AppHostConfig::Load();
    pugi::xml_node site = config.SiteByName(name);
    return site ? site.attribute("id").as_llong(0) : 0LL;
  });
}

std::string GetAnonUser() {
  return Guarded([] {
    AppHostConfig config = AppHostConfig::Load();
    pugi::xml_node anonymous =
        config.Section("system.webServer/security/authentication/anonymousAuthentication",
                       platform::kAppHostLevel, false);
    return std::string(anonymous.attribute("userName").value());
  });
}

std::int64_t GetUniqueSiteId() {
  return Guarded([] { return AppHostConfig::Load().FirstFreeSiteId(); });
}

std::string GetProperty(std::int64_t siteId, const std::string& folder, const std::string& name) {
  return Guarded([&] {
    AppHostConfig config = AppHostConfig::Load();
    pugi::xml_node site = RequireSite(config, siteId);
    pugi::xml_node settings = config.Section("appSettings", FolderLevel(site, folder), false);
    for (pugi::xml_node entry : settings.children("add")) {
      if (name == entry.attribute("key").value())
        return std::string(entry.attribute("value").value());
    }
    throw Iis7Error(kPropertyNotFound);
  });
}

void SetProperty(std::int64_t siteId, const std::string& folder, const std::string& name,
                 const std::string& value) {
  Guarded([&] {
    AppHostConfig config = AppHostConfig::Load();
    pugi::xml_node site = RequireSite(config, siteId);
    pugi::xml_node settings = config.Section("appSettings", FolderLevel(site, folder), true);
    pugi::xml_node entry = settings.find_child_by_attribute("add", "key", name.c_str());
    if (!entry) {
      entry = settings.append_child("add");
      SetAttribute(entry, "key", name);
    }
    SetAttribute(entry, "value", value);
    config.Commit();
    return 0;
  });
}

}  // namespace qov::iis7
