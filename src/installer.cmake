# The game data installer (library tarnwell_installer): disc image reading and
# extraction, the wizard dialog and the relaunch of the matching program.
find_package(spdlog REQUIRED)

add_library(tarnwell_installer STATIC
  ${CMAKE_CURRENT_LIST_DIR}/tarnwell_iso_installer/extraction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tarnwell_iso_installer/install_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tarnwell_iso_installer/release_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tarnwell_iso_installer/relaunch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tarnwell_iso_installer/acquire_wizard_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tarnwell_iso_installer/wizard.cpp
)
tw_target_defaults(tarnwell_installer)
target_include_directories(tarnwell_installer PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# The shell's "core" log lines (rex/core_log.h, header only); rex_app itself
# is not linked.
target_include_directories(tarnwell_installer PRIVATE ${PROJECT_SOURCE_DIR}/rexkit/include)
target_link_libraries(tarnwell_installer PUBLIC rexruntimerd spdlog::spdlog)

tw_add_native_test(tarnwell_installer_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/installer/extraction_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/installer/release_check_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/installer/disc_image_writer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/installer/wizard_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/installer/install_lock_test.cpp
  LIBS tarnwell_installer tw_disc_image_writer_lib rexruntime_test_support tarnwell_standin_xex
)
target_compile_definitions(tarnwell_installer_tests PRIVATE
  TW_DISC_IMAGE_WRITER="$<TARGET_FILE:tw_disc_image_writer>")
add_dependencies(tarnwell_installer_tests tw_disc_image_writer)

add_executable(tw_relaunch_standin ${CMAKE_CURRENT_LIST_DIR}/tests/installer/relaunch_standin.cpp)
tw_target_defaults(tw_relaunch_standin)
tw_add_native_test(tarnwell_installer_relaunch_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/installer/relaunch_test.cpp
  LIBS tarnwell_installer tw_disc_image_writer_lib rexruntime_test_support
)
add_executable(tw_relaunch_driver ${CMAKE_CURRENT_LIST_DIR}/tests/installer/relaunch_driver.cpp)
tw_target_defaults(tw_relaunch_driver)
target_link_libraries(tw_relaunch_driver PRIVATE tarnwell_installer)
target_compile_definitions(tarnwell_installer_relaunch_tests PRIVATE
  TW_RELAUNCH_STANDIN="$<TARGET_FILE:tw_relaunch_standin>"
  TW_RELAUNCH_DRIVER="$<TARGET_FILE:tw_relaunch_driver>")
add_dependencies(tarnwell_installer_relaunch_tests tw_relaunch_standin tw_relaunch_driver)

# The extraction benchmark (scripts/bench-installer runs it; not a test).
add_executable(tarnwell_installer_bench ${CMAKE_CURRENT_LIST_DIR}/tests/installer/extraction_bench.cpp)
tw_target_defaults(tarnwell_installer_bench)
target_link_libraries(tarnwell_installer_bench PRIVATE tarnwell_installer tw_disc_image_writer_lib)

# The kill tests' build of the European game program: the same program with the installer's stop
# hook (TW_TEST_INSTALL_STOP_AT) linked in. Only tests run it; the tarnwell that the demo and a
# release ship has no such hook.
add_executable(tarnwell_install_stop_hook
  ${CMAKE_CURRENT_LIST_DIR}/tarnwell_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/installer/install_stop_hook.cpp)
tw_target_defaults(tarnwell_install_stop_hook)
target_link_libraries(tarnwell_install_stop_hook PRIVATE tarnwell_game)

# The built game program installing a generated image unattended.
tw_add_native_test(tarnwell_installer_program_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/installer/program_install_test.cpp
  LIBS tw_disc_image_writer_lib rexruntime_test_support
)
target_compile_definitions(tarnwell_installer_program_tests PRIVATE
  TW_GAME_PROGRAM="$<TARGET_FILE:tarnwell>"
  TW_GAME_PROGRAM_USA="$<TARGET_FILE:tarnwell_usa>"
  TW_STOP_HOOK_PROGRAM="$<TARGET_FILE:tarnwell_install_stop_hook>"
  TW_MAKE_STANDIN_XEX="$<TARGET_FILE:tw_make_standin_xex>"
  TW_DISC_IMAGE_WRITER="$<TARGET_FILE:tw_disc_image_writer>")
add_dependencies(tarnwell_installer_program_tests tarnwell tarnwell_usa tarnwell_install_stop_hook
  tw_make_standin_xex tw_disc_image_writer)

# Each game program's wizard texts, with that program's game library.
foreach(game tarnwell tarnwell_usa)
  tw_add_native_test(${game}_wizard_text_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/installer/wizard_text_test.cpp
    LIBS tarnwell_reset_before_each_test ${game}_game)
endforeach()
