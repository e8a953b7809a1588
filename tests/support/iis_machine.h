#pragma once
// Gives the current test prefix an installed IIS of a chosen version.

namespace qov::testing {

// Writes INetStp's MajorVersion and MinorVersion (both registry views, as IIS setup does) and,
// for IIS 7 and later, puts this build's stand-in of the IIS command-line tool at
// C:\Windows\System32\inetsrv\appcmd.exe.
void InstallIis(unsigned major, unsigned minor);

}  // namespace qov::testing
