#pragma once
// An ordered collection of shared items with optional text keys, as the component's collections
// behave: items keep the order in which they were added, a key identifies one item and keys
// compare with case ignored (Latin letters folded). Failures raise ComError with the numbers a
// Basic client sees: 5 for a key that is not there, 9 for an index out of range, 457 for a key
// already in use.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/com/com_error.h"
#include "platform/text/text.h"

namespace qov::fillin {

inline constexpr std::int32_t kErrKeyInUse = 457;

template <class T>
class KeyedCollection {
 public:
  using Ptr = std::shared_ptr<T>;

  std::size_t Count() const { return items_.size(); }

  void Add(Ptr item, std::optional<std::string> key = std::nullopt) {
    if (key) {
      const std::string folded = platform::LatinLower(*key);
      if (index_.count(folded)) {
        throw platform::ComError(kErrKeyInUse, "Collection",
                                 "This key is already associated with an element of this "
                                 "collection");
      }
      index_.emplace(folded, items_.size());
    }
    items_.emplace_back(std::move(key), std::move(item));
  }

  bool Contains(std::string_view key) const { return index_.count(platform::LatinLower(key)) > 0; }

  const Ptr& Item(std::string_view key) const {
    const auto found = index_.find(platform::LatinLower(key));
    if (found == index_.end()) throw platform::ComError(platform::kErrInvalidProcedureCall);
    return items_[found->second].second;
  }

  // 1-based, as the collection counts.
  const Ptr& Item(std::size_t position) const {
    if (position < 1 || position > items_.size()) {
      throw platform::ComError(platform::kErrSubscriptOutOfRange);
    }
    return items_[position - 1].second;
  }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<std::pair<std::optional<std::string>, Ptr>> items_;
  std::unordered_map<std::string, std::size_t> index_;  // folded key -> position
};

}  // namespace qov::fillin
