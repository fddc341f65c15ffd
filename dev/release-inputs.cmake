# The dev trust inputs given as release inputs, for a release-flavour build that CI compiles
# (cmake -C dev/release-inputs.cmake -DZUMREK_FLAVOUR=release). Such a build trusts only the
# development key and the stand-in pins: it is never shipped.
include(${CMAKE_CURRENT_LIST_DIR}/old-launcher-1.0.75.cmake)
set(ZUMREK_RELEASE_PUBLIC_KEY_FILE "${CMAKE_CURRENT_LIST_DIR}/release-key.pub.pem" CACHE STRING "")
set(ZUMREK_RELEASE_HOST "127.0.0.1:8443" CACHE STRING "")
set(ZUMREK_GTA_PIN_FILE "${CMAKE_CURRENT_LIST_DIR}/gta-pin.json" CACHE STRING "")
set(ZUMREK_GTA_PIN_SHA256_FILE "${CMAKE_CURRENT_LIST_DIR}/gta-pin.json.sha256" CACHE STRING "")
set(ZUMREK_GTA_PIN_SIGNATURE_FILE "${CMAKE_CURRENT_LIST_DIR}/gta-pin.json.sig" CACHE STRING "")
set(ZUMREK_STEAM_API64_SHA256_FILE "${CMAKE_CURRENT_LIST_DIR}/steam_api64.dll.sha256" CACHE STRING "")
set(ZUMREK_OLD_LAUNCHER_SIZE "${ZUMREK_DEV_OLD_LAUNCHER_SIZE}" CACHE STRING "")
set(ZUMREK_OLD_LAUNCHER_SHA256 "${ZUMREK_DEV_OLD_LAUNCHER_SHA256}" CACHE STRING "")
set(ZUMREK_OLD_PACKAGE_SHA256 "${ZUMREK_DEV_OLD_PACKAGE_SHA256}" CACHE STRING "")
