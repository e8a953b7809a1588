/*
 * Wraps SQLite's default file layer by copying its sqlite3_vfs and replacing only xOpen. Each
 * opened file gets a File wrapper at the start of the room SQLite allocates, with the base layer's
 * own file object right after it. The wrapper's methods table is kMethods, whose entries all
 * forward to the real file's methods; only Sync does more, raising the atomic counter it reaches
 * through the wrapper. The constructor registers the copy as the default, and the destructor
 * unregisters it and makes the replaced layer the default again.
 */
#pragma once
// Counts the flushes to disk that SQLite asks of the files it opens in this process, for a test
// of what a write waits for: while the object lives it stands in as SQLite's default file layer,
// passing every call on to the one it replaced. Connections opened before it keep theirs; those
// opened while it lives must be closed before it goes.

#include <sqlite3.h>

#include <atomic>

namespace qov::testing {

class SyncCounter {
 public:
  SyncCounter() {
    // The current default is both the template copied into vfs_ and the layer every call is passed
    // on to.
    base_ = sqlite3_vfs_find(nullptr);
    vfs_ = *base_;
    vfs_.zName = "qov-sync-counter";
    // SQLite allocates szOsFile bytes for each open file, so this must hold the wrapper plus the
    // base's file object. For example, on a 64-bit build File is 24 bytes, so a base size of 120
    // becomes 144.
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + base_->szOsFile;
    // The static Open has no object of its own; it finds this one through pAppData.
    vfs_.pAppData = this;
    vfs_.xOpen = Open;
    // As the default, it is used by connections that open without naming a file layer.
    sqlite3_vfs_register(&vfs_, /*makeDflt=*/1);
  }
  ~SyncCounter() {
    sqlite3_vfs_unregister(&vfs_);
    // Registering the base again with makeDflt makes it the default for connections opened after
    // this object is gone.
    sqlite3_vfs_register(base_, 1);
  }
  SyncCounter(const SyncCounter&) = delete;
  SyncCounter& operator=(const SyncCounter&) = delete;

  // The count covers every file opened through the layer (databases, journals, write-ahead logs),
  // because xOpen wraps all of them.
  int Syncs() const { return syncs_.load(); }

 private:
  struct File {
    // Must stay the first member, so that the sqlite3_file* SQLite passes to each method can be
    // cast back to File*.
    sqlite3_file file;  // first: SQLite hands this back to the methods
    sqlite3_file* real;
    SyncCounter* counter;
  };
  static sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

  static int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                  int* outFlags) {
    auto* self = static_cast<SyncCounter*>(vfs->pAppData);
    auto* wrapper = reinterpret_cast<File*>(file);
    // The first byte past the wrapper lies inside the extra room reserved in the constructor.
    wrapper->real = reinterpret_cast<sqlite3_file*>(wrapper + 1);
    wrapper->counter = self;
    // SQLite calls xClose only on a file whose pMethods is set, so a failed open must leave this
    // null.
    wrapper->file.pMethods = nullptr;
    const int rc = self->base_->xOpen(self->base_, name, wrapper->real, flags, outFlags);
    // The wrapper takes methods only when the base's open set its own, mirroring that rule.
    if (wrapper->real->pMethods != nullptr) wrapper->file.pMethods = &kMethods;
    return rc;
  }

  static int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
  static int Read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    return Real(f)->pMethods->xRead(Real(f), buffer, amount, offset);
  }
  static int Write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    return Real(f)->pMethods->xWrite(Real(f), buffer, amount, offset);
  }
  static int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    return Real(f)->pMethods->xTruncate(Real(f), size);
  }
  static int Sync(sqlite3_file* f, int flags) {
    // The count rises before forwarding, so syncs that fail are counted too.
    ++reinterpret_cast<File*>(f)->counter->syncs_;
    return Real(f)->pMethods->xSync(Real(f), flags);
  }
  static int FileSize(sqlite3_file* f, sqlite3_int64* size) {
    return Real(f)->pMethods->xFileSize(Real(f), size);
  }
  static int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
  static int Unlock(sqlite3_file* f, int level) {
    return Real(f)->pMethods->xUnlock(Real(f), level);
  }
  static int CheckReservedLock(sqlite3_file* f, int* out) {
    return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
  }
  static int FileControl(sqlite3_file* f, int op, void* arg) {
    return Real(f)->pMethods->xFileControl(Real(f), op, arg);
  }
  static int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
  static int DeviceCharacteristics(sqlite3_file* f) {
    return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
  }
  static int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
  }
  static int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
  }
  static void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
  static int ShmUnmap(sqlite3_file* f, int deleteFlag) {
    return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag);
  }
  static int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return Real(f)->pMethods->xFetch(Real(f), offset, amount, out);
  }
  static int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return Real(f)->pMethods->xUnfetch(Real(f), offset, page);
  }

  // Version 2: shared memory (write-ahead logs), without memory-mapped reads.
  static constexpr sqlite3_io_methods kMethods = {2,
                                                  Close,
                                                  Read,
                                                  Write,
                                                  Truncate,
                                                  Sync,
                                                  FileSize,
                                                  Lock,
                                                  Unlock,
                                                  CheckReservedLock,
                                                  FileControl,
                                                  SectorSize,
                                                  DeviceCharacteristics,
                                                  ShmMap,
                                                  ShmLock,
                                                  ShmBarrier,
                                                  ShmUnmap,
                                                  Fetch,
                                                  Unfetch};

  // Not owned; it is restored as the default on destruction.
  sqlite3_vfs* base_ = nullptr;
  sqlite3_vfs vfs_{};
  // Atomic, because connections on other threads may sync at the same time as a test reads it.
  std::atomic<int> syncs_{0};
};

}  // namespace qov::testing
