# The native Direct3D 12 renderer (library tarnwell_native): its graphics system with the guest's
# GPU register window, command ring and vertical blank, and the renderer's back end. The
# overrides (native_hooks.cpp) use each region's guest addresses and are compiled into each game
# program's library.
find_package(spdlog REQUIRED)

add_library(tarnwell_native STATIC
  ${CMAKE_CURRENT_LIST_DIR}/native_graphics_system/command_ring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_graphics_system/enabled.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_graphics_system/frame_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_graphics_system/guest_thread_dump.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_graphics_system/native_graphics_system.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_graphics_system/presentation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_graphics_system/register_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_graphics_system/vertical_blank.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_graphics_system/video_mode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_budget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/blit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/blit_pso.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/buffer_upload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/clear.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/debug_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/default_views.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/deferred_release.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/descriptor_heap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/binding_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/descriptor_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/draw_constants.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/draw_execution.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/draw_primitives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/draw_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/format_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/frame_end.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/eviction_pass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/frame_recording.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/gpu_diagnostics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/guest_memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/health_messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/index_lists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/page_watch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/pipeline_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/pipeline_key.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/present_blit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/render_capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/render_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/renderer_counters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/renderer_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/renderer_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/root_signature.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/shader_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/shader_container.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/shaders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/skip_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/surface_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/texture_objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/upload_ring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_renderer/vertex_declaration.cpp)
tw_target_defaults(tarnwell_native)
target_include_directories(tarnwell_native PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# The shell's "core" log lines and path texts (rex/core_log.h, rex/path_text.h, header only).
target_include_directories(tarnwell_native PUBLIC ${PROJECT_SOURCE_DIR}/rexkit/include)
target_link_libraries(tarnwell_native PUBLIC rexruntimerd spdlog::spdlog tarnwell_process_reset
  PRIVATE xxhash)
tw_add_hlsl(tarnwell_native ${CMAKE_CURRENT_LIST_DIR}/native_renderer/blit.hlsl
  NAMESPACE tw::native SYMBOL kBlitHlsl
  ENTRIES VSMain:vs_5_0 PSMain:ps_5_0 PSCopy:ps_5_0 PSGammaRamp:ps_5_0 PSCopyTexels:ps_5_0
    PSGammaRampTexels:ps_5_0)

include(${CMAKE_CURRENT_LIST_DIR}/native_texrep.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/native_textures.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/native_targets.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/native_watch.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/native_dumps.cmake)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/tests ${CMAKE_CURRENT_BINARY_DIR}/native_tests)
