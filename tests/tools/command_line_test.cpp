#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/com/run_program.h"
#include "tests/support/temp_prefix.h"

namespace qov::testing {
namespace {

// Every program the build makes.
const char* const kTools[] = {QOV_QOVBUILD, QOV_QOVFORM, QOV_QOVREG,      QOV_QOVHOST,
                              QOV_REGSVR32, QOV_QOVBOOT, QOV_QOVCOMMANDS, QOV_APPCMD,
                              QOV_QOVSTUB,  QOV_QOVDEMO, QOV_QOVFORMDEMO};

TEST(ToolCommandLine, HelpIsTheUsageOnStandardOutput) {
  ScopedPrefix prefix;
  for (const char* tool : kTools) {
    SCOPED_TRACE(tool);
    const ProgramResult result = RunProgram({tool, "--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("sage"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
  }
}

TEST(ToolCommandLine, BadArgumentIsOneLineNamingIt) {
  ScopedPrefix prefix;
  const struct {
    std::vector<std::string> argv;
    const char* named;  // what the line must name
  } cases[] = {
      {{QOV_QOVBUILD, "--stbu", "x"}, "--stbu"},
      {{QOV_QOVBUILD, "--stub"}, "--stub"},  // a value is missing
      {{QOV_QOVBUILD, "--stub", "a", "--qovlib", "b", "s.qovs"}, "--out"},
      {{QOV_QOVBUILD, "a.qovs", "b.qovs"}, "b.qovs"},
      {{QOV_QOVFORM, "--bogus", "a", "b"}, "--bogus"},
      {{QOV_QOVFORM, "in.txt"}, "OUTPUT.dfm"},
      {{QOV_QOVFORM, "in.txt", "out.dfm", "extra"}, "extra"},
      {{QOV_QOVREG, "qurey", "HKCU\\Software"}, "qurey"},
      {{QOV_QOVREG, "query", "HKCU\\Software", "/q"}, "/q"},
      {{QOV_QOVHOST, "--bogus"}, "--bogus"},
      {{QOV_QOVHOST, "a.txt", "b.txt"}, "b.txt"},
      {{QOV_REGSVR32, "/x", "lib.so"}, "/x"},
      {{QOV_REGSVR32, "a.so", "b.so"}, "b.so"},
      {{QOV_REGSVR32}, "library"},
      {{QOV_QOVBOOT, "--bogus"}, "--bogus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv[0] + " " + c.argv[1 % c.argv.size()]);
    const ProgramResult result = RunProgram(c.argv);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_NE(result.err.find(c.named), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace qov::testing
