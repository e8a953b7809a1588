// WOW64 redirection of System32 in the path mapping.

#include "platform/files/fs_redirection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

namespace fs = std::filesystem;

class FsRedirection : public ::testing::Test {
 protected:
  FsRedirection() { SetFsRedirectionWindowsFolder("C:\\Windows"); }
  ~FsRedirection() override { SetFsRedirectionWindowsFolder(""); }

  fs::path Host(const std::string& windowsPath, std::string* normalized = nullptr) {
    fs::path host;
    EXPECT_EQ(ToHostPath(windowsPath, host, normalized), kErrorSuccess) << windowsPath;
    return host;
  }
  fs::path Windows() { return Prefix::Current().DriveC() / "Windows"; }

  testing::ScopedPrefix prefix_;
};

TEST_F(FsRedirection, System32MapsToSysWow64ButForTheSharedFolders) {
  const struct {
    const char* path;
    const char* lands;  // below C:\Windows on the host
  } cases[] = {
      {"C:\\Windows\\System32\\a.dll", "SysWOW64/a.dll"},
      {"c:/windows/system32", "SysWOW64"},
      {"C:\\Windows\\System32\\drivers\\etc\\hosts", "System32/drivers/etc/hosts"},
      {"C:\\Windows\\System32\\drivers\\x.sys", "SysWOW64/drivers/x.sys"},
      {"C:\\Windows\\System32\\spool\\x", "System32/spool/x"},
      {"C:\\Windows\\System32\\catroot2", "System32/catroot2"},
      {"C:\\Windows\\SysWOW64\\b.dll", "SysWOW64/b.dll"},
      {"C:\\Windows\\System32x\\c", "System32x/c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Host(c.path), Windows() / c.lands) << c.path;
  }
  EXPECT_EQ(Host("C:\\System32\\a"), Prefix::Current().DriveC() / "System32" / "a");
  // The program keeps seeing the name it used.
  std::string normalized;
  Host("C:\\Windows\\System32\\a.dll", &normalized);
  EXPECT_EQ(normalized, "C:\\Windows\\System32\\a.dll");
}

// A file read by its System32 path is the SysWOW64 one, where that path names a file as spelled
// and where it names one in another case.
TEST_F(FsRedirection, AFileReadThroughSystem32IsTheRedirectedOne) {
  fs::create_directories(Windows() / "System32");
  fs::create_directories(Windows() / "SysWOW64");
  testing::WriteFile(Windows() / "System32" / "a.ini", "native");
  testing::WriteFile(Windows() / "SysWOW64" / "a.ini", "redirected");
  for (const char* path : {"C:\\Windows\\System32\\a.ini", "c:\\WINDOWS\\system32\\A.INI"}) {
    std::string bytes;
    ASSERT_EQ(ReadWholeFile(path, bytes), kErrorSuccess) << path;
    EXPECT_EQ(bytes, "redirected") << path;
  }
}

// A name below a folder maps next to the folder's host path exactly when the answer is false.
TEST_F(FsRedirection, RedirectionReachesBelowTheFoldersOnTheWayToSystem32AndInIt) {
  const struct {
    const char* folder;
    bool reaches;
  } cases[] = {
      {"C:\\", true},
      {"C:\\Windows", true},
      {"c:/windows/system32", true},
      {"C:\\Windows\\System32\\drivers", true},
      {"C:\\WINDOWS\\SYSTEM32\\drivers\\etc", true},
      {"C:\\Windows\\SysWOW64", false},
      {"C:\\Windows\\System32x", false},
      {"C:\\Program Files\\App", false},
      {"D:\\Windows\\System32", false},
      {"C:\\Windows\\Sys|tem32", true},  // does not parse
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RedirectionReachesBelow(c.folder), c.reaches) << c.folder;
  }
  // Checked against the mapping: where it is false, a child lands next to its folder.
  for (const char* folder : {"C:\\Windows\\SysWOW64", "C:\\Program Files\\App"}) {
    EXPECT_EQ(Host(std::string(folder) + "\\x"), Host(folder) / "x") << folder;
  }
  EXPECT_NE(Host("C:\\Windows\\System32\\drivers\\etc"),
            Host("C:\\Windows\\System32\\drivers") / "etc");
  // A thread that switched redirection off maps every name next to its folder.
  std::uintptr_t old = 0;
  ASSERT_TRUE(Wow64DisableWow64FsRedirection(old));
  EXPECT_FALSE(RedirectionReachesBelow("C:\\Windows\\System32"));
  Wow64RevertWow64FsRedirection(old);
}

TEST_F(FsRedirection, DisableIsPerThreadAndRevertRestoresThePreviousState) {
  std::uintptr_t outer = 0;
  ASSERT_TRUE(Wow64DisableWow64FsRedirection(outer));
  EXPECT_EQ(Host("C:\\Windows\\System32\\a"), Windows() / "System32" / "a");
  fs::path other;
  std::thread([&] { other = Host("C:\\Windows\\System32\\a"); }).join();
  EXPECT_EQ(other, Windows() / "SysWOW64" / "a");

  // Nested: the inner revert leaves the outer disable in force.
  std::uintptr_t inner = 0;
  ASSERT_TRUE(Wow64DisableWow64FsRedirection(inner));
  ASSERT_TRUE(Wow64RevertWow64FsRedirection(inner));
  EXPECT_FALSE(FsRedirectedOnThisThread());
  ASSERT_TRUE(Wow64RevertWow64FsRedirection(outer));
  EXPECT_TRUE(FsRedirectedOnThisThread());
  EXPECT_EQ(Host("C:\\Windows\\System32\\a"), Windows() / "SysWOW64" / "a");
}

TEST_F(FsRedirection, AProcessWithoutRedirectionMapsAsWritten) {
  SetFsRedirectionWindowsFolder("");
  EXPECT_FALSE(FsRedirectionEnabled());
  std::uintptr_t old = 0;
  EXPECT_FALSE(Wow64DisableWow64FsRedirection(old));
  EXPECT_EQ(Host("C:\\Windows\\System32\\a"), Windows() / "System32" / "a");
}

}  // namespace
}  // namespace qov::platform
