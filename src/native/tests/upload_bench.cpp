// Upload throughput on the Direct3D 12 device, each upload as a ratio against a memcpy of the
// same bytes from guest memory into the upload ring, measured in this run: UploadTexture of a
// linear 2048 x 2048 RGBA8 texture (with the 8in32 swap, and without a swap), and UploadBuffer of
// a vertex buffer of the largest size a guest header can give (64 MiB - 4) with the 32-bit swap
// of endian 2 and the 16-bit swap of endian 1. Each figure is the best of several interleaved
// runs, which keeps other work on the machine out of it. Only the CPU's part is timed: the frame
// list is reset between runs and never executed. The data lies in guest physical memory, as the
// game's does.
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
#include "native_renderer/buffer_upload.h"
#include "native_renderer/guest_records.h"
#include "native_renderer/render_context.h"
#include "native_renderer/texture_objects.h"
#include "native_renderer/texture_upload.h"
#include "pseudo_random.h"
#include "rex/memory/memory.h"
#include "rex/system/kernel_state.h"

namespace {

using Clock = std::chrono::steady_clock;
using tw::native::Context;
using tw::native::RenderContext;

constexpr int kRuns = 15;
constexpr std::uint32_t kSize = 2048;
constexpr std::size_t kTextureBytes = std::size_t{kSize} * kSize * 4;
constexpr std::uint32_t kDataPhysical = 0x01000000;
// A vertex buffer's size field is masked with 0x3FFFFFC.
constexpr std::uint32_t kVertexBufferSize = 0x3FFFFFC;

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

void StoreBE32(rex::memory::Memory& memory, std::uint32_t address, std::uint32_t value) {
  const std::uint32_t swapped = __builtin_bswap32(value);
  std::memcpy(memory.TranslateVirtual(address), &swapped, 4);
}

void PrintRatio(const char* name, std::size_t bytes, double best_upload, double best_copy,
                bool ok) {
  const double gb = static_cast<double>(bytes) / 1e9;
  std::printf("%-48s %7.2f GB/s   memcpy %7.2f GB/s   ratio %.2f (goal 0.8)%s\n", name,
              gb / best_upload, gb / best_copy, best_copy / best_upload,
              ok ? "" : "   UPLOAD FAILED");
}

void ReportTextureUpload(rex::memory::Memory& memory, const char* name, std::uint32_t endian) {
  RenderContext& context = Context();
  std::uint8_t* guest = memory.TranslatePhysical(kDataPhysical);
  rex::test::FillPseudoRandom(guest, kTextureBytes);
  // Linear, a pitch of 2048 texels, at the base address with the endian mode.
  const tw::native::TextureFetch fetch = {
      2u | 64u << 22, kDataPhysical | endian << 6 | 6, (kSize - 1) | (kSize - 1) << 13, 0, 0,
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
  PrintRatio(name, kTextureBytes, best_upload, best_copy, ok);
}

void ReportBufferUpload(rex::memory::Memory& memory, std::uint32_t header, const char* name,
                        std::uint32_t endian) {
  RenderContext& context = Context();
  std::uint8_t* guest = memory.TranslatePhysical(kDataPhysical);
  rex::test::FillPseudoRandom(guest, kVertexBufferSize);
  StoreBE32(memory, header, 0);
  StoreBE32(memory, header + 24, kDataPhysical);
  StoreBE32(memory, header + 28, kVertexBufferSize | endian);
  tw::native::GuestBuffer buffer;
  buffer.address = header;
  buffer.kind = tw::native::kVertexBuffer;
  bool ok = true;
  double best_upload = 1e9;
  double best_copy = 1e9;
  for (int run = 0; run <= kRuns; ++run) {
    std::uint8_t* ring = context.slots[0].upload_ring.mapped;
    const double copy = Seconds([&] { std::memcpy(ring, guest, kVertexBufferSize); });
    OpenFrame(context);
    const double upload = Seconds([&] { ok &= tw::native::UploadBuffer(context, buffer); });
    context.frame_open = false;
    // The first upload creates the host buffer.
    if (run == 0) continue;
    best_copy = std::min(best_copy, copy);
    best_upload = std::min(best_upload, upload);
  }
  PrintRatio(name, kVertexBufferSize, best_upload, best_copy, ok);
}

}  // namespace

int main() {
  tw::native::testing::CountingPresenter* presenter = nullptr;
  tw::native::NativeGraphicsSystem system(
      [&] { return tw::native::testing::CountingProvider::Create(&presenter); });
  rex::memory::Memory memory;
  std::uint32_t header = 0;
  if (system.SetupPresentation(nullptr) != 0 || !tw::native::InitContext() ||
      !memory.Initialize() || !memory.virtual_heap()->Alloc(0x10000, 0x10000, &header)) {
    std::fprintf(stderr, "native_upload_bench: no Direct3D 12 context or guest memory\n");
    return 1;
  }
  rex::system::KernelState kernel(nullptr, &memory, nullptr);
  ReportTextureUpload(memory, "upload 2048x2048 RGBA8 texture, linear, 8in32", 2);
  ReportTextureUpload(memory, "upload 2048x2048 RGBA8 texture, linear", 0);
  ReportBufferUpload(memory, header, "UploadBuffer 64 MiB vertex buffer, endian 2", 2);
  ReportBufferUpload(memory, header, "UploadBuffer 64 MiB vertex buffer, endian 1", 1);
  return 0;
}
