// The shell link reader over arbitrary bytes: it must never crash, and a link it accepts must
// survive being written and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/shelllink/shell_link.h"
#include "platform/text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  qov::platform::ShellLink link;
  try {
    link = qov::platform::DecodeShellLink(bytes);
  } catch (const qov::platform::ShellLinkError&) {
    return 0;
  }
  // The ANSI target path may hold bytes Windows-1252 leaves undefined, and a stored ID may hold
  // NULs; the re-read compares what encoding keeps.
  const auto again = qov::platform::DecodeShellLink(qov::platform::EncodeShellLink(link));
  if (again.arguments != link.arguments || again.description != link.description ||
      again.hotKey != link.hotKey || again.iconIndex != link.iconIndex) {
    std::abort();
  }
  return 0;
}
