#pragma once
// Writing an extracted file into place, and a few threads that do it while the archive is read.
//
// A file is written under a temporary name in its folder and renamed over the real name only once
// complete: a failed or killed extraction never leaves a truncated file under the real name (which
// a later run that keeps existing files would then keep).
//
// The writing is most of an extraction's time (creating the file, the kernel's inode work, the
// rename), and it runs in parallel across files; inflating is little. So the reading thread reads
// each small file whole and hands it to FileWriters; the files of one path always go to the same
// writer, in the order they were handed over, so the last entry of a path wins as it would on one
// thread.

#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/unique_fd.h"

namespace qov::actions::qovlib {

using Fd = platform::UniqueFd;

// What a file gets once its data is written.
struct FileAttributes {
  std::int64_t size = 0;  // a sparse file's last hole is not handed out as data
  mode_t perm = 0644;
  bool hasMtime = false;
  timespec mtime{};
};

// A file in `folder` that gets its real name only once complete; removed again unless Finish
// succeeds. Where the file system allows, it has no name at all until then (O_TMPFILE): giving it
// its name is then one change to the folder, where a temporary name and a rename are two, and a
// killed extraction leaves nothing behind. Else it is made under a fresh temporary name.
class TemporaryFile {
 public:
  // Returns false (nothing created) when no temporary name could be made.
  bool Create(int folder);
  ~TemporaryFile();
  int Get() const { return file_.Get(); }
  // Sets size, mode and time, and puts the file under `leaf` (replacing what is there), closed.
  // `end` is where the data written so far ends. Returns false on any failure; the temporary is
  // then gone.
  bool Finish(const std::string& leaf, std::int64_t end, const FileAttributes& attributes);

 private:
  bool NameUnnamed(const std::string& leaf);

  int folder_ = -1;
  std::string name_;  // the temporary name, while there is one
  bool unnamed_ = false;
  Fd file_;
};

// Writes all of data at offset; false on failure.
bool WriteAll(int fd, const char* data, std::size_t size, off_t offset);

// A fresh name in a folder for something renamed into place once complete.
std::string TemporaryName();

// A file read whole, waiting for a writer.
struct PendingFile {
  enum class State { Waiting, Written, Failed };

  std::int32_t index = 0;  // in the archive; also orders the files of one writer
  std::shared_ptr<const Fd> folder;
  std::string leaf;
  std::string data;
  FileAttributes attributes;
  // Set by the writer under FileWriters' lock; read by the handing thread through Wait, or
  // through Peek without taking the lock (the handing thread looks once per entry).
  std::atomic<State> state{State::Waiting};
};

// How far past the oldest file not yet written a writer may start one: after a failed file, no
// more than this many later ones can have landed before the failure was known.
constexpr std::int32_t kMaxWriteAhead = 64;

// Files up to this size are read whole and handed to the writers; a larger one is written by the
// reading thread as it is read. A handed file costs a buffer filled on the reading thread, then
// copied again by its writer: for a small file that is little beside the file's creation, which
// the writers do in parallel; for a larger one the buffer is mostly fresh memory (a page fault
// per 4 KB), and writing the data straight from the archive's read buffer is several times
// quicker.
constexpr std::size_t kMaxHandedFile = 128 * 1024;

// A job of so few entries is written by the reading thread alone: starting the writers (threads,
// their stacks and heaps) costs more than they would save, and a setup's start-up extracts such
// a job. (Its files that the writers would take come to a few MB at most.)
constexpr std::int32_t kMaxEntriesWrittenHere = 64;

// A few threads that write PendingFiles. Only the thread that hands files over calls its members.
class FileWriters {
 public:
  // Starts up to `threads` threads; throws only when not one can be started.
  explicit FileWriters(int threads);
  // Files not yet started are dropped; files being written are finished.
  ~FileWriters();
  FileWriters(const FileWriters&) = delete;
  FileWriters& operator=(const FileWriters&) = delete;

  // `pathHash` picks the writer: files with the same path are written in the order handed over.
  void Hand(std::shared_ptr<PendingFile> file, std::size_t pathHash);
  // Blocks until the file is written or failed; returns its state.
  PendingFile::State Wait(const PendingFile& file);
  // The state without blocking.
  PendingFile::State Peek(const PendingFile& file);
  // Whether some file failed and was not yet settled: writers then start no file that comes after
  // it in the archive, so nothing lands past a failure the caller may still stop at.
  bool HasFailure();
  // The caller has dealt with the failed file: files after it may be written again.
  void Settled(const PendingFile& file);

 private:
  struct Writer {
    std::deque<std::shared_ptr<PendingFile>> queue;
    std::condition_variable wake;
  };
  void Run(Writer& writer);
  void Stop();
  bool MayStart(const Writer& writer) const;

  std::mutex mutex_;
  std::condition_variable done_;
  std::set<std::int32_t> failures_;  // indexes of failed files not yet settled
  // Whether failures_ has any, for HasFailure without the lock: the handing thread asks before
  // each entry, and taking the lock the writers take per file made it wait on them.
  std::atomic<bool> anyFailure_{false};
  std::set<std::int32_t> unwritten_;  // indexes of files handed over and not yet written
  bool stopping_ = false;
  std::vector<std::unique_ptr<Writer>> writers_;
  std::vector<std::thread> threads_;
};

}  // namespace qov::actions::qovlib
