#include "engine/services/uRegEx.h"

#include <gtest/gtest.h>

#include "engine/services/utility.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_prefix.h"

namespace qov::engine {
namespace {

using platform::RegRoot;
using platform::RegValue;

constexpr std::string_view kKey = "Software\\Kelvorn\\Test";

class URegExTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Prefix::Current();
    RegistryViewFlag = 0;
  }
  void TearDown() override { RegistryViewFlag = 0; }

  platform::Registry& Registry() { return platform::MachineRegistry(); }

  // Stores raw bytes the way another program might have left them.
  void Store(std::string_view name, std::uint32_t type, std::string bytes) {
    RegValue value;
    value.type = type;
    value.data = std::move(bytes);
    ASSERT_EQ(Registry().CreateKeyAndSetValue(RegRoot::CurrentUser, kKey, name, value),
              platform::kErrorSuccess);
  }
  std::string Stored(std::string_view name, std::uint32_t view = platform::kKeyWow64_64Key) {
    RegValue value;
    if (Registry().QueryValue(RegRoot::CurrentUser, kKey, name, value, view) !=
        platform::kErrorSuccess) {
      return "<missing>";
    }
    return value.data;
  }

  testing::ScopedPrefix prefix_;
};

using namespace std::string_literals;

TEST_F(URegExTest, TypedWriters_StoreTheBytesOfTheAnsiInterface) {
  std::int32_t error = -1;
  ASSERT_TRUE(RegistryWriteString(kHkeyCurrentUser, kKey, "sz", "abc", error));
  EXPECT_EQ(error, 0);
  ASSERT_TRUE(RegistryWriteExpandString(kHkeyCurrentUser, kKey, "expand", "%TEMP%\\x", error));
  ASSERT_TRUE(RegistryWriteMultiString(kHkeyCurrentUser, kKey, "multi", "a\0b"s, error));
  ASSERT_TRUE(RegistryWriteDWord(kHkeyCurrentUser, kKey, "dword", 0x01020304u, error));
  ASSERT_TRUE(RegistryWriteBinary(kHkeyCurrentUser, kKey, "bin", {0, 255, 16}, error));

  EXPECT_EQ(Stored("sz"), "abc\0"s);
  EXPECT_EQ(Stored("expand"), "%TEMP%\\x\0"s);
  EXPECT_EQ(Stored("multi"), "a\0b\0\0"s);  // 5 bytes
  EXPECT_EQ(Stored("dword"), "\x04\x03\x02\x01"s);
  EXPECT_EQ(Stored("bin"), "\0\xff\x10"s);

  std::string text;
  std::uint32_t number = 0;
  EXPECT_TRUE(RegistryReadString(kHkeyCurrentUser, kKey, "sz", text, error));
  EXPECT_EQ(text, "abc");
  EXPECT_TRUE(RegistryReadExpandString(kHkeyCurrentUser, kKey, "expand", text, error));
  EXPECT_EQ(text, "%TEMP%\\x");  // never expanded
  EXPECT_TRUE(RegistryReadMultiString(kHkeyCurrentUser, kKey, "multi", text, error));
  EXPECT_EQ(text, "a\0b\0"s);
  EXPECT_TRUE(RegistryReadDWord(kHkeyCurrentUser, kKey, "dword", number, error));
  EXPECT_EQ(number, 0x01020304u);
  EXPECT_TRUE(RegistryReadPathBinary(kHkeyCurrentUser, std::string(kKey) + "\\bin", text));
  EXPECT_EQ(text, "\0\xff\x10"s);
}

TEST_F(URegExTest, TypedReads_DropTheLastStoredByte) {
  struct {
    std::string stored;
    std::string read;
  } cases[] = {
      {"", ""},              // size 0
      {"\0"s, ""},           // size 1
      {"abc\0"s, "abc"},     // the usual form
      {"abc", "ab"},         // stored without its NUL: the last character is lost
      {"a\0b\0"s, "a\0b"s},  // an inner NUL is kept
  };
  for (const auto& c : cases) {
    Store("v", platform::kRegSz, c.stored);
    std::string value = "untouched";
    std::int32_t error = -1;
    EXPECT_TRUE(RegistryReadString(kHkeyCurrentUser, kKey, "v", value, error));
    EXPECT_EQ(value, c.read);
    EXPECT_EQ(error, 0);
  }
}

TEST_F(URegExTest, ReadDWord_ShortValueLeavesNoStaleBytes) {
  Store("short", platform::kRegDword, "\x34\x12"s);
  Store("long", platform::kRegDword, "\x01\x00\x00\x00\xff\xff"s);
  std::uint32_t value = 0xDEADBEEF;
  std::int32_t error = -1;
  EXPECT_TRUE(RegistryReadDWord(kHkeyCurrentUser, kKey, "short", value, error));
  EXPECT_EQ(value, 0x1234u);
  EXPECT_TRUE(RegistryReadDWord(kHkeyCurrentUser, kKey, "long", value, error));
  EXPECT_EQ(value, 1u);
}

TEST_F(URegExTest, FailedReads_ReportFalseWithTheRightError) {
  Store("sz", platform::kRegSz, "x\0"s);
  struct {
    std::uint32_t root;
    std::string key;
    std::string name;
    std::int32_t error;
  } cases[] = {
      {kHkeyCurrentUser, std::string(kKey), "sz", 0},  // type mismatch: no system failure
      {kHkeyCurrentUser, std::string(kKey), "missing", platform::kErrorFileNotFound},
      {kHkeyCurrentUser, "Software\\NoSuchKey", "sz", platform::kErrorFileNotFound},
      {0x80000004u, std::string(kKey), "sz", platform::kErrorInvalidHandle},
      {0, std::string(kKey), "sz", platform::kErrorInvalidHandle},
  };
  for (const auto& c : cases) {
    std::uint32_t value = 77;
    std::int32_t error = -1;
    EXPECT_FALSE(RegistryReadDWord(c.root, c.key, c.name, value, error)) << c.key << c.name;
    EXPECT_EQ(error, c.error) << c.key << "\\" << c.name;
    EXPECT_EQ(value, 77u);
  }
}

TEST_F(URegExTest, PathForm_SplitsAtTheLastBackslash) {
  std::int32_t error = -1;
  ASSERT_TRUE(RegistryWriteMultiString(kHkeyCurrentUser, kKey, "", "default\0"s, error));
  ASSERT_TRUE(RegistryWriteMultiString(kHkeyCurrentUser, kKey, "named", "x\0y"s, error));
  ASSERT_TRUE(RegistryWriteMultiString(kHkeyCurrentUser, std::string(kKey) + "\\Sub", "named",
                                       "sub"s, error));
  struct {
    std::string path;
    bool found;
    std::string value;
  } cases[] = {
      {std::string(kKey) + "\\named", true, "x\0y\0"s},
      {std::string(kKey) + "\\", true, "default\0\0"s},  // the key's unnamed value
      {std::string(kKey) + "\\Sub\\named", true, "sub\0"s},
      {"named", false, ""},  // no "\": no key
      {"", false, ""},
  };
  for (const auto& c : cases) {
    std::string value = "untouched";
    EXPECT_EQ(RegistryReadPathMultiString(kHkeyCurrentUser, c.path, value), c.found) << c.path;
    EXPECT_EQ(value, c.found ? c.value : "untouched") << c.path;
  }
  std::string data;
  std::uint32_t size = 9;
  error = -1;
  EXPECT_FALSE(RegistryReadPathValue(kHkeyCurrentUser, "named", kRegMultiSz, data, size, error));
  EXPECT_EQ(error, 0);
}

TEST_F(URegExTest, ViewFlag_IsOredIntoEveryAccess) {
  std::int32_t error = -1;
  RegistryViewFlag = kKeyWow64_32Key;
  ASSERT_TRUE(RegistryWriteString(kHkeyLocalMachine, "Software\\Vendor", "v", "32", error));
  RegistryViewFlag = kKeyWow64_64Key;
  ASSERT_TRUE(RegistryWriteString(kHkeyLocalMachine, "Software\\Vendor", "v", "64", error));

  platform::RegValue value;
  ASSERT_EQ(Registry().QueryValue(RegRoot::LocalMachine, "Software\\Wow6432Node\\Vendor", "v",
                                  value, platform::kKeyWow64_64Key),
            platform::kErrorSuccess);
  EXPECT_EQ(value.AsString(), "32");

  std::string text;
  EXPECT_TRUE(RegistryReadString(kHkeyLocalMachine, "Software\\Vendor", "v", text, error));
  EXPECT_EQ(text, "64");
  RegistryViewFlag = kKeyWow64_32Key;
  EXPECT_TRUE(RegistryReadString(kHkeyLocalMachine, "Software\\Vendor", "v", text, error));
  EXPECT_EQ(text, "32");

  EXPECT_TRUE(RegistryDeleteKey(kHkeyLocalMachine, "Software\\Vendor", error));
  EXPECT_FALSE(RegistryKeyExists(kHkeyLocalMachine, "Software\\Vendor"));
  RegistryViewFlag = kKeyWow64_64Key;
  EXPECT_TRUE(RegistryKeyExists(kHkeyLocalMachine, "Software\\Vendor"));
}

TEST_F(URegExTest, DeleteKey_IsNotRecursive) {
  std::int32_t error = -1;
  ASSERT_TRUE(RegistryWriteDWord(kHkeyCurrentUser, std::string(kKey) + "\\Child", "n", 1, error));
  EXPECT_FALSE(RegistryDeleteKey(kHkeyCurrentUser, kKey, error));
  EXPECT_EQ(error, platform::kErrorAccessDenied);
  EXPECT_TRUE(RegistryKeyExists(kHkeyCurrentUser, std::string(kKey) + "\\Child"));

  EXPECT_TRUE(RegistryDeleteKey(kHkeyCurrentUser, std::string(kKey) + "\\Child", error));
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(RegistryDeleteKey(kHkeyCurrentUser, kKey, error));
  EXPECT_FALSE(RegistryDeleteKey(kHkeyCurrentUser, kKey, error));
  EXPECT_EQ(error, platform::kErrorFileNotFound);
}

TEST_F(URegExTest, DeleteValue_AndExistenceTests) {
  std::int32_t error = -1;
  ASSERT_TRUE(RegistryWriteDWord(kHkeyCurrentUser, kKey, "n", 1, error));
  std::uint32_t type = 99;
  EXPECT_TRUE(RegistryGetValueType(kHkeyCurrentUser, kKey, "n", type));
  EXPECT_EQ(type, kRegDword);
  EXPECT_FALSE(RegistryKeyHasDefaultValue(kHkeyCurrentUser, kKey));
  ASSERT_TRUE(RegistryWriteString(kHkeyCurrentUser, kKey, "", "d", error));
  EXPECT_TRUE(RegistryKeyHasDefaultValue(kHkeyCurrentUser, kKey));

  EXPECT_TRUE(RegistryDeleteValue(kHkeyCurrentUser, kKey, "n", error));
  EXPECT_FALSE(RegistryValueExists(kHkeyCurrentUser, kKey, "n"));
  EXPECT_FALSE(RegistryGetValueType(kHkeyCurrentUser, kKey, "n", type));
  EXPECT_EQ(type, 0u);
  EXPECT_FALSE(RegistryDeleteValue(kHkeyCurrentUser, kKey, "n", error));
  EXPECT_EQ(error, platform::kErrorFileNotFound);
  EXPECT_FALSE(RegistryDeleteValue(kHkeyCurrentUser, "Software\\Nowhere", "n", error));
  EXPECT_EQ(error, platform::kErrorFileNotFound);
}

TEST_F(URegExTest, EnumNames_JoinsWithCrLf) {
  std::int32_t error = -1;
  std::string list = "stale";
  EXPECT_FALSE(RegistryListValueNames(kHkeyCurrentUser, kKey, list));  // does not open
  EXPECT_EQ(list, "");

  ASSERT_TRUE(RegistryWriteString(kHkeyCurrentUser, std::string(kKey) + "\\Empty", "", "", error));
  ASSERT_TRUE(RegistryDeleteValue(kHkeyCurrentUser, std::string(kKey) + "\\Empty", "", error));
  list = "stale";
  EXPECT_TRUE(RegistryListValueNames(kHkeyCurrentUser, std::string(kKey) + "\\Empty", list));
  EXPECT_EQ(list, "");

  // A name of 1024 characters or more is listed like any other.
  const std::string longName(1500, 'n');
  for (const std::string& name : {std::string("first"), longName, std::string("last")}) {
    ASSERT_TRUE(RegistryWriteDWord(kHkeyCurrentUser, kKey, name, 1, error));
  }
  EXPECT_TRUE(RegistryListValueNames(kHkeyCurrentUser, kKey, list));
  EXPECT_EQ(list, "first\r\n" + longName + "\r\nlast");

  EXPECT_TRUE(RegistryListSubKeys(kHkeyCurrentUser, kKey, list));
  EXPECT_EQ(list, "Empty");
}

TEST(HexToBytes, ConvertsPairsUntilTheFirstBadOne) {
  struct {
    std::string_view hex;
    TByteArray bytes;
  } cases[] = {
      {"0aFF10", {10, 255, 16}}, {"0aZZ10", {10, 0, 0}}, {"ABC", {171}}, {"", {}}, {"7", {}},
      {"G0ff", {0, 0}},          {" 1ff", {0, 0}},
  };
  for (const auto& c : cases) {
    TByteArray bytes = {9, 9, 9, 9, 9};
    HexToBytes(c.hex, bytes);
    EXPECT_EQ(bytes, c.bytes) << c.hex;
  }
}

TEST(LastCharPos, IsOneBasedFromTheRight) {
  struct {
    char ch;
    std::string_view text;
    std::size_t pos;
  } cases[] = {
      {'\\', "a\\b\\c", 4}, {'\\', "abc", 0}, {'\\', "", 0}, {'\\', "\\", 1}, {'x', "xax", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(LastCharPos(c.ch, c.text), c.pos) << c.text;
}

}  // namespace
}  // namespace qov::engine
