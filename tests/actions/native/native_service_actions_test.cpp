// "Install Service" and "Control Service": a file group with its service, started, stopped and
// queried, then undone by a rollback after a later fault or by the uninstall; a service that was
// there before the install is left alone.

#include "actions/native/native_service_actions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "actions/native/native_engine.h"
#include "actions/native/native_undo_log.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/script_globals.h"
#include "engine/vars/VariableManager.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/services/services.h"
#include "tests/actions/native/native_fixture.h"

namespace qov::actions {
namespace {

using testing::ReadFile;
using testing::WriteFile;

constexpr const char* kGroup = "0000FEED";
constexpr const char* kFolder = "C:\\Program Files\\Svc";
constexpr const char* kPassword = "pa55-w0rd-of-the-account";

class ServiceActions : public NativeFixture {
 protected:
  ServiceActions() {
    engine::DataFolder = "C:\\Data\\";
    engine::NativeFileTable =
        engine::THashedStringList({kGroup, "NEWHEADER", "OFFLINE\\0000FEED\\00000001\\helper.dll",
                                   "", "OFFLINE\\0000FEED\\00000002\\svc.exe", ""});
    WriteFile(Host("C:\\Data\\OFFLINE\\0000FEED\\00000001\\helper.dll"), "helper");
    WriteFile(Host("C:\\Data\\OFFLINE\\0000FEED\\00000002\\svc.exe"), "program");
    engine::GlobalVariableManager->SetValue("NATIVE_OVERWRITE", "ALWAYS");
    // A machine has its services' keys before any install.
    for (const std::string_view key : {platform::kServicesKey, platform::kServiceStateKey}) {
      platform::MachineRegistry().CreateKey(platform::RegRoot::LocalMachine, key,
                                            platform::kKeyWow64_64Key);
    }
  }
  ~ServiceActions() override {
    engine::NativeFileTable.Clear();
    engine::DataFolder.clear();
  }
  static TNativeItems Install(const std::string& name) {
    return {
        kGroup, name, "Example Service", "Keeps examples", "",  "Tcpip~~Afd", kFolder, "0", "TRUE",
        "1",    "1",  ".\\runner",       kPassword,        "-q"};
  }
  static std::uint32_t State(const std::string& name) {
    std::uint32_t state = 0;
    EXPECT_EQ(platform::QueryServiceState("", name, state), platform::kErrorSuccess);
    return state;
  }
  // A later action of the same install that fails: access to its folder is denied.
  void FailLaterAction() {
    engine::NativeFileTable = engine::THashedStringList(
        {"0000BAD0", "NEWHEADER", "OFFLINE\\0000FEED\\00000001\\helper.dll", ""});
    const ScopedFaults faults("C:\\Locked=access_denied");
    EXPECT_EQ(RunAction("Install Files", {"0000BAD0", "C:\\Locked", "FALSE", "FALSE", "FALSE",
                                          "TRUE", "FALSE", "FALSE", "FALSE", "FALSE"}),
              0);
  }
  void ExpectBackTo(const testing::MachineSnapshot& before, const std::string& phase) {
    EXPECT_EQ(RunPhase(phase), 1);
    const testing::MachineSnapshot after = Snapshot();
    EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
  }
};

TEST_F(ServiceActions, InstallStartStopQueryThenRollbackAfterAFault) {
  const testing::MachineSnapshot before = Snapshot();
  EXPECT_EQ(RunAction("Install Service", Install("ExampleSvc")), 1);

  platform::ServiceConfig config;
  ASSERT_EQ(platform::QueryServiceConfig("ExampleSvc", config), platform::kErrorSuccess);
  EXPECT_EQ(config.imagePath, "\"C:\\Program Files\\Svc\\svc.exe\" -q");
  EXPECT_EQ(config.displayName, "Example Service");
  EXPECT_EQ(config.description, "Keeps examples");
  EXPECT_EQ(config.type, 0x110u) << "own process, interactive";
  EXPECT_EQ(config.start, 3u) << "on demand";
  EXPECT_EQ(config.errorControl, 1u);
  EXPECT_EQ(config.account, ".\\runner");
  EXPECT_EQ(config.dependencies, (std::vector<std::string>{"Tcpip", "Afd"}));
  EXPECT_EQ(ReadFile(Host(std::string(kFolder) + "\\svc.exe")), "program");
  EXPECT_EQ(State("ExampleSvc"), platform::kServiceStopped);

  EXPECT_EQ(RunAction("Control Service", {"ExampleSvc", "", "0", "TRUE"}), 1);
  EXPECT_EQ(State("ExampleSvc"), platform::kServiceRunning);
  EXPECT_EQ(RunAction("Control Service", {"ExampleSvc", "", "1", "TRUE"}), 1);
  EXPECT_EQ(State("ExampleSvc"), platform::kServiceStopped);
  EXPECT_EQ(RunAction("Control Service", {"ExampleSvc", "", "0", "FALSE"}), 1);
  // 5 counts as 2: stop and delete.
  EXPECT_EQ(RunAction("Control Service", {"ExampleSvc", "", "5", "TRUE"}), 1);
  platform::ServiceConfig deleted;
  EXPECT_EQ(platform::QueryServiceConfig("ExampleSvc", deleted),
            platform::kErrorServiceDoesNotExist);

  // The account's password is kept nowhere in the prefix: not in the registry, the undo log or
  // any other file.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Root())) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(ReadFile(entry.path()).find(kPassword), std::string::npos) << entry.path();
  }

  FailLaterAction();
  ExpectBackTo(before, "ROLLBACK");
}

TEST_F(ServiceActions, UninstallRemovesTheServiceItAddedAndNoOther) {
  platform::ServiceConfig other;
  other.name = "Untouched";
  other.imagePath = "C:\\other.exe";
  ASSERT_EQ(platform::CreateService(other), platform::kErrorSuccess);
  const testing::MachineSnapshot before = Snapshot();

  EXPECT_EQ(RunAction("Install Service", Install("ExampleSvc")), 1);
  EXPECT_EQ(RunAction("Control Service", {"ExampleSvc", "", "0", "FALSE"}), 1);
  FlushNativeUndo();
  ExpectBackTo(before, "UNINSTALL");
}

TEST_F(ServiceActions, AServiceThatWasThereBeforeOutlivesTheRollback) {
  platform::ServiceConfig existing;
  existing.name = "ExampleSvc";
  existing.imagePath = "C:\\old.exe";
  ASSERT_EQ(platform::CreateService(existing), platform::kErrorSuccess);

  // It runs another program: the install ends rather than leave it as it is.
  EXPECT_EQ(RunAction("Install Service", Install("ExampleSvc")), 0);
  for (const TNativeUndoEntry& entry : TNativeUndoJournal(GetNativeJournalBase()).Entries()) {
    EXPECT_NE(entry.Action, "Delete Service");
  }
  EXPECT_EQ(RunPhase("ROLLBACK"), 1);
  platform::ServiceConfig config;
  ASSERT_EQ(platform::QueryServiceConfig("ExampleSvc", config), platform::kErrorSuccess);
  EXPECT_EQ(config.imagePath, "C:\\old.exe");
  EXPECT_FALSE(std::filesystem::exists(Host(std::string(kFolder) + "\\svc.exe")));
}

// The operation counts modulo 3: 0 start, 1 stop, 2 stop and delete.
TEST_F(ServiceActions, ControlServiceStartsStopsOrStopsAndDeletes) {
  const struct {
    const char* operation;
    std::optional<std::uint32_t> state;  // none: the service is gone
  } cases[] = {
      {"0", platform::kServiceRunning},
      {"1", platform::kServiceStopped},
      {"2", std::nullopt},
      {"3", platform::kServiceRunning},
      {"4", platform::kServiceStopped},
      {"5", std::nullopt},
      {"-1", std::nullopt},  // -1 modulo 3, counted from zero up, is 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    platform::ServiceConfig config;
    config.name = "Counted";
    config.imagePath = "C:\\counted.exe";
    ASSERT_EQ(platform::CreateService(config), platform::kErrorSuccess);
    // Running before a stop, stopped before a start: each row changes the state.
    if (std::string_view(c.operation) != "0" && std::string_view(c.operation) != "3") {
      ASSERT_EQ(platform::StartService("Counted"), platform::kErrorSuccess);
    }
    EXPECT_EQ(RunAction("Control Service", {"Counted", "", c.operation, "TRUE"}), 1);
    std::uint32_t state = 0;
    const platform::WinError queried = platform::QueryServiceState("", "Counted", state);
    if (c.state) {
      EXPECT_EQ(queried, platform::kErrorSuccess);
      EXPECT_EQ(state, *c.state);
    } else {
      EXPECT_EQ(queried, platform::kErrorServiceDoesNotExist);
    }
    platform::StopService("Counted");
    platform::DeleteService("Counted");
  }
}

TEST_F(ServiceActions, ControlOfAMissingServiceChangesNothing) {
  const testing::MachineSnapshot before = Snapshot();
  EXPECT_EQ(RunAction("Control Service", {"NoSuchSvc", "", "0", "TRUE"}), 1);
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

}  // namespace
}  // namespace qov::actions
