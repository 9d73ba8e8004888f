// The host side of the graphics system: the Direct3D 12 provider and presenter, the placeholder
// picture and the renderer's present, and the object's life.
#include <atomic>

#include "../native_graphics_system.h"
#include "../native_renderer.h"
#include "frame_output.h"
#include "native_renderer/gpu_diagnostics.h"
#include "process_reset.h"
#include "rex/core_log.h"
#include "rex/system/xthread.h"
#include "rex/ui/d3d12/d3d12_presenter.h"
#include "rex/ui/d3d12/d3d12_provider.h"
#include "rex/ui/windowed_app_context.h"
#include "video_mode.h"

namespace tw::native {
namespace {

std::atomic<NativeGraphicsSystem*> active_graphics_system{nullptr};
std::atomic<bool> host_gpu_loss_reported{false};
const tarnwell::ProcessStateReset reset_loss_report([] { host_gpu_loss_reported.store(false); });

constexpr std::uint32_t kPlaceholderWidth = 1280;
constexpr std::uint32_t kPlaceholderHeight = 720;
constexpr std::uint32_t kSwapLogInterval = 600;

void OnHostGpuLost(bool is_responsible, bool) {
  if (host_gpu_loss_reported.exchange(true)) return;
  rex::corelog::Error("Native renderer: host GPU lost (responsible: {})", is_responsible);
  LogDeviceRemoval();
}

// The display size for the presenter's aspect; 0 counts as 1.
DisplaySize PresentDisplaySize() {
  DisplaySize size = QueryDisplaySize();
  if (!size.width) size.width = 1;
  if (!size.height) size.height = 1;
  return size;
}

}  // namespace

NativeGraphicsSystem* ActiveGraphicsSystem() { return active_graphics_system.load(); }

NativeGraphicsSystem::NativeGraphicsSystem()
    : NativeGraphicsSystem([] { return rex::ui::d3d12::D3D12Provider::Create(); }) {}

NativeGraphicsSystem::NativeGraphicsSystem(ProviderFactory provider_factory)
    : provider_factory_(std::move(provider_factory)) {
  active_graphics_system.store(this);
}

NativeGraphicsSystem::~NativeGraphicsSystem() {
  Shutdown();
  NativeGraphicsSystem* self = this;
  active_graphics_system.compare_exchange_strong(self, nullptr);
}

bool NativeGraphicsSystem::EnsureProvider() {
  if (!provider_) provider_ = provider_factory_();
  return provider_ != nullptr;
}

rex::ui::GraphicsProvider* NativeGraphicsSystem::GetProvider() const { return provider_.get(); }

std::uint32_t NativeGraphicsSystem::SetupPresentation(rex::ui::WindowedAppContext* app_context) {
  if (presenter_) return rex::system::kGraphicsStatusSuccess;
  if (!EnsureProvider()) {
    rex::corelog::Error("Native renderer: unable to create the D3D12 provider");
    return rex::system::kGraphicsStatusUnsuccessful;
  }
  app_context_ = app_context;
  auto create = [this] { presenter_ = provider_->CreatePresenter(&OnHostGpuLost); };
  if (app_context) {
    app_context->CallInUIThreadSynchronous(create);
  } else {
    create();
  }
  if (!presenter_) {
    rex::corelog::Error("Native renderer: unable to create the presenter");
    return rex::system::kGraphicsStatusUnsuccessful;
  }
  rex::corelog::Info("Native renderer: presentation ready (D3D12), milestone 0 skeleton");
  return rex::system::kGraphicsStatusSuccess;
}

void NativeGraphicsSystem::Shutdown() {
  StopVblankThread();
  // The renderer's frames may still be drawing into the presenter's output.
  if (provider_) WaitForRendererIdle();
  {
    std::lock_guard lock(frame_output_mutex_);
    if (frame_output_ && provider_) frame_output_->Release(provider_->GetDirectQueue());
    frame_output_.reset();
  }
  if (presenter_) {
    if (app_context_) {
      app_context_->CallInUIThreadSynchronous([this] { presenter_.reset(); });
    }
    presenter_.reset();
  }
  provider_.reset();
}

void NativeGraphicsSystem::StopVblankThread() {
  if (!vblank_thread_) return;
  vblank_running_.store(false);
  vblank_thread_->Wait(0, 0, 0, nullptr);
  vblank_thread_.reset();
}

void NativeGraphicsSystem::PresentFrame(std::uint32_t front_buffer) {
  const std::uint32_t n = swap_count_.load();
  // After a loss nothing is drawn, and the presenter's objects are left as they are: the window
  // keeps the last picture whose copy is done.
  if (!presenter_ || !provider_ || DeviceLost()) return;
  std::lock_guard lock(frame_output_mutex_);
  if (!frame_output_) {
    frame_output_ = std::make_unique<FrameOutput>();
    if (!frame_output_->Create(provider_->GetDevice())) {
      rex::corelog::Error("Native renderer: failed to create the frame output objects");
      frame_output_->Release(provider_->GetDirectQueue());
      frame_output_.reset();
      return;
    }
  }
  if (n == 1 || n % kSwapLogInterval == 0) {
    rex::corelog::Info(
        "Native renderer: Swap #{} (front buffer texture {:08X}, ring kicks {}, packets walked {})",
        n, front_buffer, ring_kicks_.load(), ring_counters_.packets.load());
  }
  const DisplaySize display = PresentDisplaySize();
  FrameOutput& output = *frame_output_;
  rex::ui::d3d12::D3D12Provider& provider = *provider_;
  presenter_->RefreshGuestOutput(
      kPlaceholderWidth, kPlaceholderHeight, display.width, display.height,
      [&output, &provider](rex::ui::GuestOutputRefreshContext& base) {
        auto& context = static_cast<rex::ui::d3d12::D3D12GuestOutputRefreshContext&>(base);
        if (!RecordPlaceholder(output, provider, context.resource())) {
          // The placeholder's copy into the texture ran with nothing to mark it done.
          if (FAILED(output.signal_failure)) context.SetSignalFailed(output.signal_failure);
          return false;
        }
        // Set only once the picture is written.
        context.is_8bpc_out_ref() = true;
        return true;
      });
}

void NativeGraphicsSystem::PresentFromRenderer(std::uint32_t view_index, std::uint32_t width,
                                               std::uint32_t height) {
  if (!presenter_ || !provider_) return;
  const DisplaySize display = PresentDisplaySize();
  // The frame counts as presented only when the blit was recorded and the presenter took the
  // output; otherwise the placeholder shows, never the previous frame's image.
  bool recorded = false;
  const bool refreshed = presenter_->RefreshGuestOutput(
      width, height, display.width, display.height,
      [view_index, width, height, &recorded](rex::ui::GuestOutputRefreshContext& base) {
        auto& context = static_cast<rex::ui::d3d12::D3D12GuestOutputRefreshContext&>(base);
        recorded = PresentBlit(view_index, context.resource(), width, height);
        // The presenter's readback of its output runs in the frame's submission, under the
        // frame's fence (one signal a frame: vkd3d's fence thread polls without rest while two
        // or more are pending).
        const FrameSubmission submitted = SubmitFrame(context.readback_list());
        // The copy ran with nothing to mark it done: the presenter touches nothing it uses again.
        if (FAILED(submitted.signal_failure)) {
          context.SetSignalFailed(submitted.signal_failure);
          return false;
        }
        // Without a value the copy did not run: the presenter may run it again.
        if (!submitted.fence) return false;
        context.SetReadbackSubmitted(submitted.fence, submitted.value);
        if (!recorded) return false;
        context.is_8bpc_out_ref() = true;
        return true;
      });
  presented_by_renderer_ = refreshed && recorded;
}

}  // namespace tw::native
