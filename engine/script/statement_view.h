#pragma once
// "Parameter n of this statement", read one way by the validator, the run and the start-up's
// dialog preload.
//
// A statement's parameters are the lines after its header key in the first pool that holds the
// key. Its block ends at the nearest line below it that is another statement's header key (or at
// the pool's end): a statement written with fewer parameters than its command reads gets '' for
// the missing ones, never the next statement's header key or parameters.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/script/hashed_string_list.h"
#include "engine/script/script_globals.h"

namespace qov::engine {

class TStatementList;

// One statement: its 0-based index, command and header key, and its parameters.
struct TStatementView {
  int Index = 0;
  std::string_view Command;
  std::string_view Header;
  const TStatementList* List = nullptr;

  // Parameter n (1-based; 0 is the header key as it stands in the pool); '' outside the block.
  inline std::string_view Param(int n) const;
};

// The statements of a compiled script over its lists; the lists must outlive it.
class TStatementList {
 public:
  TStatementList(const THashedStringList& commands, const THashedStringList& headers,
                 const THashedStringList& flags, const TParameterPools& pools);

  int Count() const { return static_cast<int>(commands_.Count()); }
  // 0-based index; the index must be below Count().
  std::string_view Command(int index) const { return commands_[index]; }
  std::string_view Header(int index) const;
  bool IsDisabled(int index) const;
  TStatementView View(int index) const { return {index, Command(index), Header(index), this}; }

  // Parameter n of statement `index` (see TStatementView::Param); '' for an index outside.
  // Inline for a statement already located: commands read their parameters many times a run.
  std::string_view GetCommandParameter(int index, int n) const {
    if (index >= 0 && static_cast<std::size_t>(index) < places_.size() && n >= 0) {
      const Place& place = places_[static_cast<std::size_t>(index)];
      const std::size_t line = static_cast<std::size_t>(place.Line) + static_cast<std::size_t>(n);
      if (place.Pool != nullptr && line < place.End) return (*place.Pool)[line];
    }
    return LocatedParameter(index, n);
  }

  // The text of an absent parameter: empty, yet pointing at text, as a C interface may want.
  static std::string_view Empty() { return std::string_view("", 0); }

 private:
  // Where a statement's block lies: the pool and line of its header key, and the line after
  // its last parameter. Found at the first read.
  struct Place {  // 16 bytes: 10,000 statements have 10,000 of them
    static constexpr int kNotLocated = -2;
    const THashedStringList* Pool = nullptr;
    std::uint32_t End = 0;   // a line number, as Line is
    int Line = kNotLocated;  // -1: in no pool
  };
  // GetCommandParameter after locating the statement when it was not yet.
  std::string_view LocatedParameter(int index, int n) const;
  void Locate(int index, Place& place) const;
  // Where a pool holds the statements' header keys.
  struct HeaderLines {
    const THashedStringList* Pool = nullptr;
    std::vector<int> Of;   // per statement, the line of its header key, or -1
    std::vector<int> End;  // per statement, the next line that holds a header key, or the end
  };
  const HeaderLines& HeaderLinesOf(const THashedStringList* pool) const;
  const HeaderLines* KnownHeaderLinesOf(const THashedStringList* pool) const;
  HeaderLines WorkOutHeaderLines(const THashedStringList* pool) const;

  const THashedStringList& commands_;
  const THashedStringList& headers_;
  const THashedStringList& flags_;
  const TParameterPools& pools_;
  mutable std::vector<Place> places_;
  // Per pool, listed at the first read that looks in it.
  mutable std::vector<HeaderLines> headerLines_;
};

inline std::string_view TStatementView::Param(int n) const {
  return List == nullptr ? TStatementList::Empty() : List->GetCommandParameter(Index, n);
}

}  // namespace qov::engine
