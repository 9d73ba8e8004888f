// The walker of the guest's command ring: PM4 packets whose effects the guest can observe
// (register writes, memory writes, fence and conditional writes, interrupts) are carried out;
// the rest are counted. Drawing does not come from the ring.
#include <cstring>

#include "../message_budget.h"
#include "../native_graphics_system.h"
#include "rex/core_log.h"
#include "rex/memory/byte_order.h"
#include "rex/memory/memory.h"
#include "rex/memory/ring_buffer.h"
#include "rex/runtime/function_dispatcher.h"
#include "rex/system/xthread.h"

namespace tw::native {
namespace {

// Indirect buffers nest at most this deep.
constexpr std::uint32_t kMaxIndirectDepth = 4;
// Works as a mask because the size is a power of two: 512 MiB gives 0x1FFFFFFF, which turns
// 0xA0001000 into 0x00001000.
constexpr std::uint32_t kPhysicalAddressMask = rex::memory::kPhysicalMemorySize - 1;
// EVENT_WRITE_SHD lines logged: the first 24.
constexpr std::uint32_t kFenceWriteLogs = 24;

constexpr std::uint32_t kOpSetConstant = 0x2D;
constexpr std::uint32_t kOpLoadAluConstant = 0x2F;
constexpr std::uint32_t kOpIndirectBuffer = 0x37;
constexpr std::uint32_t kOpMemoryWrite = 0x3D;
constexpr std::uint32_t kOpIndirectBufferPrefetch = 0x3F;
constexpr std::uint32_t kOpConditionalWrite = 0x45;
constexpr std::uint32_t kOpInterrupt = 0x54;
constexpr std::uint32_t kOpEventWriteShd = 0x58;
constexpr std::uint32_t kOpEventWriteExtended = 0x5A;

// The register of a SET_CONSTANT or LOAD_ALU_CONSTANT type and index.
std::uint32_t ConstantRegister(std::uint32_t type, std::uint32_t index) {
  // Type 1 with index 3 gives 0x4803. A type above 4 has no base, and its index is used as the
  // register number.
  static constexpr std::uint32_t kBases[] = {0x4000, 0x4800, 0x4900, 0x4908, 0x2000};
  return type < 5 ? kBases[type] + index : index;
}

// Endian modes of target addresses: 0 none, 1 bytes within halves, 2 all bytes, 3 halves.
std::uint32_t SwapByMode(std::uint32_t value, std::uint32_t mode) {
  // Masking the mode lets callers pass a whole address, whose low two bits hold it. 0x11223344
  // becomes 0x22114433 in mode 1, 0x44332211 in mode 2 and 0x33441122 in mode 3.
  switch (mode & 3) {
    case 1:
      return (value & 0x00FF00FF) << 8 | (value & 0xFF00FF00) >> 8;
    case 2:
      return __builtin_bswap32(value);
    case 3:
      return value << 16 | value >> 16;
    default:
      return value;
  }
}

// Takes the low three bits, so the caller can pass its whole flags word: 0x113 selects 3,
// equality. The comparison is unsigned; 0 never holds and 7 always does.
bool CompareFunction(std::uint32_t function, std::uint32_t polled, std::uint32_t reference) {
  switch (function & 7) {
    case 1:
      return polled < reference;
    case 2:
      return polled <= reference;
    case 3:
      return polled == reference;
    case 4:
      return polled != reference;
    case 5:
      return polled >= reference;
    case 6:
      return polled > reference;
    case 7:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::uint8_t* NativeGraphicsSystem::PhysicalRange(std::uint32_t address, std::uint64_t size,
                                                  const char* what) {
  const std::uint32_t physical = address & kPhysicalAddressMask;
  // The sum is formed in 64 bits and cannot wrap: 16 bytes at 0x1FFFFFF8 end at 0x20000008 and are
  // refused. Ranges below one dword are refused too. Once the log budget is spent the result is
  // still null, just without a line.
  if (!memory_ || size < 4 || physical + size > rex::memory::kPhysicalMemorySize) {
    if (TakeBudget(ring_counters_.bad_range_logs_left)) {
      rex::corelog::Warning(
          "Native ring: {} at {:08X} ({} bytes) is outside the 512 MiB of physical memory - not "
          "walked",
          what, address, size);
    }
    return nullptr;
  }
  return memory_->TranslatePhysical(physical);
}

// Uses memory_ unchecked; WalkRing returns early without it. Clearing the low two bits removes the
// endian mode that packet addresses carry there, and an aligned dword below the memory size needs
// no range check.
void NativeGraphicsSystem::StorePhysical(std::uint32_t address, std::uint32_t value) {
  // Stored in host byte order at the word-aligned physical address.
  std::memcpy(memory_->TranslatePhysical(address & kPhysicalAddressMask & ~3u), &value, 4);
}

// Returns the dword in host order; the caller applies the endian mode of the address.
std::uint32_t NativeGraphicsSystem::LoadPhysical(std::uint32_t address) {
  std::uint32_t value;
  std::memcpy(&value, memory_->TranslatePhysical(address & kPhysicalAddressMask & ~3u), 4);
  return value;
}

void NativeGraphicsSystem::WalkRing(std::uint32_t write_index) {
  const std::uint32_t ring_base = ring_base_.load();
  if (!memory_ || !ring_base) return;
  // The register value plus 3 is the logarithm of the size in bytes: 12 gives 1 << 15, or 0x8000.
  // The final mask limits the shift to 31, so the size fits the 32-bit cast below.
  const std::uint32_t size_shift = ((ring_size_log2_.load() & 0xFF) + 3) & 31;
  const std::uint64_t ring_size = std::uint64_t{1} << size_shift;
  // Both indices count dwords, while the walker works with byte offsets.
  const std::uint32_t read = last_write_index_ * 4;
  const std::uint32_t write = write_index * 4;
  if (TakeBudget(ring_counters_.kick_logs_left)) {
    rex::corelog::Info("Native ring: kick read {:06X} write {:06X} (ring {:08X} size {:X}); {}",
                       read, write, ring_base, ring_size, RingStatsText());
  }
  // Equal offsets mean that nothing new was written, and they must not reach WalkPackets, which
  // takes equality as an order to walk the whole area.
  if (write >= ring_size) {
    rex::corelog::Warning("Native ring: write index {:X} outside the ring size {:X} - not walked",
                          write, ring_size);
  } else if (read != write) {
    // The ring holds whole dwords and lies in physical memory.
    std::uint8_t* area = PhysicalRange(ring_base, ring_size, "the ring");
    if (area) WalkPackets(area, static_cast<std::uint32_t>(ring_size), read, write, 0);
  }
  // Moves on after a refused walk as well, so those packets are not tried again. A position left
  // outside the ring this way is reduced modulo the size at the next walk.
  last_write_index_ = write_index;
}

void NativeGraphicsSystem::WalkPackets(const std::uint8_t* area, std::uint32_t size,
                                       std::uint32_t read, std::uint32_t write,
                                       std::uint32_t depth) {
  // The ring is depth 0 and each indirect buffer adds one, so a buffer that refers to itself stops
  // after depth 4. The size check also keeps the remainders below from dividing by zero.
  if (depth > kMaxIndirectDepth || size < 4) return;
  rex::memory::RingBuffer ring(area, size);
  ring.set_read_offset(read % size);
  // An indirect buffer of 16 bytes comes with read 0 and write 16; the remainder makes the end 0,
  // equal to the start, which selects the whole-area walk.
  const std::uint32_t end = write % size;
  // Read equal to write: the whole area is to be walked (a full lap or a whole indirect buffer).
  bool first_of_full_area = read % size == end;
  // Counts across the end of the area: in a ring of 0x8000 bytes, from 0x7FF8 to 0x10 there are
  // 0x18 bytes left. Equal offsets give 0, so the first header of a whole area needs the flag to
  // be read at all.
  auto available = [&] {
    const auto cur = static_cast<std::uint32_t>(ring.read_offset());
    return end >= cur ? end - cur : end + size - cur;
  };
  for (;;) {
    if (!first_of_full_area && available() < 4) return;
    const bool full = first_of_full_area;
    first_of_full_area = false;
    const std::uint32_t header = ring.ReadBE32();
    ring_counters_.packets.fetch_add(1);
    // A zero word is skipped alone. Decoded as type 0 it would be a write of one value to register
    // 0 and would swallow the next word.
    if (header == 0) continue;
    // After the first header of a full area, what remains is the rest of the area.
    const std::uint32_t remaining = full ? size - 4 : available();
    switch (header >> 30) {
      case 0: {
        // The field holds the count less one. Header 0x00010578 writes two values, to registers
        // 0x578 and 0x579; with bit 15 set, as in 0x00018578, both go to 0x578.
        const std::uint32_t count = ((header >> 16) & 0x3FFF) + 1;
        // Checked before the first write, so a cut-off packet changes no register. The rest of the
        // range is given up, since the next header cannot be located.
        if (remaining < std::uint64_t{4} * count) {
          rex::corelog::Warning(
              "Native ring: type0 packet {:08X} overruns the walked range (depth {})", header,
              depth);
          return;
        }
        const std::uint32_t base_register = header & 0x7FFF;
        const bool same_register = header & 0x8000;
        for (std::uint32_t i = 0; i < count; ++i) {
          WriteRegister(same_register ? base_register : base_register + i, ring.ReadBE32());
        }
        break;
      }
      case 1: {
        if (remaining < 8) return;
        // Two 11-bit register numbers share the header, and the lower field takes the first value:
        // 0x40001801 writes register 1, then register 3.
        WriteRegister(header & 0x7FF, ring.ReadBE32());
        WriteRegister((header >> 11) & 0x7FF, ring.ReadBE32());
        break;
      }
      case 2:
        break;
      case 3: {
        const std::uint32_t opcode = (header >> 8) & 0x7F;
        // One less than the payload length: 0xC0012D00 is opcode 0x2D with count 1 and two payload
        // dwords. For SET_CONSTANT and the memory write, whose first dword is the target, count is
        // therefore the number of values.
        const std::uint32_t count = (header >> 16) & 0x3FFF;
        // Seven bits of opcode match the 128 counters. The count is taken before the length check,
        // so cut-off packets are included.
        ring_counters_.opcodes[opcode].fetch_add(1);
        if (remaining < std::uint64_t{4} * (count + 1)) {
          rex::corelog::Warning(
              "Native ring: type3 packet {:08X} (opcode {:02X}) overruns the walked range (depth "
              "{})",
              header, opcode, depth);
          return;
        }
        // The handler reads through its own RingBuffer from this offset. The walker then steps
        // over the whole payload by the header's count, however much the handler read and whether
        // or not it knew the opcode.
        const auto payload = static_cast<std::uint32_t>(ring.read_offset());
        HandleType3Packet(opcode, count, area, size, payload, depth);
        ring.set_read_offset(payload + std::uint64_t{4} * (count + 1));
        break;
      }
    }
  }
}

// The walker has already checked that count + 1 payload dwords lie in the walked range. Returns
// false for an opcode with no case here, which the walker ignores.
bool NativeGraphicsSystem::HandleType3Packet(std::uint32_t opcode, std::uint32_t count,
                                             const std::uint8_t* area, std::uint32_t size,
                                             std::uint32_t payload, std::uint32_t depth) {
  rex::memory::RingBuffer ring(area, size);
  ring.set_read_offset(payload);
  switch (opcode) {
    case kOpSetConstant: {
      // The type is in bits 16 to 23 and the index in the low 11 bits: word 0x00010003 with count
      // 2 writes registers 0x4803 and 0x4804.
      const std::uint32_t word = ring.ReadBE32();
      const std::uint32_t type = (word >> 16) & 0xFF;
      const std::uint32_t index = word & 0x7FF;
      const std::uint32_t first = ConstantRegister(type, index);
      ring_counters_.constant_loads.fetch_add(1);
      ring_counters_.constant_dwords.fetch_add(count);
      if (TakeBudget(ring_counters_.constant_logs_left)) {
        rex::corelog::Info(
            "Native ring: SET_CONSTANT type {} index {} ({} dwords) -> reg {:04X} (frame {})", type,
            index, count, first, swap_count_.load());
      }
      for (std::uint32_t i = 0; i < count; ++i) WriteRegister(first + i, ring.ReadBE32());
      return true;
    }
    case kOpLoadAluConstant: {
      const std::uint32_t address = ring.ReadBE32();
      const std::uint32_t word = ring.ReadBE32();
      // The number of registers comes from this third word, at most 4095, and not from the
      // packet's count. The address is used for the log line alone.
      const std::uint32_t constants = ring.ReadBE32() & 0xFFF;
      const std::uint32_t type = (word >> 16) & 0xFF;
      const std::uint32_t index = word & 0x7FF;
      const std::uint32_t first = ConstantRegister(type, index);
      ring_counters_.constant_loads.fetch_add(1);
      ring_counters_.constant_dwords.fetch_add(constants);
      if (TakeBudget(ring_counters_.constant_logs_left)) {
        rex::corelog::Info(
            "Native ring: LOAD_ALU_CONSTANT addr {:08X} type {} index {} ({} dwords) -> reg "
            "{:04X} (frame {})",
            address, type, index, constants, first, swap_count_.load());
      }
      // The constants are not read from memory.
      for (std::uint32_t i = 0; i < constants; ++i) WriteRegister(first + i, 0);
      return true;
    }
    case kOpIndirectBuffer:
    case kOpIndirectBufferPrefetch: {
      const std::uint32_t address = ring.ReadBE32() & 0x1FFFFFFF;
      const std::uint32_t dwords = ring.ReadBE32() & 0xFFFFF;
      ring_counters_.indirect_buffers.fetch_add(1);
      // Leaves before PhysicalRange, which would treat an empty buffer as a bad range and spend a
      // warning on it.
      if (dwords == 0) return true;
      if (const std::uint8_t* buffer =
              PhysicalRange(address, std::uint64_t{dwords} * 4, "an indirect buffer")) {
        // The nested buffer is walked to its end before the packet that follows in the outer area,
        // so register and memory writes keep their order.
        WalkPackets(buffer, dwords * 4, 0, dwords * 4, depth + 1);
      }
      return true;
    }
    case kOpMemoryWrite: {
      std::uint32_t target = ring.ReadBE32();
      // Taken once for all values: adding 4 leaves the low bits of the target alone, and
      // StorePhysical strips them. Target 0x1002 stores in mode 2 at 0x1000, 0x1004 and so on.
      const std::uint32_t mode = target & 3;
      for (std::uint32_t i = 0; i < count; ++i, target += 4) {
        StorePhysical(target, SwapByMode(ring.ReadBE32(), mode));
        ring_counters_.memory_writes.fetch_add(1);
      }
      return true;
    }
    case kOpConditionalWrite: {
      const std::uint32_t flags = ring.ReadBE32();
      const std::uint32_t poll_address = ring.ReadBE32();
      const std::uint32_t reference = ring.ReadBE32();
      const std::uint32_t mask = ring.ReadBE32();
      const std::uint32_t write_address = ring.ReadBE32();
      const std::uint32_t write_data = ring.ReadBE32();
      std::uint32_t polled = 0;
      // Without flag 0x10 nothing is loaded and 0 is compared. The mask applies after the byte
      // swap, so it and the reference are in the order of the swapped value.
      if (flags & 0x10) polled = SwapByMode(LoadPhysical(poll_address), poll_address) & mask;
      // Tested once, without waiting for the condition. Flags 0x113 store the data when the masked
      // value equals the reference; without 0x100 nothing is stored.
      if ((flags & 0x100) && CompareFunction(flags, polled, reference)) {
        StorePhysical(write_address, SwapByMode(write_data, write_address));
      }
      return true;
    }
    case kOpInterrupt: {
      ring_counters_.interrupts.fetch_add(1);
      // One load fetches the callback and its user data together, so a change by another thread
      // cannot pair the new address with the old data.
      const std::uint64_t callback = interrupt_callback_.load();
      rex::system::XThread* thread = rex::system::XThread::GetCurrentThread();
      // The interrupt runs on the state of the thread that walks the ring. With no callback,
      // dispatcher or thread state it is counted but not delivered.
      if ((callback >> 32) && dispatcher_ && thread && thread->thread_state()) {
        const std::uint64_t args[] = {1, callback & 0xFFFFFFFF};
        dispatcher_->ExecuteInterrupt(thread->thread_state(), callback >> 32, args, 2);
      }
      return true;
    }
    case kOpEventWriteShd: {
      const std::uint32_t initiator = ring.ReadBE32();
      const std::uint32_t address = ring.ReadBE32();
      const std::uint32_t given = ring.ReadBE32();
      // Bit 31 of the initiator selects the swap count instead of the value in the packet; that
      // third dword is read in both cases.
      const std::uint32_t value = (initiator & 0x80000000) ? swap_count_.load() : given;
      StorePhysical(address, SwapByMode(value, address));
      // fetch_add returns the count before this write, so counting and the choice to log are one
      // atomic step.
      if (ring_counters_.fence_writes.fetch_add(1) < kFenceWriteLogs) {
        rex::corelog::Info("Native ring: EVENT_WRITE_SHD init {:08X} addr {:08X} value {:08X}",
                           initiator, address, value);
      }
      return true;
    }
    case kOpEventWriteExtended: {
      // Read to step over the first dword; the address is the second.
      ring.ReadBE32();
      const std::uint32_t address = ring.ReadBE32();
      static constexpr std::uint16_t kExtents[6] = {0, 1024, 0, 1024, 0, 1};
      std::uint16_t swapped[6];
      rex::memory::copy_and_swap_16_unaligned(swapped, kExtents, 6);
      // The full 12 bytes are checked, because this copy spans three dwords and could run past the
      // end of memory where a single aligned store could not. Each value is stored byte-swapped:
      // 1024, or 0x0400, becomes the bytes 04 00 on a little-endian host.
      if (std::uint8_t* target = PhysicalRange(address & ~3u, sizeof(swapped), "an event write")) {
        std::memcpy(target, swapped, sizeof(swapped));
      }
      return true;
    }
    default:
      return false;
  }
}

// Takes gamma_mutex_, which is not recursive, so the caller must not hold it. The atomic counters
// are loaded one by one while other threads may change them, so the text is not a snapshot of a
// single moment.
std::string NativeGraphicsSystem::RingStatsText() {
  std::uint32_t gamma_writes, gamma_version;
  {
    std::lock_guard lock(gamma_mutex_);
    gamma_writes = gamma_lut_.register_writes;
    gamma_version = gamma_lut_.version;
  }
  std::string ops;
  for (std::uint32_t op = 0; op < 128; ++op) {
    // Opcodes not yet met are left out; five packets of opcode 2D appear as " 2D:5".
    if (const std::uint32_t n = ring_counters_.opcodes[op].load()) {
      ops += fmt::format(" {:02X}:{}", op, n);
    }
  }
  const RingCounters& c = ring_counters_;
  return fmt::format(
      "dc_lut writes {} changes {}; ring kicks {} packets {} ibs {} fence writes {} mem writes {} "
      "scratch writes {} alu vs {} ps {} const loads {} dwords {} umsk {:X} addr {:08X}; ops{}",
      gamma_writes, gamma_version, ring_kicks_.load(), c.packets.load(), c.indirect_buffers.load(),
      c.fence_writes.load(), c.memory_writes.load(), c.scratch_writes.load(),
      c.vertex_constant_writes.load(), c.pixel_constant_writes.load(), c.constant_loads.load(),
      c.constant_dwords.load(), scratch_mask_.load(), scratch_address_.load(), ops);
}

}  // namespace tw::native
