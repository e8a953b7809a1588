#pragma once
// The files of a package, kept in a zip beside it (the Media table's Cabinet) under their File
// keys. The entries are read in their order, each as a stream of chunks; nothing is written by
// the reader, so no entry name ever becomes a path: the session writes each file where its
// File row and its component's folder say.

#include <archive.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/win_error.h"

namespace qov::platform::msi {

class CabinetReader {
 public:
  CabinetReader() = default;
  ~CabinetReader();
  CabinetReader(const CabinetReader&) = delete;
  CabinetReader& operator=(const CabinetReader&) = delete;

  // kErrorFileNotFound when missing, kErrorBadFormat when it is not a zip.
  WinError Open(const std::filesystem::path& hostFile);
  // The next entry; false at the end. Throws MsiError when the archive is damaged.
  bool Next(std::string& name, std::int64_t& size);
  // The current entry's next chunk; empty at its end. Throws MsiError when damaged.
  std::string_view ReadChunk();

 private:
  struct archive* archive_ = nullptr;
  char buffer_[1 << 16];
};

// Writes a package's cabinet: one zip entry per file, named by its File key.
class CabinetWriter {
 public:
  CabinetWriter() = default;
  ~CabinetWriter();
  CabinetWriter(const CabinetWriter&) = delete;
  CabinetWriter& operator=(const CabinetWriter&) = delete;

  // Creates (replaces) the zip; throws MsiError when it cannot.
  void Create(const std::filesystem::path& hostFile);
  void Add(std::string_view fileKey, std::string_view bytes);
  // Adds a host file's bytes, read in chunks.
  void AddFile(std::string_view fileKey, const std::filesystem::path& hostFile);
  void Close();

 private:
  struct archive* archive_ = nullptr;
};

}  // namespace qov::platform::msi
