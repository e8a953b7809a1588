/*
 * Writes small zip, 7z or tar archives with libarchive so tests can build their input on the spot.
 * MakeArchive sets the format, optionally turns on AES-256 zip encryption with a password, then
 * writes each ArchiveItem as a file, folder, symbolic link or hard link entry with a fixed time.
 * Any libarchive call that does not return ARCHIVE_OK throws a runtime_error naming the step and
 * libarchive's message, and the handle is freed on every path.
 */
#pragma once
// Archives for tests, written by libarchive's write side.

#include <sys/types.h>

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qov::testing {

enum class EntryKind { File, Folder, Symlink, Hardlink };

// One entry to write; name is the path inside the archive, and for links data is the target
// instead of content.
struct ArchiveItem {
  std::string name;
  std::string data;  // a file's content, or a link's target
  EntryKind kind = EntryKind::File;
  // Used only for plain files; folders and links get fixed modes below.
  mode_t perm = 0644;  // a file's mode as the archive stores it
};

enum class ArchiveFormat { Zip, SevenZip, Tar };

// Writes the items to an archive; a password makes an AES-256 zip. Throws on failure.
inline void MakeArchive(const std::filesystem::path& path, ArchiveFormat format,
                        const std::vector<ArchiveItem>& items, const std::string& password = "") {
  // Owns the write handle so it is freed both after closing and when check throws midway.
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                            archive_write_free);
  // Anything but ARCHIVE_OK, warnings included, throws with the step's label and libarchive's own
  // message, or "?" when it has none.
  auto check = [&](int r, const char* what) {
    if (r != ARCHIVE_OK) {
      const char* text = archive_error_string(a.get());
      throw std::runtime_error(std::string(what) + ": " + (text != nullptr ? text : "?"));
    }
  };
  switch (format) {
    case ArchiveFormat::Zip:
      check(archive_write_set_format_zip(a.get()), "zip");
      break;
    case ArchiveFormat::SevenZip:
      check(archive_write_set_format_7zip(a.get()), "7z");
      break;
    case ArchiveFormat::Tar:
      // The restricted pax writer keeps plain ustar headers unless an entry needs extended ones,
      // which the truncation test's block arithmetic relies on.
      check(archive_write_set_format_pax_restricted(a.get()), "tar");
      break;
  }
  if (!password.empty()) {
    // Both the option and the passphrase are set before the file is opened, as libarchive
    // requires.
    check(archive_write_set_options(a.get(), "zip:encryption=aes256"), "encryption");
    check(archive_write_set_passphrase(a.get(), password.c_str()), "passphrase");
  }
  check(archive_write_open_filename(a.get(), path.c_str()), "open");
  for (const auto& item : items) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        archive_entry_free);
    archive_entry_set_pathname(entry.get(), item.name.c_str());
    // A fixed modification time keeps every run's entries the same.
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    switch (item.kind) {
      case EntryKind::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), item.perm);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.data.size()));
        break;
      case EntryKind::Folder:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        archive_entry_set_perm(entry.get(), 0755);
        break;
      case EntryKind::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_perm(entry.get(), 0777);
        archive_entry_set_symlink(entry.get(), item.data.c_str());
        break;
      case EntryKind::Hardlink:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        // A hard link entry carries no data, so its size is zero and nothing is written after its
        // header.
        archive_entry_set_hardlink(entry.get(), item.data.c_str());
        archive_entry_set_size(entry.get(), 0);
        break;
    }
    check(archive_write_header(a.get(), entry.get()), "header");
    // Only files with content write data; a short write is turned into a failure through check.
    if (item.kind == EntryKind::File && !item.data.empty()) {
      if (archive_write_data(a.get(), item.data.data(), item.data.size()) !=
          static_cast<la_ssize_t>(item.data.size())) {
        check(ARCHIVE_FATAL, "data");
      }
    }
  }
  // Closing finishes the archive on disk, so its result is checked like every other step.
  check(archive_write_close(a.get()), "close");
}

}  // namespace qov::testing
