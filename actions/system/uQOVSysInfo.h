#pragma once
// Questions about the machine, the user and the operating system, answered for the script
// engine: short, stateless wrappers whose results at their edges are what callers rely on. Every
// text is empty, every flag false and every number 0 where the answer cannot be had; nothing
// raises. The machine is always of the NT family here (the profile has no Windows 9x).
//
// The file-version numbers of a file are engine/script/file_version.h's GetFileVersionNumbers.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qov::actions {

std::string GetLocalComputerName();
// The account name of the user the program runs as, or (WantUser false) its domain.
std::string GetUserOrDomainName(bool wantUser);
void GetRegisteredOwner(std::string& owner, std::string& organization);
std::string GetLongPath(std::string_view path);
std::string GetShortPath(std::string_view path);
bool IsProcessElevated();
// Whether the user's token lists the built-in group S-1-5-32-<rid>.
bool IsTokenGroupMember(std::uint32_t rid);
bool IsAdminGroupMember();
bool IsUsersGroupMember();
bool IsGuestsGroupMember();
bool IsPowerUsersGroupMember();
// A member of Administrators and, from Windows Vista on, running elevated.
bool IsAdministrator();
void GetWindowsLanguage(std::string& name, std::uint16_t& langId);
void GetDisplayColors(int& bitsPerPixel);
// "D:\" for the first CD-ROM drive from A to Z; empty when none.
std::string GetFirstCdRomDrive();
std::string GetBootDir();
void GetMemoryStatus(bool total, std::uint64_t& physical, std::uint64_t& pageFile,
                     std::uint64_t& virtualMemory);
// The folder of a CSIDL with a trailing "\" (empty stays empty). Program files (38) and common
// files (43) are read in the registry view of RegistryViewFlag, so the target platform's folder
// is returned.
std::string GetSpecialFolder(int csidl);
void GetScreenSize(int& width, int& height);
void GetOSVersion(bool& isNT, std::uint32_t& major, std::uint32_t& minor,
                  std::uint32_t& servicePack);
// The largest n from 10 down to 1 whose decimal text occurs in the service-pack text; 0 when none.
std::uint32_t ServicePackFromText(std::string_view csdVersion);

// The screen as the window side knows it; without one, a 1024 x 768 screen of 32 bits a pixel.
struct TScreenInfo {
  int Width = 1024;
  int Height = 768;
  int BitsPerPixel = 32;
};
using TScreenInfoProvider = std::function<TScreenInfo()>;
void SetScreenInfoProvider(TScreenInfoProvider provider);

}  // namespace qov::actions
