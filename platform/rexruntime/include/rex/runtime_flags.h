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
extern int32_t FLAGS_rexcrt_heap_size_mb;
extern double FLAGS_video_mode_refresh_rate;
