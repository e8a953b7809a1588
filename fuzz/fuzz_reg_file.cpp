// The .reg reader must turn any bytes into changes or a RegFileError, nothing else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/registry/reg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    qov::platform::ParseRegFile(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const qov::platform::RegFileError&) {
  }
  return 0;
}
