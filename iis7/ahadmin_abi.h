#pragma once
// The C interface of the IIS 7 libraries (ahadmin_wrapper.dll and ahadmin_wrapper_ex.dll): the
// exports' names and signatures, shared by the libraries and the engine that binds them by name.
// Texts are zero-terminated, in the engine's encoding (UTF-8); Booleans are 0 or 1; every export
// answers 1 when it completed and 0 when any step failed, leaving its out-parameter and buffer
// unwritten then. A text result is cut to fit the buffer (at most size - 1 bytes and a zero).

#include <cstdint>

extern "C" {

using IisBool = std::int32_t;

using CreateIISSiteFn = IisBool (*)(const char* comment, const char* siteId, const char* ip,
                                    const char* hostHeader, const char* port,
                                    const char* securePort, std::int32_t connectionTimeout,
                                    IisBool keepAlive, IisBool logging, IisBool enableAsp,
                                    IisBool enableExe, IisBool unlimitedConnections,
                                    IisBool reservedFlag, std::int32_t maxConnections,
                                    std::int32_t serverSize);
using CreateIISSiteFolderFn = IisBool (*)(
    const char* folder, std::int32_t siteId, const char* path, const char* appPool,
    const char* mimeMap, IisBool authBasic, IisBool authNtlm, IisBool authAnonymous,
    const char* footer, const char* defaultDoc, IisBool enableDefaultDoc, std::int32_t executeLevel,
    std::int32_t appMode, IisBool contentIndexed, IisBool logging, IisBool dirBrowsing,
    IisBool accessWrite, IisBool accessRead, IisBool accessSource);
using DeleteIISSiteFn = IisBool (*)(std::int32_t siteId);
using DeleteIISSiteFolderFn = IisBool (*)(std::int32_t siteId, const char* folder);
using ControlIISSiteFn = IisBool (*)(std::int32_t siteId, std::int32_t action);
using GetIISSiteStateFn = IisBool (*)(std::int32_t siteId, std::int32_t* state);
using GetIISSiteListFn = IisBool (*)(char* buffer, std::int32_t size);
using GetIISSiteIndexFn = IisBool (*)(const char* siteName, std::int32_t* index);
using GetIISAnonUserFn = IisBool (*)(char* buffer, std::int32_t size);
using GetIISUniqueAccountIDFn = IisBool (*)(std::int32_t* id);
using GetIISPropertyFn = IisBool (*)(std::int32_t siteId, const char* folder,
                                     const char* propertyName, char* buffer, std::int32_t size);
using SetIISPropertyFn = IisBool (*)(std::int32_t siteId, const char* folder,
                                     const char* propertyName, const char* value);

}  // extern "C"

namespace qov::iis7 {

inline constexpr const char* kLibraryName = "ahadmin_wrapper.dll";
inline constexpr const char* kLibraryExName = "ahadmin_wrapper_ex.dll";
// The size of the buffers that text results come back in.
inline constexpr std::int32_t kTextBufferSize = 102400;

}  // namespace qov::iis7
