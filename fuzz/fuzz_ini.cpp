// The INI reader and editor over arbitrary bytes: lookups, listings and edits must never crash,
// and an edited text must read back what was written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ini/profile_string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  qov::platform::ProfileText text(bytes);
  for (const auto& section : text.SectionNames()) {
    for (const auto& key : text.KeyNames(section)) text.Find(section, key);
  }
  text.Find("CONEXOES", "S736MSSQL");
  text.Set("CONEXOES", "S736MSSQL", "value");
  if (qov::platform::ProfileText(text.Bytes()).Find("conexoes", "s736mssql") != "value") {
    std::abort();
  }
  text.DeleteKey("CONEXOES", "S736MSSQL");
  text.DeleteSection("CONEXOES");
  return 0;
}
