/*
 * Turns the server's signed manifest into a checked Release. The manifest is fetched first, then
 * its signature, each under its own byte cap, and both go to parse_launcher_release, which
 * verifies the raw bytes, parses them and compares the fields with one another. The production
 * entry and the one taking settings differ only in the fetch function and the host they pass to
 * fetch_release.
 */
#include "zumrek/core/release/release_manifest.h"

#include <algorithm>
#include <functional>

#include "base/ascii.h"
#include "release/release_manifest_detail.h"
#include "zumrek/core/base/signature.h"

namespace zumrek {

namespace {

constexpr std::string_view kLauncherName = "Zumrek.exe";

bool is_hex(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The integer reader: one or more digits, within 64 bits.
Result<void> read_u64(std::string_view digits) {
  if (digits.empty()) return fail("cannot parse integer from empty string", ErrorKind::invalid_data);
  std::uint64_t value = 0;
  for (char c : digits) {
    // Assumes a decimal digit, which parse_version has checked before the call; another character
    // would give a meaningless or wrapped value.
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, so value * 10 + d cannot wrap. With value
    // 1844674407370955161, a next digit 5 still fits (the result is UINT64_MAX) and 6 is refused.
    if (value > (UINT64_MAX - d) / 10) return fail("number too large to fit in target type", ErrorKind::invalid_data);
    value = value * 10 + d;
  }
  return {};
}

// A view into the caller's bytes, not a copy, so the buffer has to outlive it.
std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

using Fetch = std::function<Result<std::vector<std::uint8_t>>(const std::string& url, std::uint64_t limit)>;

Result<Release> fetch_release(const Fetch& fetch, std::string_view host) {
  const std::string url = manifest_url(host);
  auto manifest = ZUMREK_TRY(fetch(url, MANIFEST_LIMIT));
  // The signature sits beside the manifest, under the same address with ".sig" added. If either
  // fetch fails, nothing is parsed.
  auto signature = ZUMREK_TRY(fetch(url + ".sig", SIGNATURE_LIMIT));
  return parse_launcher_release(manifest, signature);
}

}  // namespace

std::string manifest_url(std::string_view host) {
  std::string url = "https://";
  url += host;
  url += RELEASE_FOLDER;
  url += MANIFEST_NAME;
  return url;
}

Result<Release> fetch_launcher_release(const std::atomic<bool>* cancel) {
  return fetch_release(
      [cancel](const std::string& url, std::uint64_t limit) { return limited_fetch(url, limit, cancel); },
      release_host());
}

Result<Release> load_launcher_release(const std::atomic<bool>* cancel) { return fetch_launcher_release(cancel); }

namespace detail {
Result<Release> fetch_launcher_release_from(const http::Settings& settings, std::string_view host) {
  // Capturing settings by reference is enough, because fetch_release calls the function only
  // before it returns.
  return fetch_release([&settings](const std::string& url,
                                   std::uint64_t limit) { return http::limited_fetch_with(settings, url, limit); },
                       host);
}
}  // namespace detail

Result<Release> parse_launcher_release(std::span<const std::uint8_t> manifest,
                                       std::span<const std::uint8_t> signature) {
  // Nothing of an unsigned document is read.
  ZUMREK_TRY(verify_signature(manifest, signature));
  auto release = parse_release(text_of(manifest));
  if (!release) return release;
  ZUMREK_TRY(parse_version(release->version));
  // The archive name follows the version text, not its numbers; the content address is the
  // digest exactly as written.
  if (!(release->schemaVersion == 2 && release->channel == "rc" &&
        release->zip == "zumrek-launcher-" + release->version + "-win.zip" &&
        release->cdnPath == "_objects/sha256/" + release->sha256))
    return std::unexpected(
        Error::condition("schemaVersion 2, channel \"rc\", zip named after the version and cdnPath after the sha256"));
  // These two calls are made for their checks alone and the images are dropped. A release returned
  // from here therefore passes archive() and find_launcher_entry() again, as long as it is not
  // changed.
  ZUMREK_TRY(archive(*release));
  ZUMREK_TRY(find_launcher_entry(*release));
  return release;
}

Result<void> parse_version(std::string_view version) {
  std::string_view rest = version;
  for (int part = 0; part < 3; ++part) {
    const std::size_t dot = rest.find('.');
    const std::string_view digits = rest.substr(0, dot);
    // An empty part, as in "1..3", passes this test and is refused by read_u64.
    if (!std::all_of(digits.begin(), digits.end(), is_ascii_digit))
      return fail("Неверная версия клиента.", ErrorKind::invalid_data);
    ZUMREK_TRY(read_u64(digits));
    if (part < 2) {
      if (dot == std::string_view::npos) return fail("Нет номера сборки клиента.", ErrorKind::invalid_data);
      rest = rest.substr(dot + 1);
    } else if (dot != std::string_view::npos) {
      return fail("Неверная версия клиента.", ErrorKind::invalid_data);
    }
  }
  return {};
}

Result<Image> check_release_file(std::string_view name, std::uint64_t size, std::string_view sha256) {
  // Digits of either case are accepted and the text is kept as written, so code that compares
  // digests has to allow for case.
  if (!(size >= 1 && size <= LIMIT && sha256.size() == 64 && std::all_of(sha256.begin(), sha256.end(), is_hex)))
    return std::unexpected(Error::condition("size from 1 to LIMIT and sha256 of 64 hexadecimal digits"));
  return Image{std::string(name), size, std::string(sha256)};
}

Result<Image> archive(const Release& release) { return check_release_file(release.zip, release.size, release.sha256); }

Result<Image> find_launcher_entry(const Release& release) {
  // The whole path has to match, case included: "bin/Zumrek.exe" is not the launcher.
  const auto is_launcher = [](const File& f) { return f.path == kLauncherName; };
  const auto first = std::find_if(release.files.begin(), release.files.end(), is_launcher);
  if (first == release.files.end()) return fail("Нет лаунчера в выпуске.", ErrorKind::invalid_data);
  // A second entry is an error even when it equals the first, so that which size and digest apply
  // never depends on the order of files.
  if (std::any_of(std::next(first), release.files.end(), is_launcher))
    return std::unexpected(Error::condition("one \"Zumrek.exe\" entry in files"));
  return check_release_file(kLauncherName, first->size, first->sha256);
}

// Takes the first match without checking size, digest or duplicates, and gives an empty value when
// there is none. For a release from parse_launcher_release the entry is present and unique.
LauncherEntryDigest launcher_entry_of(const Release& release) {
  for (const File& f : release.files)
    if (f.path == kLauncherName) return {f.size, f.sha256};
  return {};
}

}  // namespace zumrek
