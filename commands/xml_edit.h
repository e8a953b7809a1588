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

// Why the edit cannot be written into a well-formed file ('' when it can): an element or
// attribute name that is no XML name (a blank, a leading digit, a "/"), or a text or value with a
// character XML does not allow (a control character other than tab, CR and LF).
std::string CheckXmlEdit(const TXmlEdit& edit);

// An XML file's bytes as UTF-8 text, and what writing the text back in the same form takes.
struct TXmlFileForm {
  std::string Encoding = "UTF-8";  // iconv name of the bytes: "UTF-8", "UTF-16LE", "CP1252", ...
  std::string Bom;                 // the byte-order mark the file starts with, kept on save
  bool CrLf = false;               // its lines end in CR LF
};

// The file's text: a byte-order mark, or "<?" in UTF-16 or UTF-32, decides the encoding; else the
// one the declaration names; else UTF-8. Bytes that are ASCII yet declare UTF-16 or UTF-32 (as
// an older writer left them) read as UTF-8. Throws platform::TextError for an encoding iconv does
// not know and for bytes that are not in the encoding.
std::string DecodeXmlFile(std::string_view bytes, TXmlFileForm& form);

// The text as the form's bytes: its byte-order mark, its encoding, each lone line feed as CR LF
// when the form has them. A character the encoding cannot hold is written as a character
// reference (only texts and attribute values can hold one: a name with such a character makes a
// file that does not parse, which the caller checks).
std::string EncodeXmlFile(std::string_view text, const TXmlFileForm& form);

// The form of a new file whose declaration names `encoding`; an encoding iconv does not know (or
// none) gives UTF-8. UTF-16 and UTF-32 files get a byte-order mark (little-endian unless the
// name says big), every new file CR LF.
TXmlFileForm NewXmlFileForm(std::string_view encoding);

// The encoding the declaration names ('' when it names none) is the one the form writes.
bool DeclaresFormEncoding(std::string_view declared, const TXmlFileForm& form);

// The name a declaration gives the form's encoding: "UTF-8", "UTF-16", "windows-1252", ...
std::string DeclarationName(const TXmlFileForm& form);

// The blanks and line breaks outside the root, which the document does not keep: before each
// node of the document's top level, and after the last. Taken from the text the document was
// parsed from (in one buffer, as UTF-8), before any edit.
struct TXmlSpacing {
  std::vector<std::pair<const void*, std::string>> Before;  // by the node's internal object
  std::string Tail;
};
TXmlSpacing CaptureXmlSpacing(const pugi::xml_document& document, std::string_view text);

// A reference to an entity of the document's DTD ("&co;") is no text the XML library keeps: it
// would be written back as "&amp;co;". Each such reference (any but the five predefined and the
// character references) becomes a stand-in before parsing, which saving leaves alone and the
// restore turns back into the reference; no entity is expanded. False (the text unchanged) when
// the text already holds the stand-in's mark, U+FFFF, which no XML file may hold.
bool ProtectEntityReferences(std::string& text);
std::string RestoreEntityReferences(std::string_view text);

// The document as UTF-8 text. `indent` false writes each node as it is, with the spacing kept
// from the file (a node it does not know goes on a line of its own); true writes the layout of
// the XML library. Neither adds a declaration the document lacks.
std::string XmlDocumentText(const pugi::xml_document& document, const TXmlSpacing& spacing,
                            bool indent);

}  // namespace qov::engine
