// Hands memory to the driver the way the renderer and the window do, under ThreadSanitizer, with
// a race planted at the hand-off when asked (planted_race_test.cpp runs it):
//   planted_races upload-ring [--clean]  the upload ring's bytes, copied by the GPU
//   planted_races paint [--clean]        the presented image, uploaded by the window's paint
//   planted_races host-data              host data read through the guest memory helpers
// A planted race writes the bytes on a thread of its own while the driver reads them. --clean
// makes the hand-off without it; the upload ring's bytes are then written again once the fence
// has passed, as the slot's next frame writes them.
// Exits 0 when the hand-off ran (the checker's exit code when it reported something), 1 when it
// could not be set up.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "native_graphics_system.h"
#include "native_renderer/buffer_upload.h"
#include "native_renderer/frame_recording.h"
#include "native_renderer/render_context.h"
#include "rex/ppc/memory.h"
#include "rex/ui/d3d12/d3d12_provider.h"
#include "rex/ui/presenter.h"
#include "rex/ui/sdl_windowed_app_context.h"
#include "rex/ui/window.h"

namespace {

using rex::ui::d3d12::BufferDesc;
using rex::ui::d3d12::HeapProperties;

// A buffer's worth of upload-ring bytes and a small presented image.
constexpr std::uint64_t kUploadBytes = 64 * 1024;
constexpr std::uint32_t kImageSize = 64;
constexpr std::uint8_t kPlantedByte = 0xA5;

int Fail(const char* what) {
  std::fprintf(stderr, "planted_races: %s\n", what);
  return 1;
}

// The planted writers: their names are what the checker's report shows.
[[gnu::noinline]] void WriteUploadRingBytes(std::uint8_t* bytes, std::uint64_t count) {
  std::memset(bytes, kPlantedByte, count);
}

[[gnu::noinline]] void WritePresentedImage(std::uint8_t* rgba, std::size_t count) {
  std::memset(rgba, kPlantedByte, count);
}

[[gnu::noinline]] void WriteHostData(std::uint32_t* word) { *word = 0x12345678; }

// The renderer's upload: bytes placed in the frame slot's upload ring, copied into a buffer by the
// frame list, handed to the queue and waited for through the fence.
int UploadRing(bool clean) {
  tw::native::NativeGraphicsSystem system;
  if (system.SetupPresentation(nullptr) != 0) return Fail("no graphics system");
  tw::native::RenderContext context;
  if (!tw::native::InitContext(context)) return Fail("no renderer context");
  tw::native::FrameSlot& slot = context.slots[context.current_slot];
  tw::native::UploadRing& ring = slot.upload_ring;
  if (!tw::native::ResetFrameList(context, slot)) return Fail("no frame list");
  const std::optional<std::uint64_t> offset =
      ring.Allocate(kUploadBytes, tw::native::kBufferPlacementAlignment);
  if (!offset) return Fail("no room in the upload ring");
  const std::vector<std::uint8_t> guest_data(kUploadBytes, 0x3C);
  std::uint8_t* bytes = ring.mapped + *offset;
  tw::native::CopyBufferData(bytes, guest_data.data(), kUploadBytes,
                             tw::native::BufferSwap::kSwap32);

  const D3D12_HEAP_PROPERTIES heap = HeapProperties(D3D12_HEAP_TYPE_DEFAULT);
  const D3D12_RESOURCE_DESC desc = BufferDesc(kUploadBytes);
  tw::native::ComPtr<ID3D12Resource> buffer;
  if (FAILED(context.device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                     D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                                     IID_ID3D12Resource, &buffer))) {
    return Fail("no buffer to copy into");
  }
  ID3D12GraphicsCommandList* list = context.frame_list.Get();
  list->CopyBufferRegion(buffer.Get(), 0, ring.resource.Get(), *offset, kUploadBytes);
  if (FAILED(list->Close())) return Fail("the frame list does not close");

  std::thread writer;
  if (!clean) writer = std::thread(WriteUploadRingBytes, bytes, kUploadBytes);
  ID3D12CommandList* lists[] = {list};
  context.queue->ExecuteCommandLists(1, lists);
  const std::uint64_t value = context.next_fence_value.fetch_add(1);
  const bool signalled = SUCCEEDED(rex::ui::d3d12::SignalAfterPrevious(
      context.queue.Get(), context.fence.Get(), value - 1, value));
  if (signalled) {
    rex::ui::d3d12::WaitForFenceValue(context.fence.Get(), value);
    slot.fence_value = value;
    // Past the fence the slot's bytes are the next frame's to write.
    if (clean) writer = std::thread(WriteUploadRingBytes, bytes, kUploadBytes);
  }
  if (writer.joinable()) writer.join();
  return signalled ? 0 : Fail("no fence signal");
}

// The window's presenter, which also writes the image it hands to OpenGL on a thread of its own
// when the race is planted.
class PlantedPresenter final : public rex::ui::Presenter {
 public:
  explicit PlantedPresenter(bool plant) : plant_(plant) {}
  ~PlantedPresenter() override { Join(); }
  void Join() {
    if (writer_.joinable()) writer_.join();
  }

 protected:
  bool WriteGuestOutput(const GuestOutputFrame& frame, std::uint8_t* rgba) const override {
    if (!Presenter::WriteGuestOutput(frame, rgba)) return false;
    if (plant_) {
      writer_ = std::thread(WritePresentedImage, rgba, std::size_t{frame.width} * frame.height * 4);
    }
    return true;
  }

 private:
  const bool plant_;
  mutable std::thread writer_;
};

// The window's paint: the newest image written into the pixel buffer and uploaded from there.
int Paint(bool clean) {
  rex::ui::SDLWindowedAppContext app_context;
  if (!app_context.Initialize()) return Fail("no windowed app context");
  auto window = rex::ui::Window::Create(app_context, "planted race", 320, 180);
  if (!window->Open()) return Fail("no window");
  PlantedPresenter presenter(!clean);
  window->SetPresenter(&presenter);
  const bool refreshed =
      presenter.RefreshGuestOutput(kImageSize, kImageSize, 0, 0, [](auto& refresh) {
        std::memset(refresh.pixels(), 0x7F, std::size_t{refresh.width()} * refresh.height() * 4);
        return true;
      });
  if (!refreshed) return Fail("no guest output");
  window->Paint();
  presenter.Join();
  const bool painted = presenter.painted_guest_output_version() == 1;
  window->SetPresenter(nullptr);
  return painted ? 0 : Fail("the window painted no image");
}

// A host thread's write of host data, read through a guest memory helper as if it were the guest's.
int HostData() {
  std::uint32_t word = 0;
  std::thread writer(WriteHostData, &word);
  const std::uint32_t read = rex::ppc::LoadBE32(reinterpret_cast<std::uint8_t*>(&word), 0);
  writer.join();
  std::printf("read %08X\n", read);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view hand_off = argc > 1 ? argv[1] : "";
  const bool clean = argc > 2 && std::string_view(argv[2]) == "--clean";
  if (hand_off == "upload-ring") return UploadRing(clean);
  if (hand_off == "paint") return Paint(clean);
  if (hand_off == "host-data") return HostData();
  std::fprintf(stderr, "usage: planted_races upload-ring|paint|host-data [--clean]\n");
  return 2;
}
