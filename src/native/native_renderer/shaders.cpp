#include "shaders.h"

#include <xxhash.h>

#include <memory>
#include <optional>

#include "../message_budget.h"
#include "guest_memory.h"
#include "registry.h"
#include "renderer_counters.h"
#include "rex/core_log.h"
#include "shader_cache.h"
#include "shader_container.h"

namespace tw::native {

void OnCreateShader(std::uint32_t container, std::uint32_t shader, std::uint32_t kind) {
  if (container == 0 || shader == 0) return;
  ShaderCache& cache = NativeShaderCache();
  cache.Load();
  auto record = std::make_unique<GuestShader>();
  record->address = shader;
  record->kind = static_cast<std::uint8_t>(kind);

  // A container outside guest memory is treated as one of a size out of range: no hash.
  const std::uint8_t* bytes = nullptr;
  if (const std::uint8_t* header = GuestRange(container, kShaderContainerHeaderSize)) {
    const std::uint64_t size = ShaderContainerSize(header);
    if (size >= 1 && size <= kMaxShaderContainerSize) {
      bytes = GuestRange(container, static_cast<std::uint32_t>(size));
      if (bytes) {
        record->container = container;
        record->size = static_cast<std::uint32_t>(size);
        record->hash = XXH3_64bits(bytes, record->size);
      }
    }
  }
  const std::optional<std::uint32_t> slots =
      bytes ? ExtractTextureFetchSlots(bytes, record->size) : std::nullopt;
  // A shader whose slots are not known binds every slot (kEveryFetchSlot, the record's default).
  if (slots) {
    record->texture_slots = *slots;
  } else {
    WindowCounters().unread_texture_slots.fetch_add(1);
  }
  if (bytes && kind == kVertexShader) {
    record->fetches = ExtractVertexFetches(bytes, record->size);
    if (!record->fetches.empty() && WarningBudget().load() != 0) {
      rex::corelog::Info("Native renderer: vertex shader {:016X} fetches:{}", record->hash,
                         FetchListText(record->fetches));
    }
  }
  record->cache_entry = bytes ? cache.Find(record->hash) : nullptr;
  if (!record->cache_entry && TakeBudget(WarningBudget())) {
    rex::corelog::Warning(
        "Native renderer: {} shader {:08X} (container {:08X}, {} bytes, hash {:016X}) not in the "
        "cache",
        kind == kVertexShader ? "vertex" : "pixel", shader, container, record->size, record->hash);
  }
  StoreShader(std::move(record));
}

}  // namespace tw::native
