# Guest textures: their records, host copies, page watch and upload (with the replacement
# step), with their tests on the Direct3D 12 device.
target_sources(tarnwell_native PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/texture_formats.cpp)

tw_add_native_test(native_texture_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/texture_records_test.cpp
  LIBS tarnwell_native rexruntime_test_support xxhash)
