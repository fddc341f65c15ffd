#include "release/fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "release/chunk_queue.h"
#include "zumrek/os/environment.h"
#include "zumrek/release_trust.h"

namespace zumrek {

namespace {

using Clock = std::chrono::steady_clock;

// The fixed settings of limited_fetch.
constexpr std::chrono::milliseconds kConnectTimeout{5000};
constexpr std::chrono::milliseconds kRequestTimeout{12000};
constexpr const char* kUserAgent = "ZUMREK/1.0";

// How often an idle wait wakes to look at its deadline.
constexpr long kPollMs = 100;

// The queue of a body received ahead: this many chunks of this size at most (2 MiB), so the
// receiving thread runs at most that far ahead of the reader.
constexpr std::size_t kQueueChunk = 131072;
constexpr std::size_t kQueueChunks = 16;
// The write callback puts each piece whole, and curl hands at most this much at once.
static_assert(CURL_MAX_WRITE_SIZE <= kQueueChunk * kQueueChunks, "a write of curl must fit the queue");

std::string curl_text(CURLcode code, const char* detail) {
  std::string out = "HTTP: ";
  out += curl_easy_strerror(code);
  if (detail && *detail) {
    out += " (";
    out += detail;
    out += ")";
  }
  return out;
}

}  // namespace

// Never undone by curl_global_cleanup: a lookup thread that a time-out or a cancel left behind
// may still be running when the process exits.
Result<void> init_http() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK) return fail(curl_text(result, "global init"));
  return {};
}

std::string release_host() {
  if constexpr (trust::dev_overrides) {
    if (auto host = os::environment_variable("ZUMREK_DEV_RELEASE_HOST"); host && !host->empty()) return *host;
  }
  return trust::release_host;
}

namespace http {

std::string default_ca_file() {
  if constexpr (trust::dev_overrides) {
    if (auto file = os::environment_variable("ZUMREK_DEV_CA_FILE"); file && !file->empty()) return *file;
  }
  return {};
}

// One transfer on its own multi handle. Until receive_ahead() it is driven by the caller's
// reads, and the write callback pauses the transfer whenever the caller's buffer is full, so
// nothing is read from the network ahead of the caller. After receive_ahead() a thread of its
// own drives it and fills a bounded queue of chunks that the reads take from; the transfer
// pauses while the queue is full.
class Body {
 public:
  Body() = default;
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;
  ~Body() {
    stop_receiving();
    if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    if (url_) curl_url_cleanup(url_);
  }

  Result<void> start(const Settings& settings, std::string_view url) {
    ZUMREK_TRY(init_http());
    wait_ = settings.wait_timeout;
    cancel_ = settings.cancel;
    // Parsed and checked here, so that no other scheme ever reaches a connection.
    url_ = curl_url();
    if (!url_) return fail("HTTP: out of memory");
    const std::string text(url);
    if (CURLUcode rc = curl_url_set(url_, CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK)
      return fail(std::string("HTTP: address does not parse: ") + curl_url_strerror(rc));
    char* scheme = nullptr;
    if (curl_url_get(url_, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return fail("HTTP: address has no scheme");
    const bool https = std::strcmp(scheme, "https") == 0;
    curl_free(scheme);
    if (!https) return fail("HTTP: only https addresses are allowed");

    // A chunk of the client that straddles a read waits here; room for the largest at once.
    spill_.reserve(CURL_MAX_WRITE_SIZE);
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (!easy_ || !multi_) return fail("HTTP: the client could not be built");
    error_[0] = '\0';
    bool ok = curl_easy_setopt(easy_, CURLOPT_CURLU, url_) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              // A lookup still running when the transfer ends is left to finish on its own
              // thread; otherwise removing the handle waits for it, however long it takes.
              curl_easy_setopt(easy_, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count())) ==
                  CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Body::on_header) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Body::on_write) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &Body::on_prereq) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &Body::on_progress) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    if (ok && settings.user_agent)
      ok = curl_easy_setopt(easy_, CURLOPT_USERAGENT, settings.user_agent->c_str()) == CURLE_OK;
    if (ok && !settings.ca_file.empty())
      ok = curl_easy_setopt(easy_, CURLOPT_CAINFO, settings.ca_file.c_str()) == CURLE_OK;
    if (!ok) return fail("HTTP: the client could not be set up");
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return fail("HTTP: the client could not be started");

    // Until the request is sent, the connect time-out rules; then one wait for the response.
    deadline_ = Clock::now() + settings.connect_timeout + wait_;
    while (!headers_done_ && !finished_) {
      ZUMREK_TRY(drive());
    }
    if (!headers_done_) {
      // Ended without a final status: a failure, or a response without headers.
      if (result_ != CURLE_OK) return transfer_error();
      return fail("HTTP: no response", ErrorKind::network);
    }
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status_);
    return {};
  }

  long status() const { return status_; }

  void receive_ahead() {
    if (queue_ || finished_) return;
    queue_ = std::make_unique<ChunkQueue>(kQueueChunk, kQueueChunks);
    // Whatever the last pull left in the spill goes first.
    queue_->put(std::span(spill_).subspan(spill_at_));
    spill_.clear();
    spill_at_ = 0;
    queue_->set_room_hook([this] { curl_multi_wakeup(multi_); });
    receiver_ = std::thread([this] { receive(); });
  }

  Result<std::size_t> read(std::span<std::uint8_t> out) {
    if (out.empty()) return std::size_t{0};
    if (queue_) return read_queued(out);
    target_ = out;
    filled_ = 0;
    take_spill();
    if (filled_ == 0 && !finished_) {
      deadline_ = Clock::now() + wait_;
      if (paused_) {
        paused_ = false;
        // May deliver the held-back data at once, into target_.
        if (CURLcode rc = curl_easy_pause(easy_, CURLPAUSE_CONT); rc != CURLE_OK) {
          target_ = {};
          return fail(curl_text(rc, error_), ErrorKind::network);
        }
      }
      while (filled_ == 0 && !finished_) {
        if (auto step = drive(); !step) {
          target_ = {};
          return std::unexpected(std::move(step.error()));
        }
      }
    }
    target_ = {};
    if (filled_ > 0) return filled_;
    if (result_ != CURLE_OK) return transfer_error();
    return std::size_t{0};
  }

 private:
  // One round of the transfer: run it, then wait for the socket a short while.
  Result<void> drive() {
    int running = 0;
    if (CURLMcode mc = curl_multi_perform(multi_, &running); mc != CURLM_OK)
      return fail(std::string("HTTP: ") + curl_multi_strerror(mc), ErrorKind::network);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
        finished_ = true;
        result_ = msg->data.result;
      }
    }
    if (finished_ || filled_ > 0 || (headers_done_ && target_.empty())) return {};
    // Here too, so that a cancel does not rest on curl calling the progress callback at every
    // stage of the transfer, the name lookup included.
    if (cancelling()) {
      cancelled_ = true;
      return transfer_error();
    }
    if (Clock::now() > deadline_) {
      timed_out_ = true;
      return transfer_error();
    }
    if (CURLMcode mc = curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr); mc != CURLM_OK)
      return fail(std::string("HTTP: ") + curl_multi_strerror(mc), ErrorKind::network);
    return {};
  }

  bool cancelling() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }

  std::unexpected<Error> transfer_error() const {
    if (cancelled_) return fail("HTTP: cancelled", ErrorKind::cancelled);
    if (timed_out_) return fail("HTTP: no data within " + std::to_string(wait_.count()) + " ms", ErrorKind::network);
    return fail(curl_text(result_, error_), ErrorKind::network);
  }

  // ---- received ahead ----

  // The receiving thread: runs the transfer to its end, a failure or a stop, resuming it when
  // the reader has made room in the queue.
  void receive() {
    std::optional<Error> failure;
    bool done = false;
    while (!done) {
      // A stopped transfer never reads as a complete one.
      if (stop_.load(std::memory_order_acquire)) {
        failure = Error("HTTP: the transfer was stopped", ErrorKind::cancelled);
        break;
      }
      // May deliver the held-back data at once, into the queue.
      if (paused_ && queue_->room() >= CURL_MAX_WRITE_SIZE) {
        paused_ = false;
        if (CURLcode rc = curl_easy_pause(easy_, CURLPAUSE_CONT); rc != CURLE_OK) {
          failure = Error(curl_text(rc, error_), ErrorKind::network);
          break;
        }
      }
      int running = 0;
      if (CURLMcode mc = curl_multi_perform(multi_, &running); mc != CURLM_OK) {
        failure = Error(std::string("HTTP: ") + curl_multi_strerror(mc), ErrorKind::network);
        break;
      }
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
          done = true;
          if (msg->data.result != CURLE_OK) failure = Error(curl_text(msg->data.result, error_), ErrorKind::network);
        }
      }
      if (done) break;
      // Woken early by the reader when it has made room or wants this thread to stop.
      if (CURLMcode mc = curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr); mc != CURLM_OK) {
        failure = Error(std::string("HTTP: ") + curl_multi_strerror(mc), ErrorKind::network);
        break;
      }
    }
    queue_->close(std::move(failure));
  }

  // A read of a body received ahead: what the queue holds, up to out.size() bytes, waiting at
  // most the wait time-out for the first of them, in slices so that the wait can be looked at.
  Result<std::size_t> read_queued(std::span<std::uint8_t> out) {
    const auto deadline = Clock::now() + wait_;
    for (;;) {
      // Looked at every slice, so a cancel cuts a wait short within one.
      if (cancelling()) {
        cancelled_ = true;
        stop_receiving();
        return transfer_error();
      }
      auto got = queue_->read(out, std::min(deadline, Clock::now() + std::chrono::milliseconds(kPollMs)));
      if (got) return std::move(*got);
      if (Clock::now() >= deadline) {
        timed_out_ = true;
        stop_receiving();
        return transfer_error();
      }
    }
  }

  // Ends the receiving thread, if there is one, and waits for it.
  void stop_receiving() {
    if (!receiver_.joinable()) return;
    stop_.store(true, std::memory_order_release);
    curl_multi_wakeup(multi_);
    receiver_.join();
  }

  void take_spill() {
    const std::size_t n = std::min(spill_.size() - spill_at_, target_.size() - filled_);
    if (n != 0) std::memcpy(target_.data() + filled_, spill_.data() + spill_at_, n);  // either may be empty
    filled_ += n;
    spill_at_ += n;
    if (spill_at_ == spill_.size()) {
      spill_.clear();
      spill_at_ = 0;
    }
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self_ptr) {
    auto* self = static_cast<Body*>(self_ptr);
    const std::size_t n = size * count;
    const std::string_view line(data, n);
    if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200) self->headers_done_ = true;  // an interim 1xx block is followed by another
    }
    return n;
  }

  static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* self_ptr) {
    auto* self = static_cast<Body*>(self_ptr);
    const std::size_t n = size * count;
    if (n == 0) return 0;
    // Received ahead: taken whole into the queue, or paused until there is room (curl then
    // hands the same bytes again).
    if (self->queue_) {
      if (self->queue_->put(std::span(reinterpret_cast<const std::uint8_t*>(data), n))) return n;
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (self->filled_ == self->target_.size() || !self->spill_.empty()) {
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    const std::size_t now = std::min(n, self->target_.size() - self->filled_);
    std::memcpy(self->target_.data() + self->filled_, data, now);
    self->filled_ += now;
    // A chunk must be taken whole; what does not fit waits for the next read.
    self->spill_.assign(data + now, data + n);
    self->spill_at_ = 0;
    return n;
  }

  static int on_prereq(void* self_ptr, char*, char*, int, int) {
    auto* self = static_cast<Body*>(self_ptr);
    self->deadline_ = Clock::now() + self->wait_;
    return CURL_PREREQFUNC_OK;
  }

  // The idle timer: a wait that passes its deadline ends the transfer; so does a cancel.
  static int on_progress(void* self_ptr, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* self = static_cast<Body*>(self_ptr);
    // Received ahead, the reader keeps its own deadlines and watches the cancel; a stop ends the
    // transfer.
    if (self->queue_) return self->stop_.load(std::memory_order_acquire) ? 1 : 0;
    if (self->cancelling()) {
      self->cancelled_ = true;
      return 1;
    }
    if (self->waiting() && Clock::now() > self->deadline_) {
      self->timed_out_ = true;
      return 1;
    }
    return 0;
  }

  // Waiting for the response, or inside a read that has no byte yet.
  bool waiting() const { return !headers_done_ || (!target_.empty() && filled_ == 0); }

  CURLU* url_ = nullptr;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  char error_[CURL_ERROR_SIZE] = {};
  std::chrono::milliseconds wait_{0};
  Clock::time_point deadline_{};
  const std::atomic<bool>* cancel_ = nullptr;
  bool cancelled_ = false;
  bool timed_out_ = false;
  bool headers_done_ = false;
  bool finished_ = false;
  bool paused_ = false;
  CURLcode result_ = CURLE_OK;
  long status_ = 0;
  std::span<std::uint8_t> target_;
  std::size_t filled_ = 0;
  std::vector<std::uint8_t> spill_;
  std::size_t spill_at_ = 0;

  // Received ahead: the queue is made before the receiving thread starts, and from then on
  // only that thread drives the transfer.
  std::unique_ptr<ChunkQueue> queue_;
  std::thread receiver_;
  std::atomic<bool> stop_{false};
};

Response::Response(std::unique_ptr<Body> body) : body_(std::move(body)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

Result<Response> Response::open(const Settings& settings, std::string_view url) {
  auto body = std::make_unique<Body>();
  ZUMREK_TRY(body->start(settings, url));
  return Response(std::move(body));
}

long Response::status() const { return body_->status(); }

void Response::receive_ahead() { body_->receive_ahead(); }

Result<std::size_t> Response::read(std::span<std::uint8_t> out) { return body_->read(out); }

Result<std::vector<std::uint8_t>> limited_fetch_with(const Settings& settings, std::string_view url,
                                                     std::uint64_t limit) {
  auto response = ZUMREK_TRY(Response::open(settings, url));
  if (const long status = response.status(); status >= 400 && status <= 599)
    return fail("HTTP status " + std::to_string(status), ErrorKind::network);
  std::vector<std::uint8_t> body;
  std::vector<std::uint8_t> chunk(16384);
  // Read until the end or until one byte past the cap; the announced length plays no part.
  while (static_cast<std::uint64_t>(body.size()) <= limit) {
    auto n = ZUMREK_TRY(response.read(chunk));
    if (n == 0) return body;
    std::uint64_t room = limit - body.size();
    if (room < UINT64_MAX) ++room;  // one byte past the cap tells "more" from "exactly"

    body.insert(body.end(), chunk.begin(),
                chunk.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(n, room)));
  }
  return fail("Ответ превышает лимит", ErrorKind::invalid_data);
}

}  // namespace http

Result<std::vector<std::uint8_t>> limited_fetch(std::string_view url, std::uint64_t limit,
                                                const std::atomic<bool>* cancel) {
  const http::Settings settings{kConnectTimeout, kRequestTimeout, std::string(kUserAgent), http::default_ca_file(),
                                cancel};
  return http::limited_fetch_with(settings, url, limit);
}

}  // namespace zumrek
