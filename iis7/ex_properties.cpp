#include "iis7/ex_properties.h"

#include <array>

#include "platform/text/text.h"

namespace qov::iis7 {

namespace {

constexpr std::string_view kHandlers = "system.webServer/handlers";
constexpr std::string_view kProtocol = "system.webServer/httpProtocol";
constexpr std::string_view kAnonymous =
    "system.webServer/security/authentication/anonymousAuthentication";
constexpr std::string_view kBasic = "system.webServer/security/authentication/basicAuthentication";
constexpr std::string_view kDigest =
    "system.webServer/security/authentication/digestAuthentication";
constexpr std::string_view kWindows =
    "system.webServer/security/authentication/windowsAuthentication";
constexpr std::string_view kAsp = "system.webServer/asp";
constexpr std::string_view kStatic = "system.webServer/staticContent";
constexpr std::string_view kCompression = "system.webServer/httpCompression";
constexpr std::string_view kLog = "system.applicationHost/log";
constexpr std::string_view kCgi = "system.webServer/cgi";
constexpr std::string_view kWebLimits = "system.applicationHost/webLimits";

constexpr ExMapping Attr(std::string_view name, std::string_view section, std::string_view child,
                         std::string_view attribute) {
  return {name, section, child, attribute, {}, {}, {}};
}
constexpr ExMapping List(std::string_view name, std::string_view section, std::string_view child,
                         std::string_view item, std::string_view key) {
  return {name, section, child, {}, item, key, {}};
}

constexpr auto kMappings = std::to_array<ExMapping>({
    Attr("AccessFlags", kHandlers, "", "accessPolicy"),
    Attr("ScriptMaps.Extension", kHandlers, "", "path"),
    Attr("ScriptMaps.Flags", kHandlers, "", "requireAccess"),
    Attr("ScriptMaps.Check_Path_Info", kHandlers, "", "resourceType"),
    Attr("ScriptMaps.ScriptProcessor", kHandlers, "", "scriptProcessor"),
    Attr("ScriptMaps.Verbs", kHandlers, "", "verb"),
    Attr("AccessSSLFlags", "system.webServer/security/access", "", "sslFlags"),
    Attr("AllowKeepAlive", kProtocol, "", "allowKeepAlive"),
    List("HttpCustomHeaders", kProtocol, "customHeaders", "add", "name"),
    List("HttpRedirect", kProtocol, "redirectHeaders", "add", "name"),
    List("RedirectHeaders", kProtocol, "redirectHeaders", "add", "name"),
    List("HttpErrors", "system.webServer/httpErrors", "", "error", "statusCode"),
    Attr("AnonymousUserName", kAnonymous, "", "userName"),
    Attr("AnonymousUserPass", kAnonymous, "", "password"),
    Attr("AuthFlags.AuthAnonymous", kAnonymous, "", "enabled"),
    Attr("AuthFlags.AuthBasic", kBasic, "", "enabled"),
    Attr("DefaultLogonDomain", kBasic, "", "defaultLogonDomain"),
    Attr("Realm", kBasic, "", "realm"),
    Attr("AuthFlags.AuthMD5", kDigest, "", "enabled"),
    Attr("AuthFlags.AuthNTLM", kWindows, "", "enabled"),
    Attr("AuthPersistence", kWindows, "", "authPersistSingleRequest"),
    Attr("AppAllowClientDebug", kAsp, "", "appAllowClientDebug"),
    Attr("AppAllowDebugging", kAsp, "", "appAllowDebugging"),
    Attr("AspBufferingOn", kAsp, "", "calcLineNumber"),
    Attr("AspCodePage", kAsp, "", "codePage"),
    Attr("AspEnableApplicationRestart", kAsp, "", "enableApplicationRestart"),
    Attr("AspEnableAspHtmlFallback", kAsp, "", "enableAspHtmlFallback"),
    Attr("AspEnableChunkedEncoding", kAsp, "", "enableChunkedEncoding"),
    Attr("AspEnableParentPaths", kAsp, "", "enableParentPaths"),
    Attr("AspErrorsToNTLog", kAsp, "", "errorsToNTLog"),
    Attr("AspExceptionCatchEnable", kAsp, "", "exceptionCatchEnable"),
    Attr("AspLCID", kAsp, "", "lcid"),
    Attr("AspLogErrorRequests", kAsp, "", "logErrorRequests"),
    Attr("AspRunEndOnEndAnonymously", kAsp, "", "runEndOnEndAnonymously"),
    Attr("AspScriptErrorMessage", kAsp, "", "scriptErrorMessage"),
    Attr("AspScriptErrorSentToBrowser", kAsp, "", "scriptErrorSentToBrowser"),
    Attr("AspScriptLanguage", kAsp, "", "scriptLanguage"),
    Attr("AspAllowSessionState", kAsp, "session", "allowSessionState"),
    Attr("AspKeepSessionIdSecure", kAsp, "session", "keepSessionIdSecure"),
    Attr("AspSessionMax", kAsp, "session", "max"),
    Attr("AspSessionTimeout", kAsp, "session", "timeout"),
    Attr("AspAppServiceFlags", kAsp, "comPlus", "appServiceFlags"),
    Attr("AspAppServiceFlags.AspEnableTracker", kAsp, "comPlus", "appServiceFlags"),
    Attr("AspAppServiceFlags.AspEnableSxs", kAsp, "comPlus", "appServiceFlags"),
    Attr("AspAppServiceFlags.AspUsePartition", kAsp, "comPlus", "appServiceFlags"),
    Attr("AspExecuteInMTA", kAsp, "comPlus", "executeInMta"),
    Attr("AspPartitionID", kAsp, "comPlus", "partitionId"),
    Attr("AspSxsName", kAsp, "comPlus", "sxsName"),
    Attr("AspTrackThreadingModel", kAsp, "comPlus", "trackThreadingModel"),
    Attr("AspBufferingLimit", kAsp, "limits", "bufferingLimit"),
    Attr("AspMaxRequestEntityAllowed", kAsp, "limits", "maxRequestEntityAllowed"),
    Attr("AspProcessorThreadMax", kAsp, "limits", "processorThreadMax"),
    Attr("AspQueueConnectionTestTime", kAsp, "limits", "queueConnectionTestTime"),
    Attr("AspQueueTimeout", kAsp, "limits", "queueTimeout"),
    Attr("AspRequestQueueMax", kAsp, "limits", "AspRequestQueueMax"),
    Attr("AspScriptTimeout", kAsp, "limits", "scriptTimeout"),
    Attr("AspDiskTemplateCacheDirectory", kAsp, "cache", "diskTemplateCacheDirectory"),
    Attr("AspEnableTypelibCache", kAsp, "cache", "enableTypelibCache"),
    Attr("AspMaxDiskTemplateCacheFiles", kAsp, "cache", "maxDiskTemplateCacheFiles"),
    Attr("AspScriptEngineCacheMax", kAsp, "cache", "scriptEngineCacheMax"),
    Attr("AspScriptFileCacheSize", kAsp, "cache", "scriptFileCacheSize"),
    Attr("DefaultDocFooter", kStatic, "", "defaultDocFooter"),
    Attr("EnableDocFooter", kStatic, "", "enableDocFooter"),
    List("MimeMap", kStatic, "", "mimeMap", "fileExtension"),
    Attr("CacheControlCustom", kStatic, "clientCache", "cacheControlCustom"),
    Attr("CacheControlMaxAge", kStatic, "clientCache", "cacheControlMaxAge"),
    Attr("CacheControlNoCache", kStatic, "clientCache", "cacheControlMode"),
    Attr("DirBrowseFlags.EnableDefaultDoc", "system.webServer/defaultDocument", "", "enabled"),
    List("DefaultDoc", "system.webServer/defaultDocument", "files", "add", "value"),
    Attr("DirBrowseFlags.DirBrowse*", "system.webServer/directoryBrowse", "", "showFlags"),
    Attr("DontLog", "system.webServer/directoryBrowse", "", "dontLog"),
    Attr("EnableReverseDns", "system.webServer/security/ipSecurity", "", "enableReverseDns"),
    Attr("IPSecurity", "system.webServer/security/ipSecurity", "", "allowUnlisted"),
    List("CGIRestrictionList", "system.webServer/security/isapiCgiRestriction", "", "add", "path"),
    Attr("CGITimeout", kCgi, "", "timeout"),
    Attr("CreateCGIWithNewConsole", kCgi, "", "createCGIWithNewConsole"),
    Attr("CreateProcessAsUser", kCgi, "", "createProcessAsUser"),
    Attr("HcCacheControlHeader", kCompression, "", "cacheControlHeader"),
    Attr("HcCompressionDirectory", kCompression, "", "directory"),
    Attr("HcDoDiskSpaceLimiting", kCompression, "", "doDiskSpaceLimiting"),
    Attr("HcExpiresHeader", kCompression, "", "expiresHeader"),
    Attr("HcMaxDiskSpaceUsage", kCompression, "", "maxDiskSpaceUsage"),
    Attr("HcMinFileSizeForComp", kCompression, "", "minFileSizeForComp"),
    Attr("HcNoCompressionForHttp10", kCompression, "", "noCompressionForHttp10"),
    Attr("HcNoCompressionForProxies", kCompression, "", "noCompressionForProxies"),
    Attr("HcNoCompressionForRange", kCompression, "", "noCompressionForRange"),
    Attr("HcSendCacheHeaders", kCompression, "", "sendCacheHeaders"),
    Attr("SSIExecDisable", "system.webServer/serverSideInclude", "", "ssiExecDisable"),
    Attr("DemandStartThreshold", kWebLimits, "", "demandStartThreshold"),
    Attr("MaxGlobalBandwidth", kWebLimits, "", "maxGlobalBandwidth"),
    Attr("MinFileBytesPerSec", kWebLimits, "", "minBytesPerSecond"),
    Attr("LoginUTF8", kLog, "", "logInUTF8"),
    Attr("CentralBinaryLoggingEnabled", kLog, "centralBinaryLogFile", "enabled"),
    Attr("LogFileDirectory", kLog, "centralBinaryLogFile", "directory"),
    Attr("LogFileLocalTimeRollover", kLog, "centralBinaryLogFile", "localTimeRollover"),
    Attr("LogFilePeriod", kLog, "centralBinaryLogFile", "period"),
    Attr("LogFileTruncateSize", kLog, "centralBinaryLogFile", "truncateSize"),
    Attr("CentralW3CLoggingEnabled", kLog, "centralW3CLogFile", "enabled"),
    Attr("LogExtFileFlags", kLog, "centralW3CLogFile", "logExtFileFlags"),
    Attr("ConnectionTimeout", "", "limits", "connectionTimeout"),
    Attr("MaxBandwidth", "", "limits", "maxBandwidth"),
    Attr("MaxConnections", "", "limits", "maxConnections"),
    Attr("LogPluginClsid", "", "logFile", "customLogPluginClsid"),
    Attr("Path", "", "application/virtualDirectory", "physicalPath"),
    ExMapping{"SecureBindings", "", "bindings", "bindingInformation", "binding", "protocol",
              "https"},
    List("ServerBindings", "", "bindings", "binding", "bindingInformation"),
    Attr("ServerAutostart", "", "", "serverAutoStart"),
});

bool Matches(std::string_view pattern, std::string_view name) {
  if (!pattern.empty() && pattern.back() == '*') {
    pattern.remove_suffix(1);
    return name.size() >= pattern.size() &&
           platform::AsciiEqualsIgnoringCase(name.substr(0, pattern.size()), pattern);
  }
  return platform::AsciiEqualsIgnoringCase(pattern, name);
}

}  // namespace

std::optional<ExMapping> FindExMapping(std::string_view name) {
  for (const ExMapping& mapping : kMappings) {
    if (Matches(mapping.name, name)) return mapping;
  }
  return std::nullopt;
}

}  // namespace qov::iis7
