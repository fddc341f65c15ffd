#pragma once
// HTTPS GET with a body cap, and the pull reader the download is built on. libcurl, a new
// client per request; only https, checked before any connection is made.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zumrek/core/base/error.h"

namespace zumrek {

// Once at start, before any other thread exists (libcurl's global set-up).
Result<void> init_http();

// The body of an HTTPS GET of `url`, at most `limit` bytes; "Ответ превышает лимит" beyond it.
// Status 400 to 599 is an error; connect time-out 5 s, each wait at most 12 s. A set `cancel`
// ends it early (see Settings::cancel).
Result<std::vector<std::uint8_t>> limited_fetch(std::string_view url, std::uint64_t limit,
                                                const std::atomic<bool>* cancel = nullptr);

// The release content server's host (and port): the build's, or in a dev build the value of
// ZUMREK_DEV_RELEASE_HOST when set.
std::string release_host();

namespace http {

struct Settings {
  // Bounds the setting-up of the connection: the name lookup, the connect and the TLS handshake.
  std::chrono::milliseconds connect_timeout;
  // Bounds each wait on its own: for the response, and for every read of the body.
  std::chrono::milliseconds wait_timeout;
  std::optional<std::string> user_agent;  // none: no User-Agent header at all
  std::string ca_file;                    // empty: the system's trust store
  // Once this flag is set the transfer ends with an error, a wait in progress included, a name
  // lookup too (it is looked at many times a second). A lookup that is cut short goes on, on a
  // thread of its own that nothing waits for, until the system answers.
  const std::atomic<bool>* cancel = nullptr;
};

// The trust store of every production request: the system's, or in a dev build the file named
// by ZUMREK_DEV_CA_FILE when set.
std::string default_ca_file();

class Body;

// An open GET whose final status is known and whose body has not been read yet.
class Response {
 public:
  // Connects, sends the GET and waits for the final status; no body byte is taken yet.
  static Result<Response> open(const Settings& settings, std::string_view url);
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  long status() const;
  // From here on the body is received and decrypted on a thread of its own, into a bounded
  // queue of chunks (2 MiB) that read() takes from; the transfer pauses while the queue is full.
  // Dropping the response stops that thread and waits for it.
  void receive_ahead();
  // Up to out.size() body bytes; 0 at the end of the body. Waits at most the wait time-out for
  // the first of them.
  Result<std::size_t> read(std::span<std::uint8_t> out);

 private:
  explicit Response(std::unique_ptr<Body> body);
  std::unique_ptr<Body> body_;
};

// limited_fetch with other settings (tests use shorter time-outs and their own authority).
Result<std::vector<std::uint8_t>> limited_fetch_with(const Settings& settings, std::string_view url,
                                                     std::uint64_t limit);

}  // namespace http

}  // namespace zumrek
