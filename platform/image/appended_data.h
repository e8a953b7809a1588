#pragma once
// Data appended to an executable or shared library: it starts where the ELF image ends, that is
// at the largest offset + size over the program headers, the section contents (but SHT_NOBITS)
// and the section and program header tables.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qov::platform {

// The end of the ELF image of the file; nullopt when the file cannot be read or is no ELF file.
std::optional<std::uint64_t> ElfImageEnd(const std::filesystem::path& file);

// True when the file is an ELF file whose headers, segments and sections all lie inside it. The
// loader maps a library's segments without reading them, so a cut-short file (a download or a
// copy that stopped) would fault on first use instead of failing to load.
bool IsCompleteElfImage(const std::filesystem::path& file);

// The bytes after the image's end ("" when nothing is appended); nullopt when the file cannot be
// read or is no ELF file.
std::optional<std::string> ReadAppendedData(const std::filesystem::path& file);

// The bytes after the image's end, mapped from the file for as long as the object lives: read
// where the page cache holds them, a setup's script of megabytes is neither copied nor given
// fresh memory. Read into memory instead where the file cannot be mapped.
class TAppendedData {
 public:
  TAppendedData() = default;
  TAppendedData(TAppendedData&& other) noexcept;
  TAppendedData& operator=(TAppendedData&& other) noexcept;
  ~TAppendedData();

  std::string_view View() const { return view_; }

 private:
  friend std::optional<TAppendedData> MapAppendedData(const std::filesystem::path& file);
  void Unmap();

  void* mapping_ = nullptr;
  std::size_t mappingSize_ = 0;
  std::string copy_;  // where the file could not be mapped
  std::string_view view_;
};

// As ReadAppendedData, mapped. The file must not be cut short while the object lives.
std::optional<TAppendedData> MapAppendedData(const std::filesystem::path& file);

}  // namespace qov::platform
