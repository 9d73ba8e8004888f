/*
 * Shows a small box in the top right corner while shaders are being compiled, from counters that
 * the graphics code shares; nothing is drawn once they balance.
 */
#include "rex/ui/pso_compile_indicator_dialog.h"

#include <imgui.h>

#include "rex/graphics/pso_compile_indicator.h"

namespace rex::ui {

PsoCompileIndicatorDialog::PsoCompileIndicatorDialog(ImGuiDrawer* imgui_drawer)
    : ImGuiDialog(imgui_drawer) {}

PsoCompileIndicatorDialog::~PsoCompileIndicatorDialog() = default;

void PsoCompileIndicatorDialog::OnDraw(ImGuiIO& io) {
  auto& state = graphics::d3d12::PsoCompileIndicatorStateRef();
  const std::uint32_t pending = state.pending.load();
  // Failures count as finished, so a shader that fails does not keep the box up. `pending` is the
  // running total, not the rest: 10 requested, 6 completed and 1 failed show as 7/10.
  const std::uint32_t finished = state.completed.load() + state.failed.load();
  active_ = pending > finished;
  if (!active_) return;
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x - 12.0f, 12.0f), ImGuiCond_Always,
                          ImVec2(1.0f, 0.0f));
  ImGui::SetNextWindowBgAlpha(0.6f);
  if (ImGui::Begin("##pso_compile_indicator", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                       ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoInputs)) {
    ImGui::Text("Compiling shaders %u/%u", finished, pending);
  }
  ImGui::End();
}

}  // namespace rex::ui
