// The keys and values as stored: the walk down a key (and what a batch remembers of it), keys
// created and deleted, values read, written and listed, and the operations on a key or a value
// that a write runs inside its transaction.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/registry_internal.h"

namespace qov::platform {

// Only records inside a batch's transaction. The forward map also keeps kMissing, so a lookup
// already known to fail skips its query. The reverse map holds only real ids, so that ForgetChild
// can find an entry from the id alone.
void Registry::Impl::RememberChild(std::int64_t parent, std::string folded, std::int64_t id) {
  if (!InBatchTransaction()) return;
  ChildKey key{parent, std::move(folded)};
  if (id != kMissing) batchChildById[id] = key;
  batchChildren[std::move(key)] = id;
}

// Always clears lastWalk, even when the id was never remembered, because the cached walk may pass
// through the deleted key.
void Registry::Impl::ForgetChild(std::int64_t id) {
  if (const auto it = batchChildById.find(id); it != batchChildById.end()) {
    batchChildren.erase(it->second);
    batchChildById.erase(it);
  }
  lastWalk.clear();
}

void Registry::Impl::ForgetChildren() {
  batchChildren.clear();
  batchChildById.clear();
  lastWalk.clear();
}

// A batch-cache hit answers without a query, and a kMissing hit means the child is known to be
// absent. A miss queries the store and remembers the answer either way, absence included.
std::optional<std::int64_t> Registry::Impl::FindChild(std::int64_t parent, std::string_view name) {
  ChildKey key{parent, Fold(name)};
  if (InBatchTransaction()) {
    if (const auto it = batchChildren.find(key); it != batchChildren.end()) {
      if (it->second == kMissing) return std::nullopt;
      return it->second;
    }
  }
  auto query = Prepare("SELECT id FROM reg_keys WHERE parent = ? AND folded = ?");
  query.Bind(1, parent).Bind(2, key.second);
  if (!query.Step()) {
    RememberChild(parent, std::move(key.second), kMissing);
    return std::nullopt;
  }
  const std::int64_t id = query.Int(0);
  RememberChild(parent, std::move(key.second), id);
  return id;
}

// `walked` lasts only for the caller's operation and is keyed by parent id and folded part.
// try_emplace leaves a kMissing placeholder, so each pair is looked up at most once, and a missing
// level stops the walk there.
std::optional<std::int64_t> Registry::Impl::FindKey(const Location& location, KeyWalks& walked) {
  std::int64_t id = 0;
  for (const std::string& part : location.parts) {
    const auto [at, inserted] = walked.try_emplace(ChildKey{id, Fold(part)}, kMissing);
    if (inserted) at->second = FindChild(id, part).value_or(kMissing);
    if (at->second == kMissing) return std::nullopt;
    id = at->second;
  }
  return id;
}

// Returns how many leading parts exist and the id of the deepest one; (0, 0) means even the root
// is missing. In a batch, the prefix shared with the previous walk is reused by exact name. For
// example, after HKLM\Software\A, a walk to HKLM\Software\B keeps two levels and looks up only B.
std::pair<size_t, std::int64_t> Registry::Impl::FindDeepest(const Location& location) {
  std::int64_t id = 0;
  size_t count = 0;
  const bool remember = InBatchTransaction();
  if (remember) {
    while (count < lastWalk.size() && count < location.parts.size() &&
           lastWalk[count].first == location.parts[count]) {
      id = lastWalk[count++].second;
    }
    lastWalk.resize(count);
  }
  for (; count < location.parts.size(); ++count) {
    const auto child = FindChild(id, location.parts[count]);
    if (!child) break;
    id = *child;
    if (remember) lastWalk.emplace_back(location.parts[count], id);
  }
  return {count, id};
}

std::optional<std::int64_t> Registry::Impl::FindKey(const Location& location) {
  const auto [count, id] = FindDeepest(location);
  if (count != location.parts.size()) return std::nullopt;
  return id;
}

std::int64_t Registry::Impl::CreateKey(const Location& location) {
  const auto [count, parent] = FindDeepest(location);
  return CreateBelow(location, count, parent);
}

// `count` and `parent` are what FindDeepest returned. Each inserted key becomes the parent of the
// next part. Remembering each new id replaces any kMissing the batch cached for that name.
std::int64_t Registry::Impl::CreateBelow(const Location& location, size_t count,
                                         std::int64_t parent) {
  if (count == 0) throw SqlError{SQLITE_CORRUPT};  // stored roots always exist
  for (; count < location.parts.size(); ++count) {
    auto insert = Prepare("INSERT INTO reg_keys(parent, name, folded) VALUES(?, ?, ?)");
    const std::string& name = location.parts[count];
    std::string folded = Fold(name);
    insert.Bind(1, parent).Bind(2, name).Bind(3, folded);
    insert.Step();
    const std::int64_t id = sqlite3_last_insert_rowid(db);
    RememberChild(parent, std::move(folded), id);
    parent = id;
  }
  return parent;
}

bool Registry::Impl::HasChildren(std::int64_t id) {
  auto query = Prepare("SELECT 1 FROM reg_keys WHERE parent = ? LIMIT 1");
  query.Bind(1, id);
  return query.Step();
}

bool Registry::Impl::HasValues(std::int64_t id) {
  auto query = Prepare("SELECT 1 FROM reg_values WHERE key = ? LIMIT 1");
  query.Bind(1, id);
  return query.Step();
}

// keyIds is cleared whole because remembered paths may lead to this id. Values go first, then the
// key row.
void Registry::Impl::DeleteOneKey(std::int64_t id) {
  ForgetChild(id);  // it has no sub-keys
  keyIds.clear();
  auto values = Prepare("DELETE FROM reg_values WHERE key = ?");
  values.Bind(1, id);
  values.Step();
  auto key = Prepare("DELETE FROM reg_keys WHERE id = ?");
  key.Bind(1, id);
  key.Step();
}

// Many ids vanish at once, so the whole batch cache is dropped. The tree is collected from
// reg_keys, so values must be deleted while the key rows still exist; deleting keys first would
// leave the second query only the starting id.
void Registry::Impl::DeleteSubtree(std::int64_t id) {
  ForgetChildren();
  keyIds.clear();
  auto values = Prepare(
      "WITH RECURSIVE tree(id) AS (SELECT ? UNION ALL "
      "SELECT reg_keys.id FROM reg_keys JOIN tree ON reg_keys.parent = tree.id) "
      "DELETE FROM reg_values WHERE key IN tree");
  values.Bind(1, id);
  values.Step();
  auto keys = Prepare(
      "WITH RECURSIVE tree(id) AS (SELECT ? UNION ALL "
      "SELECT reg_keys.id FROM reg_keys JOIN tree ON reg_keys.parent = tree.id) "
      "DELETE FROM reg_keys WHERE id IN tree");
  keys.Bind(1, id);
  keys.Step();
}

// Pairs are (folded, original) in folded order. The stored column ordering them may differ from
// Fold of the name as it was read back.
std::vector<std::pair<std::string, std::string>> Registry::Impl::Children(std::int64_t id) {
  std::vector<std::pair<std::string, std::string>> names;  // folded, original
  auto query = Prepare("SELECT name FROM reg_keys WHERE parent = ? ORDER BY folded");
  query.Bind(1, id);
  while (query.Step()) {
    std::string name = query.Text(0);
    names.emplace_back(Fold(name), std::move(name));
  }
  return names;
}

// The folded joined path is the key of keyIds. No part holds a backslash, so the path splits back
// into its levels.
std::string Registry::Impl::FoldedPath(const Location& location) {
  std::string path;
  for (const auto& part : location.parts) {
    if (!path.empty()) path += '\\';
    path += part;
  }
  return Fold(path);
}

// The data column must follow the type column directly.
void Registry::Impl::TakeValue(const Query& query, int typeColumn, RegValue& out) {
  out.type = static_cast<std::uint32_t>(query.Int(typeColumn));
  out.data = query.Text(typeColumn + 1);
}

std::optional<std::int64_t> Registry::Impl::WalkRemembered(const Location& location,
                                                           const std::string& path) {
  // Where each level ends in the path (no level holds a backslash).
  std::vector<size_t> ends;
  ends.reserve(location.parts.size());
  // For "HKLM\SOFTWARE\X", ends is [4, 13, 15], so substr(0, ends[i]) is the path down to level i.
  for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1)) {
    ends.push_back(at);
  }
  ends.push_back(path.size());
  size_t level = location.parts.size();
  std::int64_t id = 0;
  // Tries the longest remembered prefix first. With three parts it checks "HKLM\SOFTWARE", then
  // "HKLM", and stops at level 0 with id 0 when neither is known. The whole path itself is not
  // checked here.
  while (--level > 0) {
    if (const auto known = keyIds.find(std::string_view(path).substr(0, ends[level - 1]));
        known != keyIds.end()) {
      id = known->second;
      break;
    }
  }
  bool checked = false;
  while (level < location.parts.size()) {
    const auto child = FindChild(id, location.parts[level]);
    // The first FindChild has just read the database, so DataVersion now describes that read. If
    // it differs, ids taken from keyIds may be stale. A walk already starting at the root needs no
    // restart, because its child is fresh.
    if (!checked) {
      checked = true;
      if (const unsigned version = DataVersion(); version != keyIdsVersion) {
        // The levels remembered are of an older database: walk down from the root.
        keyIds.clear();
        keyIdsVersion = version;
        if (level > 0) {
          level = 0;
          id = 0;
          continue;
        }
      }
    }
    if (!child) return std::nullopt;
    id = *child;
    // The cache is emptied whole when full rather than evicting one entry.
    if (keyIds.size() >= kMaxKeyIds) keyIds.clear();
    keyIds.emplace(path.substr(0, ends[level++]), id);
  }
  return id;
}

void Registry::Impl::CheckKeyIds() {
  // Runs a read first so that DataVersion reflects the database as it is now.
  Run("SELECT 1 FROM reg_keys LIMIT 1");
  if (const unsigned version = DataVersion(); version != keyIdsVersion) {
    keyIds.clear();
    keyIdsVersion = version;
  }
}

std::optional<std::int64_t> Registry::Impl::RememberedKey(const Location& location) {
  const std::string path = FoldedPath(location);
  // A whole-path hit is returned as remembered, with no version check here.
  if (const auto known = keyIds.find(path); known != keyIds.end()) return known->second;
  return WalkRemembered(location, path);
}

std::optional<std::int64_t> Registry::Impl::KnownKey(const Location& location) {
  if (location.parts.empty()) return std::nullopt;
  const std::string path = FoldedPath(location);
  // The remembered id is trusted only if the row still exists and the version of the snapshot that
  // confirmed it matches keyIdsVersion. Otherwise the walk runs in one snapshot, so its version
  // check and its lookups see the same data.
  if (const auto known = keyIds.find(path); known != keyIds.end()) {
    auto query = Prepare("SELECT 1 FROM reg_keys WHERE id = ?");
    query.Bind(1, known->second);
    const bool found = query.Step();
    // The version is that of the snapshot the query just read.
    if (DataVersion() == keyIdsVersion && found) return known->second;
  }
  return InOneSnapshot([&] { return WalkRemembered(location, path); });
}

bool Registry::Impl::ReadValue(const Location& location, std::string_view name, RegValue& out) {
  if (location.parts.empty()) return false;
  const std::string folded = Fold(name);
  const std::string path = FoldedPath(location);
  // The value is read into a local, so `out` is left untouched unless the cached id proves
  // current.
  if (const auto cached = keyIds.find(path); cached != keyIds.end()) {
    auto query = Prepare("SELECT type, data FROM reg_values WHERE key = ? AND folded = ?");
    query.Bind(1, cached->second).Bind(2, folded);
    RegValue value;
    const bool found = query.Step();
    if (found) TakeValue(query, 0, value);
    // The version is that of the snapshot the query just read.
    if (DataVersion() == keyIdsVersion) {
      if (found) out = std::move(value);
      return found;
    }
  }
  return InOneSnapshot([&] {
    const auto key = WalkRemembered(location, path);
    return key && GetValue(*key, name, out);
  });
}

// On conflict only type and data change, so the row id (the creation order ListValues sorts by)
// and the first-written case of the name are kept.
void Registry::Impl::SetValue(std::int64_t key, std::string_view name, const RegValue& value) {
  auto query = Prepare(
      "INSERT INTO reg_values(key, name, folded, type, data) VALUES(?, ?, ?, ?, ?) "
      "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
  query.Bind(1, key).Bind(2, name).Bind(3, Fold(name));
  query.Bind(4, static_cast<std::int64_t>(value.type)).BindBlob(5, value.data);
  query.Step();
}

bool Registry::Impl::GetValue(std::int64_t key, std::string_view name, RegValue& out) {
  auto query = Prepare("SELECT type, data FROM reg_values WHERE key = ? AND folded = ?");
  query.Bind(1, key).Bind(2, Fold(name));
  if (!query.Step()) return false;
  out.type = static_cast<std::uint32_t>(query.Int(0));
  out.data = query.Text(1);
  return true;
}

bool Registry::Impl::DeleteValue(std::int64_t key, std::string_view name) {
  auto query = Prepare("DELETE FROM reg_values WHERE key = ? AND folded = ?");
  query.Bind(1, key).Bind(2, Fold(name));
  query.Step();
  // sqlite3_changes counts rows removed by the DELETE just run; zero means the key held no such
  // value.
  return sqlite3_changes(db) > 0;
}

// Appends to `values` without clearing it, in creation order.
void Registry::Impl::ListValues(std::int64_t key, std::vector<RegNamedValue>& values) {
  auto query = Prepare("SELECT name, type, data FROM reg_values WHERE key = ? ORDER BY id");
  query.Bind(1, key);
  while (query.Step()) {
    RegNamedValue value;
    value.name = query.Text(0);
    value.value.type = static_cast<std::uint32_t>(query.Int(1));
    value.value.data = query.Text(2);
    values.push_back(std::move(value));
  }
}

// Names come in no set order.
std::vector<std::string> Registry::Impl::FoldedValueNames(std::int64_t key) {
  std::vector<std::string> names;
  auto query = Prepare("SELECT folded FROM reg_values WHERE key = ?");
  query.Bind(1, key);
  while (query.Step()) names.push_back(query.Text(0));
  return names;
}

// Succeeds without change when any of the target's locations already holds the key.
WinError Registry::Impl::DoCreateKey(const Target& target) {
  if (FindExisting(target)) return kErrorSuccess;
  CreateKey(CreationLocation(target));
  return kErrorSuccess;
}

// A tree delete removes sub-keys and all values. A plain delete refuses a key that still has
// sub-keys, but its values do not block it.
WinError Registry::Impl::DoDeleteKey(const Target& target, bool tree) {
  // Refused whether or not the store holds the key: on the machine it always exists.
  if (IsUndeletable(target, target.locations.front())) return kErrorAccessDenied;
  const auto found = FindExisting(target);
  if (!found) return kErrorFileNotFound;
  if (tree) {
    DeleteSubtree(found->second);
  } else {
    if (HasChildren(found->second)) return kErrorAccessDenied;
    DeleteOneKey(found->second);
  }
  return kErrorSuccess;
}

WinError Registry::Impl::DoSetValue(const Target& target, std::string_view name,
                                    const RegValue& value, bool create) {
  // The limit is counted in UTF-16 units, not bytes.
  if (Utf16Length(name) > kMaxValueNameChars) return kErrorInvalidParameter;
  std::int64_t key;
  // Multi-location targets (HKCR) look across all locations and then create where CreationLocation
  // chooses.
  if (target.locations.size() == 1) {
    // One walk down the key, which a missing key is then created from.
    const Location& location = target.locations.front();
    const auto [count, deepest] = FindDeepest(location);
    if (count == location.parts.size()) {
      key = deepest;
    } else if (!create) {
      return kErrorFileNotFound;
    } else {
      key = CreateBelow(location, count, deepest);
    }
  } else if (const auto found = FindExisting(target)) {
    key = found->second;
  } else if (create) {
    key = CreateKey(CreationLocation(target));
  } else {
    return kErrorFileNotFound;
  }
  SetValue(key, name, value);
  return kErrorSuccess;
}

// Removes the value from the first location that holds it, and only from that one.
WinError Registry::Impl::DoDeleteValue(const Target& target, std::string_view name) {
  // HKCR: the user's value shadows the machine's, so it is the one removed first.
  for (const auto& location : target.locations) {
    if (auto id = FindKey(location); id && DeleteValue(*id, name)) return kErrorSuccess;
  }
  return kErrorFileNotFound;
}

}  // namespace qov::platform
