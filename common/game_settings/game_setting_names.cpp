/*
 * Keeps one compile-time table of names and answers from it in two ways: the whole list as a view,
 * or a yes or no for a single name. Both functions read the same constant array, which lasts as
 * long as the program, so the returned span stays valid and calls need no order.
 */
#include "game_setting_names.h"

#include <algorithm>
#include <iterator>

namespace tarnwell {
namespace {

// The names as the game's sources register them; src/tests/shell checks that the list follows
// them. Kept in byte order for the binary search.
constexpr std::string_view kNames[] = {
    "cache_root",
    "d3d12_test_device_lost_at",
    "fullscreen",
    "game_data_root",
    "gpu_plugin",
    "guest_demo_car_hold",
    "guest_demo_frames",
    "log_file",
    "log_level",
    "log_verbose",
    "metadata_root",
    "perf_log_csv",
    "rexcrt_heap_size_mb",
    "texture_path",
    "texture_replacement",
    "tracy_enable",
    "tw_60fps",
    "tw_60fps_effect_step",
    "tw_60fps_even_pacing",
    "tw_60fps_integer_tick",
    "tw_60fps_stats",
    "tw_60fps_tick_max",
    "tw_60fps_tick_min",
    "tw_audio_cue_log",
    "tw_d3d12_gpu_validation",
    "tw_draw_mix_log",
    "tw_guest_stack_scale",
    "tw_keyboard_driving",
    "tw_mouse_camera",
    "tw_mouse_camera_car_hold_ms",
    "tw_mouse_camera_car_look",
    "tw_mouse_camera_catchup",
    "tw_mouse_camera_direct",
    "tw_mouse_camera_hold_ms",
    "tw_mouse_camera_invert_y",
    "tw_mouse_camera_log",
    "tw_mouse_camera_sensitivity",
    "tw_mouse_camera_trace",
    "tw_native_7e3_alpha",
    "tw_native_7e3_resolve",
    "tw_native_dump_all",
    "tw_native_dump_frame",
    "tw_native_dump_ps",
    "tw_native_edram_alias",
    "tw_native_gamma_ramp",
    "tw_native_gpu_markers",
    "tw_native_no_alphatest",
    "tw_native_perf_threads",
    "tw_native_render",
    "tw_native_resolve_alias",
    "tw_native_scale",
    "tw_native_stats_frames",
    "tw_native_test_gpu_loss_frame",
    "tw_native_texture_evict",
    "tw_native_texture_idle_seconds",
    "tw_native_thread_dump_at",
    "tw_native_trace",
    "tw_pad_layout",
    "tw_pad_layout_log",
    "tw_pad_layout_vehicle_ms",
    "tw_physx_log",
    "tw_save_error_remap",
    "tw_skip_intro",
    "tw_title_block",
    "tw_title_state_log",
    "update_data_root",
    "user_data_root",
    "video_mode_refresh_rate",
    "vsync",
};

// A name added out of order stops the build; at run time the binary search could miss names that
// are present. Digits sort before letters, so "tw_native_7e3_resolve" stands before
// "tw_native_dump_all".
static_assert(std::ranges::is_sorted(kNames));
// Comparing neighbours is enough to find every duplicate, because sorting puts equal names side by
// side; reaching the end means there were none.
static_assert(std::ranges::adjacent_find(kNames) == std::end(kNames));

}  // namespace

std::span<const std::string_view> GameSettingNames() { return kNames; }

// Matches whole names with case kept: "vsync" is found, while "VSync", "tw_60" and an empty name
// are not.
bool IsGameSettingName(std::string_view name) { return std::ranges::binary_search(kNames, name); }

}  // namespace tarnwell
