// Loads arbitrary bytes as a saved string table. A load either raises EReadError and leaves the
// table as it was, or succeeds; a loaded table saves and loads back to the same pairs.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/vars/hash_table.h"

namespace {

using qov::engine::TStringHashTable;
using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs SortedPairs(const TStringHashTable& table) {
  Pairs pairs;
  auto enumerator = table.GetEnumerator();
  while (enumerator->MoveNext()) {
    const auto pair = enumerator->GetCurrent();
    pairs.emplace_back(pair.Key, pair.Value);
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bool caseSensitive = size > 0 && (data[0] & 1) != 0;
  TStringHashTable table(caseSensitive, 0, 2.0);
  table.Put("BEFORE", "load");
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    table.LoadFromStream(in);
  } catch (const qov::engine::EReadError&) {
    if (SortedPairs(table) != Pairs{{"BEFORE", "load"}}) std::abort();
    return 0;
  }
  if (table.Count() != static_cast<std::int64_t>(SortedPairs(table).size())) std::abort();

  std::ostringstream out;
  table.SaveToStream(out);
  TStringHashTable again(caseSensitive, 0, 2.0);
  std::istringstream back(out.str());
  again.LoadFromStream(back);
  if (SortedPairs(again) != SortedPairs(table)) std::abort();
  return 0;
}
