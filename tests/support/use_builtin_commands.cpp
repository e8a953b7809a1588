// Test programs that run or check scripts in-process get the built-in commands, as the setup
// program's main hands them to the run.

#include <gtest/gtest.h>

#include "commands/builtin_commands.h"

namespace {

class TBuiltInCommandsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { qov::engine::UseCommands(qov::engine::BuiltInCommandSet()); }
};

// Registered before main; set up when the tests start, after every table is initialised.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new TBuiltInCommandsEnvironment);

}  // namespace
