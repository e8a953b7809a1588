// The twelve exports of both IIS 7 libraries. No exception leaves them: a failure is a 0.

#include <cstring>
#include <string>

#include "iis7/ahadmin_abi.h"
#include "iis7/iis7_exports.h"
#include "iis7/iis7_ops.h"

using namespace qov::iis7;

#define QOV_EXPORT extern "C" __attribute__((visibility("default")))

QOV_EXPORT IisBool CreateIISSite(const char* comment, const char* siteId, const char* ip,
                                 const char* hostHeader, const char* port, const char* securePort,
                                 std::int32_t connectionTimeout, IisBool keepAlive, IisBool logging,
                                 IisBool /*enableAsp*/, IisBool /*enableExe*/,
                                 IisBool unlimitedConnections, IisBool /*reservedFlag*/,
                                 std::int32_t maxConnections, std::int32_t /*serverSize*/) {
  return Attempt([&] {
    SiteSpec spec;
    spec.comment = Text(comment);
    spec.siteId = Text(siteId);
    spec.ip = Text(ip);
    spec.hostHeader = Text(hostHeader);
    spec.port = Text(port);
    spec.securePort = Text(securePort);
    spec.connectionTimeout = connectionTimeout;
    spec.keepAlive = keepAlive != 0;
    spec.logging = logging != 0;
    spec.unlimitedConnections = unlimitedConnections != 0;
    spec.maxConnections = maxConnections;
    CreateSite(spec);
  });
}

QOV_EXPORT IisBool CreateIISSiteFolder(const char* folder, std::int32_t siteId, const char* path,
                                       const char* appPool, const char* mimeMap, IisBool authBasic,
                                       IisBool authNtlm, IisBool authAnonymous, const char* footer,
                                       const char* defaultDoc, IisBool enableDefaultDoc,
                                       std::int32_t executeLevel, std::int32_t appMode,
                                       IisBool /*contentIndexed*/, IisBool logging,
                                       IisBool dirBrowsing, IisBool accessWrite, IisBool accessRead,
                                       IisBool accessSource) {
  return Attempt([&] {
    FolderSpec spec;
    spec.folder = Text(folder);
    spec.siteId = siteId;
    spec.path = Text(path);
    spec.appPool = Text(appPool);
    spec.mimeMap = Text(mimeMap);
    spec.authBasic = authBasic != 0;
    spec.authNtlm = authNtlm != 0;
    spec.authAnonymous = authAnonymous != 0;
    spec.footer = Text(footer);
    spec.defaultDoc = Text(defaultDoc);
    spec.enableDefaultDoc = enableDefaultDoc != 0;
    spec.executeLevel = executeLevel;
    spec.appMode = appMode;
    spec.logging = logging != 0;
    spec.dirBrowsing = dirBrowsing != 0;
    spec.accessWrite = accessWrite != 0;
    spec.accessRead = accessRead != 0;
    spec.accessSource = accessSource != 0;
    CreateSiteFolder(spec);
  });
}

QOV_EXPORT IisBool DeleteIISSite(std::int32_t siteId) {
  return Attempt([&] { DeleteSite(siteId); });
}

QOV_EXPORT IisBool DeleteIISSiteFolder(std::int32_t siteId, const char* folder) {
  return Attempt([&] { DeleteSiteFolder(siteId, Text(folder)); });
}

QOV_EXPORT IisBool ControlIISSite(std::int32_t siteId, std::int32_t action) {
  return Attempt([&] { ControlSite(siteId, action); });
}

QOV_EXPORT IisBool GetIISSiteState(std::int32_t siteId, std::int32_t* state) {
  return Attempt([&] { Store(state, GetSiteState(siteId)); });
}

QOV_EXPORT IisBool GetIISSiteList(char* buffer, std::int32_t size) {
  return Attempt([&] { CopyText(GetSiteList(), buffer, size); });
}

QOV_EXPORT IisBool GetIISSiteIndex(const char* siteName, std::int32_t* index) {
  return Attempt([&] { Store(index, GetSiteIndex(Text(siteName))); });
}

QOV_EXPORT IisBool GetIISAnonUser(char* buffer, std::int32_t size) {
  return Attempt([&] { CopyText(GetAnonUser(), buffer, size); });
}

QOV_EXPORT IisBool GetIISUniqueAccountID(std::int32_t* id) {
  return Attempt([&] { Store(id, GetUniqueSiteId()); });
}

QOV_EXPORT IisBool GetIISProperty(std::int32_t siteId, const char* folder, const char* propertyName,
                                  char* buffer, std::int32_t size) {
  return Attempt(
      [&] { CopyText(GetProperty(siteId, Text(folder), Text(propertyName)), buffer, size); });
}

QOV_EXPORT IisBool SetIISProperty(std::int32_t siteId, const char* folder, const char* propertyName,
                                  const char* value) {
  return Attempt([&] { SetProperty(siteId, Text(folder), Text(propertyName), Text(value)); });
}
