# Read by ctest after a test program's discovered tests (kx_add_test): gives the label nosan, on
# top of the program's own label, to every discovered test whose body calls
# KX_SKIP_UNDER_SANITIZERS (tests/support/sanitizer_skip.h). The sources are read when ctest
# runs, so a test that starts or stops calling it needs no new cmake run.
#
# Input: KX_SKIP_SOURCES (the program's sources, absolute), KX_SKIP_TESTS (the discovered test
# names), KX_SKIP_LABEL (the program's label).
cmake_policy(PUSH)
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)
set(kx_skipping)
foreach(source IN LISTS KX_SKIP_SOURCES)
  if(NOT EXISTS "${source}")
    continue()
  endif()
  # Only the lines that open a test and the lines that call the skip.
  file(STRINGS "${source}" kx_lines REGEX "^TEST|KX_SKIP_UNDER_SANITIZERS\\(")
  set(kx_current "")
  foreach(kx_line IN LISTS kx_lines)
    if(kx_line MATCHES "^TEST(_F)?\\(([A-Za-z0-9_]+), *([A-Za-z0-9_]+)\\)")
      set(kx_current "${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
    elseif(kx_line MATCHES "^TEST")
      # A test opened in a form not read here: scripts/check_test_runs reports it if it skips.
      set(kx_current "")
    elseif(kx_current AND kx_current IN_LIST KX_SKIP_TESTS)
      list(APPEND kx_skipping "${kx_current}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES kx_skipping)
foreach(kx_test IN LISTS kx_skipping)
  set_tests_properties("${kx_test}" PROPERTIES LABELS "${KX_SKIP_LABEL};nosan")
endforeach()
cmake_policy(POP)
