#include "platform/files/wildcard.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/files/attributes.h"
#include "platform/files/internal.h"
#include "platform/files/path_mapper.h"
#include "platform/text/text.h"

namespace qov::platform {
namespace fs = std::filesystem;

namespace {

// The mask as the file system reads it: "*" before a dot stops at the name's last dot, "?" may
// match nothing at a dot or at the end, and a dot before a wildcard or at the end may match the
// end of the name.
enum class Token { Char, Star, DosStar, DosQm, DosDot };

struct Item {
  Token token;
  char32_t c = 0;
};

std::vector<Item> Compile(const std::u32string& mask) {
  std::vector<Item> items;
  for (size_t i = 0; i < mask.size(); ++i) {
    const char32_t c = mask[i];
    const char32_t next = i + 1 < mask.size() ? mask[i + 1] : 0;
    if (c == U'*') {
      items.push_back({next == U'.' ? Token::DosStar : Token::Star});
    } else if (c == U'?') {
      items.push_back({Token::DosQm});
    } else if (c == U'.' && (next == 0 || next == U'*' || next == U'?')) {
      items.push_back({Token::DosDot});
    } else {
      items.push_back({Token::Char, LatinUpper(c)});
    }
  }
  return items;
}

}  // namespace

bool MatchesMask(std::string_view nameText, std::string_view maskText) {
  if (maskText == "*" || maskText == "*.*") return true;
  std::u32string name = DecodeUtf8Lenient(nameText);
  for (char32_t& c : name) c = LatinUpper(c);
  const std::vector<Item> items = Compile(DecodeUtf8Lenient(maskText));
  const size_t n = name.size();
  const size_t lastDot = name.rfind(U'.');

  // matches[i][j]: the items from i on match the name from j on; filled from the end.
  const size_t width = n + 1;
  std::vector<char> matches((items.size() + 1) * width, 0);
  auto at = [&](size_t i, size_t j) -> char& { return matches[i * width + j]; };
  at(items.size(), n) = 1;
  for (size_t i = items.size(); i-- > 0;) {
    for (size_t j = n + 1; j-- > 0;) {
      bool ok = false;
      switch (items[i].token) {
        case Token::Char:
          ok = j < n && name[j] == items[i].c && at(i + 1, j + 1);
          break;
        case Token::Star:
          for (size_t k = j; k <= n && !ok; ++k) ok = at(i + 1, k);
          break;
        case Token::DosStar: {
          const size_t limit = (lastDot != std::u32string::npos && lastDot >= j) ? lastDot : n;
          for (size_t k = j; k <= limit && !ok; ++k) ok = at(i + 1, k);
          break;
        }
        case Token::DosQm:
          ok = (j == n || name[j] == U'.') ? at(i + 1, j) : at(i + 1, j + 1);
          break;
        case Token::DosDot:
          ok = (j < n && name[j] == U'.' && at(i + 1, j + 1)) || (j == n && at(i + 1, j));
          break;
      }
      at(i, j) = ok ? 1 : 0;
    }
  }
  return at(0, 0) != 0;
}

bool HasWildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

bool DirEntry::IsDirectory() const { return (attributes & kFileAttributeDirectory) != 0; }

WinError FindFiles(std::string_view pathWithMask, std::vector<DirEntry>& entries) {
  entries.clear();
  std::string folder;
  std::string mask;
  const size_t separator = pathWithMask.find_last_of("\\/");
  if (separator != std::string_view::npos) {
    folder = std::string(pathWithMask.substr(0, separator + 1));
    mask = std::string(pathWithMask.substr(separator + 1));
  } else if (pathWithMask.size() >= 2 && pathWithMask[1] == ':') {
    folder = std::string(pathWithMask.substr(0, 2)) + "\\";
    mask = std::string(pathWithMask.substr(2));
  } else {
    folder = ".";
    mask = std::string(pathWithMask);
  }
  fs::path host;
  if (const WinError result = ToHostPath(folder, host); result != kErrorSuccess) return result;
  struct stat info {};
  if (stat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return kErrorPathNotFound;
  if (mask.empty()) return kErrorFileNotFound;

  std::error_code error;
  for (fs::directory_iterator it(host, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!MatchesMask(name, mask)) continue;
    DirEntry entry{name, 0};
    if (GetHostFileAttributes(it->path(), entry.attributes) != kErrorSuccess) continue;  // gone
    struct stat entryInfo {};
    if (stat(it->path().c_str(), &entryInfo) == 0 || lstat(it->path().c_str(), &entryInfo) == 0) {
      if (!S_ISDIR(entryInfo.st_mode)) entry.size = static_cast<std::uint64_t>(entryInfo.st_size);
      entry.lastWrite = entryInfo.st_mtim.tv_sec;
    }
    entries.push_back(std::move(entry));
  }
  if (error) return kErrorPathNotFound;
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) {
    const int order = CompareTextIgnoringCase(a.name, b.name);
    return order != 0 ? order < 0 : a.name < b.name;
  });
  return entries.empty() ? kErrorFileNotFound : kErrorSuccess;
}

}  // namespace qov::platform
