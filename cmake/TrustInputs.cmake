# Trust inputs: the files and values the program trusts. The dev flavour takes them from dev/;
# the release flavour must be given every one of them and refuses to configure otherwise.
# Each input is a cache variable; zumrek_trust_input() checks it and records it for the
# generated header core/generated/trust_inputs.h.
set(ZUMREK_TRUST_DEFINES "")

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

# Inputs are declared in cmake/trust/*.cmake, one file per concern.
file(GLOB _zumrek_trust_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/trust/*.cmake)
foreach(f IN LISTS _zumrek_trust_files)
  include(${f})
endforeach()
