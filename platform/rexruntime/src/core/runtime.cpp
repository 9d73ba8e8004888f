// The runtime: set-up around the guest code module, the entry executable and the main thread.
#include "rex/runtime.h"

#include <chrono>
#include <fstream>
#include <thread>

#include "core/internal_log.h"
#include "core/xex_header.h"
#include "rex/memory/memory.h"
#include "rex/runtime/function_dispatcher.h"
#include "rex/system/kernel_state.h"
#include "rex/system/xthread.h"

namespace rex {
namespace {

// How long teardown waits for guest threads to notice the title's termination.
constexpr auto kThreadDrainTimeout = std::chrono::milliseconds(500);

// Waits until count() is 0 or the drain timeout passed.
template <typename Count>
void WaitForThreads(Count count) {
  // The steady clock keeps the limit right when the wall clock is changed. Running out of time is
  // not reported: callers that care must ask for the count again.
  auto deadline = std::chrono::steady_clock::now() + kThreadDrainTimeout;
  while (count() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

// Turns a guest path into a host path under game_data_root: "game:\data\a.bin" becomes
// <root>/data/a.bin. The prefix must match exactly, case included; text without one is taken as a
// host path and returned unchanged, backslashes too.
std::filesystem::path ResolveGuestPath(const std::filesystem::path& game_data_root,
                                       std::string_view guest_path) {
  std::string_view rest = guest_path;
  bool guest_form = false;
  for (std::string_view prefix : {std::string_view("game:\\"), std::string_view("d:\\")}) {
    if (rest.starts_with(prefix)) {
      rest.remove_prefix(prefix.size());
      guest_form = true;
      break;
    }
  }
  if (!guest_form) return std::filesystem::path(guest_path);
  std::string relative(rest);
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  return game_data_root / relative;
}

Runtime::Runtime(std::filesystem::path game_data_root, std::filesystem::path user_data_root,
                 std::filesystem::path update_data_root, std::filesystem::path cache_root,
                 std::filesystem::path metadata_root)
    : game_data_root_(std::move(game_data_root)),
      user_data_root_(std::move(user_data_root)),
      update_data_root_(std::move(update_data_root)),
      cache_root_(std::move(cache_root)),
      metadata_root_(std::move(metadata_root)) {}

// Teardown waits twice, each time for up to kThreadDrainTimeout, so stuck threads can hold it for
// about a second in all.
Runtime::~Runtime() {
  // Guest threads first, so none is inside the graphics or audio system when they shut down.
  if (kernel_state_) {
    kernel_state_->TerminateTitle();
    WaitForThreads([this] { return kernel_state_->running_guest_thread_count(); });
  }
  if (graphics_system_) graphics_system_->Shutdown();
  if (audio_system_) audio_system_->Shutdown();
  // These go while the kernel state, dispatcher and memory still exist, since Setup gave the
  // graphics and audio systems pointers to them.
  input_system_.reset();
  audio_system_.reset();
  graphics_system_.reset();
  // Host threads stopped by those shutdowns may still be leaving their bodies.
  if (kernel_state_) WaitForThreads([this] { return kernel_state_->running_thread_count(); });
  if (kernel_state_ && kernel_state_->running_thread_count()) {
    // Threads that never reach a kernel wait still use guest memory: keep it all alive.
    RuntimeLog(spdlog::level::warn,
               "{} threads still running at teardown; guest memory stays mapped",
               kernel_state_->running_thread_count());
    // release() gives up the pointers without running destructors. All three go together because
    // the kernel state points to the other two and the dispatcher points to the memory.
    static_cast<void>(kernel_state_.release());
    static_cast<void>(dispatcher_.release());
    static_cast<void>(memory_.release());
    return;
  }
  // The reverse of the order in Setup, so nothing outlives what it points to.
  kernel_state_.reset();
  dispatcher_.reset();
  memory_.reset();
}

// Builds the parts in the order they depend on each other: memory, dispatcher, kernel state, then
// the graphics, audio and input systems. A failure leaves the parts built so far to the
// destructor, and as memory_ is then already set, another call on the same Runtime is refused.
X_STATUS Runtime::Setup(const PPCImageInfo& image, RuntimeConfig&& config) {
  if (memory_) {
    RuntimeLog(spdlog::level::err, "Runtime set up twice");
    return X_STATUS_UNSUCCESSFUL;
  }
  memory_ = std::make_unique<memory::Memory>();
  if (!memory_->Initialize()) return X_STATUS_NO_MEMORY;

  dispatcher_ = std::make_unique<runtime::FunctionDispatcher>(memory_.get(), image);
  // Both ranges have fixed guest addresses and must be claimed before FillIndirectTable fills the
  // table.
  if (!memory_->image_heap()->AllocFixed(image.image_base, image.image_size) ||
      !memory_->image_heap()->AllocFixed(dispatcher_->indirect_table_address(),
                                         dispatcher_->indirect_table_size())) {
    RuntimeLog(spdlog::level::err, "Runtime: image {:08X}+{:X} and its call table do not fit",
               image.image_base, image.image_size);
    return X_STATUS_NO_MEMORY;
  }
  size_t entries = dispatcher_->FillIndirectTable();
  RuntimeLog(spdlog::level::debug, "Runtime: {} functions in the indirect-call table at {:08X}",
             entries, dispatcher_->indirect_table_address());

  kernel_state_ = std::make_unique<system::KernelState>(this, memory_.get(), dispatcher_.get());
  // The hook runs with memory, dispatcher and kernel state ready, but before any graphics, audio
  // or input system exists.
  if (config.kernel_init) config.kernel_init(this, kernel_state_.get());

  // Owned by the Runtime before its set-up runs, so the destructor calls Shutdown() even on a
  // graphics system whose SetupGuestGpu failed.
  graphics_system_ = std::move(config.graphics_system);
  if (graphics_system_) {
    X_STATUS status = graphics_system_->SetupGuestGpu(dispatcher_.get(), kernel_state_.get());
    if (XFailed(status)) {
      RuntimeLog(spdlog::level::err, "Runtime: graphics system set-up failed: {:08X}", status);
      return status;
    }
  }
  if (config.audio_system_factory) audio_system_ = config.audio_system_factory(dispatcher_.get());
  if (config.input_system_factory) input_system_ = config.input_system_factory(true);
  return X_STATUS_SUCCESS;
}

// Takes only the entry point, stack size and title id from the file; the guest functions come from
// the image given to Setup, which must have run first.
X_STATUS Runtime::LoadXexImage(std::string_view path) {
  if (!kernel_state_) return X_STATUS_UNSUCCESSFUL;
  std::filesystem::path file = ResolveGuestPath(game_data_root_, path);
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    RuntimeLog(spdlog::level::err, "XEX {}: cannot open {}", path, file.string());
    return X_STATUS_NO_SUCH_FILE;
  }
  std::string error;
  std::optional<XexHeaderInfo> info = ReadXexHeader(in, &error);
  if (!info) {
    RuntimeLog(spdlog::level::err, "XEX {}: {}", path, error);
    return X_STATUS_INVALID_IMAGE_FORMAT;
  }
  entry_point_ = info->entry_point;
  // A header without a stack size (0) keeps the value already set.
  if (info->default_stack_size) default_stack_size_ = info->default_stack_size;
  kernel_state_->set_title_id(info->title_id);
  RuntimeLog(spdlog::level::info, "XEX {}: entry point {:08X}, title {:08X}", path, entry_point_,
             info->title_id);
  return X_STATUS_SUCCESS;
}

// Returns the main thread created but suspended, so it runs no guest code until the caller resumes
// it. On failure the reference is empty.
system::object_ref<system::XThread> Runtime::PrepareModuleLaunch() {
  if (!kernel_state_ || !entry_point_) {
    RuntimeLog(spdlog::level::err, "Module launch: no executable loaded");
    return {};
  }
  // The address comes from the XEX and the functions from the image given to Setup; this catches a
  // pair that does not belong together.
  if (!dispatcher_->GetFunction(entry_point_)) {
    RuntimeLog(spdlog::level::err, "Module launch: no guest function at the entry point {:08X}",
               entry_point_);
    return {};
  }
  system::object_ref<system::XThread> thread(
      new system::XThread(kernel_state_.get(), default_stack_size_, 0, entry_point_, 0,
                          system::X_CREATE_SUSPENDED, true));
  thread->set_name("Main XThread");
  if (X_STATUS status = thread->Create(); XFailed(status)) {
    RuntimeLog(spdlog::level::err, "Module launch: main thread not created: {:08X}", status);
    return {};
  }
  return thread;
}

}  // namespace rex
