#include "actions/media/uqovWebForm.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/tracelog/tracelog.h"
#include "platform/files/path_mapper.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions {
namespace {

using qov::testing::ReadFile;
using qov::testing::WriteFile;
using tests::TLoopbackHttpServer;
using tests::TRoute;

std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

std::string Sha256Of(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

std::string Utf16(const std::string& text) {
  std::string wide;
  for (const char c : text) wide += std::string{c, '\0'};
  return wide;
}

TEST(DownloadTextTest, ProgressTextAndPercent) {
  const struct {
    std::int64_t position, total;
    int percent;
    const char* text;
  } cases[] = {
      {0, 0, 1, "0 bytes received"},  // no total: byte count only
      {999, 0, 1, "999 bytes received"},
      {1000, 4000, 26, "1,000 bytes received, 26% complete"},
      {1234567, 1234567, 100, "1,234,567 bytes received, 100% complete"},  // capped at 100
      {100, 1000, 11, "100 bytes received, 11% complete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DownloadPercent(c.position, c.total), c.percent);
    EXPECT_EQ(DownloadProgressText(c.position, c.total, c.percent, "bytes received", "% complete"),
              c.text);
  }
}

TEST(DownloadTextTest, UrlForTraceDropsCredentialsFragmentAndQueryValues) {
  const struct {
    const char* url;
    const char* traced;
  } cases[] = {
      {"https://host/a.7zip", "https://host/a.7zip"},
      {"https://user:pw@host/a.7zip", "https://host/a.7zip"},
      {"http://user:p@ss@host:81/a?x=@", "http://host:81/a?x=***"},  // the last "@" ends them
      // A signed link's signature never reaches the trace; the parameters' names do.
      {"https://host/a.7zip?X-Sig=abc&token&e=1#size=5", "https://host/a.7zip?X-Sig=***&***&e=***"},
      {"https://host?k=v", "https://host?k=***"},
      {"https://host/a.7zip#sha256=00", "https://host/a.7zip"},
      {"https://u:secret@host", "https://host"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlForTrace(c.url), c.traced) << c.url;
}

TEST(DownloadTextTest, ParseDownloadCheckReadsTheFragment) {
  const std::string hash(64, 'A');
  const struct {
    std::string url;
    std::optional<std::int64_t> size;
    std::string sha256;
  } cases[] = {
      {"https://h/a", {}, ""},
      {"https://h/a#size=10", 10, ""},
      {"https://h/a#sha256=" + hash + "&size=5", 5, std::string(64, 'a')},
      {"https://h/a#other=1", {}, ""},
      // a mistyped pin still fails every file instead of switching the check off
      {"https://h/a#sha256=123", {}, "invalid"},
      {"https://h/a#size=ten", -1, ""},
  };
  for (const auto& c : cases) {
    const TDownloadCheck check = ParseDownloadCheck(c.url);
    EXPECT_EQ(check.Size, c.size) << c.url;
    EXPECT_EQ(check.Sha256, c.sha256) << c.url;
  }
}

// The trace log in the file for one test, and none after it.
struct TTraceLogTo {
  explicit TTraceLogTo(std::filesystem::path file) : File(std::move(file)) {
    engine::SetLogFileName(platform::ToWindowsPath(File));
    engine::ResetTraceLog();
  }
  ~TTraceLogTo() {
    engine::SetLogFileName("");
    engine::ResetTraceLog();
  }
  const std::filesystem::path File;
};

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each server's certificate is trusted through the bundle the download reads.
    std::ofstream bundle(dir_.Path() / "bundle.pem");
    bundle << ReadFile(https_.CertificateFile()) << ReadFile(otherName_.CertificateFile());
    bundle.close();
    setenv("CURL_CA_BUNDLE", (dir_.Path() / "bundle.pem").c_str(), 1);
  }
  void TearDown() override { unsetenv("CURL_CA_BUNDLE"); }

  std::filesystem::path Target() const { return dir_.Path() / "media.7zip"; }

  qov::testing::TempDir dir_;
  TLoopbackHttpServer https_{true};
  TLoopbackHttpServer http_{false};
  // Trusted, but made out for another host name.
  TLoopbackHttpServer otherName_{true, {"other.example"}};
};

TEST_F(DownloadTest, Https_WritesTheFileAndReportsProgressToTheEnd) {
  const std::string body = Pattern(300000);
  https_.Serve("/media.7zip", {.Body = body});
  std::vector<int> percents;
  std::string lastText;
  ASSERT_TRUE(DownloadFile(https_.Url("/media.7zip"), Target(), {}, false,
                           [&](int percent, const std::string& text) {
                             percents.push_back(percent);
                             lastText = text;
                             return true;
                           }));
  EXPECT_EQ(ReadFile(Target()), body);
  ASSERT_FALSE(percents.empty());
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100);
  EXPECT_EQ(lastText, "300,000 bytes received, 100% complete");
}

TEST_F(DownloadTest, WithoutLength_ProgressShowsTheByteCountOnly) {
  https_.Serve("/media.7zip", {.Body = Pattern(5000), .SendLength = false});
  std::string lastText;
  ASSERT_TRUE(DownloadFile(https_.Url("/media.7zip"), Target(), {}, false,
                           [&](int, const std::string& text) {
                             lastText = text;
                             return true;
                           }));
  EXPECT_EQ(lastText, "5,000 bytes received");
  EXPECT_EQ(ReadFile(Target()), Pattern(5000));
}

TEST_F(DownloadTest, ResumeOfAPartialFile) {
  const std::string body = Pattern(20000);
  const struct {
    const char* why;
    std::size_t partial;
    bool resume;
    bool ignoreRange;
    const char* range;
  } cases[] = {
      {"a resume fetches the last 2048 bytes again", 10240, true, false, "bytes=8192-"},
      {"2048 bytes or less start afresh", 2048, true, false, ""},
      {"no resume starts afresh", 10240, false, false, ""},
      {"a server that ignores the range does not double the head", 10240, true, true,
       "bytes=8192-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TLoopbackHttpServer server(true);
    setenv("CURL_CA_BUNDLE", server.CertificateFile().c_str(), 1);
    server.Serve("/media.7zip", {.Body = body, .IgnoreRange = c.ignoreRange});
    // The partial file's tail is damaged: what is fetched again overwrites it.
    std::string partial = body.substr(0, c.partial);
    partial.replace(partial.size() - 100, 100, 100, '#');
    WriteFile(Target(), partial);
    ASSERT_TRUE(DownloadFile(server.Url("/media.7zip"), Target(), {}, c.resume, {}));
    EXPECT_EQ(ReadFile(Target()), body);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Method, "HEAD");
    EXPECT_EQ(requests[1].Range, c.range);
  }
}

// A link placed at the target may lead out of the prefix: the download replaces it, whether it
// leads to a file (which a resume would otherwise extend) or to nothing.
TEST_F(DownloadTest, LinkAtTheTarget_IsReplacedNeverWrittenThrough) {
  const std::string body = Pattern(5000);
  https_.Serve("/media.7zip", {.Body = body});
  const std::filesystem::path outside = dir_.Path() / "outside.txt";
  for (const bool outsideExists : {true, false}) {
    for (const bool resume : {true, false}) {
      SCOPED_TRACE(std::string(outsideExists ? "link to a file" : "dangling link") +
                   (resume ? ", resumed" : ""));
      std::filesystem::remove(outside);
      std::filesystem::remove(Target());
      if (outsideExists) WriteFile(outside, Pattern(4000));
      std::filesystem::create_symlink(outside, Target());
      ASSERT_TRUE(DownloadFile(https_.Url("/media.7zip"), Target(), {}, resume, {}));
      EXPECT_FALSE(std::filesystem::is_symlink(Target()));
      EXPECT_EQ(ReadFile(Target()), body);
      EXPECT_EQ(std::filesystem::exists(outside), outsideExists);
      if (outsideExists) {
        EXPECT_EQ(ReadFile(outside), Pattern(4000));
      }
    }
  }
}

TEST_F(DownloadTest, ServerThatRefusesHead_GetsTheFileWithTheLengthOfTheGet) {
  const std::string body = Pattern(20000);
  const struct {
    const char* why;
    int headStatus;
    std::size_t partial;
    const char* range;
  } cases[] = {
      {"405, whole file", 405, 0, ""},
      {"403 (a link signed for GET), resumed: the total counts the part kept", 403, 10240,
       "bytes=8192-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    https_.Clear();
    https_.Serve("/media.7zip", {.Body = body, .HeadStatus = c.headStatus});
    std::filesystem::remove(Target());
    if (c.partial > 0) WriteFile(Target(), body.substr(0, c.partial));
    std::string lastText;
    ASSERT_TRUE(DownloadFile(https_.Url("/media.7zip"), Target(), {}, true,
                             [&](int, const std::string& text) {
                               lastText = text;
                               return true;
                             }));
    EXPECT_EQ(ReadFile(Target()), body);
    EXPECT_EQ(lastText, "20,000 bytes received, 100% complete");
    EXPECT_EQ(https_.Requests().back().Range, c.range);
  }
}

TEST_F(DownloadTest, CutConnection_FailsKeepsThePartAndAResumeCompletesIt) {
  const std::string body = Pattern(100000);
  https_.Serve("/media.7zip", {.Body = body, .CutAfter = 30000, .CutTimes = 1});
  EXPECT_FALSE(DownloadFile(https_.Url("/media.7zip"), Target(), {}, true, {}));
  EXPECT_EQ(ReadFile(Target()), body.substr(0, 30000));
  ASSERT_TRUE(DownloadFile(https_.Url("/media.7zip"), Target(), {}, true, {}));
  EXPECT_EQ(ReadFile(Target()), body);
  EXPECT_EQ(https_.Requests().back().Range, "bytes=27952-");
}

// What the server sends short of the file fails the download, which says why: a body shorter
// than the length announced (its part kept for a resume), a part nobody asked for (no file
// kept), and a server that drips, under the least rate for the time-out.
// A server that announces no length and keeps sending faster than the least rate is stopped by
// the bounds of a download of no known size (here made small): its time, or its size.
TEST_F(DownloadTest, ShortBodyUnaskedPartDrippingAndTricklingServersFail) {
  const std::string body = Pattern(6000);
  const struct {
    const char* why;
    TRoute route;
    std::int32_t timeout;
    std::string kept;  // "(a start)": what came of the body, however much
    const char* traced;
    TUnsizedDownloadBounds unsized{};
  } cases[] = {
      {"cut short after a HEAD that told the length",
       {.Body = body, .CutAfter = 2500, .CutTimes = 1, .LengthOnHeadOnly = true},
       10,
       body.substr(0, 2500),
       "cut short: 2500 of the 6000 bytes the server announced"},
      {"206 to a GET without a range",
       {.Body = body, .PartUnasked = true},
       10,
       "(none)",
       "stopped: a part of the file (HTTP 206) that was not asked for"},
      {"2 bytes a second",
       {.Body = body.substr(0, 40), .DripPerSecond = 2},
       2,
       "(a start)",
       "less than 1024 bytes a second for 2 seconds"},
      {"1500 bytes a second and no length",
       {.Body = Pattern(60000), .SendLength = false, .DripPerSecond = 1500},
       10,
       "(none)",
       "stopped: no length was announced and it did not end within 2 seconds",
       {.Time = std::chrono::seconds(2)}},
      {"an endless answer and no length",
       {.Body = body, .SendLength = false, .Endless = true},
       10,
       "(none)",
       "stopped: more than the 100000 bytes a download without an announced length may hold",
       {.Bytes = 100000}},
  };
  const TTraceLogTo trace(dir_.Path() / "trace.log");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    https_.Clear();
    https_.Serve("/media.7zip", c.route);
    std::filesystem::remove(Target());
    const std::size_t traceBefore = ReadFile(trace.File).size();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        DownloadFile(https_.Url("/media.7zip"), Target(), {}, true, {}, c.timeout, {}, c.unsized));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    const std::string kept = std::filesystem::exists(Target()) ? ReadFile(Target()) : "(none)";
    EXPECT_EQ(c.kept == "(a start)" && body.starts_with(kept) ? c.kept : kept, c.kept);
    EXPECT_NE(ReadFile(trace.File).find(Utf16(c.traced), traceBefore), std::string::npos)
        << c.traced;
  }
}

TEST_F(DownloadTest, Cancel_StopsTheDownloadAndKeepsThePart) {
  const std::string body = Pattern(400000);
  https_.Serve("/media.7zip", {.Body = body});
  int calls = 0;
  EXPECT_FALSE(DownloadFile(https_.Url("/media.7zip"), Target(), {}, false,
                            [&](int, const std::string&) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
  // The part kept is the start of the file, for a resume to go on from.
  const std::string part = ReadFile(Target());
  EXPECT_LT(part.size(), body.size());
  EXPECT_TRUE(body.starts_with(part)) << "the kept part is no start of the file";
}

TEST_F(DownloadTest, Cancel_IsHeardWhileNoDataComes) {
  https_.Serve("/media.7zip", {.Body = Pattern(50000), .StallAfter = 1000});
  bool stalled = false;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(DownloadFile(
      https_.Url("/media.7zip"), Target(), {}, false,
      [&](int, const std::string& text) {
        if (text.rfind("1,000 ", 0) == 0) {
          if (stalled) return false;  // asked again without new data: the user cancels now
          stalled = true;
        }
        return true;
      },
      0));
  EXPECT_TRUE(stalled);
  // Without the poll the download would hang until the server gives up (10 s).
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(DownloadTest, RefusedOrUntrustedDownloadsFail) {
  TLoopbackHttpServer untrusted(true);  // its certificate is in no bundle
  for (TLoopbackHttpServer* server : {&https_, &untrusted, &otherName_})
    server->Serve("/media.7zip", {.Body = "data"});
  https_.Serve("/missing", {.Status = 404});
  https_.Serve("/forbidden", {.Status = 403});
  http_.Serve("/plain", {.Body = "data"});
  https_.Serve("/downgrade", {.Status = 302, .Location = http_.Url("/plain")});
  const int closedPort = [] {
    TLoopbackHttpServer gone(false);
    return gone.Port();
  }();
  const struct {
    const char* why;
    std::string url;
  } cases[] = {
      {"not found", https_.Url("/missing")},
      {"forbidden", https_.Url("/forbidden")},
      {"nobody listens", "https://127.0.0.1:" + std::to_string(closedPort) + "/media.7zip"},
      {"certificate of no trusted issuer", untrusted.Url("/media.7zip")},
      {"certificate for another host name", otherName_.Url("/media.7zip")},
      {"https redirected to http", https_.Url("/downgrade")},
      {"not an http address", "file:///etc/passwd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(Target());
    EXPECT_FALSE(DownloadFile(c.url, Target(), {}, false, {}));
    EXPECT_NE(ReadFile(Target()), "data");
  }
  EXPECT_TRUE(http_.Requests().empty()) << "the plain address was never asked";
}

TEST_F(DownloadTest, PinnedSizeAndHashDecideAndAMismatchIsDeleted) {
  const std::string body = Pattern(4096);
  https_.Serve("/media.7zip", {.Body = body});
  const std::string url = https_.Url("/media.7zip");
  const struct {
    std::string fragment;
    bool ok;
  } cases[] = {
      {"#sha256=" + Sha256Of(body), true},
      {"#size=4096&sha256=" + Sha256Of(body), true},
      {"#sha256=" + Sha256Of(body + "x"), false},
      {"#size=4095", false},
      {"#sha256=nothex", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fragment);
    EXPECT_EQ(DownloadFile(url + c.fragment, Target(), {}, false, {}), c.ok);
    EXPECT_EQ(std::filesystem::exists(Target()), c.ok);
    EXPECT_EQ(https_.Requests().back().Target, "/media.7zip") << "the fragment is never sent";
  }
}

TEST_F(DownloadTest, EndlessBody_StopsAtItsBoundFailsAndLeavesNoFile) {
  const std::string body = Pattern(20535);
  const std::string pin = "#size=20535";
  const struct {
    const char* why;
    std::string fragment;
    TRoute route;
    std::int64_t diskFree;  // > 0: a disk_full fault leaves this many bytes free
    bool ok;
    const char* traced;
  } cases[] = {
      {"pinned size, no length",
       pin,
       {.Body = body, .SendLength = false, .Endless = true},
       0,
       false,
       "stopped: more than the 20535 bytes pinned"},
      {"pinned size and hash",
       pin + "&sha256=" + Sha256Of(body),
       {.Body = body, .SendLength = false, .Endless = true},
       0,
       false,
       "stopped: more than the 20535 bytes pinned"},
      {"length announced by HEAD, none by GET",
       "",
       {.Body = body, .LengthOnHeadOnly = true, .Endless = true},
       0,
       false,
       "stopped: more than the 20535 bytes the server announced"},
      {"a pin below the announced length bounds first",
       "#size=1000",
       {.Body = body, .LengthOnHeadOnly = true, .Endless = true},
       0,
       false,
       "stopped: more than the 1000 bytes pinned"},
      {"neither: the disk keeps its margin",
       "",
       {.Body = body, .SendLength = false, .Endless = true},
       kDownloadFreeSpaceMargin + (2 << 20),
       false,
       "stopped: it would leave less than 64 MB free on the disk"},
      // The bounds take nothing from a file that keeps within them.
      {"exactly the pinned size, no length",
       pin,
       {.Body = body, .SendLength = false},
       0,
       true,
       "done"},
      {"no bound but the disk, which has room",
       "",
       {.Body = body, .SendLength = false},
       kDownloadFreeSpaceMargin + 20535,
       true,
       "done"},
  };
  const TTraceLogTo trace(dir_.Path() / "trace.log");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    https_.Clear();
    https_.Serve("/media.7zip", c.route);
    std::filesystem::remove(Target());
    if (c.diskFree > 0) {
      setenv(
          "QOV_FAULTS",
          (platform::ToWindowsPath(Target()) + "=disk_full:" + std::to_string(c.diskFree)).c_str(),
          1);
    }
    const std::size_t sentBefore = https_.BodyBytesSent();
    const std::size_t traceBefore = ReadFile(trace.File).size();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(DownloadFile(https_.Url("/media.7zip") + c.fragment, Target(), {}, false, {}), c.ok);
    unsetenv("QOV_FAULTS");
    EXPECT_EQ(std::filesystem::exists(Target()), c.ok) << "a stopped download leaves no file";
    if (c.ok) {
      EXPECT_EQ(ReadFile(Target()), body);
    }
    // The server's socket buffers hold some megabytes; the cap of the endless answer is far more.
    EXPECT_LT(https_.BodyBytesSent() - sentBefore, std::size_t{32} << 20);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_NE(ReadFile(trace.File).find(Utf16(c.traced), traceBefore), std::string::npos)
        << c.traced;
  }
}

TEST_F(DownloadTest, Proxy_LoginIsSentAndItsPasswordNeverTraced) {
  http_.Serve("/media.7zip", {.Body = "through the proxy"});
  http_.RequireProxyLogin("agent", "s3cret-pw");
  const std::filesystem::path trace = dir_.Path() / "trace.log";
  engine::SetLogFileName(platform::ToWindowsPath(trace));
  const std::string port = std::to_string(http_.Port());

  EXPECT_FALSE(DownloadFile("http://media.example/media.7zip", Target(),
                            {"127.0.0.1", port, "agent", "wrong-pw"}, false, {}));
  EXPECT_TRUE(DownloadFile("http://media.example/media.7zip", Target(),
                           {"127.0.0.1", port, "agent", "s3cret-pw"}, false, {}));
  EXPECT_EQ(ReadFile(Target()), "through the proxy");
  EXPECT_EQ(http_.Requests().back().Target, "http://media.example/media.7zip");
  // Credentials in the URL are left out of the trace too.
  EXPECT_FALSE(DownloadFile("http://user:url-pw@media.example/none", Target(),
                            {"127.0.0.1", port, "agent", "s3cret-pw"}, false, {}));
  engine::SetLogFileName("");

  const std::string log = ReadFile(trace);
  for (const char* secret : {"s3cret-pw", "wrong-pw", "url-pw"}) {
    // The trace is UTF-16LE: look for the secret in either form.
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_EQ(log.find(Utf16(secret)), std::string::npos) << secret;
  }
  EXPECT_NE(log.find(Utf16("as agent")), std::string::npos) << "the proxy user is traced";
}

}  // namespace
}  // namespace qov::actions
