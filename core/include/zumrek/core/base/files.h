#pragma once
// Small file helpers the settings store, the launch check and the launcher lock share.
#include <cstddef>
#include <string>
#include <string_view>

#include "zumrek/core/base/error.h"

namespace zumrek {

// The bytes of the file at `path`, at most `cap` of them.
os::SysResult<std::string> read_bytes(std::string_view path, std::size_t cap);

// Creates `folder` and every missing ancestor; an existing one is fine.
Result<void> create_folders(std::string_view folder);

}  // namespace zumrek
