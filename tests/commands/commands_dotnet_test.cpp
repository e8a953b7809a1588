#include "commands/commands_dotnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qov::engine {
namespace {

using Arguments = std::vector<std::string>;

// The tools of every command: newest Framework first, the arguments of each.
TEST(DotNetToolCalls, EachCommandTriesTheThreeFrameworksWithItsArguments) {
  const std::string dll = "C:\\My App\\lib \"x\".dll";
  struct Case {
    const char* why;
    std::vector<TDotNetToolCall> calls;
    std::string tool;
    Arguments v40, v20, v11;
  };
  const Case cases[] = {
      {"native images installed",
       NativeImageCalls(dll, true),
       "ngen.exe",
       {"install", dll},
       {"install", dll},
       {dll}},
      {"native images removed: 1.1 knows only /delete",
       NativeImageCalls(dll, false),
       "ngen.exe",
       {"uninstall", dll},
       {"uninstall", dll},
       {"/delete", dll}},
      {"installer class run",
       InstallerClassCalls(dll, true),
       "installutil.exe",
       {dll},
       {dll},
       {dll}},
      {"installer class undone",
       InstallerClassCalls(dll, false),
       "installutil.exe",
       {"/u", dll},
       {"/u", dll},
       {"/u", dll}},
      {"registered",
       RegisterAssemblyCalls(dll, true, false),
       "regasm.exe",
       {"/tlb", dll, "/silent"},
       {"/tlb", dll, "/silent"},
       {"/tlb", dll, "/silent"}},
      {"registered with its code base",
       RegisterAssemblyCalls(dll, true, true),
       "regasm.exe",
       {"/tlb", "/codebase", dll, "/silent"},
       {"/tlb", "/codebase", dll, "/silent"},
       {"/tlb", "/codebase", dll, "/silent"}},
      {"unregistered",
       RegisterAssemblyCalls(dll, false, true),
       "regasm.exe",
       {"/tlb", "/unregister", "/codebase", dll, "/silent"},
       {"/tlb", "/unregister", "/codebase", dll, "/silent"},
       {"/tlb", "/unregister", "/codebase", dll, "/silent"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_EQ(c.calls.size(), 3u);
    EXPECT_EQ(c.calls[0].Tool, "Microsoft.NET\\Framework\\v4.0.30319\\" + c.tool);
    EXPECT_EQ(c.calls[1].Tool, "Microsoft.NET\\Framework\\v2.0.50727\\" + c.tool);
    EXPECT_EQ(c.calls[2].Tool, "Microsoft.NET\\Framework\\v1.1.4322\\" + c.tool);
    EXPECT_EQ(c.calls[0].Arguments, c.v40);
    EXPECT_EQ(c.calls[1].Arguments, c.v20);
    EXPECT_EQ(c.calls[2].Arguments, c.v11);
  }
}

TEST(AssemblyCacheCandidates, DisplayNamesMapToTheFourCachesInOrder) {
  const std::vector<std::string> found = AssemblyCacheCandidates(
      "Acme.Data, Version=1.2.0.0, Culture=neutral, PublicKeyToken=0123456789abcdef");
  const std::string relative = "Acme.Data\\1.2.0.0__0123456789abcdef\\Acme.Data.dll";
  EXPECT_EQ(found, (std::vector<std::string>{
                       "assembly\\GAC_MSIL\\" + relative, "assembly\\GAC_32\\" + relative,
                       "assembly\\GAC_64\\" + relative, "assembly\\GAC\\" + relative}));

  struct Case {
    const char* why;
    const char* text;
    std::string first;  // "" when there is none
  };
  const Case cases[] = {
      {"everything after the token belongs to it (found nowhere then)",
       "A, Version=1.0.0.0, PublicKeyToken=ff, processorArchitecture=MSIL",
       "assembly\\GAC_MSIL\\A\\1.0.0.0__ff, processorArchitecture=MSIL\\A.dll"},
      {"a path is no display name", "C:\\Lib\\A.dll", ""},
      {"a plain file name without the keys", "A.dll", ""},
      {"no token", "A, Version=1.0.0.0", ""},
      {"a name stepping up out of the cache", "..,Version=1.0.0.0,PublicKeyToken=ff", ""},
      {"a version with a slash", "A, Version=../../x, PublicKeyToken=ff", ""},
      {"an empty version", "A, Version=, PublicKeyToken=ff", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::vector<std::string> candidates = AssemblyCacheCandidates(c.text);
    if (c.first.empty()) {
      EXPECT_TRUE(candidates.empty());
    } else {
      ASSERT_EQ(candidates.size(), 4u);
      EXPECT_EQ(candidates[0], c.first);
    }
  }
}

}  // namespace
}  // namespace qov::engine
