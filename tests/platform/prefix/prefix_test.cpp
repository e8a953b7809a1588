#include "platform/prefix/prefix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/files/temp_folder.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

// Sets QOV_PREFIX and the umask for one test; puts both back.
class PrefixAt {
 public:
  PrefixAt(const std::filesystem::path& root, mode_t mask) : oldMask_(::umask(mask)) {
    ::setenv("QOV_PREFIX", root.c_str(), 1);
    Prefix::Reset();
  }
  ~PrefixAt() {
    Prefix::Reset();
    ::umask(oldMask_);
  }

 private:
  qov::testing::ScopedPrefix restoresTheVariable_;
  mode_t oldMask_;
};

TEST(Prefix, RootItCreatesIsPrivateWhateverTheUmask) {
  qov::testing::TempDir dir;
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    const auto root = dir.Path() / ("parent" + std::to_string(mask)) / "prefix";
    {
      const PrefixAt prefix(root, mask);
      EXPECT_EQ(Prefix::Current().Root(), root);
    }
    struct stat info {};
    ASSERT_EQ(::stat(root.c_str(), &info), 0) << mask;
    EXPECT_EQ(info.st_mode & 07777, 0700u) << "umask " << mask;
    EXPECT_TRUE(std::filesystem::is_directory(root / "drive_c")) << mask;
  }
}

TEST(Prefix, RootThatExistsKeepsItsMode) {
  qov::testing::TempDir dir;
  const auto root = dir.Path() / "shared";
  std::filesystem::create_directory(root);
  ::chmod(root.c_str(), 0750);
  {
    const PrefixAt prefix(root, 022);
    Prefix::Current();
  }
  struct stat info {};
  ASSERT_EQ(::stat(root.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);
}

// A user's name is a folder of C:\Users: QOV_USER naming a path (or what no Windows name holds)
// is refused, and nothing is laid out for it anywhere.
TEST(Prefix, UserNameIsOnePathComponent) {
  const struct {
    const char* user;
    bool taken;
  } cases[] = {
      {"../../../x", false}, {"a/b", false},  {"a\\b", false},     {"..", false},
      {"C:x", false},        {"x\ty", false}, {"Ana Maria", true}, {"ana.maria", true},
      // Device names, which Windows never takes for a folder.
      {"CON", false},        {"aux", false},  {"Nul.txt", false},  {"COM1", false},
      {"lpt9 ", false},      {"COM0", true},  {"CONSOLE", true},   {"Auxiliar", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    qov::testing::TempDir dir;
    const auto root = dir.Path() / "prefix";
    ::setenv("QOV_USER", c.user, 1);
    {
      const PrefixAt prefix(root, 022);
      if (c.taken) {
        EXPECT_EQ(Prefix::Current().UserName(), c.user);
        EXPECT_TRUE(std::filesystem::is_directory(root / "drive_c" / "Users" / c.user / "AppData"));
      } else {
        EXPECT_THROW(Prefix::Current(), std::runtime_error);
      }
    }
    ::unsetenv("QOV_USER");
    EXPECT_EQ(IsUserName(c.user), c.taken);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "x")) << "a profile out of the prefix";
  }
}

// A TEMP folder that is a link out of the prefix (to a shared folder of mode 1777, say) is not
// the prefix's own: laying the prefix out leaves its mode alone and the run refuses to use it.
TEST(Prefix, TempThatIsALinkOutOfThePrefixKeepsItsModeAndIsRefused) {
  qov::testing::TempDir dir;
  const auto root = dir.Path() / "prefix";
  const auto shared = dir.Path() / "shared";
  std::filesystem::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  {
    const PrefixAt prefix(root, 022);
    const std::string user = Prefix::Current().UserName();
    const auto temp = Prefix::Current().DriveC() / "Users" / user / "AppData" / "Local" / "Temp";
    std::filesystem::remove(temp);
    std::filesystem::create_directory_symlink(shared, temp);
    Prefix::Reset();
    Prefix::Current();  // lays the prefix out again
    EXPECT_THROW(UserTempFolderHost(), std::filesystem::filesystem_error);
  }
  struct stat info {};
  ASSERT_EQ(::stat(shared.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 01777u);
}

}  // namespace
}  // namespace qov::platform
