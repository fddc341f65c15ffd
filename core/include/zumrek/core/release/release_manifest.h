#pragma once
// The signed launcher release on the content server, and what a download must match.
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "zumrek/core/base/error.h"
#include "zumrek/core/release/release.h"

namespace zumrek {

// The largest archive, and the largest launcher inside it, that is accepted.
inline constexpr std::uint64_t LIMIT = 134217728;

// Caps of the two reads of the release.
inline constexpr std::uint64_t MANIFEST_LIMIT = 16384;
inline constexpr std::uint64_t SIGNATURE_LIMIT = 4096;

// Where the channel's documents lie below the content server's root.
inline constexpr std::string_view RELEASE_FOLDER = "/channels/rc/launcher/";
inline constexpr std::string_view MANIFEST_NAME = "launcher-manifest.json";

// The expected content of one object to download or extract. Made only by check_release_file.
struct Image {
  std::string name;
  std::uint64_t size = 0;
  std::string sha256;  // 64 hexadecimal digits, compared with the lower-case digest
};

// "https://" + host + the manifest's path; its signature is this followed by ".sig".
std::string manifest_url(std::string_view host);

// Fetches the manifest and its signature from the release host and checks them. A set `cancel`
// ends the fetch early.
Result<Release> fetch_launcher_release(const std::atomic<bool>* cancel = nullptr);
// What the context task calls: fetch_launcher_release, nothing cached.
Result<Release> load_launcher_release(const std::atomic<bool>* cancel = nullptr);

// The signature first, then the record, its version and its identity, the archive's and the
// launcher's size and digest form.
Result<Release> parse_launcher_release(std::span<const std::uint8_t> manifest, std::span<const std::uint8_t> signature);

// Three dot-separated parts of ASCII digits, each within 64 bits.
Result<void> parse_version(std::string_view version);

// Size from 1 to LIMIT, sha256 64 hexadecimal digits of either case.
Result<Image> check_release_file(std::string_view name, std::uint64_t size, std::string_view sha256);

// The launcher archive of a release.
Result<Image> archive(const Release& release);

// The one entry "Zumrek.exe" of `files`; "Нет лаунчера в выпуске." when there is none.
Result<Image> find_launcher_entry(const Release& release);

struct LauncherEntryDigest {
  std::uint64_t size = 0;
  std::string sha256;
};
// Size and sha256 of the first "Zumrek.exe" entry, or 0 and "" without one. Checks nothing:
// for a release that parse_launcher_release has passed.
LauncherEntryDigest launcher_entry_of(const Release& release);

}  // namespace zumrek
