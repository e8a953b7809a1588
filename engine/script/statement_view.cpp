#include "engine/script/statement_view.h"

#include <algorithm>

#include "engine/script/compiled_script.h"

namespace qov::engine {
namespace {

const std::string kEmpty;

// A list that locates no more statements than this (the start-up's dialog preload) finds each
// block's end by looking at the lines below its header key; one that locates more (the
// validator, a run) lists every header key's line once.
constexpr int kLocatedByLooking = 64;

}  // namespace

TStatementList::TStatementList(const THashedStringList& commands, const THashedStringList& headers,
                               const THashedStringList& flags, const TParameterPools& pools)
    : commands_(commands),
      headers_(headers),
      flags_(flags),
      pools_(pools),
      places_(commands.Count()) {}

std::string_view TStatementList::Header(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < headers_.Count()
             ? std::string_view(headers_[index])
             : std::string_view();
}

bool TStatementList::IsDisabled(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < flags_.Count() &&
         flags_[index] == kDisabledFlag;
}

void TStatementList::Locate(int index, Place& place) const {
  place.Known = true;
  const std::string_view header = Header(index);
  for (const THashedStringList* pool : pools_) {
    if (pool == nullptr) continue;
    // A pool already listed knows every statement's line: no search.
    const HeaderLines* known = KnownHeaderLinesOf(pool);
    const std::size_t at = static_cast<std::size_t>(index);
    const int line =
        known != nullptr && at < known->Of.size() ? known->Of[at] : pool->IndexOf(header);
    if (line >= 0) {
      place.Pool = pool;
      place.Line = line;
      break;
    }
  }
  if (place.Pool == nullptr) return;
  const HeaderLines* known = KnownHeaderLinesOf(place.Pool);
  if (known == nullptr && locatedByLooking_ < kLocatedByLooking) {
    ++locatedByLooking_;
    place.End = NextHeaderLine(*place.Pool, static_cast<std::size_t>(place.Line));
    return;
  }
  const std::vector<int>& lines = (known != nullptr ? *known : HeaderLinesOf(place.Pool)).Sorted;
  const auto next = std::upper_bound(lines.begin(), lines.end(), place.Line);
  place.End = next == lines.end() ? place.Pool->Count() : static_cast<std::size_t>(*next);
}

// The first line below `line` that holds a statement's header key, as HeaderLinesOf lists them
// (a line equal to a header key where the pool holds that key first), or the pool's end.
std::size_t TStatementList::NextHeaderLine(const THashedStringList& pool, std::size_t line) const {
  for (std::size_t at = line + 1; at < pool.Count(); ++at) {
    if (headers_.IndexOf(pool[at]) >= 0 && pool.IndexOf(pool[at]) == static_cast<int>(at)) {
      return at;
    }
  }
  return pool.Count();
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
  HeaderLines lines{pool, {}, {}};
  pool->IndexOfEach(headers_.Lines(), lines.Of);
  for (const int line : lines.Of) {
    if (line >= 0) lines.Sorted.push_back(line);
  }
  std::sort(lines.Sorted.begin(), lines.Sorted.end());
  return headerLines_.emplace_back(std::move(lines));
}

const std::string& TStatementList::Empty() { return kEmpty; }

const std::string& TStatementList::LocatedParameter(int index, int n) const {
  if (index < 0 || static_cast<std::size_t>(index) >= places_.size() || n < 0) return kEmpty;
  Place& place = places_[index];
  if (!place.Known) Locate(index, place);
  if (place.Pool == nullptr) return kEmpty;
  const std::size_t line = static_cast<std::size_t>(place.Line) + static_cast<std::size_t>(n);
  return line < place.End ? (*place.Pool)[line] : kEmpty;
}

}  // namespace qov::engine
