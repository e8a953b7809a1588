#pragma once
// An ordered list of lines read by position only, held as one text. A script's statement sources
// run to tens of thousands of lines and are read only when a statement fails: a string each cost
// the start-up an allocation per statement.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qov::engine {

class TTextLines {
 public:
  TTextLines() = default;

  void Add(std::string_view line) {
    text_.append(line);
    ends_.push_back(text_.size());
  }
  // Room for `lines` more lines of `bytes` in all.
  void Reserve(std::size_t lines, std::size_t bytes) {
    ends_.reserve(ends_.size() + lines);
    text_.reserve(text_.size() + bytes);
  }
  void Clear() {
    text_.clear();
    ends_.clear();
  }

  std::size_t Count() const { return ends_.size(); }
  bool Empty() const { return ends_.empty(); }
  // Line `index`, which must exist; it stays readable until the list changes.
  std::string_view operator[](std::size_t index) const {
    const std::size_t start = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(start, ends_[index] - start);
  }

  friend bool operator==(const TTextLines& a, const TTextLines& b) = default;

 private:
  std::string text_;
  std::vector<std::size_t> ends_;  // where each line ends in text_
};

}  // namespace qov::engine
