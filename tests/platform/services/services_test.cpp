#include "platform/services/services.h"

#include <gtest/gtest.h>

#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

class Services : public ::testing::Test {
 protected:
  void SetUp() override { Prefix::Current().EnsureLayout(); }
  qov::testing::ScopedPrefix prefix_;
};

TEST_F(Services, CreateStoresTheConfigurationWhereWindowsKeepsIt) {
  ServiceConfig config;
  config.name = "AcmeSvc";
  config.displayName = "Acme Service";
  config.imagePath = "\"C:\\Acme\\svc.exe\" -service";
  config.start = 3;
  ASSERT_EQ(CreateService(config), kErrorSuccess);
  EXPECT_EQ(CreateService(config), kErrorServiceExists);
  EXPECT_EQ(
      MachineRegistry().QueryText(RegRoot::LocalMachine, std::string(kServicesKey) + "\\acmesvc",
                                  "ImagePath", kKeyWow64_64Key),
      config.imagePath);
  ServiceConfig read;
  ASSERT_EQ(QueryServiceConfig("ACMESVC", read), kErrorSuccess);
  EXPECT_EQ(read.start, 3u);
  EXPECT_EQ(read.account, "LocalSystem");
  std::uint32_t state = 0;
  ASSERT_EQ(QueryServiceState("", "AcmeSvc", state), kErrorSuccess);
  EXPECT_EQ(state, kServiceStopped);
}

TEST_F(Services, StartStopAndDeleteFollowTheStateRules) {
  ServiceConfig config;
  config.name = "Svc";
  ASSERT_EQ(CreateService(config), kErrorSuccess);
  EXPECT_EQ(StopService("Svc"), kErrorServiceNotActive);
  EXPECT_EQ(StartService("Svc"), kErrorSuccess);
  EXPECT_EQ(StartService("Svc"), kErrorServiceAlreadyRunning);
  std::uint32_t state = 0;
  const std::string computer = CurrentOsProfile(MachineRegistry()).computerName;
  ASSERT_EQ(QueryServiceState("\\\\" + AsciiLower(computer), "svc", state), kErrorSuccess);
  EXPECT_EQ(state, kServiceRunning);
  EXPECT_EQ(QueryServiceState("\\\\elsewhere", "svc", state), kErrorInvalidComputerName);
  ASSERT_EQ(SetServiceState("Svc", kServicePaused), kErrorSuccess);
  EXPECT_EQ(SetServiceState("Svc", 9), kErrorInvalidParameter);
  EXPECT_EQ(StopService("Svc"), kErrorSuccess);
  EXPECT_EQ(DeleteService("Svc"), kErrorSuccess);
  EXPECT_EQ(QueryServiceState("", "Svc", state), kErrorServiceDoesNotExist);
  EXPECT_EQ(DeleteService("Svc"), kErrorServiceDoesNotExist);
  EXPECT_EQ(StartService("Missing"), kErrorServiceDoesNotExist);
  ServiceConfig bad;
  bad.name = "a\\b";
  EXPECT_EQ(CreateService(bad), kErrorInvalidName);
}

}  // namespace
}  // namespace qov::platform
