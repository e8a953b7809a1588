// The command table: one row a name, found by exact name, enumerable, and handlers that reach the
// run only when their row is control flow.

#include "engine/script/command_spec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "commands/builtin_commands.h"
#include "engine/script/script_run.h"

namespace qov::engine {
namespace {

void Nothing(TCommandContext&) {}

const TCommandSpec kFamilyA[] = {
    {.Name = "Alpha", .Run = Nothing},
    {.Name = "Beta"},
};
const TCommandSpec kFamilyB[] = {
    {.Name = "Gamma", .Run = Nothing},
    {.Name = "Beta", .Run = Nothing},
};

TEST(CommandTable, ANameInTwoRowsIsRefusedWithItsName) {
  const std::span<const TCommandSpec> families[] = {kFamilyA, kFamilyB};
  try {
    TCommandTable table(families);
    FAIL() << "a second \"Beta\" was taken";
  } catch (const ECommandTableError& e) {
    EXPECT_EQ(std::string(e.what()), "The script command \"Beta\" is registered twice");
  }
}

TEST(CommandTableDeathTest, ANameInTwoRowsStopsTheProgramWithItsName) {
  const std::span<const TCommandSpec> families[] = {kFamilyA, kFamilyB};
  EXPECT_DEATH(BuildCommandTableOrStop(families),
               "The script command \"Beta\" is registered twice");
}

TEST(CommandTable, ANameTwiceInOneFamilyIsRefused) {
  const TCommandSpec doubled[] = {{.Name = "Alpha"}, {.Name = "Alpha", .Run = Nothing}};
  const std::span<const TCommandSpec> families[] = {doubled};
  EXPECT_THROW(TCommandTable{families}, ECommandTableError);
}

TEST(CommandTable, FindsByExactNameAndListsEveryRowInNameOrder) {
  const std::span<const TCommandSpec> families[] = {kFamilyB, std::span(kFamilyA, 1)};
  const TCommandTable table(families);
  ASSERT_NE(table.Find("Gamma"), nullptr);
  EXPECT_EQ(table.Find("Gamma"), &kFamilyB[0]);
  EXPECT_EQ(table.Find("gamma"), nullptr);
  EXPECT_EQ(table.Find("Delta"), nullptr);
  std::vector<std::string_view> names;
  for (const TCommandSpec* row : table.Rows()) names.push_back(row->Name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"Alpha", "Beta", "Gamma"}));
}

TEST(CommandTable, BuiltInRowsAreWellFormed) {
  const std::span<const TCommandSpec* const> rows = EnumerateCommands();
  ASSERT_FALSE(rows.empty());
  for (const TCommandSpec* row : rows) {
    EXPECT_EQ(BuiltInCommands().Find(row->Name), row) << row->Name;
    // A rule the validator skips for the row's Check needs a Check to apply it.
    const bool checked = std::any_of(row->Params.begin(), row->Params.end(),
                                     [](const TParamSpec& p) { return p.Options & kParamChecked; });
    EXPECT_TRUE(!checked || row->Check != nullptr) << row->Name;
  }
  // The names the run loop itself steps over or scans for are rows of the table.
  for (const std::string_view name : {kCmdIf, kCmdEnd, kCmdLabel, kCmdDisplayDialog, kCmdIgnore}) {
    EXPECT_NE(BuiltInCommands().Find(name), nullptr) << name;
  }
}

class CommandContextTest : public ::testing::Test {
 protected:
  const THashedStringList commands_{"Set Variable", "If"};
  const THashedStringList headers_{"{H1}", "{H2}"};
  const THashedStringList flags_{"", ""};
  const THashedStringList media_{"", ""};
  const THashedStringList pool_{"{H1}", "NAME", "{H2}", "A", "0", "B"};
  const TParameterPools pools_{&pool_};
  TScriptRun run_{commands_, headers_, flags_, "", {}, pools_, media_};
};

TEST_F(CommandContextTest, OnlyControlFlowRowsReachTheRun) {
  const TCommandSpec plain{.Name = "Set Variable", .Run = Nothing};
  const TCommandSpec flow{.Name = "If", .Run = Nothing, .Traits = kCommandControlFlow};
  TCommandContext plainContext(run_, plain, run_.Statements.View(0));
  TCommandContext flowContext(run_, flow, run_.Statements.View(1));
  EXPECT_THROW(plainContext.Flow(), std::logic_error);
  EXPECT_EQ(&flowContext.Flow(), &run_);
  EXPECT_EQ(plainContext.Param(1), "NAME");
  EXPECT_EQ(plainContext.Param(2), "");  // not the next statement's header
  EXPECT_EQ(flowContext.Param(3), "B");
  EXPECT_EQ(plainContext.Origin(), "Set Variable Action");
}

struct TCounter {
  int Value = 0;
};

TEST_F(CommandContextTest, FamilyStateLastsForTheRunUntilCleared) {
  const TCommandSpec row{.Name = "Set Variable", .Run = Nothing};
  TCommandContext first(run_, row, run_.Statements.View(0));
  first.State<TCounter>().Value = 7;
  TCommandContext second(run_, row, run_.Statements.View(1));
  EXPECT_EQ(second.State<TCounter>().Value, 7);
  run_.FamilyStates.Clear();
  EXPECT_EQ(second.State<TCounter>().Value, 0);
}

}  // namespace
}  // namespace qov::engine
