#include "engine/messages/language_data.h"

#include <fstream>
#include <system_error>

#include "platform/image/appended_data.h"

namespace qov::engine {

bool AppendLanguageData(const std::filesystem::path& libPath, std::string_view languageFileBytes) {
  const auto end = platform::ElfImageEnd(libPath);
  if (!end) return false;
  // Data appended earlier goes first, so that appending twice does not stack two files.
  std::error_code error;
  std::filesystem::resize_file(libPath, *end, error);
  if (error) return false;
  std::ofstream out(libPath, std::ios::binary | std::ios::app);
  out.write(languageFileBytes.data(), static_cast<std::streamsize>(languageFileBytes.size()));
  out.close();
  return static_cast<bool>(out);
}

std::optional<std::string> ReadLanguageData(const std::filesystem::path& libPath) {
  return platform::ReadAppendedData(libPath);
}

}  // namespace qov::engine
