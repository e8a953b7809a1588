#include "platform/image/appended_data.h"

#include <elf.h>

#include <algorithm>
#include <fstream>
#include <vector>

namespace qov::platform {
namespace {

template <typename T>
bool ReadAt(std::ifstream& in, std::uint64_t offset, T& out) {
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(&out), sizeof(out));
  return static_cast<bool>(in);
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
  if (header.e_phentsize >= sizeof(Phdr)) {
    for (unsigned i = 0; i < header.e_phnum; ++i) {
      Phdr program{};
      if (!ReadAt(in, header.e_phoff + std::uint64_t{i} * header.e_phentsize, program)) {
        complete = false;
        break;
      }
      extend(program.p_offset, program.p_filesz);
    }
  }
  if (header.e_shentsize >= sizeof(Shdr)) {
    for (unsigned i = 0; i < header.e_shnum; ++i) {
      Shdr section{};
      if (!ReadAt(in, header.e_shoff + std::uint64_t{i} * header.e_shentsize, section)) {
        complete = false;
        break;
      }
      if (section.sh_type != SHT_NOBITS) extend(section.sh_offset, section.sh_size);
    }
  }
  return std::min(end, fileSize);
}

std::optional<std::uint64_t> ScanImage(const std::filesystem::path& file, bool& complete) {
  complete = false;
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

}  // namespace qov::platform
