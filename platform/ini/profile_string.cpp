/*
 * Reads and edits INI profile files with the behaviour of the Win32 GetPrivateProfile and
 * WritePrivateProfile calls of the same names. ProfileText keeps the file's raw bytes and parses
 * them into lines and sections that record byte offsets, so an edit splices bytes in place and
 * leaves the rest of the file untouched. Every Replace parses again, so any Line or Section
 * pointer taken before it is stale afterwards. Names are matched in Windows-1252 ignoring case;
 * callers pass and receive UTF-8. The readers parse the whole file on each call, and the writers
 * go through EditProfileFile under a lock on the folder.
 */
#include "platform/ini/profile_string.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/core/replace_file.h"
#include "platform/text/text.h"

namespace qov::platform {
namespace {

// Marks a Section without a header line; only the leading section, which holds the lines before
// the first header, has it.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Upper case in Windows-1252: ASCII, the Latin-1 letters, and the four letter pairs that code
// page places in 0x80-0x9F.
unsigned char FoldAnsi(unsigned char c) {
  // A lower-case ASCII letter moves down by 0x20, e.g. 'k' 0x6B to 'K' 0x4B.
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
  // 0xE0-0xFE maps onto 0xC0-0xDE; 0xF7 is the division sign, which has no case.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
  switch (c) {
    case 0x9A:
      return 0x8A;  // s caron
    case 0x9C:
      return 0x8C;  // oe
    case 0x9E:
      return 0x8E;  // z caron
    case 0xFF:
      return 0x9F;  // y diaeresis
    default:
      return c;
  }
}

bool EqualsAnsiIgnoringCase(std::string_view a, std::string_view b) {
  // Folding maps one byte to one byte, so names of different lengths can never match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAnsi(static_cast<unsigned char>(a[i])) != FoldAnsi(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Parse stores names trimmed, so a looked-up name is trimmed the same way after conversion to the
// code page.
std::string ToAnsiName(std::string_view utf8) { return std::string(Trim(Utf8ToAnsi(utf8))); }

std::optional<std::string> ReadWholeFile(const std::filesystem::path& file) {
  std::error_code error;
  // A missing file, a folder or anything else that is not a regular file reads as absent; binary
  // mode keeps CR LF, so the parsed offsets match the bytes.
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

WinError ErrnoToWinError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return kErrorAccessDenied;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    default:
      // Any errno not listed here becomes a write fault.
      return kErrorWriteFault;
  }
}

// The file a write changes: a link is followed to its target (which may not exist yet), so the
// link stays a link and its target gets the change.
std::filesystem::path WriteTarget(std::filesystem::path file) {
  // At most 40 links are followed; after that the last path is returned as it is.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!std::filesystem::is_symlink(file, error)) return file;
    const std::filesystem::path target = std::filesystem::read_symlink(file, error);
    if (error) return file;
    // A relative link target is resolved against the folder that holds the link.
    file = target.is_absolute() ? target : file.parent_path() / target;
  }
  return file;  // a loop of links: the write fails on it as the system's would
}

// An exclusive lock on the folder that holds the file, held from the read to the rename, so
// that writers in other processes take turns instead of each writing back what it read before
// the other's change. Readers need none: they see the old or the new file, whole.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    // If the folder cannot be opened, or flock fails with anything but EINTR, the constructor
    // returns and the edit goes on without the lock.
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) break;
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  // -1 when the open failed, so the destructor closes only a descriptor it owns.
  int fd_;
};

bool HasLineBreakOrNul(std::string_view text) {
  // The explicit length of 3 puts the NUL into the set; a plain literal would stop at it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

ProfileText::ProfileText(std::string bytes) : bytes_(std::move(bytes)) { Parse(); }

// lines_ holds only section headers and key lines; blank lines and unmatched "[" lines are left
// out. Each section covers lines_[firstLine, lastLine), which stops at the next header's index.
void ProfileText::Parse() {
  lines_.clear();
  sections_.clear();
  // Fields in order: name, header index, firstLine, lastLine.
  sections_.push_back(Section{"", kNone, 0, 0});  // lines before the first header
  std::size_t begin = 0;
  while (begin < bytes_.size()) {
    // A line ends with LF, CR LF, or CR alone (as files of old Macintosh programs do).
    std::size_t newline = bytes_.find_first_of("\r\n", begin);
    std::size_t end = bytes_.size();
    if (newline != std::string::npos) {
      // end takes in the line break: for "a=1\r\nb" the first line spans bytes 0-5 and the second
      // begins at 5.
      end = newline + 1;
      if (bytes_[newline] == '\r' && end < bytes_.size() && bytes_[end] == '\n') ++end;
    }
    std::string_view content(bytes_.data() + begin,
                             (newline == std::string::npos ? bytes_.size() : newline) - begin);
    const std::string_view trimmed = Trim(content);
    if (!trimmed.empty()) {
      Line line;
      line.begin = begin;
      line.end = end;
      if (trimmed.front() == '[') {
        // The last "]" closes the name and anything after it is dropped: "[x] ; note" is section
        // "x".
        const std::size_t close = trimmed.rfind(']');
        if (close != std::string_view::npos) {
          line.isSection = true;
          line.name = std::string(Trim(trimmed.substr(1, close - 1)));
          // The previous section stops at this header, which is excluded.
          sections_.back().lastLine = lines_.size();
          sections_.push_back(Section{line.name, lines_.size(), lines_.size() + 1, 0});
          lines_.push_back(std::move(line));
        }
        // A "[" line without its "]" is neither a section nor a key: Windows passes over it.
      } else {
        const std::size_t equals = trimmed.find('=');
        const std::size_t offset = static_cast<std::size_t>(trimmed.data() - bytes_.data());
        if (equals == std::string_view::npos) {
          // A line without "=" is a key with an empty value; that value points at the end of the
          // trimmed text.
          line.name = std::string(trimmed);
          line.valueBegin = line.valueEnd = offset + trimmed.size();
        } else {
          line.name = std::string(Trim(trimmed.substr(0, equals)));
          const std::string_view value = Trim(trimmed.substr(equals + 1));
          // An empty value after "=" also points at the end of the trimmed text, so its offset
          // stays inside the line. For "  k = v  " the name is "k" and the value "v" begins at
          // byte 6.
          line.valueBegin = value.empty() ? offset + trimmed.size()
                                          : static_cast<std::size_t>(value.data() - bytes_.data());
          line.valueEnd = line.valueBegin + value.size();
        }
        lines_.push_back(std::move(line));
      }
    }
    begin = end;
  }
  sections_.back().lastLine = lines_.size();
}

// The first match wins, so only the first of two sections with the same name is ever read or
// changed. The header-less leading section matches only the empty name, and only when it holds
// lines; it then comes before a "[]" header.
const ProfileText::Section* ProfileText::FindSection(const std::string& ansiName) const {
  for (const Section& section : sections_) {
    if (section.header == kNone && !ansiName.empty()) continue;
    if (section.header == kNone && section.firstLine == section.lastLine) continue;
    if (EqualsAnsiIgnoringCase(section.name, ansiName)) return &section;
  }
  return nullptr;
}

const ProfileText::Line* ProfileText::FindKey(const Section& section,
                                              const std::string& ansiName) const {
  // As with sections, the first key of a name wins.
  for (std::size_t i = section.firstLine; i < section.lastLine; ++i) {
    if (EqualsAnsiIgnoringCase(lines_[i].name, ansiName)) return &lines_[i];
  }
  return nullptr;
}

std::optional<std::string> ProfileText::Find(std::string_view section, std::string_view key) const {
  auto value = FindAnsi(section, key);
  if (value) *value = AnsiToUtf8(*value);
  return value;
}

std::optional<std::string> ProfileText::FindAnsi(std::string_view section,
                                                 std::string_view key) const {
  const Section* found = FindSection(ToAnsiName(section));
  if (!found) return std::nullopt;
  const Line* line = FindKey(*found, ToAnsiName(key));
  if (!line) return std::nullopt;
  std::string_view value(bytes_.data() + line->valueBegin, line->valueEnd - line->valueBegin);
  // One pair of matching quotes is stripped: "a b" in double quotes gives a b, while 'x" is kept
  // as it is.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

std::vector<std::string> ProfileText::SectionNames() const {
  std::vector<std::string> names;
  for (const Section& section : sections_) {
    // The leading section is left out, and a name that appears twice is listed twice.
    if (section.header != kNone) names.push_back(AnsiToUtf8(section.name));
  }
  return names;
}

std::vector<std::string> ProfileText::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  if (const Section* found = FindSection(ToAnsiName(section))) {
    // Every key line is listed, duplicates and lines without "=" included.
    for (std::size_t i = found->firstLine; i < found->lastLine; ++i) {
      names.push_back(AnsiToUtf8(lines_[i].name));
    }
  }
  return names;
}

// New lines follow the file's first line break; a file without any gets CR LF.
std::string_view ProfileText::EndOfLine() const {
  const std::size_t newline = bytes_.find_first_of("\r\n");
  if (newline == std::string::npos) return "\r\n";
  if (bytes_[newline] == '\n') return "\n";
  return newline + 1 < bytes_.size() && bytes_[newline + 1] == '\n' ? "\r\n" : "\r";
}

void ProfileText::Replace(std::size_t begin, std::size_t end, std::string_view bytes) {
  bytes_.replace(begin, end - begin, bytes);
  // Parsing again keeps the offsets right for the next edit.
  Parse();
}

std::optional<std::string> ProfileText::NameBefore(std::string_view section,
                                                   std::string_view key) const {
  const Section* found = FindSection(ToAnsiName(section));
  if (!found) return std::nullopt;
  const Line* line = FindKey(*found, ToAnsiName(key));
  if (!line) return std::nullopt;
  const std::size_t index = static_cast<std::size_t>(line - lines_.data());
  // An empty string means the key comes first in its section; nullopt means the section or the key
  // is not there.
  if (index == found->firstLine) return std::string();
  return AnsiToUtf8(lines_[index - 1].name);
}

// There are three paths: a missing section is appended to the end of the file with its key, an
// existing key is rewritten in place, and a new key goes after `after` or after the section's last
// key.
void ProfileText::Set(std::string_view section, std::string_view key, std::string_view value,
                      std::optional<std::string_view> after) {
  const std::string ansiSection = ToAnsiName(section);
  const std::string ansiKey = ToAnsiName(key);
  const std::string ansiValue = Utf8ToAnsi(value);
  const std::string eol(EndOfLine());
  const Section* found = FindSection(ansiSection);
  if (!found) {
    std::string added;
    // A file that ends without a line break gets one first, so the header starts its own line.
    if (!bytes_.empty() && bytes_.back() != '\n' && bytes_.back() != '\r') added += eol;
    added += "[" + std::string(Utf8ToAnsi(section)) + "]" + eol;
    added += std::string(Utf8ToAnsi(key)) + "=" + ansiValue + eol;
    Replace(bytes_.size(), bytes_.size(), added);
    return;
  }
  if (const Line* line = FindKey(*found, ansiKey)) {
    // Keep the line's own end of line (or its absence at the end of the file).
    std::size_t contentEnd = line->end;
    // LF and then CR are peeled off, which keeps an ending of CR LF, LF or CR.
    if (contentEnd > line->begin && bytes_[contentEnd - 1] == '\n') --contentEnd;
    if (contentEnd > line->begin && bytes_[contentEnd - 1] == '\r') --contentEnd;
    // The whole line is rewritten with the stored key name: "  Key = old" becomes "Key=new",
    // losing the indentation and the spaces.
    Replace(line->begin, contentEnd, line->name + "=" + ansiValue);
    return;
  }
  // By default the key goes after the section's last key line, or after the header when the
  // section is empty.
  std::size_t lastLine = found->lastLine > found->firstLine ? found->lastLine - 1 : found->header;
  // An empty `after` puts the key first in the section.
  if (after && after->empty()) {
    lastLine = found->header;
  } else if (after) {
    // When `after` names no key in the section, the default position stands.
    if (const Line* before = FindKey(*found, ToAnsiName(*after))) {
      lastLine = static_cast<std::size_t>(before - lines_.data());
    }
  }
  std::string added;
  std::size_t at = 0;
  if (lastLine == kNone) {
    // Only the leading section lacks a header, so the key goes at the start of the file.
    at = 0;
  } else {
    at = lines_[lastLine].end;
    // A last line with no break of its own gets one before the new key.
    if (at == 0 || (bytes_[at - 1] != '\n' && bytes_[at - 1] != '\r')) added += eol;
  }
  added += std::string(Utf8ToAnsi(key)) + "=" + ansiValue + eol;
  Replace(at, at, added);
}

bool ProfileText::DeleteKey(std::string_view section, std::string_view key) {
  const Section* found = FindSection(ToAnsiName(section));
  if (!found) return false;
  const Line* line = FindKey(*found, ToAnsiName(key));
  if (!line) return false;
  // The whole line goes, with its line break; false means nothing changed, so nothing is written.
  Replace(line->begin, line->end, "");
  return true;
}

bool ProfileText::DeleteSection(std::string_view section) {
  const Section* found = FindSection(ToAnsiName(section));
  if (!found) return false;
  const std::size_t first = found->header != kNone ? found->header : found->firstLine;
  // The byte range starts at the header and reaches the next header, so blank and comment lines in
  // between go too.
  const std::size_t begin = lines_[first].begin;
  const std::size_t end =
      found->lastLine < lines_.size() ? lines_[found->lastLine].begin : bytes_.size();
  Replace(begin, end, "");
  return true;
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue,
                                    const std::filesystem::path& file, std::size_t bufferSize) {
  std::string ansi;
  std::optional<std::string> value;
  if (auto bytes = ReadWholeFile(file)) {
    value = ProfileText(std::move(*bytes)).FindAnsi(section, key);
  }
  if (value) {
    ansi = std::move(*value);
  } else {
    ansi = Utf8ToAnsi(defaultValue);
    while (!ansi.empty() && ansi.back() == ' ') ansi.pop_back();
  }
  // bufferSize counts the terminating NUL, as the Win32 buffer does: size 4 with value "abcdef"
  // gives "abc". The cut falls on ANSI bytes, before conversion.
  if (bufferSize == 0) return "";
  if (ansi.size() > bufferSize - 1) ansi.resize(bufferSize - 1);
  return AnsiToUtf8(ansi);
}

std::vector<std::string> GetPrivateProfileKeyNames(std::string_view section,
                                                   const std::filesystem::path& file) {
  auto bytes = ReadWholeFile(file);
  return bytes ? ProfileText(std::move(*bytes)).KeyNames(section) : std::vector<std::string>{};
}

std::vector<std::string> GetPrivateProfileSectionNames(const std::filesystem::path& file) {
  auto bytes = ReadWholeFile(file);
  return bytes ? ProfileText(std::move(*bytes)).SectionNames() : std::vector<std::string>{};
}

int GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                         const std::filesystem::path& file) {
  auto bytes = ReadWholeFile(file);
  if (!bytes) return defaultValue;
  auto value = ProfileText(std::move(*bytes)).FindAnsi(section, key);
  // A key that is found but holds no digits gives 0, not the default: "abc" yields 0 and "42abc"
  // yields 42.
  if (!value) return defaultValue;
  // Leading digits only, as atoi does; saturate rather than overflow.
  std::string_view text = *value;
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  long long number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
    if (number > 0x7FFFFFFFLL) {
      // The overflow value is 2^31, so "-99999999999" negates to INT_MIN while the positive case
      // is clamped below to INT_MAX.
      number = 0x80000000LL;
      break;
    }
  }
  if (negative) number = -number;
  if (number > 0x7FFFFFFFLL) number = 0x7FFFFFFFLL;
  return static_cast<int>(number);
}

namespace {

// Texts that, written as they are, would add or corrupt other entries.
bool IsUnsafeEntry(std::string_view section, std::optional<std::string_view> key,
                   std::optional<std::string_view> value) {
  if (HasLineBreakOrNul(section) || (key && HasLineBreakOrNul(*key)) ||
      (value && HasLineBreakOrNul(*value))) {
    return true;
  }
  if (key) {
    const std::string_view name = Trim(*key);
    // A key holding "=" would read back as another key with another value, and one starting with
    // "[" would read back as a section header.
    if (name.find('=') != std::string_view::npos || (!name.empty() && name.front() == '[')) {
      return true;
    }
  }
  return false;
}

// Reads the file (empty when missing), applies `edit` (false: nothing changed, nothing written)
// and writes it back whole, with the folder's writers taking turns.
template <typename Edit>
WinError EditProfileFile(const std::filesystem::path& file, Edit edit) {
  // Writing to the link's target keeps the link a link.
  const std::filesystem::path target = WriteTarget(file);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::error_code error;
  // A missing folder fails without creating anything.
  if (!std::filesystem::is_directory(folder, error)) return kErrorPathNotFound;
  const FolderLock lock(folder);
  // A missing file starts as empty text, and the write creates it.
  const bool exists = std::filesystem::exists(target, error);
  std::string bytes;
  if (exists) {
    auto content = ReadWholeFile(target);
    if (!content) return kErrorAccessDenied;
    bytes = std::move(*content);
  }
  ProfileText text(std::move(bytes));
  // An edit that changed nothing returns success without touching the file.
  if (!edit(text)) return kErrorSuccess;
  std::error_code written = ReplaceFileContents(target, text.Bytes());
  // The fallback applies only when the replace was refused and the file itself is writable.
  if (exists && (written.value() == EACCES || written.value() == EPERM) &&
      ::access(target.c_str(), W_OK) == 0) {
    // The system writes such a file, so this does too, giving up the temporary file's guarantee
    // that a reader or a crash never meets half of it.
    written = OverwriteFileContents(target, text.Bytes());
  }
  return written ? ErrnoToWinError(written.value()) : kErrorSuccess;
}

}  // namespace

WinError WritePrivateProfileString(std::string_view section, std::optional<std::string_view> key,
                                   std::optional<std::string_view> value,
                                   const std::filesystem::path& file) {
  if (IsUnsafeEntry(section, key, value)) return kErrorInvalidParameter;
  return EditProfileFile(file, [&](ProfileText& text) {
    // A missing key deletes the section and a missing value deletes the key; deleting what is not
    // there still succeeds, without a write.
    if (!key) return text.DeleteSection(section);
    if (!value) return text.DeleteKey(section, *key);
    text.Set(section, *key, *value);
    return true;
  });
}

WinError WritePrivateProfileStringAfter(std::string_view section, std::string_view key,
                                        std::string_view value, std::string_view after,
                                        const std::filesystem::path& file) {
  if (IsUnsafeEntry(section, key, value)) return kErrorInvalidParameter;
  return EditProfileFile(file, [&](ProfileText& text) {
    // The new key goes after the key named `after`, or first when `after` is empty; an existing
    // key is rewritten where it is.
    text.Set(section, key, value, after);
    return true;
  });
}

}  // namespace qov::platform
