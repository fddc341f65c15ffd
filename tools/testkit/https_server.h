#pragma once
// An HTTPS server on 127.0.0.1 for tests, the demo and benchmarks: it serves a folder tree and
// fixed replies that can be slow, oversized, cut short or failing. Its certificate chains to a
// certificate authority made for this run only.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "testkit/env.h"
#include "testkit/testkit.h"

namespace zumrek::testkit {

// A certificate authority and a server certificate for 127.0.0.1 and localhost signed by it,
// made fresh (P-256 keys) each time.
class TlsIdentity {
 public:
  static TlsIdentity generate();
  // The authority's certificate, PEM, for a client's trust store.
  const std::string& ca_pem() const { return ca_pem_; }
  const std::string& server_cert_pem() const { return cert_pem_; }
  const std::string& server_key_pem() const { return key_pem_; }

 private:
  std::string ca_pem_, cert_pem_, key_pem_;
};

// What the server answers on one path.
struct Reply {
  static constexpr std::size_t never = std::numeric_limits<std::size_t>::max();

  int status = 200;
  std::string body;
  // Content-Length to announce instead of the body's own length (the body is sent whole).
  std::optional<std::uint64_t> announced_length;
  // Send the body without a length, ending it by closing the connection.
  bool close_delimited = false;
  // Wait this long before the status line.
  std::chrono::milliseconds stall_before_headers{0};
  // After this many body bytes, wait `stall` before the rest.
  std::size_t stall_after = never;
  std::chrono::milliseconds stall{0};
  // Also wait `stall` after every further this many bytes.
  std::size_t stall_every = never;
  // After this many body bytes, drop the connection.
  std::size_t cut_after = never;
};

class HttpsServer {
 public:
  // Listens on 127.0.0.1 at a free port (or at `port`, to come back where an earlier one was)
  // until destroyed.
  HttpsServer();
  explicit HttpsServer(TlsIdentity identity, int port = 0);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // Serve GET /<relative path> from the files under `root` (nothing outside it).
  void serve_tree(std::filesystem::path root);
  // A fixed reply for one path ("/a/b"); it takes precedence over the tree.
  void set_reply(const std::string& path, Reply reply);

  int port() const { return port_; }
  // "127.0.0.1:<port>"
  std::string host() const;
  // "https://127.0.0.1:<port>" + path
  std::string url(std::string_view path) const;
  // A file holding the authority's certificate, for a client's CA setting.
  const std::filesystem::path& ca_file() const { return ca_file_; }
  const TlsIdentity& identity() const { return identity_; }
  // Requests that reached a handler so far.
  std::size_t requests() const;
  // A header of the last request, or none when it had none.
  std::optional<std::string> last_header(const std::string& name) const;

 private:
  struct Impl;
  TlsIdentity identity_;
  TempDir dir_;
  std::filesystem::path ca_file_;
  int port_ = 0;
  std::unique_ptr<Impl> impl_;
};

// Points a dev build's release host and trust store at `server` while it lives
// (ZUMREK_DEV_RELEASE_HOST, ZUMREK_DEV_CA_FILE).
class DevReleaseServer {
 public:
  explicit DevReleaseServer(const HttpsServer& server);

 private:
  EnvVar host_, ca_file_;
};

// A listening TCP socket on 127.0.0.1 that never accepts; it tells whether any client tried to
// connect to it.
class ConnectionProbe {
 public:
  ConnectionProbe();
  ~ConnectionProbe();
  ConnectionProbe(const ConnectionProbe&) = delete;
  ConnectionProbe& operator=(const ConnectionProbe&) = delete;
  int port() const { return port_; }
  bool was_connected() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace zumrek::testkit
