#include "rex/ui/presenter.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <utility>

#include "rex/ui/window.h"

namespace rex::ui {

Presenter::~Presenter() {
  // The OpenGL names die with the window's context; only the window's pointer is cleared.
  Window* window = window_;
  if (window && IsLiveWindow(window) && window->presenter_ == this) window->presenter_ = nullptr;
}

bool Presenter::RefreshGuestOutput(std::uint32_t frontbuffer_width,
                                   std::uint32_t frontbuffer_height,
                                   std::uint32_t display_aspect_width,
                                   std::uint32_t display_aspect_height, RefreshFunction refresher) {
  if (!frontbuffer_width || !frontbuffer_height || !refresher) return false;
  Window* window;
  {
    std::lock_guard refresh_lock(refresh_mutex_);
    staging_pixels_.assign(static_cast<std::size_t>(frontbuffer_width) * frontbuffer_height * 4, 0);
    GuestOutputRefreshContext context(frontbuffer_width, frontbuffer_height,
                                      staging_pixels_.data());
    // A failed refresh keeps the image the window shows now.
    if (!refresher(context)) return false;
    std::lock_guard output_lock(output_mutex_);
    output_pixels_.swap(staging_pixels_);
    output_width_ = frontbuffer_width;
    output_height_ = frontbuffer_height;
    aspect_width_ = display_aspect_width ? display_aspect_width : frontbuffer_width;
    aspect_height_ = display_aspect_height ? display_aspect_height : frontbuffer_height;
    ++output_version_;
    window = window_;
  }
  if (window) window->RequestPaint();
  return true;
}

std::uint64_t Presenter::guest_output_version() const {
  std::lock_guard lock(output_mutex_);
  return output_version_;
}

std::vector<std::uint8_t> Presenter::CopyGuestOutput(std::uint32_t& width,
                                                     std::uint32_t& height) const {
  std::lock_guard lock(output_mutex_);
  width = output_width_;
  height = output_height_;
  return output_pixels_;
}

void Presenter::PaintGuestOutput(std::uint32_t target_width, std::uint32_t target_height) {
  std::uint32_t width, height, aspect_width, aspect_height;
  {
    std::lock_guard lock(output_mutex_);
    if (!output_version_) return;
    width = output_width_;
    height = output_height_;
    aspect_width = aspect_width_;
    aspect_height = aspect_height_;
    if (!texture_) glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (texture_width_ != width || texture_height_ != height) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   output_pixels_.data());
      texture_width_ = width;
      texture_height_ = height;
      uploaded_version_ = output_version_;
    } else if (uploaded_version_ != output_version_) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                      output_pixels_.data());
      uploaded_version_ = output_version_;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  if (!framebuffer_) glGenFramebuffers(1, &framebuffer_);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
  // Fit the display aspect into the target, centred, with black bars.
  std::uint64_t fit_width = target_width;
  std::uint64_t fit_height = fit_width * aspect_height / aspect_width;
  if (fit_height > target_height) {
    fit_height = target_height;
    fit_width = fit_height * aspect_width / aspect_height;
  }
  const GLint x0 = static_cast<GLint>((target_width - fit_width) / 2);
  const GLint y0 = static_cast<GLint>((target_height - fit_height) / 2);
  const GLint x1 = x0 + static_cast<GLint>(fit_width);
  const GLint y1 = y0 + static_cast<GLint>(fit_height);
  // The image's first row is its top: flip while blitting.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, static_cast<GLint>(width), static_cast<GLint>(height), x0, y1, x1, y0,
                    GL_COLOR_BUFFER_BIT, GL_LINEAR);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

void Presenter::ReleaseGpuObjects() {
  if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
  if (texture_) glDeleteTextures(1, &texture_);
  framebuffer_ = 0;
  texture_ = 0;
  texture_width_ = texture_height_ = 0;
  uploaded_version_ = 0;
}

}  // namespace rex::ui
