#pragma once
// The steps of the launcher download, for the download itself, its tests and its fuzz target:
// the counted and hashed transfer, the archive in memory and its launcher entry.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "release/fetch.h"
#include "zumrek/core/release/download.h"

struct zip;

namespace zumrek {

// Something transfer reads from: up to out.size() bytes per call, 0 at the end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual Result<std::size_t> read(std::span<std::uint8_t> out) = 0;
};

// "Загрузка отменена." when the flag is set.
Result<void> download_cancelled(const std::atomic<bool>& cancel);

// Copies `source` into `destination` while counting and hashing it: true when exactly
// image.size bytes came whose lower-case SHA-256 is image.sha256, false on any other length or
// digest (reading stops at the read that passes the size, and that read is not kept). An error
// when cancelled or when a read fails. `progress` gets the count accepted so far.
Result<bool> transfer(std::unique_ptr<ByteSource> source, std::vector<std::uint8_t>& destination, const Image& image,
                      const std::atomic<bool>& cancel, const std::function<void(std::uint64_t)>& progress);

// The download's callback: total first, then done, each one whole 64-bit store.
void report(InstallProgress& progress, std::uint64_t total, std::uint64_t done);

// A ZIP archive opened over bytes in memory (the bytes must outlive it); the whole central
// directory has been read and checked for consistency.
class Archive {
 public:
  static Result<Archive> open(std::span<const std::uint8_t> bytes);
  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();
  ::zip* handle() const { return zip_; }

 private:
  explicit Archive(::zip* z) : zip_(z) {}
  ::zip* zip_ = nullptr;
};

// The entry "Zumrek.exe" at the archive's root, ready to be read.
struct LauncherEntry {
  std::unique_ptr<ByteSource> reader;  // decompresses; a CRC-32 mismatch at the end is a read failure
  std::uint64_t size = 0;              // uncompressed size in the central directory
  bool regular_file = false;           // neither a folder entry nor, by its attributes, a link
};

// Exact name at the root; encrypted entries and methods other than stored and deflate refused.
Result<LauncherEntry> open_launcher_entry(Archive& archive);

namespace detail {
// The archive's address on `host`.
std::string archive_url(std::string_view host, const Release& release);
// download_launcher with other client settings and host (tests: shorter time-outs, their own
// authority).
Result<std::vector<std::uint8_t>> download_launcher_from(const http::Settings& settings, std::string_view host,
                                                         const Release& release, const std::atomic<bool>& cancel,
                                                         InstallProgress& progress);
}  // namespace detail

}  // namespace zumrek
