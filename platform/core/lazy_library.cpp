#include "platform/core/lazy_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace qov::platform {

void* TLazyLibrary::Symbol(const char* name) {
  std::call_once(loaded_, [this] {
    // Kept for good: functions handed out stay valid, and libraries such as libcurl keep global
    // state that must not be unloaded under a running request.
    handle_ = ::dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      const char* reason = ::dlerror();
      error_ = "Unable to load " + soname_ + (reason != nullptr ? ": " + std::string(reason) : "");
    }
  });
  if (handle_ == nullptr) throw std::runtime_error(error_);
  void* symbol = ::dlsym(handle_, name);
  if (symbol == nullptr) throw std::runtime_error(soname_ + " lacks the function " + name);
  return symbol;
}

}  // namespace qov::platform
