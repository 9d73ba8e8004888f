// The runtime's own settings.
#include "rex/runtime_flags.h"

#include <string>

#include "rex/cvar.h"
#include "rex/cvar_entries.h"

namespace {

using rex::cvar::FlagRegistrar;

// Each setting is registered with the value its variable starts with as its default.
rex::cvar::FlagEntry StringFlag(const char* name, const char* category, const char* description,
                                std::string& (*storage)()) {
  // The accessor is passed on for later use of the string and also called here, which constructs
  // the string if needed and yields its starting text as the default.
  return rex::cvar::MakeStringFlagEntry(name, category, description, storage, storage());
}

rex::cvar::FlagEntry BoolFlag(const char* name, const char* category, const char* description,
                              bool* value) {
  // The pointer gives later access to the variable, while *value is read now. The FLAGS_ variables
  // below have constant initializers, so they hold their starting values before any registrar is
  // constructed. The integer and double helpers rely on the same order.
  return rex::cvar::MakeBoolFlagEntry(name, category, description, value, *value);
}

rex::cvar::FlagEntry Int32Flag(const char* name, const char* category, const char* description,
                               int32_t* value) {
  return rex::cvar::MakeInt32FlagEntry(name, category, description, value, *value);
}

rex::cvar::FlagEntry DoubleFlag(const char* name, const char* category, const char* description,
                                double* value) {
  return rex::cvar::MakeDoubleFlagEntry(name, category, description, value, *value);
}

}  // namespace

// Defines an accessor around a function-local static: REX_STRING_STORAGE(log_level, "info") gives
// FLAGS_log_level_storage_(), whose string starts as "info". The string is constructed on the
// first call, so static initializers in other source files can use it whichever file is
// initialized first. A plain global std::string would not give that guarantee.
#define REX_STRING_STORAGE(name, default_text) \
  std::string& FLAGS_##name##_storage_() {     \
    static std::string value = default_text;   \
    return value;                              \
  }

// A new text setting needs a line here and a registrar below that passes the matching accessor.
REX_STRING_STORAGE(game_data_root, "")
REX_STRING_STORAGE(user_data_root, "")
REX_STRING_STORAGE(update_data_root, "")
REX_STRING_STORAGE(cache_root, "")
REX_STRING_STORAGE(metadata_root, "")
REX_STRING_STORAGE(log_file, "")
REX_STRING_STORAGE(log_level, "info")
REX_STRING_STORAGE(perf_log_csv, "")
REX_STRING_STORAGE(texture_path, "")
REX_STRING_STORAGE(texture_replacement, "true")

#undef REX_STRING_STORAGE

bool FLAGS_log_verbose = false;
bool FLAGS_tracy_enable = false;
bool FLAGS_fullscreen = false;
bool FLAGS_vsync = true;
int32_t FLAGS_d3d12_test_device_lost_at = 0;
// In MiB. The starting value is also the registered default, so it has to stay within the range
// given to its registrar below.
int32_t FLAGS_rexcrt_heap_size_mb = 256;
double FLAGS_video_mode_refresh_rate = 60.0;

namespace {

// Constructing these objects registers the settings during static initialization. Only the line
// itself ties a name to its variable: a copied line that keeps the old accessor would compile and
// make two settings share one string.
FlagRegistrar game_data_root_flag(StringFlag("game_data_root", "Storage",
                                             "Folder holding the game's files (default.xex)",
                                             FLAGS_game_data_root_storage_));
FlagRegistrar user_data_root_flag(StringFlag("user_data_root", "Storage",
                                             "Folder for profiles and saves",
                                             FLAGS_user_data_root_storage_));
FlagRegistrar update_data_root_flag(StringFlag("update_data_root", "Storage",
                                               "Folder holding title updates",
                                               FLAGS_update_data_root_storage_));
FlagRegistrar cache_root_flag(StringFlag("cache_root", "Storage", "Folder for caches",
                                         FLAGS_cache_root_storage_));
FlagRegistrar metadata_root_flag(StringFlag("metadata_root", "Storage",
                                            "Folder holding title metadata",
                                            FLAGS_metadata_root_storage_));
FlagRegistrar log_file_flag(StringFlag("log_file", "Logging",
                                       "Log file; empty writes logs/<app>.log",
                                       FLAGS_log_file_storage_));
// The accepted words stand only in the description; nothing is attached here that limits the text
// to them.
FlagRegistrar log_level_flag(StringFlag("log_level", "Logging",
                                        "trace, debug, info, warn, error, critical or off",
                                        FLAGS_log_level_storage_));
FlagRegistrar log_verbose_flag(BoolFlag("log_verbose", "Logging",
                                        "Log at trace when log_level is info", &FLAGS_log_verbose));
FlagRegistrar tracy_enable_flag(BoolFlag("tracy_enable", "Profiling",
                                         "Start the Tracy profiler at start-up",
                                         &FLAGS_tracy_enable));
// Only holds the path. The rows come from SetFrameNumber once SetCsvLogPath has opened a file.
FlagRegistrar perf_log_csv_flag(StringFlag("perf_log_csv", "Profiling",
                                           "File that receives one row of counters per frame",
                                           FLAGS_perf_log_csv_storage_));
FlagRegistrar fullscreen_flag(BoolFlag("fullscreen", "Display", "Start in fullscreen",
                                       &FLAGS_fullscreen));
FlagRegistrar vsync_flag(BoolFlag("vsync", "GPU", "Pace vertical blanks to the refresh rate",
                                  &FLAGS_vsync));
FlagRegistrar d3d12_test_device_lost_at_flag(
    Int32Flag("d3d12_test_device_lost_at", "GPU",
              "Test: the D3D12 presenter reports the device as lost at this refresh (0 = never)",
              &FLAGS_d3d12_test_device_lost_at));
// range() is a member of the registrar, not of the entry, so a temporary registrar wraps the entry
// and the named one is initialized from the result. At the upper limit the size in bytes is 2048 *
// 1048576 = 2147483648, one more than an int32_t holds, so a conversion to bytes needs a wider
// type.
FlagRegistrar rexcrt_heap_size_mb_flag(FlagRegistrar(Int32Flag("rexcrt_heap_size_mb", "Kernel",
                                                               "Size of the guest C heap in MiB",
                                                               &FLAGS_rexcrt_heap_size_mb))
                                           .range(1, 2048));
FlagRegistrar texture_path_flag(StringFlag("texture_path", "GPU",
                                           "Folder of replacement textures; empty: textures "
                                           "next to the executable",
                                           FLAGS_texture_path_storage_));
// Text, not a bool: only "0" and "false" switch replacement off.
FlagRegistrar texture_replacement_flag(StringFlag("texture_replacement", "GPU",
                                                  "Replace textures with the PNG files of "
                                                  "texture_path (\"false\" or \"0\": off)",
                                                  FLAGS_texture_replacement_storage_));
// The rates the launcher offers: 0, a negative rate or no number would pace the vertical blank
// at one a second (or not at all).
constexpr double kMinRefreshRate = 24;
// Between the two limits a refresh lasts from about 41.7 ms (24 Hz) down to about 4.2 ms (240 Hz);
// the default of 60 Hz lies inside.
constexpr double kMaxRefreshRate = 240;
// The range belongs to the registered setting, not to the variable: code that assigns
// FLAGS_video_mode_refresh_rate directly is not held to it and must keep within the limits itself.
FlagRegistrar video_mode_refresh_rate_flag(
    FlagRegistrar(DoubleFlag("video_mode_refresh_rate", "Video",
                             "Refresh rate the kernel reports (Hz)",
                             &FLAGS_video_mode_refresh_rate))
        .range(kMinRefreshRate, kMaxRefreshRate));

}  // namespace
