#include "platform/image/appended_data.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

namespace qov::platform {
namespace {

template <typename T>
bool ReadAt(std::ifstream& in, std::uint64_t offset, T& out) {
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(&out), sizeof(out));
  return static_cast<bool>(in);
}

// The whole entries, of `size` bytes each, of the table of `count` at `offset`, read in one
// piece (the file stream would read a buffer for each entry); fewer where the file ends first.
std::vector<char> ReadTable(std::ifstream& in, std::uint64_t fileSize, std::uint64_t offset,
                            std::uint64_t size, unsigned count) {
  if (size == 0 || offset >= fileSize) return {};
  const std::uint64_t whole = std::min<std::uint64_t>(count, (fileSize - offset) / size);
  std::vector<char> table(static_cast<std::size_t>(whole * size));
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(table.data(), static_cast<std::streamsize>(table.size()));
  table.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0) / size * size));
  return table;
}

// `complete` is cleared when a part the headers name lies beyond the end of the file.
template <typename Ehdr, typename Phdr, typename Shdr>
std::optional<std::uint64_t> ImageEnd(std::ifstream& in, std::uint64_t fileSize, bool& complete) {
  Ehdr header{};
  if (!ReadAt(in, 0, header)) return std::nullopt;
  std::uint64_t end = sizeof(Ehdr);
  complete = sizeof(Ehdr) <= fileSize;
  auto extend = [&](std::uint64_t offset, std::uint64_t size) {
    if (offset <= fileSize && size <= fileSize - offset) {
      end = std::max(end, offset + size);
    } else {
      complete = false;
    }
  };
  extend(header.e_phoff, std::uint64_t{header.e_phentsize} * header.e_phnum);
  extend(header.e_shoff, std::uint64_t{header.e_shentsize} * header.e_shnum);
  bool cutShort = false;
  if (header.e_phentsize >= sizeof(Phdr)) {
    const std::vector<char> table =
        ReadTable(in, fileSize, header.e_phoff, header.e_phentsize, header.e_phnum);
    cutShort = table.size() < std::size_t{header.e_phentsize} * header.e_phnum;
    if (cutShort) complete = false;
    for (std::size_t at = 0; at < table.size(); at += header.e_phentsize) {
      Phdr program{};
      std::memcpy(&program, table.data() + at, sizeof(Phdr));
      extend(program.p_offset, program.p_filesz);
    }
  }
  // A program header table cut short leaves the section headers unread.
  if (header.e_shentsize >= sizeof(Shdr) && !cutShort) {
    const std::vector<char> table =
        ReadTable(in, fileSize, header.e_shoff, header.e_shentsize, header.e_shnum);
    if (table.size() < std::size_t{header.e_shentsize} * header.e_shnum) complete = false;
    for (std::size_t at = 0; at < table.size(); at += header.e_shentsize) {
      Shdr section{};
      std::memcpy(&section, table.data() + at, sizeof(Shdr));
      if (section.sh_type != SHT_NOBITS) extend(section.sh_offset, section.sh_size);
    }
  }
  return std::min(end, fileSize);
}

std::optional<std::uint64_t> ScanImage(const std::filesystem::path& file, bool& complete) {
  complete = false;
  // A pipe would hold the read until something wrote to it.
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const auto fileSize = static_cast<std::uint64_t>(in.tellg());
  unsigned char ident[EI_NIDENT] = {};
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(ident), EI_NIDENT)) return std::nullopt;
  if (ident[EI_MAG0] != ELFMAG0 || ident[EI_MAG1] != ELFMAG1 || ident[EI_MAG2] != ELFMAG2 ||
      ident[EI_MAG3] != ELFMAG3) {
    return std::nullopt;
  }
  if (ident[EI_CLASS] == ELFCLASS64) {
    return ImageEnd<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(in, fileSize, complete);
  }
  if (ident[EI_CLASS] == ELFCLASS32) {
    return ImageEnd<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(in, fileSize, complete);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> ElfImageEnd(const std::filesystem::path& file) {
  bool complete = false;
  return ScanImage(file, complete);
}

bool IsCompleteElfImage(const std::filesystem::path& file) {
  bool complete = false;
  return ScanImage(file, complete) && complete;
}

std::optional<std::string> ReadAppendedData(const std::filesystem::path& file) {
  const auto end = ElfImageEnd(file);
  if (!end) return std::nullopt;
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
  const auto start = static_cast<std::streamoff>(*end);
  // Read whole: a setup's script is megabytes, and its start-up waits for it.
  std::string data(static_cast<std::size_t>(std::max<std::streamoff>(size - start, 0)), '\0');
  in.seekg(start);
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  data.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return data;
}

TAppendedData::TAppendedData(TAppendedData&& other) noexcept { *this = std::move(other); }

TAppendedData& TAppendedData::operator=(TAppendedData&& other) noexcept {
  if (this != &other) {
    Unmap();
    mapping_ = std::exchange(other.mapping_, nullptr);
    mappingSize_ = std::exchange(other.mappingSize_, 0);
    const bool copied = other.view_.data() == other.copy_.data();
    copy_ = std::move(other.copy_);
    view_ = copied ? std::string_view(copy_) : other.view_;
    other.copy_.clear();
    other.view_ = {};
  }
  return *this;
}

TAppendedData::~TAppendedData() { Unmap(); }

void TAppendedData::Unmap() {
  if (mapping_ != nullptr) ::munmap(mapping_, mappingSize_);
  mapping_ = nullptr;
  mappingSize_ = 0;
  view_ = {};
}

std::optional<TAppendedData> MapAppendedData(const std::filesystem::path& file) {
  const auto end = ElfImageEnd(file);
  if (!end) return std::nullopt;
  TAppendedData data;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (fd >= 0 && ::fstat(fd, &status) == 0 && static_cast<std::uint64_t>(status.st_size) > *end) {
    // A mapping starts on a page boundary. Its pages are mapped in one call: the script is read
    // whole right after, and a fault per page costs more.
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t start = *end / page * page;
    const std::size_t size = static_cast<std::size_t>(status.st_size - start);
    void* mapping =
        ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, static_cast<off_t>(start));
    if (mapping != MAP_FAILED) {
      data.mapping_ = mapping;
      data.mappingSize_ = size;
      data.view_ = std::string_view(static_cast<const char*>(mapping) + (*end - start),
                                    static_cast<std::size_t>(status.st_size - *end));
    }
  }
  if (fd >= 0) ::close(fd);
  if (data.mapping_ == nullptr) {
    std::optional<std::string> read = ReadAppendedData(file);
    if (!read) return std::nullopt;
    data.copy_ = std::move(*read);
    data.view_ = data.copy_;
  }
  return data;
}

}  // namespace qov::platform
