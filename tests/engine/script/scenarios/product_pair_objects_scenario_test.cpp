// Two products in one prefix, on every pair of roads (own or package for each), that make one
// object of the machine each: a service of one name, an ODBC driver, a data source of one name, a
// counted shared file, a value and an INI key that each writes its own name into, a folder, a
// folder one installs into inside the other's, a Start-menu folder each puts a shortcut in, an IIS
// site of one id, a virtual folder of one name in it, and a property of the site that each writes
// its own name into. What both make stays while either is listed, in either removal order, holding
// what the one still listed wrote, and goes with the last one; a product that would change what
// the other made fails whole and leaves it as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/process/launcher.h"
#include "tests/engine/script/scenarios/product_life.h"

namespace qov::engine::life {
namespace {

using platform::RegRoot;
using qov::testing::MachineSnapshot;

constexpr int kFailed = qov::testing::kRolledBackInstallExit;
constexpr const char* kServiceKey = "System\\CurrentControlSet\\Services\\DemoSvc";
constexpr const char* kCommonProgramFolder = "C:\\Program Files\\Common Files\\DemoSvc";
constexpr const char* kDriverFolder = "C:\\Program Files\\Common Files\\Shop";
constexpr const char* kDriverKey = "SOFTWARE\\ODBC\\ODBCINST.INI\\Shop Driver";
constexpr const char* kDataSourceKey = "SOFTWARE\\ODBC\\ODBC.INI\\ShopData";
constexpr const char* kSharedFolder = "C:\\Program Files\\Common Files\\Shared";
constexpr const char* kVendorKey = "Software\\SharedVendor";
constexpr const char* kSuiteIni = "C:\\Windows\\suite.ini";
constexpr const char* kSuiteBin = "C:\\Suite\\bin";
constexpr const char* kSuite = "C:\\Suite";
constexpr const char* kSuiteData = "C:\\Suite\\data";
constexpr const char* kSuiteMenu =
    "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Suite";
constexpr const char* kAppHostConfig =
    "C:\\Windows\\System32\\inetsrv\\config\\applicationHost.config";
constexpr const char* kMetaBase = "C:\\Windows\\System32\\inetsrv\\MetaBase.xml";

const Product kB = {"{1B2C3D4E-0000-4000-8000-0000000000C1}",
                    "{1B2C3D4E-0000-4000-8000-0000000000C2}", "Other Test",
                    "C:\\Program Files\\Other", "Software\\Other"};

// The service DemoSvc, its program the group's app.txt in `folder`.
std::string InstallService(const std::string& folder) {
  return GroupStatement("Install Service",
                        {"app.txt", folder, "FALSE|", "DemoSvc", "Demo Service", "Runs the demo",
                         "0", "FALSE", "", "", "1", "1", "", "", "-run"},
                        kGroup);
}

// The driver Shop Driver, its library the common group's common.dll in the common folder (the
// generic setup writes its data sources).
std::string InstallDriver() {
  return GroupStatement("Install ODBC Driver",
                        {"Shop Driver", "common.dll", "FALSE|", kDriverFolder, "", "APILevel=1"},
                        kCommonGroup);
}

// What a row's check sees of the machine, by Windows paths: a file's text ("" when it is missing),
// and whether a folder is there.
struct Look {
  std::function<std::string(const std::string&)> read;
  std::function<bool(const std::string&)> isFolder;
};

// What one row makes both products do, and how the second product's install ends.
struct ObjectRow {
  const char* name;
  std::function<std::vector<std::string>(const Product&)> more;
  // The object while `users` products are listed, `holder` (a product's name) the one whose
  // write it holds.
  std::function<void(const Look& look, std::uint32_t users, const std::string& holder)> expectThere;
  bool secondFails = false;
  // The products' file tables have kCommonGroup.
  bool common = false;
  // The machine has IIS of this version (with no configuration file yet), 0 for none.
  unsigned iis = 0;
};

// A value of the HKLM (or `root`) key in either registry view (the view a road writes depends on
// its installer).
std::optional<platform::RegValue> MachineValue(const std::string& key, const std::string& name,
                                               RegRoot root = RegRoot::LocalMachine) {
  for (const std::uint32_t view : {platform::kKeyWow64_32Key, platform::kKeyWow64_64Key}) {
    platform::RegValue value;
    if (platform::MachineRegistry().QueryValue(root, key, name, value, view) ==
        platform::kErrorSuccess) {
      return value;
    }
  }
  return std::nullopt;
}

void ExpectDriver(const Look& look, std::uint32_t users) {
  const std::optional<platform::RegValue> count = MachineValue(kDriverKey, "UsageCount");
  ASSERT_TRUE(count.has_value()) << "the driver went";
  EXPECT_EQ(count->AsDword(), users);
  EXPECT_EQ(look.read(std::string(kDriverFolder) + "\\common.dll"), "common")
      << "the driver's file went";
}

void PrintTo(const ObjectRow& row, std::ostream* out) { *out << row.name; }

std::optional<std::string> ServiceImage() {
  return platform::MachineRegistry().QueryText(RegRoot::LocalMachine, kServiceKey, "ImagePath",
                                               platform::kKeyWow64_64Key);
}

// The site Shop, id 3, of the same settings in both products.
std::string CreateSite() {
  return Statement("Create IIS Site", {"Shop", "3", "", "shop.example", "8080", "", "120", "TRUE",
                                       "TRUE", "FALSE", "FALSE", "TRUE", "FALSE", "10", "1"});
}

// The virtual folder Afolder of the site Shop, of the same settings in both products.
std::string CreateVirtualFolder() {
  return Statement("Create Virtual Folder",
                   {"Afolder", "C:\\Suite\\web", "FALSE", "TRUE", "FALSE", "FALSE", "TRUE",
                    "FALSE", "0", "1", "TRUE", "index.htm", "", "TRUE", "FALSE", "FALSE", "",
                    "3"});
}

// The site Shop, and its property Owner with the product's name.
std::vector<std::string> SetSiteOwner(const Product& product) {
  return {CreateSite(), Statement("Set IIS Property", {"TRUE", "", "3", "", "Owner", product.name})};
}

// Whether the store of IIS `version` holds `text`.
void ExpectInStore(const Look& look, unsigned version, const std::string& text) {
  const std::string store = look.read(version >= 7 ? kAppHostConfig : kMetaBase);
  EXPECT_NE(store.find(text), std::string::npos) << text << " went: " << store;
}

const ObjectRow kObjectRows[] = {
    {"AServiceOfOneProgram",
     [](const Product&) { return std::vector{InstallService(kCommonProgramFolder)}; },
     [](const Look& look, std::uint32_t, const std::string&) {
       EXPECT_EQ(ServiceImage(), "\"" + std::string(kCommonProgramFolder) + "\\app.txt\" -run");
       EXPECT_EQ(look.read(std::string(kCommonProgramFolder) + "\\app.txt"), "v1")
           << "the service's program went";
     }},
    // The second product's service would run its own program: it is refused.
    {"AServiceOfAnotherProgram",
     [](const Product& product) { return std::vector{InstallService(product.folder + "\\svc")}; },
     [](const Look& look, std::uint32_t, const std::string&) {
       EXPECT_EQ(ServiceImage(), "\"C:\\Program Files\\Demo\\svc\\app.txt\" -run");
       EXPECT_EQ(look.read("C:\\Program Files\\Demo\\svc\\app.txt"), "v1");
     },
     true},
    {"AnOdbcDriver", [](const Product&) { return std::vector{InstallDriver()}; },
     [](const Look& look, std::uint32_t users, const std::string&) { ExpectDriver(look, users); },
     false, true},
    {"AnOdbcDataSourceOfOneName",
     [](const Product& product) {
       return std::vector{InstallDriver(), Statement("Create ODBC DSN",
                                                     {"ShopData", "Shop Driver", "TRUE",
                                                      "Database=" + product.folder + "\\shop.db"})};
     },
     [](const Look& look, std::uint32_t users, const std::string&) {
       ExpectDriver(look, users);
       EXPECT_TRUE(MachineValue(kDataSourceKey, "Driver").has_value()) << "the data source went";
     },
     false, true},
    // The machine has no SharedDlls key yet: the last product out takes the one the first made.
    {"ASharedFileCounted",
     [](const Product&) {
       return std::vector{
           GroupStatement("Install Files",
                          {"common.dll", "FALSE|", kSharedFolder, "FALSE", "FALSE", "FALSE",
                           "FALSE", "FALSE", "FALSE", "TRUE", "FALSE", "FALSE"},
                          kCommonGroup)};
     },
     [](const Look& look, std::uint32_t users, const std::string&) {
       EXPECT_EQ(look.read(std::string(kSharedFolder) + "\\common.dll"), "common");
       EXPECT_EQ(qov::testing::SharedDllCount(std::string(kSharedFolder) + "\\common.dll"), users);
     },
     false, true},
    // Each writes its own name over the other's: the one still listed keeps what it wrote.
    {"AValueAndAnIniKeyEachWritesItsName",
     [](const Product& product) {
       return std::vector{Statement("Write Registry",
                                    {"0", "2", kVendorKey, "Owner", product.name, "TRUE", "FALSE"}),
                          Statement("Edit INI File", {"C:\\Windows", "suite.ini", "0", "Common",
                                                      "Owner", product.name})};
     },
     [](const Look& look, std::uint32_t, const std::string& holder) {
       const std::optional<platform::RegValue> owner = MachineValue(kVendorKey, "Owner");
       EXPECT_EQ(owner ? owner->AsString() : "(none)", holder);
       EXPECT_EQ(look.read(kSuiteIni), "[Common]\r\nOwner=" + holder + "\r\n");
     }},
    // The same in the user's hive.
    {"AUserValueEachWritesItsName",
     [](const Product& product) {
       return std::vector{Statement(
           "Write Registry", {"0", "1", kVendorKey, "Owner", product.name, "TRUE", "FALSE"})};
     },
     [](const Look&, std::uint32_t, const std::string& holder) {
       const std::optional<platform::RegValue> owner =
           MachineValue(kVendorKey, "Owner", RegRoot::CurrentUser);
       EXPECT_EQ(owner ? owner->AsString() : "(none)", holder);
     }},
    {"AFolderOfOneName",
     [](const Product&) { return std::vector{Statement("Create Folder", {kSuiteBin})}; },
     [](const Look& look, std::uint32_t, const std::string&) {
       EXPECT_TRUE(look.isFolder(kSuiteBin)) << "the folder went";
     }},
    // The first installs a file into a folder it makes, the second into a folder it makes inside
    // that one: each folder goes with the last product that has a file below it.
    {"FoldersOneMakesInsideTheOthers",
     [](const Product& product) {
       const std::string folder = product.name == kB.name ? kSuiteData : kSuite;
       return std::vector{GroupStatement("Install Files",
                                         {"common.dll", "FALSE|", folder, "FALSE", "FALSE", "FALSE",
                                          "FALSE", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE"},
                                         kCommonGroup)};
     },
     [](const Look& look, std::uint32_t users, const std::string& holder) {
       if (users == 2 || holder == kB.name) {
         EXPECT_EQ(look.read(std::string(kSuiteData) + "\\common.dll"), "common");
       }
       if (users == 2 || holder == kDemo.name) {
         EXPECT_EQ(look.read(std::string(kSuite) + "\\common.dll"), "common");
       }
     },
     false, true},
    // Each puts its shortcut into one Start-menu folder: the folder goes with the last one out.
    {"AStartMenuFolderOfShortcuts",
     [](const Product& product) {
       return std::vector{Statement("Create Shortcut", {"C:\\Windows\\notepad.exe", product.name,
                                                        kSuiteMenu, "", "", "", "|", "|", "1|"})};
     },
     [](const Look& look, std::uint32_t, const std::string& holder) {
       EXPECT_FALSE(look.read(std::string(kSuiteMenu) + "\\" + holder + ".lnk").empty())
           << holder << "'s shortcut went";
     }},
};

// The configuration file the first install made goes with the last product out.
const ObjectRow kIisRows[] = {
    {"AnIisSite", [](const Product&) { return std::vector{CreateSite()}; },
     [](const Look& look, std::uint32_t, const std::string&) {
       ExpectInStore(look, 7, "<site name=\"Shop\" id=\"3\"");
     },
     false, false, 7},
    {"AnIisSiteInTheMetabase", [](const Product&) { return std::vector{CreateSite()}; },
     [](const Look& look, std::uint32_t, const std::string&) {
       ExpectInStore(look, 6, "ServerComment=\"Shop\"");
     },
     false, false, 6},
    {"AnIisVirtualFolder",
     [](const Product&) { return std::vector{CreateSite(), CreateVirtualFolder()}; },
     [](const Look& look, std::uint32_t, const std::string&) {
       ExpectInStore(look, 7, "path=\"/Afolder\"");
     },
     false, false, 7},
    {"AnIisVirtualFolderInTheMetabase",
     [](const Product&) { return std::vector{CreateSite(), CreateVirtualFolder()}; },
     [](const Look& look, std::uint32_t, const std::string&) {
       ExpectInStore(look, 6, "/LM/W3SVC/3/Root/Afolder\"");
     },
     false, false, 6},
    // Each writes its own name over the other's: the one still listed keeps what it wrote.
    {"AnIisSitePropertyEachWritesItsName", SetSiteOwner,
     [](const Look& look, std::uint32_t, const std::string& holder) {
       ExpectInStore(look, 7, "<add key=\"Owner\" value=\"" + holder + "\" />");
     },
     false, false, 7},
    {"AnIisSitePropertyEachWritesItsNameInTheMetabase", SetSiteOwner,
     [](const Look& look, std::uint32_t, const std::string& holder) {
       ExpectInStore(look, 6, "Owner=\"" + holder + "\"");
     },
     false, false, 6},
};

using Pair = std::tuple<Road, Road, ObjectRow>;

class ProductPairObjects : public LifeScenario, public ::testing::WithParamInterface<Pair> {
 protected:
  Road RoadOfA() const { return std::get<0>(GetParam()); }
  Road RoadOfB() const { return std::get<1>(GetParam()); }
  const ObjectRow& Row() const { return std::get<2>(GetParam()); }

  fs::path Setup(Road road, Product product) {
    product.more = Row().more(product);
    product.common = Row().common;
    return BuildProduct(road, product);
  }
  void Install(Road road, const Product& product, int exitCode) {
    const RunResult run = RunForResult(Setup(road, product));
    EXPECT_EQ(run.exitCode, exitCode) << product.name << ": " << run.output;
    EXPECT_EQ(EntryValue("UninstallString", product).has_value(), exitCode == 0) << product.name;
  }
  // As an administrator installs IIS: its version, its folder and (IIS 7) its command-line tool.
  void InstallIis(unsigned major) {
    for (const std::uint32_t view : {platform::kKeyWow64_32Key, platform::kKeyWow64_64Key}) {
      for (const auto& [name, value] : {std::pair{"MajorVersion", major}, {"MinorVersion", 0u}}) {
        ASSERT_EQ(platform::MachineRegistry().CreateKeyAndSetValue(
                      RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\InetStp", name,
                      platform::RegValue::Dword(value), view),
                  platform::kErrorSuccess);
      }
    }
    fs::create_directories(Drive("Windows/System32/inetsrv"));
    if (major < 7) return;
    ASSERT_EQ(platform::MapProgram("C:\\Windows\\System32\\inetsrv\\appcmd.exe",
                                   qov::testing::BuildFile("tools/appcmd/appcmd")),
              platform::kErrorSuccess);
  }
  void Remove(const Product& product) {
    const RunResult run = Uninstall("", product);
    EXPECT_EQ(run.exitCode, 0) << product.name << ": " << run.output;
    EXPECT_EQ(Result(), "COMPLETE|\r\n") << product.name;
    EXPECT_FALSE(EntryValue("UninstallString", product).has_value()) << product.name;
  }
};

TEST_P(ProductPairObjects, WhatBothMakeStaysWhileEitherIsListed) {
  const ObjectRow& row = Row();
  const Look look = {
      [this](const std::string& windows) { return ReadFile(DriveHost(windows)); },
      [this](const std::string& windows) { return fs::is_directory(DriveHost(windows)); }};
  for (const char* key : {"System\\CurrentControlSet\\Services", "Software\\Qov\\Services"}) {
    platform::MachineRegistry().CreateKey(RegRoot::LocalMachine, key, platform::kKeyWow64_64Key);
  }
  if (row.iis != 0) InstallIis(row.iis);
  for (const bool firstInFirstOut : {true, false}) {
    SCOPED_TRACE(firstInFirstOut ? "A goes first" : "B goes first");
    Warm();
    const MachineSnapshot before = Machine();
    Install(RoadOfA(), kDemo, 0);
    const MachineSnapshot aOnly = Machine();
    Install(RoadOfB(), kB, row.secondFails ? kFailed : 0);
    row.expectThere(look, row.secondFails ? 1 : 2, row.secondFails ? kDemo.name : kB.name);
    if (row.secondFails) {
      // Taken back whole: the machine is as A left it.
      Warm();
      const MachineSnapshot now = Machine();
      EXPECT_EQ(aOnly, now) << qov::testing::DescribeDifference(aOnly, now);
      Remove(kDemo);
    } else {
      Remove(firstInFirstOut ? kDemo : kB);
      row.expectThere(look, 1, firstInFirstOut ? kB.name : kDemo.name);
      Remove(firstInFirstOut ? kB : kDemo);
    }
    Warm();
    ExpectUnchanged(before);
  }
}

std::string PairName(const ::testing::TestParamInfo<Pair>& info) {
  const auto road = [](Road r) { return r == Road::Own ? "Own" : "Package"; };
  return std::string(road(std::get<0>(info.param))) + road(std::get<1>(info.param)) + "_" +
         std::get<2>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(EveryRoadPair, ProductPairObjects,
                         ::testing::Combine(::testing::Values(Road::Own, Road::Package),
                                            ::testing::Values(Road::Own, Road::Package),
                                            ::testing::ValuesIn(kObjectRows)),
                         PairName);
INSTANTIATE_TEST_SUITE_P(EveryRoadPairIis, ProductPairObjects,
                         ::testing::Combine(::testing::Values(Road::Own, Road::Package),
                                            ::testing::Values(Road::Own, Road::Package),
                                            ::testing::ValuesIn(kIisRows)),
                         PairName);

}  // namespace
}  // namespace qov::engine::life
