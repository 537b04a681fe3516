# Compiler flags shared by every target, and the helpers that declare tests.

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wno-missing-field-initializers)
if(KX_WERROR)
  add_compile_options(-Werror)
endif()
if(KX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
option(KX_TSAN "Build with ThreadSanitizer (only the tests labelled tsan)" OFF)
if(KX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# kx_add_test(NAME name LABEL unit|sim|gui|slow|tsan SOURCES ... LIBS ... [TIMEOUT s]
#             [SCREEN WxHxD] [WRAPPER command ...])
# A gui test runs under xvfb-run with a screen of its own, 1920x1080x24 unless SCREEN gives
# another, inside WRAPPER when given (a command that runs the test with its arguments, such as a
# private session bus).
# One GoogleTest executable, linked with the shared scaffolding (tests/support) and run with a
# scratch home and cache folder of its own (tests/support/scratch_home.cpp); each test case
# becomes a ctest test with the label (and nosan when it skips itself under the sanitizers,
# tests/support/sanitizer_skip.h). A tsan test (threads under stress) runs serially in the
# normal build and is the only test of the ThreadSanitizer build.
function(kx_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT;SCREEN" "SOURCES;LIBS;WRAPPER" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_SCREEN)
    set(T_SCREEN 1920x1080x24)
  endif()
  # The sanitizer build runs the unit tests only.
  if(KX_SANITIZE AND NOT T_LABEL STREQUAL "unit")
    return()
  endif()
  if(KX_TSAN AND NOT T_LABEL STREQUAL "tsan")
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} kx_test_support kx_scratch_home GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  # The sanitizer build makes only what the unit tests need (target kx_unit_tests); a unit
  # test that runs one of the programs names it with add_dependencies.
  if(T_LABEL STREQUAL "unit")
    if(NOT TARGET kx_unit_tests)
      add_custom_target(kx_unit_tests)
    endif()
    add_dependencies(kx_unit_tests ${T_NAME})
  endif()
  # GUI tests run (and are listed) inside their own Xvfb server.
  if(T_LABEL STREQUAL "gui")
    set_property(TARGET ${T_NAME} PROPERTY CROSSCOMPILING_EMULATOR
      xvfb-run -a -s "-screen 0 ${T_SCREEN}" ${T_WRAPPER})
  endif()
  set(props LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
  if(NOT T_LABEL STREQUAL "unit")
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
  # The tests that skip themselves under the sanitizers also carry the label nosan, found in the
  # sources each time ctest reads the tests (cmake/KxSanitizerSkips.cmake).
  set(sources)
  foreach(source IN LISTS T_SOURCES)
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${source})
  endforeach()
  set(skips ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_sanitizer_skips.cmake)
  file(WRITE ${skips}
    "set(KX_SKIP_SOURCES \"${sources}\")\n"
    "set(KX_SKIP_TESTS \"\${${T_NAME}_TESTS}\")\n"
    "set(KX_SKIP_LABEL ${T_LABEL})\n"
    "include(${CMAKE_SOURCE_DIR}/cmake/KxSanitizerSkips.cmake)\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${skips})
endfunction()

# The fuzz build instruments every library for coverage; only fuzz targets link libFuzzer.
if(KX_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# A program the build runs itself (make_artwork) is instrumented like everything else in the
# sanitizer and fuzz builds; its leak report leaves out what tests/lsan.supp names, as the tests'
# reports do (fontconfig's per-process cache would otherwise fail the build step).
set(KX_RUN_BUILT_TOOL)
if(KX_SANITIZE OR KX_FUZZ)
  set(KX_RUN_BUILT_TOOL ${CMAKE_COMMAND} -E env LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp)
endif()
