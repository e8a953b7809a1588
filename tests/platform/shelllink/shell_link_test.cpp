#include "platform/shelllink/shell_link.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files/path_mapper.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
using namespace std::string_literals;
namespace {

std::uint32_t U32At(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return v;
}

ShellLink FullLink() {
  ShellLink link;
  link.target = "C:\\Program Files (x86)\\Acme\\acme.exe";
  link.arguments = "/config \"C:\\Acme Data\\a.ini\"";
  link.workingFolder = "C:\\Program Files (x86)\\Acme\\";
  link.description = "Acme S\xC3\xA3o Paulo";
  link.iconLocation = "C:\\Program Files (x86)\\Acme\\acme.ico";
  link.iconIndex = -3;
  link.showCommand = kSwShowMaximized;
  link.hotKey = kHotKeyControl | kHotKeyAlt | 'A';
  link.appUserModelId = "Acme.Suite.Main";
  link.excludeFromNewInstall = true;
  return link;
}

TEST(ShellLink, EncodeThenDecode_GivesTheSameLink) {
  struct Case {
    const char* why;
    ShellLink link;
  };
  ShellLink onlyTarget;
  onlyTarget.target = "C:\\a.exe";
  ShellLink wide = FullLink();
  wide.target = "C:\\\xE6\x97\xA5\xE6\x9C\xAC\\\xC3\xA9t\xC3\xA9.exe";  // not in Windows-1252
  wide.appUserModelId = "Id.With.\xC3\xA9";
  ShellLink idOnly;
  idOnly.target = "C:\\x.exe";
  idOnly.appUserModelId = "abc";  // 4 UTF-16 units with the NUL: no padding needed
  ShellLink excludeOnly;
  excludeOnly.target = "C:\\x.exe";
  excludeOnly.excludeFromNewInstall = true;
  ShellLink noTarget;
  noTarget.description = "no target";
  noTarget.showCommand = kSwShowMinNoActive;
  const Case cases[] = {
      {"every field", FullLink()},
      {"target alone", onlyTarget},
      {"the UTF-16 path keeps what ANSI cannot hold", wide},
      {"an ID whose text needs no padding", idOnly},
      {"the exclusion without an ID", excludeOnly},
      {"no link info at all", noTarget},
      {"all defaults", ShellLink{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeShellLink(EncodeShellLink(c.link)), c.link) << c.why;
  }
}

TEST(ShellLink, Encode_LaysOutTheDocumentedHeaderAndPropertyStore) {
  const std::string bytes = EncodeShellLink(FullLink());
  EXPECT_EQ(U32At(bytes, 0), 0x4Cu);
  EXPECT_EQ(bytes.substr(4, 16),
            std::string("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16));
  EXPECT_EQ(U32At(bytes, 20), 0x2u | 0x4u | 0x10u | 0x20u | 0x40u | 0x80u);  // flags
  EXPECT_EQ(static_cast<std::int32_t>(U32At(bytes, 56)), -3);
  EXPECT_EQ(U32At(bytes, 60), 3u);
  EXPECT_EQ(bytes[64], 'A');
  EXPECT_EQ(bytes[65], 0x06);
  // The ANSI target path sits in the link info as Windows-1252 text.
  EXPECT_NE(bytes.find(std::string("C:\\Program Files (x86)\\Acme\\acme.exe\0", 37)),
            std::string::npos);
  // The property store: signature, "1SPS" and the AppUserModel format id.
  const auto block = bytes.find(std::string("\x09\x00\x00\xA0", 4));
  ASSERT_NE(block, std::string::npos);
  EXPECT_EQ(bytes.substr(block + 8, 4), "1SPS");
  EXPECT_EQ(bytes.substr(block + 12, 16),
            std::string("\x55\x28\x4C\x9F\x79\x9F\x39\x4B\xA8\xD0\xE1\xD4\x2D\xE1\xD5\xF3", 16));
  EXPECT_EQ(U32At(bytes, bytes.size() - 4), 0u);                     // terminal block
  EXPECT_EQ(U32At(bytes, block - 4) + block - 4 + 4, bytes.size());  // block ends before it
}

TEST(ShellLink, Decode_ReadsAnAnsiLinkWithAnIdListAndForeignBlocks) {
  // As an older writer lays it out: an ID list, a link info without UTF-16 paths, ANSI strings,
  // and an extra block of another kind before the terminal one.
  std::string b;
  auto u16 = [&](unsigned v) { b += static_cast<char>(v & 0xFF), b += static_cast<char>(v >> 8); };
  auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
  u32(0x4C);
  b += std::string("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
  u32(0x1 | 0x2 | 0x4);  // id list, link info, name; not Unicode
  u32(0x20);
  b += std::string(24 + 4, '\0');
  u32(0), u32(1), u16(0), b += std::string(10, '\0');
  u16(4), b += "\x02\x00\x00\x00"s;  // an ID list of 4 bytes, skipped
  const std::string base = std::string("C:\\Caf\xE9", 7) + '\0';
  u32(0x1C + base.size() + 1), u32(0x1C), u32(1), u32(0), u32(0x1C), u32(0),
      u32(0x1C + base.size());
  b += base;
  b += '\0';
  u16(3), b += "abc";
  u32(12), u32(0xA0000003), u32(7);  // a block we do not read
  u32(0);
  const ShellLink link = DecodeShellLink(b);
  EXPECT_EQ(link.target, "C:\\Caf\xC3\xA9");
  EXPECT_EQ(link.description, "abc");
}

TEST(ShellLink, Decode_DamagedBytesGiveAClearError) {
  const std::string good = EncodeShellLink(FullLink());
  struct Case {
    const char* why;
    std::string bytes;
    const char* message;
  };
  std::string badClsid = good;
  badClsid[5] = 0x7F;
  std::string hugeInfo = good;
  hugeInfo[0x4C + 2] = '\x7F';  // link info size far past the end
  std::string hugeBlock = good;
  const auto block = good.find(std::string("\x09\x00\x00\xA0", 4)) - 4;
  hugeBlock[block + 3] = '\x7F';
  std::string badVersion = good;
  badVersion[block + 12] = 'X';
  std::string noTerminal = good.substr(0, good.size() - 4);
  const Case cases[] = {
      {"empty", "", "shorter than a shell link header"},
      {"not a link", std::string(80, 'x'), "header size other than 76"},
      {"another class", badClsid, "class id"},
      {"cut inside the strings", good.substr(0, 0x4C + 200), "runs past the end"},
      {"link info larger than the file", hugeInfo, "link info size"},
      {"extra block larger than the file", hugeBlock, "extra data block"},
      {"property storage of another version", badVersion, "unknown version"},
      {"no terminal block", noTerminal, "runs past the end"},
  };
  for (const auto& c : cases) {
    try {
      DecodeShellLink(c.bytes);
      ADD_FAILURE() << c.why << ": no error";
    } catch (const ShellLinkError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.why << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("Damaged shell link"), std::string::npos) << c.why;
    }
  }
}

TEST(ShellLinkFile, SaveLoadAndStampTheAppUserModelProperties) {
  qov::testing::ScopedPrefix prefix;
  ShellLink link = FullLink();
  link.appUserModelId.clear();
  link.excludeFromNewInstall = false;
  const std::string path = "C:\\Users\\Public\\Desktop\\acme.LNK";
  ASSERT_EQ(SaveShellLink("C:\\NoSuchFolder\\acme.lnk", link), kErrorPathNotFound);
  std::filesystem::path host;
  ASSERT_EQ(ToHostPath("C:\\Users\\Public", host), kErrorSuccess);
  std::filesystem::create_directories(host / "Desktop");
  ASSERT_EQ(SaveShellLink(path, link), kErrorSuccess);

  ASSERT_EQ(SetShortcutAppUserModelId(path, "Acme.Main"), kErrorSuccess);
  ASSERT_EQ(ExcludeShortcutFromNewInstall(path), kErrorSuccess);
  ShellLink loaded;
  ASSERT_EQ(LoadShellLink(path, loaded), kErrorSuccess);
  link.appUserModelId = "Acme.Main";
  link.excludeFromNewInstall = true;
  EXPECT_EQ(loaded, link);

  EXPECT_EQ(SetShortcutAppUserModelId("C:\\Users\\Public\\Desktop\\none.lnk", "x"),
            kErrorFileNotFound);
  qov::testing::WriteFile(host / "Desktop" / "bad.lnk", "not a link");
  std::string why;
  EXPECT_EQ(LoadShellLink("C:\\Users\\Public\\Desktop\\bad.lnk", loaded, &why), kErrorBadFormat);
  EXPECT_NE(why.find("Damaged shell link"), std::string::npos);
  EXPECT_EQ(SetShortcutAppUserModelId("C:\\Users\\Public\\Desktop\\bad.lnk", "x"), kErrorBadFormat);
  EXPECT_EQ(qov::testing::ReadFile(host / "Desktop" / "bad.lnk"), "not a link");
}

}  // namespace
}  // namespace qov::platform
