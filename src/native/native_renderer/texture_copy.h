// What texture uploads record: a copy from a placed footprint in a buffer (the upload ring) into
// one subresource, and the state in which draws sample the result.
#pragma once

#include <cstdint>

#include "rex/ui/d3d12/d3d12_api.h"

namespace tw::native {

// Pixel and non-pixel shader resource: sampled by any stage.
inline constexpr D3D12_RESOURCE_STATES kSampledTextureState = static_cast<D3D12_RESOURCE_STATES>(
    D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);

inline void RecordTextureCopy(ID3D12GraphicsCommandList* list, ID3D12Resource* ring,
                              ID3D12Resource* texture, std::uint32_t subresource,
                              const D3D12_PLACED_SUBRESOURCE_FOOTPRINT& footprint) {
  D3D12_TEXTURE_COPY_LOCATION destination = {};
  destination.pResource = texture;
  destination.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  destination.SubresourceIndex = subresource;
  D3D12_TEXTURE_COPY_LOCATION source = {};
  source.pResource = ring;
  source.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  source.PlacedFootprint = footprint;
  list->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
}

}  // namespace tw::native
