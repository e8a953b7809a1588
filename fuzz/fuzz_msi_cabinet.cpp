// The package's cabinet reader over arbitrary bytes: opening it and reading every entry to its
// end must end in the entries or an MsiError (a damaged cabinet), never in a crash. The reader
// finds the entries' checks in the zip's central directory itself.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/msi/msi_cabinet.h"
#include "platform/msi/msi_database.h"

namespace {

namespace fs = std::filesystem;
namespace msi = qov::platform::msi;

const fs::path& CabinetFile() {
  static const fs::path file =
      fs::temp_directory_path() / ("fuzz_msi_cabinet." + std::to_string(::getpid()) + ".zip");
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(CabinetFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  {
    msi::CabinetReader reader;
    if (reader.Open(CabinetFile()) == qov::platform::kErrorSuccess) {
      try {
        std::string name;
        std::int64_t entrySize = 0;
        while (reader.Next(name, entrySize)) {
          for (auto chunk = reader.ReadChunk(); !chunk.empty(); chunk = reader.ReadChunk()) {
          }
        }
      } catch (const msi::MsiError&) {
      }
    }
  }
  std::error_code ec;
  fs::remove(CabinetFile(), ec);
  return 0;
}
