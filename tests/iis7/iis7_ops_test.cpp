#include "iis7/iis7_ops.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "platform/iis/app_host_config.h"
#include "tests/support/iis_machine.h"
#include "tests/support/temp_prefix.h"

namespace qov::iis7 {
namespace {

using platform::AppHostConfig;
using qov::testing::InstallIis;
using qov::testing::ReadFile;
using qov::testing::ScopedPrefix;

// The first element an XPath query finds in the configuration file as it is on disk.
pugi::xml_node Find(pugi::xml_document& doc, const std::string& xpath) {
  std::string text = ReadFile(platform::AppHostConfigFile());
  doc.load_string(text.c_str());
  return doc.select_node(xpath.c_str()).node();
}

std::string Attr(const std::string& xpath, const char* name) {
  pugi::xml_document doc;
  return Find(doc, xpath).attribute(name).value();
}

bool Exists(const std::string& xpath) {
  pugi::xml_document doc;
  return static_cast<bool>(Find(doc, xpath));
}

SiteSpec Shop() {
  SiteSpec spec;
  spec.comment = "Shop";
  spec.siteId = "5";
  spec.ip = "10.0.0.1";
  spec.hostHeader = "shop.example";
  spec.port = "8080";
  spec.securePort = "8443";
  spec.connectionTimeout = 3725;
  spec.keepAlive = true;
  spec.logging = true;
  spec.unlimitedConnections = true;
  spec.maxConnections = 10;
  return spec;
}

TEST(Iis7Decisions, ConnectionTimeout_IsHoursMinutesSecondsOfTwoDigitsAtLeast) {
  struct Case {
    std::int64_t seconds;
    const char* text;
  } cases[] = {{3725, "01:02:05"},
               {0, "00:00:00"},
               {59, "00:00:59"},
               {360000, "100:00:00"},  // hours grow past two digits
               {-5, "00:00:00"}};
  for (const Case& c : cases) EXPECT_EQ(FormatConnectionTimeout(c.seconds), c.text) << c.seconds;
}

TEST(Iis7Decisions, SiteState_IsReadFromTheToolsWholeAnswer) {
  struct Case {
    const char* output;
    std::int32_t state;
  } cases[] = {
      {"Started", 0},    {"Started\r\n", 0}, {"Stopped\n", 1},
      {"started", -1},  // the tool's own spelling only
      {"Unknown\n", -1}, {"", -1},           {"ERROR ( message:Cannot find SITE object )\n", -1}};
  for (const Case& c : cases) EXPECT_EQ(SiteStateFromOutput(c.output), c.state) << c.output;
}

TEST(Iis7Decisions, ControlAction_ChoosesTheToolRuns) {
  using V = std::vector<std::string>;
  struct Case {
    std::int32_t action;
    V verbs;
  } cases[] = {{0, {"start"}},          {1, {"stop"}},  {2, {"start", "stop"}},
               {3, {"start", "start"}}, {9, {"start"}}, {-1, {}}};
  for (const Case& c : cases) EXPECT_EQ(ControlVerbs(c.action), c.verbs) << c.action;
}

TEST(Iis7Decisions, AccessPolicy_ListsTheGrantedRightsInOrder) {
  EXPECT_EQ(AccessPolicy(false, false, false, 0), "");
  EXPECT_EQ(AccessPolicy(false, true, false, 2), "Read, Script, Execute");
  EXPECT_EQ(AccessPolicy(true, true, true, 1), "Source, Read, Write, Script");
  EXPECT_EQ(SplitCommaList(" a.htm, ,b.htm ,"), (std::vector<std::string>{"a.htm", "b.htm"}));
}

TEST(Iis7CreateSite, NewSite_GetsRootBindingsLimitsAndLogging) {
  ScopedPrefix prefix;
  EXPECT_EQ(CreateSite(Shop()), 5);
  const std::string site = "//sites/site[@id='5']";
  EXPECT_EQ(Attr(site, "name"), "Shop");
  EXPECT_EQ(Attr(site + "/application[@path='/']/virtualDirectory[@path='/']", "physicalPath"),
            "%systemdrive%\\inetpub\\wwwroot\\shop.example");
  EXPECT_EQ(Attr(site + "/bindings/binding[@protocol='http']", "bindingInformation"),
            "10.0.0.1:8080:shop.example");
  EXPECT_EQ(Attr(site + "/bindings/binding[@protocol='https']", "bindingInformation"),
            "10.0.0.1:8443:shop.example");
  EXPECT_EQ(Attr(site + "/limits", "maxConnections"), "4294967295");
  EXPECT_EQ(Attr(site + "/limits", "connectionTimeout"), "01:02:05");
  EXPECT_EQ(Attr(site + "/logFile", "enabled"), "true");
  EXPECT_EQ(Attr("//location[@path='Shop']/system.webServer/httpProtocol", "allowKeepAlive"),
            "true");
  EXPECT_EQ(Attr("//location[@path='Shop']/system.webServer/httpLogging", "selectiveLogging"),
            "LogSuccessful");
  EXPECT_EQ(Attr("//location[@path='Shop']/system.webServer/httpLogging", "dontLog"), "false");
}

TEST(Iis7CreateSite, ExistingId_KeepsTheSiteAndRewritesIt) {
  ScopedPrefix prefix;
  SiteSpec spec = Shop();
  spec.siteId = "1";
  spec.hostHeader = "";
  spec.port = "81";
  spec.securePort = "";
  spec.unlimitedConnections = false;
  spec.maxConnections = -2;
  spec.logging = false;
  EXPECT_EQ(CreateSite(spec), 1);
  EXPECT_EQ(Attr("//sites", "x"), "");
  pugi::xml_document doc;
  EXPECT_EQ(Find(doc, "//sites").select_nodes("site").size(), 1u);
  const std::string site = "//sites/site[@id='1']";
  EXPECT_EQ(Attr(site, "name"), "Shop");
  EXPECT_EQ(Attr(site + "/application/virtualDirectory", "physicalPath"),
            "%systemdrive%\\inetpub\\wwwroot\\");
  EXPECT_EQ(Attr(site + "/bindings/binding[@protocol='http']", "bindingInformation"),
            "10.0.0.1:81:");
  EXPECT_FALSE(Exists(site + "/bindings/binding[@protocol='https']"));
  EXPECT_EQ(Attr(site + "/limits", "maxConnections"), "4294967294");  // unsigned, as written
  EXPECT_EQ(Attr("//location[@path='Shop']/system.webServer/httpLogging", "selectiveLogging"),
            "LogAll");
}

TEST(Iis7CreateSite, NoNumberForId_TakesTheFirstFreeOneAndEmptyPortsBindNothing) {
  ScopedPrefix prefix;
  SiteSpec spec = Shop();
  spec.siteId = "next";
  spec.port = "";
  spec.securePort = "";
  EXPECT_EQ(CreateSite(spec), 2);
  EXPECT_FALSE(Exists("//sites/site[@id='2']/bindings/binding"));
}

FolderSpec Folder(const std::string& name, std::int32_t appMode) {
  FolderSpec spec;
  spec.folder = name;
  spec.siteId = 1;
  spec.path = "C:\\Sites\\" + name;
  spec.appMode = appMode;
  return spec;
}

TEST(Iis7CreateSiteFolder, PlainFolder_IsAVirtualDirectoryOfTheRootApplication) {
  ScopedPrefix prefix;
  FolderSpec spec = Folder("docs", 0);
  spec.accessRead = true;
  spec.executeLevel = 2;
  spec.defaultDoc = "index.htm, default.htm";
  spec.enableDefaultDoc = true;
  spec.mimeMap = ".log=text/plain,.LOG=text/x-log,.bin,.csv=text/csv";
  spec.authAnonymous = true;
  spec.footer = "C:\\footer.htm";
  CreateSiteFolder(spec);
  EXPECT_EQ(Attr("//site[@id='1']/application[@path='/']/virtualDirectory[@path='/docs']",
                 "physicalPath"),
            "C:\\Sites\\docs");
  const std::string level = "//location[@path='Default Web Site/docs']/system.webServer";
  EXPECT_EQ(Attr(level + "/handlers", "accessPolicy"), "Read, Script, Execute");
  EXPECT_EQ(Attr(level + "/directoryBrowse", "enabled"), "false");
  EXPECT_EQ(Attr(level + "/httpLogging", "dontLog"), "true");
  EXPECT_EQ(Attr(level + "/defaultDocument", "enabled"), "true");
  EXPECT_TRUE(Exists(level + "/defaultDocument/files/clear"));
  EXPECT_EQ(Attr(level + "/defaultDocument/files/add[1]", "value"), "index.htm");
  EXPECT_EQ(Attr(level + "/defaultDocument/files/add[2]", "value"), "default.htm");
  EXPECT_EQ(Attr(level + "/staticContent", "enableDocFooter"), "true");
  // A second map of one extension and a map without a type are refused and skipped.
  pugi::xml_document doc;
  EXPECT_EQ(Find(doc, level + "/staticContent").select_nodes("mimeMap").size(), 2u);
  EXPECT_EQ(Attr(level + "/staticContent/mimeMap[2]", "mimeType"), "text/csv");
  EXPECT_EQ(Attr(level + "/security/authentication/anonymousAuthentication", "enabled"), "true");
  EXPECT_EQ(Attr(level + "/security/authentication/basicAuthentication", "enabled"), "false");
}

TEST(Iis7CreateSiteFolder, Application_GetsItsOwnRootAndAPoolThatIsCreatedOnce) {
  ScopedPrefix prefix;
  FolderSpec spec = Folder("app", 2);
  spec.appPool = "ShopPool";
  CreateSiteFolder(spec);
  spec.path = "C:\\Sites\\app2";
  CreateSiteFolder(spec);  // reuses the application and its pool
  const std::string app = "//site[@id='1']/application[@path='/app']";
  EXPECT_EQ(Attr(app, "applicationPool"), "ShopPool");
  EXPECT_EQ(Attr(app + "/virtualDirectory[@path='/']", "physicalPath"), "C:\\Sites\\app2");
  pugi::xml_document doc;
  EXPECT_EQ(Find(doc, "//site[@id='1']").select_nodes("application[@path='/app']").size(), 1u);
  EXPECT_EQ(Find(doc, "//applicationPools").select_nodes("add[@name='ShopPool']").size(), 1u);
  EXPECT_EQ(Attr("//applicationPools/add[@name='ShopPool']", "autoStart"), "true");
  EXPECT_EQ(
      Attr("//location[@path='Default Web Site/app']/system.webServer/handlers", "accessPolicy"),
      "");
}

TEST(Iis7CreateSiteFolder, UnknownSite_FailsAndChangesNothing) {
  ScopedPrefix prefix;
  FolderSpec spec = Folder("docs", 0);
  spec.siteId = 42;
  EXPECT_THROW(CreateSiteFolder(spec), Iis7Error);
  EXPECT_FALSE(std::filesystem::exists(platform::AppHostConfigFile()));
}

TEST(Iis7Delete, FolderThenApplicationThenSite) {
  ScopedPrefix prefix;
  CreateSiteFolder(Folder("docs", 0));
  CreateSiteFolder(Folder("app", 1));
  DeleteSiteFolder(1, "docs");
  EXPECT_FALSE(Exists("//virtualDirectory[@path='/docs']"));
  EXPECT_TRUE(Exists("//application[@path='/app']"));
  DeleteSiteFolder(1, "app");
  EXPECT_FALSE(Exists("//application[@path='/app']"));
  DeleteSiteFolder(1, "none");  // nothing matches: nothing changes
  EXPECT_THROW(DeleteSiteFolder(9, "docs"), Iis7Error);
  DeleteSite(9);  // an unknown site is no failure
  DeleteSite(1);
  EXPECT_FALSE(Exists("//site"));
  EXPECT_EQ(GetSiteList(), "");
}

TEST(Iis7Queries, ListIndexAnonymousUserAndFreeId) {
  ScopedPrefix prefix;
  SiteSpec spec = Shop();
  spec.comment = "default web site";  // differs from the default site only in case
  CreateSite(spec);
  EXPECT_EQ(GetSiteList(), "Default Web Site$NEWLINE$default web site");
  EXPECT_EQ(GetSiteIndex("default web site"), 5);
  EXPECT_EQ(GetSiteIndex("Default Web Site"), 1);
  EXPECT_EQ(GetSiteIndex("DEFAULT WEB SITE"), 0);
  EXPECT_EQ(GetAnonUser(), "IUSR");
  EXPECT_EQ(GetUniqueSiteId(), 2);
}

TEST(Iis7Property, ApplicationSettings_AreWrittenAndReadPerFolder) {
  ScopedPrefix prefix;
  SetProperty(1, "", "Mode", "live");
  SetProperty(1, "docs", "Mode", "test");
  SetProperty(1, "", "Mode", "live2");
  EXPECT_EQ(GetProperty(1, "", "Mode"), "live2");
  EXPECT_EQ(GetProperty(1, "docs", "Mode"), "test");
  EXPECT_EQ(Attr("//location[@path='Default Web Site']/appSettings/add[@key='Mode']", "value"),
            "live2");
  try {
    GetProperty(1, "", "mode");  // keys count case
    ADD_FAILURE() << "found";
  } catch (const Iis7Error& error) {
    EXPECT_STREQ(error.what(), kPropertyNotFound);
  }
  EXPECT_THROW(GetProperty(7, "", "Mode"), Iis7Error);
}

TEST(Iis7PropertyEx, MetabaseNames_MapToTheirConfiguration) {
  ScopedPrefix prefix;
  CreateSiteFolder(Folder("docs", 0));
  struct Case {
    const char* folder;
    const char* name;
    const char* value;
    const char* xpath;      // where the value lands
    const char* attribute;  // "" for a collection
  } cases[] = {
      {"", "AspSessionTimeout", "00:30:00",
       "//location[@path='Default Web Site']/system.webServer/asp/session", "timeout"},
      {"docs", "AccessFlags", "Read", "//location[@path='Default Web Site/docs']//handlers",
       "accessPolicy"},
      {"", "AuthFlags.AuthNTLM", "TRUE",
       "//location[@path='Default Web Site']//windowsAuthentication", "enabled"},
      {"", "LogFileDirectory", "D:\\logs",
       "/configuration/system.applicationHost/log/"
       "centralBinaryLogFile",
       "directory"},
      {"", "MaxConnections", "100", "//site[@id='1']/limits", "maxConnections"},
      {"", "SecureBindings", "*:443:", "//site[@id='1']/bindings/binding[@protocol='https']",
       "bindingInformation"},
      {"", "Path", "D:\\www", "//site[@id='1']/application/virtualDirectory[@path='/']",
       "physicalPath"},
      {"docs", "Path", "D:\\docs", "//site[@id='1']/application/virtualDirectory[@path='/docs']",
       "physicalPath"},
      {"", "DirBrowseFlags.DirBrowseShowDate", "Date",
       "//location[@path='Default Web Site']//directoryBrowse", "showFlags"},
  };
  for (const Case& c : cases) {
    SetPropertyEx(1, c.folder, c.name, c.value);
    std::string expected = c.value == std::string("TRUE") ? "true" : c.value;
    EXPECT_EQ(Attr(c.xpath, c.attribute), expected) << c.name;
    EXPECT_EQ(GetPropertyEx(1, c.folder, c.name), expected) << c.name;
  }
}

TEST(Iis7PropertyEx, ReadsInheritFromTheLevelsAboveAndUnknownNamesFail) {
  ScopedPrefix prefix;
  // Set only at the server: a folder reads it through its site.
  EXPECT_EQ(GetPropertyEx(1, "docs", "AnonymousUserName"), "IUSR");
  SetPropertyEx(1, "", "AnonymousUserName", "WebGuest");
  EXPECT_EQ(GetPropertyEx(1, "docs", "AnonymousUserName"), "WebGuest");
  EXPECT_EQ(GetAnonUser(), "IUSR");  // the server's own setting is untouched
  EXPECT_THROW(GetPropertyEx(1, "", "AspScriptTimeout"), Iis7Error);  // set nowhere
  EXPECT_THROW(GetPropertyEx(1, "", "NoSuchName"), Iis7Error);
  EXPECT_THROW(SetPropertyEx(1, "", "NoSuchName", "x"), Iis7Error);
  EXPECT_THROW(SetPropertyEx(3, "", "AspScriptTimeout", "x"), Iis7Error);
}

TEST(Iis7PropertyEx, Collections_ReadAndReplaceAsText) {
  ScopedPrefix prefix;
  // A piece without "=" is the item's key.
  SetPropertyEx(1, "", "MimeMap", ".log;fileExtension=.csv,mimeType=text/csv");
  EXPECT_EQ(GetPropertyEx(1, "", "MimeMap"),
            "fileExtension=.log;fileExtension=.csv,mimeType=text/csv");
  SetPropertyEx(1, "", "DefaultDoc", "index.htm;default.htm");
  EXPECT_EQ(GetPropertyEx(1, "", "DefaultDoc"), "value=index.htm;value=default.htm");
  EXPECT_EQ(GetPropertyEx(1, "", "ServerBindings"), "protocol=http,bindingInformation=*:80:");
  SetPropertyEx(1, "", "ServerBindings", "protocol=http,bindingInformation=*:8080:");
  EXPECT_EQ(Attr("//site[@id='1']/bindings/binding", "bindingInformation"), "*:8080:");
  EXPECT_THROW(SetPropertyEx(1, "", "ServerBindings", "bad name=x"), Iis7Error);
  EXPECT_EQ(Attr("//site[@id='1']/bindings/binding", "bindingInformation"), "*:8080:");
}

TEST(Iis7PropertyEx, AnonymousPassword_IsKeptHashedAndNeverReadBack) {
  ScopedPrefix prefix;
  SetPropertyEx(1, "", "AnonymousUserPass", "pa55-Word");
  std::string text = ReadFile(platform::AppHostConfigFile());
  EXPECT_EQ(text.find("pa55-Word"), std::string::npos);
  EXPECT_NE(text.find("password=\"[hash:sha256:"), std::string::npos);
  EXPECT_THROW(GetPropertyEx(1, "", "AnonymousUserPass"), Iis7Error);
}

TEST(Iis7Property, ApplicationSettingsOfAnyName_AreTheApplicationsAndKeptAsGiven) {
  ScopedPrefix prefix;
  // Only the anonymous user's password is the system's secret; these belong to the application.
  for (const char* name : {"password", "PassWord", "AnonymousUserPass", "Owner"}) {
    SCOPED_TRACE(name);
    SetProperty(1, "", name, std::string("value of ") + name);
    EXPECT_EQ(GetProperty(1, "", name), std::string("value of ") + name);
  }
  EXPECT_EQ(ReadFile(platform::AppHostConfigFile()).find("[hash:"), std::string::npos);
}

TEST(Iis7Tool, ControlAndState_RunTheCommandLineTool) {
  ScopedPrefix prefix;
  InstallIis(7, 5);
  struct Step {
    std::int32_t action;
    std::int32_t state;
  } steps[] = {{1, 1}, {0, 0}, {2, 1}, {3, 0}, {-1, 0}};
  for (const Step& step : steps) {
    ControlSite(1, step.action);
    EXPECT_EQ(GetSiteState(1), step.state) << step.action;
  }
  EXPECT_EQ(Attr("//site[@id='1']", "serverAutoStart"), "true");
  EXPECT_THROW(ControlSite(8, 0), Iis7Error);
}

TEST(Iis7Tool, MissingTool_CannotBeCalled) {
  ScopedPrefix prefix;
  try {
    GetSiteState(1);
    ADD_FAILURE() << "ran";
  } catch (const Iis7Error& error) {
    EXPECT_STREQ(error.what(), kCannotCallAppCmd);
  }
}

}  // namespace
}  // namespace qov::iis7
