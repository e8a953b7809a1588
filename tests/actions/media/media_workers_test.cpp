/*
 * Drives the media workers, which unpack, move, copy and download setup media, inside a temporary
 * prefix where Windows paths such as C:\Data map to host folders. Each test builds its input
 * through Host and the shared file helpers, runs one worker with a progress callback that can
 * cancel it, then checks the host folders and files left behind. The fixture lays out the prefix
 * and loads the built archive library first, since ExtractMedia depends on it; GrabMedia is served
 * by a loopback HTTP server. Cases that loop clean the folders they made so the next case starts
 * empty.
 */
#include "actions/media/media_workers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "actions/media/SevenZipWrap.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "tests/actions/media/archive_maker.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions {
namespace {

namespace fs = std::filesystem;
using qov::testing::ReadFile;
using qov::testing::WriteFile;

// Maps a Windows path into the prefix; a mapping failure is recorded but the test goes on with
// whatever path came back.
fs::path Host(const std::string& windowsPath) {
  fs::path host;
  EXPECT_EQ(platform::ToHostPath(windowsPath, host), platform::kErrorSuccess);
  return host;
}

// A progress callback that never asks the worker to stop.
bool NoStop(const std::string&, std::int64_t, std::int64_t) { return true; }

class MediaWorkersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Prefix::Current().EnsureLayout();
    ASSERT_EQ(LoadArchiveLibrary(fs::path(QOV_BUILD_DIR) / "actions/media/qovlib/qov.lib"), "");
  }
  qov::testing::ScopedPrefix prefix_;
};

TEST_F(MediaWorkersTest, ExtractMedia_PlacesMappedFilesAndMovesTheRest) {
  fs::create_directories(Host("C:\\Web"));
  // The archive is a password-protected zip despite its .7zip name, so the worker goes by content,
  // not by extension.
  qov::testing::MakeArchive(Host("C:\\Web\\Core.7zip"), qov::testing::ArchiveFormat::Zip,
                            {{"Core/readme.txt", "read me"},
                             {"Core/sub/data.bin", "data"},
                             {"Core/tool.dll", "tool"},
                             {"Other/x.txt", "x"}},
                            "pw");
  WriteFile(Host("C:\\Data\\bin\\tool.dll"), "old tool");
  // Each media line names a top folder of the archive, a file in it and a folder below DataFolder;
  // "core" still matches "Core", and the Extras line matches nothing in the archive.
  TExtractMediaJob job{.Archive = "C:\\Web\\Core.7zip",
                       .DataFolder = "C:\\Data\\",
                       .WorkFolder = "C:\\Temp\\tavo\\",
                       .Password = "pw",
                       .Caption = "Extracting Web Media: Core",
                       // One file of the archive mapped twice, and a line of other media.
                       .MediaFiles = {{"core", "tool.dll", "bin"},
                                      {"Core", "tool.dll", "lib\\x86"},
                                      {"Extras", "readme.txt", "nowhere"}}};
  std::string lastText;
  const TExtractMediaResult result =
      ExtractMedia(job, [&](const std::string& text, std::int64_t, std::int64_t) {
        lastText = text;
        return true;
      });
  ASSERT_TRUE(result.Ok);
  EXPECT_FALSE(result.BadArchive);
  // The mapped file replaces the old copy in bin and is placed in lib\x86 as well, while the rest
  // of Core is moved to DataFolder\Core with its tree kept.
  EXPECT_EQ(ReadFile(Host("C:\\Data\\bin\\tool.dll")), "tool");
  EXPECT_EQ(ReadFile(Host("C:\\Data\\lib\\x86\\tool.dll")), "tool");
  EXPECT_EQ(ReadFile(Host("C:\\Data\\Core\\readme.txt")), "read me");
  EXPECT_EQ(ReadFile(Host("C:\\Data\\Core\\sub\\data.bin")), "data");
  EXPECT_FALSE(fs::exists(Host("C:\\Data\\nowhere")));
  // The work folder holds nothing afterwards, and the archive, not a local copy, is deleted.
  EXPECT_FALSE(fs::exists(Host("C:\\Temp\\tavo\\Core")));
  EXPECT_FALSE(fs::exists(Host("C:\\Web\\Core.7zip"))) << "a downloaded archive is used up";
  // The progress text starts with the caption and a carriage return, followed by a percentage.
  EXPECT_EQ(lastText.rfind("Extracting Web Media: Core\r", 0), 0u);
  EXPECT_NE(lastText.find("% complete"), std::string::npos);
}

TEST_F(MediaWorkersTest, ExtractMedia_FailuresKeepWhatTheyMust) {
  // Each case gives the content to write, the password to try, whether the archive was found
  // locally, and the expected ok, bad-archive and archive-kept results.
  const struct {
    const char* why;
    std::string content;  // "" makes a real archive with the password "pw"
    std::string password;
    bool localCopy;
    bool ok, bad, archiveKept;
  } cases[] = {
      {"a damaged archive is reported as bad", "7z\xBC\xAF damaged", "", false, false, true, true},
      // a skipped entry would leave the media incomplete for good
      {"a wrong password fails the extraction", "", "wrong", false, false, false, true},
      {"an archive found beside the setup is never deleted", "", "pw", true, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const fs::path archive = Host("C:\\Web\\Core.7zip");
    fs::create_directories(archive.parent_path());
    if (c.content.empty()) {
      qov::testing::MakeArchive(archive, qov::testing::ArchiveFormat::Zip,
                                {{"Core/readme.txt", "read me"}}, "pw");
    } else {
      WriteFile(archive, c.content);
    }
    const TExtractMediaResult result = ExtractMedia({.Archive = "C:\\Web\\Core.7zip",
                                                     .DataFolder = "C:\\Data\\",
                                                     .WorkFolder = "C:\\Temp\\tavo\\",
                                                     .LocalCopy = c.localCopy,
                                                     .Password = c.password},
                                                    NoStop);
    // A damaged archive is the only case flagged as bad; a wrong password fails without that flag,
    // and no failed case deletes the archive.
    EXPECT_EQ(result.Ok, c.ok);
    EXPECT_EQ(result.BadArchive, c.bad);
    EXPECT_EQ(fs::exists(archive), c.archiveKept);
    // Cleanup between cases so one case's output cannot satisfy the next.
    fs::remove_all(Host("C:\\Data"));
    fs::remove_all(Host("C:\\Temp\\tavo"));
  }
}

TEST_F(MediaWorkersTest, MoveFolderTree_MovesOrCopiesAndReplaces) {
  for (const bool move : {true, false}) {
    SCOPED_TRACE(move ? "move" : "copy");
    WriteFile(Host("C:\\From\\a.txt"), "a");
    WriteFile(Host("C:\\From\\deep\\b.txt"), "b");
    WriteFile(Host("C:\\To\\a.txt"), "old a");
    // Both modes replace the existing a.txt and keep the deep folder; only a move removes the
    // source folder.
    ASSERT_TRUE(MoveFolderTree("C:\\From", "C:\\To", move));
    EXPECT_EQ(ReadFile(Host("C:\\To\\a.txt")), "a");
    EXPECT_EQ(ReadFile(Host("C:\\To\\deep\\b.txt")), "b");
    EXPECT_EQ(fs::exists(Host("C:\\From")), !move);
    fs::remove_all(Host("C:\\From"));
    fs::remove_all(Host("C:\\To"));
  }
}

TEST_F(MediaWorkersTest, CopyMedia_OfflineKeepsItsFolderMergemodLandsInTheDataFolder) {
  for (const bool copyOnly : {false, true}) {
    SCOPED_TRACE(copyOnly ? "copy only" : "move");
    WriteFile(Host("C:\\Setup\\offline\\pkg\\a.cab"), "a");
    WriteFile(Host("C:\\Setup\\offline\\b.cab"), "b");
    WriteFile(Host("C:\\Setup\\mergemod\\m\\c.msm"), "c");
    // An existing b.cab in the target must not be replaced.
    WriteFile(Host("C:\\Data\\offline\\b.cab"), "already there");
    // The source named may be a folder below the one that holds the media.
    ASSERT_TRUE(CopyMedia(
        {.SourceFolder = "C:\\Setup\\Data\\", .TargetFolder = "C:\\Data\\", .CopyOnly = copyOnly},
        NoStop));
    // The offline folder keeps its name and tree below the target, while the mergemod folder's
    // contents go straight into the target, so m\c.msm lands in C:\Data\m.
    EXPECT_EQ(ReadFile(Host("C:\\Data\\offline\\pkg\\a.cab")), "a");
    EXPECT_EQ(ReadFile(Host("C:\\Data\\offline\\b.cab")), "already there");
    EXPECT_EQ(ReadFile(Host("C:\\Data\\m\\c.msm")), "c");
    // Copy-only keeps the source files; otherwise they are moved away.
    EXPECT_EQ(fs::exists(Host("C:\\Setup\\offline\\pkg\\a.cab")), copyOnly);
    fs::remove_all(Host("C:\\Setup"));
    fs::remove_all(Host("C:\\Data"));
  }
}

// With COPYWEBLOCK the outer package goes into that folder as well, beside the web media.
TEST_F(MediaWorkersTest, CopyMedia_WithACopyFolderCopiesTheOuterPackageThere) {
  WriteFile(Host("C:\\Setup\\offline\\a.cab"), "a");
  WriteFile(Host("C:\\Setup\\Big Setup.exe"), "the outer package");
  ASSERT_TRUE(CopyMedia({.SourceFolder = "C:\\Setup\\",
                         .TargetFolder = "C:\\Data\\",
                         .CopyWebBlock = "C:\\Cache\\Web",
                         .OuterPackage = "C:\\Setup\\Big Setup.exe"},
                        NoStop));
  // The outer package is copied into the CopyWebBlock folder under its own name, and the media
  // still goes to the target.
  EXPECT_EQ(ReadFile(Host("C:\\Cache\\Web\\Big Setup.exe")), "the outer package");
  EXPECT_EQ(ReadFile(Host("C:\\Data\\offline\\a.cab")), "a");
  // Without the folder nothing is copied anywhere else.
  fs::remove_all(Host("C:\\Cache"));
  ASSERT_TRUE(CopyMedia({.SourceFolder = "C:\\Setup\\",
                         .TargetFolder = "C:\\Data\\",
                         .OuterPackage = "C:\\Setup\\Big Setup.exe"},
                        NoStop));
  EXPECT_FALSE(fs::exists(Host("C:\\Cache")));
}

TEST_F(MediaWorkersTest, CopyMedia_StopsWhenAskedTo) {
  WriteFile(Host("C:\\Setup\\offline\\a.cab"), "a");
  WriteFile(Host("C:\\Setup\\offline\\b.cab"), "b");
  int reports = 0;
  // The callback refuses the third report, so CopyMedia returns false.
  EXPECT_FALSE(
      CopyMedia({.SourceFolder = "C:\\Setup\\", .TargetFolder = "C:\\Data\\"},
                [&](const std::string&, std::int64_t, std::int64_t) { return ++reports < 3; }));
  // The third report names the first file: the job ends before it is copied, whichever comes first.
  EXPECT_EQ(reports, 3);
  // Neither file reaches the target once the job stops.
  EXPECT_FALSE(fs::exists(Host("C:\\Data\\offline\\a.cab")));
  EXPECT_FALSE(fs::exists(Host("C:\\Data\\offline\\b.cab")));
}

TEST_F(MediaWorkersTest, CopyToInstallerCache_OnlyToADriveAndOnlyWhenTheSizeDiffers) {
  WriteFile(Host("C:\\Web\\Core.7zip"), "archive");
  const struct {
    std::string dest;
    std::string before;  // "" when missing
    std::string after;
  } cases[] = {
      {"C:\\Cache\\Core.7zip", "", "archive"},
      {"C:\\Cache\\Core.7zip", "older", "archive"},
      {"C:\\Cache\\Core.7zip", "ARCHIVE", "ARCHIVE"},  // one size: taken for the same file
      {"Cache\\Core.7zip", "", ""},                    // no drive part: nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dest + " " + c.before);
    fs::remove_all(Host("C:\\Cache"));
    if (!c.before.empty()) WriteFile(Host("C:\\Cache\\Core.7zip"), c.before);
    CopyToInstallerCache("C:\\Web\\Core.7zip", c.dest);
    EXPECT_EQ(ReadFile(Host("C:\\Cache\\Core.7zip")), c.after);
  }
}

TEST_F(MediaWorkersTest, GrabMedia_TriesTheMirrorsInOrder) {
  // A loopback server that serves only the paths registered with Serve.
  tests::TLoopbackHttpServer server(false);
  server.Serve("/good/Core.7zip", {.Body = "archive"});
  std::vector<std::string> texts;
  // Mirrors are tried in order: the unserved path fails, the empty URL is skipped without a
  // request, the good one succeeds, and the last is never reached.
  const TGrabMediaJob job{.TargetFile = "C:\\Cache\\Deep\\Core.7zip",
                          .Urls = {server.Url("/gone/Core.7zip"), "", server.Url("/good/Core.7zip"),
                                   server.Url("/never/Core.7zip")},
                          .Caption = "Downloading Web Media: Core"};
  ASSERT_TRUE(GrabMedia(job, [&](const std::string& text, std::int64_t, std::int64_t) {
    texts.push_back(text);
    return true;
  }));
  // The missing Deep folder in the target path is created for the download.
  EXPECT_EQ(ReadFile(Host("C:\\Cache\\Deep\\Core.7zip")), "archive");
  std::vector<std::string> asked;
  for (const auto& request : server.Requests()) asked.push_back(request.Target);
  // Each mirror gets a HEAD first, and only the good one then a GET.
  EXPECT_EQ(asked, (std::vector<std::string>{"/gone/Core.7zip", "/good/Core.7zip",
                                             "/good/Core.7zip"}));  // HEAD, then HEAD and GET
  ASSERT_FALSE(texts.empty());
  // "archive" is 7 bytes, so the last report reads 7 bytes received at 100%.
  EXPECT_EQ(texts.back(), "Downloading Web Media: Core\r7 bytes received, 100% complete");

  // A cancel ends the job at the mirror it is on.
  EXPECT_FALSE(GrabMedia({.TargetFile = "C:\\Cache\\Other.7zip",
                          .Urls = {server.Url("/gone/x"), server.Url("/good/Core.7zip")}},
                         [](const std::string&, std::int64_t, std::int64_t) { return false; }));
  EXPECT_EQ(server.Requests().back().Target, "/gone/x");
  // An empty target file fails even with a good mirror.
  EXPECT_FALSE(GrabMedia({.TargetFile = "", .Urls = {server.Url("/good/Core.7zip")}}, NoStop));
}

}  // namespace
}  // namespace qov::actions
