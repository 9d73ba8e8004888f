# What every libFuzzer project of the repository shares (the folders named fuzz, each
# built on its own with clang so that the g++ trees never see the fuzzer flags; scripts/test
# builds every one of them and runs each fuzzer for a fixed number of inputs, the scripts/fuzz-*
# scripts for as long as they are told). Included by the project's CMakeLists.txt after
# project().
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "the fuzz targets need clang (CXX=clang++)")
endif()
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
enable_testing()
# A clone elsewhere builds the same bytes: the source paths that the programs carry are relative
# to the build folder (cmake/fuzz-compile), and so is the folder their debug information names.
# The lengths of the texts move the addresses of the program's other data, and the fuzzer's
# names of the functions it reaches (read from the debug information) the addresses of what
# it allocates after them; the fuzzer's compares see those values.
get_filename_component(TW_FUZZ_REPO_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/fuzz-compile ${TW_FUZZ_REPO_ROOT})
add_compile_options(-ffile-compilation-dir=.)

# The seed corpora, one folder each, written at build time; libFuzzer adds what it finds.
set(TW_FUZZ_CORPORA ${CMAKE_BINARY_DIR}/corpus)
set(TW_FUZZ_RUNNER ${CMAKE_CURRENT_LIST_DIR}/run-fuzzer)

# tw_add_fuzz_seeds(<target> CORPORA <name>... COMMAND <command>... [COMMAND ...]
#                   [DEPENDS <target>...]): writes the named corpora (folders under
# TW_FUZZ_CORPORA, made empty before) by running the commands once, when the project is built.
function(tw_add_fuzz_seeds target)
  set(corpora "")
  set(commands "")
  set(depends "")
  set(mode "")
  foreach(word ${ARGN})
    if(word MATCHES "^(CORPORA|COMMAND|DEPENDS)$")
      set(mode ${word})
      if(word STREQUAL "COMMAND")
        list(APPEND commands COMMAND)
      endif()
    elseif(mode STREQUAL "CORPORA")
      list(APPEND corpora ${TW_FUZZ_CORPORA}/${word})
    elseif(mode STREQUAL "COMMAND")
      list(APPEND commands ${word})
    elseif(mode STREQUAL "DEPENDS")
      list(APPEND depends ${word})
    endif()
  endforeach()
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${corpora}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${corpora}
    ${commands}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${depends}
    COMMENT "Writing the seed corpora of ${target}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${stamp})
endfunction()

# tw_add_fuzzer(<target> SOURCES ... CORPUS <name> MAX_LEN <bytes> RUNS <count> [LIBS ...]
#               [INCLUDES ...]): a libFuzzer target under AddressSanitizer and
# UndefinedBehaviorSanitizer, and its ctest entry, which runs it on its corpus: <count> inputs
# from a fixed seed, or for TW_FUZZ_SECONDS from a new seed when the environment sets it
# (cmake/run-fuzzer).
# Every target of the project named *_fuzzer must be made here, so that none goes unrun.
function(tw_add_fuzzer target)
  cmake_parse_arguments(ARG "" "CORPUS;MAX_LEN;RUNS" "SOURCES;LIBS;INCLUDES" ${ARGN})
  if(NOT ARG_RUNS)
    message(FATAL_ERROR "${target}: RUNS, the inputs of its fixed run, is missing")
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${ARG_INCLUDES})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined -g -O1)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  add_test(NAME ${target} COMMAND ${TW_FUZZ_RUNNER} $<TARGET_FILE:${target}> ${ARG_MAX_LEN}
    ${ARG_RUNS} ${CMAKE_BINARY_DIR}/artifacts/${target}- ${TW_FUZZ_CORPORA}/${ARG_CORPUS})
  set_property(GLOBAL APPEND PROPERTY TW_FUZZERS ${target})
endfunction()

# At the end of the project: a *_fuzzer target made some other way fails the configuration.
function(tw_check_fuzzers)
  get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(fuzzers GLOBAL PROPERTY TW_FUZZERS)
  foreach(target ${targets})
    if(target MATCHES "_fuzzer$" AND NOT target IN_LIST fuzzers)
      message(FATAL_ERROR "${target} is not made with tw_add_fuzzer, so no test runs it")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tw_check_fuzzers)
