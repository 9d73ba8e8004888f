# Test harness of the Windows tree: executables run under wine64 in a prefix
# that belongs to this build tree, so ctest runs them like native tests.

set(TW_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/cmake/wine-run;${TW_WINEPREFIX}")

# GoogleTest built from Debian's sources with the cross compiler.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The Wine tests run in lanes side by side: scripts/test runs each lane as a ctest run of its own,
# on a display of its own, its tests one at a time (RUN_SERIAL) in a Wine prefix of its own, so
# that no test sees another lane's windows or Wine processes. Tests that read the screen or move
# the pointer stay in the default lane (no label, the prefix TW_WINEPREFIX); a test in lane
# <name> carries the label wine_lane_<name> and runs in the prefix TW_WINEPREFIX-<name>.
function(tw_wine_lane_prefix lane out_var)
  set(${out_var} "${TW_WINEPREFIX}-${lane}" PARENT_SCOPE)
endfunction()
function(tw_set_wine_lane test lane)
  set_property(TEST ${test} APPEND PROPERTY LABELS wine_lane_${lane})
endfunction()

# tw_add_wine_test(<target> SOURCES ... LIBS ... [LANE <name>]): a GoogleTest executable run
# as one ctest entry under Wine (one Wine start per executable, not per case),
# its tests in a shuffled order of a new seed each run (GoogleTest prints the
# seed; GTEST_RANDOM_SEED in the environment repeats one), so that no test
# depends on what ran before it in the process.
# The entries of a lane run one at a time: they share one display, and tests that move
# the real pointer or read the screen would see each other's windows.
function(tw_add_wine_test target)
  cmake_parse_arguments(ARG "" "LANE" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  tw_target_defaults(${target})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} gtest gtest_main)
  add_test(NAME ${target} COMMAND ${target} --gtest_shuffle)
  set_tests_properties(${target} PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
  if(ARG_LANE)
    tw_wine_lane_prefix(${ARG_LANE} prefix)
    set_target_properties(${target} PROPERTIES
      CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/cmake/wine-run;${prefix}")
    tw_set_wine_lane(${target} ${ARG_LANE})
  endif()
endfunction()
