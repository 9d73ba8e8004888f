/*
 * Draws a window's dialogs with Dear ImGui on SDL and OpenGL. Draw passes to DrawLayer, which sets
 * up the layer on first use, runs one ImGui frame and calls OnDraw of the dialogs. A Draw made
 * from inside a dialog's OnDraw gets a second layer, with its own context and only the dialogs
 * added since the outer draw began. draw_depth_ tells the two apart and holds back deletions and
 * shutdown until the outer draw is over. The dialog lists have no lock.
 */
#include "rex/ui/imgui_drawer.h"

#include <SDL2/SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>

#include "rex/ui/imgui_dialog.h"
#include "rex/ui/window.h"

namespace rex::ui {
namespace {

void Erase(std::vector<ImGuiDialog*>& dialogs, ImGuiDialog* dialog) {
  dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), dialog), dialogs.end());
}

bool Contains(const std::vector<ImGuiDialog*>& dialogs, const ImGuiDialog* dialog) {
  return std::find(dialogs.begin(), dialogs.end(), dialog) != dialogs.end();
}

}  // namespace

ImGuiDrawer::ImGuiDrawer(Window* window, std::size_t z_order, FontSetupHook font_setup_hook,
                         StyleSetupHook style_setup_hook)
    : window_(window),
      z_order_(z_order),
      font_setup_hook_(std::move(font_setup_hook)),
      style_setup_hook_(std::move(style_setup_hook)) {
  if (window_) window_->imgui_drawer_ = this;
}

ImGuiDrawer::~ImGuiDrawer() {
  Shutdown();
  // Must run while the lists still exist, because each deleted dialog calls RemoveDialog from its
  // destructor.
  DeleteClosedDialogs();
  // Dialogs that never closed belong to whoever made them; they only lose their drawer.
  for (ImGuiDialog* dialog : dialogs_) dialog->imgui_drawer_ = nullptr;
  dialogs_.clear();
  if (window_ && window_->imgui_drawer_ == this) window_->imgui_drawer_ = nullptr;
}

void ImGuiDrawer::AddDialog(ImGuiDialog* dialog) {
  if (!Contains(dialogs_, dialog)) dialogs_.push_back(dialog);
  // A dialog made during a draw joins both lists: the nested frame can show it now, and the main
  // layer draws it from the next outer draw on if it still exists.
  if (draw_depth_ > 0) nested_dialogs_.push_back(dialog);
  if (window_) window_->RequestPaint();
}

// Clears the dialog from all three lists, so one destroyed directly after Close is not deleted a
// second time.
void ImGuiDrawer::RemoveDialog(ImGuiDialog* dialog) {
  Erase(dialogs_, dialog);
  Erase(dialogs_to_delete_, dialog);
  Erase(nested_dialogs_, dialog);
  if (window_) window_->RequestPaint();
}

void ImGuiDrawer::ScheduleDialogDeletion(ImGuiDialog* dialog) {
  if (!Contains(dialogs_to_delete_, dialog)) dialogs_to_delete_.push_back(dialog);
  if (window_) window_->RequestPaint();
}

bool ImGuiDrawer::HasVisibleDialogs() const {
  return std::any_of(dialogs_.begin(), dialogs_.end(), [](const ImGuiDialog* dialog) {
    return !dialog->has_close_pending_ && dialog->IsVisible();
  });
}

// Makes the layer's context once and keeps it if a backend fails, so the next draw retries only
// the backends and the setup hooks run once for each context. Returns false while the window has
// no SDL window or OpenGL context.
bool ImGuiDrawer::EnsureInitialized(Layer& layer) {
  if (layer.backends_ready) return true;
  if (!window_ || !window_->sdl_window() || !window_->gl_context_) return false;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  if (!layer.context) {
    layer.context = ImGui::CreateContext();
    ImGui::SetCurrentContext(layer.context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    if (font_setup_hook_) font_setup_hook_(io.Fonts);
    if (style_setup_hook_) style_setup_hook_(ImGui::GetStyle(), style_);
    io.FontGlobalScale = style_.font_scale;
  }
  ImGui::SetCurrentContext(layer.context);
  if (ImGui_ImplSDL2_InitForOpenGL(window_->sdl_window(), window_->gl_context_)) {
    if (ImGui_ImplOpenGL3_Init(nullptr)) {
      layer.backends_ready = true;
    } else {
      // Undone so that the next attempt can start both backends afresh.
      ImGui_ImplSDL2_Shutdown();
    }
  }
  ImGui::SetCurrentContext(previous);
  return layer.backends_ready;
}

void ImGuiDrawer::Draw(std::uint32_t width, std::uint32_t height) {
  if (draw_depth_ == 0) {
    ++draw_depth_;
    DrawLayer(main_layer_, dialogs_, width, height);
    --draw_depth_;
    nested_dialogs_.clear();
    // Only the outermost draw deletes, since a nested one runs while a dialog's OnDraw is still on
    // the stack.
    DeleteClosedDialogs();
    if (shutdown_pending_) Shutdown();
    // A visible dialog keeps the window painting, one paint asking for the next.
    if (window_ && HasVisibleDialogs()) window_->paint_requested_ = true;
  } else if (draw_depth_ == 1) {
    // The main context is inside its frame; the nested frame uses a context of its own.
    ++draw_depth_;
    // A draw nested deeper than this one does nothing, as there are only two contexts.
    DrawLayer(nested_layer_, nested_dialogs_, width, height);
    --draw_depth_;
  }
}

void ImGuiDrawer::DrawLayer(Layer& layer, const std::vector<ImGuiDialog*>& dialogs,
                            std::uint32_t width, std::uint32_t height) {
  if (!EnsureInitialized(layer)) return;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(layer.context);
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
  ImGui::NewFrame();
  // Dialogs may add or destroy dialogs while drawing: walk a copy, skip the ones gone.
  for (ImGuiDialog* dialog : std::vector(dialogs)) {
    // Looked up in dialogs_ before it is followed, because an earlier dialog in this walk may have
    // destroyed it.
    if (!Contains(dialogs_, dialog) || dialog->has_close_pending_) continue;
    if (!dialog->has_shown_) {
      dialog->has_shown_ = true;
      dialog->OnShow();
    }
    dialog->OnDraw(io);
  }
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  if (&layer == &main_layer_) {
    // Only the main layer decides whether ImGui wants the input; a nested frame leaves these
    // values alone.
    want_capture_mouse_ = io.WantCaptureMouse;
    want_capture_keyboard_ = io.WantCaptureKeyboard;
  }
  ImGui::SetCurrentContext(previous);
}

void ImGuiDrawer::ProcessEvent(const SDL_Event& event) {
  // While a nested frame is up, its dialogs get the input.
  Layer& layer = draw_depth_ > 0 ? nested_layer_ : main_layer_;
  if (!layer.backends_ready) return;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(layer.context);
  ImGui_ImplSDL2_ProcessEvent(&event);
  ImGui::SetCurrentContext(previous);
}

void ImGuiDrawer::DeleteClosedDialogs() {
  std::vector<ImGuiDialog*> closed;
  // The list is emptied first because each delete calls RemoveDialog, which erases from
  // dialogs_to_delete_ and would disturb a walk over it.
  closed.swap(dialogs_to_delete_);
  for (ImGuiDialog* dialog : closed) delete dialog;
}

void ImGuiDrawer::ShutdownLayer(Layer& layer) {
  if (!layer.context) return;
  ImGui::SetCurrentContext(layer.context);
  if (layer.backends_ready) {
    // The OpenGL objects need the window's context; without it they went with it.
    if (window_ && window_->gl_context_) {
      SDL_GL_MakeCurrent(window_->sdl_window(), window_->gl_context_);
      ImGui_ImplOpenGL3_Shutdown();
    }
    ImGui_ImplSDL2_Shutdown();
    layer.backends_ready = false;
  }
  ImGui::DestroyContext(layer.context);
  layer.context = nullptr;
}

void ImGuiDrawer::Shutdown() {
  if (draw_depth_ > 0) {
    // The contexts are in use by the frame being drawn; the outermost Draw calls Shutdown again
    // once it is done.
    shutdown_pending_ = true;
    return;
  }
  shutdown_pending_ = false;
  ShutdownLayer(nested_layer_);
  ShutdownLayer(main_layer_);
  want_capture_mouse_ = false;
  want_capture_keyboard_ = false;
}

}  // namespace rex::ui
