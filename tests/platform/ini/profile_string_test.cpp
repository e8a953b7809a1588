#include "platform/ini/profile_string.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

using qov::testing::ReadFile;
using qov::testing::TempDir;
using qov::testing::WriteFile;

// Windows-1252 bytes: \xC9 is E acute, \xE3 is a tilde.
const std::string kSettings =
    "[Conexoes]\r\n"
    "  Key1  =  value one  \r\n"
    "QUOTED=\"  padded  \"\r\n"
    "single='x'\r\n"
    "mismatched=\"abc'\r\n"
    "empty=\r\n"
    "bare\r\n"
    "key1=second\r\n"
    "\r\n"
    "[other]\r\n"
    "key1=other\r\n"
    "[CONEXOES]\r\n"
    "late=ignored\r\n"
    "[CAF\xC9]\r\n"
    "Nome=S\xE3o Paulo\r\n"
    "[broken\r\n"
    "in_broken=x\r\n";

TEST(GetPrivateProfileString, FollowsTheWindowsLookupRules) {
  TempDir dir;
  const auto file = dir.Path() / "settings.ini";
  WriteFile(file, kSettings);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"conexoes", "KEY1", "value one"},     // case ignored, blanks trimmed, first key wins
      {"CONEXOES", "late", "dflt"},          // only the first matching section is read
      {"Conexoes", "quoted", "  padded  "},  // one pair of quotes removed, inside kept
      {"Conexoes", "single", "x"},
      {"Conexoes", "mismatched", "\"abc'"},  // quotes that do not match stay
      {"Conexoes", "empty", ""},             // present but empty: not the default
      {"Conexoes", "bare", ""},              // a line without "=" is a key
      {"other", "key1", "other"},
      {"caf\xC3\xA9", "NOME", "S\xC3\xA3o Paulo"},  // Latin letters fold; value comes back UTF-8
      {"caf\xC3\xA9", "in_broken", "x"},            // a "[" line without "]" is passed over
      {"missing", "key1", "dflt"},
      {"other", "missing", "dflt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "dflt  ", file), c.expected)
        << c.section << "/" << c.key;
  }
}

TEST(GetPrivateProfileString, MissingOrUnreadableFileGivesTheDefault) {
  TempDir dir;
  EXPECT_EQ(GetPrivateProfileString("s", "k", "fallback", dir.Path() / "none.ini"), "fallback");
  EXPECT_EQ(GetPrivateProfileString("s", "k", "fallback", dir.Path()), "fallback");  // a folder
  EXPECT_EQ(GetPrivateProfileString("s", "k", "", dir.Path() / "none.ini"), "");
}

TEST(GetPrivateProfileString, CutsToTheBufferSizeLessOne) {
  TempDir dir;
  const auto file = dir.Path() / "a.ini";
  WriteFile(file, "[s]\r\nk=0123456789abcdef\r\ncity=S\xE3o Paulo\r\n");
  struct Case {
    const char* key;
    std::size_t size;
    const char* expected;
  } cases[] = {
      {"k", 10, "012345678"},   {"k", 1, ""}, {"k", 0, ""}, {"k", 17, "0123456789abcdef"},
      {"city", 3, "S\xC3\xA3"},  // counted in ANSI characters, not UTF-8 bytes
      {"none", 4, "def"},        // the default is cut too
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetPrivateProfileString("s", c.key, "default", file, c.size), c.expected)
        << c.key << " " << c.size;
  }
}

TEST(GetPrivateProfileString, ListsSectionsAndKeys) {
  TempDir dir;
  const auto file = dir.Path() / "a.ini";
  WriteFile(file, kSettings);
  EXPECT_EQ(GetPrivateProfileSectionNames(file),
            (std::vector<std::string>{"Conexoes", "other", "CONEXOES", "CAF\xC3\x89"}));
  EXPECT_EQ(GetPrivateProfileKeyNames("OTHER", file), (std::vector<std::string>{"key1"}));
  EXPECT_TRUE(GetPrivateProfileKeyNames("nope", file).empty());
  EXPECT_TRUE(GetPrivateProfileSectionNames(dir.Path() / "none.ini").empty());
}

TEST(GetPrivateProfileInt, ReadsTheLeadingNumber) {
  TempDir dir;
  const auto file = dir.Path() / "n.ini";
  WriteFile(file, "[n]\nplain=42\nsigned= -7 \nmixed=12abc\ntext=abc\nhuge=99999999999\n");
  struct Case {
    const char* key;
    int expected;
  } cases[] = {{"plain", 42}, {"signed", -7},       {"mixed", 12},
               {"text", 0},   {"huge", 0x7FFFFFFF}, {"missing", 5}};
  for (const auto& c : cases) {
    EXPECT_EQ(GetPrivateProfileInt("n", c.key, 5, file), c.expected) << c.key;
  }
}

TEST(WritePrivateProfileString, EditsOnlyWhatItNames) {
  const std::string start =
      "; settings\r\n"
      "[a]\r\n"
      "Key = old\r\n"
      "other=1\r\n"
      "\r\n"
      "[b]\r\n"
      "x=1";
  struct Case {
    const char* name;
    std::optional<std::string_view> key;
    std::optional<std::string_view> value;
    const char* section;
    std::string expected;
  } cases[] = {
      {"replace keeps the key's spelling", "KEY", "new", "A",
       "; settings\r\n[a]\r\nKey=new\r\nother=1\r\n\r\n[b]\r\nx=1"},
      {"add a key after the section's last line", "added", "v", "a",
       "; settings\r\n[a]\r\nKey = old\r\nother=1\r\nadded=v\r\n\r\n[b]\r\nx=1"},
      {"add a key to a last line without line end", "y", "2", "b",
       "; settings\r\n[a]\r\nKey = old\r\nother=1\r\n\r\n[b]\r\nx=1\r\ny=2\r\n"},
      {"add a section at the end", "k", "v", "new", start + "\r\n[new]\r\nk=v\r\n"},
      {"null value deletes the key", "other", std::nullopt, "a",
       "; settings\r\n[a]\r\nKey = old\r\n\r\n[b]\r\nx=1"},
      {"null key deletes the section", std::nullopt, std::nullopt, "A", "; settings\r\n[b]\r\nx=1"},
      {"deleting a missing key changes nothing", "nope", std::nullopt, "a", start},
      {"deleting a missing section changes nothing", std::nullopt, std::nullopt, "zz", start},
      {"an ANSI value is stored in the file's code page", "Key", "S\xC3\xA3o", "a",
       "; settings\r\n[a]\r\nKey=S\xE3o\r\nother=1\r\n\r\n[b]\r\nx=1"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto file = dir.Path() / "a.ini";
    WriteFile(file, start);
    EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, file), kErrorSuccess) << c.name;
    EXPECT_EQ(ReadFile(file), c.expected) << c.name;
  }
}

TEST(WritePrivateProfileString, CreatesAMissingFileAndKeepsLfFilesLf) {
  TempDir dir;
  const auto created = dir.Path() / "new.ini";
  ASSERT_EQ(WritePrivateProfileString("CONEXOES", "S736MSSQL", "123;456", created), kErrorSuccess);
  EXPECT_EQ(ReadFile(created), "[CONEXOES]\r\nS736MSSQL=123;456\r\n");
  EXPECT_EQ(GetPrivateProfileString("conexoes", "s736mssql", "", created), "123;456");

  const auto unix = dir.Path() / "unix.ini";
  WriteFile(unix, "[s]\nk=1\n");
  ASSERT_EQ(WritePrivateProfileString("s", "j", "2", unix), kErrorSuccess);
  ASSERT_EQ(WritePrivateProfileString("t", "k", "3", unix), kErrorSuccess);
  EXPECT_EQ(ReadFile(unix), "[s]\nk=1\nj=2\n[t]\nk=3\n");

  // Deleting from a file that does not exist does not create it.
  EXPECT_EQ(WritePrivateProfileString("s", "k", std::nullopt, dir.Path() / "none.ini"),
            kErrorSuccess);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "none.ini"));
}

TEST(WritePrivateProfileString, RefusesTextThatWouldAddEntries) {
  TempDir dir;
  const auto file = dir.Path() / "a.ini";
  WriteFile(file, "[s]\r\nk=1\r\n");
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"s", "k", "2\r\n[admin]\r\npassword=x"},
      {"s", "k", "line\nbreak"},
      {"s\r\n[t]", "k", "v"},
      {"s", "a=b", "v"},
      {"s", "[t]", "v"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, file), kErrorInvalidParameter)
        << c.value;
  }
  EXPECT_EQ(ReadFile(file), "[s]\r\nk=1\r\n");
}

TEST(WritePrivateProfileString, ReplacesTheFileWholeAndKeepsItsMode) {
  TempDir dir;
  const auto file = dir.Path() / "a.ini";
  WriteFile(file, "[s]\r\nk=1\r\n");
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(WritePrivateProfileString("s", "k" + std::to_string(i), "v", file), kErrorSuccess);
  }
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Nothing but the file itself is left in the folder: no temporary files.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_EQ(GetPrivateProfileString("s", "k19", "", file), "v");
}

TEST(WritePrivateProfileString, FailsWhenTheFolderIsMissing) {
  TempDir dir;
  EXPECT_EQ(WritePrivateProfileString("s", "k", "v", dir.Path() / "no" / "a.ini"),
            kErrorPathNotFound);
  EXPECT_EQ(WritePrivateProfileString("s", "k", "v", dir.Path()), kErrorAccessDenied);
}

// Processes that write one file at once keep every write: each waits for the other's read,
// change and rename.
TEST(WritePrivateProfileString, ProcessesWritingOneFileLoseNothing) {
  TempDir dir;
  const auto file = dir.Path() / "shared.ini";
  constexpr int kProcesses = 4, kWrites = 60;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < kWrites; ++i) {
        const std::string key = "p" + std::to_string(p) + "k" + std::to_string(i);
        if (WritePrivateProfileString("s", key, "v", file) != kErrorSuccess) ++failures;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write reported failure";
  }
  EXPECT_EQ(GetPrivateProfileKeyNames("s", file).size(),
            static_cast<std::size_t>(kProcesses * kWrites));
}

TEST(WritePrivateProfileString, WritesThroughALinkToItsTarget) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path() / "real");
  const auto target = dir.Path() / "real" / "app.ini";
  WriteFile(target, "[s]\r\nold=1\r\n");
  const auto link = dir.Path() / "app.ini";
  std::filesystem::create_symlink("real/app.ini", link);
  const auto chained = dir.Path() / "chained.ini";
  std::filesystem::create_symlink(link, chained);
  const auto dangling = dir.Path() / "new.ini";
  std::filesystem::create_symlink("real/created.ini", dangling);

  ASSERT_EQ(WritePrivateProfileString("s", "k", "v", link), kErrorSuccess);
  ASSERT_EQ(WritePrivateProfileString("s", "k2", "w", chained), kErrorSuccess);
  ASSERT_EQ(WritePrivateProfileString("s", "k", "n", dangling), kErrorSuccess);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_symlink(chained));
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  EXPECT_EQ(ReadFile(target), "[s]\r\nold=1\r\nk=v\r\nk2=w\r\n");
  EXPECT_EQ(ReadFile(dir.Path() / "real" / "created.ini"), "[s]\r\nk=n\r\n");
}

// A file the user may write in a folder where it may not create one: written in place.
TEST(WritePrivateProfileString, WritesAWritableFileInAFolderThatTakesNoNewFile) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);  // the other user must reach the folder
  const auto folder = dir.Path() / "locked";
  std::filesystem::create_directory(folder);
  const auto file = folder / "app.ini";
  WriteFile(file, "[s]\r\nk=1\r\n");
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  const auto missing = folder / "missing.ini";
  // Root writes anywhere: the writer drops to an ordinary user for this case.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::geteuid() == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    } else if (::chmod(folder.c_str(), 0555) != 0) {
      ::_exit(11);
    }
    if (::access(folder.c_str(), W_OK) == 0) ::_exit(12);  // the case cannot be staged
    if (WritePrivateProfileString("s", "k", "2", file) != kErrorSuccess) ::_exit(13);
    if (WritePrivateProfileString("s", "k", "2", missing) != kErrorAccessDenied) ::_exit(14);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::chmod(folder.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(file), "[s]\r\nk=2\r\n");
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(ProfileText, LinesEndingInCrAloneAreLines) {
  struct Case {
    const char* label;
    std::string text;
  } cases[] = {
      {"CR", "[s]\rk=v\rother=w\r[t]\rk=t"},
      {"CR LF", "[s]\r\nk=v\r\nother=w\r\n[t]\r\nk=t"},
      {"LF", "[s]\nk=v\nother=w\n[t]\nk=t"},
      {"mixed", "[s]\rk=v\r\nother=w\n[t]\rk=t"},
  };
  for (const Case& c : cases) {
    const ProfileText text(c.text);
    EXPECT_EQ(text.Find("s", "k").value_or("<none>"), "v") << c.label;
    EXPECT_EQ(text.Find("s", "other").value_or("<none>"), "w") << c.label;
    EXPECT_EQ(text.Find("t", "k").value_or("<none>"), "t") << c.label;
    EXPECT_EQ(text.SectionNames(), (std::vector<std::string>{"s", "t"})) << c.label;
  }
  // Edits keep a CR file's line ends.
  ProfileText edited("[s]\rk=v\r");
  edited.Set("s", "k", "changed");
  edited.Set("s", "added", "1");
  edited.Set("new", "x", "y");
  EXPECT_EQ(edited.Bytes(), "[s]\rk=changed\radded=1\r[new]\rx=y\r");
}

// Deleting a key and setting it again after the line it followed gives the text back as it was.
TEST(ProfileText, AKeyPutBackAfterItsNeighbourStandsWhereItStood) {
  const std::string original = "[s]\r\nfirst=0\r\n; note\r\na=1\r\nb=2\r\n\r\n[t]\r\nc=3\r\n";
  struct Case {
    const char* why;
    const char* section;
    const char* key;
    const char* before;  // what NameBefore reports
  } cases[] = {
      {"first line of its section: after the header", "s", "first", ""},
      {"after a comment line", "s", "a", "; note"},
      {"last of a section with a blank line after it", "s", "b", "a"},
      {"the only key of a later section", "t", "c", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ProfileText text(original);
    const std::optional<std::string> value = text.Find(c.section, c.key);
    ASSERT_TRUE(value.has_value());
    const std::optional<std::string> before = text.NameBefore(c.section, c.key);
    EXPECT_EQ(before.value_or("<none>"), c.before);
    ASSERT_TRUE(text.DeleteKey(c.section, c.key));
    text.Set(c.section, c.key, *value, *before);
    EXPECT_EQ(text.Bytes(), original);
  }
  ProfileText text(original);
  EXPECT_FALSE(text.NameBefore("s", "missing").has_value());
  EXPECT_FALSE(text.NameBefore("missing", "a").has_value());
  // A neighbour that went meanwhile: the key goes to the end of its section.
  text.Set("t", "d", "4", "gone");
  EXPECT_EQ(text.Bytes(), original + "d=4\r\n");
  // A key that is there keeps its place whatever `after` says.
  text.Set("s", "b", "5", "");
  EXPECT_EQ(text.Find("s", "b").value_or("<none>"), "5");
  EXPECT_EQ(text.KeyNames("s"), (std::vector<std::string>{"first", "; note", "a", "b"}));
}

TEST(WritePrivateProfileString, AfterPutsAKeyBackInPlaceAndRefusesWhatWouldAddEntries) {
  const TempDir dir;
  const std::filesystem::path file = dir.Path() / "a.ini";
  WriteFile(file, "[s]\r\na=1\r\nc=3\r\n");
  EXPECT_EQ(WritePrivateProfileStringAfter("s", "b", "2", "a", file), kErrorSuccess);
  EXPECT_EQ(ReadFile(file), "[s]\r\na=1\r\nb=2\r\nc=3\r\n");
  EXPECT_EQ(WritePrivateProfileStringAfter("s", "x", "1\r\n[evil]", "a", file),
            kErrorInvalidParameter);
  EXPECT_EQ(WritePrivateProfileStringAfter("s", "x=y", "1", "a", file), kErrorInvalidParameter);
  EXPECT_EQ(ReadFile(file), "[s]\r\na=1\r\nb=2\r\nc=3\r\n");
}

TEST(ProfileText, DamagedFilesReadWithoutHarm) {
  std::mt19937 random(7);
  std::string junk(64 * 1024, '\0');
  for (char& c : junk) c = static_cast<char>(random());
  const std::string longLine(2 * 1024 * 1024, 'x');
  const std::string texts[] = {
      junk + "\n[good]\nk=v\n",
      "[good]\nk=v\n" + longLine + "\n",
      longLine + "=" + longLine + "\n[good]\r\nk=v",
      std::string("\0\0[good]\0\nk=v\n", 14) + "[good]\nk=v\n",
  };
  for (const auto& text : texts) {
    ProfileText profile(text);
    EXPECT_EQ(profile.Find("good", "k").value_or("<none>"), "v");
    profile.Set("good", "k", "w");
    EXPECT_EQ(ProfileText(profile.Bytes()).Find("good", "k").value_or("<none>"), "w");
  }
}

}  // namespace
}  // namespace qov::platform
