#include "platform/com/type_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/support/temp_prefix.h"
#include "tests/support/type_library_file.h"

namespace qov::platform {
namespace {

using qov::testing::TypeLibraryFile;
using qov::testing::WriteTypeLibraryFile;

TEST(ReadTypeLibrary, ReadsTheHeaderWhereverTheWriterPutTheDirectory) {
  TypeLibraryFile file;
  file.majorVersion = 2;
  file.minorVersion = 10;
  file.lcid = 0x407;
  file.sysKind = 3;
  file.flags = 0x8;
  file.helpString = "Shop Type Library";
  file.helpFile = "C:\\Help\\shop.chm";
  const struct {
    const char* why;
    bool flag;
    bool room;
  } cases[] = {
      {"the help-string library flag and its room", true, true},
      {"neither", false, false},
      {"the room without the flag, as some writers leave it", false, true},
  };
  for (const auto& c : cases) {
    file.helpDllFlag = c.flag;
    file.helpDllRoom = c.room;
    const auto library = ReadTypeLibrary(WriteTypeLibraryFile(file));
    ASSERT_TRUE(library.has_value()) << c.why;
    EXPECT_EQ(*library,
              (TypeLibraryInfo{"{0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0}", 2, 10, 0x407, 3, 0x8,
                               "ShopLib", "Shop Type Library", "C:\\Help\\shop.chm"}))
        << c.why;
    EXPECT_EQ(TypeLibraryVersionKey(*library),
              "TypeLib\\{0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0}\\2.a");
  }
}

TEST(ReadTypeLibrary, RefusesWhatIsNoTypeLibraryAndEveryCutOfOne) {
  EXPECT_FALSE(ReadTypeLibrary("").has_value());
  EXPECT_FALSE(ReadTypeLibrary("SLTG and more bytes than a header would need, surely...........")
                   .has_value());
  TypeLibraryFile file;
  file.helpString = "Shop";
  const std::string bytes = WriteTypeLibraryFile(file);
  ASSERT_TRUE(ReadTypeLibrary(bytes).has_value());
  // Each shorter file loses a part the header points into: the tables come last.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_FALSE(ReadTypeLibrary(bytes.substr(0, size)).has_value()) << size;
  }
  // A name offset past its table.
  std::string bad = bytes;
  bad[0x38] = 0x40;
  EXPECT_FALSE(ReadTypeLibrary(bad).has_value());
}

class TypeLibraryRegistration : public ::testing::Test {
 protected:
  TypeLibraryInfo Library(std::uint32_t lcid = 0) const {
    return {
        "{0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0}", 1, 2, lcid, 1, 0x4, "ShopLib", "Shop Types", ""};
  }
  std::optional<std::string> Text(const std::string& key) const {
    return registry_.QueryText(RegRoot::ClassesRoot, key, "", kKeyWow64_32Key);
  }
  WinError Open(const std::string& key) const {
    return registry_.OpenKey(RegRoot::ClassesRoot, key, kKeyWow64_32Key);
  }

  qov::testing::TempDir dir_;
  Registry registry_{dir_.Path() / "registry.db"};
};

TEST_F(TypeLibraryRegistration, RegistersAsWindowsKeepsItAndUnregisteringTakesItAway) {
  ASSERT_EQ(RegisterTypeLibrary(registry_, Library(), "C:\\Shop\\shop.tlb", "C:\\Shop\\",
                                kKeyWow64_32Key),
            kErrorSuccess);
  const std::string key = "TypeLib\\{0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0}\\1.2";
  EXPECT_EQ(Text(key), "Shop Types");
  EXPECT_EQ(Text(key + "\\0\\win32"), "C:\\Shop\\shop.tlb");
  EXPECT_EQ(Text(key + "\\FLAGS"), "4");
  EXPECT_EQ(Text(key + "\\HELPDIR"), "C:\\Shop\\");
  // TypeLib is shared by both views: a 64-bit program finds what a 32-bit one registered.
  EXPECT_EQ(registry_.QueryText(RegRoot::ClassesRoot, key + "\\0\\win32", "", kKeyWow64_64Key),
            "C:\\Shop\\shop.tlb");
  EXPECT_EQ(registry_.OpenKey(RegRoot::LocalMachine, "Software\\Classes\\Wow6432Node\\TypeLib",
                              kKeyWow64_64Key),
            kErrorFileNotFound);

  // A second locale keeps the version when the first goes.
  ASSERT_EQ(RegisterTypeLibrary(registry_, Library(0x409), "C:\\Shop\\en.tlb", "", kKeyWow64_32Key),
            kErrorSuccess);
  ASSERT_EQ(UnregisterTypeLibrary(registry_, Library(), kKeyWow64_32Key), kErrorSuccess);
  EXPECT_EQ(Open(key + "\\0"), kErrorFileNotFound);
  EXPECT_EQ(Text(key + "\\409\\win32"), "C:\\Shop\\en.tlb");
  ASSERT_EQ(UnregisterTypeLibrary(registry_, Library(0x409), kKeyWow64_32Key), kErrorSuccess);
  EXPECT_EQ(Open("TypeLib\\{0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0}"), kErrorFileNotFound);
  EXPECT_EQ(Open("TypeLib"), kErrorSuccess);

  EXPECT_EQ(UnregisterTypeLibrary(registry_, Library(), kKeyWow64_32Key), kErrorFileNotFound)
      << "nothing registered";
  TypeLibraryInfo unknownPlatform = Library();
  unknownPlatform.sysKind = 7;
  EXPECT_EQ(RegisterTypeLibrary(registry_, unknownPlatform, "C:\\x.tlb", "", kKeyWow64_32Key),
            kErrorInvalidParameter);
}

}  // namespace
}  // namespace qov::platform
