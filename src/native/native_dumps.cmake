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
  LIBS tarnwell_reset_before_each_test tarnwell_native rexruntime_test_support)

# On the device: the readbacks and their files, and a dump frame through the draw and swap
# entries against the draw tests' scene.
tw_add_native_test(native_dump_device_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/context_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/draw_scene.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/dump_swap_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/frame_dump_device_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/texture_device_fixture.cpp
  LIBS tarnwell_reset_before_each_test tarnwell_native rexruntime_test_support tw_shader_container)
tw_add_hlsl(native_dump_device_tests ${CMAKE_CURRENT_LIST_DIR}/tests/draw_scene.hlsl
  NAMESPACE tw::native::testing SYMBOL kDrawSceneHlsl
  ENTRIES VSMain:vs_5_0 VSQuad:vs_5_0 PSMain:ps_5_0 PSTexture:ps_5_0)
