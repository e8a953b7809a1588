#include "actions/media/qovlib/file_writers.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <limits>

namespace qov::actions::qovlib {

std::string TemporaryName() {
  static std::atomic<unsigned> counter{0};
  // Asked once (a system call each time otherwise); a forked child that keeps it only meets its
  // parent's names, which creating with O_EXCL steps past.
  static const std::string prefix = ".qovtmp-" + std::to_string(::getpid()) + "-";
  return prefix + std::to_string(counter++);
}

bool WriteAll(int fd, const char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

namespace {

// An unnamed file is named through its /proc link (naming it by its handle alone takes a
// privilege), so without /proc files are made under a temporary name.
bool CanNameUnnamedFiles() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

}  // namespace

bool TemporaryFile::Create(int folder) {
  folder_ = folder;
  if (CanNameUnnamedFiles()) {
    // Fails on file systems without unnamed files (EOPNOTSUPP, or EISDIR on old kernels).
    file_ = Fd(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (file_.Valid()) {
      unnamed_ = true;
      return true;
    }
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    name_ = TemporaryName();
    file_ = Fd(::openat(folder, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600));
    if (file_.Valid()) return true;
    if (errno != EEXIST) break;
  }
  name_.clear();
  return false;
}

TemporaryFile::~TemporaryFile() {
  if (!name_.empty()) {
    file_.Close();
    ::unlinkat(folder_, name_.c_str(), 0);
  }
}

bool TemporaryFile::Finish(const std::string& leaf, std::int64_t end,
                           const FileAttributes& attributes) {
  if (attributes.size > end && ::ftruncate(file_.Get(), attributes.size) != 0) return false;
  ::fchmod(file_.Get(), attributes.perm);
  if (attributes.hasMtime) {
    const timespec times[2] = {{0, UTIME_OMIT}, attributes.mtime};
    ::futimens(file_.Get(), times);
  }
  if (unnamed_) return NameUnnamed(leaf);
  if (file_.Close() != 0) return false;
  if (::renameat(folder_, name_.c_str(), folder_, leaf.c_str()) != 0) return false;
  name_.clear();
  return true;
}

bool TemporaryFile::NameUnnamed(const std::string& leaf) {
  const std::string self = "/proc/self/fd/" + std::to_string(file_.Get());
  if (::linkat(AT_FDCWD, self.c_str(), folder_, leaf.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    // A write error that only shows at close (the file systems with unnamed files keep none for
    // it) takes the file away again rather than leave it under its name.
    if (file_.Close() == 0) return true;
    ::unlinkat(folder_, leaf.c_str(), 0);
    return false;
  }
  if (errno != EEXIST) return false;
  // Something holds the name: the file is given a temporary name and renamed over it, so that
  // the name never stands empty.
  for (int attempt = 0; attempt < 100 && name_.empty(); ++attempt) {
    name_ = TemporaryName();
    if (::linkat(AT_FDCWD, self.c_str(), folder_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
    const bool taken = errno == EEXIST;
    name_.clear();
    if (!taken) return false;
  }
  if (name_.empty() || file_.Close() != 0) return false;
  if (::renameat(folder_, name_.c_str(), folder_, leaf.c_str()) != 0) return false;
  name_.clear();
  return true;
}

namespace {

bool WritePending(PendingFile& file) {
  // An exception leaving a writer thread would end the whole process: no memory for a name is a
  // failed file like any other.
  try {
    TemporaryFile temporary;
    if (!temporary.Create(file.folder->Get())) return false;
    if (!WriteAll(temporary.Get(), file.data.data(), file.data.size(), 0)) return false;
    return temporary.Finish(file.leaf, static_cast<std::int64_t>(file.data.size()),
                            file.attributes);
  } catch (...) {
    return false;
  }
}

}  // namespace

FileWriters::FileWriters(int threads) {
  for (int i = 0; i < threads; ++i) writers_.push_back(std::make_unique<Writer>());
  try {
    for (auto& writer : writers_) threads_.emplace_back([this, w = writer.get()] { Run(*w); });
  } catch (...) {
    if (threads_.empty()) throw;
    // Fewer threads than asked (the process is at its thread limit): the ones started do the
    // work, and no file is handed to a writer without one.
    writers_.resize(threads_.size());
  }
}

FileWriters::~FileWriters() { Stop(); }

void FileWriters::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  for (auto& writer : writers_) writer->wake.notify_one();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
}

bool FileWriters::MayStart(const Writer& writer) const {
  if (writer.queue.empty()) return false;
  const std::int32_t index = writer.queue.front()->index;
  return index - *unwritten_.begin() <= kMaxWriteAhead &&
         (failures_.empty() || index <= *failures_.begin());
}

void FileWriters::Run(Writer& writer) {
  std::unique_lock lock(mutex_);
  for (;;) {
    writer.wake.wait(lock, [&] { return stopping_ || MayStart(writer); });
    if (stopping_) return;
    std::shared_ptr<PendingFile> file = std::move(writer.queue.front());
    writer.queue.pop_front();
    lock.unlock();
    const bool written = WritePending(*file);
    // The data is not needed any more; the handing thread may hold the file a while longer.
    std::string().swap(file->data);
    lock.lock();
    if (!written) {
      failures_.insert(file->index);
      anyFailure_.store(true, std::memory_order_release);
    }
    file->state.store(written ? PendingFile::State::Written : PendingFile::State::Failed,
                      std::memory_order_release);
    const bool wasOldest = *unwritten_.begin() == file->index;
    unwritten_.erase(file->index);
    done_.notify_one();
    // Writers held back by the oldest file may start now.
    if (wasOldest) {
      for (auto& other : writers_) {
        if (other.get() != &writer) other->wake.notify_one();
      }
    }
  }
}

void FileWriters::Hand(std::shared_ptr<PendingFile> file, std::size_t pathHash) {
  Writer& writer = *writers_[pathHash % writers_.size()];
  {
    std::lock_guard lock(mutex_);
    unwritten_.insert(file->index);
    writer.queue.push_back(std::move(file));
  }
  writer.wake.notify_one();
}

PendingFile::State FileWriters::Wait(const PendingFile& file) {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return file.state != PendingFile::State::Waiting; });
  return file.state;
}

PendingFile::State FileWriters::Peek(const PendingFile& file) {
  return file.state.load(std::memory_order_acquire);
}

bool FileWriters::HasFailure() { return anyFailure_.load(std::memory_order_acquire); }

void FileWriters::Settled(const PendingFile& file) {
  {
    std::lock_guard lock(mutex_);
    failures_.erase(file.index);
    anyFailure_.store(!failures_.empty(), std::memory_order_release);
  }
  for (auto& writer : writers_) writer->wake.notify_one();
}

}  // namespace qov::actions::qovlib
