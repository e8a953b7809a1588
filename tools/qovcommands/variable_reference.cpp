/*
 * Builds the predefined variables' Markdown page from two sources that must agree: the engine's
 * table, which gives the names, the order, the aliases and how each value is set, and the tool's
 * notes, which give what each variable holds. The introduction comes first and ends with the
 * table's header rows. After it, one row per engine variable is appended. Any mismatch between the
 * two lists throws std::logic_error instead of producing a page, so a test that prints the page
 * catches a variable added on one side only.
 */
#include "tools/qovcommands/variable_reference.h"

#include <map>
#include <stdexcept>

#include "engine/script/predefined_variables.h"

namespace qov::tools {
namespace {

using engine::TPredefinedVariable;

// Ends with the table's header and separator rows and a line break, so each row appended by
// VariableReference continues the same Markdown table.
constexpr std::string_view kIntroduction =
    R"(# Predefined variables

Before its first statement a run sets the variables below, in this order; a script reads them as
`$NAME$` (or names them where a parameter takes a variable) without setting them first, and
`qovbuild` takes them as defined. Names ignore case.

Then the run takes the command line's `NAME=VALUE` pairs (`setup /s LICENSE=TRUE`): each sets
the variable NAME (upper-cased) to VALUE, replacing what the run set; in a silent run the
script's own later assignments leave such a value alone.

A variable that only the command line sets (`setup /s PORT=8080`) is not defined for `qovbuild`,
nor for the check the engine makes before it runs the script: a statement that names it as a
variable to read (an If, say) is refused ("variable not defined"). Set it from itself first: the
text `$PORT$` expands to the command line's value, so

```
[statement]
command = Set Variable
param = PORT
param = $PORT$
```

keeps that value and defines PORT for the statements after it. Without `PORT=` on the command
line PORT is then empty, so a default is set in that case:

```
[statement]
command = If
param = PORT
param = 0
param =

[statement]
command = Set Variable
param = PORT
param = 8080

[statement]
command = End
```

"Set to" is the value the run gives the variable before the command line's pairs; *computed*
where the run works it out (from the machine, the program, or what is installed: the last column
says what).

This page is printed by `qovcommands --variables` from the table the run sets them from; a test
fails when it differs from the table.

| variable | set to | what it holds |
|---|---|---|
)";

// The "set to" cell, chosen by how the run presets the variable. Literal defaults are wrapped in
// backticks, and an empty default reads "empty".
std::string SetTo(const TPredefinedVariable& variable) {
  switch (variable.Source) {
    case engine::kPresetValue:
      // A default of CR LF would break the table row if written raw, so it is named instead; this
      // case is checked before the backtick form.
      if (variable.Default == "\r\n") return "CR LF";
      return variable.Default.empty() ? "empty" : "`" + std::string(variable.Default) + "`";
    // For example, a default of "FALSE" gives "`FALSE`, unless the command line gives it", and an
    // empty default gives "empty, unless the command line gives it".
    case engine::kPresetUnlessGiven:
      return (variable.Default.empty() ? std::string("empty")
                                       : "`" + std::string(variable.Default) + "`") +
             ", unless the command line gives it";
    case engine::kPresetComputed:
      return "*computed*";
    case engine::kPresetByBootStrap:
      return "*computed* from what is installed";
    case engine::kPresetByLanguage:
      return "*computed* by the language choice";
  }
  // Reached only for a Source outside the five cases above, which leaves the cell empty.
  return {};
}

}  // namespace

// Indexes the notes by name first, so that the single pass over the engine's table can find each
// note and also catch notes that no variable uses.
std::string VariableReference() {
  std::map<std::string_view, const TVariableNote*> notes;
  for (const TVariableNote& note : VariableNotes()) {
    // emplace keeps the first note and reports failure on a second note with the same name, so a
    // duplicate throws rather than silently winning or losing.
    if (!notes.emplace(note.Name, &note).second) {
      throw std::logic_error("two notes for the variable " + std::string(note.Name));
    }
  }
  std::string page(kIntroduction);
  // Rows follow the engine table's order, which is the order the run sets the variables in, as the
  // introduction states.
  for (const TPredefinedVariable& variable : engine::kPredefinedVariables) {
    const auto found = notes.find(variable.Name);
    if (found == notes.end()) {
      throw std::logic_error("the variable " + std::string(variable.Name) + " has no note");
    }
    std::string holds(found->second->Holds);
    // For example, aliases {"A", "B"} add " Also read as A B." after the note's own text.
    if (variable.Aliases.size() != 0) {
      holds += " Also read as";
      for (const std::string_view alias : variable.Aliases) holds += " " + std::string(alias);
      holds += ".";
    }
    page += "| " + std::string(variable.Name) + " | " + SetTo(variable) + " | " + holds + " |\n";
    // Erasing each matched note leaves behind only the notes that no variable of the table used.
    notes.erase(found);
  }
  // Only the first leftover in the map's order, the smallest name, is named, even when several
  // remain.
  if (!notes.empty()) {
    throw std::logic_error("a note for " + std::string(notes.begin()->first) +
                           ", which the run does not set");
  }
  return page;
}

}  // namespace qov::tools
