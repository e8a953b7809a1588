// A setup built with web media, run silent by qovstub: the statement's media are downloaded over
// HTTPS from a loopback server, extracted into the engine cache and used by the statement.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/media_acquisition.h"
#include "platform/text/text.h"
#include "tests/actions/media/archive_maker.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/setup_scenario.h"

namespace qov::engine {
namespace {

namespace fs = std::filesystem;
using qov::testing::ReadFile;
using qov::testing::RunResult;
using qov::testing::Statement;
using qov::testing::Write;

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
    const std::string script =
        "[product]\n"
        "code = {1B2C3D4E-0000-4000-8000-000000000001}\n"
        "name = Web Media Test\n"
        "revision = {1B2C3D4E-0000-4000-8000-000000000002}\n"
        "mediamode = 2\n"
        "\n[plugins]\ncommand = My Plugin\n"
        "\n[webmedia]\nblock = Core | " +
        ScrambleStoredValue("pw") + "\n" + "\n[statement]\n" +
        Statement("Set Variable", {"ABORTONERROR", "FALSE"}) + "\n[statement]\n" +
        Statement("Web Media Block", {"Core", url}) + "\n[statement]\n" +
        Statement("My Plugin", {"echo", "sample.so"}) + "\nmedia = Core\\\n" + "\n[statement]\n" +
        Write("added=$ADDED$ aborted=$ABORTEDONERROR$") + "\n";
    const fs::path setup = BuildNext(script);
    fs::remove(Drive("out.txt"));
    return qov::testing::RunProgram("/usr/bin/timeout",
                                    {"60", setup.string(), "/s", "/l=" + Log().string()},
                                    {{"CURL_CA_BUNDLE", server_.CertificateFile().string()}});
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

}  // namespace
}  // namespace qov::engine
