/*
 * Keeps one shared state object, constructed on the first call.
 */
#include "rex/graphics/pso_compile_indicator.h"

namespace rex::graphics::d3d12 {

PsoCompileIndicatorState& PsoCompileIndicatorStateRef() {
  static PsoCompileIndicatorState state;
  return state;
}

}  // namespace rex::graphics::d3d12
