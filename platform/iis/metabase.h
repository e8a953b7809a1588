#pragma once
// The IIS 6 metabase of the emulated machine and the ADSI objects that reach it.
//
// The store is C:\Windows\System32\inetsrv\MetaBase.xml (64-bit System32): one element a
// metabase key, named after its class, with its Location ("/LM/W3SVC/1/ROOT") and its properties
// as attributes. Locations compare ignoring ASCII case. A missing file gives a fresh IIS 6: the
// web service, the "Default Web Site" (id 1, port 80, started) with its ROOT folder, and the
// "DefaultAppPool". Writes go through a temporary file and a rename.
//
// The ADSI side is the automation object "IISNamespace", a late-bound Dispatch:
//   ns.GetObject(class, "localhost/w3svc")      the web service (only this machine answers:
//                                                "localhost", ".", "127.0.0.1" or its name)
//   o.GetObject(class, name) / o.Create(class, name) / o.Delete(class, name)
//   o.Get(property) / o.Put(property, value) / o.SetInfo()   (Put waits for SetInfo)
//   o.Name, o.Class; o._NewEnum -> an enumerator whose Next() gives each child, then Nothing
//   server: Start, Stop, Pause, Continue (ServerState 2, 4, 6, 2; Get("Status") reads it)
//   web service: EnableWebServiceExtension(name), EnableExtensionFile(file)
//   folder: AppCreate2(mode)
// A property that a key lacks is inherited from its parent keys, as the metabase does. A
// multi-valued property (MimeMap, ServerBindings) is text with one entry a line. The anonymous
// user's password is stored as a salted hash and cannot be read back.
// Errors are ComError with the HRESULTs ADSI gives (path not found, property not found).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/dispatch.h"

namespace qov::platform {

inline constexpr std::string_view kMetaBasePath = "C:\\Windows\\System32\\inetsrv\\MetaBase.xml";
inline constexpr std::string_view kInetStpKey = "SOFTWARE\\Microsoft\\InetStp";

// ADSI's "path not found" and "property not found in the cache".
inline constexpr HResult kEAdsPathNotFound = MakeHResult(0x80070003u);
inline constexpr HResult kEAdsPropertyNotFound = MakeHResult(0x8000500Du);
// The metabase file cannot be read (ERROR_INVALID_DATA); the description names the file.
inline constexpr HResult kEMetaBaseDamaged = MakeHResult(0x8007000Du);

// Whether IIS is installed: INetStp (64-bit view) holds a MajorVersion.
bool IisInstalled();

// The "IISNamespace" object; raises ComError 429 when IIS is not installed.
std::shared_ptr<Dispatch> CreateIisNamespace();

// The store's text, for tests that look at what a change left ("" when never written).
std::string MetaBaseText();

// The keys at `location` (with `tree`, and below it), as XML text, so that a change to them can
// be taken back; RestoreMetaBaseKeys puts exactly those keys back in their place. Both raise
// ComError kEMetaBaseDamaged for a store or a saved text that cannot be read.
std::string MetaBaseKeys(std::string_view location, bool tree);
void RestoreMetaBaseKeys(std::string_view location, bool tree, std::string_view saved);

// Whether the store holds what a fresh IIS 6 holds, and nothing else (true when it is not there).
// Raises ComError kEMetaBaseDamaged for a store that cannot be read.
bool MetaBaseHoldsOnlyDefaults();

// One property of the key at `location` as the key itself holds it (none when it inherits it or
// the key is not there), and that property set to `value` or, with none, taken off the key (a key
// that is not there is left so). Both raise ComError kEMetaBaseDamaged for a store that cannot be
// read.
std::optional<std::string> MetaBaseOwnProperty(std::string_view location, std::string_view name);
void PutMetaBaseOwnProperty(std::string_view location, std::string_view name,
                            const std::optional<std::string>& value);

}  // namespace qov::platform
