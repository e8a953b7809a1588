#include "engine/script/hashed_string_list.h"

#include <utility>

#include "platform/text/text.h"

namespace qov::engine {

using platform::AsciiLower;

THashedStringList::THashedStringList(std::vector<std::string> lines) : lines_(std::move(lines)) {
  Reindex();
}

THashedStringList::THashedStringList(std::initializer_list<std::string> lines) : lines_(lines) {
  Reindex();
}

void THashedStringList::Add(std::string line) {
  first_.emplace(AsciiLower(line), lines_.size());
  lines_.push_back(std::move(line));
}

void THashedStringList::Clear() {
  lines_.clear();
  first_.clear();
}

void THashedStringList::Set(std::size_t index, std::string line) {
  lines_.at(index) = std::move(line);
  Reindex();
}

int THashedStringList::IndexOf(std::string_view text) const {
  const auto it = first_.find(AsciiLower(text));
  return it == first_.end() ? -1 : static_cast<int>(it->second);
}

void THashedStringList::Reindex() {
  first_.clear();
  first_.reserve(lines_.size());
  for (std::size_t i = 0; i < lines_.size(); ++i) first_.emplace(AsciiLower(lines_[i]), i);
}

}  // namespace qov::engine
