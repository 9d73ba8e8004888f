/*
 * Shows the progress of pipeline compilation from a shared state of atomic counters, which it
 * reads once a frame. When that state reports done, the dialog closes itself and runs the caller's
 * action instead of drawing.
 */
#include "rex/ui/shader_compile_dialog.h"

#include <imgui.h>

#include <utility>

#include "rex/graphics/pso_compile_indicator.h"

namespace rex::ui {

ShaderCompileDialog::ShaderCompileDialog(ImGuiDrawer* imgui_drawer, std::string title,
                                         std::string text, std::function<void()> done_action)
    : ImGuiDialog(imgui_drawer),
      title_(std::move(title)),
      text_(std::move(text)),
      done_action_(std::move(done_action)) {}

void ShaderCompileDialog::OnDraw(ImGuiIO& io) {
  auto& state = graphics::d3d12::PsoCompileIndicatorStateRef();
  if (state.done.load()) {
    // Close first: the action may start the game, which must not find this dialog any more.
    std::function<void()> action = std::move(done_action_);
    // A moved-from std::function has an unspecified value, so it is cleared to keep the action
    // from running twice. The call below uses the local and touches no member after Close.
    done_action_ = nullptr;
    Close();
    if (action) action();
    return;
  }
  const std::uint32_t pending = state.pending.load();
  // Failures count as finished, or the bar would stop short. With pending at 10, 7 completed and 1
  // failed, it reads "8 / 10" and is 0.8 full.
  const std::uint32_t finished = state.completed.load() + state.failed.load();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(460.0f, 0.0f), ImGuiCond_Always);
  if (ImGui::Begin(title_.c_str(), nullptr,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::TextWrapped("%s", text_.c_str());
    ImGui::Spacing();
    // Also keeps the division below from a zero divisor.
    if (pending) {
      char overlay[32];
      snprintf(overlay, sizeof(overlay), "%u / %u", finished, pending);
      ImGui::ProgressBar(static_cast<float>(finished) / static_cast<float>(pending),
                         ImVec2(-1.0f, 0.0f), overlay);
    } else {
      // No count yet: a bar that sweeps so the player sees it is working.
      float phase = static_cast<float>(ImGui::GetTime() * 0.5);
      // Only the fraction is kept, so the bar fills once every two seconds: at 3.0 seconds the
      // phase is 1.5 and the bar is half full.
      ImGui::ProgressBar(phase - static_cast<float>(static_cast<int>(phase)), ImVec2(-1.0f, 0.0f),
                         "");
    }
  }
  ImGui::End();
}

}  // namespace rex::ui
