#pragma once
// The profile-string API over INI files, with the Windows semantics that setups and settings
// libraries rely on:
//
// - section and key names compare ignoring case (Windows-1252 letters), after trimming blanks;
// - the first matching section, and in it the first matching key, wins;
// - a value is trimmed of blanks, and one pair of matching quotes ("..." or '...') around it is
//   removed; a line without "=" is a key with an empty value;
// - a missing file, section or key gives the default, with its trailing blanks removed;
// - a read into a buffer of N characters gets at most N - 1 of them.
//
// Files are ANSI (Windows-1252); every text crossing this interface is UTF-8. A write replaces the
// file through a temporary file and a rename, so a reader never sees a half-written file, and it
// keeps every line it does not change byte for byte (CR LF line ends included). Writers of one
// folder take turns (a lock from the read to the rename), so no process's change is lost; a link
// is written through to its target; a writable file in a folder that takes no new file is
// written in place.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_error.h"

namespace qov::platform {

// The parsed bytes of one INI file, read and edited in memory. Names and values in and out are
// UTF-8; the bytes stay in the file's code page.
class ProfileText {
 public:
  ProfileText() = default;
  explicit ProfileText(std::string bytes);

  // The value of the first matching key of the first matching section, trimmed and unquoted.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  // The same value as the file's bytes, for callers that count ANSI characters.
  std::optional<std::string> FindAnsi(std::string_view section, std::string_view key) const;
  // Section names in file order (duplicates included, as Windows lists them).
  std::vector<std::string> SectionNames() const;
  // Key names of the first matching section, in file order.
  std::vector<std::string> KeyNames(std::string_view section) const;
  // The name of the line before the first matching key in its section (a key, or a comment,
  // which reads as one), "" when the key comes first; nullopt when the key is not there.
  std::optional<std::string> NameBefore(std::string_view section, std::string_view key) const;

  // Edits. Set replaces the value of the first matching key (keeping the key's spelling), or adds
  // the key at the end of the first matching section, or adds the section at the end of the text.
  // With `after`, a key it adds goes right after the first line of that name in the section
  // (first in the section when `after` is ""; at the end when there is no such line).
  void Set(std::string_view section, std::string_view key, std::string_view value,
           std::optional<std::string_view> after = std::nullopt);
  // Each returns true when something was removed.
  bool DeleteKey(std::string_view section, std::string_view key);
  bool DeleteSection(std::string_view section);

  const std::string& Bytes() const { return bytes_; }

 private:
  struct Line {
    std::size_t begin = 0;  // first byte of the line
    std::size_t end = 0;    // one past the line's end of line (CR LF, LF or CR) or the text's end
    bool isSection = false;
    std::string name;  // section name, or key name (trimmed, file code page)
    std::size_t valueBegin = 0, valueEnd = 0;  // trimmed value bytes; empty for no "="
  };
  struct Section {
    std::string name;
    std::size_t header = 0;     // index of the header line in lines_ (npos for text before any)
    std::size_t firstLine = 0;  // index of the first line after the header
    std::size_t lastLine = 0;   // one past the section's last line
  };

  void Parse();
  const Section* FindSection(const std::string& ansiName) const;
  const Line* FindKey(const Section& section, const std::string& ansiName) const;
  void Replace(std::size_t begin, std::size_t end, std::string_view bytes);
  std::string_view EndOfLine() const;

  std::string bytes_;
  std::vector<Line> lines_;
  std::vector<Section> sections_;
};

// No limit on the length of a value read.
inline constexpr std::size_t kProfileUnlimited = static_cast<std::size_t>(-1);

// GetPrivateProfileStringA with a section and a key: the value, or the default when the file,
// the section or the key is missing; cut to bufferSize - 1 characters (UTF-8 characters, counted
// as the ANSI bytes they are in the file); bufferSize 0 gives "".
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue,
                                    const std::filesystem::path& file,
                                    std::size_t bufferSize = kProfileUnlimited);

// GetPrivateProfileStringA with a null key (the key names of a section) or a null section (the
// section names); an empty list when the file or section is missing.
std::vector<std::string> GetPrivateProfileKeyNames(std::string_view section,
                                                   const std::filesystem::path& file);
std::vector<std::string> GetPrivateProfileSectionNames(const std::filesystem::path& file);

// GetPrivateProfileIntA: the leading decimal number of the value (optional sign; 0 when the value
// does not start with one), or the default when the key is missing.
int GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                         const std::filesystem::path& file);

// WritePrivateProfileStringA. A null key deletes the whole (first matching) section, a null value
// deletes the key; deleting what is not there succeeds and leaves the file alone. The file is
// created when missing (its folder must exist: kErrorPathNotFound otherwise). Texts holding a line
// break or NUL, and keys holding "=" or starting with "[", are refused with
// kErrorInvalidParameter: written as they are they would add or corrupt other entries.
WinError WritePrivateProfileString(std::string_view section, std::optional<std::string_view> key,
                                   std::optional<std::string_view> value,
                                   const std::filesystem::path& file);

// WritePrivateProfileString of a value, with a key it adds placed as ProfileText::Set places it
// with `after`: how a deleted key is put back where it stood.
WinError WritePrivateProfileStringAfter(std::string_view section, std::string_view key,
                                        std::string_view value, std::string_view after,
                                        const std::filesystem::path& file);

}  // namespace qov::platform
