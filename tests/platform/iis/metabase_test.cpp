#include "platform/iis/metabase.h"

#include <gtest/gtest.h>

#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "tests/support/iis_machine.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

using qov::testing::InstallIis;
using qov::testing::ScopedPrefix;

std::shared_ptr<Dispatch> Service() {
  return CreateIisNamespace()
      ->Call("GetObject", {Variant("IIsWebService"), Variant("localhost/w3svc")})
      .ToObject();
}

std::int32_t ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ComError& error) {
    return error.HResultCode();
  }
  return 0;
}

TEST(MetaBase, WithoutIis_TheNamespaceCannotBeCreated) {
  ScopedPrefix prefix;
  try {
    CreateIisNamespace();
    FAIL() << "created";
  } catch (const ComError& error) {
    EXPECT_EQ(error.Number(), kErrCantCreateObject);
  }
}

TEST(MetaBase, FreshServer_HasTheDefaultSiteAndOnlyThisMachineAnswers) {
  ScopedPrefix prefix;
  InstallIis(6, 0);
  std::shared_ptr<Dispatch> site =
      Service()->Call("GetObject", {Variant("IIsWebServer"), Variant("1")}).ToObject();
  EXPECT_EQ(site->Call("Get", {Variant("ServerComment")}).ToString(), "Default Web Site");
  EXPECT_EQ(site->Call("Get", {Variant("Status")}).ToI4(), 2);
  EXPECT_EQ(site->Get("Name").ToString(), "1");
  // The anonymous user is inherited from the web service.
  const std::string computer = CurrentOsProfile(MachineRegistry()).computerName;
  EXPECT_EQ(site->Call("Get", {Variant("AnonymousUserName")}).ToString(), "IUSR_" + computer);

  for (const std::string& path :
       {std::string("127.0.0.1/W3SVC"), computer + "/w3svc", std::string("./w3svc")}) {
    EXPECT_NO_THROW(
        CreateIisNamespace()->Call("GetObject", {Variant("IIsWebService"), Variant(path)}))
        << path;
  }
  EXPECT_EQ(ErrorOf([] {
              CreateIisNamespace()->Call("GetObject",
                                         {Variant("IIsWebService"), Variant("elsewhere/w3svc")});
            }),
            HResultFromWin32(1722));
  EXPECT_EQ(ErrorOf([] {
              Service()->Call("GetObject", {Variant("IIsWebVirtualDir"), Variant("1")});
            }),
            kEAdsPathNotFound);
}

TEST(MetaBase, CreatedObject_ExistsOnlyAfterSetInfoAndKeepsItsProperties) {
  ScopedPrefix prefix;
  InstallIis(6, 0);
  std::shared_ptr<Dispatch> service = Service();
  std::shared_ptr<Dispatch> site =
      service->Call("Create", {Variant("IIsWebServer"), Variant("7")}).ToObject();
  site->Call("Put", {Variant("ServerComment"), Variant("Shop")});
  site->Call("Put", {Variant("AllowKeepAlive"), Variant(true)});
  EXPECT_EQ(site->Call("Get", {Variant("ServerComment")}).ToString(), "Shop");
  EXPECT_EQ(ErrorOf([&] {
              service->Call("GetObject", {Variant("IIsWebServer"), Variant("7")});
            }),
            kEAdsPathNotFound);
  site->Call("SetInfo");

  std::shared_ptr<Dispatch> again =
      Service()->Call("GetObject", {Variant("iiswebserver"), Variant("7")}).ToObject();
  EXPECT_EQ(again->Call("Get", {Variant("ServerComment")}).ToString(), "Shop");
  EXPECT_EQ(again->Call("Get", {Variant("AllowKeepAlive")}).ToString(), "TRUE");
  EXPECT_EQ(ErrorOf([&] { again->Call("Get", {Variant("NoSuchProperty")}); }),
            kEAdsPropertyNotFound);
  EXPECT_NE(MetaBaseText().find("<IIsWebServer Location=\"/LM/W3SVC/7\" ServerComment=\"Shop\""),
            std::string::npos);

  // A folder below a site that is gone meanwhile cannot be saved.
  std::shared_ptr<Dispatch> orphan =
      again->Call("Create", {Variant("IIsWebVirtualDir"), Variant("Root/docs")}).ToObject();
  service->Call("Delete", {Variant("IIsWebServer"), Variant("7")});
  EXPECT_EQ(ErrorOf([&] { orphan->Call("SetInfo"); }), kEAdsPathNotFound);
}

TEST(MetaBase, Delete_RemovesTheObjectWithEverythingBelowIt) {
  ScopedPrefix prefix;
  InstallIis(6, 0);
  std::shared_ptr<Dispatch> service = Service();
  service->Call("Delete", {Variant("IIsWebServer"), Variant("1")});
  EXPECT_EQ(MetaBaseText().find("/LM/W3SVC/1"), std::string::npos);
  EXPECT_EQ(ErrorOf([&] {
              service->Call("Delete", {Variant("IIsWebServer"), Variant("1")});
            }),
            kEAdsPathNotFound);
}

TEST(MetaBase, Enumeration_GivesEachChildOnce) {
  ScopedPrefix prefix;
  InstallIis(6, 0);
  std::shared_ptr<Dispatch> children = Service()->Call("_NewEnum").ToObject();
  std::vector<std::string> seen;
  for (Variant next = children->Call("Next"); !next.IsNothing(); next = children->Call("Next")) {
    seen.push_back(next.ToObject()->Get("Class").ToString() + ":" +
                   next.ToObject()->Get("Name").ToString());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"IIsWebServer:1", "IIsApplicationPools:AppPools"}));
}

TEST(MetaBase, ServerState_FollowsStartStopPauseContinue) {
  ScopedPrefix prefix;
  InstallIis(6, 0);
  std::shared_ptr<Dispatch> site =
      Service()->Call("GetObject", {Variant("IIsWebServer"), Variant("1")}).ToObject();
  struct Step {
    const char* verb;
    int state;
  } steps[] = {{"Stop", 4}, {"Start", 2}, {"Pause", 6}, {"Continue", 2}};
  for (const Step& step : steps) {
    site->Call(step.verb);
    EXPECT_EQ(site->Call("Get", {Variant("Status")}).ToI4(), step.state) << step.verb;
  }
}

TEST(MetaBase, AnonymousPassword_IsStoredHashedAndNeverReadBack) {
  ScopedPrefix prefix;
  InstallIis(6, 0);
  std::shared_ptr<Dispatch> site =
      Service()->Call("GetObject", {Variant("IIsWebServer"), Variant("1")}).ToObject();
  site->Call("Put", {Variant("AnonymousUserPass"), Variant("s3cret-Pass")});
  site->Call("SetInfo");
  EXPECT_EQ(MetaBaseText().find("s3cret-Pass"), std::string::npos);
  EXPECT_NE(MetaBaseText().find("AnonymousUserPass=\"[hash:sha256:"), std::string::npos);
  EXPECT_EQ(ErrorOf([&] { site->Call("Get", {Variant("AnonymousUserPass")}); }),
            kEAdsPropertyNotFound);
}

}  // namespace
}  // namespace qov::platform
