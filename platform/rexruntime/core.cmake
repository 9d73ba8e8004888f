# Sources and tests of the runtime's core services.
find_package(spdlog REQUIRED)
find_package(tomlplusplus REQUIRED)
find_package(Threads REQUIRED)

target_sources(rexruntimerd PRIVATE
  src/core/byte_order.cpp
  src/core/chrono_thread.cpp
  src/core/config_file.cpp
  src/core/cpu_features.cpp
  src/core/crash.cpp
  src/core/cvar.cpp
  src/core/cvar_entries.cpp
  src/core/exports.cpp
  src/core/filesystem.cpp
  src/core/function_dispatcher.cpp
  src/core/guest_access_check.cpp
  src/core/kernel.cpp
  src/core/kernel_objects.cpp
  src/core/log_file_open.cpp
  src/core/logging.cpp
  src/core/memory.cpp
  src/core/mmio_handler.cpp
  src/core/open_for_writing.cpp
  src/core/perf.cpp
  src/core/runtime.cpp
  src/core/runtime_flags.cpp
  src/core/stats.cpp
  src/core/thread_info.cpp
  src/core/write_watch.cpp
  src/core/xam_exports.cpp
  src/core/xex_header.cpp
  src/core/xthread.cpp)
target_include_directories(rexruntimerd PRIVATE src)
target_link_libraries(rexruntimerd PUBLIC spdlog::spdlog tarnwell_fmt Threads::Threads
  rex_file_ops PRIVATE tomlplusplus::tomlplusplus rex_toml_key_depth rex_toml_settings
    tarnwell_process_reset)

# Test support shared by the runtime's and the guest module's tests.
add_library(rexruntime_test_support INTERFACE)
target_include_directories(rexruntime_test_support INTERFACE tests/support)
target_link_libraries(rexruntime_test_support INTERFACE rexruntimerd spdlog::spdlog)

tw_add_native_test(rexruntime_core_tests
  SOURCES
    tests/core/byte_order_test.cpp
    tests/core/cvar_test.cpp
    tests/core/exports_test.cpp
    tests/core/guest_access_check_test.cpp
    tests/core/logging_test.cpp
    tests/core/memory_test.cpp
    tests/core/perf_test.cpp
    tests/core/runtime_test.cpp
    tests/core/xam_exports_test.cpp
    tests/core/thread_info_test.cpp
  LIBS tarnwell_reset_before_each_test rexruntimerd rexruntime_test_support)
