#pragma once
// The C interface of the archive library qov.lib, shared by the library and the program's binding.
// Every function and callback has C linkage; no C++ exception crosses it. Texts are the
// program's narrow texts (UTF-8); paths are host paths.
//
// qov.lib reads zip (stored, deflate, AES-encrypted), 7z and tar archives, recognised by their
// content, not by their name. Extraction never writes outside the destination folder: entries
// with absolute paths, ".." components, links that lead out, or a path through a symbolic link
// already on disk are refused.
//
// Data appended to qov.lib after the end of its ELF image (see platform/image) is the language
// file, raw as it stands (ANSI text).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// GetLastArchiveError codes.
enum {
  kQovArchiveOk = 0,
  kQovArchiveNotFound = 1001,      // the archive file does not exist
  kQovArchiveIllegalPath = 1002,   // a bad argument path (destination, wanted name)
  kQovArchiveCannotOpen = 1003,    // unsupported archive, or a missing or incorrect password
  kQovArchiveDataError = 1004,     // damaged archive data
  kQovArchiveUnsafeEntry = 1005,   // an entry that would land outside the destination
  kQovArchiveWriteError = 1006,    // a file or folder of the destination cannot be written
  kQovArchiveStopped = 1007,       // the file callback asked to stop
  kQovArchiveInternalError = 1008  // anything else (out of memory, ...)
};

// Answers of the error callback: go on past the failed entry, or stop the extraction.
enum { kQovErrorStop = 1, kQovErrorIgnore = 4 };

// Size of the buffer the library hands to the password callback, terminating zero included.
enum { kQovPasswordBufferSize = 1024 };

// The list of wanted entry names handed to ExtractArchive.
typedef struct TSZW_TARGETFILES {
  char** names;
  int32_t count;
} TSZW_TARGETFILES;

// One entry of an archive listing; 48 bytes, as the binding walks them.
typedef struct QovArchiveEntry {
  const char* name;    // path inside the archive, zero-terminated
  int64_t size;        // unpacked size
  int64_t packedSize;  // 0 when the format does not tell
  int64_t reserved;
  uint64_t fileTime;   // FILETIME (100 ns since 1601-01-01, UTC) of the entry's mtime
  int32_t attributes;  // FILE_ATTRIBUTE_* bits
  int32_t reserved2;
} QovArchiveEntry;

// 1 when a password was copied into the buffer (at most bufferSize bytes, zero included), 0 when
// there is none.
typedef int32_t (*QovPasswordCallback)(char* buffer, int32_t bufferSize);
// Called before each file and as its data is read; non-zero to go on, 0 to stop.
typedef int32_t (*QovFileCallback)(const char* name, int64_t bytesDone, int64_t bytesTotal);
// Entries done and entries wanted, after each entry; the result is not used.
typedef int32_t (*QovProgressCallback)(int32_t entriesDone, int32_t entriesTotal);
// An entry failed: its error code and 0-based index in the archive; the other eight values are
// 0. Answers kQovErrorIgnore to skip the entry and go on, anything else stops.
typedef int32_t (*QovErrorCallback)(int32_t code, int32_t entryIndex, int32_t, int32_t, int32_t,
                                    int32_t, int32_t, int32_t, int32_t, int32_t);

// Extracts the entries named in `targets` (every entry when `targets` is NULL) of `archive`
// into `destination`, creating it when missing. `mode` must be 1. With skipExisting 1, files that
// already exist are kept. `password` (may be NULL or "") is tried first, then the password
// callback. A file is written to a temporary name and renamed into place once complete, so a
// failed entry never leaves a half-written file over an existing one. Small files are written by
// a few threads of the library while the archive is read on; entries of one path still land in
// archive order. Every callback is called on the calling thread, and errors and progress come in
// archive order. When a write fails and the error callback stops the extraction, a few later
// entries placed while the file was being written may already have landed (files whole). Any
// callback may be NULL.
// Returns non-zero on success, 0 on failure (see GetLastArchiveError).
int32_t ExtractArchive(const char* archive, int32_t mode, const char* destination,
                       const TSZW_TARGETFILES* targets, int32_t skipExisting, const char* password,
                       QovPasswordCallback passwordCallback, QovFileCallback fileCallback,
                       QovProgressCallback progressCallback, QovErrorCallback errorCallback);

// The code of the calling thread's last failure (0 after a success); `reserved` must be 0.
int32_t GetLastArchiveError(int32_t reserved);

// Lists the archive's entries in archive order. On success returns a handle (non-zero) and sets
// *first and *count; the entries stay valid until CloseListArchive. Returns 0 on failure.
void* OpenListArchive(const char* archive, int32_t reserved1, QovPasswordCallback passwordCallback,
                      int32_t reserved2, int32_t reserved3, int32_t reserved4, const char* password,
                      QovArchiveEntry** first, int32_t* count);

// Releases a listing; a NULL handle is ignored.
void CloseListArchive(void* handle);

#ifdef __cplusplus
}  // extern "C"
static_assert(sizeof(QovArchiveEntry) == 48, "listing entries are 48 bytes apart");
#endif
