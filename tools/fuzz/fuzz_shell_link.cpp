// The shell link reader on arbitrary bytes: it must refuse or read them without reading outside
// them, and what it reads must survive our own writer unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "zumrek/os/shell_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto link = zumrek::os::ShellLink::load(std::span<const std::uint8_t>(data, size));
  if (!link) return 0;
  const auto bytes = link->save();
  auto again = zumrek::os::ShellLink::load(bytes);
  if (!again || again->raw_path() != link->raw_path() || again->description() != link->description() ||
      again->working_directory() != link->working_directory() || again->arguments() != link->arguments())
    std::abort();
  return 0;
}
