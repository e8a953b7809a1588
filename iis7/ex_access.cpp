// GetIISPropertyEx / SetIISPropertyEx: metabase names read and written in the configuration that
// ex_properties.h maps them to.

#include <pugixml.hpp>

#include "iis7/ex_properties.h"
#include "iis7/iis7_ops.h"
#include "platform/iis/app_host_config.h"
#include "platform/iis/iis_secret.h"
#include "platform/text/text.h"

namespace qov::iis7 {

using platform::AppHostConfig;
using platform::AsciiEqualsIgnoringCase;
using platform::SetAttribute;

namespace {

std::string Trimmed(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

pugi::xml_node ChildPath(pugi::xml_node node, std::string_view path, bool create) {
  for (const std::string& part : Split(path, '/')) {
    if (part.empty() || !node) continue;
    pugi::xml_node child = node.child(part.c_str());
    if (!child && create) child = node.append_child(part.c_str());
    node = child;
  }
  return node;
}

pugi::xml_node WithPath(pugi::xml_node parent, const char* element, std::string_view path) {
  for (pugi::xml_node child : parent.children(element)) {
    if (AsciiEqualsIgnoringCase(child.attribute("path").value(), path)) return child;
  }
  return {};
}

// The virtual directory that serves a folder of the site ("" = its root).
pugi::xml_node FolderDirectory(pugi::xml_node site, const std::string& folder) {
  pugi::xml_node root = WithPath(site, "application", "/");
  if (folder.empty()) return WithPath(root, "virtualDirectory", "/");
  std::string path = "/" + folder;
  if (pugi::xml_node directory = WithPath(root, "virtualDirectory", path)) return directory;
  return WithPath(WithPath(site, "application", path), "virtualDirectory", "/");
}

bool IsServerSection(const ExMapping& mapping) {
  return mapping.section.starts_with("system.applicationHost");
}

pugi::xml_node Element(AppHostConfig& config, pugi::xml_node site, const std::string& folder,
                       const ExMapping& mapping, const std::string& level, bool create) {
  pugi::xml_node node;
  if (mapping.section.empty()) {
    node = mapping.child == "application/virtualDirectory" ? FolderDirectory(site, folder)
                                                           : ChildPath(site, mapping.child, create);
  } else {
    std::string section(mapping.section);
    if (!mapping.child.empty()) section += "/" + std::string(mapping.child);
    node = config.Section(section, level, create);
  }
  if (node && !mapping.keyValue.empty()) {
    std::string item(mapping.item), key(mapping.key), value(mapping.keyValue);
    pugi::xml_node chosen = node.find_child_by_attribute(item.c_str(), key.c_str(), value.c_str());
    if (!chosen && create) {
      chosen = node.append_child(item.c_str());
      SetAttribute(chosen, key, value);
    }
    node = chosen;
  }
  return node;
}

std::string CollectionText(pugi::xml_node node, const ExMapping& mapping) {
  std::string text;
  std::string item(mapping.item);
  for (pugi::xml_node entry : node.children(item.c_str())) {
    if (!text.empty()) text += ";";
    std::string pieces;
    for (pugi::xml_attribute attribute : entry.attributes()) {
      if (!pieces.empty()) pieces += ",";
      pieces += std::string(attribute.name()) + "=" + attribute.value();
    }
    text += pieces;
  }
  return text;
}

void ReplaceCollection(pugi::xml_node node, const ExMapping& mapping, const std::string& text) {
  std::string item(mapping.item);
  while (pugi::xml_node entry = node.child(item.c_str())) node.remove_child(entry);
  for (const std::string& itemText : Split(text, ';')) {
    if (Trimmed(itemText).empty()) continue;
    pugi::xml_node entry = node.append_child(item.c_str());
    for (const std::string& piece : Split(itemText, ',')) {
      std::size_t equals = piece.find('=');
      std::string name =
          equals == std::string::npos ? std::string(mapping.key) : Trimmed(piece.substr(0, equals));
      std::string value = equals == std::string::npos ? Trimmed(piece) : piece.substr(equals + 1);
      if (!platform::IsXmlName(name)) throw Iis7Error("Invalid attribute name " + name);
      SetAttribute(entry, name, value);
    }
  }
}

std::string ConfigValue(const std::string& value) {
  if (AsciiEqualsIgnoringCase(value, "TRUE")) return "true";
  if (AsciiEqualsIgnoringCase(value, "FALSE")) return "false";
  return value;
}

template <class Fn>
auto WithSite(std::int64_t siteId, Fn&& fn) {
  try {
    AppHostConfig config = AppHostConfig::Load();
    pugi::xml_node site = config.SiteById(siteId);
    if (!site) throw Iis7Error("No site has the id " + std::to_string(siteId));
    return fn(config, site);
  } catch (const platform::IisConfigError& error) {
    throw Iis7Error(error.what());
  }
}

std::string LevelOf(pugi::xml_node site, const std::string& folder) {
  std::string level = std::string(platform::kAppHostLevel) + "/" + site.attribute("name").value();
  return folder.empty() ? level : level + "/" + folder;
}

}  // namespace

std::string GetPropertyEx(std::int64_t siteId, const std::string& folder, const std::string& name) {
  std::optional<ExMapping> mapping = FindExMapping(name);
  if (!mapping || platform::IsIisSecretProperty(name)) throw Iis7Error(kPropertyNotFound);
  return WithSite(siteId, [&](AppHostConfig& config, pugi::xml_node site) {
    std::vector<std::string> levels =
        IsServerSection(*mapping) ? std::vector<std::string>{std::string(platform::kAppHostLevel)}
                                  : AppHostConfig::LevelChain(LevelOf(site, folder));
    if (mapping->section.empty()) levels.resize(1);
    for (const std::string& level : levels) {
      pugi::xml_node node = Element(config, site, folder, *mapping, level, false);
      if (!node) continue;
      if (mapping->attribute.empty()) return CollectionText(node, *mapping);
      std::string attribute(mapping->attribute);
      if (pugi::xml_attribute value = node.attribute(attribute.c_str())) {
        return std::string(value.value());
      }
    }
    throw Iis7Error(kPropertyNotFound);
  });
}

void SetPropertyEx(std::int64_t siteId, const std::string& folder, const std::string& name,
                   const std::string& value) {
  std::optional<ExMapping> mapping = FindExMapping(name);
  if (!mapping) throw Iis7Error(kPropertyNotFound);
  std::string stored =
      platform::IsIisSecretProperty(name) ? platform::HashIisSecret(value) : ConfigValue(value);
  WithSite(siteId, [&](AppHostConfig& config, pugi::xml_node site) {
    std::string level =
        IsServerSection(*mapping) ? std::string(platform::kAppHostLevel) : LevelOf(site, folder);
    pugi::xml_node node = Element(config, site, folder, *mapping, level, true);
    if (!node) throw Iis7Error(kPropertyNotFound);
    if (mapping->attribute.empty()) {
      ReplaceCollection(node, *mapping, stored);
    } else {
      SetAttribute(node, mapping->attribute, stored);
    }
    config.Commit();
    return 0;
  });
}

}  // namespace qov::iis7
