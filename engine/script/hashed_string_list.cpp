#include "engine/script/hashed_string_list.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/text/text.h"

namespace qov::engine {

namespace {

constexpr std::size_t kMinSlots = 16;
// A list built line by line takes blocks that double up to the largest; a list read or copied
// whole takes one block of its size.
constexpr std::size_t kMinBlock = 256;
constexpr std::size_t kMaxBlock = 64 * 1024;

// Setting bit 5 of each byte folds "A" to "Z" onto "a" to "z" at once. It joins a few other
// pairs too ("@" and "`", say): a slot's lines are compared folded exactly, so that only costs a
// rare extra comparison, while the hash is several times cheaper than folding exactly.
constexpr std::uint64_t kCaseBits = 0x2020202020202020u;

std::uint64_t Word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  return word | kCaseBits;
}

std::uint64_t FoldedHash(std::string_view text) {
  constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15u;
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::uint64_t hash = size;
  if (size >= 8) {
    std::size_t at = 0;
    for (; at + 8 < size; at += 8) hash = (hash ^ Word(data + at)) * kMultiplier;
    // The last eight bytes, overlapping the word before when the size is no multiple of 8.
    hash = (hash ^ Word(data + size - 8)) * kMultiplier;
  } else if (size >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, data, 4);
    std::memcpy(&tail, data + size - 4, 4);
    hash = (hash ^ ((std::uint64_t{head} << 32 | tail) | kCaseBits)) * kMultiplier;
  } else if (size > 0) {
    const std::uint64_t bytes = std::uint64_t{static_cast<unsigned char>(data[0])} |
                                std::uint64_t{static_cast<unsigned char>(data[size / 2])} << 8 |
                                std::uint64_t{static_cast<unsigned char>(data[size - 1])} << 16;
    hash = (hash ^ (bytes | 0x202020u)) * kMultiplier;
  }
  // The slot is taken from the low bits: mix the high ones down.
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdu;
  return hash ^ (hash >> 33);
}

// Most lines are found as they are written: the exact comparison comes first.
bool FoldedEqual(std::string_view a, std::string_view b) {
  return a == b || platform::AsciiEqualsIgnoringCase(a, b);
}

}  // namespace

THashedStringList::THashedStringList(const THashedStringList& other) {
  CopyLinesOf(other);
  TakeIndexOf(other);
}

THashedStringList::THashedStringList(THashedStringList&& other) noexcept {
  *this = std::move(other);
}

THashedStringList& THashedStringList::operator=(const THashedStringList& other) {
  if (this != &other) {
    CopyLinesOf(other);
    TakeIndexOf(other);
  }
  return *this;
}

THashedStringList& THashedStringList::operator=(THashedStringList&& other) noexcept {
  if (this != &other) {
    // Moving from a list is changing it: no other thread reads it meanwhile. The blocks move
    // with their text, so the lines stay where they are.
    lines_ = std::move(other.lines_);
    blocks_ = std::move(other.blocks_);
    free_ = other.free_;
    freeBytes_ = other.freeBytes_;
    blockBytes_ = other.blockBytes_;
    slots_ = std::move(other.slots_);
    indexed_ = other.indexed_;
    indexReady_.store(other.indexReady_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    other.lines_.clear();
    other.DropText();
    other.DropIndex();
  }
  return *this;
}

void THashedStringList::CopyLinesOf(const THashedStringList& other) {
  lines_.clear();
  DropText();
  AddAll(other.lines_);
}

void THashedStringList::DropText() {
  blocks_.clear();
  free_ = nullptr;
  freeBytes_ = 0;
  blockBytes_ = 0;
}

void THashedStringList::Reserve(std::size_t bytes) {
  if (bytes <= freeBytes_) return;
  blocks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
  free_ = blocks_.back().get();
  freeBytes_ = bytes;
  blockBytes_ += bytes;
}

std::string_view THashedStringList::Store(std::string_view line) {
  // An empty line still points at text: a caller may hand its data() to a C interface.
  if (line.empty()) return std::string_view("", 0);
  if (line.size() > freeBytes_) {
    Reserve(std::max(line.size(), std::clamp(blockBytes_, kMinBlock, kMaxBlock)));
  }
  char* const at = free_;
  // The line may be the text just given back by Set.
  std::memmove(at, line.data(), line.size());
  free_ += line.size();
  freeBytes_ -= line.size();
  return {at, line.size()};
}

void THashedStringList::TakeIndexOf(const THashedStringList& other) {
  // Another thread may be building other's index: it is taken only once complete, else this
  // list builds its own when searched.
  if (other.indexReady_.load(std::memory_order_acquire)) {
    slots_ = other.slots_;
    indexed_ = other.indexed_;
    indexReady_.store(true, std::memory_order_relaxed);
  } else {
    DropIndex();
  }
}

void THashedStringList::DropIndex() {
  slots_.clear();
  slots_.shrink_to_fit();
  indexed_ = 0;
  indexReady_.store(false, std::memory_order_relaxed);
}

void THashedStringList::Add(std::string_view line) {
  lines_.push_back(Store(line));
  // An index already built is kept up to date: a list that is searched while it grows (one
  // search before each Add) must not build it anew each time.
  if (!indexReady_.load(std::memory_order_relaxed)) return;
  if ((indexed_ + 1) * 2 > slots_.size()) {
    Reindex();
  } else {
    Index(lines_.size() - 1);
  }
}

void THashedStringList::Assign(std::string_view text, std::span<const std::string_view> lines) {
  // The text may be the list's own: it is copied before the list lets go of it.
  THashedStringList assigned;
  assigned.Reserve(text.size());
  char* const copy = assigned.free_;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  assigned.free_ += text.size();
  assigned.freeBytes_ -= text.size();
  assigned.lines_.reserve(lines.size());
  for (const std::string_view line : lines) {
    assigned.lines_.emplace_back(copy + (line.data() - text.data()), line.size());
  }
  *this = std::move(assigned);
}

void THashedStringList::Clear() {
  lines_.clear();
  DropText();
  DropIndex();
}

void THashedStringList::Set(std::size_t index, std::string_view line) {
  std::string_view& at = lines_.at(index);
  // The text a line replaces is given back when it was the last stored: a line set again and
  // again (a running count) does not grow the list.
  if (!at.empty() && at.data() + at.size() == free_) {
    free_ -= at.size();
    freeBytes_ += at.size();
  }
  at = Store(line);
  DropIndex();
}

int THashedStringList::IndexOf(std::string_view text) const {
  if (lines_.empty()) return -1;
  EnsureIndex();
  const std::uint32_t slot = slots_[FindSlot(text)];
  return slot == 0 ? -1 : static_cast<int>(slot - 1);
}

void THashedStringList::EnsureIndex() const {
  if (indexReady_.load(std::memory_order_acquire)) return;
  const std::lock_guard<std::mutex> lock(indexMutex_);
  if (indexReady_.load(std::memory_order_relaxed)) return;
  Reindex();
  indexReady_.store(true, std::memory_order_release);
}

std::size_t THashedStringList::FindSlot(std::string_view text) const {
  return FindSlotFrom(text, FoldedHash(text) & (slots_.size() - 1));
}

std::size_t THashedStringList::FindSlotFrom(std::string_view text, std::size_t slot) const {
  const std::size_t mask = slots_.size() - 1;
  while (slots_[slot] != 0 && !FoldedEqual(lines_[slots_[slot] - 1], text)) {
    slot = (slot + 1) & mask;
  }
  return slot;
}

void THashedStringList::Index(std::size_t position) const {
  IndexAt(position, FindSlot(lines_[position]));
}

void THashedStringList::IndexAt(std::size_t position, std::size_t slot) const {
  if (slots_[slot] != 0) return;  // an earlier equal line keeps the slot
  slots_[slot] = static_cast<std::uint32_t>(position + 1);
  ++indexed_;
}

void THashedStringList::Reindex() const {
  std::size_t size = kMinSlots;
  while (size < lines_.size() * 2) size *= 2;
  slots_.assign(size, 0);
  indexed_ = 0;
  ForEachFirstSlot(lines_, [&](std::size_t position, std::size_t slot) {
    IndexAt(position, FindSlotFrom(lines_[position], slot));
  });
}

bool THashedStringList::HasDistinctLines() const {
  if (lines_.empty()) return true;
  EnsureIndex();
  return indexed_ == lines_.size();
}

void THashedStringList::IndexOfEach(std::span<const std::string_view> texts,
                                    std::vector<int>& found) const {
  found.assign(texts.size(), -1);
  if (lines_.empty()) return;
  EnsureIndex();
  ForEachFirstSlot(texts, [&](std::size_t i, std::size_t slot) {
    const std::uint32_t line = slots_[FindSlotFrom(texts[i], slot)];
    if (line != 0) found[i] = static_cast<int>(line - 1);
  });
}

template <typename Visit>
void THashedStringList::ForEachFirstSlot(std::span<const std::string_view> texts,
                                         Visit&& visit) const {
  // The slots lie scattered over a table larger than the caches: each text's first slot is
  // fetched a few texts ahead of its turn, so the fetches overlap instead of following each other.
  constexpr std::size_t kAhead = 8;
  const std::size_t mask = slots_.size() - 1;
  std::size_t ahead[kAhead];
  const std::size_t count = texts.size();
  for (std::size_t i = 0; i < count + kAhead; ++i) {
    if (i >= kAhead) visit(i - kAhead, ahead[(i - kAhead) % kAhead]);
    if (i < count) {
      ahead[i % kAhead] = FoldedHash(texts[i]) & mask;
      __builtin_prefetch(&slots_[ahead[i % kAhead]]);
    }
  }
}

}  // namespace qov::engine
