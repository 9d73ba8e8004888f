// Upload throughput on the Direct3D 12 device, each upload as a ratio against a memcpy of the
// same bytes from guest memory into the upload ring, measured in this run: UploadTexture of a
// linear 2048 x 2048 RGBA8 texture (with the 8in32 swap, and without a swap). Each figure is the
// best of several interleaved runs, which keeps other work on the machine out of it. Only the
// CPU's part is timed: the frame list is reset between runs and never executed.
//
// usage: native_upload_bench
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>

#include "fake_presenter.h"
#include "native_graphics_system.h"
#include "native_renderer/render_context.h"
#include "native_renderer/texture_objects.h"
#include "native_renderer/texture_upload.h"
#include "rex/memory/memory.h"
#include "rex/system/kernel_state.h"

namespace {

using Clock = std::chrono::steady_clock;
using tw::native::Context;
using tw::native::RenderContext;

constexpr int kRuns = 15;
constexpr std::uint32_t kSize = 2048;
constexpr std::size_t kTextureBytes = std::size_t{kSize} * kSize * 4;
constexpr std::uint32_t kTextureBase = 0x01000000;

double Seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// An empty, open frame list and an empty ring, as a frame starts.
void OpenFrame(RenderContext& context) {
  context.frame_list->Close();
  context.slots[0].allocator->Reset();
  context.frame_list->Reset(context.slots[0].allocator.Get(), nullptr);
  context.slots[0].upload_ring.offset = 0;
  context.frame_open = true;
}

void ReportTextureUpload(rex::memory::Memory& memory, const char* name, std::uint32_t endian,
                         double goal) {
  RenderContext& context = Context();
  std::uint8_t* guest = memory.TranslatePhysical(kTextureBase);
  for (std::size_t i = 0; i < kTextureBytes; ++i) guest[i] = static_cast<std::uint8_t>(i * 7 + 3);
  // Linear, a pitch of 2048 texels, at the base address with the endian mode.
  const tw::native::TextureFetch fetch = {
      2u | 64u << 22, kTextureBase | endian << 6 | 6, (kSize - 1) | (kSize - 1) << 13, 0, 0,
      1u << 9};
  tw::native::GuestTexture* texture = tw::native::InitTextureFromFetch(fetch, 0);
  bool ok = texture != nullptr;
  double best_upload = 1e9;
  double best_copy = 1e9;
  for (int run = 0; ok && run <= kRuns; ++run) {
    std::uint8_t* ring = context.slots[0].upload_ring.mapped;
    const double copy = Seconds([&] { std::memcpy(ring, guest, kTextureBytes); });
    OpenFrame(context);
    const double upload = Seconds([&] { ok &= tw::native::UploadTexture(*texture); });
    context.frame_open = false;
    // The first upload creates the host texture.
    if (run == 0) continue;
    best_copy = std::min(best_copy, copy);
    best_upload = std::min(best_upload, upload);
  }
  const double gb = static_cast<double>(kTextureBytes) / 1e9;
  std::printf("%-44s %7.2f GB/s   memcpy %7.2f GB/s   ratio %.2f (goal %.1f)%s\n", name,
              gb / best_upload, gb / best_copy, best_copy / best_upload, goal,
              ok ? "" : "   UPLOAD FAILED");
}

}  // namespace

int main() {
  tw::native::testing::CountingPresenter* presenter = nullptr;
  tw::native::NativeGraphicsSystem system(
      [&] { return tw::native::testing::CountingProvider::Create(&presenter); });
  rex::memory::Memory memory;
  if (system.SetupPresentation(nullptr) != 0 || !tw::native::InitContext() ||
      !memory.Initialize()) {
    std::fprintf(stderr, "native_upload_bench: no Direct3D 12 context or guest memory\n");
    return 1;
  }
  rex::system::KernelState kernel(nullptr, &memory, nullptr);
  ReportTextureUpload(memory, "upload 2048x2048 RGBA8 texture, linear, 8in32", 2, 0.8);
  ReportTextureUpload(memory, "upload 2048x2048 RGBA8 texture, linear", 0, 0.8);
  return 0;
}
