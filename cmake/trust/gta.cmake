# The GTA V file list this build trusts: the list text, its pinned SHA-256, its signature under
# the release key, and the SHA-256 of Steam's steam_api64.dll. Each input is a file; the dev
# flavour's come from dev/ (made by tools/make-gta-pin from the generated stand-in folder).
zumrek_trust_input(ZUMREK_GTA_PIN_FILE "${CMAKE_SOURCE_DIR}/dev/gta-pin.json"
  "GTA V file list in its stored layout")
zumrek_trust_input(ZUMREK_GTA_PIN_SHA256_FILE "${CMAKE_SOURCE_DIR}/dev/gta-pin.json.sha256"
  "File holding the SHA-256 of the GTA V file list (64 lowercase hexadecimal digits)")
zumrek_trust_input(ZUMREK_GTA_PIN_SIGNATURE_FILE "${CMAKE_SOURCE_DIR}/dev/gta-pin.json.sig"
  "File holding the Base64 Ed25519 signature of the GTA V file list under the release key")
zumrek_trust_input(ZUMREK_STEAM_API64_SHA256_FILE "${CMAKE_SOURCE_DIR}/dev/steam_api64.dll.sha256"
  "File holding the SHA-256 of Steam's steam_api64.dll of 239904 bytes")

foreach(_input ZUMREK_GTA_PIN_FILE ZUMREK_GTA_PIN_SHA256_FILE ZUMREK_GTA_PIN_SIGNATURE_FILE ZUMREK_STEAM_API64_SHA256_FILE)
  if(NOT EXISTS "${${_input}}")
    message(FATAL_ERROR "${_input} does not exist: ${${_input}}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${${_input}}")
endforeach()

# A digest file: 64 lowercase hexadecimal digits, white space around them ignored.
function(_zumrek_read_digest input out)
  file(READ "${${input}}" _text)
  string(STRIP "${_text}" _text)
  zumrek_require_sha256("${${input}} (${input})" "${_text}")
  set(${out} "${_text}" PARENT_SCOPE)
endfunction()
_zumrek_read_digest(ZUMREK_GTA_PIN_SHA256_FILE _zumrek_gta_pin_sha256)
_zumrek_read_digest(ZUMREK_STEAM_API64_SHA256_FILE _zumrek_steam_api64_sha256)

file(READ "${ZUMREK_GTA_PIN_SIGNATURE_FILE}" _zumrek_gta_pin_sig)
string(STRIP "${_zumrek_gta_pin_sig}" _zumrek_gta_pin_sig)
string(LENGTH "${_zumrek_gta_pin_sig}" _zumrek_sig_len)
if(NOT _zumrek_sig_len EQUAL 88 OR NOT _zumrek_gta_pin_sig MATCHES "^[A-Za-z0-9+/]+==$")
  message(FATAL_ERROR "${ZUMREK_GTA_PIN_SIGNATURE_FILE} must hold the 88-character Base64 text of a 64-byte signature")
endif()

# A list that is not the pinned one fails every folder check at run time; say so now instead.
file(SHA256 "${ZUMREK_GTA_PIN_FILE}" _zumrek_gta_pin_actual)
if(NOT _zumrek_gta_pin_actual STREQUAL _zumrek_gta_pin_sha256)
  message(FATAL_ERROR "${ZUMREK_GTA_PIN_FILE} has SHA-256 ${_zumrek_gta_pin_actual}, "
    "not the pinned ${_zumrek_gta_pin_sha256} of ${ZUMREK_GTA_PIN_SHA256_FILE}")
endif()

# The list's exact bytes as escapes, 32 bytes a line, so that no byte of it can end the literal.
file(READ "${ZUMREK_GTA_PIN_FILE}" _zumrek_hex HEX)
string(LENGTH "${_zumrek_hex}" _zumrek_hex_len)
set(_zumrek_gta_pin_literal "")
set(_pos 0)
while(_pos LESS _zumrek_hex_len)
  string(SUBSTRING "${_zumrek_hex}" ${_pos} 64 _chunk)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" _chunk "${_chunk}")
  string(APPEND _zumrek_gta_pin_literal "\n    \"${_chunk}\"")
  math(EXPR _pos "${_pos} + 64")
endwhile()
if(_zumrek_gta_pin_literal STREQUAL "")
  set(_zumrek_gta_pin_literal " \"\"")
endif()

file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/zumrek/gta_trust.h" @ONLY CONTENT [==[
#pragma once
// Generated from cmake/trust/gta.cmake: the GTA V file list this build trusts.
#include <string_view>

namespace zumrek::trust {

inline constexpr char gta_pin_bytes[] =@_zumrek_gta_pin_literal@;
// The list text, its exact bytes (final line feed included).
inline constexpr std::string_view gta_pin_text{gta_pin_bytes, sizeof gta_pin_bytes - 1};
// Its SHA-256 and its signature under the release key.
inline constexpr std::string_view gta_pin_sha256 = "@_zumrek_gta_pin_sha256@";
inline constexpr std::string_view gta_pin_signature = "@_zumrek_gta_pin_sig@";
// The SHA-256 of Steam's steam_api64.dll.
inline constexpr std::string_view steam_api64_sha256 = "@_zumrek_steam_api64_sha256@";

}  // namespace zumrek::trust
]==])
