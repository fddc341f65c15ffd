# The pins of the older launcher 1.0.75 that the migration takes over: the size and SHA-256 of
# its Zumrek.exe and the SHA-256 of its package as the older installer wrote it into the receipt.
# A dev build takes those of the testkit's fixture older launcher.
if(ZUMREK_FLAVOUR STREQUAL "dev")
  include(${CMAKE_SOURCE_DIR}/dev/old-launcher-1.0.75.cmake)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/dev/old-launcher-1.0.75.cmake")
endif()
zumrek_trust_input(ZUMREK_OLD_LAUNCHER_SIZE "${ZUMREK_DEV_OLD_LAUNCHER_SIZE}"
  "Byte size of Zumrek.exe of the launcher 1.0.75")
zumrek_trust_input(ZUMREK_OLD_LAUNCHER_SHA256 "${ZUMREK_DEV_OLD_LAUNCHER_SHA256}"
  "SHA-256 of Zumrek.exe of the launcher 1.0.75, 64 lower-case hexadecimal digits")
zumrek_trust_input(ZUMREK_OLD_PACKAGE_SHA256 "${ZUMREK_DEV_OLD_PACKAGE_SHA256}"
  "SHA-256 of the launcher 1.0.75 package as its receipt gives it, 64 lower-case hexadecimal digits")

# At most 19 digits: every such count fits 64 bits.
if(NOT ZUMREK_OLD_LAUNCHER_SIZE MATCHES "^[1-9][0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?$")
  message(FATAL_ERROR "ZUMREK_OLD_LAUNCHER_SIZE must be a positive byte count, not '${ZUMREK_OLD_LAUNCHER_SIZE}'")
endif()
foreach(_pin ZUMREK_OLD_LAUNCHER_SHA256 ZUMREK_OLD_PACKAGE_SHA256)
  zumrek_require_sha256(${_pin} "${${_pin}}")
endforeach()

file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/zumrek/migration_trust.h" @ONLY CONTENT [==[
#pragma once
// Generated from cmake/trust/migration.cmake: the pins of the older launcher 1.0.75.
#include <cstdint>

namespace zumrek::trust {

inline constexpr std::uint64_t old_launcher_size = @ZUMREK_OLD_LAUNCHER_SIZE@ull;
inline constexpr char old_launcher_sha256[] = "@ZUMREK_OLD_LAUNCHER_SHA256@";
inline constexpr char old_package_sha256[] = "@ZUMREK_OLD_PACKAGE_SHA256@";

}  // namespace zumrek::trust
]==])
