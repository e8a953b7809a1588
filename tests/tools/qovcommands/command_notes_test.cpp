#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/setup_scenario.h"
#include "tools/qovcommands/command_reference.h"

namespace qov::testing {
namespace {

class CommandNotes : public SetupScenario {};

// Every example the reference shows is built as it stands and run on a fresh machine; what it
// stores must be what the page says.
TEST_F(CommandNotes, EveryExampleStoresWhatItsNoteSays) {
  std::vector<std::string> statements;
  std::vector<const tools::TCommandNote*> examples;
  for (const tools::TCommandNote& note : tools::CommandNotes()) {
    if (note.Example.empty()) continue;
    // Output() opens each statement itself.
    const std::string_view opening = "[statement]\n";
    ASSERT_TRUE(note.Example.starts_with(opening)) << note.Name;
    statements.emplace_back(note.Example.substr(opening.size()));
    statements.push_back(Write("$" + std::string(note.ExampleVariable) + "$"));
    examples.push_back(&note);
  }
  ASSERT_FALSE(examples.empty());
  const std::vector<std::string> stored = Output(statements);
  ASSERT_EQ(stored.size(), examples.size());
  for (std::size_t i = 0; i < examples.size(); ++i) {
    EXPECT_EQ(stored[i], examples[i]->ExampleStores) << examples[i]->Name;
  }
}

}  // namespace
}  // namespace qov::testing
