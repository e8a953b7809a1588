#include "platform/profile/machine_layout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

namespace fs = std::filesystem;

// Every key and value below the roots, as "root\key\name" -> type and bytes.
void Snapshot(const Registry& registry, RegRoot root, const std::string& key,
              std::map<std::string, RegValue>& out) {
  std::vector<RegNamedValue> values;
  if (registry.EnumValues(root, key, values, kKeyWow64_64Key) == kErrorSuccess) {
    for (auto& v : values) out[RootLongName(root) + "\\" + key + "\\" + v.name] = v.value;
  }
  std::vector<std::string> keys;
  if (registry.EnumKeys(root, key, keys, kKeyWow64_64Key) != kErrorSuccess) return;
  for (const auto& name : keys) {
    const std::string child = key.empty() ? name : key + "\\" + name;
    out[RootLongName(root) + "\\" + child + "\\"];  // the key itself
    Snapshot(registry, root, child, out);
  }
}

std::map<std::string, RegValue> SnapshotMachine(const Registry& registry) {
  std::map<std::string, RegValue> out;
  Snapshot(registry, RegRoot::LocalMachine, "", out);
  Snapshot(registry, RegRoot::CurrentUser, "", out);
  return out;
}

std::map<std::string, fs::perms> SnapshotFolders(const fs::path& root) {
  std::map<std::string, fs::perms> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    out[fs::relative(entry.path(), root).string()] = entry.status().permissions();
  }
  return out;
}

fs::path HostOf(const Prefix& prefix, std::string_view windowsPath) {
  std::string rest(windowsPath.substr(3));  // after "C:\"
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  return prefix.DriveC() / rest;
}

TEST(MachineLayout, FirstUse_CreatesTheSkeletonWithAPrivateTemp) {
  testing::ScopedPrefix scoped;
  Prefix& prefix = Prefix::Current();
  const std::string user = prefix.UserName();
  for (std::string_view folder :
       {"C:\\Windows\\System32", "C:\\Windows\\SysWOW64", "C:\\Program Files",
        "C:\\Program Files (x86)", "C:\\Program Files\\Common Files",
        "C:\\Program Files (x86)\\Common Files", "C:\\ProgramData", "C:\\Users\\Public"}) {
    EXPECT_TRUE(fs::is_directory(HostOf(prefix, folder))) << folder;
  }
  const fs::path home = prefix.DriveC() / "Users" / user;
  for (const char* below : {"AppData/Roaming", "AppData/Local", "AppData/Local/Temp", "Desktop"}) {
    EXPECT_TRUE(fs::is_directory(home / below)) << below;
  }
  struct stat info {};
  ASSERT_EQ(::stat((home / "AppData/Local/Temp").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(MachineLayout, SecondEnsureLayout_ChangesNothingAndKeepsEdits) {
  testing::ScopedPrefix scoped;
  Prefix& prefix = Prefix::Current();
  Registry& registry = prefix.MachineRegistry();
  // An installed program moved its files elsewhere, and the user loosened TEMP.
  ASSERT_EQ(registry.SetValue(RegRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
                              "ProgramFilesDir", RegValue::String("D:\\Apps"), kKeyWow64_64Key),
            kErrorSuccess);
  const auto registryBefore = SnapshotMachine(registry);
  const auto foldersBefore = SnapshotFolders(prefix.DriveC());
  ASSERT_GT(registryBefore.size(), 50u);

  prefix.EnsureLayout();
  Prefix::Reset();
  Prefix& reopened = Prefix::Current();  // lays out again on first use

  EXPECT_EQ(SnapshotMachine(reopened.MachineRegistry()), registryBefore);
  EXPECT_EQ(SnapshotFolders(reopened.DriveC()), foldersBefore);
}

TEST(MachineLayout, DeletedValuesAndFolders_AreRestored) {
  testing::ScopedPrefix scoped;
  Prefix& prefix = Prefix::Current();
  Registry& registry = prefix.MachineRegistry();
  const auto before = SnapshotMachine(registry);
  ASSERT_EQ(registry.DeleteTree(RegRoot::CurrentUser, "Environment"), kErrorSuccess);
  fs::remove_all(prefix.DriveC() / "Windows");

  prefix.EnsureLayout();
  EXPECT_EQ(SnapshotMachine(registry), before);
  EXPECT_TRUE(fs::is_directory(prefix.DriveC() / "Windows" / "SysWOW64"));
}

// A value the user wrote again under another case is the same value: the layout keeps its data
// and adds no second one.
TEST(MachineLayout, ValueInOtherCase_IsKeptNotRewritten) {
  testing::ScopedPrefix scoped;
  Prefix& prefix = Prefix::Current();
  Registry& registry = prefix.MachineRegistry();
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion";
  ASSERT_EQ(registry.DeleteValue(RegRoot::LocalMachine, key, "ProgramFilesDir", kKeyWow64_64Key),
            kErrorSuccess);
  ASSERT_EQ(registry.SetValue(RegRoot::LocalMachine, key, "PROGRAMFILESDIR",
                              RegValue::String("D:\\Apps"), kKeyWow64_64Key),
            kErrorSuccess);
  const auto before = SnapshotMachine(registry);

  prefix.EnsureLayout();

  EXPECT_EQ(SnapshotMachine(registry), before);
  EXPECT_EQ(registry.QueryText(RegRoot::LocalMachine, key, "ProgramFilesDir", kKeyWow64_64Key),
            "D:\\Apps");
}

TEST(MachineLayout, ExistingFolderInOtherCase_IsReusedNotDuplicated) {
  testing::ScopedPrefix scoped;
  fs::create_directories(scoped.Root() / "drive_c" / "windows" / "system32");
  Prefix& prefix = Prefix::Current();
  EXPECT_FALSE(fs::exists(prefix.DriveC() / "Windows"));
  EXPECT_TRUE(fs::is_directory(prefix.DriveC() / "windows" / "SysWOW64"));
  EXPECT_FALSE(fs::exists(prefix.DriveC() / "windows" / "System32"));
}

// With a folder there in several spellings, the layout completes the one spelt as written: the
// one the path mapper reaches when a program names the folder.
TEST(MachineLayout, FolderInSeveralSpellings_TheOneSpeltAsWrittenIsCompleted) {
  testing::ScopedPrefix scoped;
  for (const char* spelling : {"WindOWS", "wIndoWS", "WINDOWS", "Windows", "windows"}) {
    fs::create_directories(scoped.Root() / "drive_c" / spelling);
  }
  Prefix& prefix = Prefix::Current();
  fs::path system32;
  ASSERT_EQ(ToHostPath("C:\\Windows\\System32\\shdocvw.dll", system32), kErrorSuccess);
  EXPECT_TRUE(fs::is_regular_file(system32)) << system32;
  EXPECT_TRUE(fs::is_directory(prefix.DriveC() / "Windows" / "SysWOW64"));
  for (const char* other : {"WindOWS", "wIndoWS", "WINDOWS", "windows"}) {
    EXPECT_TRUE(fs::is_empty(prefix.DriveC() / other)) << other;
  }
}

TEST(MachineLayout, ThirtyTwoBitProfileStoredBeforeFirstUse_GetsA32BitMachine) {
  testing::ScopedPrefix scoped;
  {
    Prefix unlaid(scoped.Root());
    OsProfile profile = DefaultOsProfile("ana");
    profile.is64Bit = false;
    profile.wow64Process = false;
    SetOsProfile(unlaid.MachineRegistry(), profile);
  }
  Prefix& prefix = Prefix::Current();
  const Registry& registry = prefix.MachineRegistry();
  EXPECT_TRUE(fs::is_directory(prefix.DriveC() / "Users" / "ana" / "Desktop"));
  EXPECT_FALSE(fs::exists(prefix.DriveC() / "Windows" / "SysWOW64"));
  EXPECT_FALSE(fs::exists(prefix.DriveC() / "Program Files (x86)"));
  EXPECT_EQ(ShellFolderPath(registry, kCsidlProgramFiles, false), "C:\\Program Files");
  EXPECT_EQ(ShellFolderPath(registry, kCsidlProgramFilesX86, false), "C:\\Program Files");
  EXPECT_EQ(ShellFolderPath(registry, kCsidlSystemX86, false), "C:\\Windows\\system32");
  EXPECT_EQ(ShellFolderPath(registry, kCsidlAppData, false), "C:\\Users\\ana\\AppData\\Roaming");
}

TEST(MachineLayout, TheDotNetFrameworkThatTheSystemComesWith) {
  struct Case {
    const char* why;
    std::uint32_t major, minor;
    bool is64Bit;
    std::string root64, root32;  // "" for no Framework
  };
  const Case cases[] = {
      {"Windows 7 x64: both Framework folders", 6, 1, true,
       "C:\\Windows\\Microsoft.NET\\Framework64\\", "C:\\Windows\\Microsoft.NET\\Framework\\"},
      {"Windows 7 x86: one folder", 6, 1, false, "C:\\Windows\\Microsoft.NET\\Framework\\",
       "C:\\Windows\\Microsoft.NET\\Framework\\"},
      {"Vista came without 3.5", 6, 0, true, "", ""},
  };
  constexpr std::string_view kKey = "Software\\Microsoft\\.NETFramework";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testing::ScopedPrefix scoped;
    {
      Prefix unlaid(scoped.Root());
      OsProfile profile = DefaultOsProfile("ana");
      profile.majorVersion = c.major;
      profile.minorVersion = c.minor;
      profile.is64Bit = c.is64Bit;
      profile.wow64Process = c.is64Bit;
      SetOsProfile(unlaid.MachineRegistry(), profile);
    }
    const Registry& registry = Prefix::Current().MachineRegistry();
    for (const auto& [view, root] :
         {std::pair{kKeyWow64_64Key, c.root64}, std::pair{kKeyWow64_32Key, c.root32}}) {
      EXPECT_EQ(registry.QueryText(RegRoot::LocalMachine, kKey, "InstallRoot", view).value_or(""),
                root);
      EXPECT_EQ(
          registry
              .QueryText(RegRoot::LocalMachine, std::string(kKey) + "\\Policy\\v2.0", "50727", view)
              .value_or(""),
          root.empty() ? "" : "50727-50727");
    }
  }
}

TEST(MachineLayout, ShellFolderPath_OnTheDefaultMachine) {
  testing::ScopedPrefix scoped;
  Prefix& prefix = Prefix::Current();
  const Registry& registry = prefix.MachineRegistry();
  const std::string home = "C:\\Users\\" + prefix.UserName();
  struct {
    int csidl;
    bool wow64;
    std::optional<std::string> path;
  } cases[] = {
      {kCsidlProgramFiles, true, "C:\\Program Files (x86)"},
      {kCsidlProgramFiles, false, "C:\\Program Files"},
      {kCsidlProgramFilesCommon, true, "C:\\Program Files (x86)\\Common Files"},
      {kCsidlProgramFilesCommon, false, "C:\\Program Files\\Common Files"},
      {kCsidlProgramFilesX86, false, "C:\\Program Files (x86)"},
      {kCsidlSystem, true, "C:\\Windows\\system32"},
      {kCsidlSystemX86, false, "C:\\Windows\\SysWOW64"},
      {kCsidlLocalAppData, true, home + "\\AppData\\Local"},
      {kCsidlAppData | 0x8000, true, home + "\\AppData\\Roaming"},  // CSIDL_FLAG_CREATE
      {kCsidlDesktop, true, home + "\\Desktop"},
      {kCsidlProfile, true, home},
      {kCsidlPrograms, true, home + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
      {kCsidlCommonAppData, true, "C:\\ProgramData"},
      {kCsidlCommonDesktopDirectory, true, "C:\\Users\\Public\\Desktop"},
      {0x7F, true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShellFolderPath(registry, c.csidl, c.wow64), c.path) << c.csidl << " " << c.wow64;
  }
}

TEST(MachineLayout, ShellFolderPath_ExpandsUserShellFoldersAndFallsBackToShellFolders) {
  testing::ScopedPrefix scoped;
  Registry& registry = Prefix::Current().MachineRegistry();
  const std::string userShell =
      "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  ASSERT_EQ(registry.SetValue(RegRoot::CurrentUser, userShell, "Personal",
                              RegValue::String("%HOMEDRIVE%\\Docs\\%NOSUCHVAR%\\x%", kRegExpandSz)),
            kErrorSuccess);
  EXPECT_EQ(ShellFolderPath(registry, kCsidlPersonal, true), "C:\\Docs\\%NOSUCHVAR%\\x%");

  ASSERT_EQ(registry.DeleteValue(RegRoot::CurrentUser, userShell, "Personal"), kErrorSuccess);
  ASSERT_EQ(
      registry.SetValue(RegRoot::CurrentUser,
                        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                        "Personal", RegValue::String("E:\\Meus Documentos")),
      kErrorSuccess);
  EXPECT_EQ(ShellFolderPath(registry, kCsidlPersonal, true), "E:\\Meus Documentos");
}

}  // namespace
}  // namespace qov::platform
