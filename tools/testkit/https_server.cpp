#include "testkit/https_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zumrek::testkit {

namespace {

[[noreturn]] void openssl_failed(const char* what) { throw std::runtime_error(std::string("test TLS: ") + what); }

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* x) const { X509_free(x); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) openssl_failed("extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert make_cert(EVP_PKEY* key, const char* common_name, long serial, X509* issuer, EVP_PKEY* issuer_key) {
  Cert cert(X509_new());
  if (!cert) openssl_failed("X509_new");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (!issuer) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid");
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  if (X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) == 0) openssl_failed("X509_sign");
  return cert;
}

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(len));
}

std::string cert_pem(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  return bio_text(bio.get());
}

std::string key_pem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  return bio_text(bio.get());
}

Cert read_cert(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) openssl_failed("PEM_read_bio_X509");
  return cert;
}

Key read_key(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key) openssl_failed("PEM_read_bio_PrivateKey");
  return key;
}

// A relative path of plain components, or none when it could leave the root.
std::optional<std::filesystem::path> inside(const std::filesystem::path& root, std::string_view url_path) {
  std::filesystem::path out = root;
  std::size_t start = 0;
  bool any = false;
  while (start <= url_path.size()) {
    std::size_t end = url_path.find('/', start);
    if (end == std::string_view::npos) end = url_path.size();
    std::string_view part = url_path.substr(start, end - start);
    if (!part.empty()) {
      if (part == "." || part == ".." || part.find('\\') != std::string_view::npos) return std::nullopt;
      out /= std::string(part);
      any = true;
    }
    start = end + 1;
  }
  if (!any) return std::nullopt;
  return out;
}

}  // namespace

TlsIdentity TlsIdentity::generate() {
  Key ca_key(EVP_EC_gen("P-256"));
  Key key(EVP_EC_gen("P-256"));
  if (!ca_key || !key) openssl_failed("EVP_EC_gen");
  static std::atomic<long> serial{1};
  Cert ca = make_cert(ca_key.get(), "ZUMREK test authority", serial++, nullptr, nullptr);
  Cert cert = make_cert(key.get(), "127.0.0.1", serial++, ca.get(), ca_key.get());
  TlsIdentity out;
  out.ca_pem_ = cert_pem(ca.get());
  out.cert_pem_ = cert_pem(cert.get());
  out.key_pem_ = key_pem(key.get());
  return out;
}

struct HttpsServer::Impl {
  Cert cert;
  Key key;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;

  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::optional<std::filesystem::path> root;
  std::map<std::string, Reply> replies;
  std::atomic<std::size_t> requests{0};
  httplib::Headers last_headers;

  // Waits `d` or until the server stops; false when it stops.
  bool sleep(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, d, [&] { return stopping; });
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    ++requests;
    std::optional<Reply> reply;
    std::optional<std::filesystem::path> root_copy;
    {
      std::lock_guard lock(mutex);
      last_headers = req.headers;
      if (auto it = replies.find(req.path); it != replies.end()) reply = it->second;
      root_copy = root;
    }
    if (reply) {
      send(*reply, res);
      return;
    }
    auto file = root_copy ? inside(*root_copy, req.path) : std::nullopt;
    std::error_code ec;
    auto in = std::make_shared<std::ifstream>();
    std::uint64_t size = 0;
    if (file && std::filesystem::is_regular_file(*file, ec)) {
      size = std::filesystem::file_size(*file, ec);
      if (!ec) in->open(*file, std::ios::binary);
    }
    if (!in->is_open() || !*in) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    // Streamed, so that a large archive is never held whole by the server.
    res.status = 200;
    res.set_content_provider(static_cast<std::size_t>(size), "application/octet-stream",
                             [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               std::vector<char> chunk(std::min<std::size_t>(length, 65536));
                               in->seekg(static_cast<std::streamoff>(offset));
                               in->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                               const auto n = static_cast<std::size_t>(in->gcount());
                               return n > 0 && sink.write(chunk.data(), n);
                             });
  }

  void send(const Reply& reply, httplib::Response& res) {
    if (reply.stall_before_headers.count() > 0 && !sleep(reply.stall_before_headers)) return;
    res.status = reply.status;
    const bool plain = !reply.announced_length && !reply.close_delimited && reply.stall_after == Reply::never &&
                       reply.stall_every == Reply::never && reply.cut_after == Reply::never;
    if (plain) {
      res.set_content(reply.body, "application/octet-stream");
      return;
    }
    // Shared by the provider calls of this one response.
    auto body = std::make_shared<const Reply>(reply);
    auto sent = std::make_shared<std::size_t>(0);
    // The next place to pause at.
    auto pause_at =
        std::make_shared<std::size_t>(reply.stall_after != Reply::never ? reply.stall_after : reply.stall_every);
    auto write_some = [this, body, sent, pause_at](httplib::DataSink& sink) -> bool {
      const Reply& r = *body;
      if (*sent >= r.body.size()) return false;  // more announced than there is: drop the connection
      if (*sent == *pause_at) {
        if (!sleep(r.stall)) return false;
        *pause_at = r.stall_every == Reply::never ? Reply::never : *pause_at + r.stall_every;
      }
      std::size_t next = std::min(r.body.size(), *sent + 65536);
      if (*pause_at != Reply::never) next = std::min(next, *pause_at);
      // Announcing less than there is: the rest goes out at once, past the announced end.
      if (r.announced_length && *r.announced_length < r.body.size()) next = r.body.size();
      if (r.cut_after != Reply::never) {
        if (*sent >= r.cut_after) return false;
        next = std::min(next, r.cut_after);
      }
      if (next > *sent && !sink.write(r.body.data() + *sent, next - *sent)) return false;
      *sent = next;
      return true;
    };
    if (reply.close_delimited) {
      res.set_content_provider("application/octet-stream",
                               [write_some, body, sent](std::size_t, httplib::DataSink& sink) {
                                 if (*sent >= body->body.size()) {
                                   sink.done();
                                   return true;
                                 }
                                 return write_some(sink);
                               });
    } else {
      const std::uint64_t length = reply.announced_length.value_or(reply.body.size());
      res.set_content_provider(
          static_cast<std::size_t>(length), "application/octet-stream",
          [write_some](std::size_t, std::size_t, httplib::DataSink& sink) { return write_some(sink); });
    }
  }
};

HttpsServer::HttpsServer() : HttpsServer(TlsIdentity::generate()) {}

HttpsServer::HttpsServer(TlsIdentity identity, int port)
    : identity_(std::move(identity)), impl_(std::make_unique<Impl>()) {
  ca_file_ = dir_.path() / "ca.pem";
  std::ofstream(ca_file_, std::ios::binary) << identity_.ca_pem();
  impl_->cert = read_cert(identity_.server_cert_pem());
  impl_->key = read_key(identity_.server_key_pem());
  impl_->server = std::make_unique<httplib::SSLServer>(impl_->cert.get(), impl_->key.get());
  if (!impl_->server->is_valid()) throw std::runtime_error("test HTTPS server: invalid TLS setup");
  impl_->server->set_keep_alive_max_count(1);
  impl_->server->set_write_timeout(std::chrono::seconds(30));
  Impl* impl = impl_.get();
  impl_->server->Get(R"(/.*)", [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); });
  if (port == 0)
    port_ = impl_->server->bind_to_any_port("127.0.0.1");
  else if (impl_->server->bind_to_port("127.0.0.1", port))
    port_ = port;
  if (port_ <= 0) throw std::runtime_error("test HTTPS server: no free port");
  impl_->thread = std::thread([impl] { impl->server->listen_after_bind(); });
  // A stop() before the loop runs would be lost and leave it accepting forever.
  while (!impl_->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsServer::~HttpsServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void HttpsServer::serve_tree(std::filesystem::path root) {
  std::lock_guard lock(impl_->mutex);
  impl_->root = std::move(root);
}

void HttpsServer::set_reply(const std::string& path, Reply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->replies[path] = std::move(reply);
}

std::string HttpsServer::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::string HttpsServer::url(std::string_view path) const { return "https://" + host() + std::string(path); }

std::size_t HttpsServer::requests() const { return impl_->requests.load(); }

std::optional<std::string> HttpsServer::last_header(const std::string& name) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->last_headers.find(name);
  if (it == impl_->last_headers.end()) return std::nullopt;
  return it->second;
}

DevReleaseServer::DevReleaseServer(const HttpsServer& server)
    : host_("ZUMREK_DEV_RELEASE_HOST", server.host().c_str()),
      ca_file_("ZUMREK_DEV_CA_FILE", server.ca_file().c_str()) {}

ConnectionProbe::ConnectionProbe() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("probe: socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 4) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd_);
    throw std::runtime_error("probe: bind");
  }
  port_ = ntohs(addr.sin_port);
}

ConnectionProbe::~ConnectionProbe() { ::close(fd_); }

bool ConnectionProbe::was_connected() const {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

}  // namespace zumrek::testkit
