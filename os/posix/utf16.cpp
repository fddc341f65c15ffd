#include "zumrek/os/utf16.h"

#include <unicode/ustring.h>

#include <climits>

namespace zumrek::os {

namespace {

SysError ill_formed(const char* what) { return sys_error(ERROR_NO_UNICODE_TRANSLATION, what); }

}  // namespace

SysResult<std::u16string> utf8_to_utf16(std::string_view text) {
  if (text.empty()) return std::u16string();
  if (text.size() > INT32_MAX / 2) return std::unexpected(sys_error(ERROR_INVALID_PARAMETER, "text too long"));
  // A UTF-8 text never has more UTF-16 units than bytes.
  std::u16string out(text.size(), u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(), static_cast<int32_t>(text.size()),
                &status);
  if (U_FAILURE(status)) return std::unexpected(ill_formed("ill-formed UTF-8"));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

SysResult<std::string> utf16_to_utf8(std::u16string_view text) {
  if (text.empty()) return std::string();
  if (text.size() > INT32_MAX / 3) return std::unexpected(sys_error(ERROR_INVALID_PARAMETER, "text too long"));
  // One UTF-16 unit gives at most three UTF-8 bytes.
  std::string out(text.size() * 3, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(), static_cast<int32_t>(text.size()),
              &status);
  if (U_FAILURE(status)) return std::unexpected(ill_formed("ill-formed UTF-16"));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

SysResult<std::vector<std::uint8_t>> utf8_to_utf16le(std::string_view text) {
  const std::u16string units = ZUMREK_TRY(utf8_to_utf16(text));
  std::vector<std::uint8_t> out;
  out.reserve(units.size() * 2);
  for (char16_t u : units) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}

SysResult<std::string> utf16le_to_utf8(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 2 != 0) return std::unexpected(ill_formed("odd number of UTF-16 bytes"));
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return utf16_to_utf8(units);
}

}  // namespace zumrek::os
