#include "platform/iis/app_host_config.h"

#include <cstdint>
#include <fstream>
#include <sstream>

#include "platform/core/replace_file.h"
#include "platform/files/fs_redirection.h"
#include "platform/files/path_mapper.h"
#include "platform/text/text.h"

namespace qov::platform {

namespace {

constexpr const char* kDefaultConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<configuration>
  <system.applicationHost>
    <applicationPools>
      <add name="DefaultAppPool" autoStart="true" />
    </applicationPools>
    <sites>
      <site name="Default Web Site" id="1">
        <application path="/">
          <virtualDirectory path="/" physicalPath="%SystemDrive%\inetpub\wwwroot" />
        </application>
        <bindings>
          <binding protocol="http" bindingInformation="*:80:" />
        </bindings>
      </site>
    </sites>
  </system.applicationHost>
  <system.webServer>
    <security>
      <authentication>
        <anonymousAuthentication enabled="true" userName="IUSR" />
      </authentication>
    </security>
  </system.webServer>
</configuration>
)";

// The path below the server level ("Site/folder"), without slashes at either end; "" for the
// server itself.
std::string LocationOf(std::string_view configPath) {
  std::string path(configPath);
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (path.size() < kAppHostLevel.size() ||
      !AsciiEqualsIgnoringCase(std::string_view(path).substr(0, kAppHostLevel.size()),
                               kAppHostLevel) ||
      (path.size() > kAppHostLevel.size() && path[kAppHostLevel.size()] != '/')) {
    throw IisConfigError("Invalid configuration path: " + std::string(configPath));
  }
  std::string rest = path.substr(kAppHostLevel.size());
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  return rest;
}

pugi::xml_node FindLocation(pugi::xml_node root, std::string_view location) {
  for (pugi::xml_node node : root.children("location")) {
    std::string path = node.attribute("path").value();
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (AsciiEqualsIgnoringCase(path, location)) return node;
  }
  return {};
}

}  // namespace

std::filesystem::path AppHostConfigFile() {
  ScopedFsRedirectionOff off;
  std::filesystem::path host;
  if (ToHostPath(kAppHostConfigPath, host) != kErrorSuccess) {
    throw IisConfigError("The IIS configuration file has no place on this machine");
  }
  return host;
}

AppHostConfig AppHostConfig::Load() { return Load(AppHostConfigFile()); }

AppHostConfig AppHostConfig::Load(const std::filesystem::path& file) {
  AppHostConfig config;
  config.file_ = file;
  std::string text;
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in.good() && !in.eof()) {
      throw IisConfigError("Cannot read the IIS configuration " + file.string());
    }
    text = bytes.str();
  } else {
    text = kDefaultConfig;
  }
  pugi::xml_parse_result parsed = config.doc_.load_buffer(
      text.data(), text.size(), pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8);
  if (!parsed) {
    throw IisConfigError("The IIS configuration " + file.string() + " is damaged: " +
                         parsed.description() + " at offset " + std::to_string(parsed.offset));
  }
  if (std::string_view(config.doc_.document_element().name()) != "configuration") {
    throw IisConfigError("The IIS configuration " + file.string() +
                         " is damaged: its root element is not <configuration>");
  }
  return config;
}

std::string AppHostConfig::DefaultText() { return kDefaultConfig; }

pugi::xml_node AppHostConfig::Sites() {
  return ChildOrCreate(ChildOrCreate(Root(), "system.applicationHost"), "sites");
}

pugi::xml_node AppHostConfig::SiteById(long long id) const {
  pugi::xml_node sites = Root().child("system.applicationHost").child("sites");
  for (pugi::xml_node site : sites.children("site")) {
    if (site.attribute("id").as_llong(-1) == id) return site;
  }
  return {};
}

pugi::xml_node AppHostConfig::SiteByName(std::string_view name) const {
  pugi::xml_node sites = Root().child("system.applicationHost").child("sites");
  for (pugi::xml_node site : sites.children("site")) {
    if (name == site.attribute("name").value()) return site;
  }
  return {};
}

long long AppHostConfig::FirstFreeSiteId() const {
  for (long long id = 1;; ++id) {
    if (!SiteById(id)) return id;
  }
}

pugi::xml_node AppHostConfig::Section(std::string_view section, std::string_view configPath,
                                      bool create) {
  std::string location = LocationOf(configPath);
  pugi::xml_node node = Root();
  if (!location.empty()) {
    pugi::xml_node found = FindLocation(node, location);
    if (!found) {
      if (!create) return {};
      found = node.append_child("location");
      found.append_attribute("path") = location.c_str();
    }
    node = found;
  }
  std::size_t start = 0;
  while (start <= section.size()) {
    std::size_t end = section.find('/', start);
    if (end == std::string_view::npos) end = section.size();
    std::string part(section.substr(start, end - start));
    if (!part.empty()) {
      pugi::xml_node child = node.child(part.c_str());
      if (!child) {
        if (!create) return {};
        child = node.append_child(part.c_str());
      }
      node = child;
    }
    start = end + 1;
  }
  return node;
}

std::vector<std::string> AppHostConfig::LevelChain(std::string_view configPath) {
  std::string location = LocationOf(configPath);
  std::vector<std::string> chain;
  while (!location.empty()) {
    chain.push_back(std::string(kAppHostLevel) + "/" + location);
    std::size_t slash = location.rfind('/');
    location = slash == std::string::npos ? std::string() : location.substr(0, slash);
  }
  chain.emplace_back(kAppHostLevel);
  return chain;
}

std::vector<pugi::xml_node> AppHostConfig::SiteLocations(std::string_view name) const {
  std::vector<pugi::xml_node> found;
  if (name.empty()) return found;
  for (pugi::xml_node node : Root().children("location")) {
    const std::string_view path = node.attribute("path").value();
    if (path.size() >= name.size() && AsciiEqualsIgnoringCase(path.substr(0, name.size()), name) &&
        (path.size() == name.size() || path[name.size()] == '/')) {
      found.push_back(node);
    }
  }
  return found;
}

std::string AppHostConfig::Text() const {
  std::ostringstream out;
  doc_.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

bool AppHostConfig::HoldsOnlyDefaults() const {
  AppHostConfig fresh;
  fresh.doc_.load_string(kDefaultConfig, pugi::parse_default | pugi::parse_declaration);
  return fresh.Text() == Text();
}

void AppHostConfig::Commit() {
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  ec = ReplaceFileContents(file_, Text(), std::nullopt, ToWindowsPath(file_));
  if (ec) {
    throw IisConfigError("Cannot write the IIS configuration " + file_.string() + ": " +
                         ec.message());
  }
}

pugi::xml_node ChildOrCreate(pugi::xml_node parent, std::string_view name) {
  std::string key(name);
  pugi::xml_node child = parent.child(key.c_str());
  return child ? child : parent.append_child(key.c_str());
}

bool IsXmlName(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool other = (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!letter && !(i > 0 && other)) return false;
  }
  return true;
}

void SetAttribute(pugi::xml_node node, std::string_view name, std::string_view value) {
  std::string key(name);
  pugi::xml_attribute attribute = node.attribute(key.c_str());
  if (!attribute) attribute = node.append_attribute(key.c_str());
  attribute.set_value(std::string(value).c_str());
}

}  // namespace qov::platform
