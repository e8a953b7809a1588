/*
 * Loads the archive library once per process, binds four of its functions and wraps listing and
 * extraction around them. The library reports file progress, errors and password requests through
 * plain function pointers. For the length of one call, per-thread state holds the caller's
 * std::function objects, and small static functions forward to them or answer with defaults. Both
 * ListArchive and ExtractArchiveFiles go through RequireLibrary, which loads from the default path
 * on first use; a loaded library is never replaced or closed. Library failures and caught
 * std::exceptions both end as error texts and a false result.
 */
#include "actions/media/SevenZipWrap.h"

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "actions/media/qovlib/qovlib.h"
#include "platform/image/appended_data.h"

namespace qov::actions {
namespace {

constexpr std::string_view kLoadFailedText = "Unable to load the archive library ";
constexpr std::string_view kMissingFunctionText = " lacks the function ";
constexpr std::string_view kOtherLibraryText = "The archive library is already loaded from ";

// extractArchive being non-null marks the whole struct as loaded: LoadArchiveLibrary assigns it
// only after all four functions were bound, so the other pointers are set as well.
struct ArchiveLibrary {
  std::filesystem::path path;
  decltype(&::ExtractArchive) extractArchive = nullptr;
  decltype(&::GetLastArchiveError) getLastArchiveError = nullptr;
  decltype(&::OpenListArchive) openListArchive = nullptr;
  decltype(&::CloseListArchive) closeListArchive = nullptr;
};

// Guards library and is held for a whole load, so two threads cannot both dlopen and bind.
std::mutex libraryMutex;
ArchiveLibrary library;  // filled once; the handle is never closed

template <typename Function>
bool Bind(void* handle, const char* name, Function& out) {
  // The cast turns the void* from dlsym into the exact function-pointer type of the declaration in
  // qovlib.h.
  out = reinterpret_cast<Function>(::dlsym(handle, name));
  return out != nullptr;
}

// Loads on first use, from the program's folder.
const ArchiveLibrary& RequireLibrary() {
  {
    std::lock_guard lock(libraryMutex);
    // The lock is released before loading because LoadArchiveLibrary takes the same non-recursive
    // mutex and would otherwise deadlock; it checks again under the lock, so two first uses at
    // once still load only once.
    if (library.extractArchive != nullptr) return library;
  }
  // The load text becomes a runtime_error, which ListArchive and ExtractArchiveFiles catch and
  // turn into their error text.
  if (auto error = LoadArchiveLibrary(); !error.empty()) throw std::runtime_error(error);
  return library;
}

// The state of the default callbacks belongs to the calling thread: the library calls back on
// the thread that called it.
struct CallbackState {
  // Set only by ChoosePasswordCallback when the caller gave no password callback; emptied when it
  // is handed out.
  std::string storedPassword;
  bool ignoreErrors = false;
  // These point at the caller's std::function objects, which outlive the call they are set for;
  // they are null outside a CallbackScope.
  const ArchiveFileCallback* file = nullptr;
  const ArchiveErrorCallback* error = nullptr;
  const ArchiveProgressCallback* progress = nullptr;
  const ArchivePasswordCallback* password = nullptr;
};
thread_local CallbackState callbacks;

// Puts the caller's callbacks in place for one library call and takes them away afterwards.
class CallbackScope {
 public:
  CallbackScope(const ArchiveFileCallback* file, const ArchiveErrorCallback* error,
                const ArchiveProgressCallback* progress, const ArchivePasswordCallback* password) {
    callbacks.file = file;
    callbacks.error = error;
    callbacks.progress = progress;
    callbacks.password = password;
  }
  // Runs even when the library call throws, so a later call on this thread never reaches a stale
  // callback.
  ~CallbackScope() {
    callbacks.file = nullptr;
    callbacks.error = nullptr;
    callbacks.progress = nullptr;
    callbacks.password = nullptr;
  }
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;
};

int32_t CopyPassword(const std::string& password, char* buffer, int32_t bufferSize) {
  // A password that does not fit is not handed over at all: a cut one could only be wrong.
  if (buffer == nullptr || bufferSize <= 0 ||
      password.size() >= static_cast<std::size_t>(bufferSize)) {
    return 0;
  }
  std::memcpy(buffer, password.c_str(), password.size() + 1);
  return 1;
}

// Hands the stored password out once; a second request of the same value gets nothing.
int32_t StoredPasswordCallback(char* buffer, int32_t bufferSize) {
  if (callbacks.storedPassword.empty()) return 0;
  // After the move the string's content is unspecified, so clear makes the next request see an
  // empty password and return 0.
  const std::string password = std::move(callbacks.storedPassword);
  callbacks.storedPassword.clear();
  return CopyPassword(password, buffer, bufferSize);
}

int32_t CallerPasswordCallback(char* buffer, int32_t bufferSize) {
  // Exceptions must not cross into the library, which calls through a C function pointer; any
  // throw answers 0, the same as having no password.
  try {
    if (callbacks.password == nullptr) return 0;
    const auto password = (*callbacks.password)();
    return password ? CopyPassword(*password, buffer, bufferSize) : 0;
  } catch (...) {
    return 0;
  }
}

// The defaults let the library go on: 1 for every file and every progress report.
int32_t DefaultFileCallback(const char*, int64_t, int64_t) { return 1; }

int32_t CallerFileCallback(const char* name, int64_t done, int64_t total) {
  try {
    // A throwing or absent file callback answers 0, which stops the job; a null name is passed on
    // as "".
    return callbacks.file != nullptr && (*callbacks.file)(name != nullptr ? name : "", done, total)
               ? 1
               : 0;
  } catch (...) {
    return 0;
  }
}

int32_t DefaultProgressCallback(int32_t, int32_t) { return 1; }

int32_t CallerProgressCallback(int32_t done, int32_t total) {
  try {
    // Progress cannot stop the job: the result is 1 even when the callback throws.
    if (callbacks.progress != nullptr) (*callbacks.progress)(done, total);
  } catch (...) {
  }
  return 1;
}

int32_t DefaultErrorCallback(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                             int32_t, int32_t) {
  // The default answer follows the ignoreErrors flag that ExtractArchiveFiles set for this thread.
  return callbacks.ignoreErrors ? kQovErrorIgnore : kQovErrorStop;
}

int32_t CallerErrorCallback(int32_t code, int32_t entryIndex, int32_t, int32_t, int32_t, int32_t,
                            int32_t, int32_t, int32_t, int32_t) {
  try {
    // Only the code and the entry index reach the caller; the other eight values are dropped, and
    // a throw counts as stop.
    return callbacks.error != nullptr && (*callbacks.error)(code, entryIndex) ? kQovErrorIgnore
                                                                              : kQovErrorStop;
  } catch (...) {
    return kQovErrorStop;
  }
}

QovPasswordCallback ChoosePasswordCallback(const ArchivePasswordCallback& given,
                                           const std::string& password) {
  if (given) return CallerPasswordCallback;
  // A caller's callback takes precedence over the given text; otherwise the text is copied into
  // this thread's state for StoredPasswordCallback.
  callbacks.storedPassword = password;
  return StoredPasswordCallback;
}

}  // namespace

std::filesystem::path DefaultArchiveLibraryPath() {
  std::error_code error;
  // /proc/self/exe links to the running binary; when reading it fails, the current folder stands
  // in, and if that fails too the result is just "qov.lib".
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::filesystem::current_path(error) : program.parent_path()) /
         std::string(kArchiveLibraryName);
}

std::string LoadArchiveLibrary(const std::filesystem::path& path) {
  std::error_code error;
  // An absolute path, so that dlopen never searches the library path for it.
  const auto absolute = std::filesystem::absolute(path, error);
  std::lock_guard lock(libraryMutex);
  if (library.extractArchive != nullptr) {
    // equivalent is false when either path does not exist, so a missing new path also gets the
    // "already loaded" text rather than "".
    if (std::filesystem::equivalent(library.path, absolute, error)) return "";
    return std::string(kOtherLibraryText) + library.path.string();
  }
  // A cut-short library maps without complaint and kills the process with SIGBUS on first use.
  if (!platform::IsCompleteElfImage(absolute)) {
    return std::string(kLoadFailedText) + absolute.string() +
           ": not a complete shared library (missing, truncated or no ELF file)";
  }
  // RTLD_NOW resolves all of the library's symbols at load, so an unresolved dependency fails here
  // with the dlerror text instead of at the first call; RTLD_LOCAL keeps its symbols out of the
  // global namespace.
  void* handle = ::dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    return std::string(kLoadFailedText) + absolute.string() + ": " +
           (reason != nullptr ? reason : "unknown error");
  }
  ArchiveLibrary loaded;
  loaded.path = absolute;
  const char* missing = nullptr;
  // Every function is tried; when several are missing, the text names the last one checked, in the
  // order ExtractArchive, GetLastArchiveError, OpenListArchive, CloseListArchive.
  if (!Bind(handle, "ExtractArchive", loaded.extractArchive)) missing = "ExtractArchive";
  if (!Bind(handle, "GetLastArchiveError", loaded.getLastArchiveError)) {
    missing = "GetLastArchiveError";
  }
  if (!Bind(handle, "OpenListArchive", loaded.openListArchive)) missing = "OpenListArchive";
  if (!Bind(handle, "CloseListArchive", loaded.closeListArchive)) missing = "CloseListArchive";
  if (missing != nullptr) {
    ::dlclose(handle);
    return std::string(kLoadFailedText) + absolute.string() + ": the library" +
           std::string(kMissingFunctionText) + missing;
  }
  // Assigned only now, under the lock, so no reader ever sees a half-bound library.
  library = loaded;
  return "";
}

std::filesystem::path LoadedArchiveLibraryPath() {
  std::lock_guard lock(libraryMutex);
  // Empty until a load has succeeded, by the same loaded test that RequireLibrary uses.
  return library.extractArchive != nullptr ? library.path : std::filesystem::path();
}

std::string ArchiveErrorText(int code) { return "#" + std::to_string(code); }

std::string ListArchiveErrorText(int code) {
  // Any code not matched here gives the general failure text.
  switch (code) {
    case kQovArchiveNotFound:
      return std::string(kArchiveNotFoundText);
    case kQovArchiveIllegalPath:
      return std::string(kArchiveIllegalPathText);
    case kQovArchiveCannotOpen:
      return std::string(kArchiveCannotOpenText);
    default:
      return std::string(kArchiveGeneralFailureText);
  }
}

bool ListArchive(const std::string& archive, const std::string& password, std::string& errorText,
                 std::vector<std::string>& names, const ArchivePasswordCallback& passwordCallback) {
  errorText.clear();
  names.clear();
  try {
    const ArchiveLibrary& lib = RequireLibrary();
    // Only the password pointer is set, since this path hands the library no file, progress or
    // error callback.
    CallbackScope scope(nullptr, nullptr, nullptr, &passwordCallback);
    const QovPasswordCallback callback = ChoosePasswordCallback(passwordCallback, password);
    QovArchiveEntry* first = nullptr;
    int32_t count = 0;
    void* handle = lib.openListArchive(archive.c_str(), 0, callback, 0, 0, 0, password.c_str(),
                                       &first, &count);
    if (handle == nullptr) {
      errorText = ListArchiveErrorText(lib.getLastArchiveError(0));
      return false;
    }
    // The listing is closed by closeListArchive when the scope ends, after the names are copied
    // out of first; an exception while copying still closes it.
    const std::unique_ptr<void, decltype(lib.closeListArchive)> listing(handle,
                                                                        lib.closeListArchive);
    for (int32_t i = 0; i < count; ++i) {
      // A null entry name becomes "", so names.size() always equals count.
      names.emplace_back(first[i].name != nullptr ? first[i].name : "");
    }
    return true;
  } catch (const std::exception& e) {
    errorText = e.what();
    // Cleared again so that a failure never leaves a partial list.
    names.clear();
    return false;
  }
}

bool ExtractArchiveFiles(const std::string& archive, const std::string& password,
                         const std::string& destination, bool overwrite, bool ignoreErrors,
                         std::string& errorText, const std::vector<std::string>* names,
                         const ArchiveFileCallback& fileCallback,
                         const ArchiveErrorCallback& errorCallback,
                         const ArchiveProgressCallback& progressCallback,
                         const ArchivePasswordCallback& passwordCallback) {
  errorText.clear();
  try {
    const ArchiveLibrary& lib = RequireLibrary();
    // Without names every entry is extracted: the library reads the archive itself, so no
    // listing goes before.
    std::vector<std::string> copies;
    std::vector<char*> pointers;
    // The library takes non-const char*, so the names are copied into owned strings whose buffers
    // live until after the call. An empty names vector still passes a target list with count 0,
    // unlike a null one.
    if (names != nullptr) copies.assign(names->begin(), names->end());
    pointers.reserve(copies.size());
    for (auto& name : copies) pointers.push_back(name.data());
    const TSZW_TARGETFILES targets{pointers.data(), static_cast<int32_t>(pointers.size())};

    bool ok = false;
    {
      CallbackScope scope(&fileCallback, &errorCallback, &progressCallback, &passwordCallback);
      const QovPasswordCallback onPassword = ChoosePasswordCallback(passwordCallback, password);
      // Set after ChoosePasswordCallback and read by DefaultErrorCallback during the call.
      callbacks.ignoreErrors = ignoreErrors;
      const QovFileCallback onFile = fileCallback ? CallerFileCallback : DefaultFileCallback;
      const QovProgressCallback onProgress =
          progressCallback ? CallerProgressCallback : DefaultProgressCallback;
      const QovErrorCallback onError = errorCallback ? CallerErrorCallback : DefaultErrorCallback;
      ok = lib.extractArchive(archive.c_str(), 1, destination.c_str(),
                              names != nullptr ? &targets : nullptr, overwrite ? 0 : 1,
                              password.c_str(), onPassword, onFile, onProgress, onError) != 0;
      // The stored password is dropped as soon as the call returns, before the ListArchive call
      // below can store it again.
      callbacks.storedPassword.clear();
    }
    if (ok) return true;
    // The library's last error is read before ListArchive makes another library call.
    errorText = ArchiveErrorText(lib.getLastArchiveError(0));
    // An archive that cannot even be listed is reported as the listing reports it.
    std::vector<std::string> listed;
    std::string listText;
    // With explicit names the "#code" text stays. Only a whole-archive extraction is checked by
    // listing, and the listing text replaces the code only when listing fails too.
    if (names == nullptr && !ListArchive(archive, password, listText, listed, passwordCallback)) {
      errorText = listText;
    }
    return false;
  } catch (const std::exception& e) {
    // A throw can come after ChoosePasswordCallback stored the password, so it is dropped here as
    // well.
    callbacks.storedPassword.clear();
    errorText = e.what();
    return false;
  }
}

}  // namespace qov::actions
