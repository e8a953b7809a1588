#pragma once
// The metabase property names that the extended library's GetIISPropertyEx / SetIISPropertyEx
// understand, and the configuration each maps to.
//
// A name maps to one attribute of a configuration element, or to a whole collection. A section
// of system.webServer is read at the folder's level, or inherited from the nearest level above
// that sets it (site, then server), as IIS reads its effective configuration; it is written at
// the folder's level. A section of system.applicationHost lives at the server level. Site
// entries sit on the site's own element (or a child of it: limits, logFile, bindings, the root
// folder's virtual directory).
//
// A collection reads as text: its items separated by ";", each item its attributes as
// name=value separated by "," (an item's piece without "=" sets the collection's key attribute,
// so "default.htm;index.htm" is a default-document list). Writing such a text replaces the
// collection's items. Values holding ";" or "," cannot pass through this text.

#include <optional>
#include <string_view>

namespace qov::iis7 {

struct ExMapping {
  std::string_view name;       // the metabase name; a trailing "*" matches any ending
  std::string_view section;    // "" for a site entry
  std::string_view child;      // elements below the section or site element, "/" between
  std::string_view attribute;  // "" for a collection
  std::string_view item;       // a collection's item element, or the element a filter picks
  std::string_view key;        // a collection's key attribute; or the filter's attribute
  std::string_view keyValue;   // the filter's value ("" for a collection)
};

// The mapping of a metabase name (case ignored); nothing when it has none.
std::optional<ExMapping> FindExMapping(std::string_view name);

}  // namespace qov::iis7
