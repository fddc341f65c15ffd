# Trust inputs: the files and values the program trusts. The dev flavour takes them from dev/;
# the release flavour must be given every one of them and refuses to configure otherwise.
# Each input is a cache variable; each file under cmake/trust/ checks its own inputs and writes
# its generated header.

function(zumrek_trust_input name dev_value doc)
  if(ZUMREK_FLAVOUR STREQUAL "dev")
    set(${name} "${dev_value}" CACHE STRING "${doc}")
  else()
    set(${name} "" CACHE STRING "${doc}")
    if("${${name}}" STREQUAL "")
      message(FATAL_ERROR "The release flavour needs ${name} (${doc})")
    endif()
  endif()
endfunction()

# A SHA-256 input: exactly 64 lower-case hexadecimal digits.
function(zumrek_require_sha256 what text)
  string(LENGTH "${text}" _len)
  if(NOT _len EQUAL 64 OR NOT text MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "${what} must hold 64 lower-case hexadecimal digits, not '${text}'")
  endif()
endfunction()

# Inputs are declared in cmake/trust/*.cmake, one file per concern.
file(GLOB _zumrek_trust_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/trust/*.cmake)
foreach(f IN LISTS _zumrek_trust_files)
  include(${f})
endforeach()
