// The command table: one row a name, found by exact name, enumerable, and handlers that reach the
// run only when their row is control flow.

#include "engine/script/command_spec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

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

// The rows say in which order a handler reads its parameters and what each holds; the command
// reference is written from them, so a row that differs from its handler misleads every script
// written from the reference. Each row here is the order the handler reads.
TEST(CommandTable, WorkerAndIisRowsListTheParametersAsTheirHandlersReadThem) {
  constexpr TParamKind T = kParamText, P = kParamPath, F = kParamFlag, N = kParamNumber,
                       D = kParamDefines, R = kParamOptionalResult;
  const struct {
    std::string_view name;
    std::vector<TParamKind> kinds;
  } rows[] = {
      // Parameter 4 is the wait flag, 5 the result: a script from the reference must wait.
      {"Run Program", {P, F, T, F, R}},
      {"Run Program As", {P, P, T, N, T, T, T, R, F, T}},
      {"Run Light Mode Setup", {P, R, T, F}},
      {"Extract 7Zip Archive", {P, P, R, T, F, F}},
      {"Find All Files", {P, F, F, D}},
      {"Get IIS Site List", {D}},
      {"Get IIS Site Index", {T, D}},
      {"Get IIS Property", {F, T, T, P, T, D}},
      {"Set IIS Property", {F, T, T, P, T, T}},
      {"Create IIS Site", {T, T, T, T, T, T, N, F, F, F, F, F, F, N, N}},
      {"Create Virtual Folder", {P, P, F, F, F, F, F, F, T, T, F, T, P, F, F, F, T, N}},
      {"Delete IIS Site", {N}},
      {"Delete Virtual Folder", {N, P}},
      {"Control IIS Site", {N, N}},
      // An empty name stores nothing: the statement is valid without one.
      {"IIS Anonymous User", {R}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TCommandSpec* spec = BuiltInCommands().Find(row.name);
    ASSERT_NE(spec, nullptr);
    std::vector<TParamKind> kinds;
    for (const TParamSpec& param : spec->Params) kinds.push_back(param.Kind);
    EXPECT_EQ(kinds, row.kinds);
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
  TPreparedSlot plainSlot, flowSlot;
  const TStatementView plainView = run_.Statements.View(0);
  const TStatementView flowView = run_.Statements.View(1);
  TCommandContext plainContext(run_, plain, plainView, plainSlot);
  TCommandContext flowContext(run_, flow, flowView, flowSlot);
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
  TPreparedSlot firstSlot, secondSlot;
  const TStatementView firstView = run_.Statements.View(0);
  const TStatementView secondView = run_.Statements.View(1);
  TCommandContext first(run_, row, firstView, firstSlot);
  first.State<TCounter>().Value = 7;
  TCommandContext second(run_, row, secondView, secondSlot);
  EXPECT_EQ(second.State<TCounter>().Value, 7);
  run_.FamilyStates.Clear();
  EXPECT_EQ(second.State<TCounter>().Value, 0);
}

// Counts how often a statement's parameters were read.
struct TFirstParameter {
  explicit TFirstParameter(const TStatementView& statement) : Text(statement.Param(1)) { ++Made; }
  std::string_view Text;
  static inline int Made = 0;
};
struct TSecondParameter {
  explicit TSecondParameter(const TStatementView& statement) : Text(statement.Param(2)) {}
  std::string_view Text;
};

TEST_F(CommandContextTest, PreparedIsMadeOncePerStatementFromItsOwnParameters) {
  const TCommandSpec row{.Name = "Set Variable", .Run = Nothing};
  TFirstParameter::Made = 0;
  TPreparedSlot firstSlot, secondSlot;
  const TStatementView firstView = run_.Statements.View(0);
  const TStatementView secondView = run_.Statements.View(1);
  for (int pass = 0; pass < 3; ++pass) {
    const TCommandContext first(run_, row, firstView, firstSlot);
    const TCommandContext second(run_, row, secondView, secondSlot);
    EXPECT_EQ(first.Prepared<TFirstParameter>().Text, "NAME");
    EXPECT_EQ(second.Prepared<TFirstParameter>().Text, "A");
  }
  EXPECT_EQ(TFirstParameter::Made, 2);
  // Another handler's type in the same slot is made afresh, not read as the first.
  const TCommandContext again(run_, row, firstView, firstSlot);
  EXPECT_EQ(again.Prepared<TSecondParameter>().Text, "");
}

}  // namespace
}  // namespace qov::engine
