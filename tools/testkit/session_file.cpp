/*
 * Produces session files for tests: saved_json makes the payload, session_file_bytes protects it
 * and puts the header and format byte in front, and write_session_file stores the result.
 */
#include "testkit/session_file.h"

#include <sodium.h>

#include <stdexcept>

#include "testkit/testkit.h"
#include "zumrek/core/settings/session.h"
#include "zumrek/os/protect.h"

namespace zumrek::testkit {

// Both values go in unescaped, so they must hold no quotes, backslashes or control characters;
// tokens from random_refresh_token never do.
std::string saved_json(std::string_view token, std::string_view channel) {
  return "{\"refreshToken\":\"" + std::string(token) + "\",\"channel\":\"" + std::string(channel) + "\"}";
}

std::string random_refresh_token() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  std::string text(sodium_base64_encoded_len(sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(text.data(), text.size(), raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // 32 bytes encode to 43 characters; this drops the terminating zero.
  text.resize(43);
  return text;
}

std::string session_file_bytes(std::string_view payload, char format) {
  auto blob = os::protect_for_user(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
  if (!blob) throw std::runtime_error("protect_for_user failed: " + blob.error().text);
  // The header constant ends with its format byte, which is cut off so that `format` can take its
  // place.
  std::string out(kSessionHeader.substr(0, kSessionHeader.size() - 1));
  out += format;
  out.append(blob->begin(), blob->end());
  return out;
}

void write_session_file(const std::filesystem::path& host, std::string_view payload) {
  write_host_file(host, session_file_bytes(payload));
}

}  // namespace zumrek::testkit
