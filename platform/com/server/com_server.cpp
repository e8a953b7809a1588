#include "platform/com/server/com_server.h"

#include <dlfcn.h>

#include <atomic>
#include <string>

#include "platform/com/abi_bridge.h"
#include "platform/com/activation.h"
#include "platform/com/com_registry.h"
#include "platform/files/path_mapper.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::platform {
namespace {

struct Factory {
  QovClassFactory base;  // first, so that a QovClassFactory* is the object's address
  std::atomic<std::uint32_t> refs;
  const ComClass* info;
};

Factory* AsFactory(QovClassFactory* self) { return reinterpret_cast<Factory*>(self); }

std::uint32_t FactoryAddRef(QovClassFactory* self) { return ++AsFactory(self)->refs; }

std::uint32_t FactoryRelease(QovClassFactory* self) {
  std::uint32_t left = --AsFactory(self)->refs;
  if (left == 0) delete AsFactory(self);
  return left;
}

QovHResult FactoryCreateInstance(QovClassFactory* self, QovDispatch** object, QovErrorInfo* error) {
  const ComClass& info = *AsFactory(self)->info;
  if (object) *object = nullptr;
  std::string source(info.progId);
  return CatchAtBoundary(error, source.c_str(), [&] {
    if (!object) throw ComError(kEInvalidArg);
    std::shared_ptr<Dispatch> created = info.create();
    if (!created) throw ComError(kErrCantCreateObject);
    *object = ExportDispatch(created);
  });
}

const QovClassFactoryVtbl kFactoryVtbl = {QOV_COM_ABI_VERSION, FactoryAddRef, FactoryRelease,
                                          FactoryCreateInstance};

void Check(WinError result, std::string_view progId, const std::string& key) {
  if (result == kErrorSuccess) return;
  throw ComError(HResultFromWin32(result), ErrorNumberFromHResult(HResultFromWin32(result)),
                 std::string(progId), "cannot write HKEY_CLASSES_ROOT\\" + key);
}

void SetDefault(Registry& registry, std::string_view progId, const std::string& key,
                std::string_view name, std::string_view text) {
  Check(registry.CreateKeyAndSetValue(RegRoot::ClassesRoot, key, name, RegValue::String(text)),
        progId, key);
}

void DeleteTreeIfPresent(Registry& registry, std::string_view progId, const std::string& key) {
  WinError result = registry.DeleteTree(RegRoot::ClassesRoot, key);
  if (result == kErrorFileNotFound || result == kErrorPathNotFound) return;
  Check(result, progId, key);
}

// Dual interfaces are marshalled by the automation marshaler (PSOAInterface).
constexpr std::string_view kAutomationMarshaler = "{00020424-0000-0000-C000-000000000046}";

void CheckTable(std::span<const ComClass> classes) {
  for (const auto& info : classes) {
    if (info.progId.empty() || info.progId.find('\\') != std::string_view::npos ||
        !IsClsidText(info.clsid) || !info.create ||
        (info.interface && !IsClsidText(info.interface->iid))) {
      throw ComError(kEInvalidArg, std::string(info.progId), "bad class table entry");
    }
  }
}

}  // namespace

std::filesystem::path ModulePathOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) {
    throw ComError(kEFail, {}, "cannot find the library's own path");
  }
  std::error_code ignored;
  auto canonical = std::filesystem::canonical(info.dli_fname, ignored);
  return canonical.empty() ? std::filesystem::path(info.dli_fname) : canonical;
}

void RegisterClasses(std::span<const ComClass> classes, const std::filesystem::path& libraryPath) {
  CheckTable(classes);
  Registry& registry = ComRegistry();
  // The machine's name for the library, as Windows keeps it: a copied or moved prefix then loads
  // its own copy.
  const std::string libraryWindowsPath = ToWindowsPath(libraryPath);
  for (const auto& info : classes) {
    std::string progId(info.progId);
    std::string classKey = "CLSID\\" + std::string(info.clsid);
    SetDefault(registry, progId, progId, "", info.description);
    SetDefault(registry, progId, progId + "\\CLSID", "", info.clsid);
    SetDefault(registry, progId, classKey, "", info.description);
    SetDefault(registry, progId, classKey + "\\ProgID", "", progId);
    SetDefault(registry, progId, classKey + "\\InprocServer32", "", libraryWindowsPath);
    SetDefault(registry, progId, classKey + "\\InprocServer32", "ThreadingModel",
               info.threadingModel);
    if (!info.interface) continue;
    const ComInterface& iface = *info.interface;
    const std::string interfaceKey = "Interface\\" + std::string(iface.iid);
    SetDefault(registry, progId, interfaceKey, "", iface.name);
    SetDefault(registry, progId, interfaceKey + "\\ProxyStubClsid32", "", kAutomationMarshaler);
    if (iface.typeLib.empty()) continue;
    SetDefault(registry, progId, classKey + "\\TypeLib", "", iface.typeLib);
    SetDefault(registry, progId, interfaceKey + "\\TypeLib", "", iface.typeLib);
    SetDefault(registry, progId, interfaceKey + "\\TypeLib", "Version", iface.typeLibVersion);
  }
}

void UnregisterClasses(std::span<const ComClass> classes) {
  CheckTable(classes);
  Registry& registry = ComRegistry();
  for (const auto& info : classes) {
    std::string progId(info.progId);
    DeleteTreeIfPresent(registry, progId, progId);
    DeleteTreeIfPresent(registry, progId, "CLSID\\" + std::string(info.clsid));
    if (info.interface) {
      DeleteTreeIfPresent(registry, progId, "Interface\\" + std::string(info.interface->iid));
    }
  }
}

HResult ServerGetClassObject(std::span<const ComClass> classes, const char* clsid,
                             std::uint32_t abiVersion, QovClassFactory** factory,
                             QovErrorInfo* error) noexcept {
  if (factory) *factory = nullptr;
  return CatchAtBoundary(error, nullptr, [&] {
    if (!factory || !clsid) throw ComError(kEInvalidArg);
    if (abiVersion != QOV_COM_ABI_VERSION) {
      throw ComError(kClassENotAvailable, {}, "other ABI version");
    }
    for (const auto& info : classes) {
      if (AsciiEqualsIgnoringCase(info.clsid, clsid)) {
        *factory = &(new Factory{{&kFactoryVtbl}, {1}, &info})->base;
        return;
      }
    }
    throw ComError(kClassENotAvailable, {}, std::string("class not in this library: ") + clsid);
  });
}

HResult ServerRegister(std::span<const ComClass> classes, const void* anchor,
                       QovErrorInfo* error) noexcept {
  return CatchAtBoundary(error, "DllRegisterServer",
                         [&] { RegisterClasses(classes, ModulePathOf(anchor)); });
}

HResult ServerUnregister(std::span<const ComClass> classes, QovErrorInfo* error) noexcept {
  return CatchAtBoundary(error, "DllUnregisterServer", [&] { UnregisterClasses(classes); });
}

}  // namespace qov::platform
