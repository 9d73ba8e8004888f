// Draws the registered ImGui dialogs over a window's frame (SDL2 + OpenGL3 back ends).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "rex/ui/style.h"

struct ImFontAtlas;
struct ImGuiContext;
struct ImGuiStyle;
union SDL_Event;

namespace rex::ui {

class ImGuiDialog;
class ImmediateDrawer;
class Presenter;
class Window;

class ImGuiDrawer {
 public:
  using FontSetupHook = std::function<void(ImFontAtlas*)>;
  using StyleSetupHook = std::function<void(ImGuiStyle&, Style&)>;

  // Draws over `window`; z_order ranks it among the window's overlay layers. The hooks run once
  // when ImGui is set up, on the first frame.
  ImGuiDrawer(Window* window, std::size_t z_order, FontSetupHook font_setup_hook = {},
              StyleSetupHook style_setup_hook = {});
  ImGuiDrawer(const ImGuiDrawer&) = delete;
  ImGuiDrawer& operator=(const ImGuiDrawer&) = delete;
  // Deletes the dialogs that closed; detaches the others (their owners delete them).
  ~ImGuiDrawer();

  Window* window() const { return window_; }
  std::size_t z_order() const { return z_order_; }
  void SetPresenter(Presenter* presenter) { presenter_ = presenter; }
  Presenter* presenter() const { return presenter_; }
  void SetImmediateDrawer(ImmediateDrawer* immediate_drawer) {
    immediate_drawer_ = immediate_drawer;
  }
  ImmediateDrawer* immediate_drawer() const { return immediate_drawer_; }
  const Style& style() const { return style_; }

  // Called by ImGuiDialog's constructor and destructor.
  void AddDialog(ImGuiDialog* dialog);
  void RemoveDialog(ImGuiDialog* dialog);
  // Deletes the dialog after the current frame (ImGuiDialog::Close).
  void ScheduleDialogDeletion(ImGuiDialog* dialog);
  std::size_t dialog_count() const { return dialogs_.size(); }
  bool HasVisibleDialogs() const;

  // Whether ImGui used the mouse or keyboard in the last frame; any thread.
  bool WantCaptureMouse() const { return want_capture_mouse_; }
  bool WantCaptureKeyboard() const { return want_capture_keyboard_; }

  // One ImGui frame over the window's framebuffer (UI thread, OpenGL context current). Called
  // again while a dialog draws (a dialog that runs a blocking loop, such as the file picker's
  // path field), it draws a nested frame of only the dialogs added during the outer frame.
  void Draw(std::uint32_t width, std::uint32_t height);
  // Feeds one SDL event of the window to ImGui (UI thread).
  void ProcessEvent(const SDL_Event& event);
  // Releases ImGui and its OpenGL objects (UI thread; also done by the destructor).
  void Shutdown();

 private:
  friend class Window;
  // One ImGui context with its SDL and OpenGL back ends.
  struct Layer {
    ImGuiContext* context = nullptr;
    bool backends_ready = false;
  };
  bool EnsureInitialized(Layer& layer);
  void ShutdownLayer(Layer& layer);
  void DrawLayer(Layer& layer, const std::vector<ImGuiDialog*>& dialogs, std::uint32_t width,
                 std::uint32_t height);
  void DeleteClosedDialogs();

  Window* window_;
  std::size_t z_order_;
  FontSetupHook font_setup_hook_;
  StyleSetupHook style_setup_hook_;
  Presenter* presenter_ = nullptr;
  ImmediateDrawer* immediate_drawer_ = nullptr;
  Style style_;
  Layer main_layer_;
  Layer nested_layer_;
  std::vector<ImGuiDialog*> dialogs_;
  std::vector<ImGuiDialog*> dialogs_to_delete_;
  // Dialogs added while the main frame draws; only they are drawn in nested frames.
  std::vector<ImGuiDialog*> nested_dialogs_;
  int draw_depth_ = 0;
  // The window closed during a nested frame: the main frame finishes, then ImGui goes.
  bool shutdown_pending_ = false;
  std::atomic<bool> want_capture_mouse_ = false;
  std::atomic<bool> want_capture_keyboard_ = false;
};

}  // namespace rex::ui
