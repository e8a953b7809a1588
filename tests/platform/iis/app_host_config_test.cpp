#include "platform/iis/app_host_config.h"

#include <gtest/gtest.h>

#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

using qov::testing::ReadFile;
using qov::testing::ScopedPrefix;
using qov::testing::WriteFile;

TEST(AppHostConfig, MissingFile_ReadsAsAFreshServerAndIsWrittenOnlyByCommit) {
  ScopedPrefix prefix;
  AppHostConfig config = AppHostConfig::Load();
  pugi::xml_node site = config.SiteById(1);
  ASSERT_TRUE(site);
  EXPECT_STREQ(site.attribute("name").value(), "Default Web Site");
  EXPECT_EQ(config.FirstFreeSiteId(), 2);
  EXPECT_FALSE(std::filesystem::exists(AppHostConfigFile()));

  config.Commit();
  EXPECT_EQ(AppHostConfigFile(),
            prefix.Root() / "drive_c/Windows/System32/inetsrv/config/applicationHost.config");
  EXPECT_NE(ReadFile(AppHostConfigFile()).find("Default Web Site"), std::string::npos);
}

TEST(AppHostConfig, SiteQueries_NameCountsCaseAndFreeIdFillsGaps) {
  ScopedPrefix prefix;
  WriteFile(AppHostConfigFile(),
            "<configuration><system.applicationHost><sites>"
            "<site name='Web' id='1'/><site name='web' id='3'/>"
            "</sites></system.applicationHost></configuration>");
  AppHostConfig config = AppHostConfig::Load();
  EXPECT_EQ(config.SiteByName("web").attribute("id").as_int(), 3);
  EXPECT_EQ(config.SiteByName("Web").attribute("id").as_int(), 1);
  EXPECT_FALSE(config.SiteByName("WEB"));
  EXPECT_EQ(config.FirstFreeSiteId(), 2);
}

TEST(AppHostConfig, Section_LivesInTheLocationOfItsLevel) {
  ScopedPrefix prefix;
  AppHostConfig config = AppHostConfig::Load();
  EXPECT_FALSE(config.Section("system.webServer/asp", "MACHINE/WEBROOT/APPHOST/Shop/app", false));
  pugi::xml_node asp =
      config.Section("system.webServer/asp", "MACHINE/WEBROOT/APPHOST/Shop/app/", true);
  SetAttribute(asp, "codePage", "1252");
  // The same level, however its path is spelled, is the same location.
  EXPECT_EQ(config.Section("system.webServer/asp", "machine/webroot/apphost/SHOP/app", false), asp);
  EXPECT_STREQ(asp.parent().parent().name(), "location");
  EXPECT_STREQ(asp.parent().parent().attribute("path").value(), "Shop/app");

  pugi::xml_node server = config.Section(
      "system.webServer/security/authentication/anonymousAuthentication", kAppHostLevel, false);
  EXPECT_STREQ(server.attribute("userName").value(), "IUSR");
  EXPECT_EQ(server.parent().parent().parent().parent(), config.Root());

  EXPECT_THROW(config.Section("system.webServer/asp", "MACHINE/WEBROOTX", true), IisConfigError);
  EXPECT_THROW(config.Section("system.webServer/asp", "APPHOST/Shop", true), IisConfigError);
}

TEST(AppHostConfig, LevelChain_GoesFromTheFolderUpToTheServer) {
  EXPECT_EQ(AppHostConfig::LevelChain("MACHINE/WEBROOT/APPHOST/Shop/a/b"),
            (std::vector<std::string>{"MACHINE/WEBROOT/APPHOST/Shop/a/b",
                                      "MACHINE/WEBROOT/APPHOST/Shop/a",
                                      "MACHINE/WEBROOT/APPHOST/Shop", "MACHINE/WEBROOT/APPHOST"}));
  EXPECT_EQ(AppHostConfig::LevelChain("MACHINE/WEBROOT/APPHOST"),
            (std::vector<std::string>{"MACHINE/WEBROOT/APPHOST"}));
}

TEST(AppHostConfig, DamagedFile_GivesAnErrorNamingItAndIsLeftAlone) {
  struct Case {
    const char* why;
    std::string text;
  } cases[] = {
      {"cut short", "<configuration><system.applicationHost><sites>"},
      {"not XML", "this is not a configuration"},
      {"another root", "<settings/>"},
      {"bad attribute", "<configuration><x a=1/></configuration>"},
  };
  for (const Case& c : cases) {
    ScopedPrefix prefix;
    WriteFile(AppHostConfigFile(), c.text);
    try {
      AppHostConfig::Load();
      ADD_FAILURE() << c.why << ": no error";
    } catch (const IisConfigError& error) {
      EXPECT_NE(std::string(error.what()).find("applicationHost.config"), std::string::npos)
          << c.why;
      EXPECT_NE(std::string(error.what()).find("damaged"), std::string::npos) << c.why;
    }
    EXPECT_EQ(ReadFile(AppHostConfigFile()), c.text) << c.why;
  }
}

}  // namespace
}  // namespace qov::platform
