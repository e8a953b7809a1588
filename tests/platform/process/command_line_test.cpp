#include "platform/process/command_line.h"

#include <gtest/gtest.h>

namespace qov::platform {
namespace {

using Args = std::vector<std::string>;

TEST(SplitCommandLine, FollowsTheWindowsRules) {
  struct Case {
    const char* line;
    Args args;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"a.exe b c", {"a.exe", "b", "c"}},
      {"\"C:\\Program Files\\a.exe\" /s", {"C:\\Program Files\\a.exe", "/s"}},
      // The program name keeps its backslashes, even before a quote.
      {"C:\\dir\\\"x y\" z", {"C:\\dir\\x y", "z"}},
      {"a \"b c\" d", {"a", "b c", "d"}},
      {"a b\\c\\\\d", {"a", "b\\c\\\\d"}},   // backslashes not before a quote stay
      {"a \"x\\\\\" y", {"a", "x\\", "y"}},  // 2n backslashes + quote: n, quote acts
      {"a x\\\"y", {"a", "x\"y"}},           // 2n+1: n and a literal quote
      {"a \"x\"\"y\" z", {"a", "x\"y z"}},   // "" inside quotes: a quote, quoting ends
      {"a \"\"", {"a", ""}},                 // an empty quoted argument
      {"a\t\tb", {"a", "b"}},
      {"a \"unterminated b", {"a", "unterminated b"}},
      {"a /p=\"x y\"z", {"a", "/p=x yz"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST(JoinCommandLine, SplitsBackToTheSameArguments) {
  const Args cases[] = {
      {"C:\\Program Files\\a.exe", "plain", "with blank", "", "quote\"inside", "trailing\\",
       "trail blank\\", "\\\\server\\x\"", "tab\there"},
      {"a.exe"},
      {"Z:\\tmp\\dist\\setup", "/s", "NAME=a b"},
  };
  for (const auto& args : cases) {
    const std::string line = JoinCommandLine(args);
    EXPECT_EQ(SplitCommandLine(line), args) << line;
  }
  EXPECT_EQ(QuoteArgument("plain"), "plain");
  EXPECT_EQ(QuoteArgument("a b\\"), "\"a b\\\\\"");
}

}  // namespace
}  // namespace qov::platform
