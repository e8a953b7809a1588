/*
 * Runs the archive wrapper against the built qov.lib, checking listing and extraction of zip and
 * 7z archives, the error text each kind of failure leaves, passwords, refused entries and the
 * three caller callbacks. Every extraction test starts from a fixture that loads the library and
 * owns a temporary folder, and archives come from MakeArchive, so each test builds its own input.
 * Failures are checked through the error string passed in by reference, which is seeded with
 * "stale" so a call that leaves it untouched shows up.
 */
#include "actions/media/SevenZipWrap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>

#include "tests/actions/media/archive_maker.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveFormat;
using testing::EntryKind;
using testing::MakeArchive;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The library built beside the tests; QOV_BUILD_DIR comes from the build.
const fs::path kBuiltLibrary = fs::path(QOV_BUILD_DIR) / "actions/media/qovlib/qov.lib";

// Collects every file and folder below root as a forward-slash path relative to root, so
// "img/logo.png" also brings "img"; a missing root gives an empty set, which lets tests check
// "nothing was written" without creating the folder first.
std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> paths;
  if (!fs::exists(root)) return paths;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    paths.insert(fs::relative(item.path(), root).generic_string());
  }
  return paths;
}

class SevenZipWrapTest : public ::testing::Test {
 protected:
  // An empty string from LoadArchiveLibrary means the load worked; the test stops here otherwise,
  // since every later call needs the library.
  void SetUp() override { ASSERT_EQ(LoadArchiveLibrary(kBuiltLibrary), ""); }

  std::string Path(const char* name) const { return (dir_.Path() / name).string(); }
  std::string Out() const { return (dir_.Path() / "out").string(); }

  TempDir dir_;
  // Starts non-empty so a successful call is seen to clear it, as the first test expects "".
  std::string errorText_ = "stale";
};

TEST_F(SevenZipWrapTest, WithoutNamesExtractsEveryEntry) {
  for (const auto format : {ArchiveFormat::Zip, ArchiveFormat::SevenZip}) {
    const std::string archive = Path(format == ArchiveFormat::Zip ? "a.zip" : "a.7z");
    MakeArchive(archive, format, {{"setup.dfm", "form"}, {"img/logo.png", "png"}});
    fs::remove_all(Out());
    // The two flags after the output folder are the overwrite and ignore-errors switches, named
    // after what the later tests show them doing.
    ASSERT_TRUE(ExtractArchiveFiles(archive, "", Out(), true, false, errorText_)) << errorText_;
    EXPECT_EQ(errorText_, "");
    EXPECT_EQ(ReadFile(fs::path(Out()) / "setup.dfm"), "form");
    EXPECT_EQ(ReadFile(fs::path(Out()) / "img/logo.png"), "png");

    // Seeded with one entry so the test shows the listing replaces the vector rather than
    // appending, in the order the entries were written.
    std::vector<std::string> names{"stale"};
    ASSERT_TRUE(ListArchive(archive, "", errorText_, names));
    EXPECT_EQ(names, (std::vector<std::string>{"setup.dfm", "img/logo.png"}));
  }
}

TEST_F(SevenZipWrapTest, FailuresGiveTheListingTextOrTheLibraryCode) {
  const std::string damagedData = Path("damaged.zip");
  std::string content;
  // Builds about 20000 short numbers such as "31;" for i = 1, enough data that a quarter of the
  // file lies inside the compressed body.
  for (int i = 0; i < 20000; ++i) content += std::to_string(i * 31 % 977) + ";";
  MakeArchive(damagedData, ArchiveFormat::Zip, {{"big.txt", content}});
  std::string bytes = ReadFile(damagedData);
  // Flips the bytes between a quarter and half of the file, damaging the compressed data while the
  // end of the zip, where the listing is read from, stays intact; so listing succeeds and only
  // extraction fails.
  for (std::size_t i = bytes.size() / 4; i < bytes.size() / 2; ++i) bytes[i] ^= 0x33;
  WriteFile(damagedData, bytes);

  const std::string truncated = Path("truncated.tar");
  MakeArchive(truncated, ArchiveFormat::Tar, {{"a.txt", std::string(600, 'a')}, {"b.txt", "b"}});
  // One 512-byte header plus 600 bytes padded to 1024 is 1536 bytes, so cutting at 1536 + 100 ends
  // the file 100 bytes into b.txt's header.
  WriteFile(truncated, ReadFile(truncated).substr(0, 512 * 3 + 100));

  WriteFile(Path("text.zip"), "not an archive");

  struct Case {
    std::string archive;
    std::string listText;     // "" when the listing succeeds
    std::string extractText;  // ExtractArchiveFiles without names
  };
  const Case cases[] = {
      {Path("missing.zip"), std::string(kArchiveNotFoundText), std::string(kArchiveNotFoundText)},
      {Path("text.zip"), std::string(kArchiveCannotOpenText), std::string(kArchiveCannotOpenText)},
      {truncated, std::string(kArchiveGeneralFailureText), std::string(kArchiveGeneralFailureText)},
      {damagedData, "", "#1004"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    std::vector<std::string> names{"stale"};
    // The listing succeeds exactly when the case has no listing text, and on failure the error is
    // the named constant rather than a "#" code.
    EXPECT_EQ(ListArchive(c.archive, "", errorText_, names), c.listText.empty());
    EXPECT_EQ(errorText_, c.listText);
    if (!c.listText.empty()) {
      // A failed listing leaves the stale seed removed, not kept.
      EXPECT_TRUE(names.empty());
    }

    // Extraction fails for every case, including the damaged one whose listing works, where only
    // the library's code is reported.
    EXPECT_FALSE(ExtractArchiveFiles(c.archive, "", Out(), true, false, errorText_));
    EXPECT_EQ(errorText_, c.extractText);
    // No partial output survives any failure.
    EXPECT_TRUE(Tree(Out()).empty());
  }
}

TEST_F(SevenZipWrapTest, GivenNamesAreExtractedWithoutAListingAndOverwriteFalseKeepsFiles) {
  const std::string archive = Path("a.7z");
  MakeArchive(archive, ArchiveFormat::SevenZip,
              {{"keep.txt", "new"}, {"take.txt", "new"}, {"skip.txt", "new"}});
  WriteFile(fs::path(Out()) / "keep.txt", "old");
  const std::vector<std::string> names{"keep.txt", "take.txt"};
  // The name list limits the extraction, so skip.txt never appears; with overwrite off the
  // existing keep.txt keeps its "old" content.
  ASSERT_TRUE(ExtractArchiveFiles(archive, "", Out(), false, false, errorText_, &names));
  EXPECT_EQ(Tree(Out()), (std::set<std::string>{"keep.txt", "take.txt"}));
  EXPECT_EQ(ReadFile(fs::path(Out()) / "keep.txt"), "old");

  ASSERT_TRUE(ExtractArchiveFiles(archive, "", Out(), true, false, errorText_, &names));
  EXPECT_EQ(ReadFile(fs::path(Out()) / "keep.txt"), "new");
}

TEST_F(SevenZipWrapTest, AesZipExtractsOnlyWithTheRightPassword) {
  const std::string archive = Path("media.zip");
  MakeArchive(archive, ArchiveFormat::Zip, {{"data/file.bin", "payload"}}, "pa55word");

  // An empty password and one differing only in case must both fail with the same code.
  for (const char* wrong : {"", "Pa55word"}) {
    EXPECT_FALSE(ExtractArchiveFiles(archive, wrong, Out(), true, false, errorText_)) << wrong;
    EXPECT_EQ(errorText_, ArchiveErrorText(1003));
    // A failed entry may leave its parent folder behind, but never the file.
    EXPECT_TRUE(Tree(Out()).empty() || Tree(Out()) == std::set<std::string>{"data"});
    EXPECT_FALSE(fs::exists(fs::path(Out()) / "data/file.bin"));
  }
  ASSERT_TRUE(ExtractArchiveFiles(archive, "pa55word", Out(), true, false, errorText_))
      << errorText_;
  EXPECT_EQ(ReadFile(fs::path(Out()) / "data/file.bin"), "payload");

  // A caller's password callback stands in for the stored password.
  fs::remove_all(Out());
  int asked = 0;
  const ArchivePasswordCallback ask = [&]() -> std::optional<std::string> {
    ++asked;
    return "pa55word";
  };
  // The empty braces leave the file, error and one more callback unset, so only the password
  // callback is given; with no stored password the library must ask it at least once.
  ASSERT_TRUE(
      ExtractArchiveFiles(archive, "", Out(), true, false, errorText_, nullptr, {}, {}, {}, ask))
      << errorText_;
  EXPECT_GE(asked, 1);
  EXPECT_EQ(ReadFile(fs::path(Out()) / "data/file.bin"), "payload");
}

TEST_F(SevenZipWrapTest, IgnoreErrorsSkipsARefusedEntryAndOtherwiseStops) {
  const std::string archive = Path("evil.zip");
  MakeArchive(archive, ArchiveFormat::Zip,
              {{"good.txt", "good"}, {"../evil.txt", "evil"}, {"after.txt", "after"}});

  // Without ignoring errors the refused "../evil.txt" ends the job with #1005, so the entry
  // written after it is missing too.
  EXPECT_FALSE(ExtractArchiveFiles(archive, "", Out(), true, false, errorText_));
  EXPECT_EQ(errorText_, "#1005");
  EXPECT_EQ(Tree(Out()), std::set<std::string>{"good.txt"});

  ASSERT_TRUE(ExtractArchiveFiles(archive, "", Out(), true, true, errorText_)) << errorText_;
  EXPECT_EQ(Tree(Out()), (std::set<std::string>{"good.txt", "after.txt"}));
  // The refused entry must not land one level above the output folder either.
  EXPECT_FALSE(fs::exists(dir_.Path() / "evil.txt"));

  // A caller's error callback decides instead of the flag.
  fs::remove_all(Out());
  std::vector<std::int32_t> codes;
  // Returning true tells the library to go on, as the ignore flag does; the callback sees only the
  // one refused entry's code.
  const ArchiveErrorCallback onError = [&](std::int32_t code, std::int32_t) {
    codes.push_back(code);
    return true;
  };
  ASSERT_TRUE(
      ExtractArchiveFiles(archive, "", Out(), true, false, errorText_, nullptr, {}, onError));
  EXPECT_EQ(codes, std::vector<std::int32_t>{1005});
}

TEST_F(SevenZipWrapTest, FileCallbackStopsTheExtraction) {
  const std::string archive = Path("a.zip");
  MakeArchive(archive, ArchiveFormat::Zip, {{"a.txt", "aaaa"}, {"b.txt", "bb"}});
  std::vector<std::string> seen;
  // Gets each entry's name with the bytes done before it and the total: a.txt is 4 and b.txt 2, so
  // the reports read 0/6 and then 4/6.
  const ArchiveFileCallback stopAtB = [&](const std::string& name, std::int64_t done,
                                          std::int64_t total) {
    seen.push_back(name + ":" + std::to_string(done) + "/" + std::to_string(total));
    return name != "b.txt";
  };
  // Refusing b.txt stops the job with #1007 before b.txt is written.
  EXPECT_FALSE(ExtractArchiveFiles(archive, "", Out(), true, false, errorText_, nullptr, stopAtB));
  EXPECT_EQ(errorText_, "#1007");
  EXPECT_EQ(seen.front(), "a.txt:0/6");
  EXPECT_EQ(seen.back(), "b.txt:4/6");
  EXPECT_EQ(Tree(Out()), std::set<std::string>{"a.txt"});

  // An exception in a callback never crosses the library: it stops the extraction.
  fs::remove_all(Out());
  // A throwing callback ends the job as a false return would, with the same #1007.
  const ArchiveFileCallback throwing = [](const std::string&, std::int64_t, std::int64_t) -> bool {
    throw std::runtime_error("boom");
  };
  EXPECT_FALSE(ExtractArchiveFiles(archive, "", Out(), true, false, errorText_, nullptr, throwing));
  EXPECT_EQ(errorText_, "#1007");
}

// Extraction errors are "#" plus the code, even for zero, while the listing maps codes to fixed
// texts, any unknown one to the general failure text.
TEST(SevenZipWrap, ArchiveErrorTextIsHashAndCode) {
  EXPECT_EQ(ArchiveErrorText(1003), "#1003");
  EXPECT_EQ(ArchiveErrorText(0), "#0");
  EXPECT_EQ(ListArchiveErrorText(1002), kArchiveIllegalPathText);
  EXPECT_EQ(ListArchiveErrorText(42), kArchiveGeneralFailureText);
}

TEST(SevenZipWrapDeathTest, WithoutTheLibraryOperationsFailClearly) {
  // A fresh child process, since a process loads the library once.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child returns its checks through its exit code: the load error names the bad path, the
  // listing fails with a text naming qov.lib, and no library counts as loaded.
  EXPECT_EXIT(
      {
        const std::string loadError = LoadArchiveLibrary("/nonexistent/qov.lib");
        std::string errorText;
        std::vector<std::string> names;
        // The default place is beside the test program, where no qov.lib lies.
        const bool listed = ListArchive("/nonexistent/a.zip", "", errorText, names);
        const bool ok = loadError.find("/nonexistent/qov.lib") != std::string::npos && !listed &&
                        errorText.find("qov.lib") != std::string::npos &&
                        LoadedArchiveLibraryPath().empty();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qov::actions
