#include "platform/com/activation.h"

#include <dlfcn.h>

#include <cctype>
#include <map>
#include <mutex>

#include "platform/com/abi_bridge.h"
#include "platform/com/com_registry.h"
#include "platform/files/path_mapper.h"
#include "platform/image/appended_data.h"
#include "platform/registry/registry.h"

namespace qov::platform {
namespace {

ComError CantCreate(std::string_view progId, std::string detail) {
  return ComError(kErrCantCreateObject, std::string(progId)).WithDetail(std::move(detail));
}

bool QueryDefault(const std::string& subKey, std::string& out) {
  auto text = ComRegistry().QueryText(RegRoot::ClassesRoot, subKey, "");
  if (!text) return false;
  out = std::move(*text);
  return true;
}

// A ProgID names one key below HKCR; a "\" would let it name another one.
bool IsProgIdText(std::string_view progId) {
  return !progId.empty() && progId.size() <= 255 && progId.find('\\') == std::string_view::npos;
}

std::mutex& LibrariesMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, std::unique_ptr<ComLibrary>>& Libraries() {
  static std::map<std::string, std::unique_ptr<ComLibrary>> libraries;
  return libraries;
}

void CallServerExport(const ComLibrary& library, const char* name) {
  auto* fn = reinterpret_cast<QovDllRegisterServerFn>(library.Symbol(name));
  if (!fn) {
    throw ComError(453, library.Path().string(), {}).WithDetail(std::string("no export ") + name);
  }
  QovErrorInfo error{};
  HResult hr = fn(&error);
  if (hr < 0) {
    ComError failure = ErrorFromInfo(hr, error);
    QovErrorInfoClear(&error);
    throw failure;
  }
  QovErrorInfoClear(&error);
}

}  // namespace

bool IsClsidText(std::string_view text) {
  static constexpr std::string_view kShape = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (kShape[i] == 'x') {
      if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    } else if (text[i] != kShape[i]) {
      return false;
    }
  }
  return true;
}

std::string ClsidFromProgId(std::string_view progId) {
  if (!IsProgIdText(progId)) return {};
  std::string clsid;
  if (!QueryDefault(std::string(progId) + "\\CLSID", clsid) || !IsClsidText(clsid)) return {};
  return clsid;
}

bool IsAbsoluteLibraryPath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return true;
  const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                     path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  return drive || path.starts_with("\\\\");
}

std::filesystem::path ComLibraryHostPath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::filesystem::path(path);
  std::filesystem::path host;
  if (ToHostPath(path, host) == kErrorSuccess) return host;
  return std::filesystem::path(path);
}

ComLibrary& ComLibrary::Load(const std::filesystem::path& hostPath) {
  std::lock_guard lock(LibrariesMutex());
  auto& libraries = Libraries();
  std::string key = hostPath.lexically_normal().string();
  if (auto found = libraries.find(key); found != libraries.end()) return *found->second;
  // A relative name would make dlopen search the library path; a COM library is named by path.
  if (!hostPath.is_absolute()) {
    throw ComError(kErrCantCreateObject, key).WithDetail("not an absolute path: " + key);
  }
  // dlopen maps a cut-short file without complaint and the process dies of SIGBUS on first use.
  if (!IsCompleteElfImage(hostPath)) {
    throw ComError(kErrCantCreateObject, key)
        .WithDetail(key + ": not a complete shared library (missing, truncated or no ELF file)");
  }
  void* handle = dlopen(key.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* message = dlerror();
    throw ComError(kErrCantCreateObject, key).WithDetail(message ? message : "dlopen failed");
  }
  auto library = std::make_unique<ComLibrary>(key, handle);
  ComLibrary& result = *library;
  libraries.emplace(key, std::move(library));
  return result;
}

void* ComLibrary::Symbol(const char* name) const { return dlsym(handle_, name); }

void ComLibrary::Register() const { CallServerExport(*this, QOV_COM_EXPORT_REGISTER); }
void ComLibrary::Unregister() const { CallServerExport(*this, QOV_COM_EXPORT_UNREGISTER); }

std::shared_ptr<Dispatch> CreateObject(std::string_view progId) {
  std::string clsid = ClsidFromProgId(progId);
  if (clsid.empty()) throw CantCreate(progId, "class not registered");
  std::string libraryPath;
  if (!QueryDefault("CLSID\\" + clsid + "\\InprocServer32", libraryPath) || libraryPath.empty()) {
    throw CantCreate(progId, "no InprocServer32 for " + clsid);
  }

  // A relative name would be looked up from the current folder, where anyone may have put a
  // library of that name.
  if (!IsAbsoluteLibraryPath(libraryPath)) {
    throw CantCreate(progId,
                     "InprocServer32 of " + clsid + " is not an absolute path: " + libraryPath);
  }
  const ComLibrary* library = nullptr;
  try {
    library = &ComLibrary::Load(ComLibraryHostPath(libraryPath));
  } catch (const ComError& e) {
    throw CantCreate(progId, e.Detail());
  }
  auto* getClassObject =
      reinterpret_cast<QovDllGetClassObjectFn>(library->Symbol(QOV_COM_EXPORT_GET_CLASS_OBJECT));
  if (!getClassObject) throw CantCreate(progId, libraryPath + " has no DllGetClassObject");

  QovClassFactory* factory = nullptr;
  QovErrorInfo error{};
  HResult hr = getClassObject(clsid.c_str(), QOV_COM_ABI_VERSION, &factory, &error);
  if (hr < 0 || !factory) {
    std::string why = error.description ? error.description : "class not available";
    QovErrorInfoClear(&error);
    throw CantCreate(progId, libraryPath + ": " + why);
  }
  if (factory->vtbl->abi_version != QOV_COM_ABI_VERSION) {
    factory->vtbl->Release(factory);
    throw CantCreate(progId, libraryPath + ": other ABI version");
  }

  QovDispatch* raw = nullptr;
  hr = factory->vtbl->CreateInstance(factory, &raw, &error);
  factory->vtbl->Release(factory);
  if (hr < 0 || !raw) {
    // The class was found: an error raised while building the object is the caller's to see.
    ComError failure = hr < 0 ? ErrorFromInfo(hr, error) : CantCreate(progId, "no object");
    QovErrorInfoClear(&error);
    throw failure;
  }
  QovErrorInfoClear(&error);
  return ImportDispatch(raw, true);
}

}  // namespace qov::platform
