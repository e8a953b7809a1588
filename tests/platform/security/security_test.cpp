#include "platform/security/security.h"

#include <gtest/gtest.h>

#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

using qov::testing::ScopedPrefix;

class SecurityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(prefix_.Root() / "drive_c" / "Data" / "Sub");
    Prefix::Current().EnsureLayout();
    ASSERT_EQ(MachineRegistry().CreateKey(RegRoot::LocalMachine, "Software\\Acme"), kErrorSuccess);
    ASSERT_EQ(
        MachineRegistry().CreateKey(
            RegRoot::LocalMachine, "System\\CurrentControlSet\\Services\\AcmeSvc", kKeyWow64_64Key),
        kErrorSuccess);
  }
  ScopedPrefix prefix_;
};

TEST_F(SecurityTest, AnObjectWithoutAListInheritsOneThatIsNotOpenToEveryone) {
  AccessList list;
  bool inherited = false;
  ASSERT_EQ(GetAccessList(SecurityObjectKind::File, "c:\\data", list, inherited), kErrorSuccess);
  EXPECT_TRUE(inherited);
  EXPECT_EQ(list, InheritedAccessList());
  for (const auto& entry : list) EXPECT_NE(entry.sid, kSidEveryone);
}

TEST_F(SecurityTest, SetListIsKeptPerObjectAndResetGoesBackToTheInheritedOne) {
  const AccessList granted = {
      {"S-1-1-0", kFileAllAccess, kObjectInheritAce | kContainerInheritAce}};
  struct Case {
    SecurityObjectKind kind;
    const char* setName;
    const char* readName;  // another spelling of the same object
  } cases[] = {
      {SecurityObjectKind::File, "C:\\Data\\Sub", "c:\\DATA\\sub\\"},
      {SecurityObjectKind::RegistryKey, "HKLM\\Software\\Acme",
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\acme"},
      {SecurityObjectKind::Service, "AcmeSvc", "acmesvc"},
      {SecurityObjectKind::Printer, "Office Printer", "OFFICE PRINTER"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(SetAccessList(c.kind, c.setName, granted), kErrorSuccess) << c.setName;
    AccessList list;
    bool inherited = true;
    ASSERT_EQ(GetAccessList(c.kind, c.readName, list, inherited), kErrorSuccess) << c.readName;
    EXPECT_FALSE(inherited);
    EXPECT_EQ(list, granted) << c.readName;
    ASSERT_EQ(SetAccessList(c.kind, c.setName, {}), kErrorSuccess);
    ASSERT_EQ(GetAccessList(c.kind, c.readName, list, inherited), kErrorSuccess);
    EXPECT_FALSE(inherited);
    EXPECT_TRUE(list.empty()) << "an empty explicit list grants nobody: " << c.setName;
    ASSERT_EQ(ResetAccessList(c.kind, c.setName), kErrorSuccess);
    ASSERT_EQ(GetAccessList(c.kind, c.readName, list, inherited), kErrorSuccess);
    EXPECT_TRUE(inherited);
    EXPECT_EQ(list, InheritedAccessList());
  }
  // The file's list did not leak onto its parent.
  AccessList parent;
  bool inherited = false;
  ASSERT_EQ(GetAccessList(SecurityObjectKind::File, "C:\\Data", parent, inherited), kErrorSuccess);
  EXPECT_TRUE(inherited);
}

TEST_F(SecurityTest, MissingObjectsAreErrors) {
  AccessList list;
  bool inherited = false;
  EXPECT_EQ(GetAccessList(SecurityObjectKind::File, "C:\\Nowhere", list, inherited),
            kErrorFileNotFound);
  EXPECT_EQ(SetAccessList(SecurityObjectKind::RegistryKey, "HKLM\\Software\\Nowhere", {}),
            kErrorFileNotFound);
  EXPECT_EQ(SetAccessList(SecurityObjectKind::RegistryKey, "HKXX\\Software", {}),
            kErrorInvalidParameter);
  EXPECT_EQ(SetAccessList(SecurityObjectKind::Service, "NoSuchService", {}),
            kErrorServiceDoesNotExist);
  EXPECT_EQ(SetAccessList(SecurityObjectKind::Share, "NoShare", {}), kNerrNetNameNotFound);
  EXPECT_EQ(SetAccessList(SecurityObjectKind::Printer, "", {}), kErrorInvalidPrinterName);
}

TEST_F(SecurityTest, SharesAreAddedOnceReadAndDeleted) {
  ShareInfo share{"Data", "c:\\data", "the data", -1, 255};
  ASSERT_EQ(NetShareAdd("", share), kErrorSuccess);
  EXPECT_EQ(NetShareAdd("", {"DATA", "C:\\Data\\Sub", "", -1, 0}), kNerrDuplicateShare);
  EXPECT_EQ(NetShareAdd("", {"Gone", "C:\\Nowhere", "", -1, 0}), kNerrUnknownDevDir);
  EXPECT_EQ(NetShareAdd("\\\\OTHER", {"Remote", "C:\\Data", "", -1, 0}), kNerrInvalidComputer);
  ShareInfo read;
  ASSERT_EQ(NetShareGetInfo("", "data", read), kErrorSuccess);
  EXPECT_EQ(read.name, "Data");
  EXPECT_EQ(read.path, "C:\\Data");
  EXPECT_EQ(read.remark, "the data");
  EXPECT_EQ(read.maxUses, -1);
  EXPECT_EQ(read.permissions, 255u);
  EXPECT_EQ(NetShareEnum("").size(), 1u);
  ASSERT_EQ(NetShareDel("", "DATA"), kErrorSuccess);
  EXPECT_EQ(NetShareDel("", "Data"), kNerrNetNameNotFound);
  EXPECT_EQ(NetShareGetInfo("", "Data", read), kNerrNetNameNotFound);
}

TEST_F(SecurityTest, ARecreatedShareDoesNotKeepTheOldSharesList) {
  ASSERT_EQ(NetShareAdd("", {"Data", "C:\\Data", "", -1, 255}), kErrorSuccess);
  ASSERT_EQ(SetAccessList(SecurityObjectKind::Share, "Data", {}), kErrorSuccess);
  ASSERT_EQ(NetShareDel("", "Data"), kErrorSuccess);
  ASSERT_EQ(NetShareAdd("", {"Data", "C:\\Data", "", -1, 255}), kErrorSuccess);
  AccessList list;
  bool inherited = false;
  ASSERT_EQ(GetAccessList(SecurityObjectKind::Share, "Data", list, inherited), kErrorSuccess);
  EXPECT_TRUE(inherited);
}

}  // namespace
}  // namespace qov::platform
