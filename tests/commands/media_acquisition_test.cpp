/*
 * Tests the web-media path of the script engine: how stored passwords are scrambled, how web media
 * blocks are looked up, and how a setup fetches its media before a plug-in statement needs them.
 * Each WebMediaRoad test serves a password-protected zip from a loopback server and adds three
 * steps: a Web Media Block, a plug-in statement with the media folder "Core\", and a Set Variable
 * that shows the run went on. It then runs the script and checks the variables, the files, the
 * server's requests and the recorded UI calls. SetUp must come before each run, because it resets
 * the script fields and clears the globals FetchedMediaFolder and BadLocalArchives that a run
 * leaves behind.
 */
#include "commands/media_acquisition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "actions/media/SevenZipWrap.h"
#include "engine/script/engine_globals.h"
#include "engine/script/main_thread_queue.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/native_road.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_globals.h"
#include "engine/vars/hash_table.h"
#include "platform/files/path_mapper.h"
#include "tests/actions/media/archive_maker.h"
#include "tests/engine/script/interpreter_fixture.h"
#include "tests/support/loopback_http_server.h"

namespace qov::engine {
namespace {

TEST(UnscrambleStoredValue, Examples) {
  EXPECT_EQ(UnscrambleStoredValue(""), "");
  // "A" is 0x41: low digit '1' first, high digit '4' second, then each XOR its position.
  EXPECT_EQ(UnscrambleStoredValue(std::string{'1', static_cast<char>('4' ^ 1)}), "A");
  // An unpaired last character is dropped rather than rejected.
  EXPECT_EQ(UnscrambleStoredValue(std::string{'1', static_cast<char>('4' ^ 1), 'x'}), "A");
  // Scrambling and unscrambling give back the text unchanged, for empty text and non-ASCII bytes
  // as well.
  for (const char* plain : {"s3cr3t P@ss", "", "\xC3\xA9t\xC3\xA9"})
    EXPECT_EQ(UnscrambleStoredValue(ScrambleStoredValue(plain)), plain);
  // Characters that are not hex digits once unmasked throw EConvertError instead of yielding text.
  EXPECT_THROW(UnscrambleStoredValue("zz"), EConvertError);
}

class WebMediaBlock : public testing::InterpreterTest {};

TEST_F(WebMediaBlock, PasswordFromItsBlockElseFromOffline) {
  // The list alternates a block name with that block's scrambled password.
  WebMediaBlocks = THashedStringList{"Core", ScrambleStoredValue("core-pw"), "OFFLINE",
                                     ScrambleStoredValue("offline-pw")};
  EXPECT_EQ(UnscrambleStoredValue(LookupWebMediaBlock("core")), "core-pw");  // case ignored
  // A block that is not listed yields an empty value.
  EXPECT_EQ(UnscrambleStoredValue(LookupWebMediaBlock("Extras")), "");
  EXPECT_EQ(UnscrambleStoredValue(LookupWebMediaBlock("offline")), "offline-pw");
  // A stored value is never taken for a block name.
  EXPECT_EQ(LookupWebMediaBlock(ScrambleStoredValue("core-pw")), "");
}

}  // namespace
}  // namespace qov::engine

namespace qov::engine {
namespace {

namespace fs = std::filesystem;

// Maps a Windows-style path to its host path; a failed mapping fails the test but does not stop
// it, and the path is returned as the mapper left it.
fs::path Host(const std::string& windowsPath) {
  fs::path host;
  EXPECT_EQ(platform::ToHostPath(windowsPath, host), platform::kErrorSuccess);
  return host;
}

// A setup built with web media: the block "Core" is served by a loopback HTTPS server as a zip
// (password "pw") holding the sample plug-in, which a plug-in statement with the media folder
// "Core\" calls.
class WebMediaRoad : public testing::InterpreterTest {
 protected:
  void SetUp() override {
    // The archive library must be loaded before any archive is built or extracted; it reports
    // success as an empty string.
    ASSERT_EQ(actions::LoadArchiveLibrary(fs::path(QOV_BUILD_DIR) / "actions/media/qovlib/qov.lib"),
              "");
    // Makes curl trust the loopback server's certificate; the variable is overwritten and then
    // removed in TearDown.
    setenv("CURL_CA_BUNDLE", server_.CertificateFile().c_str(), 1);
    script_.MediaMode = 2;
    script_.PluginCommands = THashedStringList{"My Plugin"};
    script_.WebMediaBlocks = THashedStringList{"Core", ScrambleStoredValue("pw")};
    // The archive is built in the fixture's directory and held in memory, so each test can serve
    // it from any path.
    const fs::path archive = dir_.Path() / "Core.7zip";
    qov::testing::MakeArchive(archive, qov::testing::ArchiveFormat::Zip,
                              {{"Core/sample.so", qov::testing::ReadFile(QOV_SAMPLE_PLUGIN)},
                               {"Core/readme.txt", "read me"}},
                              "pw");
    archive_ = qov::testing::ReadFile(archive);
    FetchedMediaFolder.clear();
    BadLocalArchives.clear();
  }
  void TearDown() override { unsetenv("CURL_CA_BUNDLE"); }

  // Web Media Block, the plug-in statement with the media, then a mark that the run went on.
  void AddSteps(const std::string& urls) {
    Add("Web Media Block", {"Core", urls});
    AddWithMedia("Core\\", "My Plugin", {"echo", "sample.so"});
    Add("Set Variable", {"AFTER", "ran"});
  }
  // Fetched media are extracted into a folder named after the block, under DataFolder.
  std::string CoreFolder() const { return DataFolder + "Core\\"; }
  // Only GET requests count, so the tests measure actual downloads.
  int Gets() const {
    int gets = 0;
    for (const auto& request : server_.Requests()) gets += request.Method == "GET";
    return gets;
  }

  // true gives the HTTPS server whose certificate SetUp installs, unlike the plain proxy used
  // later.
  tests::TLoopbackHttpServer server_{true};
  std::string archive_;
};

TEST_F(WebMediaRoad, DownloadsExtractsMarksAndCallsThePluginFromTheMedia) {
  server_.Serve("/Core.7zip", {.Body = archive_});
  // Addresses are separated by CRLF and tried in order; the first is not served, so the fetch must
  // move on to the second.
  AddSteps(server_.Url("/gone.7zip") + "\r\n" + server_.Url("/Core.7zip"));
  std::string progress;  // what a page shown would read once the fetch is over
  // The hook sees each step number; step 3 runs after the plug-in, when the fetch's progress text
  // is final. Returning true lets the run continue.
  hook_ = [&](int number) {
    if (number == 3) progress = GetScriptVariable("TAVO_thProgressText");
    return true;
  };
  Run();
  // An rfind at position 0 checks for a prefix.
  EXPECT_EQ(progress.rfind("Extracting Web Media: Core\r", 0), 0u) << progress;
  EXPECT_NE(progress.find("% complete"), std::string::npos) << progress;
  EXPECT_EQ(Var("ADDED"), "yes") << "the plug-in ran from the fetched media";
  EXPECT_EQ(Var("AFTER"), "ran");
  EXPECT_EQ(qov::testing::ReadFile(Host(CoreFolder() + "readme.txt")), "read me");
  // The marker file is named after RevisionCode.
  EXPECT_TRUE(fs::exists(Host(CoreFolder() + RevisionCode))) << "the completion marker";
  EXPECT_FALSE(fs::exists(Host(DataFolder + "Core.7zip"))) << "the archive is used up";
  EXPECT_EQ(Gets(), 1);

  // Complete media are used as they are; without the marker they are fetched again.
  Run();
  // The second run finds the marker and downloads nothing.
  EXPECT_EQ(Gets(), 1);
  fs::remove(Host(CoreFolder() + RevisionCode));
  Run();
  // With the marker removed, the media count as incomplete and are fetched once more.
  EXPECT_EQ(Gets(), 2);
}

TEST_F(WebMediaRoad, FailuresFollowTheMediaConvention) {
  // A 64-character digest pinned in the URL fragment does not match the served archive.
  const std::string hash(64, '0');
  const struct {
    const char* why;
    std::string path;  // served at /Core.7zip unless "/none"
    std::string fragment;
    const char* abortOnError;
    const char* after;
    const char* abortedOnError;
    std::vector<std::string> phases;  // of the native engine
  } cases[] = {
      {"nothing to download: the run ends rolled back",
       "/none",
       "",
       "TRUE",
       "",
       "FALSE",
       {"ROLLBACK"}},
      {"nothing to download: the statement goes on marked",
       "/none",
       "",
       "FALSE",
       "ran",
       "TRUE",
       {}},
      {"a pinned hash that does not match is never extracted",
       "/Core.7zip",
       "#sha256=" + hash,
       "FALSE",
       "ran",
       "TRUE",
       {}},
  };
  // Each case starts a new script and runs SetUp again, and Clear drops the earlier routes and
  // requests, so no case sees another's state.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    NewScript();
    SetUp();
    server_.Clear();
    if (c.path != "/none") server_.Serve(c.path, {.Body = archive_});
    // Records the native engine's phases during this case's run.
    testing::ScopedNativePhases native;
    Add("Set Variable", {"ABORTONERROR", c.abortOnError});
    Add("Set Variable", {"NATIVE_ENGINE", "TRUE"});
    AddSteps(server_.Url("/Core.7zip") + c.fragment);
    Run();
    // Only the case with ABORTONERROR TRUE rolls back; in the others the run continues with
    // ABORTEDONERROR set.
    EXPECT_EQ(native.Phases, c.phases);
    EXPECT_EQ(Var("AFTER"), c.after);
    EXPECT_EQ(Var("ABORTEDONERROR"), c.abortedOnError);
    EXPECT_EQ(Var("ADDED"), "");
    // In every case the plug-in is never run and nothing is extracted or left behind.
    EXPECT_FALSE(fs::exists(Host(CoreFolder() + "sample.so")));
    EXPECT_FALSE(fs::exists(Host(DataFolder + "Core.7zip")));
  }
}

TEST_F(WebMediaRoad, ACutDownloadIsRetriedOnYesAndResumed) {
  SilentMode = false;
  // The first response stops after half the archive, once; the retry gets the full body.
  server_.Serve("/Core.7zip", {.Body = archive_, .CutAfter = archive_.size() / 2, .CutTimes = 1});
  // An empty TProxyValues answers yes without a proxy.
  ui_->AnswerRetryDownload(TProxyValues{});
  AddSteps(server_.Url("/Core.7zip"));
  Run();
  EXPECT_EQ(Var("ADDED"), "yes");
  EXPECT_EQ(ui_->CallsNamed("AskRetryDownload").size(), 1u);
  // The last request carries a Range header, so the retry continued from the bytes already
  // received.
  EXPECT_FALSE(server_.Requests().back().Range.empty()) << "the second try resumed";
}

TEST_F(WebMediaRoad, TheProxyTheUserEntersIsUsedForTheRetry) {
  SilentMode = false;
  tests::TLoopbackHttpServer proxy(false);
  proxy.Serve("/Core.7zip", {.Body = archive_});
  proxy.RequireProxyLogin("agent", "s3cret");
  const std::string port = std::to_string(proxy.Port());
  // The address is reachable only through the proxy (nothing listens on port 1; no name to look
  // up, so the first try fails at once on any machine).
  ui_->AnswerRetryDownload(TProxyValues{"127.0.0.1", port, "agent", "s3cret"});
  AddSteps("http://127.0.0.1:1/Core.7zip");
  Run();
  EXPECT_EQ(Var("ADDED"), "yes");
  const auto asked = ui_->CallsNamed("AskRetryDownload");
  ASSERT_EQ(asked.size(), 1u);
  // At the first question the proxy fields are empty; the fourth argument is the address and
  // curl's reason.
  EXPECT_EQ(asked[0].Args,
            (std::vector<std::string>{"", "", "",
                                      "http://127.0.0.1:1/Core.7zip: Couldn't connect to server"}))
      << "empty at the first try, with what failed";
  ASSERT_FALSE(proxy.Requests().empty());
  // The proxy received the absolute address as its target, which proves the retry went through it.
  EXPECT_EQ(proxy.Requests().back().Target, "http://127.0.0.1:1/Core.7zip");
  // The proxy password is never written to the trace.
  EXPECT_FALSE(TraceHas("s3cret"));
}

TEST_F(WebMediaRoad, NoToTheRetryQuestionShowsTheFailureAndGoesOnMarked) {
  SilentMode = false;
  // nullopt answers No to the retry question.
  ui_->AnswerRetryDownload(std::nullopt);
  Add("Set Variable", {"ABORTONERROR", "FALSE"});
  AddSteps(server_.Url("/Core.7zip"));
  Run();
  // The failure with the address and why, then the statement going on without its library.
  const auto asked = ui_->CallsNamed("AskRetryDownload");
  ASSERT_EQ(asked.size(), 1u);
  const std::string failure = asked[0].Args[3];
  EXPECT_EQ(failure.rfind(server_.Url("/Core.7zip") + ": ", 0), 0u) << failure;
  EXPECT_NE(failure.find("(HTTP 404)"), std::string::npos) << failure;
  const auto boxes = ui_->CallsNamed("MessageBox");
  // The download failure is shown first and the plug-in load failure second.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].Args[1],
            "Unable to download installation data from the web (" + failure + ")");
  // LASTERROR holds the text of the first box.
  EXPECT_EQ(Var("LASTERROR"), boxes[0].Args[1]);
  EXPECT_EQ(boxes[1].Args[1].rfind("Unable to load plug-in library.", 0), 0u);
  EXPECT_EQ(Var("ABORTEDONERROR"), "TRUE");
  EXPECT_EQ(Var("AFTER"), "ran");
}

TEST_F(WebMediaRoad, ACancelDuringTheDownloadStopsItAndEndsTheRun) {
  // The server sends a little, then nothing: only the cancel can end the download.
  server_.Serve("/Core.7zip", {.Body = archive_, .StallAfter = 100});
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};
  std::thread canceller([&] {
    // Once the download has reported its first bytes, the user cancels (as a page would, on the
    // main thread).
    bool done = false;
    while (!done && !stop) {
      // Synchronize queues the lambda for the main thread, which Run services while it runs, so
      // the variables are read and set there.
      Synchronize([&] {
        if (GetScriptVariable("TAVO_thProgressText").find("bytes received") == std::string::npos)
          return;
        SetScriptVariable("TAVO_IsCancelled", "TRUE", "test cancel");
        done = true;
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ended = true;
  });
  AddSteps(server_.Url("/Core.7zip"));
  const auto started = std::chrono::steady_clock::now();
  Run();
  // Ends the canceller's loop if it never saw the progress text.
  stop = true;
  // The canceller may be waiting in the queue for the main thread.
  while (!ended) {
    // A Synchronize still waiting in the queue would never return without this drain, and join
    // would then block forever.
    DrainMainThreadQueue();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  canceller.join();
  // The 8-second bound shows the cancel ended the download rather than a timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8))
      << "the stalled download was given up";
  EXPECT_EQ(Var("AFTER"), "") << "ABORTONERROR ends the run";
  EXPECT_EQ(Var("ADDED"), "");
  EXPECT_TRUE(TraceHas("cancelled"));
}

TEST_F(WebMediaRoad, ADamagedArchive_AFreshCopyIsDownloadedThenCancelMarksTheCancel) {
  SilentMode = false;
  // The body starts with a zip signature but cannot be extracted.
  server_.Serve("/Core.7zip", {.Body = "PK\x03\x04 damaged"});
  // Answers are queued and used in order: first a fresh download, then Cancel.
  ui_->AnswerRetryExtraction(TRetryExtractionAnswer::DownloadFresh);
  ui_->AnswerRetryExtraction(TRetryExtractionAnswer::Cancel);
  Add("Set Variable", {"ABORTONERROR", "FALSE"});
  AddSteps(server_.Url("/Core.7zip"));
  Run();
  EXPECT_EQ(ui_->CallsNamed("AskRetryExtraction").size(), 2u);
  // One GET for the damaged copy and one for the fresh copy.
  EXPECT_EQ(Gets(), 2) << "a fresh copy was downloaded once";
  EXPECT_EQ(Var("TAVO_IsCancelled"), "TRUE");
  EXPECT_EQ(Var("ABORTEDONERROR"), "TRUE");
  EXPECT_FALSE(fs::exists(Host(CoreFolder()))) << "no partial media folder is left";
}

TEST_F(WebMediaRoad, AnArchiveBesideTheSetupIsUsedWithoutADownload) {
  // An archive placed in ProgramFolder under the block's name is used instead of the web.
  qov::testing::WriteFile(Host(ProgramFolder + "Core.7zip"), archive_);
  AddSteps(server_.Url("/Core.7zip"));
  Run();
  EXPECT_EQ(Var("ADDED"), "yes");
  EXPECT_TRUE(server_.Requests().empty());
  // Unlike a downloaded archive, this one is kept after extraction.
  EXPECT_TRUE(fs::exists(Host(ProgramFolder + "Core.7zip"))) << "never deleted";
}

TEST_F(WebMediaRoad, NothingIsFetchedDuringARemoval) {
  server_.Serve("/Core.7zip", {.Body = archive_});
  // REMOVE set to TRUE marks the run as a removal.
  Add("Set Variable", {"REMOVE", "TRUE"});
  AddSteps(server_.Url("/Core.7zip"));
  Run();
  EXPECT_TRUE(server_.Requests().empty());
  // The steps after the media statement still run.
  EXPECT_EQ(Var("AFTER"), "ran");
}

}  // namespace
}  // namespace qov::engine
