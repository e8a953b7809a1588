#pragma once
// The IIS command-line tool (appcmd.exe) of the emulated machine, as far as the IIS libraries
// use it, on the same applicationHost.config:
//
//   start site <name>             the site starts (serverAutoStart="true")
//   stop site <name>              the site stops (serverAutoStart="false")
//   list site [<name>] [/text:state]
//                                 one line a site: SITE "name" (id:1,bindings:...,state:Started),
//                                 or with /text:state only its state, "Started" or "Stopped"
//
// The state of a site is what it will be after the next start of the server: its serverAutoStart
// attribute, true when it is absent, as IIS keeps it. An unknown site, an unknown command or a
// damaged configuration prints "ERROR ( message:... )" and ends with a non-zero code.

#include <string>
#include <vector>

namespace qov::platform {

// Runs the tool on its arguments (without the program name); `output` receives what it prints.
// Returns the exit code.
int RunAppCmd(const std::vector<std::string>& args, std::string& output);

}  // namespace qov::platform
