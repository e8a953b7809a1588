#pragma once
// The machine the pin tests pin on: one program and a shortcut to it on the public desktop.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/prefix/prefix.h"
#include "platform/shelllink/shell_link.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions {

inline constexpr const char* kShortcut = "C:\\Users\\Public\\Desktop\\Acme Tool.lnk";
inline constexpr const char* kTarget = "C:\\Program Files\\Acme\\acme.exe";

class AcmeShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Prefix::Current().EnsureLayout();
    qov::testing::WriteFile(prefix_.Root() / "drive_c/Program Files/Acme/acme.exe", "MZ");
    std::filesystem::create_directories(prefix_.Root() / "drive_c/Users/Public/Desktop");
    platform::ShellLink link;
    link.target = kTarget;
    ASSERT_EQ(platform::SaveShellLink(kShortcut, link), platform::kErrorSuccess);
  }

  qov::testing::ScopedPrefix prefix_;
};

}  // namespace qov::actions
