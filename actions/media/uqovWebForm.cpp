#include "actions/media/uqovWebForm.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <type_traits>

#include "engine/tracelog/tracelog.h"
#include "platform/core/crypto.h"
#include "platform/core/lazy_library.h"
#include "platform/faults/faults.h"
#include "platform/files/path_mapper.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace {

constexpr std::int64_t kResumeOverlap = 2048;
constexpr std::string_view kUserAgent = "Mozilla/3.0 (compatible)";
constexpr std::string_view kAcceptHeader =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
constexpr long kDefaultProxyPort = 80;
constexpr auto kCancelPollInterval = std::chrono::milliseconds(200);
// Free space is looked at again after this many bytes, so that a long download notices what
// other writers take meanwhile without asking the file system for every chunk.
constexpr std::int64_t kFreeSpaceLookAhead = 1 << 20;

// libcurl's functions. The library, with its TLS, Kerberos, LDAP and SSH libraries, is loaded by
// the first download rather than at every start-up, which most setups never need.
struct TCurlApi {
  decltype(&::curl_easy_init) EasyInit = nullptr;
  decltype(&::curl_easy_cleanup) EasyCleanup = nullptr;
  decltype(&::curl_easy_setopt) EasySetopt = nullptr;
  decltype(&::curl_easy_getinfo) EasyGetinfo = nullptr;
  decltype(&::curl_easy_perform) EasyPerform = nullptr;
  decltype(&::curl_easy_strerror) EasyStrerror = nullptr;
  decltype(&::curl_slist_append) SlistAppend = nullptr;
  decltype(&::curl_slist_free_all) SlistFreeAll = nullptr;
  std::string LoadError;  // why libcurl could not be loaded; the functions are then null
};

// Loaded and set up once for the process, by whichever thread downloads first.
const TCurlApi& Curl() {
  static const TCurlApi api = [] {
    static platform::TLazyLibrary library("libcurl.so.4");
    TCurlApi loaded;
    try {
      const auto bind = [&](auto& function, const char* name) {
        function = library.Function<std::remove_reference_t<decltype(function)>>(name);
      };
      decltype(&::curl_global_init) globalInit = nullptr;
      bind(globalInit, "curl_global_init");
      bind(loaded.EasyInit, "curl_easy_init");
      bind(loaded.EasyCleanup, "curl_easy_cleanup");
      bind(loaded.EasySetopt, "curl_easy_setopt");
      bind(loaded.EasyGetinfo, "curl_easy_getinfo");
      bind(loaded.EasyPerform, "curl_easy_perform");
      bind(loaded.EasyStrerror, "curl_easy_strerror");
      bind(loaded.SlistAppend, "curl_slist_append");
      bind(loaded.SlistFreeAll, "curl_slist_free_all");
      globalInit(CURL_GLOBAL_DEFAULT);
    } catch (const std::runtime_error& error) {
      loaded = TCurlApi();
      loaded.LoadError = error.what();
    }
    return loaded;
  }();
  return api;
}

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { Curl().EasyCleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
struct CurlListDeleter {
  void operator()(curl_slist* list) const { Curl().SlistFreeAll(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string_view WithoutFragment(std::string_view url) {
  return url.substr(0, std::min(url.find('#'), url.size()));
}

bool IsHttpsUrl(std::string_view url) {
  return url.size() >= 8 && platform::AsciiEqualsIgnoringCase(url.substr(0, 8), "https://");
}

std::optional<std::int64_t> ParseDecimal(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
  return value;
}

bool IsHex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// The settings every request of a download shares. Returns false when libcurl refuses one.
bool ApplyCommonOptions(CURL* handle, const std::string& url, const TProxySettings& proxy,
                        std::int32_t timeoutSeconds, curl_slist* headers) {
  bool ok = Curl().EasySetopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK;
  ok = ok && Curl().EasySetopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  // A redirect may never take an https download to a plain connection.
  ok = ok && Curl().EasySetopt(handle, CURLOPT_REDIR_PROTOCOLS_STR,
                               IsHttpsUrl(url) ? "https" : "http,https") == CURLE_OK;
  Curl().EasySetopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  Curl().EasySetopt(handle, CURLOPT_MAXREDIRS, 10L);
  Curl().EasySetopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  Curl().EasySetopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  Curl().EasySetopt(handle, CURLOPT_NOSIGNAL, 1L);
  Curl().EasySetopt(handle, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
  Curl().EasySetopt(handle, CURLOPT_HTTPHEADER, headers);
  // Error pages never land in the target file.
  Curl().EasySetopt(handle, CURLOPT_FAILONERROR, 1L);
  if (const char* bundle = std::getenv("CURL_CA_BUNDLE"); bundle && *bundle)
    ok = ok && Curl().EasySetopt(handle, CURLOPT_CAINFO, bundle) == CURLE_OK;
  if (timeoutSeconds > 0) {
    Curl().EasySetopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeoutSeconds));
    // A server that drips holds a download as surely as one that stalls.
    Curl().EasySetopt(handle, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(kDownloadLeastRate));
    Curl().EasySetopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeoutSeconds));
  }
  // Only the proxy the setup was given: an empty one also turns off the environment's.
  Curl().EasySetopt(handle, CURLOPT_PROXY, proxy.Host.c_str());
  if (!proxy.Host.empty()) {
    const std::optional<std::int64_t> port = ParseDecimal(proxy.Port);
    Curl().EasySetopt(
        handle, CURLOPT_PROXYPORT,
        port && *port > 0 && *port < 65536 ? static_cast<long>(*port) : kDefaultProxyPort);
    if (!proxy.User.empty()) {
      Curl().EasySetopt(handle, CURLOPT_PROXYUSERNAME, proxy.User.c_str());
      Curl().EasySetopt(handle, CURLOPT_PROXYPASSWORD, proxy.Password.c_str());
    }
  }
  return ok;
}

void TraceDownload(std::string_view url, const TProxySettings& proxy, std::string_view outcome) {
  std::string line = "Download " + UrlForTrace(url);
  if (!proxy.Host.empty()) {
    line += " through proxy " + proxy.Host + ":" + (proxy.Port.empty() ? "80" : proxy.Port);
    if (!proxy.User.empty()) line += " as " + proxy.User;
  }
  line += ": ";
  line += outcome;
  engine::WriteTraceDetail(1, line);
}

std::string CurlFailure(CURLcode code, long status) {
  std::string text = Curl().EasyStrerror(code);
  if (status > 0) text += " (HTTP " + std::to_string(status) + ")";
  return text;
}

// The state of one GET, shared with libcurl's callbacks.
struct TReceive {
  CURL* Handle = nullptr;
  std::FILE* File = nullptr;
  std::int64_t RangeStart = 0;
  std::int64_t Position = 0;
  std::int64_t Total = 0;
  bool FirstChunk = true;
  bool Cancelled = false;
  bool WriteFailed = false;
  // The most bytes the file may hold: the pinned size, the announced length, or the bound of a
  // download of no known size; LimitName says which.
  std::optional<std::int64_t> Limit{};
  std::string LimitName{};
  // A download of no known size must end by then.
  std::optional<std::chrono::steady_clock::time_point> Deadline{};
  std::chrono::seconds DeadlineAfter{};
  // A disk_full:N fault on the target stands for N bytes free when the download starts.
  std::optional<std::int64_t> InjectedFree{};
  std::int64_t Written = 0;  // by this download, for the injected free space
  std::int64_t Room = 0;     // bytes that may be written before free space is looked at again
  std::string Overrun{};     // why the bound stopped the download, "" while it did not
  const TDownloadCallback* Callback = nullptr;
  const TDownloadTexts* Texts = nullptr;
  std::chrono::steady_clock::time_point LastReport{};

  // False, with Overrun set, when Length more bytes would pass the limit or leave the disk with
  // less than the margin free.
  bool Admit(std::int64_t length) {
    if (Limit && Position + length > *Limit) {
      Overrun = "more than the " + std::to_string(*Limit) + " bytes " + LimitName;
      return false;
    }
    if (length > Room) {
      std::int64_t free = 0;
      if (InjectedFree) {
        free = *InjectedFree - Written;
      } else if (struct statvfs info{}; fstatvfs(fileno(File), &info) == 0) {
        free = static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
      } else {
        free = std::numeric_limits<std::int64_t>::max();  // unknown: the write itself reports a
                                                          // full disk
      }
      Room = std::min(free - kDownloadFreeSpaceMargin, std::max(kFreeSpaceLookAhead, length));
      if (length > Room) {
        Overrun = "it would leave less than " + std::to_string(kDownloadFreeSpaceMargin >> 20) +
                  " MB free on the disk";
        return false;
      }
    }
    Room -= length;
    Written += length;
    return true;
  }

  bool Report() {
    LastReport = std::chrono::steady_clock::now();
    if (!*Callback) return true;
    const int percent = DownloadPercent(Position, Total);
    const bool goOn =
        (*Callback)(percent, DownloadProgressText(Position, Total, percent, Texts->BytesReceived,
                                                  Texts->PercentComplete));
    if (!goOn) Cancelled = true;
    return goOn;
  }
};

constexpr std::string_view kPinnedLimitName = "pinned";

// A length the server announced bounds the download when no smaller size is pinned; a download of
// a known size needs no deadline.
void BoundByLength(TReceive& receive) {
  if (!receive.Limit || receive.LimitName != kPinnedLimitName || receive.Total < *receive.Limit) {
    receive.Limit = receive.Total;
    receive.LimitName = "the server announced";
  }
  receive.Deadline.reset();
}

// True, with Overrun set, once a download of no known size has taken longer than it may.
bool PassedDeadline(TReceive& receive) {
  if (!receive.Deadline || std::chrono::steady_clock::now() < *receive.Deadline) return false;
  receive.Overrun = "no length was announced and it did not end within " +
                    std::to_string(receive.DeadlineAfter.count()) + " seconds";
  return true;
}

// The bounds of a download: the pinned size, or the length the server announced when it is
// less; with neither, the size and the time a download of no known size may take.
void BoundDownload(TReceive& receive, const TDownloadCheck& check,
                   const TUnsizedDownloadBounds& unsized) {
  // A pin that no file can match (-1) is no bound: the check after the download rejects it.
  if (check.Size && *check.Size >= 0) {
    receive.Limit = *check.Size;
    receive.LimitName = kPinnedLimitName;
  }
  if (receive.Total > 0) {
    BoundByLength(receive);
  } else if (!receive.Limit) {
    receive.Limit = unsized.Bytes;
    receive.LimitName = "a download without an announced length may hold";
    receive.Deadline = std::chrono::steady_clock::now() + unsized.Time;
    receive.DeadlineAfter = unsized.Time;
  }
}

std::size_t ReceiveChunk(char* data, std::size_t size, std::size_t count, void* user) {
  auto& receive = *static_cast<TReceive*>(user);
  const std::size_t length = size * count;
  if (receive.FirstChunk) {
    receive.FirstChunk = false;
    long status = 0;
    Curl().EasyGetinfo(receive.Handle, CURLINFO_RESPONSE_CODE, &status);
    // A server that ignores the range sends the whole file: write it from the start, or the
    // file would hold its head twice.
    const bool whole = status != 206;
    if (receive.RangeStart == 0 && !whole) {
      receive.Overrun = "a part of the file (HTTP 206) that was not asked for";
      return 0;
    }
    if (receive.RangeStart > 0 && whole) {
      if (std::fseek(receive.File, 0, SEEK_SET) != 0 || ftruncate(fileno(receive.File), 0) != 0) {
        receive.WriteFailed = true;
        return 0;
      }
      receive.Position = 0;
    }
    if (receive.Total == 0) {
      curl_off_t length = -1;
      Curl().EasyGetinfo(receive.Handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (length > 0) receive.Total = length + (whole ? 0 : receive.RangeStart);
      if (receive.Total > 0) BoundByLength(receive);
    }
  }
  if (!receive.Admit(static_cast<std::int64_t>(length))) return 0;
  if (std::fwrite(data, 1, length, receive.File) != length) {
    receive.WriteFailed = true;
    return 0;
  }
  receive.Position += static_cast<std::int64_t>(length);
  return receive.Report() ? length : 0;
}

// Keeps the cancel answered while no data comes, and the deadline of a download of no known size.
int PollCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& receive = *static_cast<TReceive*>(user);
  if (receive.Cancelled) return 1;
  if (PassedDeadline(receive)) return 1;
  if (std::chrono::steady_clock::now() - receive.LastReport < kCancelPollInterval) return 0;
  return receive.Report() ? 0 : 1;
}

std::string Sha256Hex(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return "";
  platform::TSha256 sha;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    sha.Update(buffer, static_cast<std::size_t>(in.gcount()));
  }
  platform::TSha256Digest digest;
  if (!sha.Final(digest)) return "";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace

TDownloadCheck ParseDownloadCheck(std::string_view url) {
  TDownloadCheck check;
  const std::size_t hash = url.find('#');
  if (hash == std::string_view::npos) return check;
  std::string_view rest = url.substr(hash + 1);
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view item = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = item.substr(0, equals);
    const std::string_view value = item.substr(equals + 1);
    if (platform::AsciiEqualsIgnoringCase(key, "sha256")) {
      check.Sha256 = value.size() == 64 && IsHex(value) ? platform::AsciiLower(value) : "invalid";
    } else if (platform::AsciiEqualsIgnoringCase(key, "size")) {
      const std::optional<std::int64_t> size = ParseDecimal(value);
      check.Size = size && *size >= 0 ? *size : -1;
    }
  }
  return check;
}

std::string VerifyDownload(const std::filesystem::path& file, const TDownloadCheck& check) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return "the downloaded file cannot be read";
  if (check.Size && static_cast<std::int64_t>(size) != *check.Size) {
    return "size " + std::to_string(size) + " where " + std::to_string(*check.Size) +
           " was expected";
  }
  if (!check.Sha256.empty()) {
    const std::string actual = Sha256Hex(file);
    if (actual != check.Sha256)
      return "SHA-256 " + actual + " where " + check.Sha256 + " was expected";
  }
  return "";
}

namespace {

// A signed link carries its signature and credentials in the query: each value is masked, the
// names are kept.
std::string MaskedQuery(std::string_view query) {
  std::string masked;
  while (!query.empty()) {
    const std::size_t end = std::min(query.find('&'), query.size());
    const std::string_view item = query.substr(0, end);
    const std::size_t equals = item.find('=');
    masked += equals == std::string_view::npos ? std::string("***")
                                               : std::string(item.substr(0, equals + 1)) + "***";
    if (end == query.size()) break;
    masked += '&';
    query.remove_prefix(end + 1);
  }
  return masked;
}

}  // namespace

std::string UrlForTrace(std::string_view url) {
  url = WithoutFragment(url);
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const std::size_t hostStart = scheme + 3;
  const std::size_t pathStart = std::min(url.find_first_of("/?", hostStart), url.size());
  const std::string_view authority = url.substr(hostStart, pathStart - hostStart);
  const std::size_t at = authority.rfind('@');
  std::string traced =
      std::string(url.substr(0, hostStart)) +
      std::string(at == std::string_view::npos ? authority : authority.substr(at + 1));
  const std::string_view rest = url.substr(pathStart);
  const std::size_t question = rest.find('?');
  if (question == std::string_view::npos) return traced + std::string(rest);
  return traced + std::string(rest.substr(0, question + 1)) +
         MaskedQuery(rest.substr(question + 1));
}

int DownloadPercent(std::int64_t position, std::int64_t total) {
  if (total <= 0) return 1;
  return static_cast<int>(std::min<std::int64_t>(position * 100 / total + 1, 100));
}

std::string DownloadProgressText(std::int64_t position, std::int64_t total, int percent,
                                 std::string_view bytesReceived, std::string_view percentComplete) {
  const std::string digits = std::to_string(position);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  text += ' ';
  text += bytesReceived;
  if (total > 0) {
    text += ", " + std::to_string(percent);
    text += percentComplete;
  }
  return text;
}

bool DownloadFile(std::string_view url, const std::filesystem::path& target,
                  const TProxySettings& proxy, bool resume, const TDownloadCallback& callback,
                  std::int32_t timeoutSeconds, const TDownloadTexts& texts,
                  const TUnsizedDownloadBounds& unsized, std::string* failure) {
  // Every way out of a failed download says why, in the trace log and to the caller.
  const auto fail = [&](const std::string& outcome) {
    TraceDownload(url, proxy, outcome);
    if (failure != nullptr) *failure = UrlForTrace(url) + ": " + outcome;
    return false;
  };
  if (!Curl().LoadError.empty()) {
    return fail(Curl().LoadError);
  }
  const std::string address(WithoutFragment(url));
  const TDownloadCheck check = ParseDownloadCheck(url);
  CurlList headers(Curl().SlistAppend(nullptr, std::string(kAcceptHeader).c_str()));

  CurlEasy head(Curl().EasyInit());
  if (!head || !ApplyCommonOptions(head.get(), address, proxy, timeoutSeconds, headers.get())) {
    return fail("the address is not an http or https URL");
  }
  Curl().EasySetopt(head.get(), CURLOPT_NOBODY, 1L);
  const CURLcode headResult = Curl().EasyPerform(head.get());
  long status = 0;
  Curl().EasyGetinfo(head.get(), CURLINFO_RESPONSE_CODE, &status);
  // A server may refuse HEAD yet serve GET (signed links often allow GET only): the GET then
  // tells the length.
  const bool headRefused =
      headResult == CURLE_HTTP_RETURNED_ERROR && (status == 403 || status == 405 || status == 501);
  if (headResult != CURLE_OK && !headRefused) {
    return fail(CurlFailure(headResult, status));
  }
  curl_off_t length = -1;
  if (headResult == CURLE_OK) {
    Curl().EasyGetinfo(head.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  }

  std::error_code error;
  // A link at the target may lead anywhere: it is replaced, never written through.
  if (std::filesystem::is_symlink(target, error)) std::filesystem::remove(target, error);
  const std::int64_t existing =
      std::filesystem::is_regular_file(std::filesystem::symlink_status(target, error))
          ? static_cast<std::int64_t>(std::filesystem::file_size(target, error))
          : 0;
  const std::int64_t start = resume && existing > kResumeOverlap ? existing - kResumeOverlap : 0;

  const int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  FilePtr file(fd >= 0 ? ::fdopen(fd, "r+b") : nullptr);
  if (fd >= 0 && !file) ::close(fd);
  if (!file || ftruncate(fileno(file.get()), start) != 0 ||
      std::fseek(file.get(), static_cast<long>(start), SEEK_SET) != 0) {
    return fail("the target file cannot be written");
  }

  CurlEasy get(Curl().EasyInit());
  if (!get || !ApplyCommonOptions(get.get(), address, proxy, timeoutSeconds, headers.get())) {
    return fail("the download cannot be set up");
  }
  TReceive receive{.Handle = get.get(),
                   .File = file.get(),
                   .RangeStart = start,
                   .Position = start,
                   .Total = length > 0 ? static_cast<std::int64_t>(length) : 0,
                   .Callback = &callback,
                   .Texts = &texts};
  BoundDownload(receive, check, unsized);
  if (platform::AnyFaults()) {
    const std::optional<platform::Fault> fault =
        platform::FindFault(platform::ToWindowsPath(target));
    if (fault && fault->kind == platform::FaultKind::DiskFull)
      receive.InjectedFree = static_cast<std::int64_t>(fault->arg);
  }
  const std::string range = std::to_string(start) + "-";
  if (start > 0) Curl().EasySetopt(get.get(), CURLOPT_RANGE, range.c_str());
  Curl().EasySetopt(get.get(), CURLOPT_WRITEFUNCTION, ReceiveChunk);
  Curl().EasySetopt(get.get(), CURLOPT_WRITEDATA, &receive);
  Curl().EasySetopt(get.get(), CURLOPT_XFERINFOFUNCTION, PollCancel);
  Curl().EasySetopt(get.get(), CURLOPT_XFERINFODATA, &receive);
  Curl().EasySetopt(get.get(), CURLOPT_NOPROGRESS, 0L);
  const CURLcode result = Curl().EasyPerform(get.get());
  Curl().EasyGetinfo(get.get(), CURLINFO_RESPONSE_CODE, &status);
  const bool flushed = std::fflush(file.get()) == 0;
  file.reset();

  if (receive.Cancelled) {
    return fail("cancelled");
  }
  if (!receive.Overrun.empty()) {
    // What passed its bound is no base for a resume.
    std::filesystem::remove(target, error);
    return fail("stopped: " + receive.Overrun);
  }
  if (result != CURLE_OK || !flushed || receive.WriteFailed) {
    return fail(receive.WriteFailed || !flushed ? std::string("the target file cannot be written")
                : result == CURLE_OPERATION_TIMEDOUT
                    ? "less than " + std::to_string(kDownloadLeastRate) + " bytes a second for " +
                          std::to_string(timeoutSeconds) + " seconds"
                    : CurlFailure(result, status));
  }
  if (receive.Total > 0 && receive.Position < receive.Total) {
    // The part kept is the file's start: a resume goes on from it.
    return fail("cut short: " + std::to_string(receive.Position) + " of the " +
                std::to_string(receive.Total) + " bytes the server announced");
  }
  if (!check.Empty()) {
    if (const std::string mismatch = VerifyDownload(target, check); !mismatch.empty()) {
      // A wrong file is no base for a resume either.
      std::filesystem::remove(target, error);
      return fail("rejected: " + mismatch);
    }
  }
  TraceDownload(url, proxy, "done");
  return true;
}

}  // namespace qov::actions
