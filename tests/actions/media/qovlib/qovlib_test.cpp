/*
 * Tests the archive library's exported calls (ExtractArchive, OpenListArchive and
 * CloseListArchive, GetLastArchiveError) against zip, 7z and tar archives built for each test.
 * Most tests go through Extract, which turns an optional name list into TSZW_TARGETFILES and pairs
 * the return value with the error code read right after. The callbacks are plain functions, so
 * they record into file-scope globals (calls, fileCalls, callbackPassword, threadsSeen), which a
 * test resets before it extracts. Scoped guards lower the file-size and open-file limits or pin
 * the process to one processor. These force write failures and the hand-over between the reading
 * thread and the writing threads.
 */
#include "actions/media/qovlib/qovlib.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "actions/media/qovlib/file_writers.h"
#include "tests/actions/media/archive_maker.h"
#include "tests/support/temp_prefix.h"

namespace qov::testing {
namespace {

namespace fs = std::filesystem;

// Every path below root (not following links), relative to it.
std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> paths;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    // fs::relative resolves symbolic links in the path, so an entry reached through a link is
    // recorded under the path the link leads to. Being a set, Tree then holds that path once.
    paths.insert(fs::relative(it->path(), root).generic_string());
  }
  return paths;
}

// ok is ExtractArchive's return value, 1 on success and 0 on failure in these tests. error is
// GetLastArchiveError read right after, so it also carries an ignored error when ok is 1.
struct Result {
  int32_t ok;
  int32_t error;
};

// With the defaults this is a full extraction with no callbacks. The parameters list onError
// before onProgress, while ExtractArchive takes onProgress before onError.
Result Extract(const fs::path& archive, const fs::path& destination,
               const std::vector<std::string>* names = nullptr, bool skipExisting = false,
               const char* password = nullptr, QovPasswordCallback onPassword = nullptr,
               QovFileCallback onFile = nullptr, QovErrorCallback onError = nullptr,
               QovProgressCallback onProgress = nullptr) {
  // Owned copies give the char* that TSZW_TARGETFILES holds, and they stay alive through the call.
  // A null names leaves targets zero-filled and passes no list at all; an empty list passes a
  // count of zero, which extracts nothing.
  std::vector<std::string> copies;
  std::vector<char*> pointers;
  TSZW_TARGETFILES targets{};
  if (names != nullptr) {
    copies = *names;
    for (auto& name : copies) pointers.push_back(name.data());
    targets = {pointers.data(), static_cast<int32_t>(pointers.size())};
  }
  const int32_t ok =
      ExtractArchive(archive.c_str(), 1, destination.c_str(), names != nullptr ? &targets : nullptr,
                     skipExisting ? 1 : 0, password, onPassword, onFile, onProgress, onError);
  return {ok, GetLastArchiveError(0)};
}

// Answers every error with kQovErrorIgnore, so the job skips the entry and goes on. The ten
// int32_t parameters match QovErrorCallback.
int32_t IgnoreErrors(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                     int32_t, int32_t) {
  return kQovErrorIgnore;
}

// Paths of temporary files an extraction left anywhere below root.
std::vector<std::string> Temporaries(const fs::path& root) {
  std::vector<std::string> found;
  for (const auto& path : Tree(root)) {
    // This is a prefix test on the file name alone, so a temporary is found in any subfolder.
    if (fs::path(path).filename().string().rfind(".qovtmp", 0) == 0) found.push_back(path);
  }
  return found;
}

// What the callbacks saw, and on which thread: the caller's callbacks keep their state there.
struct Calls {
  std::vector<std::string> files;                   // the name of each file callback
  std::vector<std::pair<int32_t, int32_t>> errors;  // code, entry index
  std::vector<int32_t> progress;                    // entries done
  int32_t progressTotal = -1;
  bool elsewhere = false;  // a callback came on another thread than the extracting one
  std::thread::id thread;
  std::string stopAt;  // the file callback answers "stop" at this name
  int32_t errorAnswer = kQovErrorStop;
  // The error callback takes its time, as a user asked would, then counts what this folder holds.
  fs::path watch;
  // Summed over every error call in a job, after each call's pause.
  std::size_t inWatchAtError = 0;

  // Reset takes the current thread as the extracting one, so it must run on the thread that then
  // calls Extract.
  void Reset() {
    *this = Calls{};
    thread = std::this_thread::get_id();
  }
  // Sticky: once a callback arrives on another thread, elsewhere stays true until the next Reset.
  void Here() { elsewhere = elsewhere || std::this_thread::get_id() != thread; }
} calls;

int32_t RecordFileCall(const char* name, int64_t, int64_t) {
  calls.Here();
  // Consecutive calls for the same name collapse into one, since the file callback may come
  // several times for one file as its bytes advance.
  if (calls.files.empty() || calls.files.back() != name) calls.files.emplace_back(name);
  // Answering 0 stops the job at stopAt; 1 lets it go on.
  return calls.stopAt == name ? 0 : 1;
}

int32_t RecordError(int32_t code, int32_t index, int32_t, int32_t, int32_t, int32_t, int32_t,
                    int32_t, int32_t, int32_t) {
  calls.Here();
  calls.errors.emplace_back(code, index);
  if (!calls.watch.empty()) {
    // The pause gives writers time to run ahead if they were not held back. The count then shows
    // how far they got while the caller was deciding.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::error_code error;
    // The error_code form ends the loop without throwing when the folder does not exist yet,
    // leaving the count at zero.
    for (auto it = fs::directory_iterator(calls.watch, error); !error && it != fs::end(it);
         it.increment(error)) {
      ++calls.inWatchAtError;
    }
  }
  return calls.errorAnswer;
}

int32_t RecordProgress(int32_t done, int32_t total) {
  calls.Here();
  calls.progress.push_back(done);
  calls.progressTotal = total;
  // Returning 0 lets the job go on, as the tests that pass this callback expect.
  return 0;
}

// Enough small files before the entries under test that the writing threads are still busy when
// the reading thread reaches them.
std::vector<ArchiveItem> Filler(int count, const std::string& folder = "fill") {
  std::vector<ArchiveItem> items;
  for (int i = 0; i < count; ++i) {
    // Item i holds 2000 copies of the letter 'a' + i % 26. For example, item 19 of a folder is
    // 2000 't's, which is what the check on "keep/f39/19" expects.
    items.push_back({folder + "/" + std::to_string(i), std::string(2000, 'a' + i % 26)});
  }
  return items;
}

// The explicit length of 12 keeps the leading NUL byte, which a constructor taking only the
// pointer would stop at.
const std::string kBinary("\x00\x01\xff binary\r\n", 12);

// Runs each test once for zip and once for 7z. Each run gets a fresh TempDir, and the archive's
// extension follows the format.
class QovLibTest : public ::testing::TestWithParam<ArchiveFormat> {
 protected:
  fs::path ArchivePath() const {
    return dir_.Path() / (GetParam() == ArchiveFormat::Zip ? "a.zip" : "a.7z");
  }
  fs::path Out() const { return dir_.Path() / "out"; }

  TempDir dir_;
};

TEST_P(QovLibTest, ExtractsFilesAndFoldersWithTheirContent) {
  // The nested file must bring its folders with it (dir, dir/sub) though they are no entries; the
  // explicit folder entry must exist though it is empty.
  MakeArchive(
      ArchivePath(), GetParam(),
      {{"readme.txt", "hello"}, {"dir/sub/data.bin", kBinary}, {"empty", "", EntryKind::Folder}});
  const Result result = Extract(ArchivePath(), Out());
  ASSERT_EQ(result.ok, 1) << result.error;
  EXPECT_EQ(result.error, kQovArchiveOk);
  EXPECT_EQ(ReadFile(Out() / "readme.txt"), "hello");
  EXPECT_EQ(ReadFile(Out() / "dir/sub/data.bin"), kBinary);
  EXPECT_TRUE(fs::is_directory(Out() / "empty"));
  EXPECT_EQ(Tree(Out()),
            (std::set<std::string>{"readme.txt", "dir", "dir/sub", "dir/sub/data.bin", "empty"}));
}

// A small archive is read into memory once, a larger one from its file: both extract whole.
TEST_P(QovLibTest, ArchivesSmallerAndLargerThanAReadBlockExtractAlike) {
  // Bytes that do not compress, so that the archive outgrows one read block.
  const std::string noise = NoiseBytes(400 * 1024);
  for (const std::size_t size : {std::size_t{1000}, noise.size()}) {
    SCOPED_TRACE(size);
    const std::string data = noise.substr(0, size);
    MakeArchive(ArchivePath(), GetParam(), {{"readme.txt", "hello"}, {"dir/data.bin", data}});
    // The same output folder serves both sizes, so it is cleared to make sure the files checked
    // come from this round.
    fs::remove_all(Out());
    ASSERT_EQ(Extract(ArchivePath(), Out()).ok, 1);
    EXPECT_EQ(ReadFile(Out() / "readme.txt"), "hello");
    EXPECT_EQ(ReadFile(Out() / "dir/data.bin"), data);
  }
}

TEST_P(QovLibTest, ListsEntriesInArchiveOrderWithSizesTimesAndAttributes) {
  MakeArchive(ArchivePath(), GetParam(),
              {{"readme.txt", "hello"}, {"empty", "", EntryKind::Folder}});
  QovArchiveEntry* first = nullptr;
  int32_t count = -1;
  void* handle = OpenListArchive(ArchivePath().c_str(), 0, nullptr, 0, 0, 0, "", &first, &count);
  ASSERT_NE(handle, nullptr) << GetLastArchiveError(0);
  ASSERT_EQ(count, 2);
  // Archive order is the order the entries were written.
  EXPECT_STREQ(first[0].name, "readme.txt");
  // A prefix test, as the folder entry's name may carry a trailing separator.
  EXPECT_EQ(std::string(first[1].name).rfind("empty", 0), 0u) << first[1].name;
  const QovArchiveEntry* file = &first[0];
  const QovArchiveEntry* folder = &first[1];
  EXPECT_EQ(file->size, 5);
  // The expected time counts ticks of one ten-millionth of a second: the seconds plus a fixed
  // offset, times 10000000.
  EXPECT_EQ(file->fileTime, (1700000000ull + 11644473600ull) * 10000000ull);
  // The 0x10 bit is clear for the file and set for the folder entry.
  EXPECT_EQ(file->attributes & 0x10, 0);
  EXPECT_EQ(folder->attributes & 0x10, 0x10);
  // The entries behind first are read only before the handle is closed.
  CloseListArchive(handle);
}

TEST_P(QovLibTest, ExtractsOnlyTheWantedEntries) {
  MakeArchive(ArchivePath(), GetParam(), {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
  // The names are listed out of archive order, so the match does not depend on their order.
  const std::vector<std::string> wanted{"c.txt", "a.txt"};
  ASSERT_EQ(Extract(ArchivePath(), Out(), &wanted).ok, 1);
  EXPECT_EQ(Tree(Out()), (std::set<std::string>{"a.txt", "c.txt"}));
  const std::vector<std::string> none;
  fs::remove_all(Out());
  // An empty list, unlike no list, extracts nothing and still succeeds.
  ASSERT_EQ(Extract(ArchivePath(), Out(), &none).ok, 1);
  EXPECT_TRUE(Tree(Out()).empty());
}

TEST_P(QovLibTest, SkipExistingKeepsFilesAndOverwriteReplacesThem) {
  MakeArchive(ArchivePath(), GetParam(), {{"a.txt", "new"}, {"b.txt", "new"}});
  WriteFile(Out() / "a.txt", "old");
  // The first pass keeps the existing a.txt and still writes b.txt. The second pass then replaces
  // a.txt.
  ASSERT_EQ(Extract(ArchivePath(), Out(), nullptr, /*skipExisting=*/true).ok, 1);
  EXPECT_EQ(ReadFile(Out() / "a.txt"), "old");
  EXPECT_EQ(ReadFile(Out() / "b.txt"), "new");
  ASSERT_EQ(Extract(ArchivePath(), Out(), nullptr, /*skipExisting=*/false).ok, 1);
  EXPECT_EQ(ReadFile(Out() / "a.txt"), "new");
  EXPECT_EQ(Tree(Out()), (std::set<std::string>{"a.txt", "b.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Formats, QovLibTest,
                         ::testing::Values(ArchiveFormat::Zip, ArchiveFormat::SevenZip),
                         [](const auto& info) {
                           // The names become the suffixes of the generated test names.
                           return info.param == ArchiveFormat::Zip ? "Zip" : "SevenZip";
                         });

TEST(QovLib, RefusesEntriesThatWouldLandOutsideTheDestination) {
  struct Case {
    const char* label;
    ArchiveFormat format;
    ArchiveItem item;
  };
  const Case cases[] = {
      {"dot-dot zip", ArchiveFormat::Zip, {"../evil", "x"}},
      {"dot-dot 7z", ArchiveFormat::SevenZip, {"../evil", "x"}},
      {"nested dot-dot", ArchiveFormat::Tar, {"sub/../../evil", "x"}},
      {"backslash dot-dot", ArchiveFormat::Zip, {"..\\evil", "x"}},
      {"absolute", ArchiveFormat::Tar, {"/tmp/qov-evil-abs", "x"}},
      {"symlink up", ArchiveFormat::Zip, {"link", "../", EntryKind::Symlink}},
      {"symlink absolute", ArchiveFormat::Tar, {"link", "/etc", EntryKind::Symlink}},
      {"symlink deep", ArchiveFormat::Tar, {"a/link", "../../x", EntryKind::Symlink}},
      {"hardlink out", ArchiveFormat::Tar, {"hard", "../victim", EntryKind::Hardlink}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh folder for each case, so the victim file and the output start clean every time.
    TempDir dir;
    const fs::path archive = dir.Path() / "bad.archive";
    const fs::path out = dir.Path() / "out";
    // The victim sits beside out, where "../victim" or a hard link up one level would reach it.
    WriteFile(dir.Path() / "victim", "untouched");
    MakeArchive(archive, c.format, {{"good.txt", "good"}, c.item});

    // Without an error callback, the refused entry stops the job with ok 0.
    const Result stopped = Extract(archive, out);
    EXPECT_EQ(stopped.ok, 0);
    EXPECT_EQ(stopped.error, kQovArchiveUnsafeEntry);

    // Ignoring the error skips only the refused entry.
    const Result skipped =
        Extract(archive, out, nullptr, false, nullptr, nullptr, nullptr, IgnoreErrors);
    EXPECT_EQ(skipped.ok, 1);
    EXPECT_EQ(skipped.error, kQovArchiveUnsafeEntry);
    EXPECT_EQ(Tree(out), std::set<std::string>{"good.txt"});
    // Checking the whole temporary folder shows nothing was written beside out either.
    EXPECT_EQ(Tree(dir.Path()),
              (std::set<std::string>{"bad.archive", "victim", "out", "out/good.txt"}));
    EXPECT_EQ(ReadFile(dir.Path() / "victim"), "untouched");
    EXPECT_FALSE(fs::exists("/tmp/qov-evil-abs"));
  }
}

TEST(QovLib, EntriesOfFoldersTakingTurnsLandInTheirOwnFolders) {
  TempDir dir;
  const fs::path out = dir.Path() / "out";
  const fs::path archive = dir.Path() / "a.tar";
  // Entries of "a" are interleaved with those of "b" and "top", and "a/b/1" goes into a folder
  // named b inside a, not the top-level b.
  MakeArchive(archive, ArchiveFormat::Tar,
              {{"a/1", "a1"},
               {"a/2", "a2"},
               {"b/1", "b1"},
               {"a/3", "a3"},
               {"a/b/1", "ab1"},
               {"top", "t"},
               {"a/4", "a4"},
               // A link the archive itself made is no way into another folder either.
               {"a/link", "../b", EntryKind::Symlink},
               {"a/link/evil", "x"},
               {"a/5", "a5"}});
  const Result result =
      Extract(archive, out, nullptr, false, nullptr, nullptr, nullptr, IgnoreErrors);
  ASSERT_EQ(result.ok, 1);
  EXPECT_EQ(result.error, kQovArchiveUnsafeEntry);
  // Tree names the link by where it leads ("b").
  EXPECT_EQ(Tree(out), (std::set<std::string>{"a", "a/1", "a/2", "a/3", "a/4", "a/5", "a/b",
                                              "a/b/1", "b", "b/1", "top"}));
  // The link itself is kept as a relative link, although its name does not appear in Tree.
  EXPECT_EQ(fs::read_symlink(out / "a/link"), "../b");
  EXPECT_FALSE(fs::exists(out / "b/evil"));
  EXPECT_EQ(ReadFile(out / "a/3"), "a3");
  EXPECT_EQ(ReadFile(out / "a/b/1"), "ab1");
  EXPECT_EQ(ReadFile(out / "b/1"), "b1");
  EXPECT_EQ(ReadFile(out / "top"), "t");
}

// A file gets the usual mode whatever the archive stored: a program stays one, a read-only file
// stays read-only, and none is left for anyone to change.
TEST(QovLib, ExtractedFilesGetTheUsualModeNotTheArchives) {
  TempDir dir;
  const fs::path archive = dir.Path() / "a.tar";
  const struct {
    const char* name;
    mode_t stored;
    fs::perms extracted;
  } cases[] = {
      {"open.sh", 0777, fs::perms(0755)},
      {"own.sh", 0700, fs::perms(0755)},
      {"shared.txt", 0666, fs::perms(0644)},
      {"readonly.txt", 0444, fs::perms(0444)},
      {"plain.txt", 0644, fs::perms(0644)},
  };
  std::vector<ArchiveItem> items;
  // The fourth field is the mode stored in the archive.
  for (const auto& c : cases) items.push_back({c.name, "x", EntryKind::File, c.stored});
  MakeArchive(archive, ArchiveFormat::Tar, items);
  ASSERT_EQ(Extract(archive, dir.Path() / "out").ok, 1);
  for (const auto& c : cases) {
    // Masking with perms::all leaves the set-id and sticky bits out of the comparison.
    EXPECT_EQ(fs::status(dir.Path() / "out" / c.name).permissions() & fs::perms::all, c.extracted)
        << c.name;
  }
}

TEST(QovLib, NeverWritesThroughASymbolicLinkAlreadyInTheDestination) {
  TempDir dir;
  const fs::path outside = dir.Path() / "outside";
  const fs::path out = dir.Path() / "out";
  fs::create_directories(outside);
  fs::create_directories(out);
  // A link already inside out leads to outside. The entry "link/evil.txt" would write through it,
  // so it must be refused.
  fs::create_directory_symlink(outside, out / "link");
  const fs::path archive = dir.Path() / "a.zip";
  MakeArchive(archive, ArchiveFormat::Zip, {{"link/evil.txt", "x"}});
  const Result result = Extract(archive, out);
  EXPECT_EQ(result.ok, 0);
  EXPECT_EQ(result.error, kQovArchiveUnsafeEntry);
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST(QovLib, MakesInsideLinksAndReplacesAnExistingLinkRatherThanFollowingIt) {
  TempDir dir;
  const fs::path out = dir.Path() / "out";
  WriteFile(dir.Path() / "victim", "untouched");
  fs::create_directories(out);
  // The destination's a.txt is a link to the victim. The a.txt entry must replace the link, not
  // write through it.
  fs::create_symlink(dir.Path() / "victim", out / "a.txt");
  const fs::path archive = dir.Path() / "a.tar";
  MakeArchive(archive, ArchiveFormat::Tar,
              {{"a.txt", "new"},
               {"sub/b.txt", "b"},
               {"sub/to-a", "../a.txt", EntryKind::Symlink},
               {"hard", "sub/b.txt", EntryKind::Hardlink}});
  ASSERT_EQ(Extract(archive, out).ok, 1) << GetLastArchiveError(0);
  EXPECT_FALSE(fs::is_symlink(out / "a.txt"));
  EXPECT_EQ(ReadFile(out / "a.txt"), "new");
  EXPECT_EQ(ReadFile(dir.Path() / "victim"), "untouched");
  EXPECT_EQ(fs::read_symlink(out / "sub/to-a"), "../a.txt");
  EXPECT_EQ(ReadFile(out / "sub/to-a"), "new");
  EXPECT_EQ(ReadFile(out / "hard"), "b");
  // A link count of 2 shows "hard" shares its file with sub/b.txt rather than being a copy.
  EXPECT_EQ(fs::hard_link_count(out / "hard"), 2u);
}

TEST(QovLib, MissingNotAnArchiveAndEmptyFilesFailWithTheirCodes) {
  TempDir dir;
  WriteFile(dir.Path() / "text.zip", "this is not an archive at all");
  WriteFile(dir.Path() / "empty.7z", "");
  // Opening a pipe to read it would wait for a writer.
  ASSERT_EQ(::mkfifo((dir.Path() / "pipe.zip").c_str(), 0600), 0);
  struct Case {
    const char* name;
    int32_t code;
  };
  for (const Case c :
       {Case{"missing.zip", kQovArchiveNotFound}, Case{"text.zip", kQovArchiveCannotOpen},
        Case{"empty.7z", kQovArchiveCannotOpen}, Case{"pipe.zip", kQovArchiveCannotOpen}}) {
    const fs::path archive = dir.Path() / c.name;
    const Result result = Extract(archive, dir.Path() / "out");
    EXPECT_EQ(result.ok, 0) << c.name;
    EXPECT_EQ(result.error, c.code) << c.name;
    QovArchiveEntry* first = nullptr;
    int32_t count = 0;
    // Each bad file is tried through the listing too, which returns no handle and leaves the same
    // code.
    EXPECT_EQ(OpenListArchive(archive.c_str(), 0, nullptr, 0, 0, 0, "", &first, &count), nullptr);
    EXPECT_EQ(GetLastArchiveError(0), c.code) << c.name;
  }
}

TEST(QovLib, DamagedDataFailsAndLeavesTheExistingFileWhole) {
  TempDir dir;
  const fs::path archive = dir.Path() / "a.zip";
  const fs::path out = dir.Path() / "out";
  std::string content;
  // Builds a text of a few tens of thousands of numbers, large enough that the scrambled range
  // falls inside its compressed data.
  for (int i = 0; i < 20000; ++i) content += std::to_string(i * 7919 % 10007) + ",";
  MakeArchive(archive, ArchiveFormat::Zip, {{"big.txt", content}});
  std::string bytes = ReadFile(archive);
  // Scramble the middle of the compressed data; the headers at both ends stay readable.
  for (std::size_t i = bytes.size() / 4; i < bytes.size() / 2; ++i) bytes[i] ^= 0x5a;
  WriteFile(archive, bytes);
  // An earlier big.txt with "old" must come through the failed entry unchanged.
  WriteFile(out / "big.txt", "old");

  const Result result = Extract(archive, out);
  EXPECT_EQ(result.ok, 0);
  EXPECT_EQ(result.error, kQovArchiveDataError);
  EXPECT_EQ(ReadFile(out / "big.txt"), "old");
  // Holding only big.txt shows the failed entry left no other file behind.
  EXPECT_EQ(Tree(out), std::set<std::string>{"big.txt"});
}

std::string callbackPassword;
int passwordRequests = 0;

// Answers 0 when there is no password or it does not fit with its terminating NUL in size bytes.
// For example, "s3cret" needs 7 bytes, so size 6 gets 0 and size 7 gets it copied.
int32_t GivePassword(char* buffer, int32_t size) {
  ++passwordRequests;
  if (callbackPassword.empty() || callbackPassword.size() >= static_cast<std::size_t>(size)) {
    return 0;
  }
  std::copy(callbackPassword.begin(), callbackPassword.end(), buffer);
  buffer[callbackPassword.size()] = '\0';
  return 1;
}

TEST(QovLib, AesZipNeedsTheRightPassword) {
  TempDir dir;
  const fs::path archive = dir.Path() / "secret.zip";
  const fs::path out = dir.Path() / "out";
  MakeArchive(archive, ArchiveFormat::Zip, {{"secret.txt", "the data"}}, "s3cret");

  // The listing needs no password: zip keeps its names in the clear.
  QovArchiveEntry* first = nullptr;
  int32_t count = 0;
  void* handle = OpenListArchive(archive.c_str(), 0, nullptr, 0, 0, 0, "", &first, &count);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(count, 1);
  CloseListArchive(handle);

  // Both the empty and the wrong password fail with kQovArchiveCannotOpen and leave out absent or
  // empty.
  for (const char* wrong : {"", "wrong"}) {
    const Result result = Extract(archive, out, nullptr, false, wrong);
    EXPECT_EQ(result.ok, 0) << wrong;
    EXPECT_EQ(result.error, kQovArchiveCannotOpen) << wrong;
    EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out)) << wrong;
  }

  ASSERT_EQ(Extract(archive, out, nullptr, false, "s3cret").ok, 1);
  EXPECT_EQ(ReadFile(out / "secret.txt"), "the data");

  fs::remove_all(out);
  callbackPassword = "s3cret";
  passwordRequests = 0;
  // An empty password with a callback makes the job ask the callback. It may ask more than once,
  // hence the lower bound.
  ASSERT_EQ(Extract(archive, out, nullptr, false, "", GivePassword).ok, 1);
  EXPECT_EQ(ReadFile(out / "secret.txt"), "the data");
  EXPECT_GE(passwordRequests, 1);
}

std::vector<std::pair<int64_t, int64_t>> fileCalls;
int64_t stopAfterCalls = -1;

int32_t RecordFile(const char*, int64_t done, int64_t total) {
  fileCalls.emplace_back(done, total);
  // Answers 1 until fileCalls holds stopAfterCalls entries, and -1 never stops. With 1, the very
  // first call already answers 0.
  return stopAfterCalls < 0 || static_cast<int64_t>(fileCalls.size()) < stopAfterCalls ? 1 : 0;
}

TEST(QovLib, FileCallbackSeesTheWholeJobAndCanStopIt) {
  TempDir dir;
  const fs::path archive = dir.Path() / "a.7z";
  MakeArchive(archive, ArchiveFormat::SevenZip, {{"a.txt", "12345"}, {"b.txt", "123"}});

  fileCalls.clear();
  stopAfterCalls = -1;
  ASSERT_EQ(Extract(archive, dir.Path() / "all", nullptr, false, nullptr, nullptr, RecordFile).ok,
            1);
  ASSERT_FALSE(fileCalls.empty());
  // The 8 is the job's total, 5 bytes plus 3, so done and total count bytes of the whole job
  // rather than of one file.
  for (const auto& [done, total] : fileCalls) EXPECT_EQ(total, 8);
  EXPECT_EQ(fileCalls.front().first, 0);
  EXPECT_EQ(fileCalls.back().first, 8);

  fileCalls.clear();
  // Stopping on the first call must leave the destination empty.
  stopAfterCalls = 1;
  const Result stopped =
      Extract(archive, dir.Path() / "stopped", nullptr, false, nullptr, nullptr, RecordFile);
  EXPECT_EQ(stopped.ok, 0);
  EXPECT_EQ(stopped.error, kQovArchiveStopped);
  EXPECT_TRUE(Tree(dir.Path() / "stopped").empty());
}

TEST(QovLib, EntriesOfOnePathLandInArchiveOrder) {
  TempDir dir;
  const fs::path archive = dir.Path() / "a.zip";
  std::vector<ArchiveItem> items;
  for (int round = 0; round < 40; ++round) {
    // Twenty fillers ahead of each duplicate keep the writers busy, so a later entry of the same
    // path could overtake an earlier one if order were not kept.
    for (auto& item : Filler(20, "f" + std::to_string(round))) items.push_back(item);
    items.push_back({"dup.txt", "round " + std::to_string(round)});
    items.push_back({"dup.txt", "round " + std::to_string(round) + " again"});
    items.push_back({"sub/dup.txt", "round " + std::to_string(round)});
  }
  MakeArchive(archive, ArchiveFormat::Zip, items);

  ASSERT_EQ(Extract(archive, dir.Path() / "over").ok, 1);
  // When overwriting, the last entry of a path wins: round 39's second dup.txt.
  EXPECT_EQ(ReadFile(dir.Path() / "over/dup.txt"), "round 39 again");
  EXPECT_EQ(ReadFile(dir.Path() / "over/sub/dup.txt"), "round 39");
  // Keeping existing files keeps the first entry of a path: the later ones find it there.
  ASSERT_EQ(Extract(archive, dir.Path() / "keep", nullptr, /*skipExisting=*/true).ok, 1);
  EXPECT_EQ(ReadFile(dir.Path() / "keep/dup.txt"), "round 0");
  EXPECT_EQ(ReadFile(dir.Path() / "keep/sub/dup.txt"), "round 0");
  // The last filler of the last round also landed whole.
  EXPECT_EQ(ReadFile(dir.Path() / "keep/f39/19"), std::string(2000, 'a' + 19));
  EXPECT_TRUE(Temporaries(dir.Path()).empty());
}

TEST(QovLib, AnEntryMeetsWhatTheEntriesBeforeItLeft) {
  struct Case {
    const char* label;
    std::vector<ArchiveItem> items;                   // after the filler
    std::vector<std::pair<int32_t, int32_t>> errors;  // offsets after the filler
    // What the destination holds besides the filler: a file's content, "/" for a folder,
    // "->" and the target for a symbolic link.
    std::map<std::string, std::string> top;
  };
  const std::vector<Case> cases = {
      {"a file where a later entry needs a folder",
       {{"a", "file"}, {"a/b", "x"}},
       {{kQovArchiveWriteError, 1}},
       {{"a", "file"}}},
      {"a file where a later folder entry goes",
       {{"a", "file"}, {"a", "", EntryKind::Folder}},
       {{kQovArchiveWriteError, 1}},
       {{"a", "file"}}},
      {"a link to a file just read",
       {{"t.txt", "target"},
        {"hard", "t.txt", EntryKind::Hardlink},
        {"soft", "t.txt", EntryKind::Symlink}},
       {},
       {{"t.txt", "target"}, {"hard", "target"}, {"soft", "->t.txt"}}},
  };
  // The filler puts the entries under test behind 300 others, so the writers are still busy when
  // the reading thread reaches them.
  constexpr int kFiller = 300;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path archive = dir.Path() / "a.tar";
    const fs::path out = dir.Path() / "out";
    std::vector<ArchiveItem> items = Filler(kFiller);
    items.insert(items.end(), c.items.begin(), c.items.end());
    MakeArchive(archive, ArchiveFormat::Tar, items);
    calls.Reset();
    calls.errorAnswer = kQovErrorIgnore;
    const Result result =
        Extract(archive, out, nullptr, false, nullptr, nullptr, nullptr, RecordError);
    EXPECT_EQ(result.ok, 1);
    std::vector<std::pair<int32_t, int32_t>> errors;
    // Subtracting kFiller turns the reported archive index into an offset within the case's own
    // items; for example, 301 becomes 1.
    for (const auto& [code, index] : calls.errors) errors.emplace_back(code, index - kFiller);
    EXPECT_EQ(errors, c.errors);
    std::map<std::string, std::string> top;
    for (const auto& item : fs::directory_iterator(out)) {
      const std::string name = item.path().filename().string();
      // The filler's own folder is left out; its files are checked one by one below.
      if (name == "fill") continue;
      top[name] = item.is_symlink()     ? "->" + fs::read_symlink(item.path()).string()
                  : item.is_directory() ? "/"
                                        : ReadFile(item.path());
    }
    EXPECT_EQ(top, c.top);
    for (int i = 0; i < kFiller; ++i) {
      EXPECT_EQ(ReadFile(out / items[i].name), items[i].data) << i;
    }
  }
}

// Files may not grow past this many bytes while it lives; writing further fails with EFBIG.
class FileSizeLimit {
 public:
  // Only the soft limit changes. SIGXFSZ is ignored so that a write past the limit fails with
  // EFBIG instead of ending the process. The destructor restores both the limit and the handler.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  sighandler_t oldHandler_;
};

TEST(QovLib, AFailedWriteReportsItsEntryStopsThereAndLeavesNoTemporary) {
  struct Case {
    const char* label;
    std::size_t size;  // of the failing entry
    // The failing entry replaces an earlier one of the same path, so its writer is busy with
    // that one while the others could run ahead; else its name is taken by a folder.
    bool replaces;
  };
  // Small files are written by the writing threads, larger ones by the reading thread.
  constexpr std::size_t kHanded = actions::qovlib::kMaxHandedFile;
  // With this limit, a file of kHanded bytes cannot be written, while the earlier entry of kLimit
  // / 2 bytes fits.
  constexpr rlim_t kLimit = kHanded - 4096;
  const Case cases[] = {{"a write fails on a writing thread", kHanded, true},
                        {"a write fails on the reading thread", 2 * kHanded, true},
                        {"the rename fails", 1000, false}};
  constexpr int kBefore = 200;
  const std::string earlier(kLimit / 2, 'e');
  for (const auto& c : cases) {
    for (const int32_t answer : {kQovErrorStop, kQovErrorIgnore}) {
      SCOPED_TRACE(std::string(c.label) + (answer == kQovErrorStop ? ", stop" : ", ignore"));
      TempDir dir;
      const fs::path archive = dir.Path() / "a.zip";
      const fs::path out = dir.Path() / "out";
      std::vector<ArchiveItem> items = Filler(kBefore, "before");
      if (c.replaces) items.push_back({"big", earlier});
      // The failing entry's archive index: 201 when an earlier "big" precedes it, else 200.
      const int32_t failing = static_cast<int32_t>(items.size());
      items.push_back({"big", std::string(c.size, 'b')});
      for (auto& item : Filler(kBefore, "after")) items.push_back(item);
      MakeArchive(archive, ArchiveFormat::Zip, items);
      // This makes out/big a folder, so the last case's rename onto "big" fails and the folder's
      // content must stay.
      if (!c.replaces) WriteFile(out / "big/inside", "kept");

      calls.Reset();
      calls.errorAnswer = answer;
      calls.watch = out / "after";
      Result result;
      {
        // The limit holds only during the extraction and is lifted before the checks. The rename
        // case needs no limit at all.
        const FileSizeLimit limit(c.replaces ? kLimit : RLIM_INFINITY);
        result = Extract(archive, out, nullptr, false, nullptr, nullptr, RecordFileCall,
                         RecordError, RecordProgress);
      }
      EXPECT_EQ(calls.errors,
                (std::vector<std::pair<int32_t, int32_t>>{{kQovArchiveWriteError, failing}}));
      // Even with writing threads, every callback came on the thread that called Extract.
      EXPECT_FALSE(calls.elsewhere);
      // While the error callback decides, no later file is started.
      EXPECT_LE(calls.inWatchAtError, static_cast<std::size_t>(actions::qovlib::kMaxWriteAhead));
      EXPECT_TRUE(Temporaries(dir.Path()).empty());
      // What stood under the name before the failed entry is still there, whole.
      if (c.replaces) {
        EXPECT_TRUE(ReadFile(out / "big") == earlier);
      } else {
        EXPECT_EQ(ReadFile(out / "big/inside"), "kept");
      }
      for (int i = 0; i < kBefore; ++i) {
        EXPECT_EQ(ReadFile(out / "before" / std::to_string(i)), items[i].data) << i;
      }
      if (answer == kQovErrorStop) {
        EXPECT_EQ(result.ok, 0);
        EXPECT_EQ(result.error, kQovArchiveWriteError);
        // Entries after the failed one that were already being written may land, whole; the
        // writers run no further ahead than this.
        int landed = 0;
        for (int i = 0; i < kBefore; ++i) {
          const fs::path after = out / "after" / std::to_string(i);
          if (!fs::exists(after)) continue;
          ++landed;
          EXPECT_EQ(ReadFile(after), items[failing + 1 + i].data) << i;
        }
        EXPECT_LE(landed, actions::qovlib::kMaxWriteAhead);
        // Stopping reports progress for the entries before the failed one only: 201 or 200 calls.
        EXPECT_EQ(calls.progress.size(), static_cast<std::size_t>(failing));
      } else {
        EXPECT_EQ(result.ok, 1);
        EXPECT_EQ(result.error, kQovArchiveWriteError);
        for (int i = 0; i < kBefore; ++i) {
          EXPECT_EQ(ReadFile(out / "after" / std::to_string(i)), items[failing + 1 + i].data) << i;
        }
        // Ignoring reports every entry, the failed one included.
        EXPECT_EQ(calls.progress.size(), items.size());
      }
      // Progress counts each entry once, in order, failed or not.
      for (std::size_t i = 0; i < calls.progress.size(); ++i) {
        // ASSERT ends the check at the first count out of place.
        ASSERT_EQ(calls.progress[i], static_cast<int32_t>(i + 1));
      }
      EXPECT_EQ(calls.progressTotal, static_cast<int32_t>(items.size()));
    }
  }
}

// What the reading thread places itself (folders, and the folders of later files) waits its turn
// as the writers' files do: reported in archive order, and no further past a failed write than
// the writers may run.
TEST(QovLib, EntriesPlacedPastAFailedWriteAreReportedAfterItAndFew) {
  for (const int32_t answer : {kQovErrorStop, kQovErrorIgnore}) {
    SCOPED_TRACE(answer == kQovErrorStop ? "stop" : "ignore");
    TempDir dir;
    const fs::path archive = dir.Path() / "a.tar";
    const fs::path out = dir.Path() / "out";
    std::vector<ArchiveItem> items = Filler(300, "before");
    const int32_t failing = static_cast<int32_t>(items.size());
    items.push_back({"big", "its name is taken by a folder"});
    std::vector<std::string> later;
    for (int i = 0; i < 100; ++i) {
      later.push_back("z" + std::to_string(i));
      // Folder entries "z" and files in folders of their own "y" alternate, so both kinds the
      // reading thread places follow the failed entry.
      items.push_back({later.back(), "", EntryKind::Folder});
      later.push_back("y" + std::to_string(i));
      items.push_back({later.back() + "/f", "in a folder of its own"});
    }
    MakeArchive(archive, ArchiveFormat::Tar, items);
    // The folder under "big" makes the 301st entry fail.
    WriteFile(out / "big/inside", "kept");

    calls.Reset();
    calls.errorAnswer = answer;
    const Result result = Extract(archive, out, nullptr, false, nullptr, nullptr, nullptr,
                                  RecordError, RecordProgress);
    EXPECT_EQ(calls.errors,
              (std::vector<std::pair<int32_t, int32_t>>{{kQovArchiveWriteError, failing}}));
    int landed = 0;
    // Counts how many of the 200 later folders and files exist after the job.
    for (const auto& name : later) landed += fs::exists(out / name) ? 1 : 0;
    if (answer == kQovErrorStop) {
      EXPECT_EQ(result.ok, 0);
      EXPECT_EQ(calls.progress.size(), static_cast<std::size_t>(failing));
      EXPECT_LE(landed, actions::qovlib::kMaxWriteAhead);
    } else {
      EXPECT_EQ(result.ok, 1);
      EXPECT_EQ(calls.progress.size(), items.size());
      EXPECT_EQ(landed, static_cast<int>(later.size()));
    }
    for (std::size_t i = 0; i < calls.progress.size(); ++i) {
      ASSERT_EQ(calls.progress[i], static_cast<int32_t>(i + 1));
    }
  }
}

TEST(QovLib, StoppingMidWayKeepsTheFilesBeforeWholeAndWritesNoneAfter) {
  TempDir dir;
  const fs::path archive = dir.Path() / "a.zip";
  const fs::path out = dir.Path() / "out";
  const std::vector<ArchiveItem> items = Filler(400);
  MakeArchive(archive, ArchiveFormat::Zip, items);
  calls.Reset();
  // The file callback answers "stop" at index 250, so entries 0 to 249 must land whole and none
  // from 250 on.
  calls.stopAt = "fill/250";
  const Result result = Extract(archive, out, nullptr, false, nullptr, nullptr, RecordFileCall,
                                RecordError, RecordProgress);
  EXPECT_EQ(result.ok, 0);
  EXPECT_EQ(result.error, kQovArchiveStopped);
  // Stopping is no error, so the error callback is never called.
  EXPECT_TRUE(calls.errors.empty());
  EXPECT_FALSE(calls.elsewhere);
  // 251 names: the callback saw the stopping entry itself, whose file is then not written.
  ASSERT_EQ(calls.files.size(), 251u);
  for (int i = 0; i <= 250; ++i) EXPECT_EQ(calls.files[i], items[i].name);
  for (int i = 0; i < 250; ++i) EXPECT_EQ(ReadFile(out / items[i].name), items[i].data) << i;
  for (int i = 250; i < 400; ++i) EXPECT_FALSE(fs::exists(out / items[i].name)) << i;
  EXPECT_TRUE(Temporaries(dir.Path()).empty());
  ASSERT_EQ(calls.progress.size(), 250u);
  for (std::size_t i = 0; i < calls.progress.size(); ++i) {
    EXPECT_EQ(calls.progress[i], static_cast<int32_t>(i + 1));
  }
}

// The number of files the process may hold open, lowered for a scope.
class OpenFileLimit {
 public:
  // Only the soft limit changes. The destructor restores the saved limits.
  explicit OpenFileLimit(rlim_t files) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = files;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

std::size_t OpenFiles() {
  std::size_t count = 0;
  // The listing's own open descriptor is among those counted.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// The calling thread, and the threads it starts, run on one processor while this lives: the
// reading thread then hands files over faster than the writers write them, as on a busy machine.
class OneProcessor {
 public:
  OneProcessor() {
    // The saved mask is cleared first and then filled from the calling thread's current affinity.
    CPU_ZERO(&saved_);
    ::sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Keeps only the first processor the saved mask allows. Threads started later inherit the
    // calling thread's affinity.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    ::sched_setaffinity(0, sizeof one, &one);
  }
  ~OneProcessor() { ::sched_setaffinity(0, sizeof saved_, &saved_); }

 private:
  cpu_set_t saved_;
};

std::size_t Threads() {
  std::size_t count = 0;
  // One entry per thread of the process.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
}

std::size_t threadsSeen = 0;
// As the progress callback, it keeps the highest thread count seen during the job and answers 0 so
// the job goes on.
int32_t CountThreads(int32_t, int32_t) {
  threadsSeen = std::max(threadsSeen, Threads());
  return 0;
}

// A job of few entries is written by the reading thread alone; a larger one starts the writers
// for its small files, and its larger files are written by the reading thread.
TEST(QovLib, OnlyALargerJobOfSmallFilesStartsTheWriters) {
  const struct {
    const char* label;
    int files;
    std::size_t size;
    bool writers;
  } cases[] = {
      {"a few small files", actions::qovlib::kMaxEntriesWrittenHere, 2000, false},
      {"one entry too many", actions::qovlib::kMaxEntriesWrittenHere + 1, 2000, true},
      {"many large files", actions::qovlib::kMaxEntriesWrittenHere + 1,
       actions::qovlib::kMaxHandedFile + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path archive = dir.Path() / "a.zip";
    std::vector<ArchiveItem> items;
    for (int i = 0; i < c.files; ++i) {
      items.push_back({"f/" + std::to_string(i), std::string(c.size, 'a' + i % 26)});
    }
    MakeArchive(archive, ArchiveFormat::Zip, items);
    const std::size_t before = Threads();
    threadsSeen = 0;
    const Result result = Extract(archive, dir.Path() / "out", nullptr, false, nullptr, nullptr,
                                  nullptr, nullptr, CountThreads);
    EXPECT_EQ(result.ok, 1);
    // Writers started exactly when a progress call saw more threads than before the job.
    EXPECT_EQ(threadsSeen > before, c.writers);
    for (const auto& item : items) {
      EXPECT_EQ(ReadFile(dir.Path() / "out" / item.name), item.data) << item.name;
    }
  }
}

// A process near its limit of open files extracts what one thread could: the files waiting for
// the writers, each holding its folder open, are few.
TEST(QovLib, ManyFoldersOfAFileEachExtractWithinAFewOpenFiles) {
  TempDir dir;
  const fs::path archive = dir.Path() / "a.zip";
  const fs::path out = dir.Path() / "out";
  std::vector<ArchiveItem> items;
  // 500 folders, each holding one file.
  for (int i = 0; i < 500; ++i) {
    items.push_back({"d" + std::to_string(i) + "/f", "file " + std::to_string(i)});
  }
  MakeArchive(archive, ArchiveFormat::Zip, items);
  Result result;
  {
    // On one processor the reading thread outruns the writers, so the waiting files, each holding
    // its folder open, pile up to the write-ahead bound.
    const OneProcessor one;
    // The folders of the files being written, and a few for the archive and the reading thread.
    const OpenFileLimit limit(OpenFiles() + actions::qovlib::kMaxWriteAhead + 32);
    result = Extract(archive, out);
  }
  EXPECT_EQ(result.ok, 1);
  EXPECT_EQ(result.error, kQovArchiveOk);
  for (const auto& item : items) EXPECT_EQ(ReadFile(out / item.name), item.data) << item.name;
}

}  // namespace
}  // namespace qov::testing
