#include "engine/script/script_globals.h"

#include <gtest/gtest.h>

#include "engine/script/script_services.h"
#include "engine/script/statement_view.h"

namespace qov::engine {
namespace {

class ScriptGlobals : public ::testing::Test {
 protected:
  void SetUp() override { ResetScriptGlobals(); }
  void TearDown() override { ResetScriptGlobals(); }
};

TEST_F(ScriptGlobals, LoadFillsTheGlobalsAndTheOnePool) {
  TCompiledScript s;
  AddStatement(s, {"Set Variable", "{1}", "", "", "a*0", {"X", "$"}, ""});
  AddStatement(s, {"End", "{2}", "", "", "a*1", {}, ""});
  s.ProductName = "Demo";
  s.MediaMode = 2;
  LoadScriptGlobals(WriteCompiledScript(s));

  EXPECT_EQ(ScriptCommands.Count(), 2u);
  EXPECT_EQ(ProductName, "Demo");
  EXPECT_EQ(LoadedProductName, "Demo");
  EXPECT_EQ(MediaMode, 2);
  ASSERT_EQ(ScriptParameterPools.size(), 1u);
  EXPECT_EQ(ScriptParameterPools[0], &ScriptParameters);
  const TStatementList list(ScriptCommands, ScriptHeaders, ScriptFlags, ScriptParameterPools);
  EXPECT_EQ(list.GetCommandParameter(0, 2), "$");
  EXPECT_EQ(list.GetCommandParameter(1, 1), "");
}

TEST_F(ScriptGlobals, DamagedScriptLeavesTheGlobalsAlone) {
  TCompiledScript s;
  s.ProductName = "Before";
  LoadScriptGlobals(WriteCompiledScript(s));
  std::string damaged = WriteCompiledScript(TCompiledScript{});
  damaged.resize(damaged.size() / 2);
  EXPECT_THROW(LoadScriptGlobals(damaged), EScriptFormatError);
  EXPECT_EQ(ProductName, "Before");
}

}  // namespace
}  // namespace qov::engine
