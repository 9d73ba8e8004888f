/*
 * Describes the draws of a dumped frame in the log and in files. DumpDrawHooks writes one line per
 * draw, adds a long state text with binary files while its budget lasts, and then advances the
 * draw number; DumpDrawnTarget runs after it and so works with the number before. The values come
 * from the captured state, the guest's device block and the registry's records, while DumpLines
 * keeps what must outlive a single draw, such as the buffers already written. Missing guest data
 * leaves a zero or a gap in the text and does not stop the dump.
 */
#include "dump_lines.h"

#include <fmt/format.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

#include "buffer_upload.h"
#include "dump_images.h"
#include "frame_dump.h"
#include "guest_memory.h"
#include "registry.h"
#include "render_capture.h"
#include "renderer_counters.h"
#include "renderer_settings.h"
#include "rex/core_log.h"
#include "texture_objects.h"

namespace tw::native {
namespace {

// Render-state words of the guest device block (big-endian).
constexpr std::uint32_t kTextureFetchConstants = 0x480;  // six words per fetch slot
// A register takes 16 bytes, so c244 starts at 0x780 + 0xF40 = 0x16C0.
constexpr std::uint32_t kVertexShaderConstants = 0x780;  // four floats per register
constexpr std::uint32_t kColorMask = 0x28DC;
constexpr std::uint32_t kDepthControl = 0x2934;
constexpr std::uint32_t kBlendControl0 = 0x2938;
constexpr std::uint32_t kColorControl = 0x293C;
constexpr std::uint32_t kCullMode = 0x2948;
constexpr std::uint32_t kViewportControl = 0x294C;
// The state text prints this word where the draw line prints kBlendControl0, so the first blend
// values of the two are not the same word.
constexpr std::uint32_t kBlendControl = 0x2EF8;
constexpr std::uint32_t kBlendControl2 = 0x2EFC;

constexpr std::uint32_t kFetchSlots = 32;
// Compared with the low two bits of a slot's first fetch word; with any other value the slot is
// not looked up as a texture.
constexpr std::uint32_t kTextureFetchType = 2;
// Words of a buffer object's header, of each vertex and of the index data in the state dump.
constexpr std::uint32_t kObjectHeaderWords = 8;
constexpr std::uint32_t kStreamVertices = 3;
// Upper limit of words per vertex: a stride above 32 bytes is shown only in part.
constexpr std::uint32_t kStreamVertexWords = 8;
constexpr std::uint32_t kUserVertices = 4;
constexpr std::uint32_t kUserVertexWords = 12;
constexpr std::uint32_t kIndexWords = 6;

// Gives 0 both without a device block and for an unreadable address, so a zero in the text does
// not prove that the guest stored one.
std::uint32_t DeviceWord(std::uint32_t offset) {
  const std::uint32_t device = DeviceBlockAddress();
  if (device == 0) return 0;
  return ReadGuestWord(device + offset).value_or(0);
}

// Takes the bits as they are, without converting the number: 0x3F800000 becomes 1.0.
float WordAsFloat(std::uint32_t word) { return std::bit_cast<float>(word); }

// A draw without the shader shows hash 0 and adds 0 to the signature.
std::uint64_t HashOf(const GuestShader* shader) { return shader ? shader->hash : 0; }

// A fetch slot's constant in the device block and the texture record it names.
struct SlotTexture {
  // Stays all zero when the slot cannot be read. Its type is then 0, not 2, so DumpDrawLine passes
  // over the slot.
  TextureFetch fetch{};
  bool readable = false;
  GuestTexture* record = nullptr;
};

// Reads the slot's six words, 24 bytes, in one checked range: slot 5 starts at 0x480 + 120 =
// 0x4F8. The result has no record when the words are unreadable, are not a texture constant, or
// name a texture that the registry does not hold.
SlotTexture LookUpSlot(std::uint32_t slot) {
  SlotTexture result;
  const std::uint32_t device = DeviceBlockAddress();
  const std::uint8_t* words =
      device != 0 ? GuestRange(device + kTextureFetchConstants + 24 * slot, 24) : nullptr;
  if (!words) return result;
  result.readable = true;
  for (std::size_t i = 0; i < result.fetch.size(); ++i) {
    result.fetch[i] = LoadGuestWord(words + 4 * i);
  }
  if ((result.fetch[0] & 3) != kTextureFetchType) return result;
  // The key is made from the PhysicalFetch form of the words, while the result keeps them as they
  // were read.
  const std::uint64_t key = TextureFetchKey(PhysicalFetch(result.fetch));
  std::lock_guard lock(RegistryMutex());
  const auto found = TextureRecords().find(key);
  // The registry's map goes on owning the record; the caller gets a plain pointer.
  if (found != TextureRecords().end()) result.record = found->second.get();
  return result;
}

const char* HostText(const GuestTexture& texture) { return texture.resource ? "host" : "NOHOST"; }

// " {:08X}({:.3g})" for each of up to max_words big-endian words at the guest range.
void AppendWords(std::string& text, const std::uint8_t* words, std::uint32_t count) {
  // Each word appears as hex and as a float, because the text does not know which elements are
  // floats. The caller must have checked that 4 * count bytes are readable.
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t word = LoadGuestWord(words + 4 * i);
    text += fmt::format(" {:08X}({:.3g})", word, WordAsFloat(word));
  }
}

void AppendObjectHeader(std::string& text, const GuestBuffer& buffer) {
  text += fmt::format(" (guest addr {:08X} size {}) header:", buffer.data_address, buffer.size);
  // Reads the guest object itself at `address`, not the contents it points to at `data_address`.
  const std::uint8_t* header = GuestRange(buffer.address, 4 * kObjectHeaderWords);
  if (!header) return;
  for (std::uint32_t i = 0; i < kObjectHeaderWords; ++i) {
    text += fmt::format(" {:08X}", LoadGuestWord(header + 4 * i));
  }
}

// Adds nothing for an unbound stream, and only the binding line for a buffer that has no record.
// Otherwise the first vertices from the draw's starting point follow.
void AppendStream(std::string& text, const DrawRequest& draw, std::uint32_t index) {
  const CapturedStream& stream = CapturedState().streams[index];
  const std::uint32_t object = stream.buffer.load();
  if (object == 0) return;
  const std::uint32_t offset = stream.offset.load();
  const std::uint32_t stride = stream.stride.load();
  text +=
      fmt::format("\n  stream {}: vb {:08X} offset {} stride {}", index, object, offset, stride);
  GuestBuffer* buffer = FindBuffer(object);
  if (!buffer) return;
  // Refreshed first, because the address and size used below are taken from the record.
  RefreshBuffer(*buffer);
  AppendObjectHeader(text, *buffer);
  // Vertices are read only inside the buffer's data.
  const std::uint8_t* data = UploadSourceRange(buffer->data_address, buffer->size);
  // The indices are not followed: an indexed draw shows the vertices from its base vertex on,
  // which need not be the ones it uses. Signed 64-bit values carry a negative base without
  // wrapping.
  const std::int64_t first =
      draw.indexed ? std::int64_t{draw.base_vertex} : std::int64_t{draw.start_vertex};
  // Whole words only: a stride of 20 gives 5 words, and a stride of 0 gives none.
  const std::uint32_t words = std::min(stride / 4, kStreamVertexWords);
  for (std::uint32_t k = 0; k < kStreamVertices; ++k) {
    const std::int64_t vertex = first + k;
    text += fmt::format("\n    v{}:", vertex);
    const std::int64_t start =
        std::int64_t{std::min(buffer->size, offset)} + vertex * std::int64_t{stride};
    // The vertex must lie wholly inside the buffer. With size 90, offset 0 and stride 32, v0 and
    // v1 are printed, but v2 would end at 96 and keeps only its label. A base vertex of -1 starts
    // below 0 and is left out the same way.
    if (!data || start < 0 || start + 4 * std::int64_t{words} > std::int64_t{buffer->size}) {
      continue;
    }
    AppendWords(text, data + start, words);
  }
}

// Prints raw 32-bit words whatever the index size, so 16-bit indices appear two to a word, the
// first in the upper half.
void AppendIndices(std::string& text) {
  const std::uint32_t object = CapturedState().indices.load();
  text += fmt::format("\n  ib {:08X}", object);
  GuestBuffer* buffer = FindBuffer(object);
  if (!buffer) return;
  RefreshBuffer(*buffer);
  AppendObjectHeader(text, *buffer);
  text += " first dwords:";
  // Cut to what the buffer holds: 10 bytes give 2 words.
  const std::uint32_t words = std::min(buffer->size / 4, kIndexWords);
  const std::uint8_t* data = UploadSourceRange(buffer->data_address, 4 * words);
  if (!data) return;
  for (std::uint32_t i = 0; i < words; ++i) {
    text += fmt::format(" {:08X}", LoadGuestWord(data + 4 * i));
  }
}

// These vertices have no buffer record that gives their size, so each one's range is checked
// separately; one that is unreadable keeps its label with no words.
void AppendUserVertices(std::string& text, const DrawRequest& draw) {
  text += fmt::format("\n  UP vertices: stride {} count {}", draw.user_stride, draw.count);
  const std::uint32_t words = std::min(draw.user_stride / 4, kUserVertexWords);
  for (std::uint32_t vertex = 0; vertex < std::min(draw.count, kUserVertices); ++vertex) {
    text += fmt::format("\n    v{}:", vertex);
    // Computed in 64 bits, so that a vertex past the end of the 32-bit guest address space is
    // skipped and not wrapped round to a low address.
    const std::uint64_t address =
        std::uint64_t{draw.user_data} + std::uint64_t{vertex} * draw.user_stride;
    if (address > UINT32_MAX) continue;
    const std::uint8_t* data = UploadSourceRange(static_cast<std::uint32_t>(address), 4 * words);
    if (data) AppendWords(text, data, words);
  }
}

void AppendConstants(std::string& text, const char* label, std::uint32_t first,
                     std::uint32_t last) {
  text += label;
  // `last` is included: 0 to 3 prints four registers, each closed by a bar.
  for (std::uint32_t constant = first; constant <= last; ++constant) {
    for (std::uint32_t component = 0; component < 4; ++component) {
      const std::uint32_t word = DeviceWord(kVertexShaderConstants + 16 * constant + 4 * component);
      text += fmt::format(" {:.3g}", WordAsFloat(word));
    }
    text += " |";
  }
}

// Frame 12 and draw 7 give "f12_draw0007"; the padding keeps the files of a frame in draw order
// when sorted by name.
std::string DrawFileStem(std::uint32_t frame, std::uint32_t draw) {
  return fmt::format("f{}_draw{:04}", frame, draw);
}

// Writes the guest range as a file; nothing when it is not readable guest memory.
void WriteGuestFile(const std::filesystem::path& path, const std::uint8_t* data,
                    std::uint32_t size) {
  if (!data || size == 0) return;
  WriteDumpFile(path, std::vector<std::uint8_t>(data, data + size));
}

// Writes the device block, the bound vertex and index buffers and the vertex shader of the current
// draw. The stem carries the number that the draw's log line shows, because DumpDrawHooks advances
// it only afterwards.
void WriteDrawFiles(const DrawRequest& draw, const GuestShader* vertex_shader) {
  const std::filesystem::path folder = DumpFolder();
  std::error_code ignored;
  // The error is dropped: without the folder the files simply cannot be opened, and the log text
  // still appears.
  std::filesystem::create_directories(folder, ignored);
  const std::uint32_t frame = RendererFrameNumber().load();
  const std::string stem = DrawFileStem(frame, DumpState().draw_line);
  const std::uint32_t device = DeviceBlockAddress();
  if (device != 0) {
    WriteGuestFile(folder / (stem + "_dev.bin"), GuestRange(device, kDumpDeviceBlockBytes),
                   kDumpDeviceBlockBytes);
  }
  DumpLineState& lines = DumpLines();
  // The first detailed draw of another frame forgets the buffers seen and refills the budget.
  // Reference files name a draw without its frame, so an entry kept from an earlier frame would
  // point to the wrong file.
  if (lines.buffer_frame != frame) {
    lines.buffers.clear();
    lines.buffer_budget = kDumpBufferBudget;
    lines.buffer_frame = frame;
  }
  const CapturedDrawState& captured = CapturedState();
  if (captured.streams[0].buffer.load() != 0) {
    // FindBuffer's result goes in unchecked, since DumpBuffer accepts null.
    DumpBuffer(folder, FindBuffer(captured.streams[0].buffer.load()), "s0");
  }
  if (captured.streams[1].buffer.load() != 0) {
    DumpBuffer(folder, FindBuffer(captured.streams[1].buffer.load()), "s1");
  }
  if (draw.indexed) DumpBuffer(folder, FindBuffer(captured.indices.load()), "ib");
  if (vertex_shader && vertex_shader->container != 0 && vertex_shader->size != 0) {
    WriteGuestFile(folder / (stem + "_vs.bin"),
                   GuestRange(vertex_shader->container, vertex_shader->size), vertex_shader->size);
  }
}

// The pixel shader hash of tw_native_dump_ps, read once per process; none when it is empty or
// not a hexadecimal number.
std::optional<std::uint64_t> WatchedPixelShader() {
  // A static local is initialized once, so a change to the setting after the first call has no
  // effect.
  static const std::optional<std::uint64_t> hash = []() -> std::optional<std::uint64_t> {
    const std::string text = DumpPsSetting();
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 16);
    // The number must use up the whole text: "12AB" is taken, while "12ABx" gives none.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
  }();
  return hash;
}

// Queues an image of the render target after a draw with the watched pixel shader, up to
// kDumpTargetCaptures times. Without a watched hash, a target or its host resource it does
// nothing.
void CaptureWatchedTarget(const GuestShader* pixel_shader, GuestSurface* target,
                          std::uint32_t draw_line) {
  const std::optional<std::uint64_t> watched = WatchedPixelShader();
  DumpLineState& lines = DumpLines();
  if (!watched || !pixel_shader || pixel_shader->hash != *watched || !target || !target->resource ||
      lines.target_captures >= kDumpTargetCaptures) {
    return;
  }
  // Counted before the readback is queued, so a capture that QueueDumpReadback turns down uses up
  // one of the allowed number too.
  ++lines.target_captures;
  // The surface keeps its state in another type, so a local copy is passed by reference and stored
  // back below. Without that the next barrier on the target could start from a state it is no
  // longer in.
  auto state = static_cast<D3D12_RESOURCE_STATES>(target->state);
  // The draw number becomes the kind at the front of the file name, such as "d0007". The size is
  // the guest size times the surface's scale, and a slice count of 1 asks for the whole image.
  QueueDumpReadback(fmt::format("d{:04}", draw_line).c_str(), target->address,
                    target->resource.Get(), state, target->width * target->scale,
                    target->height * target->scale, static_cast<DXGI_FORMAT>(target->host_format),
                    0, 1);
  target->state = state;
}

}  // namespace

std::uint64_t DumpSignature(const GuestShader* vertex_shader, const GuestShader* pixel_shader,
                            const GuestVertexDeclaration* declaration,
                            std::uint32_t render_target) {
  // Multiplication and shift bind tighter than `^`. The factor 31 makes the two shader hashes
  // count differently, so swapping them changes the result, and the target address goes into the
  // upper 32 bits. Equal signatures mean only that the state is very likely the same.
  return HashOf(pixel_shader) * 31 ^ HashOf(vertex_shader) ^
         (declaration ? declaration->layout_key : 0) ^ std::uint64_t{render_target} << 32;
}

void DumpDrawLine(const DrawRequest& draw, const GuestShader* vertex_shader,
                  const GuestShader* pixel_shader, const GuestVertexDeclaration* declaration,
                  const GuestSurface* render_target) {
  // The captured fields are loaded one by one, and a missing target or declaration is printed as
  // zeros.
  const CapturedDrawState& captured = CapturedState();
  const CapturedViewport viewport = captured.Viewport();
  std::string line = fmt::format(
      "Native drawline #{} prim {} idx {} b{} s{} n{} up {} | vs {:016X} ps {:016X} | rt {:08X} "
      "({}x{} fmt {}) ds {:08X} | dc {:08X} cull {:X} vte {:03X} cc {:08X} bl {:08X}/{:08X} m "
      "{:X} vp {},{} {}x{} z {}..{} | decl {:016X} str {}/{} off {}/{} vb {:08X}/{:08X} |",
      DumpState().draw_line, draw.primitive, int{draw.indexed}, draw.base_vertex, draw.start_index,
      draw.count, int{draw.user_data != 0}, HashOf(vertex_shader), HashOf(pixel_shader),
      captured.render_target.load(), render_target ? render_target->width : 0,
      render_target ? render_target->height : 0, render_target ? render_target->guest_format : 0,
      captured.depth_surface.load(), DeviceWord(kDepthControl), DeviceWord(kCullMode) & 0x7,
      DeviceWord(kViewportControl) & 0xFFF, DeviceWord(kColorControl), DeviceWord(kBlendControl0),
      DeviceWord(kBlendControl2), DeviceWord(kColorMask) & 0xF, viewport.x, viewport.y,
      viewport.width, viewport.height, viewport.min_z, viewport.max_z,
      declaration ? declaration->layout_key : 0, captured.streams[0].stride.load(),
      captured.streams[1].stride.load(), captured.streams[0].offset.load(),
      captured.streams[1].offset.load(), captured.streams[0].buffer.load(),
      captured.streams[1].buffer.load());
  // Collects over several draws the objects of prepared textures that are not resolve targets,
  // each object once.
  std::vector<std::uint32_t>& textures = DumpLines().textures;
  for (std::uint32_t slot = 0; slot < kFetchSlots; ++slot) {
    const std::uint32_t object = captured.textures[slot].load();
    if (object == 0) continue;
    const SlotTexture texture = LookUpSlot(slot);
    // An object can still be bound while the slot's words do not form a texture constant, or
    // cannot be read; such a slot is left out.
    if ((texture.fetch[0] & 3) != kTextureFetchType) continue;
    const GuestTexture* record = texture.record;
    // UNREG means no record in the registry, rsv a resolve target, and host or NOHOST whether a
    // host resource exists.
    const char* status = !record ? "UNREG" : record->resolve_target ? "rsv" : HostText(*record);
    // The f field is the low six bits of word 1; sw is the twelve bits of word 3 from bit 1 up, so
    // 0xD10 there prints as 688.
    line += fmt::format(" s{}={:08X}({}x{} f{} sw{:03X} {})", slot, object,
                        record ? record->width : 0, record ? record->height : 0,
                        texture.fetch[1] & 0x3F, (texture.fetch[3] >> 1) & 0xFFF, status);
    if (record && !record->resolve_target && record->prepared &&
        std::find(textures.begin(), textures.end(), object) == textures.end()) {
      textures.push_back(object);
    }
  }
  rex::corelog::Info("{}", line);
}

// Builds one text and logs it in a single call, so lines from other threads cannot fall between
// its parts. Unlike the draw line, it prints the cull and viewport words unmasked.
void DumpDrawState(const DrawRequest& draw, const GuestShader* vertex_shader,
                   const GuestShader* pixel_shader, const GuestVertexDeclaration* declaration,
                   const GuestSurface* render_target) {
  const CapturedDrawState& captured = CapturedState();
  const CapturedViewport viewport = captured.Viewport();
  std::string text = fmt::format(
      "Native drawdump: prim {} indexed {} base {} start {} count {} startv {} up {} | vs {:016X} "
      "ps {:016X} | rt {:08X} ({}x{} fmt {}) ds {:08X} | depthctl {:08X} cull {:08X} vte {:08X} "
      "colorctl {:08X} blend {:08X}/{:08X} mask {:X} | vp {},{} {}x{} z {}..{} valid {}",
      draw.primitive, int{draw.indexed}, draw.base_vertex, draw.start_index, draw.count,
      draw.start_vertex, int{draw.user_data != 0}, HashOf(vertex_shader), HashOf(pixel_shader),
      captured.render_target.load(), render_target ? render_target->width : 0,
      render_target ? render_target->height : 0, render_target ? render_target->guest_format : 0,
      captured.depth_surface.load(), DeviceWord(kDepthControl), DeviceWord(kCullMode),
      DeviceWord(kViewportControl), DeviceWord(kColorControl), DeviceWord(kBlendControl),
      DeviceWord(kBlendControl2), DeviceWord(kColorMask) & 0xF, viewport.x, viewport.y,
      viewport.width, viewport.height, viewport.min_z, viewport.max_z, int{viewport.valid});
  text += "\n  decl:";
  if (declaration) {
    for (const PackedVertexElement& element : declaration->elements) {
      text += fmt::format(" [s{} +{} type {} usage {}.{}]", element.stream(), element.offset(),
                          element.type_index(), element.usage(), element.usage_index());
    }
  }
  if (draw.user_data != 0) AppendUserVertices(text, draw);
  // Streams are listed for user-pointer draws too, so what is shown may be a binding that the draw
  // does not read.
  AppendStream(text, draw, 0);
  AppendStream(text, draw, 1);
  if (draw.indexed) AppendIndices(text);
  WriteDrawFiles(draw, vertex_shader);
  AppendConstants(text, "\n  vs c0-c3:", 0, 3);
  AppendConstants(text, "\n  vs c244-c248:", 244, 248);
  text += "\n  textures:";
  for (std::uint32_t slot = 0; slot < kFetchSlots; ++slot) {
    const std::uint32_t object = captured.textures[slot].load();
    if (object == 0) continue;
    // Bound objects are listed here whatever their fetch constant says, and one without a record
    // shows as NOHOST with zero sizes.
    const GuestTexture* record = LookUpSlot(slot).record;
    text += fmt::format(" s{}={:08X}({}x{} fmt {} {})", slot, object, record ? record->width : 0,
                        record ? record->height : 0, record ? record->host_format : 0,
                        record ? HostText(*record) : "NOHOST");
  }
  rex::corelog::Info("{}", text);
}

// Writes a buffer's bytes once per frame; a later draw with the same contents gets a small
// reference file instead.
void DumpBuffer(const std::filesystem::path& folder, GuestBuffer* buffer, const char* name) {
  if (!buffer || buffer->size == 0) return;
  const std::uint8_t* data = UploadSourceRange(buffer->data_address, buffer->size);
  if (!data) return;
  // The contents identify the buffer, not its address, so a buffer refilled between draws is
  // written again. The size is mixed into the bits from 40 up.
  const std::uint64_t key = XXH3_64bits(data, buffer->size) ^ std::uint64_t{buffer->size} << 40;
  DumpLineState& lines = DumpLines();
  const std::uint32_t draw = DumpState().draw_line;
  const std::string stem = DrawFileStem(RendererFrameNumber().load(), draw) + "_" + name;
  const auto found = lines.buffers.find(key);
  if (found != lines.buffers.end()) {
    // Holds just the decimal number of the draw that wrote the bytes. The map keeps no suffix, so
    // the data may be under that draw's "s0", "s1" or "ib" name.
    std::ofstream(folder / (stem + ".ref")) << found->second;
    return;
  }
  // A buffer too large for the rest of the budget is left out and not remembered, while smaller
  // ones may still fit. With 100 bytes left, 60 is written, 50 is then refused and 30 still goes
  // through.
  if (lines.buffer_budget < buffer->size) return;
  lines.buffers.emplace(key, draw);
  lines.buffer_budget -= buffer->size;
  WriteGuestFile(folder / (stem + ".bin"), data, buffer->size);
}

void DumpDrawHooks(const DrawRequest& draw, const GuestShader* vertex_shader,
                   const GuestShader* pixel_shader, const GuestVertexDeclaration* declaration) {
  DumpFrameState& state = DumpState();
  const std::uint32_t target_address = CapturedState().render_target.load();
  GuestSurface* target = FindSurface(target_address);
  DumpDrawLine(draw, vertex_shader, pixel_shader, declaration, target);
  const std::uint64_t signature =
      DumpSignature(vertex_shader, pixel_shader, declaration, target_address);
  // Only the last signature is remembered: draws A A B A give details for the first, third and
  // fourth. The setting gives every draw its details, but the budget still ends them.
  if (state.detail_budget > 0 && (signature != state.last_signature || DumpAllSetting().load())) {
    state.last_signature = signature;
    --state.detail_budget;
    DumpDrawState(draw, vertex_shader, pixel_shader, declaration, target);
  }
  // Advanced last, since the log line, the file names and the buffer references of this draw all
  // read the current number.
  ++state.draw_line;
}

void DumpDrawnTarget(const GuestShader* pixel_shader) {
  const std::uint32_t draw_line = DumpState().draw_line;
  // With no draw counted yet there is nothing to capture, and the subtraction below would wrap
  // round.
  if (draw_line == 0) return;
  CaptureWatchedTarget(pixel_shader, FindSurface(CapturedState().render_target.load()),
                       draw_line - 1);
}

}  // namespace tw::native
