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
#include <vector>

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
};

// Reads the wanted entries of an open cabinet, each whole, on a thread of its own ahead of the
// caller, so that reading and checking the archive goes on while the caller writes what it got.
// At most `aheadBytes` wait at a time (one entry more when it is bigger).
//
// Given several openings of the same cabinet, each reads on a thread of its own and the wanted
// entries are shared out among them in turn: each checks and copies only its share and passes
// over the bytes of the others', so that checking the bytes, which takes most of the reading,
// is done by several threads at once. The caller gets the entries in the archive's order all
// the same.
class CabinetReadAhead {
 public:
  CabinetReadAhead(CabinetReader& reader, std::set<std::string> wanted, std::size_t aheadBytes);
  CabinetReadAhead(const std::vector<CabinetReader*>& readers, std::set<std::string> wanted,
                   std::size_t aheadBytes);
  // Stops the reading and waits for its threads.
  ~CabinetReadAhead();
  CabinetReadAhead(const CabinetReadAhead&) = delete;
  CabinetReadAhead& operator=(const CabinetReadAhead&) = delete;

  // The next wanted entry in the archive's order; false at its end. Throws what the reader threw
  // (MsiError for a damaged archive) once the entries before the damage have been taken.
  bool Next(std::string& name, std::string& bytes);

 private:
  // One opening's thread and the entries it has ready.
  struct Lane {
    CabinetReader* reader = nullptr;
    std::size_t aheadBytes = 0;
    std::mutex mutex;
    // Each side sleeps on its own and is woken only when there is enough to do: a few entries
    // for the taker, half the room for the reader.
    std::condition_variable entriesReady, roomMade;
    std::deque<std::pair<std::string, std::string>> ready;
    std::size_t readyBytes = 0;
    bool done = false, stop = false;
    bool takerWaits = false, readerWaits = false;
    std::exception_ptr error;
    std::thread thread;
  };

  void Read(Lane& lane, std::size_t share);

  const std::set<std::string> wanted_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::size_t next_ = 0;  // the lane of the next wanted entry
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
