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
  // A script fragment ("[statement]" blocks, the last one the command's) that a test builds and
  // runs silently on a fresh machine; the page shows it as it stands.
  std::string_view Example = {};
  // The variable the example's last statement sets, and the exact text it holds afterwards.
  std::string_view ExampleVariable = {};
  std::string_view ExampleStores = {};
};

// One note a command, in any order.
std::span<const TCommandNote> CommandNotes();

// The page. Throws std::logic_error naming a command of the table without a note, a note whose
// command is not in the table, a command that sets a variable whose note does not say what it
// stores, or an example that is not the command's or names no variable.
std::string CommandReference();

}  // namespace qov::tools
