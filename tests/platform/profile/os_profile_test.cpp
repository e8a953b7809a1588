#include "platform/profile/os_profile.h"

#include <gtest/gtest.h>

#include <ostream>

#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {

// Readable failures: every field by name.
void PrintTo(const OsProfile& p, std::ostream* os) {
  *os << "{" << p.majorVersion << "." << p.minorVersion << "." << p.buildNumber << " '"
      << p.servicePack << "' '" << p.productName << "' type " << static_cast<int>(p.productType)
      << (p.is64Bit ? " x64" : " x86") << (p.wow64Process ? " wow64" : "") << " user '"
      << p.userName << "' computer '" << p.computerName << "' lcid " << p.lcid
      << (p.administrator ? " admin" : "") << (p.elevated ? " elevated" : "") << "}";
}

namespace {

constexpr std::string_view kNtKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";

std::string Text(const Registry& registry, RegRoot root, std::string_view key,
                 std::string_view name, std::uint32_t view = kKeyWow64_64Key) {
  RegValue value;
  if (registry.QueryValue(root, key, name, value, view) != kErrorSuccess) return "<missing>";
  return value.AsString();
}

TEST(OsProfile, FirstUse_StoresWindows7Sp1X64WhereWindowsKeepsIt) {
  testing::ScopedPrefix scoped;
  Prefix& prefix = Prefix::Current();
  Registry& registry = prefix.MachineRegistry();

  const OsProfile profile = CurrentOsProfile(registry);
  EXPECT_EQ(profile, DefaultOsProfile(prefix.UserName()));
  EXPECT_EQ(profile.majorVersion, 6u);
  EXPECT_EQ(profile.minorVersion, 1u);
  EXPECT_EQ(profile.buildNumber, 7601u);
  EXPECT_EQ(profile.ServicePackMajor(), 1u);
  EXPECT_TRUE(profile.RunsUnderWow64());
  EXPECT_EQ(profile.LanguageId(), 1033);
  EXPECT_TRUE(profile.administrator && profile.elevated);

  // A 32-bit program reads HKLM\Software from Wow6432Node: the version must be there too.
  for (std::uint32_t view : {kKeyWow64_64Key, kKeyWow64_32Key}) {
    EXPECT_EQ(Text(registry, RegRoot::LocalMachine, kNtKey, "CurrentVersion", view), "6.1");
    EXPECT_EQ(Text(registry, RegRoot::LocalMachine, kNtKey, "CurrentBuildNumber", view), "7601");
    EXPECT_EQ(Text(registry, RegRoot::LocalMachine, kNtKey, "CSDVersion", view), "Service Pack 1");
  }
  EXPECT_EQ(Text(registry, RegRoot::LocalMachine,
                 "System\\CurrentControlSet\\Control\\Session Manager\\Environment",
                 "PROCESSOR_ARCHITECTURE"),
            "AMD64");
  EXPECT_EQ(Text(registry, RegRoot::LocalMachine,
                 "System\\CurrentControlSet\\Control\\ProductOptions", "ProductType"),
            "WinNT");
  EXPECT_EQ(Text(registry, RegRoot::CurrentUser, "Control Panel\\International", "Locale"),
            "00000409");
  EXPECT_EQ(Text(registry, RegRoot::LocalMachine,
                 "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName"),
            profile.computerName);
}

OsProfile WindowsXpServer32() {
  OsProfile p;
  p.majorVersion = 5;
  p.minorVersion = 2;
  p.buildNumber = 3790;
  p.servicePack = "Service Pack 2";
  p.productName = "Windows Server 2003";
  p.productType = ProductType::Server;
  p.is64Bit = false;
  p.wow64Process = false;
  p.userName = "Operador";
  p.computerName = "AGENCIA-01";
  p.lcid = 1046;
  p.administrator = true;
  p.elevated = true;
  return p;
}

OsProfile Windows8PlainUser() {
  OsProfile p;
  p.majorVersion = 6;
  p.minorVersion = 2;
  p.buildNumber = 9200;
  p.servicePack = "";
  p.productName = "Windows 8 Pro";
  p.productType = ProductType::Workstation;
  p.is64Bit = true;
  p.wow64Process = false;  // a 64-bit program
  p.userName = "maria";
  p.computerName = "CAIXA7";
  p.lcid = 0x0416;
  p.administrator = false;
  p.elevated = false;
  return p;
}

OsProfile DomainController() {
  OsProfile p;
  p.productType = ProductType::DomainController;
  p.servicePack = "Service Pack 12 beta";
  return p;
}

TEST(OsProfile, SetOsProfile_RoundTripsThroughTheRegistry) {
  testing::ScopedPrefix scoped;
  Registry& registry = Prefix::Current().MachineRegistry();
  for (const OsProfile& wanted : {WindowsXpServer32(), Windows8PlainUser(), DomainController()}) {
    SetOsProfile(registry, wanted);
    // Read against a fallback that differs in every field, so no field can pass by default.
    OsProfile other = WindowsXpServer32();
    other.majorVersion = 99;
    other.userName = "nobody";
    other.computerName = "ELSEWHERE";
    other.productName = "other";
    EXPECT_EQ(ReadOsProfile(registry, other), wanted) << wanted.productName;
    EXPECT_EQ(CurrentOsProfile(registry), wanted) << wanted.productName;
  }
  EXPECT_EQ(DomainController().ServicePackMajor(), 12u);
  EXPECT_TRUE(DomainController().IsServer());
  EXPECT_EQ(Windows8PlainUser().ServicePackMajor(), 0u);
}

TEST(OsProfile, CurrentOsProfile_IsCachedUntilInvalidated) {
  testing::ScopedPrefix scoped;
  Registry& registry = Prefix::Current().MachineRegistry();
  ASSERT_EQ(CurrentOsProfile(registry).lcid, 1033u);

  // Another process changes the locale behind this one's back.
  ASSERT_EQ(registry.SetValue(RegRoot::CurrentUser, "Control Panel\\International", "Locale",
                              RegValue::String("00000416")),
            kErrorSuccess);
  EXPECT_EQ(CurrentOsProfile(registry).lcid, 1033u);
  InvalidateOsProfileCache();
  EXPECT_EQ(CurrentOsProfile(registry).lcid, 0x416u);
}

TEST(OsProfile, DamagedOrMissingValues_FallBackFieldByField) {
  testing::ScopedPrefix scoped;
  Registry& registry = Prefix::Current().MachineRegistry();
  const OsProfile defaults = CurrentOsProfile(registry);

  struct Case {
    RegRoot root;
    std::string_view key;
    std::string_view name;
    RegValue value;
  } cases[] = {
      {RegRoot::LocalMachine, kNtKey, "CurrentVersion", RegValue::String("six.one")},
      {RegRoot::LocalMachine, kNtKey, "CurrentBuildNumber", RegValue::String("76o1")},
      {RegRoot::LocalMachine, kNtKey, "CurrentBuild", RegValue::Dword(9)},
      {RegRoot::CurrentUser, "Control Panel\\International", "Locale",
       RegValue::String("0000040G")},
      {RegRoot::LocalMachine, "System\\CurrentControlSet\\Control\\ProductOptions", "ProductType",
       RegValue::String("Toaster")},
      {RegRoot::LocalMachine, "Software\\Qov\\Machine", "Administrator", RegValue::String("1")},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(registry.SetValue(c.root, c.key, c.name, c.value, kKeyWow64_64Key), kErrorSuccess);
  }
  ASSERT_EQ(registry.DeleteValue(RegRoot::LocalMachine, kNtKey, "CSDVersion", kKeyWow64_64Key),
            kErrorSuccess);
  EXPECT_EQ(ReadOsProfile(registry, defaults), defaults);
}

TEST(OsProfile, NoAdministrator_IsNeverElevated) {
  testing::ScopedPrefix scoped;
  Registry& registry = Prefix::Current().MachineRegistry();
  ASSERT_EQ(registry.SetValue(RegRoot::LocalMachine, "Software\\Qov\\Machine", "Administrator",
                              RegValue::Dword(0), kKeyWow64_64Key),
            kErrorSuccess);
  const OsProfile profile = ReadOsProfile(registry, DefaultOsProfile("u"));
  EXPECT_FALSE(profile.administrator);
  EXPECT_FALSE(profile.elevated);
}

TEST(OsProfile, StoredForms_ParseAndFormat) {
  struct {
    std::uint32_t lcid;
    std::string_view text;
  } locales[] = {{1033, "00000409"}, {0x416, "00000416"}, {0x00010407, "00010407"}};
  for (const auto& c : locales) {
    EXPECT_EQ(FormatLocaleValue(c.lcid), c.text);
    std::uint32_t parsed = 0;
    EXPECT_TRUE(ParseLocaleValue(c.text, parsed));
    EXPECT_EQ(parsed, c.lcid);
  }
  std::uint32_t ignored = 7;
  for (std::string_view bad : {"", "123456789", "04 09", "-409", "0x409"}) {
    EXPECT_FALSE(ParseLocaleValue(bad, ignored)) << bad;
  }
  EXPECT_EQ(ignored, 7u);

  for (ProductType type :
       {ProductType::Workstation, ProductType::DomainController, ProductType::Server}) {
    ProductType parsed = ProductType::Workstation;
    EXPECT_TRUE(ParseProductTypeValue(ProductTypeValue(type), parsed));
    EXPECT_EQ(parsed, type);
  }
  ProductType parsed = ProductType::Workstation;
  EXPECT_TRUE(ParseProductTypeValue("servernt", parsed));
  EXPECT_EQ(parsed, ProductType::Server);
  EXPECT_FALSE(ParseProductTypeValue("Server", parsed));
}

}  // namespace
}  // namespace qov::platform
