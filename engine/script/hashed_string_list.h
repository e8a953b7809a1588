#pragma once
// An ordered list of lines that finds the first line equal to a text, ignoring the case of A to Z,
// through a hash index. The compiled script's lists and the language lists are of this kind.
//
// The index is built on the first search: most of a script's lists (its statements' commands,
// flags and sources) are read by position only. Searching is const and may be done from several
// threads at once, also while the list is being copied; changing a list is not.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qov::engine {

class THashedStringList {
 public:
  THashedStringList() = default;
  explicit THashedStringList(std::vector<std::string> lines);
  THashedStringList(std::initializer_list<std::string> lines);
  THashedStringList(const THashedStringList& other);
  THashedStringList(THashedStringList&& other) noexcept;
  THashedStringList& operator=(const THashedStringList& other);
  THashedStringList& operator=(THashedStringList&& other) noexcept;
  ~THashedStringList() = default;

  void Add(std::string line);
  void Clear();
  // Replaces line `index` (which must exist).
  void Set(std::size_t index, std::string line);

  std::size_t Count() const { return lines_.size(); }
  bool Empty() const { return lines_.empty(); }
  const std::string& operator[](std::size_t index) const { return lines_[index]; }
  const std::vector<std::string>& Lines() const { return lines_; }
  auto begin() const { return lines_.begin(); }
  auto end() const { return lines_.end(); }

  // Position of the first line equal to `text` (A to Z folded), or -1.
  int IndexOf(std::string_view text) const;
  // Builds the index now instead of on the first search: for a list sure to be searched, while
  // its lines are still in the caches.
  void BuildIndex() const { EnsureIndex(); }
  // IndexOf of each text, in `found` (as many as texts); faster than one call per text for a
  // list of thousands.
  void IndexOfEach(const std::vector<std::string>& texts, std::vector<int>& found) const;
  // True when no line equals an earlier one (A to Z folded): IndexOf of each line is then its
  // own position.
  bool HasDistinctLines() const;

  friend bool operator==(const THashedStringList& a, const THashedStringList& b) {
    return a.lines_ == b.lines_;
  }

 private:
  // The index, built on the first call.
  void EnsureIndex() const;
  // Forgets the index; the next search builds it anew.
  void DropIndex();
  // Takes other's index when it has one (other's lines are copied or moved by the caller).
  void TakeIndexOf(const THashedStringList& other);
  void Reindex() const;
  void Index(std::size_t position) const;
  // The slot that holds the first line equal to `text`, or the empty slot where it would go.
  std::size_t FindSlot(std::string_view text) const;
  // The same, from `slot` (the first slot of the text's hash) on.
  std::size_t FindSlotFrom(std::string_view text, std::size_t slot) const;
  void IndexAt(std::size_t position, std::size_t slot) const;
  // Calls visit(i, first slot of texts[i]) for each text in order.
  template <typename Visit>
  void ForEachFirstSlot(const std::vector<std::string>& texts, Visit&& visit) const;

  std::vector<std::string> lines_;
  // Open addressing over line positions (position + 1; 0: empty), at most half full. Lines are
  // hashed and compared folded where they stand: a script's lists hold tens of thousands of
  // lines, and a folded copy of each cost the start-up more than the look-ups.
  mutable std::vector<std::uint32_t> slots_;
  mutable std::size_t indexed_ = 0;  // distinct lines in slots_
  // Set (release) once slots_ is complete; slots_ is read only after it was seen set (acquire).
  mutable std::atomic<bool> indexReady_{false};
  mutable std::mutex indexMutex_;  // one thread builds the index
};

}  // namespace qov::engine
