// The wizard drawn frame by frame, without a window, for its tests.
#pragma once

#include <imgui.h>

#include <string>

#include "tarnwell_iso_installer/acquire_wizard_dialog.h"

namespace tarnwell::testing {

// One ImGui frame without a window, as the drawer would run it.
class HeadlessImGui {
 public:
  HeadlessImGui() {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  ~HeadlessImGui() { ImGui::DestroyContext(context_); }

  void Frame(AcquireWizardDialog& dialog, float width, float height) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    dialog.OnDraw(io);
    ImGui::Render();
  }

  // One frame, returning the texts it drew, one a line: the window's title, then its texts
  // and buttons ("[ label ]"). ImGui's log hands them over as clipboard text when the window
  // ends.
  std::string FrameText(AcquireWizardDialog& dialog) {
    ImGuiIO& io = ImGui::GetIO();
    std::string text;
    io.ClipboardUserData = &text;
    io.SetClipboardTextFn = [](void* user_data, const char* logged) {
      *static_cast<std::string*>(user_data) += logged;
    };
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::LogToClipboard();
    dialog.OnDraw(io);
    ImGui::LogFinish();
    ImGui::Render();
    io.SetClipboardTextFn = nullptr;
    io.ClipboardUserData = nullptr;
    return text;
  }

 private:
  ImGuiContext* context_;
};

}  // namespace tarnwell::testing
