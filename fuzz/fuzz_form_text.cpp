// The text form reader on arbitrary text: a placed error or a tree, and the binary form written
// from that tree must read again with the same shape.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/qovform/form_text.h"
#include "wizard/forms/form_file.h"

namespace {

std::size_t CountObjects(const qov::wizard::TFormObject& object) {
  std::size_t count = 1;
  for (const auto& child : object.Children) count += CountObjects(child);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qov::wizard::TFormObject root;
  try {
    root = qov::tools::ParseFormText(text, "fuzz.txt");
  } catch (const qov::tools::EFormTextError& e) {
    if (e.Line() < 1 || e.Column() < 1) std::abort();
    return 0;
  }
  try {
    const qov::wizard::TFormFile file = qov::wizard::ReadFormFile(qov::wizard::WriteFormFile(root));
    if (CountObjects(file.Root) != CountObjects(root)) std::abort();
  } catch (const qov::wizard::EFormReadError&) {
    std::abort();
  }
  return 0;
}
