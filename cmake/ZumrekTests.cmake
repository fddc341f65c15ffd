include(GoogleTest OPTIONAL)

# One test executable per *_test.cpp file, so a test file builds and fails on its own.
# zumrek_add_test_dir(<label> <libraries...>)
function(zumrek_add_test_dir label)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(name ${src} NAME_WE)
    set(target ${label}_${name})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
      ZUMREK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZUMREK_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${label}
      TEST_PREFIX "${label}.")
  endforeach()
endfunction()
