// A small corner indicator shown while pipelines are compiling.
#pragma once

#include "rex/ui/imgui_dialog.h"

namespace rex::ui {

class PsoCompileIndicatorDialog : public ImGuiDialog {
 public:
  explicit PsoCompileIndicatorDialog(ImGuiDrawer* imgui_drawer);
  ~PsoCompileIndicatorDialog() override;
  void OnShow() override {}
  void OnClose() override {}
  void OnDraw(ImGuiIO& io) override;
  // True while compilation is in progress (the indicator shows).
  bool IsVisible() const override { return active_; }

 private:
  bool active_ = false;
};

}  // namespace rex::ui
