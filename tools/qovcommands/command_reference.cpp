#include "tools/qovcommands/command_reference.h"

#include <map>
#include <stdexcept>

#include "commands/builtin_commands.h"
#include "tools/qovcommands/recipes.h"

namespace qov::tools {
namespace {

using engine::TCommandSpec;
using engine::TParamSpec;

constexpr std::string_view kIntroduction =
    R"(# Script commands

A setup's script is a list of statements (see `tools/qovbuild/README.md`). Each statement names
one of the commands below and gives its parameters in the order listed, one `param =` line each:

```
[statement]
command = Get File Version
param = $TARGETDIR$\app.exe
param = VERSION
```

`qovbuild` refuses a name that is not on this page (unless a `[plugins]` entry serves it) and
every statement that the engine would refuse at start, naming the file and the line. Variables
are written `$NAME$` in texts and paths; a parameter that *names* a variable takes the bare name.
A flag is the text `TRUE` or `FALSE` (`-1` is true too; `qovbuild` refuses any other text, as
some commands read `true` as false). Parameters left out are empty. A number
whose values are listed takes one of them: `qovbuild` refuses any other (a parameter holding a
`$NAME$` reference is the run's to judge).

Commands marked *not available yet* are recognised and checked, named once in the trace log and
skipped when the run reaches them.

An example below is a piece of a script as it is written, followed by what it stores on a fresh
machine; a test builds and runs every one of them and compares what they store with this page.

This page is printed by `qovcommands` from the command table the engine runs on; a test fails
when it differs from the table.

)";

std::string KindText(const TParamSpec& param) {
  std::string text;
  switch (param.Kind) {
    case engine::kParamText:
      text = "text; variables are replaced";
      break;
    case engine::kParamPath:
      text = "path; variables are replaced";
      break;
    case engine::kParamFlag:
      text = "flag: `TRUE` or false";
      break;
    case engine::kParamNumber:
      text = "number";
      for (const engine::TParamValue& value : param.Values) {
        text += &value == param.Values.data() ? ", one of: " : "; ";
        text += value.Value.empty() ? std::string("empty,") : "`" + std::string(value.Value) + "`";
        text += " " + std::string(value.Means);
      }
      break;
    case engine::kParamDefines:
      text = "name of the variable it sets (required)";
      break;
    case engine::kParamOptionalResult:
      text = "name of the variable it sets, or empty";
      break;
    case engine::kParamReads:
      text = "name of a variable set earlier, which it reads and sets";
      break;
    case engine::kParamLabel:
      text = "name of a label";
      break;
  }
  if ((param.Options & engine::kParamDollarForm) != 0) text += "; `$NAME$` also names it";
  if ((param.Options & engine::kParamPersistMarker) != 0) {
    text +=
        "; ending in `$TAVO$TAVO$TRUE` it is remembered for the next run, unless it holds a "
        "secret (a name such as PASSWORD, DB_PASS, SENHA or CHAVE, or a value with a password: "
        "`Pwd=...`, `scheme://user:password@host`), which is never kept";
  }
  return text;
}

void AppendCommand(std::string& page, const TCommandSpec& row, const TCommandNote& note) {
  page += "## " + std::string(row.Name) + "\n\n";
  page += std::string(note.Does) + "\n\n";
  if (row.Run == nullptr) page += "*Not available yet.*\n\n";
  if (row.Params.size() == 0) {
    page += row.Run == nullptr ? "Parameters: not listed yet.\n\n" : "Parameters: none.\n\n";
  } else {
    page += "| # | parameter | holds |\n|---|---|---|\n";
    int n = 0;
    for (const TParamSpec& param : row.Params) {
      // The rows of commands not available yet name only what validation needs.
      const bool described = !param.Name.empty();
      page += "| " + std::to_string(++n) + " | " + (described ? std::string(param.Name) : "-") +
              " | " + (described ? KindText(param) : "not described yet") + " |\n";
    }
    page += "\n";
  }
  if (!note.Stores.empty()) page += "Stores: " + std::string(note.Stores) + "\n\n";
  if (!note.Example.empty()) {
    page += "Example:\n\n```\n" + std::string(note.Example) + "```\n\n";
    page += note.ExampleStores.empty()
                ? "stores the empty text in " + std::string(note.ExampleVariable) + ".\n\n"
                : "stores `" + std::string(note.ExampleStores) + "` in " +
                      std::string(note.ExampleVariable) + ".\n\n";
  }
}

// A command that sets a variable must say what it stores; an example must be the command's own
// and name the variable it is checked by.
void CheckNote(const TCommandSpec& row, const TCommandNote& note) {
  const std::string name(row.Name);
  for (const TParamSpec& param : row.Params) {
    const bool sets =
        param.Kind == engine::kParamDefines || param.Kind == engine::kParamOptionalResult;
    if (sets && row.Run != nullptr && note.Stores.empty()) {
      throw std::logic_error("the note of \"" + name + "\" does not say what it stores");
    }
  }
  if (note.Example.empty()) return;
  const std::size_t at = note.Example.rfind("[statement]");
  const std::string_view last = note.Example.substr(at == std::string_view::npos ? 0 : at);
  if (at == std::string_view::npos ||
      last.find("command = " + name + "\n") == std::string_view::npos ||
      note.ExampleVariable.empty()) {
    throw std::logic_error("the example of \"" + name +
                           "\" must end with its statement and name its variable");
  }
}

}  // namespace

std::string CommandReference() {
  std::map<std::string_view, const TCommandNote*> notes;
  for (const TCommandNote& note : CommandNotes()) {
    if (!notes.emplace(note.Name, &note).second) {
      throw std::logic_error("two notes for the command \"" + std::string(note.Name) + "\"");
    }
  }
  std::string page(kIntroduction);
  for (const TCommandSpec* row : engine::EnumerateCommands()) {
    const auto found = notes.find(row->Name);
    if (found == notes.end()) {
      throw std::logic_error("the command \"" + std::string(row->Name) + "\" has no note");
    }
    CheckNote(*row, *found->second);
    AppendCommand(page, *row, *found->second);
    notes.erase(found);
  }
  if (!notes.empty()) {
    throw std::logic_error("a note for \"" + std::string(notes.begin()->first) +
                           "\", which is no command");
  }
  page += RecipesSection();
  page.pop_back();  // one newline at the end
  return page;
}

}  // namespace qov::tools
