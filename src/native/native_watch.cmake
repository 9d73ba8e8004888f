# The renderer's page watch and texture eviction, its frame statistics and GPU markers, with their
# tests (the page watch on the Direct3D 12 device and the runtime's write watch).
target_sources(tarnwell_native PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/eviction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/frame_stats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/gpu_marker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/page_invalidation.cpp)

tw_add_native_test(native_watch_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/context_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/eviction_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/frame_stats_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/gpu_marker_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/page_invalidation_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/texture_device_fixture.cpp
  LIBS tarnwell_reset_before_each_test tarnwell_native rexruntime_test_support)
