#pragma once
// Writing a whole file so that a reader, or a crash, never meets half of it.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace qov::platform {

// Replaces `file` with `bytes`: a new temporary file beside it (created exclusively, never through
// a link, named ".NAME.<process tag>.<n>.tmp"), written, flushed to disk and renamed over the
// file. The temporary files that earlier writers of the file left when they were killed (their
// process has ended, process_tag.h) are removed first. `mode` is the file's new mode;
// without it an existing file keeps its mode and a new one gets 0666 less the umask. On failure
// the file is as it was, the temporary file is gone, and the result holds the errno value; a file
// that is a device, a pipe or a socket is never replaced (EINVAL).
//
// A QOV_FAULTS rule (tests only) covering `faultName`, the file's Windows path (empty: the Windows
// name of its host path, or the host path read as a Z: path, faults.h), makes the write fail
// before the file is touched: access_denied with EACCES, in_use with EBUSY, disk_full:N with
// ENOSPC when more than N bytes are to be written; slow:MS waits first.
std::error_code ReplaceFileContents(const std::filesystem::path& file, std::string_view bytes,
                                    std::optional<mode_t> mode = std::nullopt,
                                    std::string_view faultName = {});

// Removes the temporary files that killed writers of `file` left beside it (as
// ReplaceFileContents does first), for a file that is deleted rather than written again.
void RemoveDeadWritersFiles(const std::filesystem::path& file);

// Writes `bytes` over the existing file itself (truncated first), for where no file can be made
// beside it; a reader, or a crash, may meet it half written. The result holds the errno value;
// the QOV_FAULTS rules of its host path apply as above.
std::error_code OverwriteFileContents(const std::filesystem::path& file, std::string_view bytes);

}  // namespace qov::platform
