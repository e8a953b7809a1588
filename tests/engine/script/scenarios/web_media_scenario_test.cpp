// A setup built with web media, run silent by qovstub: the statement's media are downloaded over
// HTTPS from a loopback server, extracted into the engine cache and used by the statement; on the
// installer-package road, media that cannot be fetched fail the run and leave nothing behind.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/media_acquisition.h"
#include "platform/text/text.h"
#include "tests/actions/media/archive_maker.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/machine_snapshot.h"
#include "tests/support/setup_scenario.h"

namespace qov::engine {
namespace {

namespace fs = std::filesystem;
using qov::testing::ReadFile;
using qov::testing::RunResult;
using qov::testing::Statement;
using qov::testing::Write;

// The product of the setups, its media kept outside the program.
constexpr const char* kProduct =
    "[product]\n"
    "code = {1B2C3D4E-0000-4000-8000-000000000001}\n"
    "name = Web Media Test\n"
    "revision = {1B2C3D4E-0000-4000-8000-000000000002}\n"
    "mediamode = 2\n";

class WebMediaScenario : public qov::testing::SetupScenario {
 protected:
  void SetUp() override {
    const fs::path archive = dir_.Path() / "Core.7zip";
    qov::testing::MakeArchive(
        archive, qov::testing::ArchiveFormat::Zip,
        {{"Core/sample.so", ReadFile(QOV_SAMPLE_PLUGIN)}, {"Core/readme.txt", "read me"}}, "pw");
    server_.Serve("/Core.7zip", {.Body = ReadFile(archive)});
  }

  // Web Media Block, the plug-in statement with its media, then a line with what it left.
  RunResult BuildAndRunWith(const std::string& url) {
    const std::string script = std::string(kProduct) +
                               "\n[plugins]\ncommand = My Plugin\n"
                               "\n[webmedia]\nblock = Core | " +
                               ScrambleStoredValue("pw") + "\n" + "\n[statement]\n" +
                               Statement("Set Variable", {"ABORTONERROR", "FALSE"}) +
                               "\n[statement]\n" + Statement("Web Media Block", {"Core", url}) +
                               "\n[statement]\n" + Statement("My Plugin", {"echo", "sample.so"}) +
                               "\nmedia = Core\\\n" + "\n[statement]\n" +
                               Write("added=$ADDED$ aborted=$ABORTEDONERROR$") + "\n";
    const fs::path setup = BuildNext(script);
    fs::remove(Drive("out.txt"));
    return qov::testing::RunProgram("/usr/bin/timeout",
                                    {"60", setup.string(), "/s", "/l=" + Log().string()},
                                    {{"CURL_CA_BUNDLE", server_.CertificateFile().string()}});
  }
  // On the road NATIVE_ENGINE names: the offline media of a first "Install Files", the web media
  // ($URL$) of a second, then the install. The setup's package lies beside it.
  fs::path BuildInstallWithMedia(const std::string& nativeEngine) {
    const auto InstallFiles = [](const std::string& file, const std::string& group) {
      return qov::testing::GroupStatement("Install Files",
                                          {file, "FALSE|", "$TARGETDIR$", "FALSE", "FALSE", "FALSE",
                                           "FALSE", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE"},
                                          group);
    };
    const std::string script =
        std::string(kProduct) + "\n[webmedia]\nblock = Core | " + ScrambleStoredValue("pw") +
        "\n\n[statement]\n" + Statement("Set Variable", {"NATIVE_ENGINE", nativeEngine}) +
        "\n[statement]\n" + Statement("Set Variable", {"TARGETDIR", "C:\\Program Files\\Demo"}) +
        "\n[statement]\n" + Statement("Web Media Block", {"Core", "$URL$"}) + "\n[statement]\n" +
        InstallFiles("app.txt", "0000A001") + "\n[statement]\n" +
        InstallFiles("core.txt", "0000A002") + "\nmedia = Core\\\n\n[statement]\n" +
        Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}) +
        "\n[filetable]\ngroup = 0000A001\nfile = OFFLINE\\0000A001\\00000001\\app.txt\n"
        "group = 0000A002\nfile = OFFLINE\\0000A002\\00000001\\core.txt\n";
    qov::testing::SetupFiles files;
    files.package = true;
    files.data = {{"OFFLINE/0000A001/00000001/app.txt", "the app"},
                  {"OFFLINE/0000A002/00000001/core.txt", "the core"}};
    return BuildNext(script, files);
  }
  // Runs the setup silently with URL set, between two snapshots of the whole machine; what every
  // start leaves is there before the first (a run of `warm`).
  RunResult RunBetweenSnapshots(const fs::path& setup, const fs::path& warm, const std::string& url,
                                qov::testing::MachineSnapshot& before,
                                qov::testing::MachineSnapshot& after) {
    qov::testing::RunProgram("/usr/bin/timeout", {"60", warm.string(), "/s"});
    before = qov::testing::TakeWholeMachineSnapshot(prefix_.Root());
    const RunResult run = qov::testing::RunProgram(
        "/usr/bin/timeout", {"60", setup.string(), "/s", "/l=" + Log().string(), "URL=" + url},
        {{"CURL_CA_BUNDLE", server_.CertificateFile().string()}});
    after = qov::testing::TakeWholeMachineSnapshot(prefix_.Root());
    return run;
  }
  // Files named so anywhere in the prefix.
  std::vector<fs::path> Found(const std::string& name) const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(prefix_.Root()))
      if (entry.path().filename() == name) found.push_back(entry.path());
    return found;
  }

  tests::TLoopbackHttpServer server_{true};
};

TEST_F(WebMediaScenario, TheMediaAreFetchedAndTheStatementRunsFromThem) {
  const RunResult run = BuildAndRunWith(server_.Url("/Core.7zip"));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(platform::AnsiToUtf8(ReadFile(Drive("out.txt"))), "added=yes aborted=FALSE\r\n");
  const std::vector<fs::path> readme = Found("readme.txt");
  ASSERT_EQ(readme.size(), 1u);
  EXPECT_EQ(readme[0].parent_path().filename(), "Core");
  EXPECT_TRUE(fs::exists(readme[0].parent_path() / "{1B2C3D4E-0000-4000-8000-000000000002}"))
      << "the completion marker";
  EXPECT_TRUE(TraceHas("Download " + server_.Url("/Core.7zip") + ": done"));
}

// A link planted at the download's target in the engine cache is replaced, never written
// through: the file it leads to, outside the prefix, stays as it was.
TEST_F(WebMediaScenario, ALinkAtTheDownloadTargetLeadsNoWriteOutOfThePrefix) {
  const fs::path outside = dir_.Path() / "outside.txt";
  qov::testing::WriteFile(outside, "not the archive");
  const fs::path cache = Drive("ProgramData/{1B2C3D4E-0000-4000-8000-000000000002}");
  fs::create_directories(cache);
  fs::create_symlink(outside, cache / "Core.7zip");
  const RunResult run = BuildAndRunWith(server_.Url("/Core.7zip"));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(platform::AnsiToUtf8(ReadFile(Drive("out.txt"))), "added=yes aborted=FALSE\r\n");
  EXPECT_EQ(ReadFile(outside), "not the archive");
}

TEST_F(WebMediaScenario, AnArchiveThatFailsItsPinIsNeverExtracted) {
  const RunResult run =
      BuildAndRunWith(server_.Url("/Core.7zip") + "#sha256=" + std::string(64, 'f'));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(platform::AnsiToUtf8(ReadFile(Drive("out.txt"))), "added=$ADDED$ aborted=TRUE\r\n")
      << "the plug-in never ran";
  EXPECT_TRUE(Found("readme.txt").empty());
  EXPECT_TRUE(Found("Core.7zip").empty()) << "the rejected download is deleted";
  EXPECT_TRUE(TraceHas("rejected: SHA-256"));
}

// The package road (with the setup's package beside it): the offline media are copied into the
// engine cache for the first statement, the second's web media answer 404 or stop halfway. The
// run ends failed, as the own road does, and takes away what it copied and fetched.
TEST_F(WebMediaScenario, APackageRoadRunWhoseMediaCannotBeFetchedFailsAndLeavesNothing) {
  const fs::path setup = BuildInstallWithMedia("FALSE");
  const fs::path warm =
      BuildNext(qov::testing::ScriptWith({Statement("Set Variable", {"X", "1"})}));
  server_.Serve("/missing.7zip", {.Status = 404});
  server_.Serve("/cut.7zip", {.Body = std::string(100000, 'x'), .CutAfter = 5000});
  for (const char* path : {"/missing.7zip", "/cut.7zip"}) {
    SCOPED_TRACE(path);
    qov::testing::MachineSnapshot before, after;
    const RunResult run = RunBetweenSnapshots(setup, warm, server_.Url(path), before, after);
    EXPECT_EQ(run.exitCode, qov::testing::kRolledBackInstallExit) << run.output;
    EXPECT_EQ(before, after) << qov::testing::DescribeDifference(before, after);
  }
}

// An address nobody answers at: on either road the run's error names it and why, and the run
// leaves nothing, not even an empty engine cache folder.
TEST_F(WebMediaScenario, ADownloadThatFailsSaysItsAddressAndWhyOnBothRoads) {
  const fs::path warm =
      BuildNext(qov::testing::ScriptWith({Statement("Set Variable", {"X", "1"})}));
  // Nothing listens on port 1, and there is no name to look up: it fails at once on any machine.
  const std::string url = "https://127.0.0.1:1/Core.7zip";
  for (const char* nativeEngine : {"TRUE", "FALSE"}) {
    SCOPED_TRACE(nativeEngine);
    const fs::path setup = BuildInstallWithMedia(nativeEngine);
    qov::testing::MachineSnapshot before, after;
    const RunResult run = RunBetweenSnapshots(setup, warm, url, before, after);
    EXPECT_EQ(run.exitCode, qov::testing::kRolledBackInstallExit) << run.output;
    EXPECT_NE(run.output.find("Unable to download installation data from the web (" + url +
                              ": Couldn't connect to server)"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(before, after) << qov::testing::DescribeDifference(before, after);
  }
}

}  // namespace
}  // namespace qov::engine
