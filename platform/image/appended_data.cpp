#include "platform/image/appended_data.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/core/unique_fd.h"

namespace qov::platform {
namespace {

// Up to `size` bytes at `offset`; fewer where the file ends first (or a read fails).
std::size_t ReadAt(int fd, std::uint64_t offset, char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// The whole entries, of `size` bytes each, of the table of `count` at `offset`, read in one
// piece; fewer where the file ends first.
std::vector<char> ReadTable(int fd, std::uint64_t fileSize, std::uint64_t offset,
                            std::uint64_t size, unsigned count) {
  if (size == 0 || offset >= fileSize) return {};
  const std::uint64_t whole = std::min<std::uint64_t>(count, (fileSize - offset) / size);
  std::vector<char> table(static_cast<std::size_t>(whole * size));
  table.resize(ReadAt(fd, offset, table.data(), table.size()) / size * size);
  return table;
}

// `complete` is cleared when a part the headers name lies beyond the end of the file.
// `head` holds the first `headSize` bytes of the file.
template <typename Ehdr, typename Phdr, typename Shdr>
std::optional<std::uint64_t> ImageEnd(int fd, const char* head, std::size_t headSize,
                                      std::uint64_t fileSize, bool& complete) {
  Ehdr header{};
  if (headSize < sizeof(header)) return std::nullopt;
  std::memcpy(&header, head, sizeof(header));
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
        ReadTable(fd, fileSize, header.e_phoff, header.e_phentsize, header.e_phnum);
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
        ReadTable(fd, fileSize, header.e_shoff, header.e_shentsize, header.e_shnum);
    if (table.size() < std::size_t{header.e_shentsize} * header.e_shnum) complete = false;
    for (std::size_t at = 0; at < table.size(); at += header.e_shentsize) {
      Shdr section{};
      std::memcpy(&section, table.data() + at, sizeof(Shdr));
      if (section.sh_type != SHT_NOBITS) extend(section.sh_offset, section.sh_size);
    }
  }
  return std::min(end, fileSize);
}

// An ELF file opened for reading, with its size and where its image ends.
struct OpenImage {
  UniqueFd file;
  std::uint64_t size = 0;
  std::uint64_t end = 0;
  bool complete = false;
};

// Read through one handle, a few reads in all: a setup's start-up reads its program and its
// libraries this way.
std::optional<OpenImage> OpenElfImage(const std::filesystem::path& file) {
  // Opened without waiting, and let go unless a regular file: a pipe would hold the open or the
  // read until something wrote to it.
  UniqueFd handle(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat status {};
  if (handle.Get() < 0 || ::fstat(handle.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  OpenImage image;
  image.size = static_cast<std::uint64_t>(status.st_size);
  // The file header, whichever its class, read once.
  char head[sizeof(Elf64_Ehdr)] = {};
  const std::size_t headSize = ReadAt(handle.Get(), 0, head, sizeof(head));
  const auto* ident = reinterpret_cast<const unsigned char*>(head);
  if (headSize < EI_NIDENT || ident[EI_MAG0] != ELFMAG0 || ident[EI_MAG1] != ELFMAG1 ||
      ident[EI_MAG2] != ELFMAG2 || ident[EI_MAG3] != ELFMAG3) {
    return std::nullopt;
  }
  std::optional<std::uint64_t> end;
  if (ident[EI_CLASS] == ELFCLASS64) {
    end = ImageEnd<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(handle.Get(), head, headSize, image.size,
                                                       image.complete);
  } else if (ident[EI_CLASS] == ELFCLASS32) {
    end = ImageEnd<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(handle.Get(), head, headSize, image.size,
                                                       image.complete);
  }
  if (!end) return std::nullopt;
  image.end = *end;
  image.file = std::move(handle);
  return image;
}

// The bytes after the image's end, read whole: a setup's script is megabytes, and its start-up
// waits for it.
std::string ReadAppended(const OpenImage& image) {
  std::string data(static_cast<std::size_t>(image.size - image.end), '\0');
  data.resize(ReadAt(image.file.Get(), image.end, data.data(), data.size()));
  return data;
}

}  // namespace

std::optional<std::uint64_t> ElfImageEnd(const std::filesystem::path& file) {
  const std::optional<OpenImage> image = OpenElfImage(file);
  if (!image) return std::nullopt;
  return image->end;
}

bool IsCompleteElfImage(const std::filesystem::path& file) {
  const std::optional<OpenImage> image = OpenElfImage(file);
  return image && image->complete;
}

std::optional<std::string> ReadAppendedData(const std::filesystem::path& file) {
  const std::optional<OpenImage> image = OpenElfImage(file);
  if (!image) return std::nullopt;
  return ReadAppended(*image);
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
  const std::optional<OpenImage> image = OpenElfImage(file);
  if (!image) return std::nullopt;
  TAppendedData data;
  if (image->size > image->end) {
    // A mapping starts on a page boundary. Its pages are mapped in one call: the script is read
    // whole right after, and a fault per page costs more.
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t start = image->end / page * page;
    const std::size_t size = static_cast<std::size_t>(image->size - start);
    void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, image->file.Get(),
                           static_cast<off_t>(start));
    if (mapping != MAP_FAILED) {
      data.mapping_ = mapping;
      data.mappingSize_ = size;
      data.view_ = std::string_view(static_cast<const char*>(mapping) + (image->end - start),
                                    static_cast<std::size_t>(image->size - image->end));
      return data;
    }
  }
  data.copy_ = ReadAppended(*image);
  data.view_ = data.copy_;
  return data;
}

}  // namespace qov::platform
