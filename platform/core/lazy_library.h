#pragma once
// A system library that is loaded the first time one of its functions is needed instead of at
// start-up. A program linked against a library loads it and everything it depends on before
// main, whether or not it is ever used: libcurl alone brings a TLS, Kerberos, LDAP and SSH stack.
//
//   TLazyLibrary& Curl() { static TLazyLibrary library("libcurl.so.4"); return library; }
//   const auto perform = Curl().Function<decltype(&curl_easy_perform)>("curl_easy_perform");

#include <mutex>
#include <string>
#include <utility>

namespace qov::platform {

class TLazyLibrary {
 public:
  // `soname`: the name the library is linked by (its ABI version), looked up as the dynamic
  // linker would have looked it up at start-up.
  explicit TLazyLibrary(std::string soname) : soname_(std::move(soname)) {}
  TLazyLibrary(const TLazyLibrary&) = delete;
  TLazyLibrary& operator=(const TLazyLibrary&) = delete;

  // The function `name`; loads the library on the first call from any thread, for the rest of the
  // process. Throws std::runtime_error saying what is missing when the library or the function
  // cannot be found.
  void* Symbol(const char* name);

  template <typename FunctionPointer>
  FunctionPointer Function(const char* name) {
    return reinterpret_cast<FunctionPointer>(Symbol(name));
  }

 private:
  std::string soname_;
  std::once_flag loaded_;
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace qov::platform
