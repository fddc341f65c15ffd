// The launcher archive handling on arbitrary bytes: open the buffer as a ZIP, find and check the
// entry "Zumrek.exe", read it to its end. Nothing may crash, hang or read out of bounds, and no
// more than the entry's size plus one read may ever be kept.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "release/download_detail.h"
#include "zumrek/core/release/download.h"
#include "zumrek/core/release/release_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto archive = zumrek::Archive::open(std::span<const std::uint8_t>(data, size));
  if (!archive) return 0;
  auto entry = zumrek::open_launcher_entry(*archive);
  if (!entry || !entry->regular_file) return 0;
  // The digest is unknown here; a wrong one still reads the entry to its end (CRC included).
  auto image = zumrek::check_release_file("Zumrek.exe", entry->size, std::string(64, '0'));
  if (!image) return 0;
  const std::atomic<bool> cancel{false};
  std::vector<std::uint8_t> out;
  std::uint64_t reported = 0;
  auto read =
      zumrek::transfer(std::move(entry->reader), out, *image, cancel, [&reported](std::uint64_t n) { reported = n; });
  if (out.size() > image->size || reported != out.size()) std::abort();
  return 0;
}
