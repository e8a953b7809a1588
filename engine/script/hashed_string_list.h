#pragma once
// An ordered list of lines that finds the first line equal to a text, ignoring the case of A to Z,
// through a hash index. The compiled script's lists and the language lists are of this kind.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qov::engine {

class THashedStringList {
 public:
  THashedStringList() = default;
  explicit THashedStringList(std::vector<std::string> lines);
  THashedStringList(std::initializer_list<std::string> lines);

  void Add(std::string line);
  void Clear();
  // Replaces line `index` (which must exist) and renews the index.
  void Set(std::size_t index, std::string line);

  std::size_t Count() const { return lines_.size(); }
  bool Empty() const { return lines_.empty(); }
  const std::string& operator[](std::size_t index) const { return lines_[index]; }
  const std::vector<std::string>& Lines() const { return lines_; }
  auto begin() const { return lines_.begin(); }
  auto end() const { return lines_.end(); }

  // Position of the first line equal to `text` (A to Z folded), or -1.
  int IndexOf(std::string_view text) const;

  friend bool operator==(const THashedStringList& a, const THashedStringList& b) {
    return a.lines_ == b.lines_;
  }

 private:
  void Reindex();
  void Index(std::size_t position);
  // The slot that holds the first line equal to `text`, or the empty slot where it would go.
  std::size_t FindSlot(std::string_view text) const;

  std::vector<std::string> lines_;
  // Open addressing over line positions (position + 1; 0: empty), at most half full. Lines are
  // hashed and compared folded where they stand: a script's lists hold tens of thousands of
  // lines, and a folded copy of each cost the start-up more than the look-ups.
  std::vector<std::uint32_t> slots_;
  std::size_t indexed_ = 0;  // distinct lines in slots_
};

}  // namespace qov::engine
