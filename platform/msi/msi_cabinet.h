#pragma once
// The files of a package, kept in a zip beside it (the Media table's Cabinet) under their File
// keys. The entries are read in their order, each as a stream of chunks; nothing is written by
// the reader, so no entry name ever becomes a path: the session writes each file where its
// File row and its component's folder say.

#include <archive.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/core/win_error.h"

namespace qov::platform::msi {

class CabinetReader {
 public:
  CabinetReader();
  ~CabinetReader();
  CabinetReader(const CabinetReader&) = delete;
  CabinetReader& operator=(const CabinetReader&) = delete;

  // kErrorFileNotFound when missing, kErrorBadFormat when it is not a zip.
  WinError Open(const std::filesystem::path& hostFile);
  // The next entry; false at the end. Throws MsiError when the archive is damaged.
  bool Next(std::string& name, std::int64_t& size);
  // The current entry's next chunk (valid until the next call); empty at its end. Throws
  // MsiError when damaged.
  std::string_view ReadChunk();

 private:
  class Blocks;

  // Declared first: the archive, which reads from it, goes before it.
  std::unique_ptr<Blocks> blocks_;
  struct archive* archive_ = nullptr;
  // The CRC of each entry as the archive's directory gives it, when the reader checks the
  // entries' bytes itself (the archive library then does not): empty when it leaves that to the
  // library (no directory found, or names it might spell otherwise).
  std::unordered_map<std::string, std::uint32_t> checks_;
  std::string entry_;            // the current entry's name
  std::uint32_t wantedCrc_ = 0;  // its CRC, from the directory
  std::uint32_t crc_ = 0;        // the CRC of its bytes read so far
};

// Reads the wanted entries of an open cabinet, each whole, on a thread of its own ahead of the
// caller, so that reading and checking the archive goes on while the caller writes what it got.
// At most `aheadBytes` wait at a time (one entry more when it is bigger).
class CabinetReadAhead {
 public:
  CabinetReadAhead(CabinetReader& reader, std::set<std::string> wanted, std::size_t aheadBytes);
  // Stops the reading and waits for its thread.
  ~CabinetReadAhead();
  CabinetReadAhead(const CabinetReadAhead&) = delete;
  CabinetReadAhead& operator=(const CabinetReadAhead&) = delete;

  // The next wanted entry in the archive's order; false at its end. Throws what the reader threw
  // (MsiError for a damaged archive) once the entries before the damage have been taken.
  bool Next(std::string& name, std::string& bytes);

 private:
  void Read();

  CabinetReader& reader_;
  const std::set<std::string> wanted_;
  const std::size_t aheadBytes_;
  std::mutex mutex_;
  // Each side sleeps on its own and is woken only when there is enough to do: a few entries for
  // the taker, half the room for the reader.
  std::condition_variable entriesReady_, roomMade_;
  std::deque<std::pair<std::string, std::string>> ready_;
  std::size_t readyBytes_ = 0;
  bool done_ = false, stop_ = false;
  bool takerWaits_ = false, readerWaits_ = false;
  std::exception_ptr error_;
  std::thread thread_;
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
