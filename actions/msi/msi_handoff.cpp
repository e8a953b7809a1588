/*
 * Builds, writes and removes the hand-off file the package reads while the installer runs.
 * HandOffText turns the phase state into name / value / "$ex" triples: the source folders first,
 * then the collected properties, then the script variables. Secret names are dropped from both
 * lists, and reserved installer names are dropped from the variables only. As a side effect it
 * sets the state's UiSilent and UiTitle. WriteHandOffFile converts that text to the ANSI code page
 * and puts it in the private TEMP folder under the product code, and DeleteHandOffFile removes it
 * again.
 */
#include "actions/msi/msi_handoff.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "engine/script/install_queries.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/system_helpers.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/files/temp_folder.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace {

// The installer's own property names.
constexpr std::string_view kReservedMsiProperties[] = {
    "MSIDISABLEEEUI",
    "MSIUNINSTALLSUPERSEDEDCOMPONENTS",
    "MSIRESTARTMANAGERCONTROL",
    "MSIARPSETTINGSIDENTIFIER",
    "MsiLogging",
    "MsiLogFileLocation",
    "MsiSystemRebootPending",
    "MsiRunningElevated",
    "MsiRestartManagerSessionKey",
    "MSIDISABLERMRESTART",
    "MSIRMSHUTDOWN",
    "MSIUSEREALADMINDETECTION",
    "MinorUpdateTargetRTM",
    "MSIDISABLELUAPATCHING",
    "MSIENFORCEUPGRADECOMPONENTRULES",
    "MSIPATCHREMOVE",
    "MsiPatchRemovalList",
    "MsiUISourceResOnly",
    "MsiUIHideCancel",
    "MsiUIProgressOnly",
    "ACTION",
    "ALLUSERS",
    "ARPAUTHORIZEDCDFPREFIX",
    "ARPCOMMENTS",
    "ARPCONTACT",
    "ARPINSTALLLOCATION",
    "ARPNOMODIFY",
    "ARPNOREMOVE",
    "ARPNOREPAIR",
    "ARPPRODUCTICON",
    "ARPREADME",
    "ARPSIZE",
    "ARPSYSTEMCOMPONENT",
    "ARPURLINFOABOUT",
    "ARPURLUPDATEINFO",
    "AVAILABLEFREEREG",
    "CCP_DRIVE",
    "DEFAULTUIFONT",
    "DISABLEADVTSHORTCUTS",
    "DISABLEMEDIA",
    "DISABLEROLLBACK",
    "EXECUTEACTION",
    "EXECUTEMODE",
    "FASTOEM",
    "INSTALLLEVEL",
    "LIMITUI",
    "LOGACTION",
    "MEDIAPACKAGEPATH",
    "MSINODISABLEMEDIA",
    "PRIMARYFOLDER",
    "PRIVILEGED",
    "PROMPTROLLBACKCOST",
    "REBOOT",
    "REBOOTPROMPT",
    "ROOTDRIVE",
    "SEQUENCE",
    "SHORTFILENAMES",
    "TRANSFORMS",
    "TRANSFORMSATSOURCE",
    "TRANSFORMSSECURE",
    "DATE",
    "TIME",
    "ADDDEFAULT",
    "ADDLOCAL",
    "ADDSOURCE",
    "ADVERTISE",
    "COMPADDLOCAL",
    "COMPADDSOURCE",
    "FILEADDDEFAULT",
    "FILEADDLOCAL",
    "FILEADDSOURCE",
    "PATCH",
    "REINSTALL",
    "REINSTALLMODE",
    "REMOVE",
    "ALPHA",
    "BORDERSIDE",
    "BORDERTOP",
    "CAPTIONHEIGHT",
    "COLORBITS",
    "INTEL",
    "INTEL64",
    "MSIAMD64",
    "PHYSICALMEMORY",
    "SCREENX",
    "SCREENY",
    "TEXTHEIGHT",
    "VIRTUALMEMORY",
    "AFTERREBOOT",
    "COSTINGCOMPLETE",
    "INSTALLED",
    "MSICHECKCRCS",
    "MSIUIHIDECANCEL",
    "MSIUIPROGRESSONLY",
    "MSIUISOURCERESONLY",
    "NOCOMPANYNAME",
    "NOUSERNAME",
    "OUTOFDISKSPACE",
    "OUTOFNORBDISKSPACE",
    "PRESELECTED",
    "PRIMARYVOLUMEPATH",
    "PRIMARYVOLUMESPACEAVAILABLE",
    "PRIMARYVOLUMESPACEREMAINING",
    "PRIMARYVOLUMESPACEREQUIRED",
    "PRODUCTLANGUAGE",
    "REPLACEINUSEFILES",
    "RESUME",
    "ROLLBACKDISABLED",
    "UILEVEL",
    "UPDATESTARTED",
    "UPGRADINGPRODUCTCODE",
    "VERSIONMSI",
    "ADMINPROPERTIES",
    "COMPANYNAME",
    "LOGONUSER",
    "MSIHIDDENPROPERTIES",
    "PIDKEY",
    "PRODUCTID",
    "USERLANGUAGEID",
    "USERNAME",
    "USERSID",
    "ADMINTOOLSFOLDER",
    "APPDATAFOLDER",
    "COMMONAPPDATAFOLDER",
    "COMMONFILES64FOLDER",
    "COMMONFILESFOLDER",
    "DESKTOPFOLDER",
    "FAVORITESFOLDER",
    "FONTSFOLDER",
    "LOCALAPPDATAFOLDER",
    "MYPICTURESFOLDER",
    "PERSONALFOLDER",
    "PROGRAMFILES64FOLDER",
    "PROGRAMFILESFOLDER",
    "PROGRAMMENUFOLDER",
    "SENDTOFOLDER",
    "STARTMENUFOLDER",
    "STARTUPFOLDER",
    "SYSTEM16FOLDER",
    "SYSTEM64FOLDER",
    "SYSTEMFOLDER",
    "TEMPFOLDER",
    "TEMPLATEFOLDER",
    "WINDOWSFOLDER",
    "WINDOWSVOLUME",
    "PATCHNEWPACKAGECODE",
    "PATCHNEWSUMMARYCOMMENTS",
    "PATCHNEWSUMMARYSUBJECT",
    "ARPHELPLINK",
    "ARPHELPTELEPHONE",
    "DISKPROMPT",
    "ISADMINPACKAGE",
    "LEFTUNI",
    "MANUFACTURER",
    "MediaSourceDir",
    "MSIINSTANCEGUID",
    "MSINEWINSTANCE",
    "PIDTEMPLATE",
    "PRODUCTCODE",
    "PRODUCTNAME",
    "PRODUCTSTATE",
    "PRODUCTVERSION",
    "UPGRADECODE",
    "ADMINUSER",
    "COMPUTERNAME",
    "MSINTPRODUCTTYPE",
    "MSINTSUITEBACKOFFICE",
    "MSINTSUITEDATACENTER",
    "MSINTSUITEENTERPRISE",
    "MSINTSUITESMALLBUSINESS",
    "MSINTSUITESMALLBUSINESSRESTRICTED",
    "MSINTSUITEWEBSERVER",
    "MSINTSUITEPERSONAL",
    "MSINETASSEMBLYSUPPORT",
    "MSIWIN32ASSEMBLYSUPPORT",
    "OLEADVTSUPPORT",
    "REDIRECTEDDLLSUPORT",
    "REMOTEADMINTS",
    "SERVICEPACKLEVEL",
    "SERVICEPACKLEVELMINOR",
    "SHAREDWINDOWS",
    "SHELLADVTSUPPORT",
    "SYSTEMLANGUAGEID",
    "TERMINALSERVER",
    "TTCSUPPORT",
    "VERSION9X",
    "VERSIONDATABASE",
    "VERSIONNT",
    "VERSIONNT64",
    "WINDOWSBUILD",
    "ORIGINALDATABASE",
    "SourceDir",
    "SRCDIR",
    "CLEANUPUNINSTALLROLLBACK",
    "CLIENTPROCESSID",
    "CLIENTUILEVEL",
    "CURRENTDIRECTORY",
    "DATABASE",
    "SUPPORTDIR",
    "PACKAGECODE",
    "PACKAGECODECHANGING",
    "SOURCEDIRPRODUCT",
};

// True for a drive-letter path or a UNC path. "C:" and "C:\x" pass, "\\srv" fails because no
// backslash follows the leading pair, "\\srv\share" passes, and a relative "data\x" fails. The
// removal rule in HandOffText therefore never replaces a relative value. The cast to unsigned char
// keeps isalpha defined for bytes above 127.
bool HasDrivePart(std::string_view path) {
  return (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) &&
          path[1] == ':') ||
         (path.size() > 2 && path.starts_with("\\\\") &&
          path.find('\\', 2) != std::string_view::npos);
}

}  // namespace

// Linear, case-insensitive scan of the whole table, so "allusers" matches "ALLUSERS". HandOffText
// applies it to the script variables only, not to the collected properties.
bool IsReservedMsiProperty(std::string_view name) {
  return std::any_of(
      std::begin(kReservedMsiProperties), std::end(kReservedMsiProperties),
      [&](std::string_view reserved) { return platform::AsciiEqualsIgnoringCase(reserved, name); });
}

// Each entry is name, CRLF, value, CRLF, "$ex", CRLF. The order is SourceDir, then SRCDIREX or
// MEDIAPACKAGEPATH, then properties, then variables. This mutates state (UiSilent, UiTitle) even
// when the caller never writes the text.
std::string HandOffText(TMsiPhaseState& state, bool (*exists)(const std::string& windowsPath)) {
  std::string text;
  // For example, triple("A", "1") appends "A\r\n1\r\n$ex\r\n".
  auto triple = [&](std::string_view name, std::string_view value) {
    text.append(name).append("\r\n").append(value).append("\r\n$ex\r\n");
  };
  // A patch's SourceDir is its source folder; any other phase points at the data folder holding
  // the cached sources.
  triple("SourceDir", state.IsPatch ? state.SourceFolderPath : state.DataFolderPath);
  if (state.IsPatch) {
    triple("SRCDIREX", state.SourceFolderPath);
  } else {
    triple("MEDIAPACKAGEPATH", state.MediaFolder);
  }
  const bool removal = !state.Install && !state.IsPatch;
  const auto properties = engine::ParseCommaText(state.PropertiesText);
  // The text is read as name,value pairs. The i + 1 < size test drops a trailing name that has no
  // value: with three items only i = 0 is used.
  for (std::size_t i = 0; i + 1 < properties.size(); i += 2) {
    // The value is normalized before the existence test, so the test checks the same path that
    // ends up in the file.
    std::string value = engine::NormalizePath(properties[i + 1]);
    // A path of the removed installation that is gone points to the cached sources instead.
    if (removal && HasDrivePart(value) && !exists(value)) value = state.DataFolderPath;
    // A secret property is skipped whole, name and value alike, after any substitution has been
    // made.
    if (engine::IsSecretName(properties[i]) || engine::IsSecretPackageProperty(properties[i]))
      continue;
    triple(properties[i], value);
  }
  const auto variables = engine::ParseCommaText(state.VariablesText);
  for (std::size_t i = 0; i + 1 < variables.size(); i += 2) {
    const std::string& name = variables[i];
    const std::string upper = platform::AsciiUpper(name);
    // SILENT and TITLE are read before the filter below, so they set the state whatever the filter
    // decides. A later pair of the same name overrides an earlier one, and any case of "true" sets
    // silent mode.
    if (upper == "SILENT") state.UiSilent = platform::AsciiUpper(variables[i + 1]) == "TRUE";
    if (upper == "TITLE") state.UiTitle = variables[i + 1];
    // The variables are filtered by the reserved installer names, unlike the properties above.
    if (IsReservedMsiProperty(name) || engine::IsSecretName(name)) continue;
    triple(name, engine::NormalizePath(variables[i + 1]));
  }
  return text;
}

// Both overloads reduce to the product code, so writing and deleting always agree on the path.
std::string HandOffPath(const TMsiPhaseState& state) { return HandOffPath(state.PhaseProductCode); }

std::string HandOffPath(std::string_view productCode) {
  // The product code is used as given as the file name.
  return platform::UserTempFolder() + "\\" + std::string(productCode);
}

void WriteHandOffFile(TMsiPhaseState& state) {
  // A path that cannot be mapped to a host path counts as missing, so in a removal it is replaced
  // by the data folder. The error_code overload turns an unreadable path into "missing" instead of
  // an exception.
  const std::string text = HandOffText(state, [](const std::string& path) {
    std::filesystem::path host;
    std::error_code ec;
    return platform::ToHostPath(path, host) == platform::kErrorSuccess &&
           std::filesystem::exists(host, ec);
  });
  // When the private TEMP folder cannot be made, nothing is written; UiSilent and UiTitle were
  // already set by HandOffText.
  try {
    platform::UserTempFolderHost();  // the private TEMP, mode 0700
  } catch (const std::exception&) {
    return;
  }
  const std::string path = HandOffPath(state);
  DeleteHandOffFile(state);  // a file, or a link someone planted, is replaced, never followed
  platform::File file;
  // A failed create leaves no file and nothing is reported; the phase goes on without the
  // hand-off.
  if (platform::File::CreateExclusive(path, false, file) != platform::kErrorSuccess) return;
  // The text is built in UTF-8 and converted only here, at the point of writing.
  file.Write(platform::Utf8ToAnsi(text));
  file.Close();
}

void DeleteHandOffFile(const TMsiPhaseState& state) { DeleteHandOffFile(state.PhaseProductCode); }

// A path that cannot be mapped means nothing is removed. The error_code overload makes a missing
// file a no-op, which lets WriteHandOffFile call this unconditionally; removing a symlink removes
// the link, not its target.
void DeleteHandOffFile(std::string_view productCode) {
  std::filesystem::path host;
  if (platform::ToHostPath(HandOffPath(productCode), host) != platform::kErrorSuccess) return;
  std::error_code ec;
  std::filesystem::remove(host, ec);
}

}  // namespace qov::actions
