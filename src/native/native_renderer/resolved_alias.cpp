/*
 * Lets a texture sample what a resolve left in another texture's host copy when both name the same
 * guest memory. RecordResolveTarget files each prepared destination under its data address, and
 * ResolvedAlias later looks up that address and checks that the find is usable, alike and newer.
 */
#include "resolved_alias.h"

#include <atomic>

#include "../message_budget.h"
#include "renderer_settings.h"
#include "rex/core_log.h"

namespace tw::native {
namespace {

MessageBudget alias_budget{8};

bool Flat2d(const GuestTexture& texture) { return !texture.cube && !texture.array_or_3d; }

}  // namespace

void RecordResolveTarget(GuestTexture& destination) {
  // A later resolve to the same address replaces the earlier entry, so the map holds one
  // destination per address.
  if (destination.prepared) ResolveTargets()[destination.info.base_address] = &destination;
}

GuestTexture* ResolvedAlias(GuestTexture& texture) {
  if (!ResolveAliasSetting().load() || !texture.prepared || !Flat2d(texture)) return nullptr;
  const ResolveTargetMap& targets = ResolveTargets();
  const auto found = targets.find(texture.info.base_address);
  if (found == targets.end()) return nullptr;
  GuestTexture* resolved = found->second;
  // A texture that is itself the last target needs no alias. Equal sequence numbers also refuse:
  // the target must be strictly newer, or the texture's own content stands.
  if (resolved == &texture || !resolved->resource || resolved->view_index == kNoDescriptor ||
      !Flat2d(*resolved) || resolved->width != texture.width ||
      resolved->height != texture.height || resolved->info.format != texture.info.format ||
      resolved->content_sequence <= texture.content_sequence) {
    return nullptr;
  }
  // The budget limits the message only; the alias is returned either way.
  if (TakeBudget(alias_budget)) {
    const auto& a = texture.fetch;
    const auto& b = resolved->fetch;
    rex::corelog::Info(
        "Native renderer: texture {:08X} ({:08X} {:08X} {:08X} {:08X} {:08X} {:08X}) samples "
        "resolve target {:08X} ({:08X} {:08X} {:08X} {:08X} {:08X} {:08X}): same memory {:08X}, "
        "{}x{}",
        texture.object, a.dword_0, a.dword_1, a.dword_2, a.dword_3, a.dword_4, a.dword_5,
        resolved->object, b.dword_0, b.dword_1, b.dword_2, b.dword_3, b.dword_4, b.dword_5,
        texture.info.base_address, texture.width, texture.height);
  }
  return resolved;
}

}  // namespace tw::native
