/*
 * Gathers the textures that hold a host resource, lets SelectEvictionCandidates choose among them,
 * then takes the chosen ones off the page watch and releases their host side. Candidate ids are
 * indices into a local list of texture pointers, and the registry mutex is held from the gathering
 * to the last release. The resident count is stored whether or not anything was chosen.
 */
#include "eviction_pass.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "eviction.h"
#include "host_texture.h"
#include "page_watch.h"
#include "registry_state.h"
#include "render_context.h"
#include "renderer_counters.h"
#include "renderer_settings.h"

namespace tw::native {
namespace {

constexpr std::uint32_t kFramesPerSecond = 60;

EvictionPolicy Policy() {
  // A negative setting becomes 0, which turns idle eviction off; 10 seconds give 600 frames. The
  // fixed numbers are the 75 and 50 percent water marks, the minimum age of 8 frames and the limit
  // of 1024 textures a pass.
  const std::int32_t idle_seconds = std::max(TextureIdleSecondsSetting().load(), 0);
  return {kViewHeapSize, 75, 50, static_cast<std::uint32_t>(idle_seconds) * kFramesPerSecond, 8,
          1024};
}

}  // namespace

void RunEvictionPass(std::uint32_t frame) {
  if (!TextureEvictSetting().load() || frame % kEvictionPeriod != 0) return;
  RenderContext& context = Context();
  std::lock_guard lock(RegistryMutex());
  std::vector<GuestTexture*> textures;
  std::vector<EvictionCandidate> candidates;
  for (auto& [key, texture] : TextureRecords()) {
    if (!texture->resource) continue;
    // The size is read before the texture is added below, so the id is the index it is about to
    // get.
    candidates.push_back({static_cast<std::uint32_t>(textures.size()),
                          static_cast<std::uint32_t>(texture->last_used_frame), 1,
                          texture->resolve_target ? 1u : 0u});
    textures.push_back(texture.get());
  }
  const std::vector<std::uint32_t> chosen =
      SelectEvictionCandidates(candidates, frame, context.view_heap.InUse(), Policy());
  RendererCounters& counters = WindowCounters();
  if (chosen.empty()) {
    counters.textures_resident.store(static_cast<std::uint32_t>(candidates.size()));
    return;
  }
  {
    // One lock covers the whole batch and is let go before the releases start.
    std::lock_guard watch_lock(PageWatches().mutex());
    for (const std::uint32_t id : chosen) PageWatches().RemoveLocked(textures[id]);
  }
  for (const std::uint32_t id : chosen) {
    ReleaseTextureHost(*textures[id], false);
    textures[id]->dirty.store(true);
  }
  counters.textures_evicted.fetch_add(static_cast<std::uint32_t>(chosen.size()));
  counters.textures_resident.store(static_cast<std::uint32_t>(candidates.size() - chosen.size()));
}

}  // namespace tw::native
