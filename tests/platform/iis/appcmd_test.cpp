#include "platform/iis/appcmd.h"

#include <gtest/gtest.h>

#include "platform/iis/app_host_config.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

using qov::testing::ReadFile;
using qov::testing::ScopedPrefix;
using qov::testing::WriteFile;

struct ToolRun {
  int code;
  std::string output;
};

ToolRun AppCmd(const std::vector<std::string>& args) {
  ToolRun run;
  run.code = RunAppCmd(args, run.output);
  return run;
}

TEST(AppCmd, StartAndStop_AreKeptInTheConfigurationAndListed) {
  ScopedPrefix prefix;
  struct Step {
    std::vector<std::string> args;
    int code;
    std::string output;
  } steps[] = {
      {{"list", "site", "Default Web Site", "/text:state"}, 0, "Started\n"},
      {{"stop", "site", "default web site"}, 0, "\"Default Web Site\" successfully stopped.\n"},
      {{"list", "site", "Default Web Site", "/text:state"}, 0, "Stopped\n"},
      {{"list", "site"}, 0, "SITE \"Default Web Site\" (id:1,bindings:http/*:80:,state:Stopped)\n"},
      {{"start", "site", "Default Web Site"}, 0, "\"Default Web Site\" successfully started.\n"},
      {{"list", "site", "/text:state"}, 0, "Started\n"},
  };
  for (const Step& step : steps) {
    ToolRun run = AppCmd(step.args);
    EXPECT_EQ(run.code, step.code) << step.args[0];
    EXPECT_EQ(run.output, step.output) << step.args[0];
  }
  EXPECT_NE(ReadFile(AppHostConfigFile()).find("serverAutoStart=\"true\""), std::string::npos);
}

TEST(AppCmd, Refusals_PrintAnErrorAndEndNonZero) {
  ScopedPrefix prefix;
  struct Case {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"start", "site", "Nowhere"}, 1168},
      {{"list", "site", "Nowhere", "/text:state"}, 1168},
      {{"delete", "site", "Default Web Site"}, 87},
      {{"start", "apppool", "DefaultAppPool"}, 87},
      {{"start", "site", "a", "b"}, 87},
      {{}, 87},
  };
  for (const Case& c : cases) {
    ToolRun run = AppCmd(c.args);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.output.rfind("ERROR ( message:", 0), 0u) << run.output;
  }
}

TEST(AppCmd, DamagedConfiguration_IsReportedAndLeftUnchanged) {
  ScopedPrefix prefix;
  WriteFile(AppHostConfigFile(), "<configuration><sites>");
  ToolRun run = AppCmd({"stop", "site", "Default Web Site"});
  EXPECT_EQ(run.code, 13);
  EXPECT_NE(run.output.find("damaged"), std::string::npos);
  EXPECT_EQ(ReadFile(AppHostConfigFile()), "<configuration><sites>");
}

}  // namespace
}  // namespace qov::platform
