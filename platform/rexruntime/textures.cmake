# Sources, tests and benchmark of the runtime's Xenos texture helpers: format
# table, fetch-constant decoding, guest layout, untiling and endian swaps.
target_sources(rexruntimerd PRIVATE
  src/graphics/format_info.cpp
  src/graphics/texture_conversion.cpp
  src/graphics/texture_info.cpp
  src/graphics/texture_util.cpp)

tw_add_native_test(rexruntime_texture_tests
  SOURCES
    tests/graphics/texture_info_test.cpp
    tests/graphics/texture_conversion_test.cpp
  LIBS rexruntimerd)

# Untiling and byte-swap throughput against memcpy (scripts/bench-untile).
add_executable(rexruntime_untile_bench tests/graphics/untile_bench.cpp)
tw_target_defaults(rexruntime_untile_bench)
target_link_libraries(rexruntime_untile_bench PRIVATE rexruntimerd rexruntime_test_support)
