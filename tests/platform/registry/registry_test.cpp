/*
 * Exercises the SQLite-backed Registry through its public calls, covering value encoding,
 * case-insensitive names, listing order, error codes, 32-bit view redirection, the merged
 * HKEY_CLASSES_ROOT, fault rules, atomic and batched writes, read snapshots, size limits, damaged
 * and old-format files, threads, forked processes and disk syncs. The RegistryTest fixture opens
 * one Registry on a file in a fresh temporary folder on first use, and Reopen drops and reopens it
 * so later reads come from the file. Several tests open a second Registry on the same file to
 * stand for another process's connection. Fault rules come from the QOV_FAULTS environment
 * variable, which the tests set in loops and TearDown clears.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>

#include "platform/prefix/prefix.h"
#include "tests/support/sync_counter.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

using qov::testing::ReadFile;
using qov::testing::TempDir;
using qov::testing::WriteFile;

// Short aliases for the roots used in nearly every call below.
constexpr auto HKLM = RegRoot::LocalMachine;
constexpr auto HKCU = RegRoot::CurrentUser;
constexpr auto HKCR = RegRoot::ClassesRoot;

class RegistryTest : public ::testing::Test {
 protected:
  // Clears any fault rules a test set, so they cannot leak into the next test, including when an
  // assertion ends the test early.
  void TearDown() override { unsetenv("QOV_FAULTS"); }

  // The file lives in the fixture's own temporary folder, so each test starts with no database
  // unless it makes one itself.
  std::filesystem::path File() const { return dir_.Path() / "registry.db"; }
  Registry& Reg() {
    // The registry is opened lazily on first use, so a test can build the file by hand first (the
    // path-format conversion test writes raw SQL) before Registry ever touches it.
    if (!registry_) registry_ = std::make_unique<Registry>(File());
    return *registry_;
  }
  void Reopen() {
    // Destroying the old connection before opening a new one means everything read afterwards must
    // have reached the file.
    registry_.reset();
    Reg();
  }
  std::vector<std::string> Keys(RegRoot root, std::string_view key, std::uint32_t access = 0) {
    std::vector<std::string> names;
    // EXPECT rather than ASSERT, so a failed listing is reported with the key and the helper still
    // returns whatever names were gathered.
    EXPECT_EQ(Reg().EnumKeys(root, key, names, access), kErrorSuccess) << key;
    return names;
  }
  std::string StringAt(RegRoot root, std::string_view key, std::string_view name,
                       std::uint32_t access = 0) {
    RegValue value;
    // Any error, not only a missing value, reads as the "<missing>" marker, which no test value
    // equals.
    if (Reg().QueryValue(root, key, name, value, access) != kErrorSuccess) return "<missing>";
    return value.AsString();
  }

  // Declared before registry_, so the registry is destroyed first, since members are destroyed in
  // reverse order of declaration.
  TempDir dir_;
  std::unique_ptr<Registry> registry_;
};

// String adds one terminating NUL ("ab" becomes 3 bytes), MultiString ends each entry with a NUL
// and adds one more (an empty list is two NULs), and Dword stores the low byte first.
TEST(RegValue, EncodesAsTheAnsiInterfaceStoresThem) {
  EXPECT_EQ(RegValue::String("ab").data, std::string("ab\0", 3));
  EXPECT_EQ(RegValue::String("ab", kRegExpandSz).type, kRegExpandSz);
  EXPECT_EQ(RegValue::MultiString({"a", "b"}).data, std::string("a\0b\0\0", 5));
  EXPECT_EQ(RegValue::MultiString({}).data, std::string("\0\0", 2));
  EXPECT_EQ(RegValue::Dword(0x01020304).data, std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(RegValue::Qword(0x1122334455667788ull).AsQword(), 0x1122334455667788ull);

  RegValue multi = RegValue::MultiString({"one", "two"});
  EXPECT_EQ(multi.AsMultiString(), (std::vector<std::string>{"one", "two"}));
  // Data shorter than four bytes is not partly read: AsDword gives 0. A REG_SZ without its NUL
  // still reads back whole.
  RegValue shortDword{kRegDword, "\x01\x02"};
  EXPECT_EQ(shortDword.AsDword(), 0u);
  RegValue noNul{kRegSz, "abc"};
  EXPECT_EQ(noNul.AsString(), "abc");
}

TEST_F(RegistryTest, ValuesKeepTypeAndBytesAcrossReopen) {
  // Covers each typed constructor plus raw values the constructors would not make: an empty
  // REG_NONE, a REG_SZ with no NUL, an unnamed type number and the default value, whose name is
  // empty.
  const std::vector<RegNamedValue> cases = {
      {"sz", RegValue::String("hello wörld")},
      {"expand", RegValue::String("%SystemRoot%\\x", kRegExpandSz)},
      {"multi", RegValue::MultiString({"a", "b", "c"})},
      {"dword", RegValue::Dword(0xFFFFFFFFu)},
      {"qword", RegValue::Qword(0x8000000000000001ull)},
      {"binary", RegValue::Binary(std::string("\x00\xFF\x10\x00", 4))},
      {"none", RegValue{kRegNone, ""}},
      {"sz without NUL", RegValue{kRegSz, "raw"}},
      {"odd type", RegValue{5, std::string("\0\0\0\x2A", 4)}},
      {"", RegValue::String("the default")},
  };
  for (const auto& c : cases) {
    // All go into one key through CreateKeyAndSetValue, which makes the key on the first pass and
    // only sets values afterwards.
    ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, "Software\\Types", c.name, c.value), kErrorSuccess)
        << c.name;
  }
  // Reopening before the reads proves the type and exact bytes came back from the file.
  Reopen();
  for (const auto& c : cases) {
    RegValue read;
    // ASSERT stops at the first missing value, since comparing the type and data of an unread
    // value would only add noise.
    ASSERT_EQ(Reg().QueryValue(HKLM, "Software\\Types", c.name, read), kErrorSuccess) << c.name;
    EXPECT_EQ(read.type, c.value.type) << c.name;
    EXPECT_EQ(read.data, c.value.data) << c.name;
  }
}

// Differently cased paths reach the same key, and a second create is a success that adds nothing:
// the listing still shows the case of the first create, "SubKey".
TEST_F(RegistryTest, KeysAndValueNamesIgnoreCaseAndKeepTheirFirstCase) {
  ASSERT_EQ(Reg().CreateKey(HKLM, "Software\\MyApp\\SubKey"), kErrorSuccess);
  EXPECT_EQ(Reg().OpenKey(HKLM, "SOFTWARE\\myapp\\SUBKEY"), kErrorSuccess);
  EXPECT_EQ(Reg().CreateKey(HKLM, "software\\MYAPP\\subkey"), kErrorSuccess);
  EXPECT_EQ(Keys(HKLM, "Software\\MyApp"), (std::vector<std::string>{"SubKey"}));

  ASSERT_EQ(Reg().SetValue(HKLM, "Software\\MyApp", "ValueName", RegValue::String("1")),
            kErrorSuccess);
  // Writing through another case replaces the data but keeps the stored name "ValueName", as the
  // enumeration below shows.
  ASSERT_EQ(Reg().SetValue(HKLM, "software\\myapp", "VALUENAME", RegValue::String("2")),
            kErrorSuccess);
  std::vector<RegNamedValue> values;
  ASSERT_EQ(Reg().EnumValues(HKLM, "Software\\MyApp", values), kErrorSuccess);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "ValueName");
  EXPECT_EQ(values[0].value.AsString(), "2");

  // Latin-1 letters fold too.
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKCU, "Software\\Café", "Größe", RegValue::Dword(7)),
            kErrorSuccess);
  RegValue read;
  // Folding maps one letter to one letter: Ö matches ö and É matches é, but ß does not match "SS",
  // so this spelling is not found.
  EXPECT_EQ(Reg().QueryValue(HKCU, "SOFTWARE\\CAFÉ", "GRöSSE", read), kErrorFileNotFound);
  EXPECT_EQ(Reg().QueryValue(HKCU, "SOFTWARE\\CAFÉ", "GRÖßE", read), kErrorSuccess);
  EXPECT_EQ(read.AsDword(), 7u);
}

// Sub-keys are listed sorted without regard to case (Alpha, beta, Delta, gamma), while values keep
// the order they were first created in.
TEST_F(RegistryTest, SubKeysListSortedValuesInCreationOrder) {
  for (const char* name : {"beta", "Alpha", "gamma", "Delta"}) {
    ASSERT_EQ(Reg().CreateKey(HKLM, std::string("Software\\List\\") + name), kErrorSuccess);
  }
  EXPECT_EQ(Keys(HKLM, "Software\\List"),
            (std::vector<std::string>{"Alpha", "beta", "Delta", "gamma"}));

  for (const char* name : {"z", "a", "m"}) {
    ASSERT_EQ(Reg().SetValue(HKLM, "Software\\List", name, RegValue::Dword(1)), kErrorSuccess);
  }
  // Overwriting "z" keeps it in first place, and deleting "A" removes the value "a" because names
  // ignore case, leaving z then m.
  ASSERT_EQ(Reg().SetValue(HKLM, "Software\\List", "z", RegValue::Dword(2)), kErrorSuccess);
  ASSERT_EQ(Reg().DeleteValue(HKLM, "Software\\List", "A"), kErrorSuccess);
  std::vector<RegNamedValue> values;
  ASSERT_EQ(Reg().EnumValues(HKLM, "Software\\List", values), kErrorSuccess);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].name, "z");
  EXPECT_EQ(values[0].value.AsDword(), 2u);
  EXPECT_EQ(values[1].name, "m");

  // The vector is filled beforehand so the check below shows that a failed listing clears it
  // rather than leaving old names behind.
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(Reg().EnumKeys(HKLM, "Software\\Missing", names), kErrorFileNotFound);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(Reg().EnumValues(HKLM, "Software\\Missing", values), kErrorFileNotFound);
  // A key with no sub-keys lists as an empty vector with success, not as an error.
  EXPECT_EQ(Keys(HKLM, "Software\\List\\Alpha"), std::vector<std::string>{});
}

// SetValue needs an existing key and, unlike CreateKeyAndSetValue, does not create one; the second
// OpenKey proves nothing was made.
TEST_F(RegistryTest, MissingKeysAndValuesAreFileNotFound) {
  RegValue value;
  EXPECT_EQ(Reg().OpenKey(HKLM, "Software\\Nope"), kErrorFileNotFound);
  EXPECT_EQ(Reg().SetValue(HKLM, "Software\\Nope", "v", RegValue::Dword(1)), kErrorFileNotFound);
  EXPECT_EQ(Reg().OpenKey(HKLM, "Software\\Nope"), kErrorFileNotFound) << "SetValue created it";
  EXPECT_EQ(Reg().QueryValue(HKLM, "Software\\Nope", "v", value), kErrorFileNotFound);
  ASSERT_EQ(Reg().CreateKey(HKLM, "Software\\Here"), kErrorSuccess);
  EXPECT_EQ(Reg().QueryValue(HKLM, "Software\\Here", "v", value), kErrorFileNotFound);
  // Deleting a value or key that is not there reports kErrorFileNotFound, while inside
  // ApplyChanges the same deletions are no fault.
  EXPECT_EQ(Reg().DeleteValue(HKLM, "Software\\Here", "v"), kErrorFileNotFound);
  EXPECT_EQ(Reg().DeleteKey(HKLM, "Software\\Nope"), kErrorFileNotFound);
  EXPECT_EQ(Reg().DeleteTree(HKLM, "Software\\Nope"), kErrorFileNotFound);
}

// QueryText gives text only for REG_SZ and REG_EXPAND_SZ values; a DWORD, a missing value and a
// missing key all give nullopt. The name lookup ignores case ("SZ" finds "sz").
TEST_F(RegistryTest, QueryTextGivesOnlyTextValues) {
  const std::string key = "Software\\Texts";
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, key, "sz", RegValue::String("plain")), kErrorSuccess);
  ASSERT_EQ(Reg().SetValue(HKLM, key, "expand", RegValue::String("%TEMP%\\x", kRegExpandSz)),
            kErrorSuccess);
  ASSERT_EQ(Reg().SetValue(HKLM, key, "number", RegValue::Dword(0x41)), kErrorSuccess);
  EXPECT_EQ(Reg().QueryText(HKLM, key, "SZ"), "plain");
  EXPECT_EQ(Reg().QueryText(HKLM, key, "expand"), "%TEMP%\\x") << "the text is not expanded";
  EXPECT_EQ(Reg().QueryText(HKLM, key, "number"), std::nullopt);
  EXPECT_EQ(Reg().QueryText(HKLM, key, "missing"), std::nullopt);
  EXPECT_EQ(Reg().QueryText(HKLM, "Software\\Nope", "sz"), std::nullopt);
}

TEST_F(RegistryTest, PathsWithEmptyPartsAreInvalid) {
  // A doubled separator, a leading one, a lone one and a doubled trailing one each make an empty
  // path part, refused by every call alike.
  for (const char* bad : {"Software\\\\X", "\\Software", "\\", "Software\\X\\\\"}) {
    RegValue value;
    std::vector<std::string> names;
    EXPECT_EQ(Reg().CreateKey(HKLM, bad), kErrorInvalidParameter) << bad;
    EXPECT_EQ(Reg().OpenKey(HKLM, bad), kErrorInvalidParameter) << bad;
    EXPECT_EQ(Reg().CreateKeyAndSetValue(HKLM, bad, "v", RegValue::Dword(1)),
              kErrorInvalidParameter)
        << bad;
    EXPECT_EQ(Reg().QueryValue(HKLM, bad, "v", value), kErrorInvalidParameter) << bad;
    EXPECT_EQ(Reg().EnumKeys(HKLM, bad, names), kErrorInvalidParameter) << bad;
    EXPECT_EQ(Reg().DeleteTree(HKLM, bad), kErrorInvalidParameter) << bad;
  }
  // The empty path names the root itself: listing it succeeds, and on a fresh file it has no
  // sub-keys yet.
  EXPECT_EQ(Keys(HKLM, ""), std::vector<std::string>{});
  // One trailing separator names the same key.
  ASSERT_EQ(Reg().CreateKey(HKLM, "Software\\Trail\\"), kErrorSuccess);
  EXPECT_EQ(Reg().OpenKey(HKLM, "Software\\Trail"), kErrorSuccess);
  // A root value that is not one of the known roots is refused as a bad handle before the path is
  // looked at.
  EXPECT_EQ(Reg().CreateKey(static_cast<RegRoot>(0x80000042u), "x"), kErrorInvalidHandle);
}

// DeleteKey refuses a key that still has sub-keys with kErrorAccessDenied, while DeleteTree
// removes the key, all keys below it and their values.
TEST_F(RegistryTest, DeleteKeyRefusesSubKeysDeleteTreeTakesAll) {
  ASSERT_EQ(
      Reg().CreateKeyAndSetValue(HKLM, "Software\\App\\Deep\\Deeper", "v", RegValue::Dword(1)),
      kErrorSuccess);
  ASSERT_EQ(Reg().SetValue(HKLM, "Software\\App", "top", RegValue::Dword(2)), kErrorSuccess);
  // Neighbours whose folded names sort right next to "APP\" must survive the tree delete.
  for (const char* neighbour : {"App2", "App]x", "App_x", "App[x", "Ap"}) {
    ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, std::string("Software\\") + neighbour, "keep",
                                         RegValue::Dword(3)),
              kErrorSuccess);
  }

  // The refusal leaves the whole chain in place, which the OpenKey of the deepest key confirms.
  EXPECT_EQ(Reg().DeleteKey(HKLM, "Software\\App"), kErrorAccessDenied);
  EXPECT_EQ(Reg().OpenKey(HKLM, "Software\\App\\Deep\\Deeper"), kErrorSuccess);
  EXPECT_EQ(Reg().DeleteKey(HKLM, "Software\\App\\Deep\\Deeper"), kErrorSuccess);
  EXPECT_EQ(Reg().OpenKey(HKLM, "Software\\App\\Deep\\Deeper"), kErrorFileNotFound);

  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, "Software\\App\\Deep\\Again", "v", RegValue::Dword(1)),
            kErrorSuccess);
  // The tree delete is given a lower-case path, so matching the subtree ignores case too.
  EXPECT_EQ(Reg().DeleteTree(HKLM, "software\\app"), kErrorSuccess);
  EXPECT_EQ(Reg().OpenKey(HKLM, "Software\\App"), kErrorFileNotFound);
  // Only the neighbours remain, listed sorted; none of them lies inside the "App" subtree even
  // though their names start with those letters.
  EXPECT_EQ(Keys(HKLM, "Software"),
            (std::vector<std::string>{"Ap", "App2", "App[x", "App]x", "App_x"}));
  for (const char* neighbour : {"App2", "App]x", "App_x", "App[x", "Ap"}) {
    // AsString stops at the first NUL, so the DWORD 3 (bytes 03 00 00 00) reads as the single byte
    // 3.
    EXPECT_EQ(StringAt(HKLM, std::string("Software\\") + neighbour, "keep"), "\x03") << neighbour;
  }
  // Re-created after the tree delete, the key starts empty: no values came back with it.
  ASSERT_EQ(Reg().CreateKey(HKLM, "Software\\App\\Deep"), kErrorSuccess);
  // Creating "App\Deep" re-creates "App" as a parent, and that parent has none of the values the
  // deleted "App" held.
  std::vector<RegNamedValue> values;
  ASSERT_EQ(Reg().EnumValues(HKLM, "Software\\App", values), kErrorSuccess);
  EXPECT_TRUE(values.empty());

  // The empty key path is the root, and a root is refused like a key with sub-keys would be.
  EXPECT_EQ(Reg().DeleteKey(HKLM, ""), kErrorAccessDenied) << "a root is not deletable";
}

// Roots, the hives directly below them and the keys that hold a view are refused by DeleteTree,
// DeleteKey and a DeleteTree change in ApplyChanges, in any case and through either view.
TEST_F(RegistryTest, RootsAndHivesAreNotDeletable) {
  // Values are placed under the protected keys first, so the reads after the loop can prove each
  // refusal removed nothing.
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, "Software\\App", "v", RegValue::Dword(1)),
            kErrorSuccess);
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, "System\\CurrentControlSet", "v", RegValue::Dword(1)),
            kErrorSuccess);
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKCU, "Software\\Classes\\.txt", "", RegValue::String("t")),
            kErrorSuccess);
  ASSERT_EQ(
      Reg().CreateKeyAndSetValue(RegRoot::Users, ".DEFAULT\\Software", "v", RegValue::Dword(1)),
      kErrorSuccess);
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, "Software\\Wow6432Node\\App", "v", RegValue::Dword(1)),
            kErrorSuccess);
  struct Case {
    RegRoot root;
    const char* key;
    std::uint32_t access;
  } cases[] = {
      {HKLM, "", 0},
      {HKCU, "", 0},
      {HKCR, "", 0},  // both classes keys at once
      {RegRoot::Users, "", 0},
      {RegRoot::CurrentConfig, "", 0},
      {HKLM, "Software", 0},
      {HKLM, "SOFTWARE\\", 0},
      {HKLM, "software", kKeyWow64_32Key},  // the hive itself in either view
      {HKLM, "System", 0},
      {RegRoot::Users, ".DEFAULT", 0},
      // The keys that hold a view: HKEY_CLASSES_ROOT's two halves and the 32-bit view.
      {HKLM, "Software\\Classes", 0},
      {HKLM, "SOFTWARE\\CLASSES", kKeyWow64_32Key},
      {HKCU, "Software\\Classes", 0},
      {HKLM, "Software\\Wow6432Node", 0},
      {HKLM, "Software\\Wow6432Node", kKeyWow64_32Key},
      {HKLM, "Software\\Wow6432Node\\Classes", 0},
      {HKLM, "Software\\Classes\\Wow6432Node", 0},
      {HKCR, "Wow6432Node", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Reg().DeleteTree(c.root, c.key, c.access), kErrorAccessDenied) << c.key;
    EXPECT_EQ(Reg().DeleteKey(c.root, c.key, c.access), kErrorAccessDenied) << c.key;
    // The same refusal is checked as a one-change batch, with the access mask passed to the batch
    // as a whole.
    const RegChange change{RegChange::Kind::DeleteTree, c.root, c.key, "", {}};
    EXPECT_EQ(Reg().ApplyChanges({change}, c.access), kErrorAccessDenied) << c.key;
  }
  // Every value written at the start is still there; the HKCR read finds the value written under
  // the user's classes key.
  EXPECT_EQ(StringAt(HKLM, "Software\\App", "v"), "\x01");
  EXPECT_EQ(StringAt(HKLM, "System\\CurrentControlSet", "v"), "\x01");
  EXPECT_EQ(StringAt(HKCR, ".txt", ""), "t");
  EXPECT_EQ(StringAt(RegRoot::Users, ".DEFAULT\\Software", "v"), "\x01");
  EXPECT_EQ(StringAt(HKLM, "Software\\Wow6432Node\\App", "v"), "\x01");
  // Keys below a hive or a view, and a key that only looks like one deeper down, go as usual.
  ASSERT_EQ(Reg().CreateKey(HKLM, "Software\\App\\System"), kErrorSuccess);
  EXPECT_EQ(Reg().DeleteKey(HKLM, "Software\\App\\System"), kErrorSuccess);
  ASSERT_EQ(Reg().CreateKey(HKLM, "Software\\App\\Classes"), kErrorSuccess);
  EXPECT_EQ(Reg().DeleteKey(HKLM, "Software\\App\\Classes"), kErrorSuccess);
  EXPECT_EQ(Reg().DeleteTree(HKLM, "Software\\Wow6432Node\\App"), kErrorSuccess);
  // A key under HKCR and one under a user's hive delete normally; only the hive and view keys
  // themselves are protected.
  EXPECT_EQ(Reg().DeleteTree(HKCR, ".txt"), kErrorSuccess);
  EXPECT_EQ(Reg().DeleteTree(RegRoot::Users, ".DEFAULT\\Software"), kErrorSuccess);
}

// One redirection case: the path and view used, and where the key is found when looked up through
// the 64-bit view.
struct ViewCase {
  RegRoot root;
  const char* key;
  std::uint32_t access;
  RegRoot storedRoot;
  const char* storedKey;  // where the key lands, seen through the 64-bit view
  // True when the 64-bit view cannot see the key under the path it was written with.
  bool redirected;
};

// Through the 32-bit view, keys under HKLM\Software and class keys such as CLSID, Interface and
// the media keys move into a Wow6432Node key, while System, user Software, file extensions,
// ProgIds, TypeLib, AppID and paths already naming Wow6432Node stay where they are.
TEST_F(RegistryTest, ThirtyTwoBitViewRedirectsSoftwareAndClassKeys) {
  const ViewCase cases[] = {
      {HKLM, "Software\\Vendor\\App", kKeyWow64_32Key, HKLM, "Software\\Wow6432Node\\Vendor\\App",
       true},
      {HKLM, "Software\\Vendor\\App", kKeyWow64_64Key, HKLM, "Software\\Vendor\\App", false},
      {HKLM, "SOFTWARE\\Wow6432Node\\Direct", kKeyWow64_32Key, HKLM,
       "Software\\Wow6432Node\\Direct", false},
      {HKLM, "System\\CurrentControlSet\\Services\\S", kKeyWow64_32Key, HKLM,
       "System\\CurrentControlSet\\Services\\S", false},
      {HKLM, "Software\\Classes\\CLSID\\{1}", kKeyWow64_32Key, HKLM,
       "Software\\Classes\\Wow6432Node\\CLSID\\{1}", true},
      {HKLM, "Software\\Classes\\.txt", kKeyWow64_32Key, HKLM, "Software\\Classes\\.txt", false},
      {HKCR, "clsid\\{2}\\InprocServer32", kKeyWow64_32Key, HKLM,
       "Software\\Classes\\Wow6432Node\\CLSID\\{2}\\InprocServer32", true},
      // TypeLib and AppID are shared by both views.
      {HKCR, "TypeLib\\{3}", kKeyWow64_32Key, HKLM, "Software\\Classes\\TypeLib\\{3}", false},
      {HKCR, "Interface\\{4}", kKeyWow64_32Key, HKLM,
       "Software\\Classes\\Wow6432Node\\Interface\\{4}", true},
      {HKCR, "AppID\\{5}", kKeyWow64_32Key, HKLM, "Software\\Classes\\AppID\\{5}", false},
      {HKLM, "Software\\Classes\\Media Type\\{8}", kKeyWow64_32Key, HKLM,
       "Software\\Classes\\Wow6432Node\\Media Type\\{8}", true},
      {HKCR, "MediaFoundation\\{9}", kKeyWow64_32Key, HKLM,
       "Software\\Classes\\Wow6432Node\\MediaFoundation\\{9}", true},
      {HKCR, "DirectShow\\{10}", kKeyWow64_32Key, HKLM,
       "Software\\Classes\\Wow6432Node\\DirectShow\\{10}", true},
      {HKCR, "Qov.ProgId\\CLSID", kKeyWow64_32Key, HKLM, "Software\\Classes\\Qov.ProgId\\CLSID",
       false},
      {HKCR, "CLSID\\{6}", kKeyWow64_64Key, HKLM, "Software\\Classes\\CLSID\\{6}", false},
      {HKCU, "Software\\UserApp", kKeyWow64_32Key, HKCU, "Software\\UserApp", false},
      {HKCU, "Software\\Classes\\CLSID\\{7}", kKeyWow64_32Key, HKCU,
       "Software\\Classes\\Wow6432Node\\CLSID\\{7}", true},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(
        Reg().CreateKeyAndSetValue(c.root, c.key, "marker", RegValue::String(c.key), c.access),
        kErrorSuccess)
        << c.key;
    // Read once through the 64-bit view at the place it should have landed, and once through the
    // view it was written with.
    EXPECT_EQ(StringAt(c.storedRoot, c.storedKey, "marker", kKeyWow64_64Key), c.key) << c.key;
    EXPECT_EQ(StringAt(c.root, c.key, "marker", c.access), c.key) << c.key;
    if (c.redirected) {
      // For a redirected key the plain path seen through the 64-bit view must not exist, so the
      // write did not land in both places.
      EXPECT_EQ(Reg().OpenKey(c.root, c.key, kKeyWow64_64Key), kErrorFileNotFound) << c.key;
    }
    // Deleting through the original view must remove the stored key, which keeps each case from
    // leaving anything for the next.
    ASSERT_EQ(Reg().DeleteTree(c.root, c.key, c.access), kErrorSuccess) << c.key;
    EXPECT_EQ(Reg().OpenKey(c.storedRoot, c.storedKey, kKeyWow64_64Key), kErrorFileNotFound)
        << c.key;
  }
}

// With SetProcessIs32Bit(true) an access mask of 0 means the 32-bit view, but a mask that names a
// view overrides it; turning it off makes 0 mean the 64-bit view again.
TEST_F(RegistryTest, ProcessDefaultViewAppliesUnlessTheMaskNamesOne) {
  Reg().SetProcessIs32Bit(true);
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, "Software\\Default", "v", RegValue::Dword(32)),
            kErrorSuccess);
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, "Software\\Default", "v", RegValue::Dword(64),
                                       kKeyWow64_64Key),
            kErrorSuccess);
  RegValue value;
  // A path that already names Wow6432Node is not redirected a second time, so this reads the
  // 32-bit write directly.
  ASSERT_EQ(Reg().QueryValue(HKLM, "Software\\Wow6432Node\\Default", "v", value), kErrorSuccess);
  EXPECT_EQ(value.AsDword(), 32u);
  Reg().SetProcessIs32Bit(false);
  ASSERT_EQ(Reg().QueryValue(HKLM, "Software\\Default", "v", value), kErrorSuccess);
  EXPECT_EQ(value.AsDword(), 64u);
  ASSERT_EQ(Reg().QueryValue(HKLM, "Software\\Default", "v", value, kKeyWow64_32Key),
            kErrorSuccess);
  EXPECT_EQ(value.AsDword(), 32u);
}

// HKEY_CLASSES_ROOT combines the user's Software\Classes with the machine's: the user's key and
// values win on reads and writes, and the machine's fill the gaps.
TEST_F(RegistryTest, ClassesRootMergesUserOverMachine) {
  const std::string machine = "Software\\Classes\\";
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, machine + ".abc", "", RegValue::String("machine")),
            kErrorSuccess);
  ASSERT_EQ(Reg().SetValue(HKLM, machine + ".abc", "OnlyMachine", RegValue::String("m")),
            kErrorSuccess);
  ASSERT_EQ(Reg().CreateKey(HKLM, machine + "Shared"), kErrorSuccess);
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKCU, machine + ".ABC", "", RegValue::String("user")),
            kErrorSuccess);
  ASSERT_EQ(Reg().CreateKey(HKCU, machine + "UserOnly"), kErrorSuccess);

  // Reads: the user's value first, the machine's where the user has none.
  EXPECT_EQ(StringAt(HKCR, ".abc", ""), "user");
  EXPECT_EQ(StringAt(HKCR, ".abc", "OnlyMachine"), "m");
  // The listing has one entry per folded name, taking the user's case (".ABC"), then machine-only
  // and user-only keys, sorted.
  EXPECT_EQ(Keys(HKCR, ""), (std::vector<std::string>{".ABC", "Shared", "UserOnly"}));
  std::vector<RegNamedValue> values;
  // The user's values come first, then the machine's values whose names the user's key lacks, so
  // the machine's default value is hidden here.
  ASSERT_EQ(Reg().EnumValues(HKCR, ".abc", values), kErrorSuccess);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].value.AsString(), "user");
  EXPECT_EQ(values[1].name, "OnlyMachine");

  // Writes: to the user's key where it exists, else to the machine's.
  ASSERT_EQ(Reg().SetValue(HKCR, ".abc", "w", RegValue::String("1")), kErrorSuccess);
  EXPECT_EQ(StringAt(HKCU, machine + ".abc", "w"), "1");
  ASSERT_EQ(Reg().SetValue(HKCR, "Shared", "w", RegValue::String("2")), kErrorSuccess);
  EXPECT_EQ(StringAt(HKLM, machine + "Shared", "w"), "2");
  // A key in neither hive is created under the machine's classes, while a child of a user-only key
  // goes under the user's.
  ASSERT_EQ(Reg().CreateKey(HKCR, "Brand.New\\Sub"), kErrorSuccess);
  EXPECT_EQ(Reg().OpenKey(HKLM, machine + "Brand.New\\Sub"), kErrorSuccess);
  ASSERT_EQ(Reg().CreateKey(HKCR, "UserOnly\\Child"), kErrorSuccess);
  EXPECT_EQ(Reg().OpenKey(HKCU, machine + "UserOnly\\Child"), kErrorSuccess);
  EXPECT_EQ(Reg().OpenKey(HKLM, machine + "UserOnly"), kErrorFileNotFound);

  // Deleting the user's key uncovers the machine's.
  ASSERT_EQ(Reg().DeleteTree(HKCR, ".abc"), kErrorSuccess);
  EXPECT_EQ(StringAt(HKCR, ".abc", ""), "machine");
  EXPECT_EQ(Reg().OpenKey(HKCU, machine + ".abc"), kErrorFileNotFound);
}

// Many values checked at once are found exactly where QueryValue finds them: names and keys
// ignoring case, views, HKEY_CLASSES_ROOT over both hives, bad paths and fault rules.
TEST_F(RegistryTest, ValuesExistAnswersAsQueryValueDoes) {
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, "Software\\App\\Deep", "Name", RegValue::Dword(1)),
            kErrorSuccess);
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, "Software\\App", "Only32", RegValue::Dword(1),
                                       kKeyWow64_32Key),
            kErrorSuccess);
  ASSERT_EQ(
      Reg().CreateKeyAndSetValue(HKLM, "Software\\Classes\\.abc", "Machine", RegValue::Dword(1)),
      kErrorSuccess);
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKCU, "Software\\Classes\\.abc", "User", RegValue::Dword(1)),
            kErrorSuccess);
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, "Software\\Locked", "v", RegValue::Dword(1)),
            kErrorSuccess);
  // The rule is set before ValuesExist runs, so both it and the QueryValue calls below meet the
  // same refusal on the locked key.
  setenv("QOV_FAULTS", "HKLM\\Software\\Locked=access_denied", 1);
  const struct Case {
    RegValueRef ref;
    bool exists;
    const char* why;
  } cases[] = {
      {{HKLM, "Software\\App\\Deep", "Name"}, true, "as written"},
      {{HKLM, "SOFTWARE\\app\\deep", "nAME"}, true, "keys and names ignore case"},
      {{HKLM, "Software\\App\\Deep", "Other"}, false, "another value of the key"},
      {{HKLM, "Software\\App\\Gone", "Name"}, false, "a key that is not there"},
      {{HKLM, "Software\\App", "Only32", kKeyWow64_32Key}, true, "the 32-bit view's value"},
      {{HKLM, "Software\\App", "Only32", kKeyWow64_64Key}, false, "not in the 64-bit view"},
      {{HKCR, ".abc", "User"}, true, "the user's classes"},
      {{HKCR, ".ABC", "Machine"}, true, "the machine's classes under the user's key"},
      {{HKCR, ".abc", "Neither"}, false, "in neither hive"},
      {{HKLM, "Software\\\\App", "Name"}, false, "a path with an empty part"},
      {{HKLM, "Software\\Locked", "v"}, false, "a key a fault rule refuses"},
  };
  std::vector<RegValueRef> refs;
  for (const Case& c : cases) refs.push_back(c.ref);
  // One answer per reference, in the order given; the size check guards the indexing in the loop.
  const std::vector<bool> exist = Reg().ValuesExist(refs);
  ASSERT_EQ(exist.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const RegValueRef& ref = cases[i].ref;
    RegValue value;
    EXPECT_EQ(exist[i], cases[i].exists) << cases[i].why;
    // Each answer is compared with what QueryValue reports for the same reference, so the two
    // lookups cannot drift apart.
    EXPECT_EQ(exist[i],
              Reg().QueryValue(ref.root, ref.subKey, ref.name, value, ref.access) == kErrorSuccess)
        << cases[i].why;
  }
}

// A rule names the key with the short or the long root name and covers the key and every key below
// it, but not a key whose name merely starts the same. It is matched against the key as stored
// after redirection, so a Wow6432Node rule hits only 32-bit view calls. access_denied and in_use
// map to their error codes, and slow:1 delays without failing.
TEST_F(RegistryTest, FaultRulesMatchEitherRootNameAndTheRedirectedKey) {
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, "Software\\Locked", "v", RegValue::Dword(1)),
            kErrorSuccess);
  struct Case {
    const char* rules;
    RegRoot root;
    const char* key;
    std::uint32_t access;
    WinError expected;
  } cases[] = {
      {"HKLM\\Software\\Locked=access_denied", HKLM, "Software\\Locked", 0, kErrorAccessDenied},
      {"HKLM\\Software\\Locked=access_denied", HKLM, "software\\locked\\sub", 0,
       kErrorAccessDenied},
      {"HKLM\\Software\\Locked=access_denied", HKLM, "Software\\LockedNot", 0, kErrorSuccess},
      {"HKEY_LOCAL_MACHINE\\Software\\Locked=in_use", HKLM, "Software\\Locked", 0,
       kErrorSharingViolation},
      {"HKLM\\Software\\Wow6432Node\\V=access_denied", HKLM, "Software\\V", kKeyWow64_32Key,
       kErrorAccessDenied},
      {"HKLM\\Software\\Wow6432Node\\V=access_denied", HKLM, "Software\\V", kKeyWow64_64Key,
       kErrorSuccess},
      {"HKLM\\Software\\Classes\\.x=access_denied", HKCR, ".x", 0, kErrorAccessDenied},
      {"HKCR\\.y=access_denied", HKCR, ".y", 0, kErrorAccessDenied},
      {"HKLM\\Software\\Slow=slow:1", HKLM, "Software\\Slow", 0, kErrorSuccess},
  };
  for (const auto& c : cases) {
    // Overwriting the variable in each pass shows the rules are read when each call runs, not once
    // when the registry opens.
    setenv("QOV_FAULTS", c.rules, 1);
    RegValue value;
    std::vector<std::string> names;
    EXPECT_EQ(Reg().CreateKeyAndSetValue(c.root, c.key, "v", RegValue::Dword(2), c.access),
              c.expected)
        << c.rules << " / " << c.key;
    EXPECT_EQ(Reg().QueryValue(c.root, c.key, "v", value, c.access), c.expected) << c.key;
    EXPECT_EQ(Reg().EnumKeys(c.root, c.key, names, c.access), c.expected) << c.key;
    // The failing cases leave the locked key in place, which the check after the loop relies on.
    EXPECT_EQ(Reg().DeleteTree(c.root, c.key, c.access), c.expected) << c.key;
  }
  // Cleared before the final read, or that read would be refused by the last rule set.
  unsetenv("QOV_FAULTS");
  RegValue value;
  ASSERT_EQ(Reg().QueryValue(HKLM, "Software\\Locked", "v", value), kErrorSuccess)
      << "the failed delete left the key";
  EXPECT_EQ(value.AsDword(), 1u) << "the failed writes changed nothing";
}

// A batch that fails on any change leaves nothing done: here the last change hits a fault rule and
// the earlier key creation and value deletion are undone.
TEST_F(RegistryTest, ApplyChangesIsAllOrNothing) {
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, "Software\\Batch", "old", RegValue::Dword(1)),
            kErrorSuccess);
  std::vector<RegChange> changes = {
      {RegChange::Kind::SetValue, HKLM, "Software\\Batch\\New", "v", RegValue::Dword(2)},
      {RegChange::Kind::DeleteValue, HKLM, "Software\\Batch", "old", {}},
      {RegChange::Kind::DeleteTree, HKLM, "Software\\NotThere", "", {}},
      {RegChange::Kind::CreateKey, HKLM, "Software\\Locked\\K", "", {}},
  };
  setenv("QOV_FAULTS", "HKLM\\Software\\Locked=access_denied", 1);
  EXPECT_EQ(Reg().ApplyChanges(changes), kErrorAccessDenied);
  unsetenv("QOV_FAULTS");
  EXPECT_EQ(Reg().OpenKey(HKLM, "Software\\Batch\\New"), kErrorFileNotFound);
  RegValue value;
  EXPECT_EQ(Reg().QueryValue(HKLM, "Software\\Batch", "old", value), kErrorSuccess);

  // The last change is the CreateKey; a bad path there also rolls back the whole batch, with
  // kErrorInvalidParameter.
  changes.back().key = "Software\\Bad\\\\Path";
  EXPECT_EQ(Reg().ApplyChanges(changes), kErrorInvalidParameter);
  EXPECT_EQ(Reg().OpenKey(HKLM, "Software\\Batch\\New"), kErrorFileNotFound);

  changes.back().key = "Software\\Fine";
  // With a valid last change the batch applies, even though one change deletes a tree that does
  // not exist.
  EXPECT_EQ(Reg().ApplyChanges(changes), kErrorSuccess) << "missing keys and values are no fault";
  EXPECT_EQ(Reg().OpenKey(HKLM, "Software\\Batch\\New"), kErrorSuccess);
  EXPECT_EQ(Reg().QueryValue(HKLM, "Software\\Batch", "old", value), kErrorFileNotFound);
  EXPECT_EQ(Reg().OpenKey(HKLM, "Software\\Fine"), kErrorSuccess);
}

// A key deleted in a batch goes as DeleteKey deletes it: with its values, not with subkeys (the
// batch then fails whole), and a missing one is no fault.
TEST_F(RegistryTest, ApplyChangesDeletesAKeyOnlyWithoutSubkeys) {
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, "Software\\Leaf", "v", RegValue::Dword(1)),
            kErrorSuccess);
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, "Software\\Branch\\Sub", "v", RegValue::Dword(1)),
            kErrorSuccess);
  const RegChange leaf{RegChange::Kind::DeleteKey, HKLM, "Software\\Leaf", "", {}};
  const RegChange branch{RegChange::Kind::DeleteKey, HKLM, "Software\\Branch", "", {}};
  const RegChange missing{RegChange::Kind::DeleteKey, HKLM, "Software\\NotThere", "", {}};
  // The leaf is deleted before the branch fails on its sub-key, yet it is still there afterwards,
  // so the batch was undone whole.
  EXPECT_EQ(Reg().ApplyChanges({leaf, branch}), kErrorAccessDenied);
  EXPECT_EQ(Reg().OpenKey(HKLM, "Software\\Leaf"), kErrorSuccess);
  EXPECT_EQ(Reg().OpenKey(HKLM, "Software\\Branch\\Sub"), kErrorSuccess);
  EXPECT_EQ(Reg().ApplyChanges({leaf, missing}), kErrorSuccess);
  EXPECT_EQ(Reg().OpenKey(HKLM, "Software\\Leaf"), kErrorFileNotFound);
}

TEST_F(RegistryTest, BatchedWritesAreSeenHereAtOnceAndElsewhereOnceCommitted) {
  Registry other(File());  // another connection, as another process has
  auto seenElsewhere = [&](std::string_view name) {
    RegValue value;
    return other.QueryValue(HKLM, "Software\\Batched", name, value) == kErrorSuccess;
  };
  // Inside a batch this connection sees its writes at once, while the other connection sees them
  // only after a commit.
  Reg().BeginBatch();
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, "Software\\Batched", "a", RegValue::Dword(1)),
            kErrorSuccess);
  EXPECT_EQ(StringAt(HKLM, "Software\\Batched", "a"), RegValue::Dword(1).AsString());
  EXPECT_FALSE(seenElsewhere("a"));

  // A write that fails inside the batch takes back only its own changes.
  const std::vector<RegChange> failing = {
      {RegChange::Kind::SetValue, HKLM, "Software\\Batched\\Sub", "b", RegValue::Dword(2)},
      {RegChange::Kind::SetValue, HKLM, "Software\\Batched", std::string(16384, 'n'),
       RegValue::Dword(3)},
  };
  // Only this call's changes are undone: "Sub" is gone, but "Batched" and value "a" stay in the
  // still open batch.
  EXPECT_EQ(Reg().ApplyChanges(failing), kErrorInvalidParameter);
  EXPECT_EQ(Reg().OpenKey(HKLM, "Software\\Batched\\Sub"), kErrorFileNotFound);
  EXPECT_EQ(Reg().OpenKey(HKLM, "Software\\Batched"), kErrorSuccess);

  // Nested batches commit with the outermost; a flush commits at once.
  Reg().BeginBatch();
  ASSERT_EQ(Reg().SetValue(HKLM, "Software\\Batched", "c", RegValue::Dword(4)), kErrorSuccess);
  // The inner EndBatch only closes the nested level, so "c" stays uncommitted until the flush; the
  // outer batch remains open afterwards.
  EXPECT_EQ(Reg().EndBatch(), kErrorSuccess);
  EXPECT_FALSE(seenElsewhere("c"));
  EXPECT_EQ(Reg().FlushBatch(), kErrorSuccess);
  EXPECT_TRUE(seenElsewhere("a"));
  EXPECT_TRUE(seenElsewhere("c"));

  // A long batch commits on its own, by the first write a quarter of a second after it began.
  ASSERT_EQ(Reg().SetValue(HKLM, "Software\\Batched", "d", RegValue::Dword(5)), kErrorSuccess);
  // The 300 ms sleep exceeds a quarter second, so the write after it commits the batch, taking "d"
  // along with "e".
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(Reg().SetValue(HKLM, "Software\\Batched", "e", RegValue::Dword(6)), kErrorSuccess);
  EXPECT_TRUE(seenElsewhere("d"));
  EXPECT_TRUE(seenElsewhere("e"));
  // Meanwhile the other connection writes, between this batch's transactions.
  EXPECT_EQ(other.SetValue(HKLM, "Software\\Batched", "other", RegValue::Dword(7)), kErrorSuccess);
  // This write in the same batch sees the other connection's value, so the batch holds no open
  // transaction between its commits.
  ASSERT_EQ(Reg().SetValue(HKLM, "Software\\Batched", "f", RegValue::Dword(8)), kErrorSuccess);
  EXPECT_EQ(StringAt(HKLM, "Software\\Batched", "other"), RegValue::Dword(7).AsString());
  // Ending the outermost batch commits the last write, "f".
  EXPECT_EQ(Reg().EndBatch(), kErrorSuccess);
  EXPECT_TRUE(seenElsewhere("f"));

  // Without a batch every write is committed by itself again.
  ASSERT_EQ(Reg().SetValue(HKLM, "Software\\Batched", "g", RegValue::Dword(9)), kErrorSuccess);
  EXPECT_TRUE(seenElsewhere("g"));
}

// Reads in a scope see one snapshot; this registry's writes and batches end it (and are seen at
// once), the reads after them take a new one, and the scope's end lets other writers' commits in.
TEST_F(RegistryTest, ReadsInAScopeShareASnapshotThatWritesEnd) {
  Registry other(File());  // another connection, as another process has
  const std::string key = "Software\\Scoped";
  auto set = [&](Registry& registry, std::string_view name, std::uint32_t number) {
    ASSERT_EQ(registry.CreateKeyAndSetValue(HKLM, key, name, RegValue::Dword(number)),
              kErrorSuccess);
  };
  auto number = [&](std::string_view name) {
    RegValue value;
    return Reg().QueryValue(HKLM, key, name, value) == kErrorSuccess ? value.AsDword() : 0u;
  };
  set(Reg(), "v", 1);
  {
    // For as long as a RegistryReads object lives, reads on this registry come from one snapshot.
    const RegistryReads reads(Reg());
    EXPECT_EQ(number("v"), 1u);
    set(other, "v", 2);
    EXPECT_EQ(number("v"), 1u);  // the scope's snapshot
    { const RegistryReads nested(Reg()); }
    EXPECT_EQ(number("v"), 1u);  // an inner scope's end keeps the outer one's snapshot

    set(Reg(), "mine", 3);  // a write inside the scope is not refused...
    EXPECT_EQ(number("mine"), 3u);
    EXPECT_EQ(number("v"), 2u);  // ...and the reads after it see a newer snapshot
    set(other, "v", 4);
    EXPECT_EQ(number("v"), 2u);

    // A batch inside the scope also ends the snapshot, so after EndBatch the other connection's
    // value 4 shows.
    Reg().BeginBatch();
    set(Reg(), "batched", 5);
    EXPECT_EQ(number("batched"), 5u);
    EXPECT_EQ(Reg().EndBatch(), kErrorSuccess);
    EXPECT_EQ(number("v"), 4u);
  }
  set(other, "v", 6);
  EXPECT_EQ(number("v"), 6u);  // without a scope every read sees the last commit
  RegValue value;
  // The write and the batch made inside the scope were committed, since the other connection sees
  // both.
  EXPECT_EQ(other.QueryValue(HKLM, key, "mine", value), kErrorSuccess);
  EXPECT_EQ(other.QueryValue(HKLM, key, "batched", value), kErrorSuccess);
}

// A batch remembers the keys it walks; a key it deletes, or one a failed write made and took
// back, must not be found again through that memory.
TEST_F(RegistryTest, ABatchForgetsTheKeysItDeletesOrTakesBack) {
  const std::string a = "Software\\Walk\\A";
  Reg().BeginBatch();
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, a + "\\B", "v", RegValue::Dword(1)), kErrorSuccess);
  // The value is deleted first because DeleteKey removes the key along with its values, but the
  // check is about the key itself.
  ASSERT_EQ(Reg().DeleteValue(HKLM, a + "\\B", "v"), kErrorSuccess);
  ASSERT_EQ(Reg().DeleteKey(HKLM, a + "\\B"), kErrorSuccess);
  EXPECT_EQ(Reg().OpenKey(HKLM, a + "\\B"), kErrorFileNotFound);
  bool empty = false;
  // With its only sub-key deleted, "A" reports empty, so the batch no longer counts "B" as a
  // child.
  ASSERT_EQ(Reg().IsKeyEmpty(HKLM, a, empty), kErrorSuccess);
  EXPECT_TRUE(empty);
  // Made anew (in another case), the key holds the new value only.
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, a + "\\b", "w", RegValue::Dword(2)), kErrorSuccess);
  EXPECT_EQ(Keys(HKLM, a), std::vector<std::string>{"b"});
  // "b" was created, yet reads under "B" find it, as names ignore case, and show only the new
  // value "w".
  EXPECT_EQ(StringAt(HKLM, a + "\\B", "w"), RegValue::Dword(2).AsString());
  EXPECT_EQ(Reg().OpenKey(HKLM, a + "\\B"), kErrorSuccess);  // no longer missing

  // A deleted tree takes the keys below it along.
  ASSERT_EQ(Reg().DeleteTree(HKLM, "Software\\Walk"), kErrorSuccess);
  EXPECT_EQ(Reg().OpenKey(HKLM, a + "\\b"), kErrorFileNotFound);
  // Re-created so the failing batch below has a parent to build the deeper keys under.
  ASSERT_EQ(Reg().CreateKey(HKLM, a + "\\B"), kErrorSuccess);

  // Keys made by a write that then fails are taken back with it.
  const std::vector<RegChange> failing = {
      {RegChange::Kind::CreateKey, HKLM, a + "\\B\\C\\D", "", {}},
      {RegChange::Kind::SetValue, HKLM, a, std::string(16384, 'n'), RegValue::Dword(3)},
  };
  // The over-long value name fails the call after "C" and "D" were made below "B", and both are
  // taken back.
  EXPECT_EQ(Reg().ApplyChanges(failing), kErrorInvalidParameter);
  EXPECT_EQ(Reg().OpenKey(HKLM, a + "\\B\\C"), kErrorFileNotFound);
  // Re-creating the same chain must make real keys, not find the ones that were taken back.
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, a + "\\B\\C\\D", "x", RegValue::Dword(4)),
            kErrorSuccess);
  EXPECT_EQ(Reg().EndBatch(), kErrorSuccess);

  // What another connection finds once the batch is committed.
  Registry other(File());
  std::vector<std::string> below;
  ASSERT_EQ(other.EnumKeys(HKLM, a, below), kErrorSuccess);
  // Committed, "A" holds only "B" (made after the tree delete), and "B" lacks the "w" the tree
  // delete removed.
  EXPECT_EQ(below, std::vector<std::string>{"B"});
  RegValue value;
  ASSERT_EQ(other.QueryValue(HKLM, a + "\\B\\C\\D", "x", value), kErrorSuccess);
  EXPECT_EQ(value.AsDword(), 4u);
  EXPECT_EQ(other.QueryValue(HKLM, a + "\\B", "w", value), kErrorFileNotFound);
}

// Between a batch's commits, reads in a scope share a transaction of their own: what the batch
// learns of the keys there must not outlive it, as another process may write before the batch's
// next write.
TEST_F(RegistryTest, ABatchsReadsBetweenItsCommitsDoNotHideOtherWriters) {
  Registry other(File());  // another connection, as another process has
  const std::string key = "Software\\Between\\New";
  Reg().BeginBatch();
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, "Software\\Between", "a", RegValue::Dword(1)),
            kErrorSuccess);
  // The flush commits the first write, so the scope below starts between two of the batch's
  // commits.
  ASSERT_EQ(Reg().FlushBatch(), kErrorSuccess);
  {
    const RegistryReads reads(Reg());
    EXPECT_EQ(Reg().OpenKey(HKLM, key), kErrorFileNotFound);
    ASSERT_EQ(other.CreateKeyAndSetValue(HKLM, key, "theirs", RegValue::Dword(2)), kErrorSuccess);
    EXPECT_EQ(Reg().OpenKey(HKLM, key), kErrorFileNotFound);  // the scope's snapshot
    // The write sees the key the other connection made, and writes into it.
    ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, key, "mine", RegValue::Dword(3)), kErrorSuccess);
    EXPECT_EQ(Reg().OpenKey(HKLM, key), kErrorSuccess);
  }
  EXPECT_EQ(Reg().EndBatch(), kErrorSuccess);
  std::vector<RegNamedValue> values;
  ASSERT_EQ(other.EnumValues(HKLM, key, values), kErrorSuccess);
  ASSERT_EQ(values.size(), 2u);
  // The batch's value was added after the other connection's in the same key, so the write used
  // the key the other made rather than creating its own.
  EXPECT_EQ(values[0].name, "theirs");
  EXPECT_EQ(values[1].name, "mine");
  // One key "New", so the two writes did not produce two keys of that name.
  EXPECT_EQ(Keys(HKLM, "Software\\Between"), std::vector<std::string>{"New"});
}

TEST_F(RegistryTest, EmptinessAndListingOfABigKey) {
  std::vector<RegChange> changes;
  // Keys are queued in reverse order in one batch so the sorted listing cannot come from insertion
  // order.
  for (int i = 999; i >= 0; --i) {
    changes.push_back(
        {RegChange::Kind::CreateKey, HKLM, "Software\\Big\\k" + std::to_string(i), "", {}});
  }
  ASSERT_EQ(Reg().ApplyChanges(changes), kErrorSuccess);
  const std::vector<std::string> keys = Keys(HKLM, "Software\\Big");
  ASSERT_EQ(keys.size(), 1000u);
  // All names are lower case, so byte order matches the listing's case-insensitive order and
  // std::is_sorted can check it.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

  struct Case {
    const char* label;
    RegRoot root;
    const char* key;
    WinError result;
    bool empty;
  };
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, "Software\\Valued", "v", RegValue::Dword(1)),
            kErrorSuccess);
  ASSERT_EQ(Reg().CreateKey(HKLM, "Software\\Classes\\.m"), kErrorSuccess);
  ASSERT_EQ(Reg().CreateKey(HKCU, "Software\\Classes\\.m\\UserSub"), kErrorSuccess);
  ASSERT_EQ(Reg().CreateKey(HKCU, "Software\\Classes\\.u"), kErrorSuccess);
  // Classes keys count as not empty when the user's key has a sub-key, even though the machine's
  // key of that name is empty.
  const Case cases[] = {
      {"sub-keys", HKLM, "Software\\Big", kErrorSuccess, false},
      {"no sub-keys", HKLM, "Software\\Big\\k5", kErrorSuccess, true},
      {"a value", HKLM, "Software\\Valued", kErrorSuccess, false},
      {"missing", HKLM, "Software\\Nowhere", kErrorFileNotFound, true},
      {"classes: the user's key has a sub-key", HKCR, ".m", kErrorSuccess, false},
      {"classes: only the user's, empty", HKCR, ".u", kErrorSuccess, true},
  };
  for (const Case& c : cases) {
    // Set to the opposite of the expected value so the check shows IsKeyEmpty wrote it, even for
    // the missing key, which reports empty alongside kErrorFileNotFound.
    bool empty = !c.empty;
    EXPECT_EQ(Reg().IsKeyEmpty(c.root, c.key, empty), c.result) << c.label;
    EXPECT_EQ(empty, c.empty) << c.label;
  }
}

// A way to build a bad file and a part the error message must contain.
struct DamagedCase {
  const char* label;
  std::function<void(const std::filesystem::path&)> make;
  const char* reason;  // part of the message
};

// Opens the file with SQLite directly, bypassing Registry, and runs the statements; an ASSERT
// failure here returns only from this helper.
void RunSql(const std::filesystem::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Each bad file makes the constructor throw RegistryError with the file's path and the reason in
// its message, and the file's bytes stay as they were.
TEST_F(RegistryTest, DamagedFileIsRefusedNamedAndLeftUntouched) {
  const DamagedCase cases[] = {
      {"text file",
       [](const auto& file) { WriteFile(file, std::string(4096, 'x') + "not a database"); },
       "not a registry database"},
      {"truncated header", [](const auto& file) { WriteFile(file, "SQLite format 3"); },
       "not a registry database"},
      {"other database",
       [](const auto& file) { RunSql(file, "CREATE TABLE accounts(name TEXT);"); },
       "not a registry"},
      {"newer format",
       [](const auto& file) {
         { Registry made(file); }
         // A registry made by this code, then marked with a later format version than it reads.
         RunSql(file, "UPDATE qov_registry SET version = 99;");
       },
       "version 99"},
      {"missing table",
       [](const auto& file) {
         { Registry made(file); }
         // A registry made by this code with its values table removed.
         RunSql(file, "DROP TABLE reg_values;");
       },
       "reg_values"},
  };
  for (const auto& c : cases) {
    const std::filesystem::path file = dir_.Path() / (std::string(c.label) + ".db");
    c.make(file);
    // Read before the open attempt, so the comparison below catches any write made while refusing
    // the file.
    const std::string before = ReadFile(file);
    try {
      Registry registry(file);
      ADD_FAILURE() << c.label << ": opened";
    } catch (const RegistryError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(file.string()), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
    EXPECT_EQ(ReadFile(file), before) << c.label;
  }
  // A file whose folder does not exist cannot be created, and that is reported by throwing as
  // well.
  EXPECT_THROW(Registry(dir_.Path() / "no such folder" / "registry.db"), RegistryError);
}

// Key names of 255 characters, value names of 16383 and trees 512 levels deep, as the system
// allows; one more is refused with ERROR_INVALID_PARAMETER and writes nothing.
TEST_F(RegistryTest, NamesAndDepthStayWithinTheSystemsLimits) {
  // Builds a path of the given number of levels, "k0\k1\...", with no leading separator.
  const auto chain = [](std::size_t levels) {
    std::string path;
    for (std::size_t i = 0; i < levels; ++i) path += (i ? "\\k" : "k") + std::to_string(i);
    return path;
  };
  const std::string eAcute = "\xC3\xA9";  // one character, two bytes
  std::string wide;
  // 255 two-byte characters, so the key name limit is counted in characters, not bytes.
  for (int i = 0; i < 255; ++i) wide += eAcute;
  struct Case {
    const char* label;
    RegRoot root;
    std::string key;
    std::string valueName;
    WinError expected;
  };
  const Case cases[] = {
      {"key name of 255", HKCU, "Software\\" + std::string(255, 'k'), "", kErrorSuccess},
      {"key name of 256", HKCU, "Software\\" + std::string(256, 'k'), "", kErrorInvalidParameter},
      {"255 characters in 510 bytes", HKCU, "Software\\" + wide, "", kErrorSuccess},
      {"256 characters in 512 bytes", HKCU, "Software\\" + wide + eAcute, "",
       kErrorInvalidParameter},
      {"value name of 16383", HKCU, "Software\\V", std::string(16383, 'v'), kErrorSuccess},
      {"value name of 16384", HKCU, "Software\\V", std::string(16384, 'v'), kErrorInvalidParameter},
      {"512 levels", HKCU, chain(512), "", kErrorSuccess},
      {"513 levels", HKCU, chain(513), "", kErrorInvalidParameter},
      // Classes keys lie three levels down: the depth counts where the key is stored.
      {"510 levels below HKCR", HKCR, chain(510), "", kErrorSuccess},
      {"511 levels below HKCR", HKCR, chain(511), "", kErrorInvalidParameter},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Reg().CreateKeyAndSetValue(c.root, c.key, c.valueName, RegValue::Dword(1)),
              c.expected)
        << c.label;
    const RegChange change{RegChange::Kind::SetValue, c.root, c.key, c.valueName,
                           RegValue::Dword(2)};
    // The same write as a one-change batch must meet the same limits, and writes 2 over the 1
    // written above.
    EXPECT_EQ(Reg().ApplyChanges({change}), c.expected) << c.label;
    RegValue value;
    // A value name too long to be written is one that is not there.
    const WinError read = c.expected == kErrorSuccess ? kErrorSuccess
                          : c.valueName.empty()       ? kErrorInvalidParameter
                                                      : kErrorFileNotFound;
    // For an over-long key the value name is empty, so the read fails on the path itself with
    // kErrorInvalidParameter.
    EXPECT_EQ(Reg().QueryValue(c.root, c.key, c.valueName, value), read) << c.label;
    if (c.expected == kErrorSuccess) {
      // 2 shows the batch's write landed after CreateKeyAndSetValue's.
      EXPECT_EQ(value.AsDword(), 2u) << c.label;
    }
  }
}

// Reads remember key ids; a key deleted and another made in its place (taking the same ids), by
// this connection or by another process's, must not be read through an id remembered before.
TEST_F(RegistryTest, ReadsFollowKeysReplacedByAnyWriter) {
  // Run once with the reader writing and once with a second connection writing, each in its own
  // fresh folder.
  for (const bool byOther : {false, true}) {
    SCOPED_TRACE(byOther ? "written by another connection" : "written by the reader");
    TempDir dir;
    Registry reader(dir.Path() / "registry.db");
    Registry other(dir.Path() / "registry.db");
    // Every write below goes through this reference, so one body covers both writers.
    Registry& writer = byOther ? other : reader;
    // Checked before it is read: each finds the key anew, not by what the other remembered.
    const auto read = [&](std::string_view key) {
      const bool exists = reader.ValuesExist({{HKCU, key, "v"}}).at(0);
      RegValue value;
      const bool found = reader.QueryValue(HKCU, key, "v", value) == kErrorSuccess;
      EXPECT_EQ(exists, found) << key;
      return found ? value.AsString() : std::string("<missing>");
    };
    ASSERT_EQ(writer.CreateKeyAndSetValue(HKCU, "Software\\A\\B", "v", RegValue::String("a")),
              kErrorSuccess);
    EXPECT_EQ(read("software\\a\\b"), "a");
    ASSERT_EQ(writer.SetValue(HKCU, "Software\\A\\B", "v", RegValue::String("changed")),
              kErrorSuccess);
    EXPECT_EQ(read("Software\\A\\B"), "changed");
    // Deleting "A" and then creating "Z\B" lets the new keys take the ids "A" and "A\B" had.
    ASSERT_EQ(writer.DeleteTree(HKCU, "Software\\A"), kErrorSuccess);
    ASSERT_EQ(writer.CreateKeyAndSetValue(HKCU, "Software\\Z\\B", "v", RegValue::String("z")),
              kErrorSuccess);
    // The old path must fail both as a key and as a value, not reach "Z\B" through an id
    // remembered before the delete.
    EXPECT_EQ(reader.OpenKey(HKCU, "Software\\A\\B"), kErrorFileNotFound);
    EXPECT_EQ(read("Software\\A\\B"), "<missing>");
    EXPECT_EQ(read("Software\\Z\\B"), "z");
    ASSERT_EQ(writer.DeleteValue(HKCU, "Software\\Z\\B", "v"), kErrorSuccess);
    EXPECT_EQ(read("Software\\Z\\B"), "<missing>");
  }
}

// A chain of keys at the limits takes room in proportion to its names, not to the square of its
// depth (512 levels of 255 characters once took over 60 MB).
TEST_F(RegistryTest, DeepKeysTakeRoomInProportionToTheirNames) {
  std::string path = "Software";
  // Software plus 510 levels of 254-character names (250 letters and four digits) stays within the
  // 512-level and 255-character limits.
  for (int i = 0; i < 510; ++i) path += "\\" + std::string(250, 'a') + std::to_string(1000 + i);
  ASSERT_EQ(Reg().CreateKey(HKLM, path), kErrorSuccess);
  ASSERT_EQ(Reg().SetValue(HKLM, path, "v", RegValue::Dword(7)), kErrorSuccess);
  Reopen();
  RegValue value;
  ASSERT_EQ(Reg().QueryValue(HKLM, path, "v", value), kErrorSuccess);
  EXPECT_EQ(value.AsDword(), 7u);
  std::uintmax_t bytes = 0;
  // Every file in the folder is counted, so a journal or log file left beside the database counts
  // too.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    bytes += entry.file_size();
  }
  EXPECT_LT(bytes, 4u * 1024 * 1024) << "the names themselves are " << path.size() << " bytes";
  // Deleting the first level of the chain removes all 510 levels, leaving Software with no
  // sub-keys.
  EXPECT_EQ(Reg().DeleteTree(HKLM, "Software\\" + std::string(250, 'a') + "1000"), kErrorSuccess);
  EXPECT_EQ(Keys(HKLM, "Software"), std::vector<std::string>{});
}

// A registry written before each key kept only its own name is converted when it is opened.
TEST_F(RegistryTest, RegistryOfThePathFormatIsConverted) {
  // Builds a version 1 registry by hand, where each key row holds its full upper-cased path, with
  // one value under Software\Vendor.
  RunSql(File(), R"sql(
    CREATE TABLE qov_registry(format TEXT NOT NULL, version INTEGER NOT NULL);
    INSERT INTO qov_registry VALUES('qov registry', 1);
    CREATE TABLE reg_keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL,
                          path TEXT NOT NULL UNIQUE);
    CREATE INDEX reg_keys_parent ON reg_keys(parent, path);
    CREATE TABLE reg_values(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL,
                            folded TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,
                            UNIQUE(key, folded));
    INSERT INTO reg_keys VALUES(1, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE');
    INSERT INTO reg_keys VALUES(2, 0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER');
    INSERT INTO reg_keys VALUES(3, 0, 'HKEY_USERS', 'HKEY_USERS');
    INSERT INTO reg_keys VALUES(4, 0, 'HKEY_CURRENT_CONFIG', 'HKEY_CURRENT_CONFIG');
    INSERT INTO reg_keys VALUES(5, 1, 'Software', 'HKEY_LOCAL_MACHINE\SOFTWARE');
    INSERT INTO reg_keys VALUES(6, 5, 'Vendor', 'HKEY_LOCAL_MACHINE\SOFTWARE\VENDOR');
    INSERT INTO reg_keys VALUES(7, 5, 'Café', 'HKEY_LOCAL_MACHINE\SOFTWARE\CAFÉ');
    INSERT INTO reg_values VALUES(1, 6, 'Name', 'NAME', 1, CAST('text' || char(0) AS BLOB));
  )sql");
  // The value is found through a differently cased path and name, so the converted keys still
  // match without regard to case.
  EXPECT_EQ(StringAt(HKLM, "software\\VENDOR", "name"), "text");
  EXPECT_EQ(Keys(HKLM, "Software"), (std::vector<std::string>{"Caf\xC3\xA9", "Vendor"}));
  // The upper-case É finds "Café", so the converted names fold non-ASCII letters as new ones do.
  EXPECT_EQ(Reg().OpenKey(HKLM, "SOFTWARE\\CAF\xC3\x89"), kErrorSuccess);
  ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, "Software\\Vendor\\New", "v", RegValue::Dword(1)),
            kErrorSuccess);
  // A write after conversion, then a reopen, shows the converted file stays usable and is not
  // converted again.
  Reopen();
  EXPECT_EQ(Keys(HKLM, "Software\\Vendor"), std::vector<std::string>{"New"});
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(File().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT version FROM qov_registry", -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  // The conversion raised the stored version to 2.
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 2);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST_F(RegistryTest, ThreadsShareOneRegistry) {
  constexpr int kThreads = 4, kWrites = 100;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // Opened before the threads start: the fixture's lazy opening is not meant for threads.
  Registry& registry = Reg();
  for (int t = 0; t < kThreads; ++t) {
    // Each thread writes its own key, so all writes must succeed and the counts below are exact.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i) {
        const std::string key = "Software\\Threads\\T" + std::to_string(t);
        if (const WinError error = registry.CreateKeyAndSetValue(HKLM, key, "v" + std::to_string(i),
                                                                 RegValue::Dword(i));
            error != kErrorSuccess) {
          ADD_FAILURE() << "writing v" << i << " under " << key << " failed with " << error;
          ++failures;
        }
        RegValue value;
        // Each write is read back at once by the same thread, through the shared registry.
        if (registry.QueryValue(HKLM, key, "v" + std::to_string(i), value) != kErrorSuccess ||
            value.AsDword() != static_cast<std::uint32_t>(i)) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // Every key ends with all 100 values, so no write from any thread was lost.
  for (int t = 0; t < kThreads; ++t) {
    std::vector<RegNamedValue> values;
    ASSERT_EQ(Reg().EnumValues(HKLM, "Software\\Threads\\T" + std::to_string(t), values),
              kErrorSuccess);
    EXPECT_EQ(values.size(), static_cast<size_t>(kWrites));
  }
}

// A forked child opens its own registry (a database connection never crosses a fork).
pid_t ForkWriter(const std::filesystem::path& file, const std::string& key, int count, int ackFd) {
  // The parent gets the child's id, or -1 if fork failed; only the child goes on to write.
  const pid_t pid = fork();
  if (pid != 0) return pid;
  int status = 0;
  try {
    Registry registry(file);
    for (int i = 0; i < count; ++i) {
      if (registry.CreateKeyAndSetValue(HKLM, key, "v" + std::to_string(i), RegValue::Dword(i)) !=
          kErrorSuccess) {
        status = 2;
        break;
      }
      // Each index is written to the pipe after its write returned success; a failed pipe write
      // ends the child with status 3.
      if (ackFd >= 0 && write(ackFd, &i, sizeof i) != sizeof i) _exit(3);
    }
  } catch (...) {
    status = 4;
  }
  // The Registry has already been destroyed at the end of the try block; _exit leaves without
  // running the parent's copied exit handlers. Status 0 means all writes succeeded, 2 a failed
  // write, 4 an exception.
  _exit(status);
}

TEST_F(RegistryTest, ProcessesWriteAtTheSameTime) {
  { Registry create(File()); }  // the schema exists before the race starts
  constexpr int kWrites = 150;
  // Both children write to the same file at once, each under its own key.
  const pid_t a = ForkWriter(File(), "Software\\ProcA", kWrites, -1);
  const pid_t b = ForkWriter(File(), "Software\\ProcB", kWrites, -1);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  for (pid_t pid : {a, b}) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Each child must exit normally with status 0, so every one of its writes succeeded.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
  for (const char* key : {"Software\\ProcA", "Software\\ProcB"}) {
    std::vector<RegNamedValue> values;
    ASSERT_EQ(Reg().EnumValues(HKLM, key, values), kErrorSuccess);
    // Each key holds all 150 values, so neither process lost a write to the other.
    EXPECT_EQ(values.size(), static_cast<size_t>(kWrites)) << key;
  }
}

TEST_F(RegistryTest, AcknowledgedWritesSurviveKillNine) {
  { Registry create(File()); }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A million writes keeps the child busy, so it is still writing when it is killed.
  const pid_t child = ForkWriter(File(), "Software\\Burst", 1000000, fds[1]);
  ASSERT_GT(child, 0);
  close(fds[1]);

  std::set<int> acknowledged;
  int index;
  // Waits for 300 acknowledged writes, or for the pipe to close if the child stops early.
  while (acknowledged.size() < 300 && read(fds[0], &index, sizeof index) == sizeof index) {
    acknowledged.insert(index);
  }
  // SIGKILL gives the child no chance to close or finish its current write.
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended before it was killed";
  // Acknowledgements still in the pipe count too: each followed a finished write.
  while (read(fds[0], &index, sizeof index) == sizeof index) acknowledged.insert(index);
  close(fds[0]);
  // Fewer than 300 means the pipe closed before the child had acknowledged them.
  ASSERT_GE(acknowledged.size(), 300u);

  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(File().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    // SQLite's integrity check returns a single row reading "ok" when the file is sound.
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);
  }
  Registry reopened(File());  // must open cleanly after the kill
  // Every acknowledged index must be present with its own value.
  for (int i : acknowledged) {
    RegValue value;
    ASSERT_EQ(reopened.QueryValue(HKLM, "Software\\Burst", "v" + std::to_string(i), value),
              kErrorSuccess)
        << "acknowledged write " << i << " was lost";
    EXPECT_EQ(value.AsDword(), static_cast<std::uint32_t>(i));
  }
  // The file also accepts new writes after the crash.
  EXPECT_EQ(reopened.CreateKeyAndSetValue(HKLM, "Software\\After", "v", RegValue::Dword(1)),
            kErrorSuccess);
}

// A write waits for the disk unless every open batch level is RebuiltIfLost; one Durable level at
// any depth makes it wait, and either way the write is committed.
TEST_F(RegistryTest, OnlyBatchesAllRebuiltIfLostCommitWithoutWaitingForTheDisk) {
  using enum RegCommit;
  const struct {
    const char* why;
    std::vector<RegCommit> nesting;  // outermost first; empty: a write outside any batch
    bool waits;
  } cases[] = {
      {"a write outside a batch is on disk when it returns", {}, true},
      {"a batch is durable unless it says otherwise", {Durable}, true},
      {"the machine's defaults are made again by the next start", {RebuiltIfLost}, false},
      {"a durable batch inside keeps its writes' promise", {RebuiltIfLost, Durable}, true},
      {"and so does one outside", {Durable, RebuiltIfLost}, true},
      {"nesting alone changes nothing", {RebuiltIfLost, RebuiltIfLost}, false},
  };
  const qov::testing::SyncCounter counter;  // before the registry opens its files
  Reg();
  // A second connection checks each write was committed even when no sync happened.
  const Registry other(File());
  int n = 0;
  for (const auto& c : cases) {
    // Each case after one that did not wait: the level a batch lowered is put back.
    for (const bool first : {true, false}) {
      const std::string name = "V" + std::to_string(n++);
      const int before = counter.Syncs();
      // Opens the batch levels outermost first, with the commit kind given for each.
      for (const RegCommit commit : c.nesting) Reg().BeginBatch({}, commit);
      EXPECT_EQ(Reg().CreateKeyAndSetValue(HKLM, "Software\\Defaults", name, RegValue::String("x")),
                kErrorSuccess);
      for (size_t i = 0; i < c.nesting.size(); ++i) EXPECT_EQ(Reg().EndBatch(), kErrorSuccess);
      // Any rise in the sync count counts as waiting for the disk.
      EXPECT_EQ(counter.Syncs() > before, c.waits) << c.why << (first ? "" : ", again");
      RegValue seen;
      EXPECT_EQ(other.QueryValue(HKLM, "Software\\Defaults", name, seen), kErrorSuccess)
          << c.why << ": committed either way";
    }
  }
  registry_.reset();  // its files go before the counter does
}

TEST_F(RegistryTest, AnUnsyncedCommitLeavesTheCheckpointToTheNextSyncedOne) {
  // More than the thousand pages of the log at which a commit checkpoints it by itself.
  const std::string page(4000, 'p');
  Reg();
  const auto databaseSize = [&] { return std::filesystem::file_size(File()); };
  const auto before = databaseSize();
  {
    // RegistryBatch holds a batch for its scope, here with RebuiltIfLost, so none of the commits
    // below syncs.
    RegistryBatch batch(Reg(), RegCommit::RebuiltIfLost);
    for (int i = 0; i < 1200; ++i) {
      // 1200 values of 4000 bytes add far more than a thousand pages to the log.
      ASSERT_EQ(Reg().CreateKeyAndSetValue(HKLM, "Software\\Defaults", "V" + std::to_string(i),
                                           RegValue::Binary(page)),
                kErrorSuccess);
    }
    ASSERT_EQ(batch.End(), kErrorSuccess);
  }
  // A checkpoint that copied unsynced pages into the file could be overwritten in the log
  // before they reach the disk.
  EXPECT_EQ(databaseSize(), before);
  // A plain write outside any batch commits with a sync, and that commit copies the log's pages
  // into the file.
  ASSERT_EQ(Reg().SetValue(HKLM, "Software\\Defaults", "last", RegValue::Dword(1)), kErrorSuccess);
  EXPECT_GT(databaseSize(), before + 1000u * page.size()) << "the synced commit checkpoints";
}

TEST(PrefixRegistry, ThreadsAskingAtOnceGetOneRegistry) {
  TempDir dir;
  Prefix prefix(dir.Path());  // not laid out: the registry is opened by the first caller
  std::vector<std::thread> threads;
  std::vector<Registry*> seen(8, nullptr);
  for (size_t i = 0; i < seen.size(); ++i) {
    // Each thread stores the address it was given, all asking at once.
    threads.emplace_back([&, i] { seen[i] = &prefix.MachineRegistry(); });
  }
  for (auto& thread : threads) thread.join();
  // All addresses match, so exactly one registry was opened.
  for (Registry* registry : seen) EXPECT_EQ(registry, seen[0]);
}

TEST(PrefixRegistry, ANewMachinesLayoutWaitsForTheDiskNowhere) {
  // A crash of the machine loses nothing the next start does not lay out again.
  const qov::testing::SyncCounter counter;
  qov::testing::ScopedPrefix prefix;
  // MachineRegistry() here is the free function for the scoped prefix; getting it lays out the new
  // machine.
  Registry& registry = MachineRegistry();
  // The layout made no sync at all, yet the values it wrote, such as ProgramFilesDir in the 64-bit
  // view, are readable.
  EXPECT_EQ(counter.Syncs(), 0);
  RegValue value;
  EXPECT_EQ(registry.QueryValue(HKLM, "Software\\Microsoft\\Windows\\CurrentVersion",
                                "ProgramFilesDir", value, kKeyWow64_64Key),
            kErrorSuccess);
  // A write of a run, after it, is on disk when it returns.
  ASSERT_EQ(
      registry.CreateKeyAndSetValue(HKCU, "Software\\Product", "Installed", RegValue::Dword(1)),
      kErrorSuccess);
  // A write after the layout, outside any batch, syncs.
  EXPECT_GT(counter.Syncs(), 0);
}

TEST(PrefixRegistry, LayoutCreatesDriveCAndTheStore) {
  qov::testing::ScopedPrefix prefix;
  Registry& registry = MachineRegistry();
  // The layout makes the drive_c folder and the registry.db file in the prefix root.
  EXPECT_TRUE(std::filesystem::is_directory(prefix.Root() / "drive_c"));
  EXPECT_TRUE(std::filesystem::is_regular_file(prefix.Root() / "registry.db"));
  // The current prefix hands out the same registry as the free function.
  EXPECT_EQ(&Prefix::Current().MachineRegistry(), &registry);
}

}  // namespace
}  // namespace qov::platform
