# Sources and tests of the runtime's window, input and graphics services.
find_package(SDL2 REQUIRED)
find_package(OpenGL REQUIRED)
find_package(Freetype REQUIRED)
find_package(X11 REQUIRED)
find_library(TW_IMGUI_LIBRARY imgui REQUIRED)
find_library(TW_STB_LIBRARY stb REQUIRED)

target_sources(rexruntimerd PRIVATE
  src/ui/windowed_app_context.cpp
  src/ui/sdl_windowed_app_context.cpp
  src/ui/x11_error_filter.cpp
  src/ui/display_presence.cpp
  src/ui/glx_error_catch.cpp
  src/ui/window.cpp
  src/ui/presenter.cpp
  src/ui/imgui_drawer.cpp
  src/ui/imgui_dialog.cpp
  src/ui/keybinds.cpp
  src/ui/simple_message_box.cpp
  src/ui/file_picker.cpp
  src/ui/console_dialog.cpp
  src/ui/debug_overlay_dialog.cpp
  src/ui/settings_dialog.cpp
  src/ui/achievements_overlay_dialog.cpp
  src/ui/achievement_toast_dialog.cpp
  src/ui/pso_compile_indicator_dialog.cpp
  src/ui/shader_compile_dialog.cpp
  src/graphics/opengl_provider.cpp
  src/graphics/pso_compile_indicator.cpp
  src/graphics/xenos_graphics_system.cpp
  src/graphics/gpu_plugin.cpp
  src/input/input_types.cpp
  src/input/input.cpp
  src/input/mnk.cpp
  src/input/input_system.cpp
)
target_include_directories(rexruntimerd PUBLIC /usr/include/imgui)
target_compile_definitions(rexruntimerd PRIVATE GL_GLEXT_PROTOTYPES)
target_link_libraries(rexruntimerd PUBLIC
  ${TW_IMGUI_LIBRARY} ${TW_STB_LIBRARY} Freetype::Freetype SDL2::SDL2 OpenGL::GL ${CMAKE_DL_LIBS})
target_link_libraries(rexruntimerd PRIVATE X11::X11)

# A connection of the tests' own to the display, every round trip on it bounded, for the tests
# that reach the windows other code or other programs show.
add_library(rexruntime_test_display STATIC tests/support/display_connection.cpp)
tw_target_defaults(rexruntime_test_display)
target_include_directories(rexruntime_test_display PUBLIC tests/support)
target_link_libraries(rexruntime_test_display PRIVATE X11::xcb)

tw_add_native_test(rexruntime_ui_tests
  SOURCES
    tests/ui/test_display.cpp
    tests/ui/x11_messages.cpp
    tests/ui/app_context_test.cpp
    tests/ui/window_test.cpp
    tests/ui/imgui_drawer_test.cpp
    tests/ui/keybinds_test.cpp
    tests/ui/xenos_test.cpp
    tests/ui/input_test.cpp
    tests/ui/message_box_test.cpp
  LIBS rexruntimerd rexruntime_test_support rexruntime_test_display X11)
target_compile_definitions(rexruntime_ui_tests PRIVATE GL_GLEXT_PROTOTYPES)

# The typed path needs the picker's field to keep the keyboard: a window that another test opens
# on the same display can take the application's focus from it.
tw_add_native_test(rexruntime_file_picker_tests RUN_ALONE
  SOURCES
    tests/ui/test_display.cpp
    tests/ui/file_picker_test.cpp
  LIBS rexruntimerd)
