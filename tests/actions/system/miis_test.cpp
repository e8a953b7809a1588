#include "actions/system/miis.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/files/path_mapper.h"
#include "platform/iis/app_host_config.h"
#include "platform/iis/metabase.h"
#include "tests/support/iis_machine.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions {
namespace {

using qov::testing::InstallIis;
using qov::testing::ReadFile;
using qov::testing::ScopedPrefix;
using qov::testing::TempDir;

// A machine with IIS of one version and a private support folder for the libraries.
class IisAdministration : public ::testing::Test {
 protected:
  void Install(unsigned major, unsigned minor) {
    InstallIis(major, minor);
    support_ = dir_.Path() / "qov1";
    std::filesystem::create_directory(support_);
    chmod(support_.c_str(), 0700);
    IISHelperFolder = platform::ToWindowsPath(support_);
    IISHostName = "localhost";
  }
  ~IisAdministration() override {
    DeleteIISHelpers();
    IISLibraryPath.clear();
    IISLibraryExPath.clear();
  }
  // What the change left, on the road in force.
  std::string Store() const {
    return IISLibrariesWritten ? ReadFile(platform::AppHostConfigFile()) : platform::MetaBaseText();
  }

  ScopedPrefix prefix_;
  TempDir dir_;
  std::filesystem::path support_;
};

TEST_F(IisAdministration, Version_ChoosesTheRoadAndWritesTheLibrariesOnce) {
  struct Case {
    unsigned major, minor;
    bool iis7;
  } cases[] = {{6, 9, false}, {7, 0, true}, {10, 0, true}};
  for (const Case& c : cases) {
    ScopedPrefix prefix;
    Install(c.major, c.minor);
    EXPECT_EQ(IsIIS7Available(), c.iis7) << c.major << "." << c.minor;
    EXPECT_EQ(IISLibrariesWritten, c.iis7);
    if (c.iis7) {
      struct stat info {};
      ASSERT_EQ(stat((support_ / "ahadmin_wrapper.dll").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0700u);
      EXPECT_TRUE(std::filesystem::exists(support_ / "ahadmin_wrapper_ex.dll"));
      EXPECT_TRUE(IsIIS7Available());  // written once: a second write would meet the files
      DeleteIISHelpers();
      EXPECT_FALSE(std::filesystem::exists(support_ / "ahadmin_wrapper.dll"));
    }
    std::filesystem::remove_all(support_);
  }
}

TEST_F(IisAdministration, Libraries_AreNeverWrittenOverAFileOrIntoASharedFolder) {
  Install(7, 5);
  // Someone put a file where the library goes.
  qov::testing::WriteFile(support_ / "ahadmin_wrapper.dll", "planted");
  EXPECT_THROW(IsIIS7Available(), EIISLibraryError);
  EXPECT_EQ(ReadFile(support_ / "ahadmin_wrapper.dll"), "planted");
  EXPECT_FALSE(IISLibrariesWritten);

  std::filesystem::remove(support_ / "ahadmin_wrapper.dll");
  chmod(support_.c_str(), 0777);
  EXPECT_THROW(IsIIS7Available(), EIISLibraryError);
  EXPECT_FALSE(std::filesystem::exists(support_ / "ahadmin_wrapper.dll"));
}

TEST_F(IisAdministration, WithoutIis_EveryOperationFails) {
  IISHelperFolder = "C:\\nowhere";
  std::string value;
  EXPECT_FALSE(IISCreateSite("Shop", "2", "", "", "80", "", 120, true, true, false, false, false,
                             false, 10, 1));
  EXPECT_EQ(IISGetSiteList(), "");
  EXPECT_EQ(IISGetSiteIndex("Default Web Site"), 0);
  EXPECT_EQ(IISGetSiteState(1), -1);
  EXPECT_FALSE(IISGetProperty(1, true, "", "ServerComment", value, false));
  EXPECT_EQ(value, "!ERROR!");
  EXPECT_EQ(IISGetAnonUser(), "");
  EXPECT_EQ(IISGetUniqueSiteId(), -1);
}

// The same operations on both roads; what each road writes is looked up in its own store.
struct Road {
  unsigned major, minor;
  const char* siteName;    // how the created site appears in the store
  const char* folderPath;  // how its folder appears
};

class BothRoads : public IisAdministration, public ::testing::WithParamInterface<Road> {};

TEST_P(BothRoads, SiteLifeCycle) {
  Install(GetParam().major, GetParam().minor);
  EXPECT_EQ(IISGetUniqueSiteId(), 2);
  EXPECT_TRUE(IISCreateSite("Shop", "not a number", "", "shop", "8080", "", 3725, true, true, true,
                            true, true, false, 10, 1));
  EXPECT_NE(Store().find(GetParam().siteName), std::string::npos) << Store();
  EXPECT_EQ(IISGetSiteList(), "Default Web Site$NEWLINE$Shop");
  EXPECT_EQ(IISGetSiteIndex("Shop"), 2);
  EXPECT_EQ(IISGetSiteIndex("shop"), 0);

  EXPECT_TRUE(IISCreateSiteFolder("docs", 2, "C:\\Shop\\docs", "", ".log=text/plain", false, false,
                                  true, "", "index.htm", true, 1, 0, false, true, false, false,
                                  true, false));
  EXPECT_NE(Store().find(GetParam().folderPath), std::string::npos) << Store();

  EXPECT_TRUE(IISSetProperty(2, false, "docs", "Setting", "on", false));
  std::string value;
  EXPECT_TRUE(IISGetProperty(2, false, "docs", "Setting", value, false));
  EXPECT_EQ(value, "on");

  EXPECT_TRUE(IISControlSite(2, 1));
  EXPECT_EQ(IISGetSiteState(2), GetParam().major >= 7 ? 1 : 4);
  EXPECT_TRUE(IISControlSite(2, 2));  // pausing starts the site first
  EXPECT_EQ(IISGetSiteState(2), GetParam().major >= 7 ? 1 : 6);
  EXPECT_FALSE(IISControlSite(9, 0));

  EXPECT_TRUE(IISDeleteSiteFolder(2, "docs"));
  EXPECT_EQ(Store().find(GetParam().folderPath), std::string::npos);
  EXPECT_TRUE(IISDeleteSite(2));
  EXPECT_EQ(IISGetSiteList(), "Default Web Site");
  EXPECT_FALSE(IISGetAnonUser().empty());
  EXPECT_EQ(IISGetUniqueSiteId(), 2);  // the anonymous-user query leaves no site behind
}

TEST_P(BothRoads, MissingProperty_FailsWithTheRoadsValue) {
  Install(GetParam().major, GetParam().minor);
  std::string value = "before";
  EXPECT_FALSE(IISGetProperty(1, false, "", "NoSuchProperty", value, false));
  EXPECT_EQ(value, GetParam().major >= 7 ? "" : "!ERROR!");
}

INSTANTIATE_TEST_SUITE_P(
    IisVersions, BothRoads,
    ::testing::Values(Road{6, 0, "Location=\"/LM/W3SVC/2\" ServerComment=\"Shop\"",
                           "Location=\"/LM/W3SVC/2/Root/docs\""},
                      Road{7, 5, "<site name=\"Shop\" id=\"2\"",
                           "<virtualDirectory path=\"/docs\" physicalPath=\"C:\\Shop\\docs\""}),
    [](const ::testing::TestParamInfo<Road>& info) {
      return "Iis" + std::to_string(info.param.major);
    });

TEST_F(IisAdministration, MetabaseRoad_WritesWhatTheSiteAndFolderAskFor) {
  Install(6, 0);
  EXPECT_TRUE(IISCreateSite("Shop", "4", "10.0.0.1", "shop", "", "443", 60, false, false, true,
                            true, true, false, 10, 2));
  std::string text = platform::MetaBaseText();
  EXPECT_EQ(text.find("ServerBindings=\"10.0.0.1"), std::string::npos);  // no port, no binding
  EXPECT_NE(text.find("SecureBindings=\"10.0.0.1:443:shop\""), std::string::npos);
  EXPECT_NE(text.find("MaxConnections=\"-1\""), std::string::npos);
  EXPECT_NE(text.find("LogType=\"0\""), std::string::npos);
  EXPECT_NE(text.find("WebSvcExtRestrictionList=\"1,ASP&#10;1,*.exe\""), std::string::npos) << text;

  EXPECT_TRUE(IISCreateSiteFolder("app", 4, "C:\\App", "ShopPool", ".a=x/a,.b", false, false, false,
                                  "", "", false, 2, 2, true, true, false, false, true, false));
  text = platform::MetaBaseText();
  EXPECT_NE(text.find("<IISApplicationPool Location=\"/LM/W3SVC/AppPools/ShopPool\""),
            std::string::npos);
  EXPECT_NE(text.find("AppIsolated=\"2\""), std::string::npos);
  EXPECT_NE(text.find("AppFriendlyName=\"ShopPool\""), std::string::npos);
  EXPECT_NE(text.find("AccessExecute=\"TRUE\""), std::string::npos);
  EXPECT_NE(text.find("MimeMap=\".a,x/a&#10;.b,\""), std::string::npos) << text;
}

}  // namespace
}  // namespace qov::actions
