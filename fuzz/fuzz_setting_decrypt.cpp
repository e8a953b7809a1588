// The decoder of encrypted setting values on arbitrary text: it gives the plain text or raises
// an automation error (a conversion error or the cipher's); nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/com/com_error.h"
#include "settings/configuration/CryptoCAPICOM.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  try {
    qov::settings::Descriptografar(value, "fuzz phrase", qov::settings::kDefaultFixedKeyText);
  } catch (const qov::platform::ComError&) {
  }
  return 0;
}
