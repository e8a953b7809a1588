#pragma once
// The script command reference: every row of the command table with its parameters in order,
// what the command does and the words it stores, as one Markdown page.

#include <span>
#include <string>
#include <string_view>

namespace qov::tools {

// What the table cannot say about a command: what it does, and what it stores (the result words).
struct TCommandNote {
  std::string_view Name;
  std::string_view Does;
  std::string_view Stores = {};
};

// One note a command, in any order.
std::span<const TCommandNote> CommandNotes();

// The page. Throws std::logic_error naming a command of the table without a note, or a note
// whose command is not in the table.
std::string CommandReference();

}  // namespace qov::tools
