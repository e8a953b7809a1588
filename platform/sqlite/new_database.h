#pragma once
// Making a new SQLite database of the prefix in one step. Built in place, a new WAL database costs
// seven flushes to disk (the journal of the mode switch, its folder, the first commit's log and
// its folder); built beside it and linked in, it costs two, and nobody ever meets it half made.

#include <sqlite3.h>

#include <filesystem>
#include <functional>

namespace qov::platform {

// When `file` is missing: a temporary file beside it (".NAME.<process tag>.<n>.tmp", the kind
// RemoveDeadWritersFiles clears) gets what `build` writes in one transaction, is put in WAL mode,
// flushed to disk and linked to `file`, which never replaces a file another process made first.
// True when this call made `file` and its name is on disk. False when `file` was there, or when
// anything failed (`build` threw whatever it threw, the folder cannot be written; no temporary
// file stays; a `file` linked whose folder could not be flushed stays, whole): the caller then
// opens or creates `file` as it does without this, and reports what is wrong.
// FolderFlush::Skip leaves the new name to the folder's next flush (true then means made), for a
// file made again when a crash of the machine loses it: its first synced commit flushes the
// folder anyway (SQLite flushes the folder of a write-ahead log it syncs for the first time).
enum class FolderFlush { Flush, Skip };
bool CreateDatabaseWhole(const std::filesystem::path& file,
                         const std::function<void(sqlite3*)>& build,
                         FolderFlush folderFlush = FolderFlush::Flush);

}  // namespace qov::platform
