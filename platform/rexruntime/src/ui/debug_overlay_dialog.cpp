/*
 * Draws a small box with the build stamp, the frame rate and the frame number. The numbers come
 * from the provider given at construction or, without one, from ImGui's own counters. The stamp is
 * shared by all overlays and guarded by a mutex, so it can be set before any dialog exists and
 * from any thread.
 */
#include "rex/ui/debug_overlay_dialog.h"

#include <imgui.h>

#include <mutex>
#include <utility>

namespace rex::ui {
namespace {

std::mutex stamp_mutex;
std::string build_stamp;

}  // namespace

void SetDebugOverlayBuildStamp(std::string_view stamp) {
  std::lock_guard lock(stamp_mutex);
  build_stamp = stamp;
}

// Returns a copy, so the caller holds no reference to the shared string once the lock is gone.
std::string GetDebugOverlayBuildStamp() {
  std::lock_guard lock(stamp_mutex);
  return build_stamp;
}

DebugOverlayDialog::DebugOverlayDialog(ImGuiDrawer* imgui_drawer, FrameStatsProvider provider)
    : ImGuiDialog(imgui_drawer), provider_(std::move(provider)) {}

void DebugOverlayDialog::OnDraw(ImGuiIO& io) {
  FrameStats stats;
  if (provider_) {
    stats = provider_();
  } else {
    stats.frames_per_second = io.Framerate;
    // At 50 frames per second this gives 20 ms; a rate of zero gives 0 instead of a division by
    // zero.
    stats.frame_time_ms = io.Framerate > 0.0f ? 1000.0 / io.Framerate : 0.0;
    stats.frame_number = static_cast<std::uint64_t>(ImGui::GetFrameCount());
  }
  // Bottom left: the console takes the top of the window and the indicators its right.
  ImGui::SetNextWindowPos(ImVec2(8.0f, io.DisplaySize.y - 8.0f), ImGuiCond_Always,
                          ImVec2(0.0f, 1.0f));
  ImGui::SetNextWindowBgAlpha(0.7f);
  if (ImGui::Begin("Debug overlay", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                       ImGuiWindowFlags_NoNav)) {
    std::string stamp = GetDebugOverlayBuildStamp();
    if (!stamp.empty()) ImGui::TextUnformatted(stamp.c_str());
    ImGui::Text("%.1f FPS (%.2f ms)", stats.frames_per_second, stats.frame_time_ms);
    ImGui::Text("Frame %llu", static_cast<unsigned long long>(stats.frame_number));
  }
  // ImGui wants End for each Begin, even when Begin returns false.
  ImGui::End();
}

}  // namespace rex::ui
