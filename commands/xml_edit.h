#pragma once
// The element-path edits and reads of the XML commands over a pugixml document, apart from the
// files, so that each rule can be tried on a small document.
//
// An element path is "root\child\leaf": parts split at "\" (empty ones dropped), names compared
// exactly, a namespace prefix part of the name. Texts are the element's text content; its line
// feeds read as "$NEWLINE$".

#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qov::engine {

enum class TXmlOperation {
  AddOrUpdate = 0,
  UpdateExisting = 1,
  AddNew = 2,
  Delete = 3,
  RemoveAttributes = 4
};

// 1 to 4 name the operations; any other number adds or updates.
TXmlOperation XmlOperationOf(int number);

std::vector<std::string> SplitElementPath(std::string_view path);

// The text or attribute values of the elements at the path, last match first, joined by
// "$NEWLINE$"; '' when nothing matches.
std::string ReadXmlSetting(const pugi::xml_document& document, std::string_view path,
                           std::string_view attribute);

struct TXmlEdit {
  std::vector<std::string> Path;
  std::string Text;  // '' leaves the text alone
  std::vector<std::pair<std::string, std::string>> Attributes;
  TXmlOperation Operation = TXmlOperation::AddOrUpdate;
  bool AllMatches = false;
};

// Applies the edit; false when the document is to be left unsaved (the root does not match for
// an operation that changes only what exists, or the element to add exists already).
bool EditXmlDocument(pugi::xml_document& document, const TXmlEdit& edit);

// The element's text with line feeds as CR LF equals `text`, and its attributes are exactly the
// listed ones with the listed values.
bool XmlNodeMatches(const pugi::xml_node& element, std::string_view text,
                    const std::vector<std::pair<std::string, std::string>>& attributes);

}  // namespace qov::engine
