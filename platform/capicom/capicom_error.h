#pragma once
// Errors of the CAPICOM stand-in, with the HRESULT numbers callers see from the real objects.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qov::platform::capicom {

inline constexpr std::int32_t kErrorBadData =
    static_cast<std::int32_t>(0x80090005);  // NTE_BAD_DATA
inline constexpr std::int32_t kErrorInvalidArgument =
    static_cast<std::int32_t>(0x80070057);                                         // E_INVALIDARG
inline constexpr std::int32_t kErrorFail = static_cast<std::int32_t>(0x80004005);  // E_FAIL

inline constexpr const char* kErrorSource = "CAPICOM";

class CapicomError : public std::runtime_error {
 public:
  CapicomError(std::int32_t number, const std::string& description)
      : std::runtime_error(description), number_(number) {}
  std::int32_t Number() const { return number_; }
  std::string Description() const { return what(); }
  std::string Source() const { return kErrorSource; }

 private:
  std::int32_t number_;
};

}  // namespace qov::platform::capicom
