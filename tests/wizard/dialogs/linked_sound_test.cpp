// The sound module the program carries loads from its image and offers its functions.

#include "wizard/dialogs/linked_sound.h"

#include <gtest/gtest.h>

namespace qov::wizard {
namespace {

TEST(LinkedSound, TheCarriedModuleLoadsWithItsFunctions) {
  const TSoundModule& module = SoundModule();
  EXPECT_EQ(module.LoadError, "");
  EXPECT_NE(module.HasOutput, nullptr);
  EXPECT_NE(module.Play, nullptr);
}

}  // namespace
}  // namespace qov::wizard
