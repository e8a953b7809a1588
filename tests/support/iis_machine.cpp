#include "tests/support/iis_machine.h"

#include <filesystem>

#include "platform/prefix/prefix.h"
#include "platform/process/launcher.h"
#include "platform/registry/registry.h"
#include "tests/support/setup_scenario.h"

namespace qov::testing {

void InstallIis(unsigned major, unsigned minor) {
  using namespace qov::platform;
  Registry& registry = MachineRegistry();
  for (std::uint32_t view : {kKeyWow64_64Key, kKeyWow64_32Key}) {
    const char* key = "SOFTWARE\\Microsoft\\InetStp";
    registry.CreateKeyAndSetValue(RegRoot::LocalMachine, key, "MajorVersion",
                                  RegValue::Dword(major), view);
    registry.CreateKeyAndSetValue(RegRoot::LocalMachine, key, "MinorVersion",
                                  RegValue::Dword(minor), view);
  }
  if (major >= 7) {
    std::filesystem::path folder = Prefix::Current().DriveC() / "Windows" / "System32" / "inetsrv";
    std::filesystem::create_directories(folder);
    MapProgram("C:\\Windows\\System32\\inetsrv\\appcmd.exe", BuildFile("tools/appcmd/appcmd"));
  }
}

}  // namespace qov::testing
