#pragma once
// Gives the current test prefix an installed IIS of a chosen version.

namespace qov::testing {

// Writes INetStp's MajorVersion and MinorVersion (both registry views, as IIS setup does) and,
// for IIS 7 and later, makes its inetsrv folder and maps the IIS command-line tool,
// C:\Windows\System32\inetsrv\appcmd.exe, to this build's stand-in in the program map.
void InstallIis(unsigned major, unsigned minor);

}  // namespace qov::testing
