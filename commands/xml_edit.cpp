#include "commands/xml_edit.h"

#include "engine/script/runtime_services.h"

namespace qov::engine {
namespace {

// The text content: every text and CDATA node below the element, in document order.
std::string ElementText(const pugi::xml_node& element) {
  std::string text;
  for (pugi::xml_node node = element.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      text += node.value();
    } else if (node.type() == pugi::node_element) {
      text += ElementText(node);
    }
  }
  return text;
}

void SetElementText(pugi::xml_node& element, const std::string& text) {
  while (element.first_child()) element.remove_child(element.first_child());
  element.append_child(pugi::node_pcdata).set_value(text.c_str());
}

std::string Replace(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::size_t AttributeCount(const pugi::xml_node& element) {
  std::size_t count = 0;
  for (auto a = element.first_attribute(); a; a = a.next_attribute()) ++count;
  return count;
}

// The child elements of `parent` named `name`, last first.
std::vector<pugi::xml_node> ChildrenFromLast(const pugi::xml_node& parent,
                                             const std::string& name) {
  std::vector<pugi::xml_node> found;
  for (pugi::xml_node child = parent.last_child(); child; child = child.previous_sibling()) {
    if (child.type() == pugi::node_element && name == child.name()) found.push_back(child);
  }
  return found;
}

}  // namespace

TXmlOperation XmlOperationOf(int number) {
  return number >= 1 && number <= 4 ? static_cast<TXmlOperation>(number)
                                    : TXmlOperation::AddOrUpdate;
}

std::vector<std::string> SplitElementPath(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string ReadXmlSetting(const pugi::xml_document& document, std::string_view path,
                           std::string_view attribute) {
  const std::vector<std::string> parts = SplitElementPath(path);
  const pugi::xml_node root = document.document_element();
  if (!root || parts.empty() || parts[0] != root.name()) return {};
  std::vector<pugi::xml_node> targets;
  if (parts.size() == 1) {
    targets.push_back(root);
  } else {
    pugi::xml_node current = root;
    for (std::size_t level = 1; level < parts.size(); ++level) {
      const auto children = ChildrenFromLast(current, parts[level]);
      if (level + 1 == parts.size()) {
        targets = children;
      } else if (children.empty()) {
        return {};
      } else {
        current = children.back();  // the first in document order
      }
    }
  }
  std::string result;
  for (const auto& target : targets) {
    std::string value;
    if (!attribute.empty()) {
      const pugi::xml_attribute a = target.attribute(std::string(attribute).c_str());
      if (!a) continue;
      value = a.value();
    } else {
      value = Replace(ElementText(target), "\n", kNewLineToken);
    }
    result = result.empty() ? value : result + std::string(kNewLineToken) + value;
  }
  return result;
}

bool XmlNodeMatches(const pugi::xml_node& element, std::string_view text,
                    const std::vector<std::pair<std::string, std::string>>& attributes) {
  if (Replace(ElementText(element), "\n", "\r\n") != text) return false;
  if (AttributeCount(element) != attributes.size()) return false;
  for (const auto& [name, value] : attributes) {
    const pugi::xml_attribute a = element.attribute(name.c_str());
    if (!a || value != a.value()) return false;
  }
  return true;
}

bool EditXmlDocument(pugi::xml_document& document, const TXmlEdit& edit) {
  using Op = TXmlOperation;
  const Op op = edit.Operation;
  const bool existingOnly =
      op == Op::UpdateExisting || op == Op::Delete || op == Op::RemoveAttributes;
  if (edit.Path.empty()) return false;
  pugi::xml_node root = document.document_element();
  if (!root || edit.Path[0] != root.name()) {
    if (existingOnly) return false;
    if (root) document.remove_child(root);
    root = document.append_child(edit.Path[0].c_str());
  }
  std::vector<pugi::xml_node> targets;
  if (edit.Path.size() == 1) {
    if (op == Op::Delete) {
      document.remove_child(root);
      return true;
    }
    targets.push_back(root);
  }
  pugi::xml_node current = root;
  for (std::size_t level = 1; level < edit.Path.size(); ++level) {
    const bool last = level + 1 == edit.Path.size();
    pugi::xml_node found;
    for (pugi::xml_node child : ChildrenFromLast(current, edit.Path[level])) {
      if (op == Op::Delete && last) {
        if (XmlNodeMatches(child, edit.Text, edit.Attributes)) current.remove_child(child);
        if (!edit.AllMatches) break;
        continue;
      }
      found = child;
      if (last && op == Op::AddNew) {
        found = pugi::xml_node();
        if (edit.AllMatches && XmlNodeMatches(child, edit.Text, edit.Attributes)) return false;
      } else if (last) {
        targets.push_back(child);
      }
      if (!edit.AllMatches) break;
    }
    if (!found) {
      if (existingOnly) break;
      found = current.append_child(edit.Path[level].c_str());
      if (last) targets.push_back(found);
    }
    current = found;
  }
  for (pugi::xml_node target : targets) {
    if (!edit.Text.empty() && op != Op::Delete && op != Op::RemoveAttributes) {
      SetElementText(target, edit.Text);
    }
    if (edit.Attributes.empty() && op == Op::RemoveAttributes) {
      while (target.first_attribute()) target.remove_attribute(target.first_attribute());
    }
    for (const auto& [name, value] : edit.Attributes) {
      pugi::xml_attribute a = target.attribute(name.c_str());
      if (a) {
        if (op == Op::Delete || op == Op::RemoveAttributes) {
          target.remove_attribute(a);
        } else if (op != Op::AddNew) {
          a.set_value(value.c_str());
        }
      } else if (!existingOnly) {
        target.append_attribute(name.c_str()).set_value(value.c_str());
      }
    }
  }
  return true;
}

}  // namespace qov::engine
