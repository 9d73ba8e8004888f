// The one transition every recording path needs: a host resource whose record keeps the state
// it was last moved to, moved (all subresources) to another one when it is not there yet.
#pragma once

#include <cstdint>

#include "rex/ui/d3d12/d3d12_api.h"

namespace tw::native {

inline void TransitionTo(ID3D12GraphicsCommandList* list, ID3D12Resource* resource,
                         std::uint32_t& state, D3D12_RESOURCE_STATES wanted) {
  if (state == static_cast<std::uint32_t>(wanted)) return;
  const D3D12_RESOURCE_BARRIER barrier =
      rex::ui::d3d12::Transition(resource, static_cast<D3D12_RESOURCE_STATES>(state), wanted);
  list->ResourceBarrier(1, &barrier);
  state = static_cast<std::uint32_t>(wanted);
}

}  // namespace tw::native
