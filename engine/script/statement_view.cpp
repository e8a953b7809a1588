#include "engine/script/statement_view.h"

#include <cstdint>

#include "engine/script/compiled_script.h"

namespace qov::engine {
TStatementList::TStatementList(const THashedStringList& commands, const THashedStringList& headers,
                               const THashedStringList& flags, const TParameterPools& pools)
    : commands_(commands),
      headers_(headers),
      flags_(flags),
      pools_(pools),
      places_(commands.Count()) {}

std::string_view TStatementList::Header(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < headers_.Count() ? headers_[index]
                                                                          : std::string_view();
}

bool TStatementList::IsDisabled(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < flags_.Count() &&
         flags_[index] == kDisabledFlag;
}

void TStatementList::Locate(int index, Place& place) const {
  place.Line = -1;
  const std::size_t at = static_cast<std::size_t>(index);
  for (const THashedStringList* pool : pools_) {
    if (pool == nullptr) continue;
    const HeaderLines& lines = HeaderLinesOf(pool);
    const int line = at < lines.Of.size() ? lines.Of[at] : -1;
    if (line < 0) continue;
    place.Pool = pool;
    place.Line = line;
    place.End = static_cast<std::uint32_t>(lines.End[at]);
    return;
  }
}

const TStatementList::HeaderLines* TStatementList::KnownHeaderLinesOf(
    const THashedStringList* pool) const {
  for (const HeaderLines& known : headerLines_) {
    if (known.Pool == pool) return &known;
  }
  return nullptr;
}

const TStatementList::HeaderLines& TStatementList::HeaderLinesOf(
    const THashedStringList* pool) const {
  if (const HeaderLines* known = KnownHeaderLinesOf(pool)) return *known;
  return headerLines_.emplace_back(WorkOutHeaderLines(pool));
}

TStatementList::HeaderLines TStatementList::WorkOutHeaderLines(
    const THashedStringList* pool) const {
  HeaderLines lines{pool, {}, {}};
  // Folding keeps a line's length: a line of no header key's length is passed over unhashed,
  // as most parameters are.
  std::vector<char> keyLength;
  for (const std::string_view header : headers_) {
    if (header.size() >= keyLength.size()) keyLength.resize(header.size() + 1);
    keyLength[header.size()] = true;
  }
  // Per header key (by its first line in headers_), its first line in the pool and the next
  // key's line after it.
  std::vector<int> first(headers_.Count(), -1);
  std::vector<int> end(headers_.Count(), static_cast<int>(pool->Count()));
  int lastKey = -1;
  const bool distinct = headers_.HasDistinctLines();
  // The keys mostly stand in statement order: where no key is written twice, a line equal to the
  // key after the last one found is that key, without a search.
  std::size_t expected = 0;
  for (std::size_t at = 0; at < pool->Count(); ++at) {
    const std::string_view line = (*pool)[at];
    if (line.size() >= keyLength.size() || !keyLength[line.size()]) continue;
    const int key = distinct && expected < headers_.Count() && line == headers_[expected]
                        ? static_cast<int>(expected)
                        : headers_.IndexOf(line);
    if (key < 0) continue;
    expected = static_cast<std::size_t>(key) + 1;
    if (first[key] >= 0) continue;
    first[key] = static_cast<int>(at);
    if (lastKey >= 0) end[lastKey] = static_cast<int>(at);
    lastKey = key;
  }
  if (distinct) {
    lines.Of = std::move(first);
    lines.End = std::move(end);
  } else {
    // A key written twice: each statement takes the block of its key's first writing.
    std::vector<int> keys;
    headers_.IndexOfEach(headers_.Lines(), keys);
    lines.Of.resize(keys.size());
    lines.End.resize(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      lines.Of[i] = keys[i] >= 0 ? first[keys[i]] : -1;
      lines.End[i] = keys[i] >= 0 ? end[keys[i]] : 0;
    }
  }
  return lines;
}

std::string_view TStatementList::LocatedParameter(int index, int n) const {
  if (index < 0 || static_cast<std::size_t>(index) >= places_.size() || n < 0) return Empty();
  Place& place = places_[index];
  if (place.Line == Place::kNotLocated) Locate(index, place);
  if (place.Pool == nullptr) return Empty();
  const std::size_t line = static_cast<std::size_t>(place.Line) + static_cast<std::size_t>(n);
  return line < place.End ? (*place.Pool)[line] : Empty();
}

}  // namespace qov::engine
