/*
 * Tests how SystemSettingAnswer turns a setting number and a set of machine facts into a text
 * answer. It uses variants of one base machine that differ in version, product type, service pack,
 * group membership or IIS. It also tests how FolderLocationCsidl maps a folder number, for one
 * user or for all users, to another number.
 */
#include "commands/system_settings.h"

#include <gtest/gtest.h>

#include "engine/vars/hash_table.h"

namespace qov::engine {
namespace {

// Builds the base machine that each variant copies and alters; memory is given both in bytes and
// in MB, and the MB figure sits 2 short of 2048 so setting 7 must treat it as 2048.
TMachineFacts Seven() {
  TMachineFacts facts;
  facts.Os = platform::DefaultOsProfile("ana");
  facts.Administrator = true;
  facts.User = true;
  facts.PhysicalMemory = 2046ull * 1048576;
  facts.PhysicalMemoryMB = 2046;
  facts.ScreenWidth = 768;  // a screen turned on its side counts too
  facts.ScreenHeight = 1024;
  facts.BitsPerPixel = 16;
  facts.IisVersion = 75;
  facts.InternetExplorer = "8.0.7601.17514";
  facts.ShellDocVersion = {6, 1, 7601, 17514};
  return facts;
}

TEST(SystemSettingAnswer, RowsOfTheTable) {
  TMachineFacts windows2000 = Seven();
  windows2000.Os.majorVersion = 5;
  windows2000.Os.minorVersion = 0;
  TMachineFacts server2008 = Seven();
  server2008.Os.minorVersion = 0;
  server2008.Os.productType = platform::ProductType::Server;
  // Copying server2008 before clearing the service pack keeps the server type, so the two machines
  // differ only in the pack.
  TMachineFacts server2008Rtm = server2008;
  server2008Rtm.Os.servicePack.clear();
  TMachineFacts user = Seven();
  user.Administrator = false;
  TMachineFacts powerUser = user;
  powerUser.PowerUser = true;
  TMachineFacts guest = user;
  guest.User = false;
  guest.Guest = true;
  TMachineFacts nobody = guest;
  nobody.Guest = false;
  TMachineFacts noIis = Seven();
  noIis.IisVersion.reset();
  const struct {
    const char* why;
    const TMachineFacts& facts;
    int number;
    const char* answer;
  } cases[] = {
      {"administrator", Seven(), 0, "TRUE"},
      {"2046 MB counts as 2048", Seven(), 7, "TRUE"},
      {"not 4 GB", Seven(), 1, "TRUE"},
      {"1024 x 768 either way round", Seven(), 9, "TRUE"},
      {"not 1280 x 1024", Seven(), 10, "FALSE"},
      {"16 bits", Seven(), 14, "TRUE"},
      {"not 24 bits", Seven(), 15, "FALSE"},
      {"never 9x", Seven(), 17, "FALSE"},
      {"NT", Seven(), 18, "TRUE"},
      {"19 on every system", windows2000, 19, "TRUE"},
      {"23 on every system", windows2000, 23, "TRUE"},
      {"25 XP and later", Seven(), 25, "TRUE"},
      {"25 not on 2000", windows2000, 25, "FALSE"},
      {"service pack 1", Seven(), 27, "TRUE"},
      {"not service pack 2", Seven(), 28, "FALSE"},
      {"language id", Seven(), 33, "1033"},
      {"shdocvw 6.1 beats 6.0.2800.1106", Seven(), 37, "TRUE"},
      {"IIS 7.5 is at least 6.0", Seven(), 53, "TRUE"},
      {"no IIS", noIis, 53, "FALSE"},
      {"user", Seven(), 60, "ana"},
      {"ADMIN first", Seven(), 63, "ADMIN"},
      {"POWER next", powerUser, 63, "POWER"},
      {"then USER", user, 63, "USER"},
      {"then GUEST", guest, 63, "GUEST"},
      {"none of them", nobody, 63, "ERROR"},
      {"WOW64", Seven(), 65, "TRUE"},
      {"IE 7", Seven(), 72, "TRUE"},
      {"IIS 7.0", Seven(), 73, "TRUE"},
      {"AMD64", Seven(), 75, "AMD64"},
      {"Server 2008 SP1", server2008, 76, "TRUE"},
      {"Server 2008 without SP", server2008Rtm, 76, "FALSE"},
      {"not a server", Seven(), 76, "FALSE"},
      {"IE 8.0.6001.18702", Seven(), 78, "TRUE"},
      {"IIS 7.5", Seven(), 80, "TRUE"},
      {"2008 R2 needs a server", Seven(), 81, "FALSE"},
      {"width", Seven(), 82, "768"},
      {"memory in MB", Seven(), 84, "2046"},
      {"IE 9", Seven(), 85, "FALSE"},
      {"Windows 8", Seven(), 87, "FALSE"},
      {"IIS 8", Seven(), 89, "FALSE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SystemSettingAnswer(c.number, c.facts).value_or("<none>"), c.answer) << c.why;
  }
  // Numbers outside 0 to 89 give no answer at all rather than FALSE.
  EXPECT_FALSE(SystemSettingAnswer(90, Seven()));
  EXPECT_FALSE(SystemSettingAnswer(-1, Seven()));
}

TEST(SystemSettingAnswer, AMalformedInternetExplorerVersionFailsOnlyTheSettingsThatReadIt) {
  TMachineFacts facts = Seven();
  facts.InternetExplorer = "eight.0.7601";
  // Only the four settings that read the Internet Explorer version may throw on a version that is
  // not numeric; every other number from 0 to 89 must still answer.
  for (int number = 0; number <= 89; ++number) {
    const bool readsIt = number == 72 || number == 78 || number == 85 || number == 86;
    if (readsIt) {
      EXPECT_THROW(SystemSettingAnswer(number, facts), EConvertError) << number;
    } else {
      EXPECT_NO_THROW(SystemSettingAnswer(number, facts)) << number;
    }
  }
  facts.InternetExplorer = "9.11";  // missing parts are 0
  EXPECT_EQ(SystemSettingAnswer(85, facts), "TRUE");
}

TEST(FolderLocationCsidl, UserAndCommonFolders) {
  // The second argument picks the all-users folder; where a number has none, as with 0, both
  // choices give the same result, and numbers such as 25 and 30 give -1.
  EXPECT_EQ(FolderLocationCsidl(2, false), 5);
  EXPECT_EQ(FolderLocationCsidl(2, true), 46);
  EXPECT_EQ(FolderLocationCsidl(0, true), 32);  // the same for all users
  EXPECT_EQ(FolderLocationCsidl(20, true), 43);
  EXPECT_EQ(FolderLocationCsidl(25, false), -1);
  EXPECT_EQ(FolderLocationCsidl(30, false), -1);
}

}  // namespace
}  // namespace qov::engine
