# The release documents' verification key and the release content server's host.
zumrek_trust_input(ZUMREK_RELEASE_PUBLIC_KEY_FILE "${CMAKE_SOURCE_DIR}/dev/release-key.pub.pem"
  "PEM file of the Ed25519 public key that signs the launcher release")
# The dev host is loopback: a dev build never reaches a real content server by accident.
zumrek_trust_input(ZUMREK_RELEASE_HOST "127.0.0.1:8443"
  "Host (and optional port) of the release content server")

if(NOT EXISTS "${ZUMREK_RELEASE_PUBLIC_KEY_FILE}")
  message(FATAL_ERROR "ZUMREK_RELEASE_PUBLIC_KEY_FILE does not exist: ${ZUMREK_RELEASE_PUBLIC_KEY_FILE}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ZUMREK_RELEASE_PUBLIC_KEY_FILE}")
file(READ "${ZUMREK_RELEASE_PUBLIC_KEY_FILE}" _zumrek_release_pem)
# Exactly the 113-character form the program carries: two boundary lines around one line of
# 60 Base64 characters, each ended by a line feed. Whether it is a valid Ed25519 key is checked
# by the program on every use.
if(NOT _zumrek_release_pem MATCHES "^-----BEGIN PUBLIC KEY-----\n[A-Za-z0-9+/=]+\n-----END PUBLIC KEY-----\n$")
  message(FATAL_ERROR "${ZUMREK_RELEASE_PUBLIC_KEY_FILE} is not a one-line PEM public key")
endif()
string(LENGTH "${_zumrek_release_pem}" _zumrek_release_pem_len)
if(NOT _zumrek_release_pem_len EQUAL 113)
  message(FATAL_ERROR "${ZUMREK_RELEASE_PUBLIC_KEY_FILE} must be 113 characters (an Ed25519 key), not ${_zumrek_release_pem_len}")
endif()
if(NOT ZUMREK_RELEASE_HOST MATCHES "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]+)?$")
  message(FATAL_ERROR "ZUMREK_RELEASE_HOST must be a host name with an optional port, not '${ZUMREK_RELEASE_HOST}'")
endif()

if(ZUMREK_FLAVOUR STREQUAL "dev")
  set(ZUMREK_DEV_OVERRIDES true)
else()
  set(ZUMREK_DEV_OVERRIDES false)
endif()
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/zumrek/release_trust.h" @ONLY CONTENT [==[
#pragma once
// Generated from cmake/trust/release.cmake: the release key and host this build trusts.
namespace zumrek::trust {

inline constexpr char release_public_key_pem[] = R"pem(@_zumrek_release_pem@)pem";
inline constexpr char release_host[] = "@ZUMREK_RELEASE_HOST@";
// Whether ZUMREK_DEV_RELEASE_HOST and ZUMREK_DEV_CA_FILE are read (dev flavour only).
inline constexpr bool dev_overrides = @ZUMREK_DEV_OVERRIDES@;

}  // namespace zumrek::trust
]==])

# The signing half, for tests and tools of a dev build only; a release build has none.
if(ZUMREK_FLAVOUR STREQUAL "dev")
  set(_zumrek_dev_private "${CMAKE_SOURCE_DIR}/dev/release-key.pem")
else()
  set(_zumrek_dev_private "")
endif()
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/zumrek/dev_signing_key.h" @ONLY CONTENT [==[
#pragma once
// Generated: where the development signing key lies (empty in a release build). Tests and
// tools only; the program never includes this.
namespace zumrek::trust {
inline constexpr char dev_private_key_file[] = "@_zumrek_dev_private@";
}
]==])
