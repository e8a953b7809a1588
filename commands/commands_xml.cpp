// "Get XML File Settings" and "Edit XML File": read or change the elements along a path of an XML
// file (xml_edit.h). Neither reports an error to the script. An edit writes the whole file at
// once through a temporary file, or nothing; a file that does not parse is left as it was.

#include <filesystem>
#include <pugixml.hpp>
#include <sstream>
#include <string>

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
#include "platform/faults/faults.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"

namespace qov::engine {
namespace {

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_pi |
                                   pugi::parse_comments | pugi::parse_doctype;

bool HostFile(const std::string& path, std::filesystem::path& host) {
  std::error_code ec;
  return !path.empty() && platform::ToHostPath(path, host) == platform::kErrorSuccess &&
         std::filesystem::is_regular_file(host, ec);
}

void DoGetXmlFileSettings(TCommandContext& context) {
  TFsRedirectionOff redirection(false);
  CreateResultVariable(context.Param(1), context.Origin());
  try {
    std::filesystem::path host;
    std::string result;
    pugi::xml_document document;
    if (HostFile(context.ExpandedPath(2), host) &&
        document.load_file(host.c_str(), kParseOptions | pugi::parse_ws_pcdata)) {
      result = ReadXmlSetting(document, context.ExpandedPath(3), context.Expanded(4));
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

    pugi::xml_document document;
    std::error_code ec;
    if (std::filesystem::is_regular_file(host, ec)) {
      if (IsTrueText(context.Param(10))) {
        const std::string backup = BackupName(file);
        if (backup.empty() || platform::CopyFile(file, backup, false) != platform::kErrorSuccess) {
          return;
        }
      }
      const unsigned options = kParseOptions | (preserve ? pugi::parse_ws_pcdata : 0);
      if (const auto parsed = document.load_file(host.c_str(), options); !parsed) {
        // Starting over with an empty document would throw the file's content away.
        WriteTraceLog("Edit XML File: " + file + " is not well-formed (" + parsed.description() +
                      "); left unchanged");
        return;
      }
    }
    if (!document.first_child()) {
      pugi::xml_node declaration = document.append_child(pugi::node_declaration);
      declaration.append_attribute("version").set_value("1.0");
      declaration.append_attribute("encoding").set_value(context.Param(2).c_str());
    }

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
    if (!EditXmlDocument(document, edit)) return;

    std::ostringstream out;
    document.save(out, "  ", *format == 0 ? pugi::format_raw : pugi::format_indent,
                  pugi::encoding_utf8);
    if (platform::CheckFault(file) != platform::kErrorSuccess) return;
    platform::ReplaceFileContents(host, out.str());
  } catch (const std::exception&) {
  }
}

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
                {"output format", kParamNumber},
                {"element path", kParamPath},
                {"text"},
                {"attributes"},
                {"operation", kParamNumber},
                {"all matches", kParamFlag},
                {"preserve white space", kParamFlag},
                {"backup", kParamFlag}},
     .Run = DoEditXmlFile},
};

}  // namespace

std::span<const TCommandSpec> XmlCommands() { return kXmlCommands; }

}  // namespace qov::engine
