// The fifteen settings of the native renderer's back end. Each is held in an atomic (guest
// threads, the presenter and the vertical-blank thread read them while the settings registry may
// change them) and read through its accessor; tw_native_dump_ps is text, read as a copy under a
// lock. Their registration lives with the renderer's file-scope state (renderer_state.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "rex/cvar.h"

namespace tw::native {

std::atomic<bool>& NoAlphaTestSetting();                 // tw_native_no_alphatest
std::atomic<bool>& Alpha7e3Setting();                    // tw_native_7e3_alpha
std::atomic<bool>& TextureEvictSetting();                // tw_native_texture_evict
std::atomic<std::int32_t>& TextureIdleSecondsSetting();  // tw_native_texture_idle_seconds
std::atomic<bool>& ResolveAliasSetting();                // tw_native_resolve_alias
std::atomic<bool>& PerfThreadsSetting();                 // tw_native_perf_threads
std::atomic<std::int32_t>& TestGpuLossFrameSetting();    // tw_native_test_gpu_loss_frame
std::atomic<bool>& GpuMarkersSetting();                  // tw_native_gpu_markers
std::atomic<bool>& GammaRampSetting();                   // tw_native_gamma_ramp
std::atomic<bool>& EdramAliasSetting();                  // tw_native_edram_alias
std::atomic<bool>& Resolve7e3Setting();                  // tw_native_7e3_resolve
std::atomic<bool>& DumpAllSetting();                     // tw_native_dump_all
std::atomic<std::int32_t>& ScaleSetting();               // tw_native_scale
std::atomic<std::int32_t>& DumpFrameSetting();           // tw_native_dump_frame
// tw_native_dump_ps, copied under its lock.
std::string DumpPsSetting();

// The multiplier that tw_native_scale asks for: 1 to 4 (below 2 is 1, above 4 is 4).
std::uint32_t EffectiveScale(std::int32_t setting);

// Declarations of the settings for the registry: category "TW1", lifecycle 1, the text rules of
// the registry (bool: "1", "true", "yes" are on; int32: decimal with an optional '-').
rex::cvar::FlagEntry MakeBoolSettingEntry(std::string_view name, std::string_view description,
                                          std::atomic<bool>& value);
rex::cvar::FlagEntry MakeInt32SettingEntry(std::string_view name, std::string_view description,
                                           std::atomic<std::int32_t>& value);
rex::cvar::FlagEntry MakeDumpPsSettingEntry(std::string_view description);

}  // namespace tw::native
