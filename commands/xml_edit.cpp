/*
 * Checks, edits and reads XML documents held by pugixml along element paths, and converts XML
 * files between their bytes and UTF-8 text. DecodeXmlFile fills a TXmlFileForm (encoding,
 * byte-order mark, line ends) that EncodeXmlFile later uses to write the text back in the same
 * form. ProtectEntityReferences hides DTD entity references behind U+FFFF marks before parsing,
 * and CaptureXmlSpacing takes from the parsed text the blanks around top-level nodes;
 * XmlDocumentText and RestoreEntityReferences put both back after an edit. EditXmlDocument and
 * ReadXmlSetting walk the path with ChildrenFromLast, whose last-first order decides which of
 * several same-named elements a step uses.
 */
#include "commands/xml_edit.h"

#include <algorithm>
#include <cstdint>
#include <sstream>

#include "engine/script/runtime_services.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

// Letters, ':', '_' and the listed code point ranges may begin a name; digits, '-', '.' and the
// combining ranges may not, and IsNameChar allows them only after the first position.
bool IsNameStartChar(char32_t c) {
  return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) {
  return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// The lenient decode gives code points to test even for bytes that are not UTF-8. The first code
// point is tested by the start rule and then again, like every other, by IsNameChar. Example: "1a"
// fails at the start, "a b" at the blank, and '' fails as empty.
bool IsXmlName(std::string_view name) {
  const std::u32string chars = platform::DecodeUtf8Lenient(name);
  if (chars.empty() || !IsNameStartChar(chars[0])) return false;
  for (const char32_t c : chars) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

// Only tab, LF, CR and the listed ranges pass; any other control character, a surrogate code
// point, U+FFFE or U+FFFF fails. Empty text passes.
bool IsXmlText(std::string_view text) {
  for (const char32_t c : platform::DecodeUtf8Lenient(text)) {
    const bool allowed = c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0xD7FF) ||
                         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (!allowed) return false;
  }
  return true;
}

// In these encodings each ASCII character takes more than one byte, so a declaration that names
// one yet can be read as ASCII cannot describe its own bytes; DecodeXmlFile ignores such a name.
bool IsWideUnicode(std::string_view encoding) {
  return encoding.starts_with("UTF-16") || encoding.starts_with("UTF-32") ||
         encoding.starts_with("UCS-");
}

// "UTF-16LE" and "UTF-16BE" are both "UTF-16" in a declaration; so for UTF-32.
std::string EncodingFamily(std::string_view encoding) {
  if (encoding.starts_with("UTF-16")) return "UTF-16";
  if (encoding.starts_with("UTF-32")) return "UTF-32";
  return std::string(encoding);
}

// The value of the declaration's encoding pseudo-attribute at the start of bytes that are ASCII
// where the declaration stands; '' when there is none.
std::string DeclaredEncoding(std::string_view bytes) {
  if (!bytes.starts_with("<?xml")) return {};
  // Without "?>" the find gives npos and substr keeps all the bytes, so the search runs over the
  // whole input.
  const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
  std::size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  // 8 is the length of "encoding". Example: `<?xml version="1.0" encoding = 'CP1252'?>` gives
  // CP1252; the quote found here is the one that must end the value.
  at = declaration.find_first_not_of(" \t\r\n", at + 8);
  if (at == std::string_view::npos || declaration[at] != '=') return {};
  at = declaration.find_first_not_of(" \t\r\n", at + 1);
  if (at == std::string_view::npos || (declaration[at] != '"' && declaration[at] != '\''))
    return {};
  const std::size_t end = declaration.find(declaration[at], at + 1);
  if (end == std::string_view::npos) return {};
  return std::string(declaration.substr(at + 1, end - at - 1));
}

// Each line feed that does not follow a CR gets one.
std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  // Example: "a\nb\r\nc" becomes "a\r\nb\r\nc"; an existing CR LF is not doubled. The reserve
  // allows for one added CR per 32 bytes.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// The text in the encoding, each character the encoding cannot hold as a character reference.
// Lines that convert whole are converted at once; only a failing line goes character by
// character.
std::string EncodeWithReferences(std::string_view text, const std::string& encoding) {
  std::string out;
  std::size_t start = 0;
  // Each line keeps its '\n', so line ends are converted together with their line.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(start, end - start);
    try {
      out += platform::FromUtf8(line, encoding);
    } catch (const platform::TextError&) {
      for (std::size_t at = 0; at < line.size();) {
        const auto lead = static_cast<unsigned char>(line[at]);
        // The lead byte sets the sequence length; a stray continuation byte is taken alone, and
        // substr cuts a sequence truncated at the line's end. On failure the lenient decode gives
        // the piece's first code point, or U+FFFD when it gives none. Example: if the encoding
        // cannot hold U+00E9, "é" becomes "&#xE9;", itself converted into the encoding.
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const std::string_view one = line.substr(at, length);
        at += one.size();
        try {
          out += platform::FromUtf8(one, encoding);
        } catch (const platform::TextError&) {
          const std::u32string c = platform::DecodeUtf8Lenient(one);
          std::ostringstream reference;
          reference << "&#x" << std::hex << std::uppercase
                    << static_cast<std::uint32_t>(c.empty() ? 0xFFFD : c[0]) << ';';
          out += platform::FromUtf8(reference.str(), encoding);
        }
      }
    }
    start = end;
  }
  return out;
}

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

// Every child, elements included, is removed first, so setting the text drops child elements and
// leaves a single text node.
void SetElementText(pugi::xml_node& element, const std::string& text) {
  while (element.first_child()) element.remove_child(element.first_child());
  element.append_child(pugi::node_pcdata).set_value(text.c_str());
}

std::string Replace(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again. Example: "a\nb" with "\n" to "\r\n" gives "a\r\nb".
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
  // Because the list runs last first, back() is the first match in document order and front() the
  // last.
  std::vector<pugi::xml_node> found;
  for (pugi::xml_node child = parent.last_child(); child; child = child.previous_sibling()) {
    if (child.type() == pugi::node_element && name == child.name()) found.push_back(child);
  }
  return found;
}

}  // namespace

// Path names are checked first, then the text, then each attribute in order; the first failure is
// the message returned.
std::string CheckXmlEdit(const TXmlEdit& edit) {
  for (const std::string& name : edit.Path) {
    if (!IsXmlName(name)) return "\"" + name + "\" is not an XML element name";
  }
  if (!IsXmlText(edit.Text)) return "the text holds a character XML does not allow";
  for (const auto& [name, value] : edit.Attributes) {
    if (!IsXmlName(name)) return "\"" + name + "\" is not an XML attribute name";
    if (!IsXmlText(value)) return "the value of " + name + " holds a character XML does not allow";
  }
  return {};
}

std::string DecodeXmlFile(std::string_view bytes, TXmlFileForm& form) {
  struct Mark {
    std::string_view start;
    const char* encoding;
    bool bom;
  };
  using namespace std::string_view_literals;
  // UTF-32 before UTF-16: FF FE 00 00 begins both.
  static const Mark kMarks[] = {
      {"\xEF\xBB\xBF"sv, "UTF-8", true},    {"\xFF\xFE\0\0"sv, "UTF-32LE", true},
      {"\0\0\xFE\xFF"sv, "UTF-32BE", true}, {"\xFF\xFE"sv, "UTF-16LE", true},
      {"\xFE\xFF"sv, "UTF-16BE", true},     {"<\0\0\0"sv, "UTF-32LE", false},
      {"\0\0\0<"sv, "UTF-32BE", false},     {"<\0?\0"sv, "UTF-16LE", false},
      {"\0<\0?"sv, "UTF-16BE", false},
  };
  // Resetting first keeps a caller's earlier Encoding, Bom or CrLf from carrying into this file.
  form = TXmlFileForm();
  bool marked = false;
  // The first matching mark wins, which is why the four-byte forms come before the two-byte ones.
  // The marks without a BOM set only the encoding and leave Bom empty, so no bytes are skipped.
  for (const Mark& mark : kMarks) {
    if (bytes.starts_with(mark.start)) {
      form.Encoding = mark.encoding;
      if (mark.bom) form.Bom = std::string(mark.start);
      marked = true;
      break;
    }
  }
  // With no mark the declaration decides. A wide name is ignored, leaving UTF-8, because these
  // bytes were readable as ASCII. An unknown name makes CodePageName throw TextError, which
  // reaches the caller.
  if (!marked) {
    const std::string declared = DeclaredEncoding(bytes);
    if (!declared.empty()) {
      const std::string name = platform::CodePageName(declared);
      if (!IsWideUnicode(name)) form.Encoding = name;
    }
  }
  std::string text = platform::ToUtf8(bytes.substr(form.Bom.size()), form.Encoding);
  // A single CR LF anywhere marks the whole file, so EncodeXmlFile later turns every lone LF into
  // CR LF.
  form.CrLf = text.find("\r\n") != std::string::npos;
  return text;
}

std::string EncodeXmlFile(std::string_view text, const TXmlFileForm& form) {
  const std::string lines = form.CrLf ? WithCrLf(text) : std::string(text);
  std::string body;
  // The whole text is converted in one call first; only when that throws TextError does
  // EncodeWithReferences work line by line. The BOM bytes are prepended as stored, unconverted.
  try {
    body = platform::FromUtf8(lines, form.Encoding);
  } catch (const platform::TextError&) {
    body = EncodeWithReferences(lines, form.Encoding);
  }
  return form.Bom + body;
}

TXmlFileForm NewXmlFileForm(std::string_view encoding) {
  TXmlFileForm form;
  // CrLf is set before the early return, so an unknown encoding still gives UTF-8 with CR LF and
  // no mark.
  form.CrLf = true;
  std::string name;
  try {
    name = platform::CodePageName(encoding);
  } catch (const platform::TextError&) {
    return form;
  }
  // Big-endian only when the iconv name ends in "BE"; any other UTF-16 or UTF-32 name gets the
  // little-endian form and mark.
  const bool big = name.ends_with("BE");
  if (EncodingFamily(name) == "UTF-16") {
    form.Encoding = big ? "UTF-16BE" : "UTF-16LE";
    form.Bom = big ? "\xFE\xFF" : "\xFF\xFE";
  } else if (EncodingFamily(name) == "UTF-32") {
    form.Encoding = big ? "UTF-32BE" : "UTF-32LE";
    // The explicit length 4 is needed because these marks contain zero bytes, at which
    // construction from a plain char pointer would stop.
    form.Bom = big ? std::string("\0\0\xFE\xFF", 4) : std::string("\xFF\xFE\0\0", 4);
  } else if (!IsWideUnicode(name)) {
    form.Encoding = name;
  }
  return form;
}

bool DeclaresFormEncoding(std::string_view declared, const TXmlFileForm& form) {
  // A declaration without an encoding means UTF-8 unless a byte-order mark says otherwise, so it
  // fits a UTF-8 form or any marked form. Families are compared so "UTF-16" matches a UTF-16LE
  // form; an unknown name never matches.
  if (declared.empty()) return form.Encoding == "UTF-8" || !form.Bom.empty();
  try {
    return EncodingFamily(platform::CodePageName(declared)) == EncodingFamily(form.Encoding);
  } catch (const platform::TextError&) {
    return false;
  }
}

std::string DeclarationName(const TXmlFileForm& form) {
  const std::string family = EncodingFamily(form.Encoding);
  // Example: "CP1252" becomes "windows-1252", "UTF-16LE" becomes "UTF-16", and other names stay as
  // they are.
  if (family.starts_with("CP") && family.find_first_not_of("0123456789", 2) == std::string::npos) {
    return "windows-" + family.substr(2);
  }
  return family;
}

TXmlSpacing CaptureXmlSpacing(const pugi::xml_document& document, std::string_view text) {
  TXmlSpacing spacing;
  constexpr std::string_view kBlanks = " \t\r\n";
  for (const pugi::xml_node node : document.children()) {
    // The offset is that of the node's name or value, just after its opening "<", "<?" or "<!--".
    const std::ptrdiff_t offset = node.offset_debug();
    // offset_debug counts from the start of the parsed buffer, so `text` must be that buffer; a
    // node whose offset pugixml does not know (reported as -1) or that lies outside the text is
    // skipped and gets no kept spacing.
    if (offset <= 0 || static_cast<std::size_t>(offset) > text.size()) continue;
    // The search goes back from just before the offset to the node's '<', then over the blanks
    // before it; that run of blanks is kept, keyed by the internal object so the lookup does not
    // depend on position.
    const std::size_t open = text.rfind('<', static_cast<std::size_t>(offset) - 1);
    if (open == std::string_view::npos) continue;
    std::size_t begin = open;
    while (begin > 0 && kBlanks.find(text[begin - 1]) != std::string_view::npos) --begin;
    spacing.Before.emplace_back(node.internal_object(),
                                std::string(text.substr(begin, open - begin)));
  }
  std::size_t end = text.size();
  while (end > 0 && kBlanks.find(text[end - 1]) != std::string_view::npos) --end;
  // Tail is the run of blanks at the very end of the text, written after the last node.
  spacing.Tail = std::string(text.substr(end));
  return spacing;
}

std::string XmlDocumentText(const pugi::xml_document& document, const TXmlSpacing& spacing,
                            bool indent) {
  std::ostringstream out;
  if (indent) {
    // The indented layout ignores the captured spacing entirely.
    document.save(out, "  ", pugi::format_indent | pugi::format_no_declaration,
                  pugi::encoding_utf8);
    return out.str();
  }
  bool first = true;
  for (const pugi::xml_node node : document.children()) {
    const auto kept =
        std::find_if(spacing.Before.begin(), spacing.Before.end(),
                     [&](const auto& entry) { return entry.first == node.internal_object(); });
    // A node with kept spacing gets exactly that, even ''; one without, such as a new root, gets a
    // line feed unless it is the first.
    if (kept != spacing.Before.end()) {
      out << kept->second;
    } else if (!first) {
      out << '\n';
    }
    // Raw format writes each node without added layout, so only the kept spacing separates nodes.
    node.print(out, "", pugi::format_raw, pugi::encoding_utf8);
    first = false;
  }
  out << spacing.Tail;
  return out.str();
}

namespace {

constexpr std::string_view kReferenceMark = "\xEF\xBF\xBF";  // U+FFFF

bool IsPredefinedEntity(std::string_view name) {
  return name == "lt" || name == "gt" || name == "amp" || name == "quot" || name == "apos";
}

}  // namespace

bool ProtectEntityReferences(std::string& text) {
  // The check comes before any change, so on false the text is untouched.
  if (text.find(kReferenceMark) != std::string::npos) return false;
  std::string out;
  std::size_t done = 0;
  // Each '&' is tried. A candidate ends at the first ';' or at a character that cannot be in a
  // reference, and only an end at ';' counts. Character references fail IsXmlName since '#' cannot
  // begin a name, and the five predefined names are left for pugixml. Example: "a &co; &amp;
  // &#65;" becomes "a ", mark, "co", mark, " &amp; &#65;".
  for (std::size_t at = text.find('&'); at != std::string::npos; at = text.find('&', at + 1)) {
    const std::size_t end = text.find_first_of(";&<>\"' \t\r\n", at + 1);
    if (end == std::string::npos || text[end] != ';') continue;
    const std::string_view name = std::string_view(text).substr(at + 1, end - at - 1);
    if (!IsXmlName(name) || IsPredefinedEntity(name)) continue;
    out.append(text, done, at - done);
    out.append(kReferenceMark).append(name).append(kReferenceMark);
    done = end + 1;
  }
  // done stays 0 only when nothing was replaced, since a replacement moves it past a ';'; the text
  // then stays as it was.
  if (done == 0) return true;
  out.append(text, done);
  text = std::move(out);
  return true;
}

std::string RestoreEntityReferences(std::string_view text) {
  std::string out;
  std::size_t done = 0;
  // Marks are taken in pairs; an opening mark without a closing one ends the loop, and the rest is
  // copied unchanged.
  for (std::size_t at = text.find(kReferenceMark); at != std::string_view::npos;) {
    const std::size_t end = text.find(kReferenceMark, at + kReferenceMark.size());
    if (end == std::string_view::npos) break;
    out.append(text.substr(done, at - done));
    out.append("&").append(
        text.substr(at + kReferenceMark.size(), end - at - kReferenceMark.size()));
    out.append(";");
    done = end + kReferenceMark.size();
    at = text.find(kReferenceMark, done);
  }
  out.append(text.substr(done));
  return out;
}

TXmlOperation XmlOperationOf(int number) {
  // Example: 3 gives Delete; 0, 5 and -1 give AddOrUpdate.
  return number >= 1 && number <= 4 ? static_cast<TXmlOperation>(number)
                                    : TXmlOperation::AddOrUpdate;
}

std::vector<std::string> SplitElementPath(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The "<=" lets the part after the last '\' be taken. Empty parts from leading, trailing or
  // doubled '\' are dropped, so "\a\\b\" gives a and b, and '' gives no parts.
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
  // The first part must name the root exactly; otherwise nothing is read.
  if (!root || parts.empty() || parts[0] != root.name()) return {};
  std::vector<pugi::xml_node> targets;
  if (parts.size() == 1) {
    targets.push_back(root);
  } else {
    pugi::xml_node current = root;
    // Intermediate steps descend into the first matching child in document order; only the last
    // step collects every match, last first.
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
    // With an attribute name, a target that lacks the attribute adds nothing; without one, the
    // element's text is used with its line feeds as the token.
    if (!attribute.empty()) {
      const pugi::xml_attribute a = target.attribute(std::string(attribute).c_str());
      if (!a) continue;
      value = a.value();
    } else {
      value = Replace(ElementText(target), "\n", kNewLineToken);
    }
    // Example: matches with texts "x" then "y" in document order give "y$NEWLINE$x". An empty
    // value met while result is still '' adds no separator.
    result = result.empty() ? value : result + std::string(kNewLineToken) + value;
  }
  return result;
}

bool XmlNodeMatches(const pugi::xml_node& element, std::string_view text,
                    const std::vector<std::pair<std::string, std::string>>& attributes) {
  // Line feeds become CR LF before comparing, so an element whose text is "a\nb" matches "a\r\nb"
  // but not "a\nb".
  if (Replace(ElementText(element), "\n", "\r\n") != text) return false;
  // The count check together with each name found with its value means any extra attribute on the
  // element fails the match.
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
  // These three operations never create elements or attributes.
  const bool existingOnly =
      op == Op::UpdateExisting || op == Op::Delete || op == Op::RemoveAttributes;
  if (edit.Path.empty()) return false;
  pugi::xml_node root = document.document_element();
  // A missing or differently named root makes these three fail. For the others, the old root and
  // everything below it are replaced by a new empty root with the path's first name.
  if (!root || edit.Path[0] != root.name()) {
    if (existingOnly) return false;
    if (root) document.remove_child(root);
    root = document.append_child(edit.Path[0].c_str());
  }
  std::vector<pugi::xml_node> targets;
  // A one-part path targets the root itself; Delete on it removes the root and returns.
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
    // Children come last first. Without AllMatches only the first of them, the last in document
    // order, is used; with AllMatches the loop runs through all of them and the step descends into
    // the last one reached, the first in document order.
    for (pugi::xml_node child : ChildrenFromLast(current, edit.Path[level])) {
      // Delete removes a last-level child only on an exact text and attribute match; without
      // AllMatches only the last same-named child is tested.
      if (op == Op::Delete && last) {
        if (XmlNodeMatches(child, edit.Text, edit.Attributes)) current.remove_child(child);
        if (!edit.AllMatches) break;
        continue;
      }
      found = child;
      // AddNew never reuses a child: found is cleared so a new element is appended. With
      // AllMatches, an existing exact match makes the whole edit return false.
      if (last && op == Op::AddNew) {
        found = pugi::xml_node();
        if (edit.AllMatches && XmlNodeMatches(child, edit.Text, edit.Attributes)) return false;
      } else if (last) {
        targets.push_back(child);
      }
      if (!edit.AllMatches) break;
    }
    // A step with no usable child appends one, except for the existing-only operations, which stop
    // the walk and return true with nothing targeted.
    if (!found) {
      if (existingOnly) break;
      found = current.append_child(edit.Path[level].c_str());
      if (last) targets.push_back(found);
    }
    current = found;
  }
  for (pugi::xml_node target : targets) {
    // Empty text leaves the content alone. RemoveAttributes with no listed names strips every
    // attribute from each target.
    if (!edit.Text.empty() && op != Op::Delete && op != Op::RemoveAttributes) {
      SetElementText(target, edit.Text);
    }
    if (edit.Attributes.empty() && op == Op::RemoveAttributes) {
      while (target.first_attribute()) target.remove_attribute(target.first_attribute());
    }
    // An existing attribute is removed by Delete and RemoveAttributes, left unchanged by AddNew
    // and overwritten otherwise; a missing one is appended except by the existing-only operations.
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
