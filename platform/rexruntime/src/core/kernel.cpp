// Kernel services: the initialiser, the video mode, the guest C heap and the audio stand-in.
#include "rex/kernel/kernel.h"

#include <cstring>

#include "core/internal_log.h"
#include "rex/audio/sdl/sdl_audio_system.h"
#include "rex/kernel/crt/heap.h"
#include "rex/kernel/xboxkrnl/video.h"
#include "rex/memory/memory.h"
#include "rex/runtime_flags.h"

namespace rex::kernel {
namespace {

// Both stay zero until InitHeap succeeds.
uint32_t guest_heap_base = 0;
uint32_t guest_heap_size = 0;

}  // namespace

// Only logs; neither argument is used.
void InitializeKernel(Runtime* runtime, system::KernelState* kernel_state) {
  RuntimeLog(spdlog::level::debug,
             "Kernel ready (exports: XGetGameRegion, "
             "KeQueryPerformanceFrequency, KeDelayExecutionThread, VdSwap, ExCreateThread, "
             "NtWaitForSingleObjectEx, NtClose, DbgPrint)");
}

namespace crt {

// Allocates the guest C heap's range and records where it is. A size of zero or less, or no
// memory, is refused without a log line.
bool InitHeap(int32_t size_mb, memory::Memory* memory) {
  if (!memory || size_mb <= 0) return false;
  memory::BaseHeap* heap = memory->virtual_heap();
  // Widened before the shift: 4096 MiB would become 0 in 32 bits and pass the size check below.
  uint64_t size = uint64_t(size_mb) << 20;
  uint32_t base = 0;
  if (size > heap->heap_size() || !heap->Alloc(static_cast<uint32_t>(size), 0x10000, &base)) {
    RuntimeLog(spdlog::level::err, "Guest C heap: {} MiB do not fit in guest memory", size_mb);
    return false;
  }
  // Set only after the allocation succeeds, so a failed call leaves earlier values as they were.
  guest_heap_base = base;
  guest_heap_size = static_cast<uint32_t>(size);
  return true;
}

uint32_t HeapBase() { return guest_heap_base; }
uint32_t HeapSize() { return guest_heap_size; }

}  // namespace crt

namespace xboxkrnl {

void VdQueryVideoMode(system::X_VIDEO_MODE* video_mode) {
  float refresh = static_cast<float>(FLAGS_video_mode_refresh_rate);
  uint32_t refresh_bits;
  // The guest expects the float's bits in big-endian order, so they are moved into an integer that
  // can be swapped: 60.0 is 0x42700000 and lies in memory as 42 70 00 00.
  std::memcpy(&refresh_bits, &refresh, sizeof(refresh_bits));
  *video_mode = {};
  video_mode->display_width = __builtin_bswap32(1280);
  video_mode->display_height = __builtin_bswap32(720);
  video_mode->is_interlaced = 0;
  video_mode->is_widescreen = __builtin_bswap32(1);
  video_mode->is_hi_def = __builtin_bswap32(1);
  video_mode->refresh_rate = __builtin_bswap32(refresh_bits);
  video_mode->video_standard = __builtin_bswap32(1);
  video_mode->unknown_0x8a = __builtin_bswap32(0x8A);
  video_mode->unknown_0x01 = __builtin_bswap32(0x01);
}

}  // namespace xboxkrnl
}  // namespace rex::kernel

namespace rex::audio::sdl {

// The dispatcher is not used or kept.
std::unique_ptr<system::IAudioSystem> SDLAudioSystem::Create(
    runtime::FunctionDispatcher* dispatcher) {
  return std::make_unique<SDLAudioSystem>();
}

}  // namespace rex::audio::sdl
