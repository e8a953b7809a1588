#include "engine/vars/VariableManager.h"

#include <algorithm>

namespace qov::engine {

std::unique_ptr<TVariableManager> GlobalVariableManager =
    std::make_unique<TVariableManager>(/*CaseSensitive=*/false, /*LockReads=*/true);

namespace {

constexpr std::uint32_t kInitialCapacity = 0;
constexpr double kLoadFactor = 2.0;

// The library's search has no branch that depends on the text's length for short texts, where
// a byte loop's exit is mispredicted for every length.
std::size_t FindDollar(std::string_view Text, std::size_t From) { return Text.find('$', From); }

// The stretch of the result that came from expanding one variable; a reference to that variable
// found inside it is a cycle.
struct Expansion {
  std::uint32_t hash;  // the table's hash of name
  std::string name;
  std::size_t end;  // one past the last character
};

}  // namespace

TVariableManager::TVariableManager(bool CaseSensitive, bool LockReads)
    : lockReads_(LockReads), table_(CaseSensitive, kInitialCapacity, kLoadFactor) {}

TVariableManager::~TVariableManager() = default;

void TReentrantLock::LockContended() {
  while (state_.exchange(kWaited, std::memory_order_acquire) != kFree) {
    state_.wait(kWaited, std::memory_order_relaxed);
  }
}

void TVariableManager::Watch(std::initializer_list<std::string_view> Names) {
  const THold hold(*this, true);
  for (const std::string_view name : Names) {
    const bool known = std::any_of(watched_.begin(), watched_.end(),
                                   [&](const TWatched& w) { return table_.SameKey(w.Name, name); });
    if (known) continue;
    watched_.push_back(TWatched{table_.HashOf(name), std::string(name)});
    watchedHashBits_ |= std::uint64_t{1} << (watched_.back().Hash % 64);
  }
  watchedGeneration_.fetch_add(1, std::memory_order_release);
}

void TVariableManager::NoteWatchedWrite(std::string_view Name, std::uint32_t hash) {
  for (const TWatched& w : watched_) {
    if (w.Hash == hash && table_.SameKey(w.Name, Name)) {
      watchedGeneration_.fetch_add(1, std::memory_order_release);
      return;
    }
  }
}

void TVariableManager::SetVariable(std::string_view Name, std::string_view Value) {
  const std::uint32_t hash = table_.HashOf(Name);
  const THold hold(*this, true);
  if (!Name.empty()) table_.InternalPut(Name, Value, hash);
  NoteWrite(Name, hash);
}

void TVariableManager::SetValue(std::string_view Name, std::string_view Value) {
  const std::uint32_t hash = table_.HashOf(Name);
  const THold hold(*this, true);
  if (!Name.empty()) table_.InternalPut(Name, Value, hash);
  NoteWrite(Name, hash);
}

bool TVariableManager::Replace(std::string_view Name, std::string_view Value) {
  return Replace(Name, table_.HashOf(Name), Value);
}

std::string TVariableManager::GetValue(std::string_view Name) {
  return GetValue(Name, table_.HashOf(Name));
}

std::string TVariableManager::GetValue(std::string_view Name, std::uint32_t Hash) {
  if (Name.empty()) return {};
  const THold hold(*this, false);
  const std::string* value = table_.InternalFind(Name, Hash);
  return value == nullptr ? std::string() : *value;
}

bool TVariableManager::Exists(std::string_view Name) {
  const THold hold(*this, false);
  return table_.ContainsKey(Name);
}

void TVariableManager::Clear() {
  const THold hold(*this, true);
  table_.Clear();
  watchedGeneration_.fetch_add(1, std::memory_order_release);
}

int TVariableManager::GetPairs(std::vector<std::string>& List) {
  // Taken even though the callers hand the store over before a worker starts: a worker's write
  // during the walk would otherwise free the node being read.
  const THold hold(*this, false);
  List.clear();
  auto enumerator = table_.GetEnumerator();
  TStringHashTable::TPair pair;
  while (enumerator->MoveNext()) {
    enumerator->GetCurrent(pair);
    List.push_back(pair.Key);
    List.push_back(pair.Value);
  }
  return static_cast<int>(List.size());
}

std::string TVariableManager::ExpandedValue(std::string_view Name) {
  if (Name.empty()) return {};
  const std::uint32_t hash = table_.HashOf(Name);
  std::string value;
  {
    const THold hold(*this, false);
    const THashNode* found = table_.InternalFindNode(Name, hash);
    if (found == nullptr) return {};
    if (!found->Shape.HoldsDollar) return found->Value;
    value = found->Value;
  }
  return ExpandReferences(value, false);
}

std::string TVariableManager::ExpandText(std::string_view Text, bool Quoted) {
  if (Text.empty() || (Text[0] != '$' && FindDollar(Text, 1) == std::string_view::npos)) {
    return std::string(Text);
  }
  if (Text[0] == '$' && Text.size() > 2 && FindDollar(Text, 1) == Text.size() - 1) {
    // The whole text is one reference, as most parameters that name a variable are.
    const std::string_view name = Text.substr(1, Text.size() - 2);
    return ExpandWholeReference(Text, name, table_.HashOf(name), Quoted);
  }
  return ExpandReferences(Text, Quoted);
}

std::string TVariableManager::ExpandReference(std::string_view Text, std::string_view Name,
                                              std::uint32_t Hash) {
  return ExpandWholeReference(Text, Name, Hash, false);
}

// An undefined name stays as written, and a value without references is the result.
std::string TVariableManager::ExpandWholeReference(std::string_view Text, std::string_view Name,
                                                   std::uint32_t Hash, bool Quoted) {
  {
    const THold hold(*this, false);
    const THashNode* node = table_.InternalFindNode(Name, Hash);
    if (node == nullptr) return std::string(Text);
    if (!node->Shape.HoldsDollar) {
      const std::string& value = node->Value;
      if (!Quoted) return value;
      std::string quoted;
      quoted.reserve(value.size() + 2);
      quoted.push_back('"');
      quoted.append(value);
      quoted.push_back('"');
      return quoted;
    }
  }
  return ExpandReferences(Text, Quoted);
}

// Kept apart from ExpandText so that its fast returns need none of this loop's set-up.
std::string TVariableManager::ExpandReferences(std::string_view Text, bool Quoted) {
  std::string Result(Text);

  // Expansions whose stretch reaches the current position, outermost first.
  std::vector<Expansion> open;
  std::size_t nested = 0;
  std::string value;
  // The search goes on from here; what lies before it is final.
  std::size_t from = 0;
  while (from < Result.size()) {
    const std::size_t start = FindDollar(Result, from);
    if (start == std::string::npos) break;
    const std::size_t close = FindDollar(Result, start + 1);
    // No closing "$" reads as an empty name, as "$$" does.
    const std::size_t nameSize = close == std::string::npos ? 0 : close - start - 1;
    std::erase_if(open, [&](const Expansion& e) { return e.end <= start; });
    if (open.empty()) nested = 0;

    bool found = false;
    std::uint32_t hash = 0;
    if (nameSize > 0) {
      const std::string_view name(Result.data() + start + 1, nameSize);
      hash = table_.HashOf(name);
      const bool cycle = std::any_of(open.begin(), open.end(), [&](const Expansion& e) {
        return e.hash == hash && table_.SameKey(e.name, name);
      });
      if (!cycle && (open.empty() || nested < kMaxNestedReplacements)) {
        const THold hold(*this, false);
        if (const std::string* stored = table_.InternalFind(name, hash)) {
          found = true;
          value.clear();
          if (Quoted) value.push_back('"');
          value.append(*stored);
          if (Quoted) value.push_back('"');
        }
      }
    }
    if (!found) {
      // The closing "$" may open the next reference.
      from = start + nameSize + 1;
      continue;
    }

    const bool holdsReference = FindDollar(value, 0) != std::string::npos;
    // Taken before the replacement overwrites the name in Result.
    std::string name = holdsReference ? Result.substr(start + 1, nameSize) : std::string();
    const std::size_t tokenEnd = start + nameSize + 2;
    Result.replace(start, nameSize + 2, value);
    if (!open.empty()) ++nested;
    for (auto& e : open) {
      // A stretch that ends inside the reference was used up by it.
      e.end = e.end >= tokenEnd ? e.end - tokenEnd + start + value.size() : start;
    }
    if (!holdsReference) {
      // Nothing inside the value to replace: the search goes on past it, where its stretch
      // would have been closed anyway.
      from = start + value.size();
      continue;
    }
    open.push_back(Expansion{hash, std::move(name), start + value.size()});
    // The search stays on the inserted value, so references inside it are replaced in turn.
    from = start;
  }
  return Result;
}

}  // namespace qov::engine
