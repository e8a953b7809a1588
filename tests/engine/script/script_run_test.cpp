#include "engine/script/script_run.h"

#include <gtest/gtest.h>

#include <string>

namespace qov::engine {
namespace {

TEST(ScriptRunParameter, ReadsStopAtTheNextStatementsHeader) {
  // The first statement carries one parameter, the second two; a read past a statement's own
  // block gives '' rather than the next statement's header key or parameters.
  const THashedStringList commands{"Set Variable", "Set Variable"};
  const THashedStringList headers{"{H1}", "{H2}"};
  const THashedStringList flags{"", ""};
  const THashedStringList media{"", ""};
  const THashedStringList pool{"{H1}", "p1", "{H2}", "q1", "q2"};
  const TParameterPools pools{&pool};
  TScriptRun run(commands, headers, flags, "", {}, pools, media);

  struct Case {
    int index;
    int n;
    const char* expected;
  } cases[] = {
      {0, 0, "{H1}"}, {0, 1, "p1"}, {0, 2, ""}, {0, 3, ""}, {1, 1, "q1"},
      {1, 2, "q2"},   {1, 3, ""},   {2, 1, ""}, {0, -1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run.Parameter(c.index, c.n), c.expected) << c.index << "/" << c.n;
  }
}

}  // namespace
}  // namespace qov::engine
