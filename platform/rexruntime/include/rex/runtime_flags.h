// The runtime's own settings, read by the application shell and the renderer.
#pragma once

#include <cstdint>
#include <string>

std::string& FLAGS_game_data_root_storage_();
std::string& FLAGS_user_data_root_storage_();
std::string& FLAGS_update_data_root_storage_();
std::string& FLAGS_cache_root_storage_();
std::string& FLAGS_metadata_root_storage_();
std::string& FLAGS_log_file_storage_();
std::string& FLAGS_log_level_storage_();
std::string& FLAGS_perf_log_csv_storage_();
std::string& FLAGS_texture_path_storage_();
std::string& FLAGS_texture_replacement_storage_();

extern bool FLAGS_log_verbose;
extern bool FLAGS_tracy_enable;
extern bool FLAGS_fullscreen;
extern bool FLAGS_vsync;
// Test switch: the Direct3D 12 presenter reports its device as lost at this refresh (1 is the
// first) and at every refresh after it; 0 or below never.
extern int32_t FLAGS_d3d12_test_device_lost_at;
extern int32_t FLAGS_rexcrt_heap_size_mb;
extern double FLAGS_video_mode_refresh_rate;
