# The renderer's CPU texture decoders and texture replacement (PNG files standing in for the
# game's textures), with their tests and the decode benchmark (scripts/bench-decode). The
# replacement's fuzz target builds on its own with clang (tests/fuzz, scripts/fuzz-texrep).
find_package(PNG REQUIRED)

# The PNG reader, a library of its own for the demo's screenshot check too.
add_library(tw_png_decode STATIC ${CMAKE_CURRENT_LIST_DIR}/native_texrep/png_decode.cpp)
tw_target_defaults(tw_png_decode)
target_include_directories(tw_png_decode PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tw_png_decode PRIVATE PNG::PNG)

target_sources(tarnwell_native PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/replacement_lookup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/texture_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_texrep/replacement_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_texrep/replacement_folder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_texrep/replacement_image.cpp)
target_link_libraries(tarnwell_native PRIVATE tw_png_decode xxhash)

# The prompt-overlay test draws its overlays with the launcher's own atlas table and geometry.
tw_add_native_test(native_texrep_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/png_decode_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/png_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/replacement_lookup_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/texrep_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/texture_decode_test.cpp
  LIBS tarnwell_reset_before_each_test tarnwell_native rexruntime_test_support PNG::PNG xxhash
    launcher_core)

add_executable(native_decode_bench ${CMAKE_CURRENT_LIST_DIR}/tests/texture_decode_bench.cpp)
tw_target_defaults(native_decode_bench)
target_link_libraries(native_decode_bench PRIVATE tarnwell_native rexruntime_test_support)
