/*
 * Owns an SDL window with its OpenGL context and carries it from opening through painting and
 * input to closing. The context's loop finds windows through a registry shared by all of them,
 * passes SDL events to HandleEvent and calls PaintIfRequested after the queued functions. Paint
 * requests only set a flag, so several changes end in one frame. A frame is the presenter's image
 * with the ImGui drawer on top. Listeners hear of each change and may close the window while being
 * told, so code that runs after them checks the state again.
 */
#include "rex/ui/window.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <mutex>

#include "display_presence.h"
#include "glx_error_catch.h"
#include "rex/ui/imgui_drawer.h"
#include "rex/ui/presenter.h"
#include "rex/ui/windowed_app_context.h"

namespace rex::ui {
namespace {

// Guards both lists. A window is live from its constructor to its destructor, but open only
// between a successful creation in Open and the end of CloseNow.
std::mutex registry_mutex;
std::vector<Window*> live_windows;
std::vector<Window*> open_windows;

// What failed, with SDL's reason, or else the display's refusal of an OpenGL request: an empty
// reason would leave the player with no cause at all.
std::string SdlFailure(const char* what, const GlxErrorCatch& glx_errors) {
  const char* reason = SDL_GetError();
  if (reason != nullptr && *reason != '\0') return std::string(what) + ": " + reason;
  const std::string refusal = glx_errors.first_error();
  if (!refusal.empty()) return std::string(what) + ": the display refused OpenGL: " + refusal;
  return std::string(what) + " (SDL gave no reason)";
}

}  // namespace

// Null for an id whose window has closed, so events still queued for it are dropped by the loop.
Window* FindWindowBySdlId(std::uint32_t sdl_window_id) {
  std::lock_guard lock(registry_mutex);
  for (Window* window : open_windows) {
    if (window->sdl_window_id() == sdl_window_id) return window;
  }
  return nullptr;
}

std::vector<Window*> OpenWindows() {
  std::lock_guard lock(registry_mutex);
  // Returned as a copy so the caller holds no lock while painting: opening or closing a window
  // takes the same mutex, which is not recursive.
  return open_windows;
}

// Compares addresses without reading through the pointer, so it may be asked about a window that
// is already destroyed.
bool IsLiveWindow(const Window* window) {
  std::lock_guard lock(registry_mutex);
  return std::find(live_windows.begin(), live_windows.end(), window) != live_windows.end();
}

std::unique_ptr<Window> Window::Create(WindowedAppContext& app_context, std::string_view title,
                                       std::uint32_t desired_width, std::uint32_t desired_height) {
  return std::unique_ptr<Window>(new Window(app_context, title, desired_width, desired_height));
}

Window::Window(WindowedAppContext& app_context, std::string_view title, std::uint32_t width,
               std::uint32_t height)
    : app_context_(app_context), title_(title), desired_width_(width), desired_height_(height) {
  std::lock_guard lock(registry_mutex);
  live_windows.push_back(this);
}

Window::~Window() {
  // Cleared before CloseNow, so that no listener is called with a window that is being destroyed.
  listeners_.clear();
  input_listeners_.clear();
  if (IsOpen()) CloseNow();
  // The drawer and the presenter are not owned through these pointers and may outlive the window,
  // so their links back to it are cut.
  if (imgui_drawer_) imgui_drawer_->window_ = nullptr;
  if (presenter_) presenter_->set_window(nullptr);
  std::lock_guard lock(registry_mutex);
  live_windows.erase(std::remove(live_windows.begin(), live_windows.end(), this),
                     live_windows.end());
}

bool Window::Open() {
  // CloseNow leaves the phase at kClosed, not kClosedOpenable, so a closed window is not opened
  // again; the call then just reports whether it is open.
  if (phase_ != Phase::kClosedOpenable) return IsOpen();
  open_failure_.clear();
  // A window that "opens" where nobody can see it would run the game unseen, and a dialog that
  // waits for the player would wait for good.
  if (IsUnseenVideoDriverNotAskedFor()) {
    open_failure_ = UnreachableDisplayReason();
    return false;
  }
  // Created before the window and the context so that it covers the requests of both.
  const GlxErrorCatch glx_errors;
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (fullscreen_) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  // An error left from before must not pass for the cause of this failure.
  SDL_ClearError();
  sdl_window_ =
      SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       static_cast<int>(desired_width_), static_cast<int>(desired_height_), flags);
  if (!sdl_window_) {
    open_failure_ = SdlFailure("SDL could not create it", glx_errors);
    return false;
  }
  gl_context_ = SDL_GL_CreateContext(sdl_window_);
  if (!gl_context_) {
    open_failure_ = SdlFailure("no OpenGL context", glx_errors);
    SDL_DestroyWindow(sdl_window_);
    sdl_window_ = nullptr;
    return false;
  }
  // Xlib would have ended the program over the refusal; SDL went on, but OpenGL is not to be
  // trusted on this display.
  if (const std::string refusal = glx_errors.first_error(); !refusal.empty()) {
    open_failure_ = "the display refused OpenGL: " + refusal;
    SDL_GL_DeleteContext(gl_context_);
    gl_context_ = nullptr;
    SDL_DestroyWindow(sdl_window_);
    sdl_window_ = nullptr;
    return false;
  }
  sdl_window_id_ = SDL_GetWindowID(sdl_window_);
  // The phase and the registry entry come before OnOpened, so a listener can already look the
  // window up or close it.
  phase_ = Phase::kOpening;
  {
    std::lock_guard lock(registry_mutex);
    open_windows.push_back(this);
  }
  UpdateDpi();
  NotifyListeners(&WindowListener::OnOpened);
  // A listener may have closed the window in OnOpened; setting kOpen regardless would bring a
  // window without a context back to life.
  if (phase_ == Phase::kOpening) phase_ = Phase::kOpen;
  if (!IsOpen()) {
    open_failure_ = "it was closed as it opened";
    return false;
  }
  RequestPaint();
  return true;
}

void Window::RequestClose() {
  // Does not ask the listeners for consent, unlike the close event. A call from within OnClosing
  // or OnClosed does nothing, so closing cannot recurse.
  if (phase_ == Phase::kOpening || phase_ == Phase::kOpen) CloseNow();
}

void Window::CloseNow() {
  phase_ = Phase::kClosing;
  NotifyListeners(&WindowListener::OnClosing);
  // OpenGL objects can be freed only while their context is current, so the drawer and the
  // presenter let go of theirs before the context is deleted. OnClosing comes earlier still, while
  // everything exists.
  SDL_GL_MakeCurrent(sdl_window_, gl_context_);
  if (imgui_drawer_) imgui_drawer_->Shutdown();
  if (presenter_) presenter_->ReleaseGpuObjects();
  SDL_GL_MakeCurrent(sdl_window_, nullptr);
  SDL_GL_DeleteContext(gl_context_);
  gl_context_ = nullptr;
  SDL_DestroyWindow(sdl_window_);
  sdl_window_ = nullptr;
  {
    std::lock_guard lock(registry_mutex);
    open_windows.erase(std::remove(open_windows.begin(), open_windows.end(), this),
                       open_windows.end());
  }
  phase_ = Phase::kClosed;
  // Told last: the handles are null and the registry no longer lists the window as open.
  NotifyListeners(&WindowListener::OnClosed);
}

void Window::SetTitle(std::string_view title) {
  title_ = title;
  // Before opening, the title is only stored, and Open passes it to SDL.
  if (sdl_window_) SDL_SetWindowTitle(sdl_window_, title_.c_str());
}

void Window::SetFullscreen(bool fullscreen) {
  if (fullscreen == fullscreen_) return;
  // Kept even without an SDL window, since Open reads it to choose the creation flags.
  fullscreen_ = fullscreen;
  if (sdl_window_) {
    SDL_SetWindowFullscreen(sdl_window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }
  NotifyListeners(&WindowListener::OnFullscreenChanged);
  RequestPaint();
}

std::uint32_t Window::GetActualPhysicalWidth() const {
  if (!IsOpen() || !sdl_window_) return 0;
  int width = 0, height = 0;
  // The drawable size is in pixels and can exceed the window's size on a high-DPI display. A
  // negative value is clamped, as the unsigned cast would make it huge.
  SDL_GL_GetDrawableSize(sdl_window_, &width, &height);
  return static_cast<std::uint32_t>(std::max(width, 0));
}

std::uint32_t Window::GetActualPhysicalHeight() const {
  if (!IsOpen() || !sdl_window_) return 0;
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(sdl_window_, &width, &height);
  return static_cast<std::uint32_t>(std::max(height, 0));
}

void Window::AddListener(WindowListener* listener) {
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
    listeners_.push_back(listener);
  }
}

void Window::RemoveListener(WindowListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void Window::AddInputListener(WindowInputListener* listener, std::size_t z_order) {
  RemoveInputListener(listener);
  // Entries run from the highest z_order to the lowest, which is the order of notification. With
  // 10 and 5 present, a 7 goes between them and another 5 goes after the first. Removing the
  // listener beforehand makes a second add a move.
  auto position = std::find_if(input_listeners_.begin(), input_listeners_.end(),
                               [&](const auto& entry) { return entry.first < z_order; });
  input_listeners_.insert(position, {z_order, listener});
}

void Window::RemoveInputListener(WindowInputListener* listener) {
  input_listeners_.erase(
      std::remove_if(input_listeners_.begin(), input_listeners_.end(),
                     [&](const auto& entry) { return entry.second == listener; }),
      input_listeners_.end());
}

void Window::SetPresenter(Presenter* presenter) {
  if (presenter == presenter_) return;
  if (presenter_) {
    // The old presenter's objects live in this window's context, so they are freed here, while it
    // can still be made current. Without a context, CloseNow has already released them or the
    // window never opened.
    if (gl_context_) {
      SDL_GL_MakeCurrent(sdl_window_, gl_context_);
      presenter_->ReleaseGpuObjects();
    }
    presenter_->set_window(nullptr);
  }
  presenter_ = presenter;
  if (presenter_) presenter_->set_window(this);
  RequestPaint();
}

void Window::RequestPaint() {
  // Only the request that turns the flag on queues a wake-up; later ones join it until the flag is
  // taken.
  if (!paint_requested_.exchange(true)) {
    // Wakes the loop; the paint itself happens after the queued functions ran.
    app_context_.CallInUIThreadDeferred([] {});
  }
}

void Window::PaintIfRequested() {
  // The flag is cleared before painting, so a request made during the paint leads to another
  // frame.
  if (paint_requested_.exchange(false)) Paint();
}

void Window::Paint() { PaintInto(nullptr, nullptr, nullptr); }

std::vector<std::uint8_t> Window::ReadPixels(std::uint32_t& width, std::uint32_t& height) {
  std::vector<std::uint8_t> pixels;
  // PaintInto returns early when the window cannot be painted; the caller then gets no pixels and
  // a size of 0 by 0.
  width = height = 0;
  PaintInto(&pixels, &width, &height);
  return pixels;
}

// Paints and presents one frame, with or without a capture, so ReadPixels also counts as a painted
// frame. The three pointers are either all set or all null.
void Window::PaintInto(std::vector<std::uint8_t>* capture, std::uint32_t* capture_width,
                       std::uint32_t* capture_height) {
  if (!IsOpen() || !gl_context_) return;
  if (SDL_GL_MakeCurrent(sdl_window_, gl_context_) != 0) return;
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(sdl_window_, &width, &height);
  if (width <= 0 || height <= 0) return;
  glViewport(0, 0, width, height);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // A capture shows the latest refresh's image, as the window will once that image is done.
  if (presenter_) presenter_->PaintGuestOutput(width, height, capture != nullptr);
  if (imgui_drawer_) imgui_drawer_->Draw(width, height);
  // A dialog's nested loop may have seen the window close.
  if (!gl_context_) return;
  if (capture) {
    // Four bytes per pixel, RGBA. The read comes before the swap because the back buffer's
    // contents are undefined after it.
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // OpenGL's rows run bottom-up; callers get the top row first.
    capture->resize(rows.size());
    const std::size_t pitch = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
      // With a width of 2 and a height of 3 the pitch is 8 bytes, so the top row, y = 0, is copied
      // from offset 16.
      std::copy_n(rows.data() + (height - 1 - y) * pitch, pitch, capture->data() + y * pitch);
    }
    *capture_width = width;
    *capture_height = height;
  }
  SDL_GL_SwapWindow(sdl_window_);
  ++painted_frames_;
}

void Window::HandleEvent(const SDL_Event& event) {
  // ImGui sees the event first, but that does not keep it from the listeners below.
  if (imgui_drawer_) imgui_drawer_->ProcessEvent(event);
  switch (event.type) {
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: {
          UIEvent e{this};
          bool allowed = true;
          for (WindowListener* listener : std::vector(listeners_)) {
            // The call stands left of the && so that each listener is asked even after one has
            // refused. One refusal keeps the window open; with no listeners it closes.
            allowed = listener->OnCloseRequested(e) && allowed;
          }
          if (allowed) RequestClose();
          break;
        }
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          NotifyListeners(&WindowListener::OnResize);
          RequestPaint();
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          RequestPaint();
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          NotifyListeners(&WindowListener::OnGotFocus);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          NotifyListeners(&WindowListener::OnLostFocus);
          break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          NotifyListeners(&WindowListener::OnMonitorUpdate);
          UpdateDpi();
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      KeyEvent e{this,
                 static_cast<std::int32_t>(event.key.keysym.sym),
                 event.key.repeat != 0,
                 (event.key.keysym.mod & KMOD_SHIFT) != 0,
                 (event.key.keysym.mod & KMOD_CTRL) != 0,
                 (event.key.keysym.mod & KMOD_ALT) != 0};
      NotifyInput(event.type == SDL_KEYDOWN ? &WindowInputListener::OnKeyDown
                                            : &WindowInputListener::OnKeyUp,
                  e);
      break;
    }
    case SDL_TEXTINPUT: {
      TextEvent e{this, event.text.text};
      NotifyInput(&WindowInputListener::OnTextInput, e);
      break;
    }
    case SDL_MOUSEMOTION: {
      MouseEvent e{this, event.motion.x, event.motion.y, event.motion.xrel, event.motion.yrel};
      NotifyInput(&WindowInputListener::OnMouseMove, e);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      MouseEvent e{this, event.button.x, event.button.y, 0, 0, event.button.button};
      NotifyInput(event.type == SDL_MOUSEBUTTONDOWN ? &WindowInputListener::OnMouseDown
                                                    : &WindowInputListener::OnMouseUp,
                  e);
      break;
    }
    case SDL_MOUSEWHEEL: {
      // A wheel event carries only the vertical steps here; the position and the other fields are
      // zero.
      MouseEvent e{this, 0, 0, 0, 0, 0, event.wheel.y};
      NotifyInput(&WindowInputListener::OnMouseWheel, e);
      break;
    }
    default:
      break;
  }
}

void Window::NotifyListeners(void (WindowListener::*method)(UIEvent&)) {
  UIEvent e{this};
  // A listener may remove itself or others while being told.
  for (WindowListener* listener : std::vector(listeners_)) {
    // A listener removed earlier in the round is skipped, and one added during it is first told in
    // the next round. The list is read again after each call, so a listener must not destroy the
    // window.
    if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
      (listener->*method)(e);
    }
  }
}

template <typename Event>
void Window::NotifyInput(void (WindowInputListener::*method)(Event&), Event& event) {
  for (const auto& entry : std::vector(input_listeners_)) {
    // The whole pair is compared, so a listener added again under another z_order during the round
    // is not called for its old entry.
    if (std::find(input_listeners_.begin(), input_listeners_.end(), entry) !=
        input_listeners_.end()) {
      (entry.second->*method)(event);
    }
  }
}

void Window::UpdateDpi() {
  if (!sdl_window_) return;
  float dpi = 0.0f;
  int display = SDL_GetWindowDisplayIndex(sdl_window_);
  // Zero stands for a density SDL cannot tell. Otherwise it is rounded to the nearest whole
  // number, 95.6 becoming 96, so listeners hear only of a change in that number. Open calls this
  // before OnOpened, so OnDpiChanged can come first.
  std::uint32_t new_dpi = 0;
  if (display >= 0 && SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) == 0 && dpi > 0.0f) {
    new_dpi = static_cast<std::uint32_t>(dpi + 0.5f);
  }
  if (new_dpi != dpi_) {
    dpi_ = new_dpi;
    NotifyListeners(&WindowListener::OnDpiChanged);
  }
}

}  // namespace rex::ui
