#include "tests/support/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace qov::tests {
namespace {

constexpr auto kStallLimit = std::chrono::seconds(10);

std::string Base64(const std::string& text) {
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string HeaderValue(const std::string& head, const std::string& name) {
  std::size_t line = head.find("\r\n");
  while (line != std::string::npos && line + 2 < head.size()) {
    const std::size_t end = head.find("\r\n", line + 2);
    const std::string text = head.substr(line + 2, end - line - 2);
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos && colon == name.size() &&
        std::equal(name.begin(), name.end(), text.begin(),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      const std::size_t value = text.find_first_not_of(' ', colon + 1);
      return value == std::string::npos ? "" : text.substr(value);
    }
    line = end;
  }
  return "";
}

}  // namespace

struct TLoopbackHttpServer::TTlsState {
  SSL_CTX* Context = nullptr;
  ~TTlsState() { SSL_CTX_free(Context); }
};

TLoopbackHttpServer::TLoopbackHttpServer(bool tls, std::vector<std::string> names) {
  // A client that hangs up mid-answer must not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  if (tls) {
    tls_ = std::make_unique<TTlsState>();
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert) throw std::runtime_error("cannot make a test key");
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(std::rand() & 0x7fffffff));
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* subject = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("qov test server"), -1, -1,
                               0);
    X509_set_issuer_name(cert, subject);
    std::string alternative;
    for (const std::string& name : names) {
      if (!alternative.empty()) alternative += ",";
      const bool address = name.find_first_not_of("0123456789.") == std::string::npos;
      alternative += (address ? "IP:" : "DNS:") + name;
    }
    X509V3_CTX extensions;
    X509V3_set_ctx_nodb(&extensions);
    X509V3_set_ctx(&extensions, cert, cert, nullptr, nullptr, 0);
    for (const auto& [nid, value] :
         {std::pair{NID_subject_alt_name, alternative}, {NID_basic_constraints, "CA:FALSE"}}) {
      X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &extensions, nid, value.c_str());
      X509_add_ext(cert, extension, -1);
      X509_EXTENSION_free(extension);
    }
    X509_sign(cert, key, EVP_sha256());

    certificateFolder_.emplace();
    certificateFile_ = certificateFolder_->Path() / "server.pem";
    std::FILE* file = std::fopen(certificateFile_.c_str(), "w");
    const bool written = file != nullptr && PEM_write_X509(file, cert) == 1;
    const bool closed = file != nullptr && std::fclose(file) == 0;
    if (!written || !closed) {
      throw std::runtime_error("cannot write the certificate " + certificateFile_.string());
    }

    tls_->Context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(tls_->Context, cert);
    SSL_CTX_use_PrivateKey(tls_->Context, key);
    X509_free(cert);
    EVP_PKEY_free(key);
  }

  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TLoopbackHttpServer::~TLoopbackHttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
  close(listener_);
}

void TLoopbackHttpServer::Serve(const std::string& path, TRoute route) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(route);
}

void TLoopbackHttpServer::Clear() {
  std::lock_guard lock(mutex_);
  routes_.clear();
  requests_.clear();
}

void TLoopbackHttpServer::RequireProxyLogin(const std::string& user, const std::string& password) {
  std::lock_guard lock(mutex_);
  proxyLogin_ = "Basic " + Base64(user + ":" + password);
}

std::string TLoopbackHttpServer::Url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<TSeenRequest> TLoopbackHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TLoopbackHttpServer::AcceptLoop() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, 50) <= 0) continue;
    const int socket = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    timeval timeout{5, 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, socket] {
      Answer(socket);
      close(socket);
    });
  }
}

void TLoopbackHttpServer::Answer(int socket) {
  SSL* ssl = nullptr;
  if (tls_) {
    ssl = SSL_new(tls_->Context);
    SSL_set_fd(ssl, socket);
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      return;
    }
  }
  const auto receive = [&](char* buffer, int size) {
    return ssl ? SSL_read(ssl, buffer, size) : static_cast<int>(recv(socket, buffer, size, 0));
  };
  const auto send = [&](const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
      const int sent =
          ssl ? SSL_write(ssl, data.data() + done, static_cast<int>(data.size() - done))
              : static_cast<int>(
                    ::send(socket, data.data() + done, data.size() - done, MSG_NOSIGNAL));
      if (sent <= 0) return false;
      done += static_cast<std::size_t>(sent);
    }
    return true;
  };

  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const int got = receive(buffer, sizeof buffer);
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  const std::size_t methodEnd = head.find(' ');
  const std::size_t targetEnd = head.find(' ', methodEnd + 1);
  if (methodEnd == std::string::npos || targetEnd == std::string::npos) {
    if (ssl) SSL_free(ssl);
    return;
  }
  TSeenRequest request{head.substr(0, methodEnd),
                       head.substr(methodEnd + 1, targetEnd - methodEnd - 1),
                       HeaderValue(head, "Range"), HeaderValue(head, "Proxy-Authorization")};
  std::string path = request.Target;
  if (path.rfind("http://", 0) == 0) {
    const std::size_t slash = path.find('/', 7);
    path = slash == std::string::npos ? "/" : path.substr(slash);
  }

  TRoute route;
  bool found = false;
  bool cut = false;
  bool loginMissing = false;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    loginMissing = proxyLogin_ && request.ProxyAuthorization != *proxyLogin_;
    if (auto it = routes_.find(path); it != routes_.end()) {
      found = true;
      route = it->second;
      if (request.Method == "GET" && it->second.CutTimes > 0) {
        --it->second.CutTimes;
        cut = true;
      }
    }
  }

  std::string status = "200 OK";
  std::string headers;
  std::string body;
  if (loginMissing) {
    status = "407 Proxy Authentication Required";
    headers = "Proxy-Authenticate: Basic realm=\"qov\"\r\n";
  } else if (!found) {
    status = "404 Not Found";
  } else if (request.Method == "HEAD" && route.HeadStatus != 200) {
    status = std::to_string(route.HeadStatus) + " Status";
  } else if (route.Status != 200) {
    status = std::to_string(route.Status) + " Status";
    if (!route.Location.empty()) headers = "Location: " + route.Location + "\r\n";
  } else {
    body = route.Body;
    std::size_t from = 0;
    if (!route.IgnoreRange && request.Range.rfind("bytes=", 0) == 0) {
      from = std::strtoull(request.Range.c_str() + 6, nullptr, 10);
      if (from < body.size()) {
        status = "206 Partial Content";
        headers = "Content-Range: bytes " + std::to_string(from) + "-" +
                  std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) + "\r\n";
        body = body.substr(from);
      }
    } else if (route.PartUnasked && request.Range.empty() && request.Method == "GET") {
      from = body.size() / 2;
      status = "206 Partial Content";
      headers = "Content-Range: bytes " + std::to_string(from) + "-" +
                std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) + "\r\n";
      body = body.substr(from);
    }
  }
  if ((route.SendLength && !(route.LengthOnHeadOnly && request.Method != "HEAD")) || !found ||
      loginMissing)
    headers += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (request.Method == "HEAD") body.clear();
  std::size_t sendable = body.size();
  if (cut) sendable = std::min(sendable, route.CutAfter);
  const bool stall = request.Method == "GET" && route.StallAfter < sendable;
  if (stall) sendable = route.StallAfter;

  const auto sendBody = [&](const std::string& data) {
    if (!send(data)) return false;
    bodyBytesSent_ += data.size();
    return true;
  };
  bool sent = send("HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\n\r\n");
  if (sent && route.DripPerSecond > 0 && request.Method == "GET") {
    for (std::size_t at = 0; sent && at < sendable && !stopping_; at += route.DripPerSecond) {
      sent = sendBody(body.substr(at, std::min(route.DripPerSecond, sendable - at)));
      std::unique_lock lock(mutex_);
      stopped_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_.load(); });
    }
  } else {
    sent = sent && sendBody(body.substr(0, sendable));
  }
  if (sent && route.Endless && request.Method == "GET" && found && !loginMissing) {
    const std::string filler(1 << 16, 'x');
    for (std::size_t total = sendable; sent && total < kEndlessBodyCap && !stopping_;
         total += filler.size())
      sent = sendBody(filler);
  }
  if (sent && stall) {
    std::unique_lock lock(mutex_);
    stopped_.wait_for(lock, kStallLimit, [this] { return stopping_.load(); });
  }
  if (ssl) {
    if (!cut && !stall) SSL_shutdown(ssl);
    SSL_free(ssl);
  }
}

}  // namespace qov::tests
