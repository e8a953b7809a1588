#include "actions/media/qovlib/entry_path.h"

namespace qov::actions::qovlib {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool HasDriveLetter(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

template <typename Visit>
void ForEachComponent(std::string_view path, Visit visit) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") visit(part);
    start = end + 1;
  }
}

}  // namespace

EntryPath SplitEntryPath(std::string_view name, std::vector<std::string>& components) {
  components.clear();
  if (!name.empty() && IsSeparator(name.front())) return EntryPath::Unsafe;
  if (HasDriveLetter(name)) return EntryPath::Unsafe;
  bool unsafe = false;
  ForEachComponent(name, [&](std::string_view part) {
    if (part == "..") unsafe = true;
    components.emplace_back(part);
  });
  if (unsafe) {
    components.clear();
    return EntryPath::Unsafe;
  }
  return components.empty() ? EntryPath::Empty : EntryPath::Ok;
}

bool SymlinkStaysInside(std::size_t depth, std::string_view target) {
  if (target.empty() || IsSeparator(target.front()) || HasDriveLetter(target)) return false;
  bool ok = true;
  bool seenName = false;
  std::size_t level = depth;
  ForEachComponent(target, [&](std::string_view part) {
    if (part == "..") {
      if (seenName || level == 0) ok = false;
      if (level > 0) --level;
    } else {
      seenName = true;
      ++level;
    }
  });
  return ok;
}

}  // namespace qov::actions::qovlib
