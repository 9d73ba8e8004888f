# The renderer's page watch and texture eviction, with their tests.
target_sources(tarnwell_native PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/eviction.cpp)

tw_add_native_test(native_watch_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/eviction_test.cpp
  LIBS tarnwell_native rexruntime_test_support)
