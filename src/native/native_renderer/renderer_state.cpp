// Declaration order of the renderer's file-scope state. The static initialiser registers the
// fifteen settings first, then builds the objects below in order; a normal exit destroys them in
// reverse, and the registrars (which unregister their settings) last. Closing the window ends
// the process without any of it. Objects of the context, resolve and dump areas take their
// places in this list as those areas are built:
//   [shader cache], [texture map], [texture-object map], [surface map], [resolve-alias map],
//   [buffer map], [vertex declaration map], [shader map], [retired records], [pipeline cache],
//   [blit pipelines], [present objects], [page watches], the context,
//   [frame statistics], [message throttle], [resolve re-creation map], [dump lines], [pending
//   readbacks].
// The records hold host objects: declared before the context, they are destroyed after it, once
// the context has let the GPU finish. The context unregisters the page-watch callback first, so
// that no guest write reaches the page watches or the records once they start to go.
#include "renderer_state.h"

#include <limits>
#include <mutex>

#include "blit_pso.h"
#include "deferred_release.h"
#include "dump_images.h"
#include "dump_lines.h"
#include "frame_stats.h"
#include "health_messages.h"
#include "page_watch.h"
#include "pipeline_cache.h"
#include "present_blit.h"
#include "process_reset.h"
#include "registry_state.h"
#include "render_context.h"
#include "renderer_settings.h"
#include "resolve_plan.h"
#include "resolved_alias.h"
#include "rex/cvar.h"
#include "shader_cache.h"

namespace tw::native {
namespace {

using rex::cvar::FlagRegistrar;
using rex::cvar::Lifecycle;
using tarnwell::Renew;

FlagRegistrar no_alpha_test_registrar(MakeBoolSettingEntry(
    "tw_native_no_alphatest", "Diagnostic: ignore the guest alpha test", NoAlphaTestSetting()));
FlagRegistrar alpha_7e3_registrar =
    FlagRegistrar(MakeBoolSettingEntry("tw_native_7e3_alpha",
                                       "Native renderer: clamp the alpha of 7e3 scene targets to "
                                       "0..1 when resolving them (the console's alpha is "
                                       "fixed-point)",
                                       Alpha7e3Setting()))
        .lifecycle(Lifecycle::kHotReload);
FlagRegistrar texture_evict_registrar =
    FlagRegistrar(MakeBoolSettingEntry(
                      "tw_native_texture_evict",
                      "Native renderer: drop the host copy of textures that have not been drawn "
                      "for a while (and the least recently used ones when the shader view heap "
                      "gets full); they are uploaded again from guest memory when drawn next",
                      TextureEvictSetting()))
        .lifecycle(Lifecycle::kHotReload);
FlagRegistrar texture_idle_seconds_registrar =
    FlagRegistrar(MakeInt32SettingEntry("tw_native_texture_idle_seconds",
                                        "Native renderer: textures not drawn for this long (at 60 "
                                        "FPS) lose their host copy (0 = only when the shader view "
                                        "heap gets full)",
                                        TextureIdleSecondsSetting()))
        .range(0.0, 3600.0)
        .lifecycle(Lifecycle::kHotReload);
FlagRegistrar resolve_alias_registrar =
    FlagRegistrar(MakeBoolSettingEntry("tw_native_resolve_alias",
                                       "Native renderer: a texture view of memory a resolve wrote "
                                       "last samples that resolve's result (the emulator's "
                                       "texture cache is keyed by memory)",
                                       ResolveAliasSetting()))
        .lifecycle(Lifecycle::kHotReload);
FlagRegistrar perf_threads_registrar =
    FlagRegistrar(MakeBoolSettingEntry(
                      "tw_native_perf_threads",
                      "Native renderer stats line: CPU share of the busiest host threads over the "
                      "window",
                      PerfThreadsSetting()))
        .lifecycle(Lifecycle::kHotReload);
FlagRegistrar test_gpu_loss_frame_registrar(MakeInt32SettingEntry(
    "tw_native_test_gpu_loss_frame",
    "Native renderer test: remove the D3D12 device at this frame to exercise the GPU-loss path "
    "(0 = never)",
    TestGpuLossFrameSetting()));
FlagRegistrar gpu_markers_registrar(MakeBoolSettingEntry(
    "tw_native_gpu_markers",
    "Native renderer diagnostics: tag every GPU operation for DRED so a GPU loss names the draw "
    "(small CPU cost per draw)",
    GpuMarkersSetting()));
FlagRegistrar gamma_ramp_registrar =
    FlagRegistrar(MakeBoolSettingEntry("tw_native_gamma_ramp",
                                       "Native renderer: apply the console's display gamma ramp "
                                       "(DC_LUT) to the final image, as the emulated path does",
                                       GammaRampSetting()))
        .lifecycle(Lifecycle::kHotReload);
FlagRegistrar edram_alias_registrar =
    FlagRegistrar(MakeBoolSettingEntry(
                      "tw_native_edram_alias",
                      "Native renderer: a render target re-bound over EDRAM tiles another target "
                      "wrote since starts with that content (copy, or 7e3 -> 8888 saturate), as "
                      "on the console",
                      EdramAliasSetting()))
        .lifecycle(Lifecycle::kHotReload);
FlagRegistrar resolve_7e3_registrar =
    FlagRegistrar(MakeBoolSettingEntry(
                      "tw_native_7e3_resolve",
                      "Native renderer: clamp and quantize 7e3 (k_2_10_10_10_FLOAT) colour targets "
                      "to the console's range (max 31.875) when resolving them",
                      Resolve7e3Setting()))
        .lifecycle(Lifecycle::kHotReload);
FlagRegistrar dump_all_registrar(MakeBoolSettingEntry(
    "tw_native_dump_all",
    "Dump frame: detailed state for every draw (not just the first per shader/target key)",
    DumpAllSetting()));
FlagRegistrar dump_ps_registrar(MakeDumpPsSettingEntry(
    "Dump frame: also record the bound render target after every draw whose pixel shader hash "
    "(hex) matches"));
// Out of 1-4 a value is refused with the ranged settings' warning rather than clamped in silence.
FlagRegistrar scale_registrar =
    FlagRegistrar(MakeInt32SettingEntry(
                      "tw_native_scale",
                      "Native renderer: internal resolution multiplier (1-4). 2 renders the scene, "
                      "the reflections, the shadow maps and the final image at twice the "
                      "console's resolution",
                      ScaleSetting()))
        .range(1, 4);
FlagRegistrar dump_frame_registrar(MakeInt32SettingEntry(
    "tw_native_dump_frame",
    "Native renderer diagnostics: at this frame number write the front buffer and every resolve "
    "destination texture as .ppm into logs/native_dump (0 = off)",
    DumpFrameSetting()));

// The recording lock, the health lock, the registry mutex and the counters are plain data
// before this list.
std::mutex health_lock;
std::mutex registry_mutex;

// The objects of the list above, in its order.
struct RendererObjects {
  ShaderCache shader_cache;
  TextureMap texture_records;
  TextureObjectMap texture_objects;
  SurfaceMap surface_records;
  ResolveTargetMap resolve_targets;
  BufferMap buffer_records;
  VertexDeclMap vertex_decl_records;
  ShaderMap shader_records;
  RetiredRecords retired_records;
  PipelineCache pipeline_cache;
  BlitPipelines blit_pipelines;
  PresentState present_state;
  PageWatchList page_watches;
  RenderContext render_context;
  TimingSamples timing_samples;
  FrameStatsState frame_stats_state;
  MessageThrottle message_throttle;
  RecreationRecords resolve_recreations;
  DumpLineState dump_lines;
  std::vector<PendingReadback> pending_readbacks;
};
RendererObjects objects;

// The objects, the counters and the fence-gated releases as the process started with them,
// once the GPU has finished the context's frames.
void ResetRendererObjects() {
  WaitForGpuIdle(objects.render_context);
  DeferredRelease().ReleaseCompleted(std::numeric_limits<std::uint64_t>::max());
  Renew(objects);
  Renew(CurrentFrameCounters());
  Renew(WindowCounters());
  WatchHitCounter().store(0);
  RendererFrameNumber().store(0);
  DrawsThisFrame().store(0);
}
const tarnwell::ProcessStateReset reset_renderer_objects(ResetRendererObjects);

}  // namespace

ShaderCache& NativeShaderCache() { return objects.shader_cache; }
std::mutex& RegistryMutex() { return registry_mutex; }
TextureMap& TextureRecords() { return objects.texture_records; }
TextureObjectMap& TextureObjects() { return objects.texture_objects; }
SurfaceMap& SurfaceRecords() { return objects.surface_records; }
ResolveTargetMap& ResolveTargets() { return objects.resolve_targets; }
BufferMap& BufferRecords() { return objects.buffer_records; }
VertexDeclMap& VertexDeclRecords() { return objects.vertex_decl_records; }
ShaderMap& ShaderRecords() { return objects.shader_records; }
RetiredRecords& RetiredRecordLists() { return objects.retired_records; }
std::mutex& HealthLock() { return health_lock; }
RenderContext& Context() { return objects.render_context; }
TimingSamples& FrameTimingSamples() { return objects.timing_samples; }
FrameStatsState& StatsState() { return objects.frame_stats_state; }
MessageThrottle& HealthThrottle() { return objects.message_throttle; }
RecreationRecords& ResolveRecreations() { return objects.resolve_recreations; }
PageWatchList& PageWatches() { return objects.page_watches; }
PipelineCache& Pipelines() { return objects.pipeline_cache; }
DumpLineState& DumpLines() { return objects.dump_lines; }
std::vector<PendingReadback>& PendingReadbacks() { return objects.pending_readbacks; }
BlitPipelines& ProcessBlitPipelines() { return objects.blit_pipelines; }
PresentState& ProcessPresentState() { return objects.present_state; }

}  // namespace tw::native
