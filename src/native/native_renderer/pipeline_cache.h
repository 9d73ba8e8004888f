// The pipeline cache: one Direct3D 12 graphics pipeline per distinct PipelineKey, made on first
// use from the two shaders' code in the loaded native shader cache (used in place), the vertex
// declaration's input layout completed from the vertex shader's fetches, and the key's state.
// A key whose pipeline could not be made keeps its failure for the rest of the run.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "com_ptr.h"
#include "guest_records.h"
#include "pipeline_key.h"

namespace tw::native {

struct RenderContext;
class ShaderCache;

// The input layout of a pipeline: the declaration's elements, where each element on input slot 15
// (not supplied by the declaration) takes its format, stream and offset from the vertex shader's
// first fetch of the same semantic when that fetch reads stream 0 or 1 within the key's stride
// and its type has a host format; the others stay on slot 15, which has no buffer and reads 0.
// With the key's per-instance flag every element is per-instance data with a step rate of 1.
std::vector<D3D12_INPUT_ELEMENT_DESC> CompleteInputLayout(const GuestVertexDecl& declaration,
                                                          const GuestShader& vertex_shader,
                                                          const PipelineKey& key);

// The key's blend, rasterizer, depth, topology and target state; root signature, shaders and
// input layout are left empty.
D3D12_GRAPHICS_PIPELINE_STATE_DESC DescribePipelineState(const PipelineKey& key);

class PipelineCache {
 public:
  // The pipeline of the key, made on its first use; null when it could not be made (a shader
  // without a cache entry, or a creation failure, logged within the shared warning budget), the
  // same null for every later use. Each first use counts as one pipeline created. Called under
  // the recording lock.
  ID3D12PipelineState* Get(RenderContext& context, const ShaderCache& shaders,
                           const PipelineKey& key, const GuestShader& vertex_shader,
                           const GuestShader& pixel_shader, const GuestVertexDecl& declaration);
  // Keys known, failed ones included: the pipelines-alive figure.
  std::size_t size() const { return pipelines_.size(); }

 private:
  std::unordered_map<PipelineKey, ComPtr<ID3D12PipelineState>, PipelineKeyHash> pipelines_;
};

// The renderer's cache (file-scope state).
PipelineCache& Pipelines();

// The process's pipeline of the key, for the process's context and shader cache.
ID3D12PipelineState* GetPipeline(const PipelineKey& key, const GuestShader& vertex_shader,
                                 const GuestShader& pixel_shader,
                                 const GuestVertexDecl& declaration);

}  // namespace tw::native
