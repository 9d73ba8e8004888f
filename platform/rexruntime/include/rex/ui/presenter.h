// Shows the guest's output image in a window, scaled to the display aspect.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace rex::ui {

// What a guest-output refresher gets: the image to fill for this frame.
class GuestOutputRefreshContext {
 public:
  GuestOutputRefreshContext(std::uint32_t width, std::uint32_t height, std::uint8_t* pixels)
      : width_(width), height_(height), pixels_(pixels) {}
  virtual ~GuestOutputRefreshContext() = default;

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // RGBA8 rows, top first, width * 4 bytes each.
  std::uint8_t* pixels() const { return pixels_; }
  // Set by the refresher when it wrote 8 bits per channel.
  bool& is_8bpc_out_ref() { return is_8bpc_; }

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  std::uint8_t* pixels_;
  bool is_8bpc_ = false;
};

class Window;

class Presenter {
 public:
  using RefreshFunction = std::function<bool(GuestOutputRefreshContext&)>;

  Presenter() = default;
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;
  virtual ~Presenter();

  // Has the refresher fill a new guest output image (any thread); the window shows it on its
  // next paint. False when the refresher fails (the previous image stays) or a size is 0.
  virtual bool RefreshGuestOutput(std::uint32_t frontbuffer_width, std::uint32_t frontbuffer_height,
                                  std::uint32_t display_aspect_width,
                                  std::uint32_t display_aspect_height, RefreshFunction refresher);

  // Draws the latest guest output, letterboxed, into the window's framebuffer (UI thread).
  void PaintGuestOutput(std::uint32_t target_width, std::uint32_t target_height);
  // Releases the OpenGL objects (UI thread, the window's context current).
  void ReleaseGpuObjects();

  // Number of successful refreshes.
  std::uint64_t guest_output_version() const;
  // A copy of the latest guest output (RGBA8 rows, top first); empty before the first refresh.
  std::vector<std::uint8_t> CopyGuestOutput(std::uint32_t& width, std::uint32_t& height) const;

  // The window this presenter paints (set by Window::SetPresenter).
  void set_window(Window* window) { window_ = window; }
  Window* window() const { return window_; }

 private:
  std::mutex refresh_mutex_;
  std::vector<std::uint8_t> staging_pixels_;
  mutable std::mutex output_mutex_;
  std::vector<std::uint8_t> output_pixels_;
  std::uint32_t output_width_ = 0;
  std::uint32_t output_height_ = 0;
  std::uint32_t aspect_width_ = 16;
  std::uint32_t aspect_height_ = 9;
  std::uint64_t output_version_ = 0;
  std::uint64_t uploaded_version_ = 0;
  std::uint32_t texture_ = 0;
  std::uint32_t framebuffer_ = 0;
  std::uint32_t texture_width_ = 0;
  std::uint32_t texture_height_ = 0;
  std::atomic<Window*> window_ = nullptr;
};

}  // namespace rex::ui
