#pragma once
// The predefined variables' reference: every variable the run sets before a script's first
// statement, with what it is set to and what it holds, as one Markdown page.

#include <span>
#include <string>
#include <string_view>

namespace qov::tools {

// What the run's table cannot say about a variable: what it holds.
struct TVariableNote {
  std::string_view Name;
  std::string_view Holds;
};

// One note a variable, in any order.
std::span<const TVariableNote> VariableNotes();

// The page. Throws std::logic_error naming a variable of the table without a note, or a note
// whose variable is not in the table.
std::string VariableReference();

}  // namespace qov::tools
