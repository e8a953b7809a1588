#include "tools/qovbuild/nearest_name.h"

#include <algorithm>
#include <numeric>

#include "platform/text/text.h"

namespace qov::tools {
namespace {

// Single-character insertions, deletions and substitutions that turn one text into the other.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::optional<std::string> NearestName(std::string_view word,
                                       const std::vector<std::string>& known) {
  const std::string folded = platform::AsciiLower(word);
  // A few slips for a short word, more for a long one; never half the word.
  const std::size_t allowed = std::max<std::size_t>(1, std::min<std::size_t>(3, word.size() / 3));
  std::optional<std::string> best;
  std::size_t bestDistance = allowed + 1;
  for (const std::string& name : known) {
    const std::size_t distance = EditDistance(folded, platform::AsciiLower(name));
    if (distance < bestDistance) {
      best = name;
      bestDistance = distance;
    }
  }
  return best;
}

std::string DidYouMean(std::string_view word, const std::vector<std::string>& known) {
  const std::optional<std::string> nearest = NearestName(word, known);
  return nearest ? " (did you mean \"" + *nearest + "\"?)" : std::string();
}

}  // namespace qov::tools
