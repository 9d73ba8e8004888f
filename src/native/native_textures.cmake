# Guest textures: their records, host copies, page watch and upload (with the replacement
# step), with their tests on the Direct3D 12 device.
target_sources(tarnwell_native PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/host_texture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/replacement_upload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/texture_formats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/texture_upload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/texture_watch.cpp)

tw_add_native_test(native_texture_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/context_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/host_texture_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/texture_device_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/texture_records_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/texture_upload_test.cpp
  LIBS tarnwell_reset_before_each_test tarnwell_native rexruntime_test_support xxhash)

# Texture replacement reads its folder once per process: these tests run in a binary of their own.
tw_add_native_test(native_replacement_upload_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/context_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/png_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/replacement_upload_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/texture_device_fixture.cpp
  LIBS tarnwell_reset_before_each_test tarnwell_native rexruntime_test_support PNG::PNG)

# The upload benchmark (scripts/bench-upload): uploads against a memcpy into the upload ring.
add_executable(native_upload_bench ${CMAKE_CURRENT_LIST_DIR}/tests/upload_bench.cpp)
tw_target_defaults(native_upload_bench)
target_link_libraries(native_upload_bench PRIVATE tarnwell_native rexruntime_test_support)
target_include_directories(native_upload_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
