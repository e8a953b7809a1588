/*
 * Table-driven checks of two path rules used when placing archive entries. SplitEntryPath splits a
 * name on either slash, drops "." and empty parts, and returns Empty when nothing is left. It
 * refuses as Unsafe any absolute name, any drive prefix and any whole ".." component, even one
 * that would stay inside. SymlinkStaysInside takes the depth of the link's folder below the
 * destination and accepts a target only if it stays below it.
 */
#include "actions/media/qovlib/entry_path.h"

#include <gtest/gtest.h>

namespace qov::actions::qovlib {
namespace {

TEST(SplitEntryPath, RefusesNamesThatLeaveTheDestination) {
  struct Case {
    const char* name;
    EntryPath expected;
    std::vector<std::string> components;
  };
  const Case cases[] = {
      {"a.txt", EntryPath::Ok, {"a.txt"}},
      {"dir/sub/a.txt", EntryPath::Ok, {"dir", "sub", "a.txt"}},
      {"dir\\sub\\a.txt", EntryPath::Ok, {"dir", "sub", "a.txt"}},
      {"./dir//a.txt", EntryPath::Ok, {"dir", "a.txt"}},
      {"dir/", EntryPath::Ok, {"dir"}},
      {"a..b/..c", EntryPath::Ok, {"a..b", "..c"}},
      {"", EntryPath::Empty, {}},
      {"./", EntryPath::Empty, {}},
      {"../evil", EntryPath::Unsafe, {}},
      {"dir/../../evil", EntryPath::Unsafe, {}},
      {"dir/../inside", EntryPath::Unsafe, {}},
      {"..\\evil", EntryPath::Unsafe, {}},
      {"/abs", EntryPath::Unsafe, {}},
      {"\\abs", EntryPath::Unsafe, {}},
      {"C:\\Windows\\x", EntryPath::Unsafe, {}},
      {"c:x", EntryPath::Unsafe, {}},
  };
  for (const auto& c : cases) {
    // Starting with a "stale" element checks that SplitEntryPath replaces the vector rather than
    // appending, and leaves it empty on Empty or Unsafe.
    std::vector<std::string> components{"stale"};
    EXPECT_EQ(SplitEntryPath(c.name, components), c.expected) << c.name;
    EXPECT_EQ(components, c.components) << c.name;
  }
}

TEST(SymlinkStaysInside, AcceptsOnlyTargetsThatResolveBelowTheDestination) {
  struct Case {
    std::size_t depth;
    const char* target;
    bool inside;
  };
  // Traced: at depth 1, "./../x" drops "." and climbs once to the destination, so it is accepted.
  // "sub/../.." at depth 2 and "a/b/../c" at depth 3 never climb above the destination yet are
  // refused, so a ".." after a named component fails whatever the depth.
  const Case cases[] = {
      {0, "a.txt", true},     {0, "sub/a.txt", true},    {0, ".", true},      {1, "..", true},
      {1, "../a.txt", true},  {2, "../../a", true},      {0, "..", false},    {0, "../x", false},
      {1, "../../x", false},  {0, "/etc/passwd", false}, {0, "\\x", false},   {0, "C:\\x", false},
      {0, "", false},         {2, "sub/../..", false},   {1, "./../x", true}, {0, "..\\x", false},
      {3, "a/b/../c", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SymlinkStaysInside(c.depth, c.target), c.inside) << c.depth << " " << c.target;
  }
}

}  // namespace
}  // namespace qov::actions::qovlib
