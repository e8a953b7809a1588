#pragma once
// The server side of a COM library: its classes in one table, and the three exports built from
// it. A library lists its classes and expands QOV_COM_SERVER once, in a source file compiled into
// the shared library itself:
//
//   constexpr qov::platform::ComClass kClasses[] = {
//       {"Configuration.AppSettings", "{90127939-9a7c-4c7f-82ed-656eb30d6d84}", "AppSettings",
//        &qov::platform::Construct<AppSettings>},
//   };
//   QOV_COM_SERVER(kClasses)
//
// DllRegisterServer writes, for each class, HKCR\<ProgID> (default = description) with its CLSID
// key, and HKCR\CLSID\{...} with ProgID and InprocServer32 (default = this library's Windows path,
// ThreadingModel); DllUnregisterServer removes both trees. A class that names its dual interface
// also gets HKCR\Interface\{IID} (default = the interface's name, ProxyStubClsid32 = the
// automation marshaler, TypeLib with its Version) and, when the interface names a type library,
// CLSID\{...}\TypeLib. The type library itself is no file here: calls bind by name or by
// dispatch id, so its id only tells which library a class and an interface belong to.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "platform/com/com_abi.h"
#include "platform/com/com_error.h"
#include "platform/com/dispatch.h"

namespace qov::platform {

struct ComClass {
  std::string_view progId;
  std::string_view clsid;        // "{...}"
  std::string_view description;  // the default value of the class keys
  std::shared_ptr<Dispatch> (*create)();
  std::string_view threadingModel = "Apartment";
  const ComInterface* interface = nullptr;  // the class's dual interface, when it has one
};

template <class T>
std::shared_ptr<Dispatch> Construct() {
  return std::make_shared<T>();
}

// The registry work, raising ComError (an HRESULT of the Win32 error, the ProgID as source).
void RegisterClasses(std::span<const ComClass> classes, const std::filesystem::path& libraryPath);
void UnregisterClasses(std::span<const ComClass> classes);

// The path of the loaded file that holds `address`.
std::filesystem::path ModulePathOf(const void* address);

// The exports' bodies: they catch everything and answer with an HRESULT and an error record.
HResult ServerGetClassObject(std::span<const ComClass> classes, const char* clsid,
                             std::uint32_t abiVersion, QovClassFactory** factory,
                             QovErrorInfo* error) noexcept;
HResult ServerRegister(std::span<const ComClass> classes, const void* anchor,
                       QovErrorInfo* error) noexcept;
HResult ServerUnregister(std::span<const ComClass> classes, QovErrorInfo* error) noexcept;

}  // namespace qov::platform

#define QOV_COM_SERVER(classes)                                                                  \
  extern "C" __attribute__((visibility("default"))) QovHResult DllGetClassObject(                \
      const char* clsid, uint32_t abi_version, QovClassFactory** factory, QovErrorInfo* error) { \
    return ::qov::platform::ServerGetClassObject(classes, clsid, abi_version, factory, error);   \
  }                                                                                              \
  extern "C" __attribute__((visibility("default"))) QovHResult DllRegisterServer(                \
      QovErrorInfo* error) {                                                                     \
    return ::qov::platform::ServerRegister(                                                      \
        classes, reinterpret_cast<const void*>(&DllRegisterServer), error);                      \
  }                                                                                              \
  extern "C" __attribute__((visibility("default"))) QovHResult DllUnregisterServer(              \
      QovErrorInfo* error) {                                                                     \
    return ::qov::platform::ServerUnregister(classes, error);                                    \
  }
