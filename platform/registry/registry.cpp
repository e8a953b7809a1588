/*
 * Implements the typed value helpers of RegValue, which keep every value as raw bytes (text with a
 * trailing NUL, numbers little-endian), and the Registry calls, which all go through Impl. Writes
 * pass a lambda to impl_->WriteKey and reads to impl_->Read; each lambda works on a resolved
 * Target whose locations are tried in order, so an earlier location's key or value shadows a later
 * one's. Read scopes and batches are counters on Impl, changed under its mutex, so only the
 * outermost EndReads ends the read transaction and only the outermost EndBatch commits.
 * ApplyChanges resolves and checks every change before it writes any.
 */
#include "platform/registry/registry.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "platform/registry/registry_internal.h"

namespace qov::platform {
namespace {

// Raw lengths are compared first, so names whose byte counts differ never match, whatever Fold
// makes of them.
bool FoldedEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && Fold(a) == Fold(b);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// RegValue

RegValue RegValue::String(std::string_view text, std::uint32_t type) {
  // Text plus one NUL: "ab" becomes the three bytes 'a', 'b', '\0'; a NUL inside the text is kept
  // as it is.
  RegValue value;
  value.type = type;
  value.data.assign(text);
  value.data.push_back('\0');
  return value;
}

// Each item is followed by a NUL and the list by one more: {"a","b"} gives "a\0b\0\0", five bytes,
// and an empty list gives "\0\0".
RegValue RegValue::MultiString(const std::vector<std::string>& items) {
  RegValue value;
  value.type = kRegMultiSz;
  for (const auto& item : items) {
    value.data += item;
    value.data.push_back('\0');
  }
  if (items.empty()) value.data.push_back('\0');
  value.data.push_back('\0');
  return value;
}

// Little-endian: 0x12345678 is stored as the bytes 78 56 34 12.
RegValue RegValue::Dword(std::uint32_t number) {
  RegValue value;
  value.type = kRegDword;
  for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
  return value;
}

RegValue RegValue::Qword(std::uint64_t number) {
  RegValue value;
  value.type = kRegQword;
  for (int i = 0; i < 8; ++i) value.data.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
  return value;
}

RegValue RegValue::Binary(std::string_view bytes) {
  RegValue value;
  value.type = kRegBinary;
  value.data.assign(bytes);
  return value;
}

// The text up to the first NUL, or all of the data when it holds no NUL.
std::string RegValue::AsString() const { return data.substr(0, data.find('\0')); }

// Stops at the first empty item, so "a\0\0b\0" yields only {"a"}.
std::vector<std::string> RegValue::AsMultiString() const {
  std::vector<std::string> items;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\0', start);
    if (end == std::string::npos) end = data.size();
    if (end == start) break;  // the empty item ends the list
    items.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

// Unlike AsMultiString, empty items are skipped and reading goes on, so "a\0\0b\0" yields
// {"a","b"}.
std::vector<std::string> MultiStringItems(std::string_view data) {
  std::vector<std::string> items;
  for (std::size_t start = 0; start < data.size();) {
    const std::size_t end = std::min(data.find('\0', start), data.size());
    if (end > start) items.emplace_back(data.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

std::vector<std::string> WithMultiStringItem(std::vector<std::string> items,
                                             const std::string& item, bool atEnd) {
  // Items are compared byte for byte, case included; a list already holding the item comes back
  // unchanged.
  if (std::find(items.begin(), items.end(), item) != items.end()) return items;
  items.insert(atEnd ? items.end() : items.begin(), item);
  return items;
}

std::uint32_t RegValue::AsDword() const {
  // Data shorter than four bytes reads as 0; bytes after the fourth are ignored. The loop runs
  // from byte 3 down to 0, so bytes 78 56 34 12 give 0x12345678.
  if (data.size() < 4) return 0;
  std::uint32_t number = 0;
  for (int i = 3; i >= 0; --i) number = (number << 8) | static_cast<unsigned char>(data[i]);
  return number;
}

std::uint64_t RegValue::AsQword() const {
  if (data.size() < 8) return 0;
  std::uint64_t number = 0;
  for (int i = 7; i >= 0; --i) number = (number << 8) | static_cast<unsigned char>(data[i]);
  return number;
}

// ---------------------------------------------------------------------------------------------
// Registry

Registry::Registry(const std::filesystem::path& file) : impl_(std::make_unique<Impl>()) {
  impl_->file = file;
  impl_->Open();
}

Registry::~Registry() = default;

void Registry::SetProcessIs32Bit(bool is32Bit) { impl_->processIs32Bit = is32Bit; }

WinError Registry::CreateKey(RegRoot root, std::string_view subKey, std::uint32_t access) {
  return impl_->WriteKey(root, subKey, access,
                         [&](const Impl::Target& target) { return impl_->DoCreateKey(target); });
}

// Succeeds as soon as any location of the target is a known key.
WinError Registry::OpenKey(RegRoot root, std::string_view subKey, std::uint32_t access) const {
  return impl_->Read(root, subKey, access, [&](const Impl::Target& target) {
    for (const auto& location : target.locations) {
      if (impl_->KnownKey(location)) return kErrorSuccess;
    }
    return kErrorFileNotFound;
  });
}

WinError Registry::DeleteKey(RegRoot root, std::string_view subKey, std::uint32_t access) {
  return impl_->WriteKey(root, subKey, access, [&](const Impl::Target& target) {
    return impl_->DoDeleteKey(target, false);
  });
}

WinError Registry::DeleteTree(RegRoot root, std::string_view subKey, std::uint32_t access) {
  return impl_->WriteKey(root, subKey, access, [&](const Impl::Target& target) {
    return impl_->DoDeleteKey(target, true);
  });
}

WinError Registry::SetValue(RegRoot root, std::string_view subKey, std::string_view name,
                            const RegValue& value, std::uint32_t access) {
  return impl_->WriteKey(root, subKey, access, [&](const Impl::Target& target) {
    return impl_->DoSetValue(target, name, value, false);
  });
}

WinError Registry::CreateKeyAndSetValue(RegRoot root, std::string_view subKey,
                                        std::string_view name, const RegValue& value,
                                        std::uint32_t access) {
  return impl_->WriteKey(root, subKey, access, [&](const Impl::Target& target) {
    return impl_->DoSetValue(target, name, value, true);
  });
}

WinError Registry::QueryValue(RegRoot root, std::string_view subKey, std::string_view name,
                              RegValue& out, std::uint32_t access) const {
  // The first location holding the name fills out; later locations are not read.
  return impl_->Read(root, subKey, access, [&](const Impl::Target& target) {
    for (const auto& location : target.locations) {
      if (impl_->ReadValue(location, name, out)) return kErrorSuccess;
    }
    return kErrorFileNotFound;
  });
}

std::optional<std::string> Registry::QueryText(RegRoot root, std::string_view subKey,
                                               std::string_view name, std::uint32_t access) const {
  // Any failure, and any type other than REG_SZ or REG_EXPAND_SZ, gives nullopt; the text is cut
  // at its first NUL and is not expanded.
  RegValue value;
  if (QueryValue(root, subKey, name, value, access) != kErrorSuccess) return std::nullopt;
  if (value.type != kRegSz && value.type != kRegExpandSz) return std::nullopt;
  return value.AsString();
}

WinError Registry::DeleteValue(RegRoot root, std::string_view subKey, std::string_view name,
                               std::uint32_t access) {
  return impl_->WriteKey(root, subKey, access, [&](const Impl::Target& target) {
    return impl_->DoDeleteValue(target, name);
  });
}

std::vector<bool> Registry::ValuesExist(const std::vector<RegValueRef>& refs) const {
  std::vector<bool> exist(refs.size(), false);
  std::lock_guard lock(impl_->mutex);
  // A read scope of its own: one snapshot for every key and name.
  ++impl_->readScopeDepth;
  impl_->BeginReadTransaction();
  try {
    // In one snapshot the keys found by earlier reads are found again without a walk, and the
    // keys found here serve the reads after it.
    const bool snapshot = !sqlite3_get_autocommit(impl_->db);
    if (snapshot) impl_->CheckKeyIds();
    Impl::KeyWalks walked;
    // The value names of each key the refs name, by root, view bits and path as given; nothing
    // for a key QueryValue would refuse.
    using Names = std::vector<std::vector<std::string>>;
    // The string_view in each map key points into the subKey of a ref, which lives until the call
    // returns.
    std::map<std::tuple<RegRoot, std::uint32_t, std::string_view>, std::optional<Names>> keys;
    for (std::size_t i = 0; i < refs.size(); ++i) {
      const RegValueRef& ref = refs[i];
      // Refs naming the same root, view bits and path resolve once; a key that fails to resolve
      // keeps an empty optional, so later refs to it are skipped at once.
      auto [at, inserted] = keys.try_emplace({ref.root, ref.access, ref.subKey});
      if (inserted) {
        Impl::Target target;
        if (impl_->Resolve(ref.root, ref.subKey, ref.access, target) != kErrorSuccess ||
            Impl::CheckFaults(target) != kErrorSuccess) {
          continue;
        }
        Names& names = at->second.emplace();
        for (const auto& location : target.locations) {
          const auto id =
              snapshot ? impl_->RememberedKey(location) : impl_->FindKey(location, walked);
          if (id) names.push_back(impl_->FoldedValueNames(*id));
        }
      }
      if (!at->second) continue;
      // The name is folded once and looked for among folded names, so matching follows Fold, not
      // exact bytes.
      const std::string folded = Fold(ref.name);
      exist[i] = std::any_of(at->second->begin(), at->second->end(), [&](const auto& names) {
        return std::find(names.begin(), names.end(), folded) != names.end();
      });
    }
  } catch (const SqlError&) {
    // As QueryValue fails on an error of the database: the values not checked yet are not there.
    impl_->EndReadTransaction();
  }
  // The depth is lowered on both paths, so the counter stays balanced after a database error too.
  if (--impl_->readScopeDepth == 0) impl_->EndReadTransaction();
  return exist;
}

WinError Registry::IsKeyEmpty(RegRoot root, std::string_view subKey, bool& empty,
                              std::uint32_t access) const {
  // empty starts true, and any visited key with a child or a value clears it.
  empty = true;
  return impl_->Read(root, subKey, access, [&](const Impl::Target& target) {
    return impl_->ForEachKey(target, [&](std::int64_t id) {
      if (impl_->HasChildren(id) || impl_->HasValues(id)) empty = false;
    });
  });
}

WinError Registry::EnumKeys(RegRoot root, std::string_view subKey, std::vector<std::string>& names,
                            std::uint32_t access) const {
  // Cleared first so that names from an earlier call never survive into this result.
  names.clear();
  return impl_->Read(root, subKey, access, [&](const Impl::Target& target) {
    // By folded name: the first location's key shadows a later one's of the same name.
    std::map<std::string, std::string> merged;
    const WinError result = impl_->ForEachKey(target, [&](std::int64_t id) {
      for (auto& [folded, name] : impl_->Children(id)) {
        merged.emplace(std::move(folded), std::move(name));
      }
    });
    names.reserve(merged.size());
    for (auto& entry : merged) names.push_back(std::move(entry.second));
    return result;
  });
}

WinError Registry::EnumValues(RegRoot root, std::string_view subKey,
                              std::vector<RegNamedValue>& values, std::uint32_t access) const {
  values.clear();
  // Values come out in location order, then in ListValues order within each key; they are not
  // sorted.
  return impl_->Read(root, subKey, access, [&](const Impl::Target& target) {
    // The first location's value shadows a later one's of the same name. Looked up in a set: a
    // key may hold thousands of values (a product's shared uses).
    std::unordered_set<std::string> listed;
    return impl_->ForEachKey(target, [&](std::int64_t id) {
      std::vector<RegNamedValue> own;
      impl_->ListValues(id, own);
      for (auto& value : own) {
        if (listed.insert(Fold(value.name)).second) values.push_back(std::move(value));
      }
    });
  });
}

WinError Registry::ApplyChanges(const std::vector<RegChange>& changes, std::uint32_t access) {
  std::lock_guard lock(impl_->mutex);
  // Every change is resolved and checked before Write runs, so a bad root or key in any change
  // returns before anything is written.
  std::vector<Impl::Target> targets(changes.size());
  for (size_t i = 0; i < changes.size(); ++i) {
    if (WinError error = impl_->Resolve(changes[i].root, changes[i].key, access, targets[i])) {
      return error;
    }
    if (WinError error = Impl::CheckFaults(targets[i])) return error;
  }
  return impl_->Write([&] {
    for (size_t i = 0; i < changes.size(); ++i) {
      const RegChange& change = changes[i];
      WinError error = kErrorSuccess;
      switch (change.kind) {
        case RegChange::Kind::CreateKey:
          error = impl_->DoCreateKey(targets[i]);
          break;
        case RegChange::Kind::DeleteTree:
        case RegChange::Kind::DeleteKey:
          error = impl_->DoDeleteKey(targets[i], change.kind == RegChange::Kind::DeleteTree);
          // A key that is already gone counts as deleted, so deleting it twice is not an error.
          if (error == kErrorFileNotFound) error = kErrorSuccess;
          break;
        case RegChange::Kind::SetValue:
          // Passing true here, as CreateKeyAndSetValue does, lets a value line set a value under a
          // key that no change created before it.
          error = impl_->DoSetValue(targets[i], change.name, change.value, true);
          break;
        case RegChange::Kind::DeleteValue:
          error = impl_->DoDeleteValue(targets[i], change.name);
          if (error == kErrorFileNotFound) error = kErrorSuccess;
          break;
      }
      // The first failing change stops the loop, and its error is what Write is given back.
      if (error != kErrorSuccess) return error;
    }
    return kErrorSuccess;
  });
}

void Registry::BeginReads() const {
  std::lock_guard lock(impl_->mutex);
  // Only the depth is raised here; the outermost EndReads is what ends the read transaction.
  ++impl_->readScopeDepth;
}

void Registry::EndReads() const {
  std::lock_guard lock(impl_->mutex);
  // An EndReads with no matching BeginReads is ignored rather than driving the depth below zero.
  if (impl_->readScopeDepth == 0) return;
  if (--impl_->readScopeDepth == 0) impl_->EndReadTransaction();
}

void Registry::BeginBatch(std::function<bool()> beforeCommit, RegCommit commit) {
  std::lock_guard lock(impl_->mutex);
  impl_->EndReadTransaction();  // the batch's children cache must not see an older snapshot
  // Only the outermost call records the callback and the commit mode; a nested call's callback is
  // dropped.
  if (impl_->batchDepth++ == 0) {
    impl_->beforeBatchCommit = std::move(beforeCommit);
    impl_->batchRebuiltIfLost = commit == RegCommit::RebuiltIfLost;
  } else if (commit == RegCommit::Durable && impl_->batchRebuiltIfLost) {
    // The writes so far were begun unsynced; the level changes only between transactions.
    impl_->CommitBatch();
    impl_->batchRebuiltIfLost = false;
  }
}

WinError Registry::FlushBatch() {
  std::lock_guard lock(impl_->mutex);
  // Commits the writes so far and stays inside the batch; outside any batch it does nothing and
  // succeeds.
  return impl_->batchDepth > 0 ? impl_->CommitBatch() : kErrorSuccess;
}

WinError Registry::EndBatch() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->batchDepth == 0) return kErrorSuccess;
  // An inner end commits nothing and hands back the error recorded for the batch so far.
  if (--impl_->batchDepth > 0) return impl_->batchError;
  // The outermost end commits, then clears the error, the callback and the mode, so the next batch
  // starts fresh.
  const WinError result = impl_->CommitBatch();
  impl_->batchError = kErrorSuccess;
  impl_->beforeBatchCommit = nullptr;
  impl_->batchRebuiltIfLost = false;
  return result;
}

bool ParseRootName(std::string_view name, RegRoot& root) {
  // Long and short names are both matched through FoldedEquals; on a miss root is left untouched.
  for (const auto& entry : kRootNames) {
    if (FoldedEquals(name, entry.longName) || FoldedEquals(name, entry.shortName)) {
      root = entry.root;
      return true;
    }
  }
  return false;
}

std::string RootLongName(RegRoot root) {
  const RootName* entry = FindRoot(root);
  // A root missing from the name table gives an empty string.
  return entry ? std::string(entry->longName) : std::string();
}

}  // namespace qov::platform
