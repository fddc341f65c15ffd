// The PE version reader on arbitrary bytes: from memory and, over the same bytes, from a file
// descriptor; the two readers must agree, and neither may crash, hang or read out of bounds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>

#include "zumrek/os/version_info.h"

namespace {

bool same(const std::optional<zumrek::os::FixedFileInfo>& a, const std::optional<zumrek::os::FixedFileInfo>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->file_version == b->file_version && a->product_version == b->product_version);
}

// One in-memory file for the whole run, rewritten for each input.
int image_fd() {
  static const int fd = memfd_create("fuzz_pe_version", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  auto from_memory = zumrek::os::parse_version_info(bytes);

  const int fd = image_fd();
  if (ftruncate(fd, 0) != 0) std::abort();
  for (std::size_t done = 0; done < size;) {
    ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  auto from_file = zumrek::os::read_version_info_fd(fd);
  if (!same(from_memory, from_file)) std::abort();
  return 0;
}
