#include "zumrek/core/release/download.h"

#include <zip.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "base/page_buffer.h"
#include "release/chunk_queue.h"
#include "release/download_detail.h"
#include "zumrek/core/base/hex.h"

namespace zumrek {

namespace {

constexpr const char* kLauncherName = "Zumrek.exe";
constexpr std::size_t kHalfPage = PageBuffer::kPage / 2;

// The archive's request: the fetch's connect time-out, a longer wait, no User-Agent.
constexpr std::chrono::milliseconds kConnectTimeout{5000};
constexpr std::chrono::milliseconds kRequestTimeout{120000};

std::string zip_text(zip_error_t* error) { return std::string("archive: ") + zip_error_strerror(error); }

class EntryReader final : public ByteSource {
 public:
  explicit EntryReader(zip_file_t* file) : file_(file) {}
  ~EntryReader() override { zip_fclose(file_); }
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;

  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    const zip_int64_t n = zip_fread(file_, out.data(), out.size());
    if (n < 0) return fail(zip_text(zip_file_get_error(file_)));
    return static_cast<std::size_t>(n);
  }

 private:
  zip_file_t* file_;
};

// Runs the reads of another source on a thread of its own, into a bounded queue (16 reads
// ahead at most), so that the next chunk is being made while this one is hashed and kept.
// Dropping it stops that thread and waits for it, before the other source goes.
class ReadAhead final : public ByteSource {
 public:
  explicit ReadAhead(std::unique_ptr<ByteSource> inner)
      : inner_(std::move(inner)), queue_(TRANSFER_CHUNK, kChunks), thread_([this] { run(); }) {}
  ~ReadAhead() override {
    queue_.stop();
    thread_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  Result<std::size_t> read(std::span<std::uint8_t> out) override { return *queue_.read(out, std::nullopt); }

 private:
  static constexpr std::size_t kChunks = 16;

  void run() {
    for (;;) {
      const std::span<std::uint8_t> chunk = queue_.next_free();
      if (chunk.empty()) return;  // the reader has gone
      auto n = inner_->read(chunk);
      queue_.commit(n ? *n : 0);
      if (!n) return queue_.close(std::move(n.error()));
      if (*n == 0) return queue_.close();
    }
  }

  std::unique_ptr<ByteSource> inner_;
  ChunkQueue queue_;
  std::thread thread_;
};

// The body of an open response, read as it arrives.
class BodyReader final : public ByteSource {
 public:
  explicit BodyReader(http::Response response) : response_(std::move(response)) {}
  Result<std::size_t> read(std::span<std::uint8_t> out) override { return response_.read(out); }

 private:
  http::Response response_;
};

}  // namespace

Result<void> download_cancelled(const std::atomic<bool>& cancel) {
  if (cancel.load(std::memory_order_relaxed)) return fail("Загрузка отменена.", ErrorKind::cancelled);
  return {};
}

Result<bool> transfer(std::unique_ptr<ByteSource> source, std::vector<std::uint8_t>& destination, const Image& image,
                      const std::atomic<bool>& cancel, const std::function<void(std::uint64_t)>& progress) {
  // The read buffer lies at the start of this allocation or half a page into it, whichever
  // keeps it clear of the destination's end: memcpy (rep movsb) runs about 4 times slower on
  // this CPU when the target lies 1 to 63 bytes past the source modulo 4096, and glibc puts a
  // large vector 16 bytes past a page boundary.
  PageBuffer allocation(TRANSFER_CHUNK + kHalfPage);
  Sha256 hash;
  std::uint64_t accepted = 0;
  // The signed size, at most LIMIT: room for it at once, so the buffer is never copied while it
  // grows and never holds more than the size plus one read; its pages are made ahead of the
  // writes, in huge pages where the system has them.
  destination.reserve(destination.size() + static_cast<std::size_t>(image.size));
  std::uint8_t* const room = destination.data() + destination.size();
  os::advise_huge_pages(room, destination.capacity() - destination.size());
  const Prefault prefault(room, destination.capacity() - destination.size());
  for (;;) {
    ZUMREK_TRY(download_cancelled(cancel));
    const auto end = reinterpret_cast<std::uintptr_t>(destination.data() + destination.size()) % PageBuffer::kPage;
    const std::span<std::uint8_t> buffer =
        allocation.span().subspan(end >= 1 && end < 64 ? kHalfPage : 0, TRANSFER_CHUNK);
    auto n = ZUMREK_TRY(source->read(buffer));
    if (n == 0) return accepted == image.size && to_hex(hash.finish()) == image.sha256;
    accepted += n;
    // Past the size: this read is not kept and nothing more is read.
    if (accepted > image.size) return false;
    const std::span<const std::uint8_t> chunk(buffer.data(), n);
    hash.update(chunk);
    destination.insert(destination.end(), chunk.begin(), chunk.end());
    progress(accepted);
  }
}

void report(InstallProgress& progress, std::uint64_t total, std::uint64_t done) {
  progress.total_bytes.store(total, std::memory_order_relaxed);
  progress.done_bytes.store(done, std::memory_order_relaxed);
}

Result<Archive> Archive::open(std::span<const std::uint8_t> bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    auto out = fail(zip_text(&error));
    zip_error_fini(&error);
    return out;
  }
  // ZIP_CHECKCONS: every local header must agree with the central directory.
  zip_t* z = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!z) {
    zip_source_free(source);
    auto out = fail(zip_text(&error));
    zip_error_fini(&error);
    return out;
  }
  zip_error_fini(&error);
  return Archive(z);
}

Archive::Archive(Archive&& other) noexcept : zip_(std::exchange(other.zip_, nullptr)) {}

Archive& Archive::operator=(Archive&& other) noexcept {
  if (this != &other) {
    if (zip_) zip_discard(zip_);
    zip_ = std::exchange(other.zip_, nullptr);
  }
  return *this;
}

Archive::~Archive() {
  if (zip_) zip_discard(zip_);
}

Result<LauncherEntry> open_launcher_entry(Archive& archive) {
  zip_t* z = archive.handle();
  // Neither ZIP_FL_NODIR nor ZIP_FL_NOCASE: the name must match exactly, at the root.
  const zip_int64_t index = zip_name_locate(z, kLauncherName, ZIP_FL_ENC_RAW);
  if (index < 0) return fail(zip_text(zip_get_error(z)));
  const auto at = static_cast<zip_uint64_t>(index);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(z, at, 0, &st) != 0) return fail(zip_text(zip_get_error(z)));
  if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_METHOD) || !(st.valid & ZIP_STAT_ENCRYPTION_METHOD))
    return fail("archive: entry without size, method or encryption data");
  if (st.encryption_method != ZIP_EM_NONE) return fail("archive: the entry needs a password");
  if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
    return fail("archive: unsupported compression method " + std::to_string(st.comp_method));
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(z, at, 0, &opsys, &attributes) != 0) return fail(zip_text(zip_get_error(z)));
  constexpr zip_uint32_t kTypeMask = 0170000, kLink = 0120000;
  const bool link = opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & kTypeMask) == kLink;
  // The exact name has no trailing "/", so the entry is never a folder entry; a link shows only
  // in the attributes.
  zip_file_t* file = zip_fopen_index(z, at, 0);
  if (!file) return fail(zip_text(zip_get_error(z)));
  return LauncherEntry{std::make_unique<EntryReader>(file), st.size, !link};
}

}  // namespace zumrek

namespace zumrek {

namespace detail {

std::string archive_url(std::string_view host, const Release& release) {
  std::string url = "https://";
  url += host;
  url += RELEASE_FOLDER;
  url += release.cdnPath;
  return url;
}

Result<std::vector<std::uint8_t>> download_launcher_from(const http::Settings& settings, std::string_view host,
                                                         const Release& release, const std::atomic<bool>& cancel,
                                                         InstallProgress& progress) {
  // A flag set before the request: not even a connection is made.
  ZUMREK_TRY(download_cancelled(cancel));
  auto response = ZUMREK_TRY(http::Response::open(settings, archive_url(host, release)));
  if (const long status = response.status(); status >= 400 && status <= 599)
    return fail("HTTP status " + std::to_string(status), ErrorKind::network);
  auto archive_image = ZUMREK_TRY(archive(release));
  // Received and decrypted on its own thread while this one checks, hashes and keeps it.
  response.receive_ahead();

  std::vector<std::uint8_t> zip_bytes;
  const std::uint64_t total = release.size;
  auto downloaded = transfer(std::make_unique<BodyReader>(std::move(response)), zip_bytes, archive_image, cancel,
                             [&progress, total](std::uint64_t done) { report(progress, total, done); });
  if (!downloaded) return std::unexpected(std::move(downloaded.error()));
  if (!*downloaded)
    return std::unexpected(Error::condition("archive of the release's size and sha256", ErrorKind::integrity));

  std::vector<std::uint8_t> launcher;
  {
    auto opened = ZUMREK_TRY(Archive::open(zip_bytes));
    auto entry = ZUMREK_TRY(open_launcher_entry(opened));
    auto launcher_image = ZUMREK_TRY(find_launcher_entry(release));
    // Decided from the central directory, before any byte is decompressed.
    if (!(entry.regular_file && entry.size == launcher_image.size))
      return std::unexpected(Error::condition("\"Zumrek.exe\" a regular file of the release's size"));
    // Decompressed and checked on its own thread while this one hashes and keeps it.
    auto extracted = transfer(std::make_unique<ReadAhead>(std::move(entry.reader)), launcher, launcher_image, cancel,
                              [](std::uint64_t) {});
    if (!extracted) return std::unexpected(std::move(extracted.error()));
    if (!*extracted)
      return std::unexpected(Error::condition("\"Zumrek.exe\" of the release's size and sha256", ErrorKind::integrity));
  }
  // The archive goes before the launcher is handed on.
  std::vector<std::uint8_t>().swap(zip_bytes);
  return launcher;
}

}  // namespace detail

Result<std::vector<std::uint8_t>> download_launcher(const Release& release, const std::atomic<bool>& cancel,
                                                    InstallProgress& progress) {
  const http::Settings settings{kConnectTimeout, kRequestTimeout, std::nullopt, http::default_ca_file(), &cancel};
  return detail::download_launcher_from(settings, release_host(), release, cancel, progress);
}

}  // namespace zumrek
