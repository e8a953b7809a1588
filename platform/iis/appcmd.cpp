#include "platform/iis/appcmd.h"

#include <pugixml.hpp>

#include "platform/iis/app_host_config.h"
#include "platform/text/text.h"

namespace qov::platform {

namespace {

constexpr int kExitNotFound = 1168;  // ERROR_NOT_FOUND, as the tool reports it
constexpr int kExitInvalidData = 13;
constexpr int kExitInvalidParameter = 87;

std::string ErrorLine(const std::string& message) { return "ERROR ( message:" + message + " )\n"; }

std::string StateOf(pugi::xml_node site) {
  return site.attribute("serverAutoStart").as_bool(true) ? "Started" : "Stopped";
}

std::string Bindings(pugi::xml_node site) {
  std::string text;
  for (pugi::xml_node binding : site.child("bindings").children("binding")) {
    if (!text.empty()) text += ",";
    text += std::string(binding.attribute("protocol").value()) + "/" +
            binding.attribute("bindingInformation").value();
  }
  return text;
}

// IIS finds a site by name ignoring case.
pugi::xml_node FindSite(AppHostConfig& config, const std::string& name) {
  for (pugi::xml_node site : config.Sites().children("site")) {
    if (AsciiEqualsIgnoringCase(site.attribute("name").value(), name)) return site;
  }
  return {};
}

}  // namespace

int RunAppCmd(const std::vector<std::string>& args, std::string& output) {
  output.clear();
  if (args.size() < 2 || !AsciiEqualsIgnoringCase(args[1], "site")) {
    output = ErrorLine("Unknown command or object; this tool knows start, stop and list site");
    return kExitInvalidParameter;
  }
  std::string verb = AsciiLower(args[0]);
  std::string name;
  bool stateOnly = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (AsciiEqualsIgnoringCase(args[i], "/text:state")) {
      stateOnly = true;
    } else if (name.empty()) {
      name = args[i];
    } else {
      output = ErrorLine("Unexpected argument " + args[i]);
      return kExitInvalidParameter;
    }
  }
  try {
    AppHostConfig config = AppHostConfig::Load();
    if (verb == "list") {
      for (pugi::xml_node site : config.Sites().children("site")) {
        if (!name.empty() && !AsciiEqualsIgnoringCase(site.attribute("name").value(), name)) {
          continue;
        }
        output += stateOnly ? StateOf(site) + "\n"
                            : "SITE \"" + std::string(site.attribute("name").value()) +
                                  "\" (id:" + site.attribute("id").value() +
                                  ",bindings:" + Bindings(site) + ",state:" + StateOf(site) + ")\n";
      }
      if (!name.empty() && output.empty()) {
        output = ErrorLine("Cannot find SITE object with identifier \"" + name + "\".");
        return kExitNotFound;
      }
      return 0;
    }
    if (verb != "start" && verb != "stop") {
      output = ErrorLine("Unknown command " + args[0]);
      return kExitInvalidParameter;
    }
    pugi::xml_node site = FindSite(config, name);
    if (!site) {
      output = ErrorLine("Cannot find SITE object with identifier \"" + name + "\".");
      return kExitNotFound;
    }
    SetAttribute(site, "serverAutoStart", verb == "start" ? "true" : "false");
    config.Commit();
    output = "\"" + std::string(site.attribute("name").value()) + "\" successfully " +
             (verb == "start" ? "started" : "stopped") + ".\n";
    return 0;
  } catch (const IisConfigError& error) {
    output = ErrorLine(error.what());
    return kExitInvalidData;
  }
}

}  // namespace qov::platform
