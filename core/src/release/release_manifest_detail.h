#pragma once
// The release fetch with the client settings and host given, for the tests.
#include <string_view>

#include "release/fetch.h"
#include "zumrek/core/release/release_manifest.h"

namespace zumrek::detail {

// fetch_launcher_release with other client settings and host (shorter time-outs, the test
// server's own authority).
Result<Release> fetch_launcher_release_from(const http::Settings& settings, std::string_view host);

}  // namespace zumrek::detail
