# Sources and tests of Direct3D 12 on this platform: DirectX-Headers over vkd3d 1.2, and DXGI's
# adapters from Vulkan.
target_sources(rexruntimerd PRIVATE
  src/ui/d3d12/d3d12_platform.cpp
  src/ui/d3d12/d3d12_provider.cpp
  src/ui/d3d12/d3d12_presenter.cpp
  src/ui/d3d12/d3d_compile.cpp
  src/ui/d3d12/dxgi.cpp
  src/ui/d3d12/stage_limits.cpp)
target_include_directories(rexruntimerd PUBLIC /usr/include/wsl/stubs /usr/include/directx)
target_link_libraries(rexruntimerd PUBLIC vkd3d-utils vkd3d vulkan DirectX-Guids)

tw_add_native_test(rexruntime_d3d12_tests
  SOURCES
    tests/d3d12/d3d12_api_test.cpp
    tests/d3d12/d3d12_presenter_test.cpp
    tests/ui/test_display.cpp
    tests/d3d12/d3d_compile_test.cpp
    tests/d3d12/dxgi_test.cpp
  LIBS tarnwell_reset_before_each_test rexruntimerd rexruntime_test_support)
tw_add_hlsl(rexruntime_d3d12_tests tests/d3d12/test_shaders.hlsl
  NAMESPACE rex::ui::d3d12::testing SYMBOL kTestShadersHlsl ENTRIES VSMain:vs_5_0 PSMain:ps_5_0)

# The presentation floor of scripts/bench-demo: the presenter and a window showing one unchanging
# guest output at 60 frames per second.
add_executable(present_floor_bench tests/d3d12/present_floor_bench.cpp)
tw_target_defaults(present_floor_bench)
target_link_libraries(present_floor_bench PRIVATE rexruntimerd)
