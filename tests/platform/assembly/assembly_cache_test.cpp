#include "platform/assembly/assembly_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files/file_io.h"
#include "platform/prefix/prefix.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

// A partial name finds the cached assemblies that have its name and every part it gives, in
// any order.
TEST(FindCachedAssemblies, APartialNameFindsEachAssemblyItLeavesOpen) {
  qov::testing::ScopedPrefix prefix;
  Prefix::Current().EnsureLayout();
  ASSERT_EQ(WriteWholeFile("C:\\core.dll", "the assembly"), kErrorSuccess);
  const char* const cached[] = {
      "Demo.Core, Version=1.0.0.0, Culture=neutral, PublicKeyToken=00112233445566ff",
      "Demo.Core, Version=2.0.0.0, Culture=neutral, PublicKeyToken=00112233445566ff",
      "Demo.Core, Version=2.0.0.0, Culture=de, PublicKeyToken=00112233445566ff",
      "Demo.Core, Version=2.0.0.0, Culture=neutral, PublicKeyToken=00112233445566ff, "
      "processorArchitecture=x86",
      "Demo.Core.Extra, Version=2.0.0.0, Culture=neutral, PublicKeyToken=00112233445566ff",
  };
  for (const char* name : cached) {
    ASSERT_EQ(InstallAssembly("C:\\core.dll", name, "", false), kErrorSuccess) << name;
  }
  const struct {
    const char* partial;
    std::vector<std::string> found;
  } cases[] = {
      {"demo.core",
       {std::string(cached[0]) + ", processorArchitecture=MSIL",
        std::string(cached[2]) + ", processorArchitecture=MSIL",
        std::string(cached[1]) + ", processorArchitecture=MSIL", cached[3]}},
      {"Demo.Core,Version=2.0.0.0",
       {std::string(cached[2]) + ", processorArchitecture=MSIL",
        std::string(cached[1]) + ", processorArchitecture=MSIL", cached[3]}},
      {"Demo.Core, Version=2.0.0.0, Culture=neutral, processorArchitecture=MSIL",
       {std::string(cached[1]) + ", processorArchitecture=MSIL"}},
      {"Demo.Core, PublicKeyToken=00112233445566FF, processorArchitecture=x86", {cached[3]}},
      {"Demo.Core, Version=3.0.0.0", {}},
      {"Demo", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.partial);
    std::vector<AssemblyIdentity> found;
    ASSERT_TRUE(FindCachedAssemblies(c.partial, found));
    std::vector<std::string> names;
    for (const AssemblyIdentity& identity : found) names.push_back(AssemblyDisplayName(identity));
    std::vector<std::string> expected = c.found;
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
  }
  // Not a name the cache could hold.
  std::vector<AssemblyIdentity> found;
  EXPECT_FALSE(FindCachedAssemblies("..\\Demo", found));
  EXPECT_FALSE(FindCachedAssemblies("Demo.Core, Version", found));
}

}  // namespace
}  // namespace qov::platform
