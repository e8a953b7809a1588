// The project file reader of the fill-in component over arbitrary bytes: an ANSI project file
// either becomes a classification tree or fails with an automation error (a record too short, a
// code that is not a number, a code too long for its level), never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fillin/data/ArquivoTexto.h"
#include "fillin/data/DAOEMP.h"
#include "platform/com/com_error.h"
#include "platform/text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    qov::fillin::LerArvore(qov::fillin::SepararLinhas(qov::platform::AnsiToUtf8(input)));
  } catch (const qov::platform::ComError&) {
  }
  return 0;
}
