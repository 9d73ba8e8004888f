# The renderer's CPU texture decoders and texture replacement (PNG files standing in for the
# game's textures), with their tests and the decode benchmark (scripts/bench-decode).
target_sources(tarnwell_native PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/texture_decode.cpp)

tw_add_native_test(native_texrep_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/texture_decode_test.cpp
  LIBS tarnwell_native rexruntime_test_support)

add_executable(native_decode_bench ${CMAKE_CURRENT_LIST_DIR}/tests/texture_decode_bench.cpp)
tw_target_defaults(native_decode_bench)
target_link_libraries(native_decode_bench PRIVATE tarnwell_native)
