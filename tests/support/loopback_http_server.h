#pragma once
// A small HTTP / HTTPS server on 127.0.0.1 for the download tests. It serves bodies the test
// registers, honours "Range: bytes=N-", and can misbehave on purpose: cut a body short, stall,
// ignore the range, answer a status, redirect, ask for a proxy login. Requests whose target is
// an absolute "http://" URL are served as a forward proxy would (from the same routes), so the
// server stands in for a proxy too.
//
// With TLS it makes a self-signed certificate for the names given (IP addresses or DNS names);
// CertificateFile() is the PEM file a client trusts it by. One thread accepts, one per
// connection answers a single request; the destructor stops and joins them.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_prefix.h"

namespace qov::tests {

struct TRoute {
  std::string Body{};
  int Status = 200;
  int HeadStatus = 200;               // e.g. 405: a server that answers GET only
  std::string Location{};             // sent with a 3xx status
  bool SendLength = true;             // false: the body ends when the connection closes
  bool IgnoreRange = false;           // answer 200 with the whole body to a range request
  std::size_t CutAfter = SIZE_MAX;    // bytes of the body sent before the connection is closed
  int CutTimes = 0;                   // how many GETs are cut; later ones are whole
  std::size_t StallAfter = SIZE_MAX;  // bytes sent before the answer waits (until the stop)
  bool LengthOnHeadOnly = false;      // HEAD announces the length, GET does not
  // The GET goes on after the body with filler until the client hangs up (at most
  // kEndlessBodyCap bytes in all): a server that never ends its answer.
  bool Endless = false;
  // A GET without a range is answered 206 with the second half of the body (its Content-Range
  // and length): a part nobody asked for.
  bool PartUnasked = false;
  // >0: the GET's body goes out this many bytes a second (bounded by the stop).
  std::size_t DripPerSecond = 0;
};

inline constexpr std::size_t kEndlessBodyCap = std::size_t{256} << 20;

struct TSeenRequest {
  std::string Method;
  std::string Target;
  std::string Range;               // the Range header, "" when none
  std::string ProxyAuthorization;  // the Proxy-Authorization header, "" when none
};

class TLoopbackHttpServer {
 public:
  // Tls false: plain HTTP. Names: the certificate's subject alternative names.
  explicit TLoopbackHttpServer(bool tls,
                               std::vector<std::string> names = {"127.0.0.1", "localhost"});
  ~TLoopbackHttpServer();
  TLoopbackHttpServer(const TLoopbackHttpServer&) = delete;
  TLoopbackHttpServer& operator=(const TLoopbackHttpServer&) = delete;

  void Serve(const std::string& path, TRoute route);
  // Forgets the routes and the requests seen.
  void Clear();
  // Requests without this Basic proxy login get 407.
  void RequireProxyLogin(const std::string& user, const std::string& password);

  int Port() const { return port_; }
  // "https://127.0.0.1:<port>" + path (http:// without TLS).
  std::string Url(const std::string& path) const;
  const std::filesystem::path& CertificateFile() const { return certificateFile_; }
  std::vector<TSeenRequest> Requests() const;
  // Body bytes the server sent, in all its answers.
  std::size_t BodyBytesSent() const { return bodyBytesSent_; }

 private:
  struct TTlsState;
  void AcceptLoop();
  void Answer(int socket);

  std::unique_ptr<TTlsState> tls_;
  // Gone with the server, also when its constructor throws.
  std::optional<qov::testing::TempDir> certificateFolder_;
  std::filesystem::path certificateFile_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> bodyBytesSent_{0};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::map<std::string, TRoute> routes_;
  std::optional<std::string> proxyLogin_;
  std::vector<TSeenRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace qov::tests
