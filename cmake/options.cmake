# Options shared by both build trees.

option(TW_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

# tw_target_defaults(<target>): the project's warning level for one target.
function(tw_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(TW_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The native tests' own XDG runtime folder, which the Vulkan and Mesa loaders
# expect to exist and to be private.
set(TW_TEST_XDG_RUNTIME_DIR "${CMAKE_BINARY_DIR}/xdg-runtime")
file(MAKE_DIRECTORY "${TW_TEST_XDG_RUNTIME_DIR}")
file(CHMOD "${TW_TEST_XDG_RUNTIME_DIR}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# tw_add_native_test(<target> SOURCES ... LIBS ...): a GoogleTest executable
# of the native tree whose cases ctest lists one by one.
function(tw_add_native_test target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  tw_target_defaults(${target})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "XDG_RUNTIME_DIR=${TW_TEST_XDG_RUNTIME_DIR}")
endfunction()
