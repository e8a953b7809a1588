#pragma once
// Creating objects by ProgID, as CreateObject does: HKCR\<ProgID>\CLSID names the class,
// HKCR\CLSID\{...}\InprocServer32 names its library (a Windows path of the machine or a host
// path), which is loaded with dlopen, kept for the life of the process, and asked for the class
// through its DllGetClassObject export. Any failure to find or load the class raises 429
// "ActiveX component can't create object"; an error raised while the object is being built
// reaches the caller as it was raised.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/com/com_abi.h"
#include "platform/com/dispatch.h"

namespace qov::platform {

std::shared_ptr<Dispatch> CreateObject(std::string_view progId);

// The CLSID registered for a ProgID ("{...}", as stored), or empty when there is none.
std::string ClsidFromProgId(std::string_view progId);

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" with hexadecimal digits of either case.
bool IsClsidText(std::string_view text);

// A host path ("/...") or a Windows path with its drive ("C:\...") or server ("\\server\...");
// "libx.so", "..\x\libx.so", "\x\libx.so" and "C:x.so" are not.
bool IsAbsoluteLibraryPath(std::string_view path);

// The host path of a library path as the registry or a command line gives it: a Windows path of
// the machine is mapped; a host path is taken as it is.
std::filesystem::path ComLibraryHostPath(std::string_view path);

// A COM library loaded for good (dlopen with RTLD_NOW | RTLD_LOCAL, never closed; loading the
// same path again gives the same handle). Throws ComError 429 with the loader's message as the
// detail when the file cannot be loaded.
class ComLibrary {
 public:
  static ComLibrary& Load(const std::filesystem::path& hostPath);

  const std::filesystem::path& Path() const { return path_; }
  // The address of an export, or null.
  void* Symbol(const char* name) const;

  // Calls DllRegisterServer or DllUnregisterServer; ComError on failure. Throws ComError 453
  // ("Specified DLL function not found") when the library lacks the export.
  void Register() const;
  void Unregister() const;

  ComLibrary(std::filesystem::path path, void* handle) : path_(std::move(path)), handle_(handle) {}

 private:
  std::filesystem::path path_;
  void* handle_;
};

}  // namespace qov::platform
