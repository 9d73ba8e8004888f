# Use of the native tree's precompiled headers (common/precompiled_headers).

# tw_use_precompiled_headers(<target> code|tests): the target's C++ files start from that set.
# The target must link spdlog, whose definitions the set was built with; GCC ignores a
# precompiled header built with other definitions (CMake's -Winvalid-pch says so) and parses
# its headers instead.
function(tw_use_precompiled_headers target kind)
  target_precompile_headers(${target} REUSE_FROM tw_pch_${kind})
endfunction()

# Whether the target links spdlog::spdlog, directly or through the project's libraries.
function(tw_links_spdlog target out)
  set(queue ${target})
  set(seen "")
  set(found FALSE)
  while(queue)
    list(POP_FRONT queue name)
    if(name STREQUAL "spdlog::spdlog")
      set(found TRUE)
      break()
    endif()
    if(name IN_LIST seen OR NOT TARGET ${name})
      continue()
    endif()
    list(APPEND seen ${name})
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(libraries ${name} ${property})
      if(libraries)
        list(APPEND queue ${libraries})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Every target of the native tree that links spdlog takes a set: the test programs of
# tw_add_native_test the tests' set, the others that of the code. Called once every target is
# defined.
function(tw_precompile_native_targets)
  get_property(targets GLOBAL PROPERTY TW_NATIVE_TARGETS)
  get_property(tests GLOBAL PROPERTY TW_NATIVE_TEST_TARGETS)
  foreach(target ${targets})
    tw_links_spdlog(${target} links)
    if(NOT links)
      continue()
    endif()
    if(target IN_LIST tests)
      tw_use_precompiled_headers(${target} tests)
    else()
      tw_use_precompiled_headers(${target} code)
    endif()
  endforeach()
endfunction()
