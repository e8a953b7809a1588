#pragma once
// An ordered list of lines that finds the first line equal to a text, ignoring the case of A to Z,
// through a hash index. The compiled script's lists and the language lists are of this kind.
//
// The index is built on the first search: most of a script's lists (its statements' commands,
// flags and sources) are read by position only. Searching is const and may be done from several
// threads at once, also while the list is being copied; changing a list is not.
//
// The lines are views into text the list owns, kept in blocks that never move: a script's lists
// hold tens of thousands of lines, and a string each cost the start-up an object and often an
// allocation per line. A line read from the list stays valid while the list lives, also across
// Add and Set of other lines; Clear, assignment to the list and its end free it. Set leaves the
// replaced text in its block until then, unless it was the last text stored: that room is
// written again, so a line read before Set of that same line may show the new text.

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <ranges>
#include <span>
#include <string_view>
#include <vector>

namespace qov::engine {

// Strings or views.
template <typename Lines>
concept TextRange = std::ranges::forward_range<const Lines> &&
    std::convertible_to<std::ranges::range_reference_t<const Lines>, std::string_view>;

class THashedStringList {
 public:
  THashedStringList() = default;
  THashedStringList(std::initializer_list<std::string_view> lines) { AddAll(lines); }
  // A copy of each text of `lines`, in one block.
  template <TextRange Lines>
  explicit THashedStringList(const Lines& lines) {
    AddAll(lines);
  }
  THashedStringList(const THashedStringList& other);
  THashedStringList(THashedStringList&& other) noexcept;
  THashedStringList& operator=(const THashedStringList& other);
  THashedStringList& operator=(THashedStringList&& other) noexcept;
  ~THashedStringList() = default;

  void Add(std::string_view line);
  // Replaces the lines by `lines`, which all lie within `text`: the text is copied once, as one
  // block, and the lines are viewed in the copy.
  void Assign(std::string_view text, std::span<const std::string_view> lines);
  void Clear();
  // Replaces line `index` (which must exist).
  void Set(std::size_t index, std::string_view line);

  std::size_t Count() const { return lines_.size(); }
  bool Empty() const { return lines_.empty(); }
  std::string_view operator[](std::size_t index) const { return lines_[index]; }
  const std::vector<std::string_view>& Lines() const { return lines_; }
  auto begin() const { return lines_.begin(); }
  auto end() const { return lines_.end(); }

  // Position of the first line equal to `text` (A to Z folded), or -1.
  int IndexOf(std::string_view text) const;
  // Builds the index now instead of on the first search: for a list sure to be searched, while
  // its lines are still in the caches.
  void BuildIndex() const { EnsureIndex(); }
  // IndexOf of each text, in `found` (as many as texts); faster than one call per text for a
  // list of thousands.
  void IndexOfEach(std::span<const std::string_view> texts, std::vector<int>& found) const;
  // True when no line equals an earlier one (A to Z folded): IndexOf of each line is then its
  // own position.
  bool HasDistinctLines() const;

  friend bool operator==(const THashedStringList& a, const THashedStringList& b) {
    return a.lines_ == b.lines_;
  }

 private:
  template <typename Lines>
  void AddAll(const Lines& lines) {
    std::size_t bytes = 0;
    for (std::string_view line : lines) bytes += line.size();
    Reserve(bytes);
    lines_.reserve(std::ranges::distance(lines));
    for (std::string_view line : lines) lines_.push_back(Store(line));
  }
  // Room for `bytes` more text in the last block.
  void Reserve(std::size_t bytes);
  // A copy of `line` in the blocks.
  std::string_view Store(std::string_view line);
  // Frees the text (and so every line).
  void DropText();
  // A copy of other's lines in one block.
  void CopyLinesOf(const THashedStringList& other);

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
  void ForEachFirstSlot(std::span<const std::string_view> texts, Visit&& visit) const;

  std::vector<std::string_view> lines_;
  // The text of the lines; a block is never moved or freed while the list keeps its lines.
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // the unwritten end of the last block
  std::size_t freeBytes_ = 0;
  std::size_t blockBytes_ = 0;  // all blocks together: the next block grows with them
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
