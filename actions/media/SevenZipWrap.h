#pragma once
// The program's binding of the archive library qov.lib: lists archives, extracts them, supplies
// the default callbacks and turns the library's failures into texts. The library is loaded by
// name from the program's own folder (dlopen); a program that cannot load it gets a clear error
// text instead of an extraction.
//
// Paths are host paths. The stored password and the ignore-errors flag of the default callbacks
// belong to the calling thread, so extractions on different threads do not disturb each other.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qov::actions {

// Listing error texts of the library's codes 1001, 1002, 1003 and any other code.
inline constexpr std::string_view kArchiveNotFoundText = "The archive file was not found";
inline constexpr std::string_view kArchiveIllegalPathText =
    "Illegal path used in a wildcard expression";
inline constexpr std::string_view kArchiveCannotOpenText =
    "The archive cannot be opened: unsupported archive or incorrect password";
inline constexpr std::string_view kArchiveGeneralFailureText = "General failure opening archive";

// The library's file name, beside the program.
inline constexpr std::string_view kArchiveLibraryName = "qov.lib";

// Callbacks a caller may give instead of the defaults.
// name, bytes done, bytes of the whole job -> true to go on.
using ArchiveFileCallback =
    std::function<bool(const std::string& name, std::int64_t done, std::int64_t total)>;
using ArchiveProgressCallback = std::function<void(std::int32_t done, std::int32_t total)>;
// library error code, 0-based entry index -> true to skip the entry and go on.
using ArchiveErrorCallback = std::function<bool(std::int32_t code, std::int32_t entryIndex)>;
// The password to hand to the library, or nullopt when there is none.
using ArchivePasswordCallback = std::function<std::optional<std::string>()>;

// The folder of the running program + "qov.lib".
std::filesystem::path DefaultArchiveLibraryPath();

// Loads the library (once per process; a later call with another path is refused) and binds its
// four functions. Returns "" on success, else a text that names the library and the reason.
std::string LoadArchiveLibrary(const std::filesystem::path& path = DefaultArchiveLibraryPath());

// The path of the loaded library; empty before a successful LoadArchiveLibrary.
std::filesystem::path LoadedArchiveLibraryPath();

// "#" followed by the code in decimal.
std::string ArchiveErrorText(int code);

// The listing error text of a library code (1001, 1002, 1003, any other).
std::string ListArchiveErrorText(int code);

// Clears Names and fills it with the archive's entry names in the library's order. On failure
// returns false with ErrorText set (see ListArchiveErrorText). Loads the library on first use.
bool ListArchive(const std::string& archive, const std::string& password, std::string& errorText,
                 std::vector<std::string>& names,
                 const ArchivePasswordCallback& passwordCallback = {});

// Extracts the named entries (all entries when names is null) into destination. Overwrite false
// keeps files that already exist. IgnoreErrors makes the default error callback skip a failed
// entry instead of stopping. On failure returns false with ErrorText: the listing's text when
// names is null and the archive cannot be listed, else "#" and the library's code.
bool ExtractArchiveFiles(const std::string& archive, const std::string& password,
                         const std::string& destination, bool overwrite, bool ignoreErrors,
                         std::string& errorText, const std::vector<std::string>* names = nullptr,
                         const ArchiveFileCallback& fileCallback = {},
                         const ArchiveErrorCallback& errorCallback = {},
                         const ArchiveProgressCallback& progressCallback = {},
                         const ArchivePasswordCallback& passwordCallback = {});

}  // namespace qov::actions
