// A top-level SDL window with an OpenGL surface that the presenter and the ImGui drawer paint.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rex/ui/window_listener.h"

struct SDL_Window;
union SDL_Event;

namespace rex::ui {

class ImGuiDrawer;
class Presenter;
class WindowedAppContext;

class Window {
 public:
  // Life phases; sizes are reported only from kOpening to kClosing.
  enum class Phase : int {
    kClosedOpenable = 0,
    kOpening = 1,
    kOpen = 2,
    kOpenBeforeClosing = 3,
    kClosing = 4,
    kClosed = 5,
  };
  static constexpr std::uint32_t kBaseDpi = 96;

  // The window is created closed, and creating it cannot fail; Open shows it.
  static std::unique_ptr<Window> Create(WindowedAppContext& app_context, std::string_view title,
                                        std::uint32_t desired_width, std::uint32_t desired_height);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowedAppContext& app_context() const { return app_context_; }
  Phase phase() const { return phase_; }
  bool IsOpen() const { return phase_ >= Phase::kOpening && phase_ <= Phase::kClosing; }

  // Creates and shows the SDL window and its OpenGL context; false on failure, with
  // open_failure() saying why. A video driver that shows nothing to anyone (SDL's fallback when
  // no display can be reached) is refused unless SDL_VIDEODRIVER asks for it.
  bool Open();
  // Why the last Open failed (never empty then), to follow a colon; empty after one that
  // succeeded.
  const std::string& open_failure() const { return open_failure_; }
  // Closes the window as if the user did, without asking OnCloseRequested.
  void RequestClose();

  const std::string& GetTitle() const { return title_; }
  void SetTitle(std::string_view title);
  bool IsFullscreen() const { return fullscreen_; }
  void SetFullscreen(bool fullscreen);

  // Drawable size in pixels (0 while not open).
  std::uint32_t GetActualPhysicalWidth() const;
  std::uint32_t GetActualPhysicalHeight() const;
  // Current DPI; 0 when unknown.
  std::uint32_t GetDpi() const { return dpi_; }

  void AddListener(WindowListener* listener);
  void RemoveListener(WindowListener* listener);
  // Input listeners with a higher z order hear events first.
  void AddInputListener(WindowInputListener* listener, std::size_t z_order);
  void RemoveInputListener(WindowInputListener* listener);

  // The presenter that paints this window (not owned); null paints a black frame.
  void SetPresenter(Presenter* presenter);
  Presenter* presenter() const { return presenter_; }

  // Asks for a repaint from the message loop; callable from any thread.
  void RequestPaint();
  // Paints now (UI thread): guest output, then the ImGui overlays, then swaps.
  void Paint();
  // Number of frames painted so far.
  std::uint64_t painted_frame_count() const { return painted_frames_; }
  // Paints now, with the presenter's latest refresh once that is done, and reads the frame back
  // as RGBA8, top row first (UI thread, for checks).
  std::vector<std::uint8_t> ReadPixels(std::uint32_t& width, std::uint32_t& height);

  SDL_Window* sdl_window() const { return sdl_window_; }
  std::uint32_t sdl_window_id() const { return sdl_window_id_; }

  // Routes one SDL event of this window (called by the app context's loop).
  void HandleEvent(const SDL_Event& event);
  // Paints when a paint was requested (called by the app context's loop).
  void PaintIfRequested();

 private:
  friend class ImGuiDrawer;
  friend class Presenter;
  Window(WindowedAppContext& app_context, std::string_view title, std::uint32_t width,
         std::uint32_t height);
  void CloseNow();
  void NotifyListeners(void (WindowListener::*method)(UIEvent&));
  template <typename Event>
  void NotifyInput(void (WindowInputListener::*method)(Event&), Event& event);
  void UpdateDpi();
  void PaintInto(std::vector<std::uint8_t>* capture, std::uint32_t* width, std::uint32_t* height);

  WindowedAppContext& app_context_;
  std::string title_;
  std::string open_failure_;
  std::uint32_t desired_width_;
  std::uint32_t desired_height_;
  Phase phase_ = Phase::kClosedOpenable;
  bool fullscreen_ = false;
  std::uint32_t dpi_ = 0;
  SDL_Window* sdl_window_ = nullptr;
  std::uint32_t sdl_window_id_ = 0;
  void* gl_context_ = nullptr;
  Presenter* presenter_ = nullptr;
  ImGuiDrawer* imgui_drawer_ = nullptr;
  std::vector<WindowListener*> listeners_;
  std::vector<std::pair<std::size_t, WindowInputListener*>> input_listeners_;
  std::int32_t last_mouse_x_ = 0;
  std::int32_t last_mouse_y_ = 0;
  std::atomic<bool> paint_requested_ = false;
  std::atomic<std::uint64_t> painted_frames_ = 0;
};

// The open windows of the process, for the message loop's event routing.
Window* FindWindowBySdlId(std::uint32_t sdl_window_id);
std::vector<Window*> OpenWindows();
// Whether the window object still exists (created and not yet destroyed).
bool IsLiveWindow(const Window* window);

}  // namespace rex::ui
