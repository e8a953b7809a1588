#include "actions/msi/msi_thread.h"

#include <gtest/gtest.h>

namespace qov::actions {
namespace {

TEST(BuildMsiCommandLine, EachRoadGivesTheInstallersProperties) {
  TMsiCommandLineInput base;
  base.TargetDir = "C:\\App";
  base.DataFolder = "C:\\Setup\\data\\";
  base.SourceFolder = "C:\\Src\\";
  base.MediaFolder = "\\Setup\\";
  base.SourceList = "C:\\Support\\;C:\\Setup\\data\\";
  const std::string arp =
      "ARPSYSTEMCOMPONENT=1 ARPNOREMOVE=1 ARPNOMODIFY=1 ARPNOREPAIR=1 "
      "ARPINSTALLLOCATION=\"C:\\App\" ";
  const std::string tail =
      "SRCDIR=C:\\Setup\\data\\ SOURCELIST=C:\\Support\\;C:\\Setup\\data\\ "
      "MEDIAPACKAGEPATH=\\Setup\\ REBOOT=R ";
  struct Case {
    const char* why;
    TMsiCommandLineInput input;
    std::string expected;
  };
  auto with = [&](auto change) {
    TMsiCommandLineInput input = base;
    change(input);
    return input;
  };
  const Case kCases[] = {
      {"install", base, "ADDLOCAL=ALL ALLUSERS=\"\" " + arp + tail},
      {"advertise, for all users", with([](auto& i) {
         i.Advertise = true;
         i.AllUsers = true;
       }),
       "ADVERTISE=ALL ALLUSERS=1 " + arp + tail},
      {"maintenance", with([](auto& i) { i.Road = TMsiRoad::Maintenance; }),
       "REINSTALL=ALL REINSTALLMODE=vomus ALLUSERS=\"\" " + arp + tail},
      {"maintenance of an advertised product", with([](auto& i) {
         i.Road = TMsiRoad::Maintenance;
         i.AdvertisedInstall = true;
       }),
       "ADDLOCAL=ALL ADVERTISE=\"\" ALLUSERS=\"\" " + arp + tail},
      {"removal names ALLUSERS and REMOVE twice", with([](auto& i) {
         i.Road = TMsiRoad::Remove;
         i.AllUsers = true;
       }),
       "REMOVE=ALL ALLUSERS=1 ALLUSERS=1 REMOVE=ALL " + tail},
      {"patch, rollback and restart manager off", with([](auto& i) {
         i.Road = TMsiRoad::Patch;
         i.DisableRollback = true;
         i.DisableRestartManager = true;
       }),
       "ADDLOCAL=ALL ALLUSERS=\"\" DISABLEROLLBACK=1 MSIRESTARTMANAGERCONTROL=Disable "
       "SRCDIR=C:\\Src\\ SRCDIREX=C:\\Src\\ "},
      {"a data folder with a blank is quoted", with([](auto& i) {
         i.DataFolder = "C:\\My Setup\\data\\";
         i.SourceQuoted = true;
       }),
       "ADDLOCAL=ALL ALLUSERS=\"\" " + arp +
           "SRCDIR=\"C:\\My Setup\\data\\\" SOURCELIST=C:\\Support\\;C:\\Setup\\data\\ "
           "MEDIAPACKAGEPATH=\"\\Setup\\\" REBOOT=R "},
  };
  for (const Case& c : kCases) EXPECT_EQ(BuildMsiCommandLine(c.input), c.expected) << c.why;
}

TEST(MsiThreadHelpers, FoldersTextsAndBusyDots) {
  EXPECT_EQ(MediaFolderOf("C:\\Cache\\Rev\\"), "\\Cache\\");
  EXPECT_EQ(FormatInstallerError(1603), "Fatal error during installation");
  EXPECT_EQ(FormatInstallerError(99999), "");
  EXPECT_EQ(PhaseErrorText("Disk full."), "Disk full");  // the only period, last
  EXPECT_EQ(PhaseErrorText("Error 1310. Disk full."), "Error 1310. Disk full.");
  EXPECT_EQ(NextBusyDots(""), ".");
  EXPECT_EQ(NextBusyDots(".."), "...");
  EXPECT_EQ(NextBusyDots("..."), ".");
}

}  // namespace
}  // namespace qov::actions
