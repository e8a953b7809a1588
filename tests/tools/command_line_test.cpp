#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/com/run_program.h"
#include "tests/support/temp_prefix.h"

namespace qov::testing {
namespace {

// Every program the build makes.
const char* const kTools[] = {QOV_QOVBUILD, QOV_QOVFORM, QOV_QOVREG,      QOV_QOVHOST,
                              QOV_REGSVR32, QOV_QOVBOOT, QOV_QOVCOMMANDS, QOV_APPCMD,
                              QOV_QOVSTUB,  QOV_QOVDEMO, QOV_QOVFORMDEMO, QOV_GACUTIL};

// Each way of asking for help, to each program: the usage on stdout, exit 0, and nothing else
// done: no machine laid out where QOV_PREFIX points, nothing written into the working folder.
TEST(ToolCommandLine, HelpIsTheUsageOnStandardOutput) {
  TempDir dir;
  const std::filesystem::path machine = dir.Path() / "machine";
  const std::filesystem::path work = dir.Path() / "work";
  std::filesystem::create_directories(work);
  const char* previous = std::getenv("QOV_PREFIX");
  const std::string saved = previous != nullptr ? previous : "";
  setenv("QOV_PREFIX", machine.c_str(), 1);
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(work);
  for (const char* tool : kTools) {
    for (const char* help : {"--help", "-h", "/?"}) {
      SCOPED_TRACE(std::string(tool) + " " + help);
      const ProgramResult result = RunProgram({tool, help});
      EXPECT_EQ(result.exitCode, 0);
      EXPECT_NE(result.out.find("sage"), std::string::npos) << result.out;
      EXPECT_EQ(result.err, "");
      EXPECT_FALSE(std::filesystem::exists(machine));
      EXPECT_TRUE(std::filesystem::is_empty(work));
    }
  }
  std::filesystem::current_path(cwd);
  if (previous != nullptr) {
    setenv("QOV_PREFIX", saved.c_str(), 1);
  } else {
    unsetenv("QOV_PREFIX");
  }
}

// The demo's help says what it is for and where its pictures go, not the setup's switches alone.
TEST(ToolCommandLine, DemoHelpSaysWhatItDoes) {
  const ProgramResult result = RunProgram({QOV_QOVDEMO, "--help"});
  EXPECT_EQ(result.exitCode, 0);
  for (const char* part : {"QOV_PAGE_PICTURES", "NN-PAGE.png", "qovbuild --stub", "disabled"}) {
    EXPECT_NE(result.out.find(part), std::string::npos) << part << " in\n" << result.out;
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
