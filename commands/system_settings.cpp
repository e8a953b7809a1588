/*
 * Answers numbered system-setting queries from a TMachineFacts snapshot. Each answer is either
 * boolean text or a plain string, and std::nullopt means the number is unknown. The numbered
 * ranges are matched first, each one indexing a static table by its offset from the range's first
 * number. The single numbers are handled in the switch after them. FolderLocationCsidl maps a
 * folder number to one of two table columns, depending on whether the all-users variant is asked
 * for.
 */
#include "commands/system_settings.h"

#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"

namespace qov::engine {
namespace {

std::string Bool(bool value) { return std::string(BoolToText(value)); }

bool MemoryAtLeast(const TMachineFacts& facts, std::uint64_t megabytes) {
  // Allows a 2 MB shortfall: the 256 MB level accepts 254 * 1048576 = 266338304 bytes. The
  // smallest table entry is 32, so megabytes - 2 never wraps.
  return facts.PhysicalMemory >= (megabytes - 2) * 1048576ull;
}

bool ScreenAtLeast(const TMachineFacts& facts, int w, int h) {
  // Either orientation passes, so a 768 by 1024 screen meets the 1024 by 768 level.
  return (facts.ScreenWidth >= w && facts.ScreenHeight >= h) ||
         (facts.ScreenHeight >= w && facts.ScreenWidth >= h);
}

bool IisAtLeast(const TMachineFacts& facts, int major, int minor) {
  // The version is held as major * 10 + minor, so 7.5 is compared as 75. A missing version never
  // meets any level.
  return facts.IisVersion && *facts.IisVersion >= major * 10 + minor;
}

// Each missing part is 0; a part before a "." that is no number raises EConvertError.
TFileVersion InternetExplorerVersion(const TMachineFacts& facts) {
  // Works on a local copy that TakeVersionPart is called on once for each of the four parts. An
  // empty string returns all zeros without parsing.
  std::string text = facts.InternetExplorer;
  TFileVersion version{};
  if (text.empty()) return version;
  for (std::uint32_t& part : version) part = static_cast<std::uint32_t>(TakeVersionPart(text));
  return version;
}

}  // namespace

bool WindowsAtLeast(const platform::OsProfile& os, std::uint32_t major, std::uint32_t minor) {
  // Compares major first and minor only on a tie: 6.1 meets 6.0, and 5.2 does not meet 6.0.
  return os.majorVersion > major || (os.majorVersion == major && os.minorVersion >= minor);
}

bool VersionAtLeast(const TFileVersion& version, const TFileVersion& wanted) {
  // Compares lexicographically from the first part, and the first differing part decides. Equal
  // versions count as meeting the level: {8,0,6001,18702} meets itself and fails against
  // {8,0,6001,18703}.
  for (std::size_t i = 0; i < 4; ++i) {
    if (version[i] != wanted[i]) return version[i] > wanted[i];
  }
  return true;
}

std::optional<std::string> SystemSettingAnswer(int number, const TMachineFacts& f) {
  const platform::OsProfile& os = f.Os;
  const bool server = os.IsServer();
  const std::uint32_t sp = os.ServicePackMajor();
  static constexpr std::uint64_t kMemory[] = {32, 64, 128, 256, 512, 1024, 2048};
  static constexpr int kScreens[][2] = {
      {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}, {1920, 1440}};
  static constexpr int kColors[] = {8, 16, 24, 32};
  static constexpr std::uint32_t kWindows19To26[][2] = {{4, 0}, {4, 10}, {4, 11}, {4, 90},
                                                        {4, 0}, {5, 0},  {5, 1},  {5, 2}};
  static constexpr TFileVersion kShellDoc[] = {
      {6, 0, 2800, 1106}, {6, 0, 2600, 0},     {5, 5, 4807, 2300}, {5, 5, 4522, 1800},
      {5, 5, 4134, 100},  {5, 0, 3502, 5400},  {5, 0, 3314, 2100}, {5, 0, 2919, 6307},
      {5, 0, 2014, 213},  {4, 72, 3612, 1707}, {4, 72, 3110, 3},   {4, 72, 2106, 7},
      {4, 71, 1712, 5},   {4, 70, 1300, 0},    {4, 70, 1215, 0},   {4, 70, 1155, 0}};
  static constexpr int kIis53To58[][2] = {{6, 0}, {5, 1}, {5, 0}, {4, 0}, {3, 0}, {2, 0}};

  if (number == 0) return Bool(f.Administrator);
  // Number 1 checks the first entry of kMemory and 7 the last; 3 checks 128 MB.
  if (number >= 1 && number <= 7) return Bool(MemoryAtLeast(f, kMemory[number - 1]));
  if (number >= 8 && number <= 12) {
    return Bool(ScreenAtLeast(f, kScreens[number - 8][0], kScreens[number - 8][1]));
  }
  if (number >= 13 && number <= 16) return Bool(f.BitsPerPixel >= kColors[number - 13]);
  if (number == 17) return Bool(false);  // never Windows 9x
  if (number == 18) return Bool(true);
  if (number >= 19 && number <= 26) {
    return Bool(WindowsAtLeast(os, kWindows19To26[number - 19][0], kWindows19To26[number - 19][1]));
  }
  // The required service pack is number - 26, so 27 asks for at least 1 and 32 for at least 6.
  if (number >= 27 && number <= 32) return Bool(sp >= static_cast<std::uint32_t>(number - 26));
  // Each of the 16 numbers from 37 to 52 compares against its own row of kShellDoc, in table
  // order.
  if (number >= 37 && number <= 52)
    return Bool(VersionAtLeast(f.ShellDocVersion, kShellDoc[number - 37]));
  if (number >= 53 && number <= 58) {
    return Bool(IisAtLeast(f, kIis53To58[number - 53][0], kIis53To58[number - 53][1]));
  }
  // Only 33 to 36 and 59 to 89 get here. Every other number, including negative ones, 0 to 58
  // having been handled above, and those of 90 and up, gives std::nullopt.
  switch (number) {
    case 33:
      return std::to_string(os.LanguageId());
    case 34:
      return f.WindowsLanguageName;
    case 35:
      return f.RegisteredOwner;
    case 36:
      return f.RegisteredOrganization;
    case 59:
      return f.IisAnonymousUser;
    case 60:
      return os.userName;
    case 61:
      return os.computerName;
    case 62:
      return os.computerName;  // a local account's domain is its computer
    case 63:
      // The first true flag in this order decides, so an administrator who is also a power user
      // answers "ADMIN".
      return std::string(f.Administrator ? "ADMIN"
                         : f.PowerUser   ? "POWER"
                         : f.User        ? "USER"
                         : f.Guest       ? "GUEST"
                                         : "ERROR");
    case 64:
      return std::to_string(f.ScreenDpi);
    case 65:
      return Bool(os.RunsUnderWow64());
    case 66:
    case 67:
      return Bool(false);  // neither the Tablet PC nor the Media Center edition
    case 68:
      return Bool(server);
    case 69:
      return Bool(WindowsAtLeast(os, 6, 0));
    case 70:
      return Bool(f.InVMware);
    case 71:
      return Bool(f.InVirtualPc);
    case 72:
      return Bool(VersionAtLeast(InternetExplorerVersion(f), {7, 0, 5730, 11}));
    case 73:
      return Bool(IisAtLeast(f, 7, 0));
    case 74:
      return Bool(!f.InVMware && !f.InVirtualPc);
    case 75:
      return std::string(os.is64Bit ? "AMD64" : "X86");
    case 76:
      // A server qualifies above 6.0, or at exactly 6.0 only with service pack 1 or later.
      return Bool(server && (os.majorVersion > 6 || (os.majorVersion == 6 && os.minorVersion > 0) ||
                             (os.majorVersion == 6 && os.minorVersion == 0 && sp >= 1)));
    case 77:
      return Bool(os.elevated);
    case 78:
      return Bool(VersionAtLeast(InternetExplorerVersion(f), {8, 0, 6001, 18702}));
    case 79:
      return Bool(WindowsAtLeast(os, 6, 1));
    case 80:
      return Bool(IisAtLeast(f, 7, 5));
    case 81:
      return Bool(WindowsAtLeast(os, 6, 1) && server);
    case 82:
      return std::to_string(f.ScreenWidth);
    case 83:
      return std::to_string(f.ScreenHeight);
    case 84:
      return std::to_string(f.PhysicalMemoryMB);
    case 85:
      return Bool(VersionAtLeast(InternetExplorerVersion(f), {9, 0, 8112, 16421}));
    case 86:
      return Bool(VersionAtLeast(InternetExplorerVersion(f), {9, 10, 8102, 0}));
    case 87:
      return Bool(WindowsAtLeast(os, 6, 2));
    case 88:
      return Bool(WindowsAtLeast(os, 6, 2) && server);
    case 89:
      return Bool(IisAtLeast(f, 8, 0));
    default:
      return std::nullopt;
  }
}

int FolderLocationCsidl(int number, bool allUsers) {
  static constexpr int kFolders[][2] = {{32, 32}, {33, 33}, {5, 46},  {6, 31},  {13, 53}, {39, 54},
                                        {14, 55}, {19, 19}, {27, 27}, {-1, -1}, {-1, -1}, {48, 47},
                                        {11, 22}, {7, 24},  {2, 23},  {26, 35}, {59, 59}, {0, 25},
                                        {20, 20}, {40, 62}, {38, 43}, {8, 8},   {9, 9},   {-1, -1},
                                        {21, 21}, {-1, -1}, {-1, -1}, {-1, -1}, {28, 28}, {-1, -1}};
  // The table has 30 rows for numbers 0 to 29. A number outside that range, or a row holding -1 in
  // the chosen column, gives -1.
  if (number < 0 || number > 29) return -1;
  return kFolders[number][allUsers ? 1 : 0];
}

}  // namespace qov::engine
