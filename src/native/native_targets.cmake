# Render targets, resolves and EDRAM aliasing: target binding, the resolve copy with its
# destination and clears, EDRAM tile sharing, the resolve target map; their tests on the
# Direct3D 12 device.
target_sources(tarnwell_native PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/edram_alias.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/edram_tiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/render_targets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/resolve.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/resolve_destination.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/resolve_plan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/resolved_alias.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/target_geometry.cpp)

tw_add_native_test(native_target_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/context_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/edram_tiles_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/resolve_destination_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/resolve_plan_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/resolve_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/target_geometry_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/texture_device_fixture.cpp
  LIBS tarnwell_reset_before_each_test tarnwell_native rexruntime_test_support)
