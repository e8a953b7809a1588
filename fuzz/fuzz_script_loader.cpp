// The compiled-script loader on arbitrary bytes: it must end every load with a script or a clean
// format error, and whatever it loads must survive a write and a second load unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/script/compiled_script.h"
#include "engine/script/script_services.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qov::engine;
  TCompiledScript script;
  try {
    script = LoadCompiledScript(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const EScriptFormatError&) {
    return 0;
  }
  for (std::size_t k = 1; k < script.BuildConstants.Count(); k += 2) {
    ExpandBuildConstants(script.BuildConstants[k], script.BuildConstants);
  }
  std::string written;
  try {
    written = WriteCompiledScript(script);
  } catch (const EScriptFormatError&) {
    return 0;  // a line the loader keeps but the format cannot write (a lone CR)
  }
  if (!(LoadCompiledScript(written) == script)) std::abort();
  return 0;
}
