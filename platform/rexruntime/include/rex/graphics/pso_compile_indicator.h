// Progress of pipeline compilation, shared by the renderer, the warm-up and the indicators.
#pragma once

#include <atomic>
#include <cstdint>

namespace rex::graphics::d3d12 {

struct PsoCompileIndicatorState {
  std::atomic<std::uint32_t> pending{0};    // pipelines queued for compilation
  std::atomic<std::uint32_t> completed{0};  // pipelines compiled
  std::atomic<std::uint32_t> failed{0};     // pipelines that failed to compile
  std::atomic<bool> done{false};            // the shader-storage warm-up has finished
};

// The process-wide state.
PsoCompileIndicatorState& PsoCompileIndicatorStateRef();

}  // namespace rex::graphics::d3d12
