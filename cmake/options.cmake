# Options shared by both build trees.

option(TW_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

# tw_target_defaults(<target>): the project's warning level for one target.
# The native tree's targets are listed for its precompiled headers (cmake/precompiled_headers.cmake).
function(tw_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(NOT WIN32)
    set_property(GLOBAL APPEND PROPERTY TW_NATIVE_TARGETS ${target})
  endif()
  if(TW_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# TW_SANITIZE: sanitizers for the whole native tree, as -fsanitize takes them
# ("address,undefined" or "thread"); scripts/sanitize builds one tree of each.
# Optimised lightly with frame pointers, so reports carry whole stacks; the
# debug information is line tables and functions, inlined ones included (-g1),
# which is all the reports and the suppressions name and a third less to
# compile than -g. Undefined behaviour stops the program at its first report.
# Every program is linked with keep_libraries_loaded.cpp (see there).
set(TW_SANITIZE "" CACHE STRING "Sanitizers of the native tree (address,undefined or thread)")
if(TW_SANITIZE AND NOT WIN32)
  add_compile_options(-fsanitize=${TW_SANITIZE} -O1 -g1 -fno-omit-frame-pointer)
  if(TW_SANITIZE MATCHES "undefined")
    # Direct3D 12 comes from vkd3d as COM objects written in C: a call through
    # their interfaces is no C++ dynamic type, and the vptr check would stop
    # at every one.
    add_compile_options(-fno-sanitize-recover=undefined -fno-sanitize=vptr)
  endif()
  add_link_options(-fsanitize=${TW_SANITIZE} -Wl,--export-dynamic-symbol=dlclose)
  add_library(tw_keep_libraries_loaded OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/sanitizers/keep_libraries_loaded.cpp)
  link_libraries(tw_keep_libraries_loaded)
endif()

# The native tests' own XDG runtime folder, which the Vulkan and Mesa loaders
# expect to exist and to be private.
set(TW_TEST_XDG_RUNTIME_DIR "${CMAKE_BINARY_DIR}/xdg-runtime")
file(MAKE_DIRECTORY "${TW_TEST_XDG_RUNTIME_DIR}")
file(CHMOD "${TW_TEST_XDG_RUNTIME_DIR}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# The area of the native tree a test belongs to, by the folder of the file that declares it:
# runtime (platform/rexruntime), guest (platform/guest), shell (rexkit, src/tests/shell) or
# renderer (src/native); empty for the others. The ThreadSanitizer run builds tw_tests_<area>
# and runs ctest -L for the areas of scripts/common.sh's sanitizer_areas.
function(tw_test_area out)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
  set(area "")
  if(folder MATCHES "^platform/rexruntime")
    set(area runtime)
  elseif(folder MATCHES "^platform/guest")
    set(area guest)
  elseif(folder MATCHES "^(rexkit|src/tests/shell)")
    set(area shell)
  elseif(folder MATCHES "^src/native")
    set(area renderer)
  endif()
  set(${out} "${area}" PARENT_SCOPE)
endfunction()

# The seed of the shuffled whole-program runs whose order is the same in every run.
set(TW_TEST_FIXED_SEED 1)

# The shuffled runs go through every test this many times in one process, each time in another
# order: state that a test leaves behind and the reset misses fails the second time at the latest.
set(TW_TEST_SHUFFLED_REPEAT 3)

# tw_add_whole_test(<target> <test properties>...): two more ctest entries for a GoogleTest
# executable, each running all of its tests in one process in a shuffled order: <target>.whole
# once with TW_TEST_FIXED_SEED, <target>.shuffled TW_TEST_SHUFFLED_REPEAT times from a new seed
# each run (GoogleTest prints the seed; GTEST_RANDOM_SEED in the environment repeats one). A test
# that passes alone but fails after another, on process-wide state left behind, fails them. They
# carry the label "whole" too.
# The program joins tw_tests, every test program with what its tests run: the AddressSanitizer
# tree builds that in place of all, which also holds the benchmarks that only the native tree
# needs to build.
function(tw_add_whole_test target)
  cmake_parse_arguments(ARG "" "" "LABELS" ${ARGN})
  if(NOT TARGET tw_tests)
    add_custom_target(tw_tests)
  endif()
  add_dependencies(tw_tests ${target})
  foreach(run whole shuffled)
    if(run STREQUAL "whole")
      set(order --gtest_random_seed=${TW_TEST_FIXED_SEED})
    else()
      set(order --gtest_repeat=${TW_TEST_SHUFFLED_REPEAT})
    endif()
    add_test(NAME ${target}.${run} COMMAND ${target} --gtest_shuffle ${order})
    set_tests_properties(${target}.${run} PROPERTIES ${ARG_UNPARSED_ARGUMENTS}
      LABELS "whole;${ARG_LABELS}")
  endforeach()
endfunction()

# The test programs' own compile options (tw_add_native_test tells why).
function(tw_native_test_compile_options target)
  target_compile_options(${target} PRIVATE -O0 -g1)
endfunction()

# tw_add_native_test(<target> SOURCES ... LIBS ...): a GoogleTest executable
# of the native tree whose cases ctest lists one by one, labelled with its area, and runs whole
# (tw_add_whole_test).
# Its own sources compile at -O0 with line tables only (-g1), in half the time of -O1 -g and in
# 40% less than -O1 in the sanitizer trees; the code they test keeps its tree's flags.
# RUN_ALONE: the tests need the display to themselves (the keyboard focus, say), so ctest runs
# each of them with no other test beside it.
function(tw_add_native_test target)
  cmake_parse_arguments(ARG "RUN_ALONE" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  tw_target_defaults(${target})
  tw_native_test_compile_options(${target})
  set_property(GLOBAL APPEND PROPERTY TW_NATIVE_TEST_TARGETS ${target})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  set(properties ENVIRONMENT "XDG_RUNTIME_DIR=${TW_TEST_XDG_RUNTIME_DIR}")
  if(ARG_RUN_ALONE)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  tw_test_area(area)
  if(area)
    if(NOT TARGET tw_tests_${area})
      add_custom_target(tw_tests_${area})
    endif()
    add_dependencies(tw_tests_${area} ${target})
  endif()
  tw_add_whole_test(${target} ${properties} LABELS ${area})
  if(area)
    list(APPEND properties LABELS ${area})
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()
