// The ordered table of every setting the launcher shows or writes.
#include "core/settings_schema.h"

#include <algorithm>
#include <string>
#include <utility>

#include "process_reset.h"

namespace launcher {
namespace {

// The live rows, holding the current values. FindSetting hands out pointers into this vector, so
// rebuilding the table or adding a row can leave such a pointer dangling.
std::vector<SettingEntry> g_schema;
// Empty until SetMonitorSource is called; MonitorChoices then works with no monitors instead of
// calling it.
std::function<std::vector<MonitorEntry>()> g_monitor_source;
// The callback puts both globals back to their empty state. It is defined after them, so they are
// already constructed when it is registered.
const tarnwell::ProcessStateReset reset_schema([] {
  g_schema.clear();
  g_monitor_source = nullptr;
});

// Shared by the built-in table and AddSetting, so both kinds of row are filled alike. The default
// goes straight into `value`, as text whatever the type is. Keys are not checked for duplicates: a
// second row with the same key would be appended, but FindSetting would keep returning the first.
void AddSettingTo(std::vector<SettingEntry>& rows, const char* key, const char* label,
                  SettingTab tab, SettingType type, std::string default_value,
                  std::vector<SettingOption> options, double min, double max,
                  const char* description) {
  SettingEntry entry;
  entry.key = key;
  entry.label = label;
  entry.description = description;
  entry.type = type;
  entry.value = std::move(default_value);
  entry.tab = tab;
  entry.min = min;
  entry.max = max;
  entry.options = std::move(options);
  rows.push_back(std::move(entry));
}

// The rows in table order with their built-in defaults; the `monitor` row
// lists no monitors.
void AppendTableRows(std::vector<SettingEntry>& rows) {
  // Binds the target vector, so that the table below reads as one call per row. The order of the
  // calls is the order of the rows on their page. Bool, Choice and String rows pass 0, 0 as their
  // range, while Int and Float rows pass real bounds.
  const auto add = [&rows](const char* key, const char* label, SettingTab tab, SettingType type,
                           std::string default_value, std::vector<SettingOption> options,
                           double min, double max, const char* description) {
    AddSettingTo(rows, key, label, tab, type, std::move(default_value), std::move(options), min,
                 max, description);
  };
  add("render_target_path_d3d12", "Render Target Path", SettingTab::Graphics, SettingType::Choice,
      "rov",
      {{"rov", "ROV (recommended)"}, {"rtv", "RTV (compatibility)"}, {"", "Auto (SDK default)"}}, 0,
      0, "");
  add("resolution_scale", "Internal Resolution Scale", SettingTab::Graphics, SettingType::Choice,
      "2",
      {{"1", "1x — 1280x720 internal"},
       {"2", "2x — 2560x1440 internal (recommended)"},
       {"3", "3x — 3840x2160 internal"},
       {"4", "4x — 5120x2880 internal (slowest)"}},
      0, 0, "");
  add("native_2x_msaa", "Native 2x MSAA", SettingTab::Graphics, SettingType::Bool, "true", {}, 0, 0,
      "");
  // The stored value is not the filtering factor. From "1" upwards the factor is 2 to the power of
  // (value - 1), so the default "3" is shown as 4x and "5" as 16x; "0" and "-1" are the two
  // special choices.
  add("anisotropic_override", "Anisotropic Filtering", SettingTab::Graphics, SettingType::Choice,
      "3",
      {{"-1", "Game default"},
       {"0", "Off"},
       {"1", "1x"},
       {"2", "2x"},
       {"3", "4x"},
       {"4", "8x"},
       {"5", "16x"}},
      0, 0, "");
  add("swap_post_effect", "Post-process Anti-Aliasing", SettingTab::Graphics, SettingType::Choice,
      "fxaa",
      {{"none", "Off (sharp, more aliasing)"},
       {"fxaa", "FXAA (recommended)"},
       {"fxaa_extreme", "FXAA Extreme (heavier blur, hides specks)"}},
      0, 0, "");
  add("present_effect", "Upscaler / Sharpener", SettingTab::Graphics, SettingType::Choice, "fsr3",
      {{"bilinear", "Bilinear (off)"},
       {"cas", "AMD CAS (sharpening)"},
       {"fsr", "AMD FSR 1 (spatial)"},
       {"fsr2", "AMD FSR 2 (temporal)"},
       {"fsr3", "AMD FSR 3 (temporal+)"}},
      0, 0, "");
  add("present_fsr_quality_mode", "FSR Quality Mode", SettingTab::Graphics, SettingType::Choice,
      "nativeaa",
      {{"auto", "Auto"},
       {"nativeaa", "Native AA"},
       {"quality", "Quality"},
       {"balanced", "Balanced"},
       {"performance", "Performance"},
       {"ultra_performance", "Ultra Performance"}},
      0, 0, "");
  // Float defaults are kept as written, "1.6" or "0.0", because values are text; the range beside
  // them is numeric.
  add("present_fsr_sharpness_reduction", "FSR Softness (0 = sharpest)", SettingTab::Graphics,
      SettingType::Float, "1.6", {}, 0, 2, "");
  add("present_cas_additional_sharpness", "CAS Extra Sharpness", SettingTab::Graphics,
      SettingType::Float, "0.0", {}, 0, 1, "");
  add("present_letterbox", "Preserve Aspect (Letterbox)", SettingTab::Graphics, SettingType::Bool,
      "true", {}, 0, 0, "");
  add("tw_60fps", "60 FPS (community patch)", SettingTab::Graphics, SettingType::Bool, "true", {},
      0, 0, "");
  add("show_shader_compile_indicator", "Shader Compile Indicator", SettingTab::Graphics,
      SettingType::Bool, "true", {}, 0, 0, "");
  add("shader_compile_indicator_verbose", "Shader Indicator: Verbose", SettingTab::Graphics,
      SettingType::Bool, "false", {}, 0, 0, "");
  add("d3d12_pso_library_enable", "PSO Library (disk cache)", SettingTab::Graphics,
      SettingType::Bool, "true", {}, 0, 0, "");
  add("vsync", "VSync", SettingTab::Graphics, SettingType::Bool, "true", {}, 0, 0, "");
  add("fullscreen", "Fullscreen", SettingTab::Graphics, SettingType::Bool, "false", {}, 0, 0, "");
  // The lower bound is 0 rather than a smallest usable size, because the label gives 0 the meaning
  // of automatic.
  add("window_width", "Window Width (0 = auto)", SettingTab::Graphics, SettingType::Int, "0", {}, 0,
      8192, "");
  add("window_height", "Window Height (0 = auto)", SettingTab::Graphics, SettingType::Int, "0", {},
      0, 8192, "");
  // With no monitors and "0" stored, this gives the single option "0". The defaults are built once
  // and kept, so a list from the monitor source would go stale here; BuildSettingsSchema fills in
  // the real one on its copy.
  add("monitor", "Monitor", SettingTab::Graphics, SettingType::Choice, "0",
      MonitorChoicesFrom({}, "0"), 0, 0, "");
  add("d3d12_allow_variable_refresh_rate_and_tearing", "Allow VRR / Tearing", SettingTab::Graphics,
      SettingType::Bool, "true", {}, 0, 0, "");
  add("present_dither", "Output Dithering", SettingTab::Graphics, SettingType::Bool, "false", {}, 0,
      0, "");
  // This row and the other three keys that start with "launcher_" are the ones
  // IsLauncherIniSetting recognises. Renaming one here means renaming it there too.
  add("launcher_language", "Launcher Language", SettingTab::Advanced, SettingType::Choice, "en",
      {{"en", "English"}, {"uk", "Ukrainian"}}, 0, 0, "");
  // As a Choice this row stores "on" or "off", not the "true" or "false" of the Bool rows. Code
  // that compares its value has to use these words.
  add("launcher_steam_overlay", "Steam Overlay", SettingTab::Advanced, SettingType::Choice, "on",
      {{"on", "On (Steam default)"}, {"off", "Off (fixes black screen / tinted quarter frame)"}}, 0,
      0, "");
  add("launcher_share_shader_cache", "Share Shader Cache", SettingTab::Advanced,
      SettingType::Choice, "off",
      {{"off", "Off"}, {"on", "On - send my shader cache (anonymous) to the project"}}, 0, 0, "");
  add("input_backend", "Input Backend", SettingTab::Advanced, SettingType::Choice, "sdl",
      {{"sdl", "SDL (recommended, DualSense support)"},
       {"xinput", "XInput (Xbox controllers only)"}},
      0, 0, "");
  add("texture_dump", "Texture Dump (textures\\dump)", SettingTab::Advanced, SettingType::Bool,
      "false", {}, 0, 0, "");
  // One of the few rows with a description. The adjacent literals join into one string, so each
  // piece needs its own space before the next begins.
  add("tw_native_render", "Native Renderer (test)", SettingTab::Native, SettingType::Bool, "false",
      {}, 0, 0,
      "First test version brought to a proper state: DirectX 12 draws the game directly, faster, "
      "up to 4x internal resolution. Off = the stock emulated path, exactly as before. Please "
      "report your FPS, your hardware and anything that looks wrong on GitHub.");
  add("tw_native_scale", "Internal Resolution", SettingTab::Native, SettingType::Choice, "1",
      {{"1", "1x - 1280x720, as the console"},
       {"2", "2x - 2560x1440 (recommended)"},
       {"3", "3x - 3840x2160"},
       {"4", "4x - 5120x2880"}},
      0, 0,
      "Renders the whole frame at this multiple of the console's resolution and scales it down to "
      "your window: sharper image, no jagged edges. Needs the native renderer above; the cost is "
      "video memory and GPU time.");
  // Hidden rows carry a key, a default and a type like the others but no label. Code that shows a
  // row's name must be ready for that, as SaveRefusalText is by falling back to the key.
  add("texture_replacement", "", SettingTab::Hidden, SettingType::Bool, "true", {}, 0, 0, "");
  add("texture_path", "", SettingTab::Hidden, SettingType::String, "", {}, 0, 0, "");
  add("hid_mappings_file", "Controller Mappings (SDL)", SettingTab::Advanced, SettingType::String,
      "gamecontrollerdb.txt", {}, 0, 0, "");
  // The values are codes, not positions in the list: there is no "2", so the third item, French,
  // is "4". Selecting by index instead of by value would store the wrong language.
  add("user_language", "Game Language", SettingTab::Advanced, SettingType::Choice, "1",
      {{"1", "English"},
       {"3", "German (Deutsch)"},
       {"4", "French (Francais)"},
       {"5", "Spanish (Espanol)"},
       {"6", "Italian (Italiano)"}},
      0, 0, "");
  // The value "-1" means automatic, so "0" is a real adapter and not an unset value. The list is
  // fixed and is not built from the adapters present.
  add("d3d12_adapter", "GPU Adapter", SettingTab::Advanced, SettingType::Choice, "-1",
      {{"-1", "Auto (first physical GPU)"},
       {"0", "Adapter 0"},
       {"1", "Adapter 1"},
       {"2", "Adapter 2"}},
      0, 0, "");
  add("async_shader_compilation", "Async Shader Compilation", SettingTab::Advanced,
      SettingType::Bool, "true", {}, 0, 0, "");
  // The hard limit in the next row has twice this row's default and bounds: 384 against 768, 64 to
  // 4096 against 128 to 8192. The ranges belong to the single rows; the table itself does not tie
  // the two values together.
  add("texture_cache_memory_limit_soft", "Texture Cache Soft Limit (MB)", SettingTab::Advanced,
      SettingType::Int, "384", {}, 64, 4096, "");
  add("texture_cache_memory_limit_hard", "Texture Cache Hard Limit (MB)", SettingTab::Advanced,
      SettingType::Int, "768", {}, 128, 8192, "");
  add("audio_mute", "Mute Game Audio", SettingTab::Advanced, SettingType::Bool, "false", {}, 0, 0,
      "");
  add("audio_channels", "Audio Output", SettingTab::Advanced, SettingType::Choice, "auto",
      {{"auto", "Auto (follow the Windows output device)"},
       {"stereo", "Stereo (fold 5.1 to 2.0; use if dialogue is quiet or missing)"},
       {"surround", "Surround (always send 5.1)"}},
      0, 0, "");
  add("tw_skip_intro", "Skip Intro", SettingTab::Advanced, SettingType::Choice, "off",
      {{"off", "Off (publisher logos and the opening movie, then the title screen)"},
       {"logos", "Skip the logos and the opening movie (straight to the title screen)"},
       {"menu", "Skip the logos and the movie, press Start (straight to the main menu)"}},
      0, 0, "");
  add("mnk_mode", "Mouse & Keyboard Mode", SettingTab::Mouse, SettingType::Bool, "true", {}, 0, 0,
      "");
  // This row stands among the Mouse rows but belongs to the Controls tab. A page takes its rows by
  // tab in table order, so it comes first on the Controls page and leaves no gap on the Mouse
  // page.
  add("launcher_prompt_style", "Button Prompts", SettingTab::Controls, SettingType::Choice,
      "keyboard",
      {{"keyboard", "Keyboard (keys from your bindings)"},
       {"xbox", "Xbox (original icons)"},
       {"ps_fullsolid", "PlayStation - solid (DualShock / DualSense)"},
       {"ps_solid", "PlayStation - solid with ring"},
       {"ps_outline", "PlayStation - outline"}},
      0, 0, "");
  add("tw_mouse_camera", "Mouse Camera Hook (direct)", SettingTab::Mouse, SettingType::Bool, "true",
      {}, 0, 0, "");
  // The smallest bound in the table. BoundText still prints it as "0.0005"; a bound ten times
  // smaller would reach the player as "5e-05".
  add("tw_mouse_camera_sensitivity", "Camera Hook Sensitivity", SettingTab::Mouse,
      SettingType::Float, "0.003", {}, 0.0005, 0.05, "");
  add("tw_mouse_camera_invert_y", "Camera Hook Invert Y", SettingTab::Mouse, SettingType::Bool,
      "false", {}, 0, 0, "");
  add("tw_mouse_camera_direct", "Camera Hook: Direct Yaw", SettingTab::Mouse, SettingType::Bool,
      "true", {}, 0, 0, "");
  add("tw_mouse_camera_catchup", "Camera Hook: Catch-up", SettingTab::Mouse, SettingType::Bool,
      "true", {}, 0, 0, "");
  add("tw_mouse_camera_hold_ms", "Camera Auto-center Hold (ms)", SettingTab::Mouse,
      SettingType::Int, "120", {}, 0, 2000, "");
  add("mnk_mouse", "Mouse as Right Stick", SettingTab::Mouse, SettingType::Bool, "true", {}, 0, 0,
      "");
  // The lower bound is above zero, so a value of 0 is out of range here, unlike in the rows whose
  // range starts at 0.
  add("mnk_sensitivity", "Mouse Sensitivity", SettingTab::Mouse, SettingType::Float, "1.0", {},
      0.05, 5, "");
  add("mnk_stick_scale", "Stick Scale (units per pixel)", SettingTab::Mouse, SettingType::Float,
      "300.0", {}, 10, 5000, "");
  add("mnk_deadzone_floor", "Deadzone Floor (stick units)", SettingTab::Mouse, SettingType::Int,
      "8689", {}, 0, 32767, "");
  add("mnk_invert_y", "Invert Mouse Y", SettingTab::Mouse, SettingType::Bool, "false", {}, 0, 0,
      "");
  add("mnk_aim_axis_floor", "Aim: per-axis mouse floor", SettingTab::Mouse, SettingType::Bool,
      "true", {}, 0, 0,
      "While aiming, lifts each mouse axis over the game's deadzone separately, so diagonal aim no "
      "longer staircases (#30). Off = 1.4.1 behaviour.");
  add("mnk_key_stick_ramp_ms", "Key Stick Ramp (ms)", SettingTab::Mouse, SettingType::Float, "60.0",
      {}, 0, 300, "");
  add("mnk_auto_shake", "Auto-shake (hold A + D)", SettingTab::Mouse, SettingType::Bool, "false",
      {}, 0, 0, "");
  add("mnk_auto_shake_hz", "Auto-shake Rate (Hz)", SettingTab::Mouse, SettingType::Float, "12.0",
      {}, 2, 30, "");
  add("tw_pad_layout", "Controller Layout", SettingTab::Controls, SettingType::Choice, "original",
      {{"original", "Original (RT aims, A fires, LT holds breath)"},
       {"qc", "Quellcut (LT aims, RT fires, A holds breath)"}},
      0, 0, "");
  add("dualsense_adaptive_triggers", "DualSense Adaptive Triggers", SettingTab::Controls,
      SettingType::Bool, "true", {}, 0, 0, "");
  // Both trigger mode rows offer the same four values and differ in their default, "weapon" here
  // and "feedback" on the left. A mode added to one list has to be added to the other to keep them
  // alike.
  add("dualsense_rt_mode", "Right Trigger Effect Mode", SettingTab::Controls, SettingType::Choice,
      "weapon",
      {{"off", "Off (pass-through)"},
       {"feedback", "Feedback (constant resistance)"},
       {"weapon", "Weapon (click point — gun trigger feel)"},
       {"vibration", "Vibration (buzz on pull)"}},
      0, 0, "");
  // Positions run from 0 to 9 but strengths from 0 to 8, so the bounds cannot be copied from one
  // kind of row to the other.
  add("dualsense_rt_start", "Right Trigger Start Position", SettingTab::Controls, SettingType::Int,
      "3", {}, 0, 9, "");
  add("dualsense_rt_end", "Right Trigger End Position", SettingTab::Controls, SettingType::Int, "6",
      {}, 0, 9, "");
  add("dualsense_rt_strength", "Right Trigger Strength", SettingTab::Controls, SettingType::Int,
      "5", {}, 0, 8, "");
  add("dualsense_lt_mode", "Left Trigger Effect Mode", SettingTab::Controls, SettingType::Choice,
      "feedback",
      {{"off", "Off (pass-through)"},
       {"feedback", "Feedback (constant resistance)"},
       {"weapon", "Weapon (click point — gun trigger feel)"},
       {"vibration", "Vibration (buzz on pull)"}},
      0, 0, "");
  add("dualsense_lt_start", "Left Trigger Start Position", SettingTab::Controls, SettingType::Int,
      "2", {}, 0, 9, "");
  // The default end of 0 lies below the left trigger's default start of 2. Code that uses these
  // rows therefore cannot assume that start comes before end.
  add("dualsense_lt_end", "Left Trigger End Position", SettingTab::Controls, SettingType::Int, "0",
      {}, 0, 9, "");
  add("dualsense_lt_strength", "Left Trigger Strength", SettingTab::Controls, SettingType::Int, "4",
      {}, 0, 8, "");
  // A binding is one String value, commas and plus signs included. The table neither splits nor
  // checks it, and the 0, 0 range has no meaning for this row or the other bindings.
  add("keybind_a", "A button (action / fire)", SettingTab::Controls, SettingType::String,
      "E,Space+LMB", {}, 0, 0, "");
  add("keybind_b", "B button", SettingTab::Controls, SettingType::String, "R", {}, 0, 0, "");
  add("keybind_x", "X button", SettingTab::Controls, SettingType::String, "Shift", {}, 0, 0, "");
  add("keybind_y", "Y button", SettingTab::Controls, SettingType::String, "F", {}, 0, 0, "");
  add("keybind_left_trigger", "Left Trigger", SettingTab::Controls, SettingType::String, "Control",
      {}, 0, 0, "");
  add("keybind_right_trigger", "Right Trigger (aim)", SettingTab::Controls, SettingType::String,
      "Space", {}, 0, 0, "");
  add("keybind_left_shoulder", "Left Shoulder", SettingTab::Controls, SettingType::String, "Z", {},
      0, 0, "");
  add("keybind_right_shoulder", "Right Shoulder", SettingTab::Controls, SettingType::String, "X",
      {}, 0, 0, "");
  add("keybind_lstick_press", "Left Stick Press", SettingTab::Controls, SettingType::String, "C",
      {}, 0, 0, "");
  add("keybind_rstick_press", "Right Stick Press", SettingTab::Controls, SettingType::String, "K",
      {}, 0, 0, "");
  add("keybind_lstick_up", "Move Forward", SettingTab::Controls, SettingType::String, "W", {}, 0, 0,
      "");
  add("keybind_lstick_down", "Move Backward", SettingTab::Controls, SettingType::String, "S", {}, 0,
      0, "");
  add("keybind_lstick_left", "Strafe Left", SettingTab::Controls, SettingType::String, "A", {}, 0,
      0, "");
  add("keybind_lstick_right", "Strafe Right", SettingTab::Controls, SettingType::String, "D", {}, 0,
      0, "");
  add("keybind_dpad_up", "D-Pad Up", SettingTab::Controls, SettingType::String, "WheelUp", {}, 0, 0,
      "");
  add("keybind_dpad_down", "D-Pad Down", SettingTab::Controls, SettingType::String, "WheelDown", {},
      0, 0, "");
  add("keybind_dpad_left", "D-Pad Left", SettingTab::Controls, SettingType::String, "Shift+Left",
      {}, 0, 0, "");
  add("keybind_dpad_right", "D-Pad Right", SettingTab::Controls, SettingType::String, "Shift+Right",
      {}, 0, 0, "");
  add("keybind_back", "Back", SettingTab::Controls, SettingType::String, "M", {}, 0, 0, "");
  add("keybind_start", "Start (pause menu)", SettingTab::Controls, SettingType::String, "Return",
      {}, 0, 0, "");
  add("gpu_plugin", "", SettingTab::Hidden, SettingType::String, "xenos", {}, 0, 0, "");
  // A hidden row can still have a real range: 24 to 240, with 60.0 as the default.
  add("video_mode_refresh_rate", "", SettingTab::Hidden, SettingType::Float, "60.0", {}, 24, 240,
      "");
  add("gpu_allow_invalid_fetch_constants", "", SettingTab::Hidden, SettingType::Bool, "false", {},
      0, 0, "");
  add("log_level", "Log Level", SettingTab::Debug, SettingType::Choice, "info",
      {{"off", "Off (no logs)"},
       {"error", "Error"},
       {"warn", "Warn"},
       {"info", "Info (recommended)"},
       {"debug", "Debug (verbose)"},
       {"trace", "Trace (very verbose)"}},
      0, 0, "");
  add("readback_memexport", "Memexport Readback (keep on)", SettingTab::Debug, SettingType::Bool,
      "true", {}, 0, 0, "");
  add("occlusion_query_enable", "Occlusion Queries", SettingTab::Debug, SettingType::Bool, "true",
      {}, 0, 0, "");
  add("pso_missing_policy", "PSO Missing Policy", SettingTab::Debug, SettingType::Choice, "block",
      {{"block", "Block (wait per draw, budgeted — recommended)"},
       {"skip", "Skip (no block, pop-in on miss)"},
       {"sync", "Sync (inline compile, longest stutter)"}},
      0, 0, "");
  // The bounds are milliseconds and may be fractions: 0.5 is allowed, while 0 is below the range.
  add("d3d12_pso_block_per_draw_budget_ms", "PSO Block Budget (ms)", SettingTab::Debug,
      SettingType::Float, "8.0", {}, 0.5, 500, "");
  add("d3d12_pso_no_block_at_submission_end", "No PSO Wait At Frame End", SettingTab::Debug,
      SettingType::Bool, "true", {}, 0, 0, "");
  add("d3d12_debug", "D3D12 Debug Layer (slow)", SettingTab::Debug, SettingType::Bool, "false", {},
      0, 0, "");
  add("store_shaders", "Shader Storage Cache", SettingTab::Debug, SettingType::Bool, "true", {}, 0,
      0, "");
  // The range starts at 1, so 0 cannot serve as "keep none" or "no limit" here; the size limit in
  // the next row has the same bounds.
  add("log_max_files", "Log Files To Keep", SettingTab::Debug, SettingType::Int, "20", {}, 1, 100,
      "");
  add("log_max_file_size_mb", "Log File Size Limit (MB)", SettingTab::Debug, SettingType::Int, "5",
      {}, 1, 100, "");
}

// Built on the first call and constant afterwards; the language makes that first build happen once
// even with several threads. Edits go to the copy in g_schema, so these rows keep the built-in
// defaults, and pointers into their strings stay valid until the program ends.
const std::vector<SettingEntry>& DefaultRows() {
  static const std::vector<SettingEntry> rows = [] {
    std::vector<SettingEntry> built;
    AppendTableRows(built);
    return built;
  }();
  return rows;
}

}  // namespace

// Gives out the live vector itself, not a copy, so a change made through the reference is seen by
// the other functions here. It is empty until BuildSettingsSchema or AddSetting has run.
std::vector<SettingEntry>& SettingsSchema() { return g_schema; }

void BuildSettingsSchema() {
  // Assigning the copy resets every value to its default and drops rows added by AddSetting.
  // Values loaded from the settings files must therefore be applied after this call, and row
  // pointers fetched again.
  g_schema = DefaultRows();
  // The result needs no null check because the table just copied contains this row. The list is
  // made for the default "0"; once another value is loaded, the options must be made again with
  // that value, or a disconnected monitor would have no entry.
  FindSetting("monitor")->options = MonitorChoices("0");
}

// Adds to the live rows and not to the defaults, so SettingDefault returns null for a key that
// exists only through this call, and the next BuildSettingsSchema removes it. Growing the vector
// may move its rows, which invalidates pointers from FindSetting.
void AddSetting(const char* key, const char* label, SettingTab tab, SettingType type,
                std::string default_value, std::vector<SettingOption> options, double min,
                double max, const char* description) {
  AddSettingTo(g_schema, key, label, tab, type, std::move(default_value), std::move(options), min,
               max, description);
}

// An unknown key and a row whose value is empty both give an empty string. A caller that must tell
// them apart should use FindSetting.
std::string SettingValue(std::string_view key) {
  const SettingEntry* entry = FindSetting(key);
  return entry != nullptr ? entry->value : std::string();
}

// Walks the rows in order and compares the key exactly, including case. The pointer allows editing
// in place and is null for an unknown key. It should not be kept across a call that rebuilds or
// extends the table.
SettingEntry* FindSetting(std::string_view key) {
  for (SettingEntry& entry : g_schema) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

// Searches the constant rows, so the answer does not change when the player edits a value, and it
// works before BuildSettingsSchema has run. The text belongs to those rows and must not be freed.
const char* SettingDefault(std::string_view key) {
  for (const SettingEntry& entry : DefaultRows()) {
    if (entry.key == key) return entry.value.c_str();
  }
  return nullptr;
}

// Tells the rows kept in launcher.ini from those of the game's file. The list is written out by
// hand, not derived from the "launcher_" prefix, so a new launcher row counts as a game setting
// until its key is added here.
bool IsLauncherIniSetting(std::string_view key) {
  return key == "launcher_language" || key == "launcher_steam_overlay" ||
         key == "launcher_share_shader_cache" || key == "launcher_prompt_style";
}

// Replaces the earlier source, and an empty function removes it. Options already in the table stay
// as they are: the source is asked at the next MonitorChoices call, so it has to be set before
// BuildSettingsSchema to affect that list.
void SetMonitorSource(std::function<std::vector<MonitorEntry>()> source) {
  g_monitor_source = std::move(source);
}

// Takes the list by value because it is reordered below; the caller's own list stays untouched.
std::vector<SettingOption> MonitorChoicesFrom(std::vector<MonitorEntry> monitors,
                                              const std::string& stored) {
  // Moves the primary monitor to the front and keeps the others in their order: A, B (primary), C
  // becomes B, A, C, numbered 1, 2, 3. An unstable partition could swap A and C and so change
  // which monitor a stored number means.
  std::stable_partition(monitors.begin(), monitors.end(),
                        [](const MonitorEntry& monitor) { return monitor.primary; });
  std::vector<SettingOption> options;
  // Always present and always first, so the list is never empty, and "0" stays valid whatever is
  // connected.
  options.emplace_back("0", "Default (primary)");
  int number = 1;
  for (const MonitorEntry& monitor : monitors) {
    // Keeps what follows the last backslash: a Windows device name such as \\.\DISPLAY1 becomes
    // DISPLAY1. A name without a backslash is used whole.
    const std::size_t slash = monitor.device_name.rfind('\\');
    const std::string name =
        slash == std::string::npos ? monitor.device_name : monitor.device_name.substr(slash + 1);
    // For a primary monitor of 2560 by 1440 the finished label is "1: DISPLAY1  2560x1440
    // (primary)".
    std::string label = std::to_string(number) + ": " + name + "  " +
                        std::to_string(monitor.width) + "x" + std::to_string(monitor.height);
    if (monitor.primary) label += "  (primary)";
    // The saved value is the place in this ordering, not the device name. When a monitor is
    // removed or another becomes primary, the same number can stand for a different screen.
    options.emplace_back(std::to_string(number), std::move(label));
    ++number;
  }
  // Keeps a stored choice whose monitor is absent. With two monitors the options are "0", "1" and
  // "2", so a stored "3" is added as "3: (not connected)" and remains selectable. The comparison
  // is by text, and an empty stored value adds nothing.
  if (!stored.empty() && std::none_of(options.begin(), options.end(),
                                      [&](const SettingOption& o) { return o.first == stored; })) {
    options.emplace_back(stored, stored + ": (not connected)");
  }
  return options;
}

std::vector<SettingOption> MonitorChoices(const std::string& stored) {
  // Calling an empty std::function would throw, so a missing source counts as no monitors. The
  // result is then the default option, plus the stored value if that is neither empty nor "0". The
  // source is asked again on each call, so the list follows monitors being plugged in or removed.
  return MonitorChoicesFrom(g_monitor_source ? g_monitor_source() : std::vector<MonitorEntry>{},
                            stored);
}

}  // namespace launcher
