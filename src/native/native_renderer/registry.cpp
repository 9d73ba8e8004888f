/*
 * Keeps host-side records of guest objects, keyed by guest address. A creation hook reads what it
 * needs from guest memory, fills a record on its own, and only then publishes it under the
 * registry mutex, so other threads do not find a half-built one. Lookups hand out raw pointers
 * that are used after the mutex is released. For that reason a release or a re-creation moves the
 * record into a retire list instead of destroying it, and TakeRetiredRecords later passes the
 * lists to the caller that frees them.
 */
#include "registry.h"

#include <atomic>

#include "../message_budget.h"
#include "format_tables.h"
#include "guest_memory.h"
#include "process_reset.h"
#include "renderer_counters.h"
#include "rex/core_log.h"
#include "texture_objects.h"
#include "vertex_declaration.h"

namespace tw::native {
namespace {

// Atomic because it is written and read without the registry mutex.
std::atomic<std::uint32_t> device_block{0};
const tarnwell::ProcessStateReset reset_device_block([] { device_block.store(0); });

MessageBudget unmapped_surface_logs_left{8};
MessageBudget buffer_logs_left{12};
// Objects whose guest data could not be read: each kind of message has its own budget.
MessageBudget unreadable_logs_left{16};

// The guest buffer header: word 0, then the fetch words at +24 and +28.
constexpr std::uint32_t kBufferHeaderSize = 32;

// The lock covers only the search, not the use of the result. The pointer outlives it because
// retiring moves the owning unique_ptr and leaves the record itself where it is.
template <typename Record, typename Map>
Record* FindRecord(Map& map, std::uint32_t address) {
  if (address == 0) return nullptr;
  std::lock_guard lock(RegistryMutex());
  const auto found = map.find(address);
  return found == map.end() ? nullptr : found->second.get();
}

// Moves the map's record of the address into the retire list; false when there is none.
template <typename Map, typename List>
bool RetireRecord(Map& map, std::uint32_t address, List& retired) {
  // The caller must already hold the registry mutex: both the map and the retire list are changed
  // here, and std::mutex cannot be locked twice by one thread.
  const auto found = map.find(address);
  if (found == map.end()) return false;
  retired.push_back(std::move(found->second));
  map.erase(found);
  return true;
}

// Stores the record under its address; an older record of the address is retired and, for
// surfaces and buffers, counted as re-created without Release.
template <typename Record, typename Map, typename List>
void StoreRecord(Map& map, std::unique_ptr<Record> record, List& retired, bool count_recreated) {
  std::lock_guard lock(RegistryMutex());
  // Read before the record is moved from; the pointer is null afterwards.
  const std::uint32_t address = record->address;
  // The retirement is the left operand so that it runs for every kind of record, counted or not.
  // It must also precede the emplace, which keeps an existing entry and would discard the new
  // record.
  if (RetireRecord(map, address, retired) && count_recreated) {
    WindowCounters().recreated_without_release.fetch_add(1);
  }
  map.emplace(address, std::move(record));
}

}  // namespace

void OnCreateDevice() {
  const std::optional<std::uint32_t> device = ReadGuestWord(kDevicePointerAddress);
  if (!device) {
    if (TakeBudget(unreadable_logs_left)) {
      rex::corelog::Warning(
          "Native renderer: the device pointer at {:08X} is outside guest memory - no device block",
          kDevicePointerAddress);
    }
    // An address found by an earlier call stays in place.
    return;
  }
  device_block = *device;
  rex::corelog::Info("Native renderer: XDK device block at {:08X}", *device);
}

std::uint32_t DeviceBlockAddress() { return device_block.load(); }

void OnCreateSurface(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                     std::uint32_t r6, std::uint32_t parameters, std::uint32_t surface) {
  if (surface == 0) return;
  auto record = std::make_unique<GuestSurface>();
  record->address = surface;
  record->width = width;
  record->height = height;
  record->guest_format = format;
  // Without a parameter block the surface is still registered, with the record's default EDRAM
  // base. A block that is given but unreadable rejects the surface, since its base would be
  // unknown.
  if (parameters != 0) {
    const std::optional<std::uint32_t> edram_base = ReadGuestWord(parameters);
    if (!edram_base) {
      if (TakeBudget(unreadable_logs_left)) {
        rex::corelog::Warning(
            "Native renderer: surface {:08X} parameter block {:08X} is outside guest memory - "
            "not registered",
            surface, parameters);
      }
      return;
    }
    record->edram_base = *edram_base;
  }
  const SurfaceHostFormat host = SurfaceFormatOf(format);
  record->host_format = host.dxgi_format;
  record->depth = host.depth;
  // A missing mapping only causes the warning; the surface is registered all the same with the
  // format that SurfaceFormatOf returned.
  if (!HasSurfaceHostMapping(format) && TakeBudget(unmapped_surface_logs_left)) {
    rex::corelog::Warning(
        "Native renderer: surface {:08X} {}x{} guest format {:08X} (texture format {}) has no "
        "host mapping, using RGBA8",
        surface, width, height, format, format & 0x3F);
  }
  // Has to come before the store, which takes the record away. It also keeps logging outside the
  // registry mutex.
  rex::corelog::Info("Native renderer: surface {:08X} {}x{} format {:08X} ({}) edram base {}",
                     surface, width, height, format, host.depth ? "depth" : "colour",
                     record->edram_base);
  StoreRecord(SurfaceRecords(), std::move(record), RetiredRecordLists().surfaces, true);
}

std::optional<BufferHeader> ReadBufferHeader(std::uint32_t object, std::uint8_t kind) {
  // Checks all 32 bytes at once, so the three loads below need no checks of their own.
  const std::uint8_t* header = GuestRange(object, kBufferHeaderSize);
  if (!header) return std::nullopt;
  const std::uint32_t word0 = LoadGuestWord(header);
  const std::uint32_t address_word = LoadGuestWord(header + 24);
  const std::uint32_t size_word = LoadGuestWord(header + 28);
  // Index buffers keep their flags in the top bits of word 0. For 0xA0000000, bit 31 is set, so
  // indices are 32-bit, and bits 29-30 give endian 1. Address and size are taken unmasked.
  if (kind == kIndexBuffer) {
    return BufferHeader{address_word, size_word, (word0 >> 29) & 3, (word0 >> 31) != 0};
  }
  // Vertex buffers pack flags into the low bits of the fetch words. A size word of 0x10000402
  // gives size 0x400, because the mask keeps bits 2-25, and endian 2 from bits 0-1. The low two
  // bits of the address word are dropped.
  return BufferHeader{address_word & ~3u, size_word & 0x3FFFFFC, size_word & 3, false};
}

// Any kind other than kIndexBuffer is decoded and logged as a vertex buffer. An unreadable header
// leaves the maps alone, so an older record of the same address stays.
void RegisterBuffer(std::uint32_t object, std::uint8_t kind) {
  if (object == 0) return;
  const std::optional<BufferHeader> header = ReadBufferHeader(object, kind);
  const char* kind_name = kind == kIndexBuffer ? "index" : "vertex";
  if (!header) {
    if (TakeBudget(unreadable_logs_left)) {
      rex::corelog::Warning(
          "Native renderer: {} buffer {:08X} header is outside guest memory - not registered",
          kind_name, object);
    }
    return;
  }
  auto record = std::make_unique<GuestBuffer>();
  record->address = object;
  record->kind = kind;
  record->data_address = header->data_address;
  record->size = header->size;
  record->endian = header->endian;
  record->index32 = header->index32;
  // The budget limits only the log line; the record is stored either way.
  if (TakeBudget(buffer_logs_left)) {
    rex::corelog::Info(
        "Native renderer: {} buffer {:08X}: address {:08X} size {} endian {} "
        "index32 {}",
        kind_name, object, record->data_address, record->size, record->endian, record->index32);
  }
  StoreRecord(BufferRecords(), std::move(record), RetiredRecordLists().buffers, true);
}

void RegisterVertexBuffer(std::uint32_t object) { RegisterBuffer(object, kVertexBuffer); }
void RegisterIndexBuffer(std::uint32_t object) { RegisterBuffer(object, kIndexBuffer); }

void OnCreateVertexDeclaration(std::uint32_t elements, std::uint32_t declaration) {
  if (elements == 0 || declaration == 0) return;
  auto record = std::make_unique<GuestVertexDecl>();
  record->address = declaration;
  // The limit ends the walk if the array has no end marker; the elements read so far are then
  // used.
  for (std::uint32_t i = 0; i < kMaxDeclarationElements; ++i) {
    // Computed in 64 bits because an array close to the top of the guest address space would wrap
    // in 32 bits and read on from low addresses. The check below refuses an element that reaches
    // past 4 GiB.
    const std::uint64_t element_address =
        std::uint64_t{elements} + std::uint64_t{i} * kGuestVertexElementSize;
    const std::uint8_t* element =
        element_address + kGuestVertexElementSize <= 0x100000000ull
            ? GuestRange(static_cast<std::uint32_t>(element_address), kGuestVertexElementSize)
            : nullptr;
    // One unreadable element rejects the whole declaration, so a shortened layout is not
    // registered.
    if (!element) {
      if (TakeBudget(unreadable_logs_left)) {
        rex::corelog::Warning(
            "Native renderer: vertex declaration {:08X} element {} at {:08X} is outside guest "
            "memory - not registered",
            declaration, i, static_cast<std::uint32_t>(element_address));
      }
      return;
    }
    const PackedVertexElement packed = UnpackGuestElement(element);
    // The end marker itself is not stored, so elements.size() counts real elements only.
    if (packed.stream() == kEndOfElements) break;
    record->elements.push_back(packed);
  }
  // Must run before the store: after it, draws on other threads can find the record.
  BuildInputLayout(*record);
  rex::corelog::Info(
      "Native renderer: vertex declaration {:08X}: {} elements, {} in layout, texcoord swap {:X}, "
      "normal mode {}, blend mode {}",
      declaration, record->elements.size(), record->layout.size(), record->texcoord_swap,
      record->normal_mode, record->blend_mode);
  StoreRecord(VertexDeclRecords(), std::move(record), RetiredRecordLists().vertex_decls, false);
}

// The shader must not be null, since its address is read to key the map.
void StoreShader(std::unique_ptr<GuestShader> shader) {
  StoreRecord(ShaderRecords(), std::move(shader), RetiredRecordLists().shaders, false);
}

void OnRelease(std::uint32_t object, std::uint32_t count) {
  // The count is the one before the release: 1 means the object is now gone, while 2 leaves one
  // reference and the records stay.
  if (count != 1) return;
  std::lock_guard lock(RegistryMutex());
  RetiredRecords& retired = RetiredRecordLists();
  // Removes only the link from the object to its fetch key; the texture record under that key is
  // left in TextureRecords.
  TextureObjects().erase(object);
  // A buffer or surface match ends the search. Otherwise both remaining maps are tried, and an
  // unknown address changes nothing.
  if (RetireRecord(BufferRecords(), object, retired.buffers)) return;
  if (RetireRecord(SurfaceRecords(), object, retired.surfaces)) return;
  RetireRecord(ShaderRecords(), object, retired.shaders);
  RetireRecord(VertexDeclRecords(), object, retired.vertex_decls);
}

void MarkDirty(std::uint32_t object) {
  if (object == 0) return;
  {
    // Held for this block only, so that TextureForObject below runs without the mutex.
    std::lock_guard lock(RegistryMutex());
    const auto buffer = BufferRecords().find(object);
    if (buffer != BufferRecords().end()) {
      buffer->second->dirty = true;
      return;
    }
    // Addresses that are neither a buffer nor a registered texture object stop here, so
    // TextureForObject is asked only about known ones.
    if (TextureObjects().find(object) == TextureObjects().end()) return;
  }
  if (GuestTexture* texture = TextureForObject(object)) texture->dirty = true;
}

GuestBuffer* FindBuffer(std::uint32_t object) {
  return FindRecord<GuestBuffer>(BufferRecords(), object);
}

GuestSurface* FindSurface(std::uint32_t surface) {
  return FindRecord<GuestSurface>(SurfaceRecords(), surface);
}

GuestShader* FindShader(std::uint32_t shader) {
  return FindRecord<GuestShader>(ShaderRecords(), shader);
}

GuestVertexDecl* FindVertexDeclaration(std::uint32_t declaration) {
  return FindRecord<GuestVertexDecl>(VertexDeclRecords(), declaration);
}

RetiredRecords TakeRetiredRecords() {
  std::lock_guard lock(RegistryMutex());
  // Swaps in empty lists under the mutex, so each retired record is handed out once. The records
  // are destroyed by the caller, after the mutex is free.
  return std::exchange(RetiredRecordLists(), RetiredRecords{});
}

}  // namespace tw::native
