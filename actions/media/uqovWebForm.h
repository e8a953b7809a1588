#pragma once
// The web download of the media workers: one URL into one file over HTTP or HTTPS (libcurl),
// with progress, cancel and resume of a partial file.
//
// Safe forms: TLS peers are checked (certificate chain and host name; CURL_CA_BUNDLE names an
// extra bundle of trusted certificates, as for the curl tool); an https URL is never followed to
// a plain http address; only http and https are spoken; the proxy password and the URL's
// credentials never reach the trace log. A URL may pin what it serves in its fragment, which is
// never sent: "#sha256=<hex>" and/or "size=<bytes>", joined by "&". A download that does not
// match is deleted and fails, so nothing unchecked is extracted or run.
//
// A download is bounded: it stops and fails as soon as the file would pass its pinned size or the
// length the server announced, and before it would leave its disk with less than
// kDownloadFreeSpaceMargin free; the file it stopped is deleted. A server that sends without end
// can then fill neither the file nor the disk.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qov::actions {

// Percent (1 to 100) and the progress text -> true to go on, false cancels the download.
using TDownloadCallback = std::function<bool(int percent, const std::string& text)>;

struct TProxySettings {
  std::string Host;  // empty: no proxy
  std::string Port;  // empty or not a number: 80
  std::string User;
  std::string Password;
};

// The least rate of a download, in bytes a second over its time-out: below it the download fails,
// whether the server stalls or drips.
inline constexpr std::int64_t kDownloadLeastRate = 1024;

// Free bytes a download always leaves on its target's disk.
inline constexpr std::int64_t kDownloadFreeSpaceMargin = std::int64_t{64} << 20;

// What a URL's fragment pins.
struct TDownloadCheck {
  std::optional<std::int64_t> Size;
  std::string Sha256;  // lower-case hexadecimal, empty when not pinned
  bool Empty() const { return !Size && Sha256.empty(); }
};

// The pins of the fragment; unknown keys are ignored. A "sha256" that is not 64 hexadecimal
// digits or a "size" that is not a number is kept as a pin that no file can match, so a
// mistyped pin fails the download instead of turning the check off.
TDownloadCheck ParseDownloadCheck(std::string_view url);

// "" when File matches Check, else why not (sizes or hashes named).
std::string VerifyDownload(const std::filesystem::path& file, const TDownloadCheck& check);

// The URL as the trace log shows it: without user, password and fragment, the query's values
// masked.
std::string UrlForTrace(std::string_view url);

// Position with "," between groups of three digits + " " + BytesReceived; with a known total
// (above 0) also ", " + Percent + PercentComplete.
std::string DownloadProgressText(std::int64_t position, std::int64_t total, int percent,
                                 std::string_view bytesReceived, std::string_view percentComplete);
// Position * 100 / Total + 1, at most 100; 1 without a total.
int DownloadPercent(std::int64_t position, std::int64_t total);

struct TDownloadTexts {
  std::string BytesReceived = "bytes received";
  std::string PercentComplete = "% complete";
};

// What a download may take when neither the server announces its length nor its address pins a
// size: a server that trickles an endless answer faster than kDownloadLeastRate is stopped too.
inline constexpr std::int64_t kUnsizedDownloadLimit = std::int64_t{1} << 30;
inline constexpr std::chrono::seconds kUnsizedDownloadTime{30 * 60};
struct TUnsizedDownloadBounds {
  std::int64_t Bytes = kUnsizedDownloadLimit;
  std::chrono::seconds Time = kUnsizedDownloadTime;
};

// Downloads Url to Target (a host path); true on success. With Resume and a partial Target of
// more than 2048 bytes, the download goes on from 2048 bytes before its end (those are fetched
// again); otherwise it starts afresh. A failure or a cancel leaves the partial file for a later
// resume, except a file that fails its pins or passed a bound (above), which is deleted.
// TimeoutSeconds (0: none) bounds the connect, and fails a download that receives less than
// kDownloadLeastRate bytes a second over that many seconds. A body shorter than the length the
// server announced, or a part of the file nobody asked for (HTTP 206 to a plain GET), fails it
// too: the first keeps its part for a resume, the second leaves no file. A
// QOV_FAULTS rule disk_full:N covering the target (tests) stands for a disk with N bytes free
// when the download starts. A download passes no pinned size, no announced length, and without
// either, not `unsized`. The first call of the process sets libcurl up; any thread may call.
// A failure is also told in `failure`, when given, as the address (as traced) and why.
bool DownloadFile(std::string_view url, const std::filesystem::path& target,
                  const TProxySettings& proxy, bool resume, const TDownloadCallback& callback,
                  std::int32_t timeoutSeconds = 10, const TDownloadTexts& texts = {},
                  const TUnsizedDownloadBounds& unsized = {}, std::string* failure = nullptr);

}  // namespace qov::actions
