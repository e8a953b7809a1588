// "Create IIS Site" performed and rolled back on both IIS roads: the site it made is gone again,
// a site it rewrote is as it was.

#include "actions/native/native_iis_actions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "actions/native/native_engine.h"
#include "actions/native/native_undo_log.h"
#include "actions/system/miis.h"
#include "engine/vars/VariableManager.h"
#include "platform/files/path_mapper.h"
#include "tests/actions/native/native_fixture.h"
#include "tests/support/iis_machine.h"

namespace qov::actions {
namespace {

class CreateIisSite : public NativeFixture, public ::testing::WithParamInterface<unsigned> {
 protected:
  void SetUp() override {
    testing::InstallIis(GetParam(), 0);
    std::filesystem::path support = dir_.Path() / "qov1";
    std::filesystem::create_directory(support);
    chmod(support.c_str(), 0700);
    IISHelperFolder = platform::ToWindowsPath(support);
    // The store as a machine with IIS has it, which no run made.
    ASSERT_TRUE(IISSetProperty(1, true, "", "Owner", "Admin", false));
  }
  void TearDown() override { DeleteIISHelpers(); }

  static std::vector<TNativeUndoEntry> Journal() {
    return TNativeUndoJournal(GetNativeJournalBase()).Entries();
  }
  static TNativeItems Site(const std::string& comment, const std::string& id) {
    return {comment, id,      "",      "",     "8080",  "",   "120", "TRUE",
            "TRUE",  "FALSE", "FALSE", "TRUE", "FALSE", "10", "1"};
  }

  testing::TempDir dir_;
};

TEST_P(CreateIisSite, ANewSiteIsDeletedByTheRollback) {
  EXPECT_EQ(RunAction("Create IIS Site", Site("Shop", "next free")), 1);
  EXPECT_EQ(IISGetSiteList(), "Default Web Site$NEWLINE$Shop");
  const std::vector<TNativeUndoEntry> journal = Journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].Action, "Delete IIS Site");
  // The id, then the name and the site's settings as they were before (none here).
  EXPECT_EQ(journal[0].Data.rfind("2,Shop,", 0), 0u) << journal[0].Data;

  EXPECT_EQ(RunPhase("ROLLBACK"), 1);
  EXPECT_EQ(IISGetSiteList(), "Default Web Site");
  EXPECT_TRUE(Journal().empty());
}

TEST_P(CreateIisSite, AnExistingSiteRewrittenIsPutBackByTheRollback) {
  EXPECT_EQ(RunAction("Create IIS Site", Site("Renamed", "1")), 1);
  EXPECT_EQ(IISGetSiteList(), "Renamed");
  const std::vector<TNativeUndoEntry> journal = Journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].Action, "Restore IIS Settings");
  EXPECT_EQ(RunPhase("ROLLBACK"), 1);
  EXPECT_EQ(IISGetSiteList(), "Default Web Site");
  EXPECT_TRUE(Journal().empty());
}

TEST_P(CreateIisSite, AStoreThatCannotBeWrittenStaysAsItWasAndNothingIsRecorded) {
  ASSERT_EQ(RunAction("Create IIS Site", Site("Shop", "next free")), 1);
  const std::string store = GetParam() >= 7
                                ? "C:\\Windows\\System32\\inetsrv\\config\\applicationHost.config"
                                : "C:\\Windows\\System32\\inetsrv\\MetaBase.xml";
  std::filesystem::path host;
  ASSERT_EQ(platform::ToHostPath(store, host), platform::kErrorSuccess);
  const std::string before = testing::ReadFile(host);
  ASSERT_NE(before.find("Shop"), std::string::npos);

  for (const char* fault : {"=access_denied", "=disk_full:100"}) {
    SCOPED_TRACE(fault);
    {
      const ScopedFaults faults(store + fault);
      RunAction("Create IIS Site", Site("Blog", "next free"));
    }
    EXPECT_EQ(testing::ReadFile(host), before);
    EXPECT_EQ(IISGetSiteList(), "Default Web Site$NEWLINE$Shop");
    EXPECT_EQ(Journal().size(), 1u) << "the undo of a site never made was kept";
  }
}

// A removal that fails after it deleted the site (on a value recorded before it) puts the store
// back byte for byte; the next removal takes the site.
TEST_P(CreateIisSite, ARemovalFailingAfterTheSiteWent_PutsTheStoreBack) {
  const TNativeItems value = {"FALSE", "1", "Software\\IisDemo", "V", "1", "STRING"};
  ASSERT_EQ(RunAction("Write Registry", value), 1);
  ASSERT_EQ(RunAction("Create IIS Site", Site("Shop", "next free")), 1);
  FlushNativeUndo();
  const std::string store = GetParam() >= 7
                                ? "C:\\Windows\\System32\\inetsrv\\config\\applicationHost.config"
                                : "C:\\Windows\\System32\\inetsrv\\MetaBase.xml";
  std::filesystem::path host;
  ASSERT_EQ(platform::ToHostPath(store, host), platform::kErrorSuccess);
  const std::string installed = testing::ReadFile(host);

  engine::GlobalVariableManager->SetValue("NATIVE_ERROR", "ABORT");
  {
    const ScopedFaults faults("HKCU\\Software\\IisDemo=access_denied");
    // The value cannot be read, so it cannot be kept to be put back: the removal fails there.
    EXPECT_EQ(RunPhase("UNINSTALL"), -1);
  }
  EXPECT_EQ(testing::ReadFile(host), installed);
  EXPECT_EQ(IISGetSiteList(), "Default Web Site$NEWLINE$Shop");

  engine::GlobalVariableManager->SetValue("NATIVE_ERROR", "");
  engine::GlobalVariableManager->SetValue("TAVO_IsCancelled", "FALSE");
  EXPECT_EQ(RunPhase("UNINSTALL"), 1);
  EXPECT_EQ(IISGetSiteList(), "Default Web Site");
}

// The configuration file a site's install made goes with the rollback; one the rollback cannot
// read is a failure, reported as one (LASTERROR), not a file kept for what it holds.
TEST_P(CreateIisSite, TheStoreTheInstallMade_GoesWithTheRollbackOrItsFailureIsReported) {
  const std::string store = GetParam() >= 7
                                ? "C:\\Windows\\System32\\inetsrv\\config\\applicationHost.config"
                                : "C:\\Windows\\System32\\inetsrv\\MetaBase.xml";
  std::filesystem::path host;
  ASSERT_EQ(platform::ToHostPath(store, host), platform::kErrorSuccess);
  for (const bool readable : {true, false}) {
    SCOPED_TRACE(readable ? "readable" : "unreadable");
    std::filesystem::remove(host);
    engine::GlobalVariableManager->SetValue("LASTERROR", "");
    ASSERT_EQ(RunAction("Create IIS Site", Site("Shop", "next free")), 1);
    ASSERT_TRUE(std::filesystem::exists(host));
    {
      const ScopedFaults faults(readable ? "" : store + "=access_denied");
      RunPhase("ROLLBACK");
    }
    EXPECT_EQ(std::filesystem::exists(host), !readable);
    const std::string error = engine::GlobalVariableManager->GetValue("LASTERROR");
    EXPECT_EQ(error.find(store) != std::string::npos, !readable) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, CreateIisSite, ::testing::Values(6u, 7u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return "Iis" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace qov::actions
