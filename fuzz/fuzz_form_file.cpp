// The dialog form-file reader on arbitrary bytes: a clear error or a tree, and a tree written
// back must read again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wizard/forms/form_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  qov::wizard::TFormFile file;
  try {
    file = qov::wizard::ReadFormFile(bytes);
  } catch (const qov::wizard::EFormReadError&) {
    return 0;
  }
  try {
    qov::wizard::ReadFormFile(qov::wizard::WriteFormFile(file.Root, file.ResourceName));
  } catch (const qov::wizard::EFormReadError&) {
    std::abort();
  }
  return 0;
}
