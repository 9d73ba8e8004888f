/*
 * Takes finished images from a refresher and paints the newest one into the window.
 * RefreshGuestOutput fills a staging buffer, swaps it with the published image under output_mutex_
 * and asks the window for a paint. PaintGuestOutput then copies a newer image through a mapped
 * pixel buffer into a texture and blits that to the window. Version numbers link the steps, with 0
 * meaning no image yet. The painting side has no lock for its OpenGL objects and needs the
 * window's context current.
 */
#include "rex/ui/presenter.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>

#include <cstring>
#include <utility>

#include "core_log.h"
#include "rex/ui/window.h"

namespace rex::ui {
namespace {

// How long a paint waits for OpenGL to finish reading the previous upload out of the pixel
// buffer before it writes the next image there. OpenGL on this platform finishes it within the
// paint that made it; past the bound the image may show torn for one paint, which beats a window
// that stops.
constexpr GLuint64 kUploadWaitNanoseconds = 100'000'000;
constexpr GLbitfield kPixelBufferAccess =
    GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;

}  // namespace

Presenter::~Presenter() {
  // The OpenGL names die with the window's context; only the window's pointer is cleared.
  Window* window = this->window();
  // The pointer is given to IsLiveWindow before it is followed, since the window may be gone
  // already. A presenter attached to the window later is left in place.
  if (window && IsLiveWindow(window) && window->presenter_ == this) window->presenter_ = nullptr;
}

// Waits for a RequestWindowPaint that is under way, so after set_window(nullptr) returns no
// request from here still uses the old window.
void Presenter::set_window(Window* window) {
  std::lock_guard lock(window_mutex_);
  window_ = window;
}

Window* Presenter::window() const {
  std::lock_guard lock(window_mutex_);
  return window_;
}

// Returns false, without publishing anything, for a zero size, an empty refresher or a refresher
// that fails. The refresher runs under refresh_mutex_ only, so the previous image can still be
// read and painted meanwhile.
bool Presenter::RefreshGuestOutput(std::uint32_t frontbuffer_width,
                                   std::uint32_t frontbuffer_height,
                                   std::uint32_t display_aspect_width,
                                   std::uint32_t display_aspect_height, RefreshFunction refresher) {
  if (!frontbuffer_width || !frontbuffer_height || !refresher) return false;
  {
    std::lock_guard refresh_lock(refresh_mutex_);
    // Each refresh starts from zeroed RGBA pixels, as the swap below leaves an older image in this
    // buffer. 1280 by 720 takes 3,686,400 bytes.
    staging_pixels_.assign(static_cast<std::size_t>(frontbuffer_width) * frontbuffer_height * 4, 0);
    GuestOutputRefreshContext context(frontbuffer_width, frontbuffer_height,
                                      staging_pixels_.data());
    // A failed refresh keeps the image the window shows now.
    if (!refresher(context)) return false;
    const GuestOutputFrame frame = CountRefresh(frontbuffer_width, frontbuffer_height,
                                                display_aspect_width, display_aspect_height);
    std::lock_guard output_lock(output_mutex_);
    // Pixels and frame data change under one lock, so a reader that finds a matching version also
    // finds its pixels. The swap avoids copying the image.
    output_pixels_.swap(staging_pixels_);
    output_ = frame;
  }
  RequestWindowPaint();
  return true;
}

Presenter::GuestOutputFrame Presenter::CountRefresh(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t aspect_width,
                                                    std::uint32_t aspect_height) {
  GuestOutputFrame frame;
  // The first refresh gets version 1, which keeps 0 free for "none". The caller holds
  // refresh_mutex_, so versions are published in rising order.
  frame.version = refreshes_.fetch_add(1) + 1;
  frame.width = width;
  frame.height = height;
  // A zero aspect falls back to the image's own size, which keeps the divisions in
  // PaintGuestOutput from dividing by zero.
  frame.aspect_width = aspect_width ? aspect_width : width;
  frame.aspect_height = aspect_height ? aspect_height : height;
  return frame;
}

void Presenter::RequestWindowPaint() const {
  // Held while the window is asked, so that a window being destroyed waits for the request.
  std::lock_guard lock(window_mutex_);
  if (window_) window_->RequestPaint();
}

Presenter::GuestOutputFrame Presenter::NewestGuestOutput(bool) const {
  std::lock_guard lock(output_mutex_);
  return output_;
}

// Copies the image only if it is still the one that `frame` describes. The buffer was sized from
// that frame, and a newer image could be larger; on false nothing has been written.
bool Presenter::WriteGuestOutput(const GuestOutputFrame& frame, std::uint8_t* rgba) const {
  std::lock_guard lock(output_mutex_);
  if (output_.version != frame.version) return false;
  std::memcpy(rgba, output_pixels_.data(), output_pixels_.size());
  return true;
}

std::vector<std::uint8_t> Presenter::CopyGuestOutput(std::uint32_t& width,
                                                     std::uint32_t& height) const {
  const GuestOutputFrame frame = NewestGuestOutput(true);
  std::vector<std::uint8_t> pixels(std::size_t{frame.width} * frame.height * 4);
  // A refresh can come between reading the frame and copying it; the result is then empty with
  // both sizes 0, just as when there is no image.
  if (!frame.version || !WriteGuestOutput(frame, pixels.data())) pixels.clear();
  width = pixels.empty() ? 0 : frame.width;
  height = pixels.empty() ? 0 : frame.height;
  return pixels;
}

// Reads back the texture that was last uploaded, which may be older than the newest refresh. It
// makes the window's context current itself and returns nothing if that fails or nothing has been
// painted.
std::vector<std::uint8_t> Presenter::CopyPaintedGuestOutput(std::uint32_t& width,
                                                            std::uint32_t& height) {
  width = height = 0;
  Window* window = this->window();
  if (!painted_.version || !texture_ || !window || !window->gl_context_ ||
      SDL_GL_MakeCurrent(window->sdl_window_, window->gl_context_) != 0) {
    return {};
  }
  std::vector<std::uint8_t> pixels(std::size_t{texture_width_} * texture_height_ * 4);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  width = texture_width_;
  height = texture_height_;
  return pixels;
}

// Returns mapped memory of exactly `bytes` bytes for the next image, or null if OpenGL gives none.
// It first waits for the fence of the previous upload, because the same memory is written again.
std::uint8_t* Presenter::UploadBuffer(std::size_t bytes) {
  if (upload_fence_) {
    const auto fence = static_cast<GLsync>(upload_fence_);
    glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, kUploadWaitNanoseconds);
    glDeleteSync(fence);
    upload_fence_ = nullptr;
  }
  if (pixel_buffer_ && pixel_buffer_bytes_ == bytes) return pixel_buffer_data_;
  // Storage made with glBufferStorage cannot be resized, so another image size needs a new buffer;
  // deleting the old one also ends its mapping.
  if (pixel_buffer_) glDeleteBuffers(1, &pixel_buffer_);
  pixel_buffer_ = 0;
  pixel_buffer_bytes_ = 0;
  pixel_buffer_data_ = nullptr;
  // One buffer that stays mapped: each image is written straight into the memory OpenGL
  // uploads the texture from.
  glGenBuffers(1, &pixel_buffer_);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pixel_buffer_);
  glBufferStorage(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr,
                  kPixelBufferAccess);
  void* data = glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, static_cast<GLsizeiptr>(bytes),
                                kPixelBufferAccess);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  if (!data) {
    // Logged once only, since a later paint of a new image tries again and could fail each time.
    if (!upload_error_logged_) {
      upload_error_logged_ = true;
      log::Error("Presenter: no mapped OpenGL pixel buffer of {} bytes (error {:04X})", bytes,
                 glGetError());
    }
    glDeleteBuffers(1, &pixel_buffer_);
    pixel_buffer_ = 0;
    return nullptr;
  }
  pixel_buffer_bytes_ = bytes;
  pixel_buffer_data_ = static_cast<std::uint8_t*>(data);
  return pixel_buffer_data_;
}

void Presenter::PaintGuestOutput(std::uint32_t target_width, std::uint32_t target_height,
                                 bool newest_refreshed) {
  const GuestOutputFrame frame = NewestGuestOutput(newest_refreshed);
  // An image already in the texture is not uploaded again. If the upload buffer is missing or a
  // newer refresh has overtaken this frame, painted_ stays as it was and the older image is shown.
  if (frame.version > painted_.version) {
    const std::size_t bytes = std::size_t{frame.width} * frame.height * 4;
    std::uint8_t* pixels = UploadBuffer(bytes);
    if (pixels && WriteGuestOutput(frame, pixels)) {
      if (!texture_) glGenTextures(1, &texture_);
      glBindTexture(GL_TEXTURE_2D, texture_);
      if (texture_width_ != frame.width || texture_height_ != frame.height) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Only reserves the storage. No pixel buffer may be bound here, or the null pointer would
        // mean offset 0 in that buffer.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, frame.width, frame.height, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        texture_width_ = frame.width;
        texture_height_ = frame.height;
      }
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pixel_buffer_);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      // With the pixel buffer bound, the null pointer means its first byte, so the pixels come
      // from the memory just written.
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.width, frame.height, GL_RGBA, GL_UNSIGNED_BYTE,
                      nullptr);
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
      glBindTexture(GL_TEXTURE_2D, 0);
      // Marks the end of this upload; UploadBuffer waits for it before handing out the memory
      // again.
      upload_fence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
      painted_ = frame;
    }
  }
  if (!painted_.version) return;
  if (!framebuffer_) glGenFramebuffers(1, &framebuffer_);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
  // Fit the display aspect into the target, centred, with black bars.
  std::uint64_t fit_width = target_width;
  // Full width is tried first. A 4:3 image in a 1920 by 1080 target would be 1440 high, so the
  // height becomes 1080 and the width 1440, from x 240 to 1680. The products are 64-bit, so large
  // sizes do not overflow.
  std::uint64_t fit_height = fit_width * painted_.aspect_height / painted_.aspect_width;
  if (fit_height > target_height) {
    fit_height = target_height;
    fit_width = fit_height * painted_.aspect_width / painted_.aspect_height;
  }
  const GLint x0 = static_cast<GLint>((target_width - fit_width) / 2);
  const GLint y0 = static_cast<GLint>((target_height - fit_height) / 2);
  const GLint x1 = x0 + static_cast<GLint>(fit_width);
  const GLint y1 = y0 + static_cast<GLint>(fit_height);
  // The image's first row is its top: flip while blitting.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, static_cast<GLint>(painted_.width), static_cast<GLint>(painted_.height),
                    x0, y1, x1, y0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// Needs the context that the objects were made in to be current. Clearing painted_ makes the next
// paint upload the newest image again, even without a new refresh.
void Presenter::ReleaseGpuObjects() {
  if (upload_fence_) glDeleteSync(static_cast<GLsync>(upload_fence_));
  if (pixel_buffer_) glDeleteBuffers(1, &pixel_buffer_);
  if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
  if (texture_) glDeleteTextures(1, &texture_);
  upload_fence_ = nullptr;
  pixel_buffer_ = 0;
  pixel_buffer_bytes_ = 0;
  pixel_buffer_data_ = nullptr;
  framebuffer_ = 0;
  texture_ = 0;
  texture_width_ = texture_height_ = 0;
  painted_ = {};
}

}  // namespace rex::ui
