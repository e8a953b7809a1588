#include "engine/ui/ui_port.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/ui/headless_ui.h"
#include "engine/ui/scripted_ui.h"

namespace qov::engine {
namespace {

TEST(DefaultMessageBoxResult, IsTheDefaultButtonOfTheBox) {
  struct Case {
    std::uint32_t style;
    int expected;
  };
  const Case cases[] = {
      {kMbOk | kMbIconError, kIdOk},
      {kMbOkCancel, kIdOk},
      {kMbOkCancel | kMbDefButton2, kIdCancel},
      {kMbYesNo | kMbIconQuestion, kIdYes},
      {kMbYesNo | kMbDefButton2, kIdNo},
      {kMbYesNoCancel | kMbDefButton3, kIdCancel},
      {kMbAbortRetryIgnore, kIdAbort},
      {kMbAbortRetryIgnore | kMbDefButton2, kIdRetry},
      {kMbAbortRetryIgnore | kMbDefButton3, kIdIgnore},
      {kMbRetryCancel, kIdRetry},
      // A default button the box does not have falls back to the first.
      {kMbOk | kMbDefButton2, kIdOk},
      {kMbYesNo | kMbDefButton3, kIdYes},
  };
  for (const Case& c : cases) EXPECT_EQ(DefaultMessageBoxResult(c.style), c.expected) << c.style;
}

TEST(CurrentUi, IsHeadlessUntilAPortIsInstalledAndScopesRestoreThePrevious) {
  EXPECT_NE(dynamic_cast<HeadlessUi*>(&CurrentUi()), nullptr);
  auto outer = std::make_shared<ScriptedUi>();
  {
    ScopedUi scopedOuter(outer);
    EXPECT_EQ(&CurrentUi(), outer.get());
    auto inner = std::make_shared<ScriptedUi>();
    {
      ScopedUi scopedInner(inner);
      CurrentUi().ProcessMessages();
    }
    EXPECT_EQ(&CurrentUi(), outer.get());
    EXPECT_EQ(inner->CallNames(), std::vector<std::string>{"ProcessMessages"});
    EXPECT_TRUE(outer->Calls().empty());
  }
  EXPECT_NE(dynamic_cast<HeadlessUi*>(&CurrentUi()), nullptr);
}

}  // namespace
}  // namespace qov::engine
