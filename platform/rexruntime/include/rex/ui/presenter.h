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

  // Has the refresher fill a new guest output image (any thread) and asks the window to paint it
  // once it is complete. False when the refresher fails (the previous image stays) or a size
  // is 0.
  virtual bool RefreshGuestOutput(std::uint32_t frontbuffer_width, std::uint32_t frontbuffer_height,
                                  std::uint32_t display_aspect_width,
                                  std::uint32_t display_aspect_height, RefreshFunction refresher);

  // Draws the newest complete guest output, letterboxed, into the window's framebuffer (UI
  // thread); with `newest_refreshed`, the image of the latest refresh, waiting until it is done.
  void PaintGuestOutput(std::uint32_t target_width, std::uint32_t target_height,
                        bool newest_refreshed = false);
  // Releases the OpenGL objects (UI thread, the window's context current).
  void ReleaseGpuObjects();

  // Number of successful refreshes.
  std::uint64_t guest_output_version() const { return refreshes_.load(); }
  // The version of the image the window painted last; 0 before the first (UI thread).
  std::uint64_t painted_guest_output_version() const { return painted_.version; }
  // The image the window painted last, read back from the texture it was painted from (RGBA8
  // rows, top first; UI thread, for checks); empty before the first paint.
  std::vector<std::uint8_t> CopyPaintedGuestOutput(std::uint32_t& width, std::uint32_t& height);
  // A copy of the latest refresh's image (RGBA8 rows, top first), waiting until it is done;
  // empty before the first refresh.
  std::vector<std::uint8_t> CopyGuestOutput(std::uint32_t& width, std::uint32_t& height) const;

  // The window this presenter paints (set by Window::SetPresenter). Once set_window returns, no
  // thread asks the window it replaced for a paint any more.
  void set_window(Window* window);
  Window* window() const;

 protected:
  // One refresh's image as the presenter holds it; version 0 is none, else the refresh's number.
  struct GuestOutputFrame {
    std::uint64_t version = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t aspect_width = 16;
    std::uint32_t aspect_height = 9;
  };

  // The newest image that is complete now, or with `wait` the latest refresh's, once complete.
  virtual GuestOutputFrame NewestGuestOutput(bool wait) const;
  // Writes that image as RGBA8 rows, top first; false when the presenter no longer holds it.
  virtual bool WriteGuestOutput(const GuestOutputFrame& frame, std::uint8_t* rgba) const;
  // Counts a successful refresh: the frame of its image, with the next version (an aspect of 0
  // stands for the image's own).
  GuestOutputFrame CountRefresh(std::uint32_t width, std::uint32_t height,
                                std::uint32_t aspect_width, std::uint32_t aspect_height);
  // Asks the window, if any, to paint (any thread).
  void RequestWindowPaint() const;

 private:
  // Where the painted texture's pixels are written before the upload (UI thread).
  std::uint8_t* UploadBuffer(std::size_t bytes);

  std::mutex refresh_mutex_;
  std::vector<std::uint8_t> staging_pixels_;
  mutable std::mutex output_mutex_;
  std::vector<std::uint8_t> output_pixels_;
  GuestOutputFrame output_;
  std::atomic<std::uint64_t> refreshes_ = 0;
  // OpenGL objects of the window's context: the texture that is painted, the frame of the image
  // it holds, and a pixel buffer kept mapped for the uploads, with the fence of the last one.
  GuestOutputFrame painted_;
  std::uint32_t texture_ = 0;
  std::uint32_t framebuffer_ = 0;
  std::uint32_t texture_width_ = 0;
  std::uint32_t texture_height_ = 0;
  std::uint32_t pixel_buffer_ = 0;
  std::size_t pixel_buffer_bytes_ = 0;
  std::uint8_t* pixel_buffer_data_ = nullptr;
  void* upload_fence_ = nullptr;
  bool upload_error_logged_ = false;
  // Guards window_ for the threads that ask it for paints.
  mutable std::mutex window_mutex_;
  Window* window_ = nullptr;
};

}  // namespace rex::ui
