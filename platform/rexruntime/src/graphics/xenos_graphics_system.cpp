/*
 * Answers each guest swap with one solid colour image sent to an OpenGL presenter, while the ring
 * buffer and interrupt requests are merely logged. SetupPresentation has to succeed before a swap
 * can paint; before that, and again after Shutdown, Swap still counts and logs but stops there.
 * The swap counter drives both the log interval and the colour, and Shutdown does not reset it.
 */
#include "xenos_graphics_system.h"

#include <algorithm>

#include "../ui/core_log.h"
#include "rex/graphics/xenos.h"
#include "rex/memory/memory.h"
#include "rex/runtime/function_dispatcher.h"
#include "rex/ui/windowed_app_context.h"

namespace rex::graphics {
namespace {

// The guest's usual output when a swap gives no size.
constexpr std::uint32_t kDefaultWidth = 1280;
constexpr std::uint32_t kDefaultHeight = 720;
// One "swap" line at the first swap and then every ten seconds at 60 frames per second.
constexpr std::uint32_t kSwapLogInterval = 600;
// The guest's GPU registers: its stores there go nowhere, its loads read 0.
constexpr std::uint32_t kRegisterWindowBase = 0x7FC80000;
constexpr std::uint32_t kRegisterWindowMask = 0xFFFF0000;
constexpr std::uint32_t kRegisterWindowSize = 0xFFFF;

}  // namespace

// In each of the six sectors one channel stays at 255, one at 40, and the third moves in four
// steps of 60. Swap 5 gives step 5, sector 1 and remainder 1, so fall is 195 and the colour is
// {195, 255, 40, 255}.
std::array<std::uint8_t, 4> XenosFrameColor(std::uint32_t swap_number) {
  // Walks the hue circle in 24 steps so neighbouring swaps always differ.
  const std::uint32_t step = swap_number % 24;
  const std::uint32_t sector = step / 4;
  // rise stays within 40..220 and fall within 75..255, so neither cast to a byte loses bits.
  const std::uint8_t rise = static_cast<std::uint8_t>((step % 4) * 60 + 40);
  const std::uint8_t fall = static_cast<std::uint8_t>(255 - (step % 4) * 60);
  switch (sector) {
    case 0:
      return {255, rise, 40, 255};
    case 1:
      return {fall, 255, 40, 255};
    case 2:
      return {40, 255, rise, 255};
    case 3:
      return {40, fall, 255, 255};
    case 4:
      return {rise, 40, 255, 255};
    // Sector 5, the highest that step / 4 can give. It ends at {255, 40, 75}, one step before the
    // {255, 40, 40} of step 0, which closes the circle.
    default:
      return {255, 40, fall, 255};
  }
}

XenosGraphicsSystem::XenosGraphicsSystem() = default;

XenosGraphicsSystem::~XenosGraphicsSystem() { Shutdown(); }

std::uint32_t XenosGraphicsSystem::SetupPresentation(ui::WindowedAppContext* app_context) {
  // A repeated call keeps the presenter it has. After a failed attempt the provider is still
  // there, so a retry only creates the presenter again.
  if (presenter_) return system::kGraphicsStatusSuccess;
  if (!provider_) provider_ = ui::CreateOpenGLProvider();
  auto create = [this] { presenter_ = provider_->CreatePresenter({}); };
  if (app_context) {
    // presenter_ is tested right below, so the creation must have finished when this call returns.
    app_context->CallInUIThreadSynchronous(create);
  } else {
    create();
  }
  if (!presenter_) {
    ui::log::Error("Xenos: unable to create the presenter");
    return system::kGraphicsStatusUnsuccessful;
  }
  ui::log::Info("Xenos: presentation ready (OpenGL), plain frame per swap");
  return system::kGraphicsStatusSuccess;
}

std::uint32_t XenosGraphicsSystem::SetupGuestGpu(runtime::FunctionDispatcher* dispatcher,
                                                 system::KernelState* kernel_state) {
  // A second set-up on the same memory finds the window registered already.
  memory::Memory* memory = dispatcher ? dispatcher->memory() : nullptr;
  // A missing dispatcher or memory skips the registration, and the set-up still reports success.
  if (memory && memory->AddVirtualMappedRange(
                    kRegisterWindowBase, kRegisterWindowMask, kRegisterWindowSize, nullptr,
                    [](void*, void*, std::uint32_t) -> std::uint32_t { return 0; },
                    [](void*, void*, std::uint32_t, std::uint32_t) {})) {
    ui::log::Info("Xenos: GPU register window at {:08X} reads 0 and drops writes",
                  kRegisterWindowBase);
  }
  return system::kGraphicsStatusSuccess;
}

void XenosGraphicsSystem::SetInterruptCallback(std::uint32_t callback, std::uint32_t user_data) {
  ui::log::Info("Xenos: SetInterruptCallback({:08X}, {:08X})", callback, user_data);
}

void XenosGraphicsSystem::InitializeRingBuffer(std::uint32_t address, std::uint32_t size_log2) {
  ui::log::Info("Xenos: ring buffer at {:08X} (2^{} bytes) is not parsed", address, size_log2);
}

void XenosGraphicsSystem::Shutdown() {
  // The window stops painting the presenter before it goes (the application clears it).
  presenter_.reset();
  // The provider created the presenter, so it goes second. Resetting empty pointers does nothing,
  // which lets the destructor call Shutdown again after an explicit call.
  provider_.reset();
}

void XenosGraphicsSystem::Swap(std::uint32_t frontbuffer_address, std::uint32_t frontbuffer_width,
                               std::uint32_t frontbuffer_height) {
  // The atomic increment gives concurrent swaps different numbers. The first is 1, and swaps
  // without a presenter count too.
  const std::uint32_t swap_number = ++swap_count_;
  if (swap_number == 1 || swap_number % kSwapLogInterval == 0) {
    ui::log::Info("Xenos: swap #{} (front buffer {:08X})", swap_number, frontbuffer_address);
  }
  if (!presenter_) return;
  // Each dimension falls back on its own: a swap of 0x480 is painted as 1280x480.
  const std::uint32_t width = frontbuffer_width ? frontbuffer_width : kDefaultWidth;
  const std::uint32_t height = frontbuffer_height ? frontbuffer_height : kDefaultHeight;
  const std::array<std::uint8_t, 4> color = XenosFrameColor(swap_number);
  presenter_->RefreshGuestOutput(
      width, height, width, height, [&](ui::GuestOutputRefreshContext& context) {
        context.is_8bpc_out_ref() = true;
        std::uint8_t* pixel = context.pixels();
        // Widened before the multiplication so that it is not done in 32 bits. The loop below
        // expects rows back to back, four bytes per pixel, with no padding between them.
        const std::size_t count = std::size_t{context.width()} * context.height();
        for (std::size_t i = 0; i < count; ++i, pixel += 4) {
          std::copy(color.begin(), color.end(), pixel);
        }
        return true;
      });
}

}  // namespace rex::graphics
