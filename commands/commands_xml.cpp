// "Get XML File Settings" and "Edit XML File": read or change the elements along a path of an XML
// file (xml_edit.h). Neither reports an error to the script. An edit writes the whole file at
// once through a temporary file, in the file's own encoding and line breaks, or nothing; a file
// that does not parse, and an edit whose names no XML file can hold, leave it as it was.

#include <filesystem>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "commands/builtin_commands.h"
#include "commands/xml_edit.h"
#include "engine/script/command_spec.h"
#include "engine/script/control_flow.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_run.h"
#include "engine/script/script_services.h"
#include "engine/script/wow64_views.h"
#include "engine/tracelog/tracelog.h"
#include "platform/core/replace_file.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_pi |
                                   pugi::parse_comments | pugi::parse_doctype;

bool HostFile(const std::string& path, std::filesystem::path& host) {
  std::error_code ec;
  return !path.empty() && platform::ToHostPath(path, host) == platform::kErrorSuccess &&
         std::filesystem::is_regular_file(host, ec);
}

// Some lines end in CR LF, others in a line feed alone.
bool MixedLineEnds(std::string_view text) {
  if (text.find("\r\n") == std::string_view::npos) return false;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos;
       at = text.find('\n', at + 1)) {
    if (at == 0 || text[at - 1] != '\r') return true;
  }
  return false;
}

// The file's text in UTF-8, parsed; false (with why) when it cannot be read, decoded or parsed.
// With `references` given, the DTD's entity references are kept as stand-ins, and it tells
// whether they were. With `eachLineEnd`, a file whose lines end both ways is read with its line
// ends as they are, and its form converts none.
bool LoadXmlFile(const std::string& file, unsigned options, pugi::xml_document& document,
                 std::string& text, TXmlFileForm& form, std::string& why,
                 bool* references = nullptr, bool eachLineEnd = false) {
  std::string bytes;
  if (platform::ReadWholeFile(file, bytes) != platform::kErrorSuccess) {
    why = "cannot be read";
    return false;
  }
  try {
    text = DecodeXmlFile(bytes, form);
  } catch (const platform::TextError& error) {
    why = std::string("is not in an encoding that can be read (") + error.what() + ")";
    return false;
  }
  if (references != nullptr) *references = ProtectEntityReferences(text);
  if (eachLineEnd && MixedLineEnds(text)) {
    options &= ~static_cast<unsigned>(pugi::parse_eol);
    form.CrLf = false;
  }
  const auto parsed = document.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
  if (!parsed) {
    why = std::string("is not well-formed (") + parsed.description() + ")";
    return false;
  }
  return true;
}

void DoGetXmlFileSettings(TCommandContext& context) {
  TFsRedirectionOff redirection(false);
  CreateResultVariable(context.Param(1), context.Origin());
  try {
    const std::string file = context.ExpandedPath(2);
    std::filesystem::path host;
    std::string result;
    pugi::xml_document document;
    std::string text, why;
    TXmlFileForm form;
    if (HostFile(file, host)) {
      if (LoadXmlFile(file, kParseOptions | pugi::parse_ws_pcdata, document, text, form, why)) {
        result = ReadXmlSetting(document, context.ExpandedPath(3), context.Expanded(4));
      } else {
        WriteTraceLog("Get XML File Settings: " + file + " " + why);
      }
    }
    context.StoreResult(context.Param(1), result);
  } catch (const std::exception&) {
  }
}

// "<file>.backup. N" for the first N from 0 that is free.
std::string BackupName(const std::string& file) {
  for (int n = 0;; ++n) {
    const std::string name = file + ".backup. " + std::to_string(n);
    std::filesystem::path host;
    std::error_code ec;
    if (platform::ToHostPath(name, host) != platform::kErrorSuccess) return {};
    if (!std::filesystem::exists(host, ec)) return name;
  }
}

// The declaration's encoding is the one the file is written in: an edit never leaves a file
// that names an encoding other than its bytes'.
void DeclareFormEncoding(pugi::xml_document& document, const TXmlFileForm& form) {
  pugi::xml_node declaration = document.first_child();
  if (declaration.type() != pugi::node_declaration) return;
  pugi::xml_attribute encoding = declaration.attribute("encoding");
  // An empty value (a new file's, asked for no encoding) is no declaration of one.
  if (encoding ? *encoding.value() != '\0' && DeclaresFormEncoding(encoding.value(), form)
               : DeclaresFormEncoding("", form)) {
    return;
  }
  if (!encoding) encoding = declaration.append_attribute("encoding");
  encoding.set_value(DeclarationName(form).c_str());
}

void DoEditXmlFile(TCommandContext& context) {
  TFsRedirectionOff redirection(false);
  try {
    const std::string file = context.ExpandedPath(1);
    const auto format = ParseScriptInt32(context.Param(3));
    const auto operation = ParseScriptInt32(context.Param(7));
    if (!format || !operation) return;
    const bool preserve = IsTrueText(context.Param(9));
    std::filesystem::path host;
    if (platform::ToHostPath(file, host) != platform::kErrorSuccess) return;

    TXmlEdit edit;
    edit.Path = SplitElementPath(context.ExpandedPath(4));
    edit.Text = context.Expanded(5);
    for (const std::string& item : ParseCommaText(context.Param(6))) {
      const auto pair = ParseCommaText(item);
      if (pair.empty()) continue;
      edit.Attributes.emplace_back(ExpandVariables(pair[0]),
                                   pair.size() > 1 ? ExpandVariables(pair[1]) : std::string());
    }
    edit.Operation = XmlOperationOf(*operation);
    edit.AllMatches = IsTrueText(context.Param(8));
    // Written as they stand, such names would leave a file that no reader takes.
    if (const std::string why = CheckXmlEdit(edit); !why.empty()) {
      WriteTraceLog("Edit XML File: " + file + " left unchanged: " + why);
      return;
    }

    pugi::xml_document document;
    TXmlFileForm form;
    TXmlSpacing spacing;
    bool references = false;
    std::error_code ec;
    if (std::filesystem::is_regular_file(host, ec)) {
      if (IsTrueText(context.Param(10))) {
        const std::string backup = BackupName(file);
        if (backup.empty() || platform::CopyFile(file, backup, false) != platform::kErrorSuccess) {
          return;
        }
      }
      const unsigned options = kParseOptions | (preserve ? pugi::parse_ws_pcdata : 0);
      std::string text, why;
      if (!LoadXmlFile(file, options, document, text, form, why, &references, *format == 0)) {
        // Starting over with an empty document would throw the file's content away.
        WriteTraceLog("Edit XML File: " + file + " " + why + "; left unchanged");
        return;
      }
      spacing = CaptureXmlSpacing(document, text);
    } else {
      form = NewXmlFileForm(context.Param(2));
      pugi::xml_node declaration = document.append_child(pugi::node_declaration);
      declaration.append_attribute("version").set_value("1.0");
      declaration.append_attribute("encoding").set_value(std::string(context.Param(2)).c_str());
      spacing.Tail = "\n";
    }
    if (!EditXmlDocument(document, edit)) return;
    DeclareFormEncoding(document, form);

    std::string saved = XmlDocumentText(document, spacing, *format != 0);
    if (references) saved = RestoreEntityReferences(saved);
    const std::string bytes = EncodeXmlFile(saved, form);
    // What is written must read back: a character the encoding cannot hold in a name would not.
    {
      pugi::xml_document check;
      TXmlFileForm checkForm;
      const std::string text = DecodeXmlFile(bytes, checkForm);
      if (!check.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8)) {
        WriteTraceLog("Edit XML File: " + file +
                      " left unchanged: the result cannot be written in " + DeclarationName(form));
        return;
      }
    }
    if (const auto error = platform::ReplaceFileContents(host, bytes, std::nullopt, file)) {
      WriteTraceLog("Edit XML File: " + file + " could not be written (" + error.message() +
                    "); left unchanged");
    }
  } catch (const std::exception&) {
  }
}

constexpr TParamValue kXmlOutputFormats[] = {
    {"0", "each node as the file had it, its spacing kept"},
    {"1", "laid out anew, indented"},
};
// In the order of TXmlOperation.
constexpr TParamValue kXmlOperations[] = {
    {"0", "add the element, or update it when it exists"},
    {"1", "update the element only when it exists"},
    {"2", "add the element only when it does not exist"},
    {"3", "delete the element"},
    {"4", "remove the attributes named"},
};

const TCommandSpec kXmlCommands[] = {
    {.Name = "Get XML File Settings",
     .Params = {{"result", kParamDefines},
                {"file", kParamPath},
                {"element path", kParamPath},
                {"attribute"}},
     .Run = DoGetXmlFileSettings},
    {.Name = "Edit XML File",
     .Params = {{"file", kParamPath},
                {"encoding"},
                {"output format", kParamNumber, kParamDefault, kXmlOutputFormats},
                {"element path", kParamPath},
                {"text"},
                {"attributes"},
                {"operation", kParamNumber, kParamDefault, kXmlOperations},
                {"all matches", kParamFlag},
                {"preserve white space", kParamFlag},
                {"backup", kParamFlag}},
     .Run = DoEditXmlFile},
};

}  // namespace

std::span<const TCommandSpec> XmlCommands() { return kXmlCommands; }

}  // namespace qov::engine
