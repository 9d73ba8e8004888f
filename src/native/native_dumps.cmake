# Frame dumps: the dump-frame state with its trigger file, the readbacks of a dump frame and
# their PPM files, the draw lines and state dumps, and the raw textures, with their tests.
target_sources(tarnwell_native PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/dump_images.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/dump_lines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/dump_swap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/dump_textures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/frame_dump.cpp)

tw_add_native_test(native_dump_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/dump_lines_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/frame_dump_test.cpp
  LIBS tarnwell_native rexruntime_test_support)

tw_add_native_test(native_dump_device_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/context_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/frame_dump_device_test.cpp
  LIBS tarnwell_native rexruntime_test_support)
