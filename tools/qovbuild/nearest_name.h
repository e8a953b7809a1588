#pragma once
// The known name a misspelt one most likely meant, for messages that say how to mend a fault.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qov::tools {

// The name of `known` that equals `word` ignoring case, else the one fewest single-character
// edits away (case ignored), when that is a few edits for the word's length; none otherwise.
std::optional<std::string> NearestName(std::string_view word,
                                       const std::vector<std::string>& known);

// " (did you mean \"NAME\"?)" for the nearest name, "" when there is none.
std::string DidYouMean(std::string_view word, const std::vector<std::string>& known);

}  // namespace qov::tools
