// Guest memory: heaps and address translation, physical views, MMIO and the write watch.
#include "rex/memory/memory.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "rex/memory/byte_order.h"
#include "rex/memory/ring_buffer.h"
#include "rex/ppc/memory.h"

namespace {

using rex::memory::Memory;

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(memory_.Initialize()); }
  Memory memory_;
};

TEST_F(MemoryTest, HeapOffsetsMatchTheGeneratedCodeRule) {
  struct Case {
    uint32_t address;
    bool has_heap;
    uint32_t offset;
  } cases[] = {{0x00010000, true, 0},  {0x40000000, true, 0},      {0x7F000000, false, 0},
               {0x7FC80000, false, 0}, {0x82000000, true, 0},      {0xA0000000, true, 0},
               {0xDFFFFFFF, true, 0},  {0xE0000000, true, 0x1000}, {0xFFFFFFFF, true, 0x1000}};
  uint8_t* base = memory_.virtual_membase();
  for (const Case& c : cases) {
    rex::memory::BaseHeap* heap = memory_.LookupHeap(c.address);
    ASSERT_EQ(heap != nullptr, c.has_heap) << std::hex << c.address;
    if (heap) {
      EXPECT_EQ(heap->host_address_offset(), c.offset) << std::hex << c.address;
    }
    EXPECT_EQ(memory_.TranslateVirtual(c.address), rex::ppc::GuestToHost(base, c.address))
        << std::hex << c.address;
  }
}

TEST_F(MemoryTest, PhysicalViewsShareTheSameBytes) {
  uint8_t* base = memory_.virtual_membase();
  rex::ppc::StoreBE32(base, 0xA0012340, 0x11223344);
  EXPECT_EQ(rex::ppc::LoadBE32(base, 0xC0012340), 0x11223344u);
  // 0xE0000000 + a lies at physical a + 0x1000.
  EXPECT_EQ(rex::ppc::LoadBE32(base, 0xE0011340), 0x11223344u);
  EXPECT_EQ(Memory::GetPhysicalAddress(0xE0011340), 0x12340u);
  EXPECT_EQ(Memory::GetPhysicalAddress(0xA0012340), 0x12340u);
  EXPECT_EQ(memory_.TranslatePhysical(0x12340), memory_.TranslateVirtual(0xA0012340));
  // The last byte of the top heap lies in the extra 4 KiB of the reservation.
  rex::ppc::StoreBE8(base, 0xFFFFFFFF, 0x5A);
  EXPECT_EQ(rex::ppc::LoadBE8(base, 0xFFFFFFFF), 0x5A);
}

TEST_F(MemoryTest, HeapAllocationsCommitAndDoNotOverlap) {
  rex::memory::BaseHeap* heap = memory_.virtual_heap();
  uint32_t a = 0, b = 0;
  ASSERT_TRUE(heap->Alloc(0x1000, 0, &a));
  ASSERT_TRUE(heap->Alloc(0x20000, 0x20000, &b));
  EXPECT_EQ(a % 0x10000, 0u);
  EXPECT_EQ(b % 0x20000, 0u);
  EXPECT_GE(b, a + 0x10000);  // a takes a whole 64 KiB page
  EXPECT_TRUE(heap->IsAllocated(b, 0x20000));
  rex::ppc::StoreBE32(memory_.virtual_membase(), b + 0x1FFFC, 0xCAFEF00D);
  EXPECT_FALSE(heap->AllocFixed(b + 0x10000, 0x1000));
  EXPECT_TRUE(heap->Release(a));
  EXPECT_FALSE(heap->Release(a));
  EXPECT_TRUE(heap->AllocFixed(a, 0x1000));
  uint32_t too_big = 0;
  EXPECT_FALSE(heap->Alloc(0x7FFFFFFF, 0, &too_big));
}

TEST(ByteOrder, CopyAndSwapUnaligned) {
  uint8_t src[9] = {0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  uint8_t dst32[8] = {};
  rex::memory::copy_and_swap_32_unaligned(dst32, src + 1, 2);
  EXPECT_EQ(dst32[0], 0x78);
  EXPECT_EQ(dst32[3], 0x12);
  EXPECT_EQ(dst32[4], 0xF0);
  uint8_t dst16[5] = {};
  rex::memory::copy_and_swap_16_unaligned(dst16 + 1, src + 1, 2);
  EXPECT_EQ(dst16[1], 0x34);
  EXPECT_EQ(dst16[2], 0x12);
  EXPECT_EQ(dst16[3], 0x78);
}

TEST(RingBufferTest, ReadsWrapAtTheEnd) {
  uint8_t area[8] = {0, 0, 0, 1, 0, 0, 0, 2};
  rex::memory::RingBuffer ring(area, sizeof(area));
  ring.set_read_offset(4);
  EXPECT_EQ(ring.ReadBE32(), 2u);
  EXPECT_EQ(ring.read_offset(), 0u);
  EXPECT_EQ(ring.ReadBE32(), 1u);
}

struct MmioLog {
  std::vector<std::pair<uint32_t, uint32_t>> writes;
  uint32_t reads = 0;
};

uint32_t MmioRead(void* ppc_context, void* context, uint32_t address) {
  static_cast<MmioLog*>(context)->reads++;
  return address ^ 0xFFFF0000;
}

void MmioWrite(void* ppc_context, void* context, uint32_t address, uint32_t value) {
  static_cast<MmioLog*>(context)->writes.emplace_back(address, value);
}

TEST_F(MemoryTest, MmioLoadsAndStoresReachTheirHandler) {
  MmioLog log;
  ASSERT_TRUE(
      memory_.AddVirtualMappedRange(0x7FC80000, 0xFFFF0000, 0xFFFF, &log, MmioRead, MmioWrite));
  EXPECT_FALSE(
      memory_.AddVirtualMappedRange(0x7FC8F000, 0xFFFFF000, 0xFFF, &log, MmioRead, MmioWrite));
  auto* handler = rex::runtime::MMIOHandler::global_handler();
  ASSERT_EQ(handler, memory_.mmio_handler());
  uint32_t value = 1;
  EXPECT_TRUE(handler->CheckLoad(0x7FC80714, &value));
  EXPECT_EQ(value, 0x80370714u);
  EXPECT_TRUE(handler->CheckStore(0x7FC8FFFC, 0xDEADBEEF));
  EXPECT_EQ(log.writes, (std::vector<std::pair<uint32_t, uint32_t>>{{0x7FC8FFFC, 0xDEADBEEF}}));
  // Outside every range: a load still yields a value, and neither reaches the handler.
  value = 1;
  EXPECT_FALSE(handler->CheckLoad(0x7FC90000, &value));
  EXPECT_EQ(value, 0u);
  EXPECT_FALSE(handler->CheckStore(0x7F000000, 5));
  EXPECT_EQ(log.reads, 1u);
  EXPECT_EQ(log.writes.size(), 1u);
}

// Records each invalidation with the thread it ran on, and answers with a chosen range.
struct WatchRecorder {
  std::mutex mutex;
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  std::vector<std::thread::id> threads;
  uint32_t answer_start = 0;
  uint32_t answer_length = 0;  // 0: the written range itself

  static std::pair<uint32_t, uint32_t> Callback(void* context, uint32_t start, uint32_t length,
                                                bool exact) {
    auto* self = static_cast<WatchRecorder*>(context);
    std::lock_guard lock(self->mutex);
    self->calls.emplace_back(start, length);
    self->threads.push_back(std::this_thread::get_id());
    if (self->answer_length) return {self->answer_start, self->answer_length};
    return {start, length};
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return calls.size();
  }
};

TEST_F(MemoryTest, WriteWatchFiresOnTheWritingThreadForWatchedPagesOnly) {
  WatchRecorder recorder;
  void* handle =
      memory_.RegisterPhysicalMemoryInvalidationCallback(WatchRecorder::Callback, &recorder);
  uint8_t* base = memory_.virtual_membase();
  memory_.EnablePhysicalMemoryAccessCallbacks(0x00100000, 0x2000, true, false);

  rex::ppc::StoreBE32(base, 0xA00FFFFC, 1);             // the page below
  rex::ppc::StoreBE32(base, 0xA0102000, 1);             // the page above
  EXPECT_EQ(rex::ppc::LoadBE32(base, 0xA0100000), 0u);  // reads never fire
  EXPECT_EQ(recorder.count(), 0u);

  std::thread::id writer;
  std::thread([&] {
    writer = std::this_thread::get_id();
    rex::ppc::StoreBE32(base, 0xC0101234, 0xABCD0123);  // another view of the second page
  }).join();
  ASSERT_EQ(recorder.count(), 1u);
  EXPECT_EQ(recorder.calls[0], (std::pair<uint32_t, uint32_t>{0x00101000, 0x1000}));
  EXPECT_EQ(recorder.threads[0], writer);
  EXPECT_EQ(rex::ppc::LoadBE32(base, 0xA0101234), 0xABCD0123u);  // the write went through

  // The callback answered with only the written page: the first page stays watched.
  rex::ppc::StoreBE32(base, 0xA0101000, 2);
  EXPECT_EQ(recorder.count(), 1u);
  rex::ppc::StoreBE32(base, 0xE00FF000, 3);  // physical 0x100000 through the top view
  ASSERT_EQ(recorder.count(), 2u);
  EXPECT_EQ(recorder.calls[1].first, 0x00100000u);
  EXPECT_EQ(rex::ppc::LoadBE32(base, 0xA0100000), 3u);
  memory_.UnregisterPhysicalMemoryInvalidationCallback(handle);
}

TEST_F(MemoryTest, WriteWatchEndsTheRangeTheCallbackReturns) {
  WatchRecorder recorder;
  memory_.RegisterPhysicalMemoryInvalidationCallback(WatchRecorder::Callback, &recorder);
  uint8_t* base = memory_.virtual_membase();
  memory_.EnablePhysicalMemoryAccessCallbacks(0x00200000, 0x4000, true, false);
  recorder.answer_start = 0x00200000;
  recorder.answer_length = 0x3000;  // three of the four pages

  rex::ppc::StoreBE32(base, 0xA0201000, 1);
  rex::ppc::StoreBE32(base, 0xA0200000, 1);
  rex::ppc::StoreBE32(base, 0xA0202FFC, 1);
  EXPECT_EQ(recorder.count(), 1u);
  rex::ppc::StoreBE32(base, 0xA0203000, 1);  // the fourth page was still watched
  EXPECT_EQ(recorder.count(), 2u);

  // Arming again watches again.
  memory_.EnablePhysicalMemoryAccessCallbacks(0x00200000, 1, true, false);
  rex::ppc::StoreBE8(base, 0xA0200FFF, 1);
  EXPECT_EQ(recorder.count(), 3u);
}

// A callback answering with a range away from the written page ends that range only, and a watch
// armed while the callbacks run survives the answer.
struct ReArmingRecorder {
  Memory* memory;
  int calls = 0;
  static std::pair<uint32_t, uint32_t> Callback(void* context, uint32_t start, uint32_t length,
                                                bool exact) {
    auto* self = static_cast<ReArmingRecorder*>(context);
    ++self->calls;
    self->memory->EnablePhysicalMemoryAccessCallbacks(0x00404000, 0x1000, true, false);
    return {0x00404000, 0x2000};  // the page just re-armed and the one after it
  }
};

TEST_F(MemoryTest, WriteWatchKeepsWatchesArmedDuringTheCallback) {
  ReArmingRecorder recorder{&memory_};
  memory_.RegisterPhysicalMemoryInvalidationCallback(ReArmingRecorder::Callback, &recorder);
  uint8_t* base = memory_.virtual_membase();
  memory_.EnablePhysicalMemoryAccessCallbacks(0x00400000, 0x6000, true, false);

  rex::ppc::StoreBE32(base, 0xA0400000, 1);
  EXPECT_EQ(recorder.calls, 1);
  rex::ppc::StoreBE32(base, 0xA0405000, 1);  // ended by the first answer
  EXPECT_EQ(recorder.calls, 1);
  rex::ppc::StoreBE32(base, 0xA0402000, 1);  // between the written page and the answer: kept
  EXPECT_EQ(recorder.calls, 2);
  rex::ppc::StoreBE32(base, 0xA0404000, 1);  // re-armed by the second call's callback: kept
  EXPECT_EQ(recorder.calls, 3);
}

TEST_F(MemoryTest, WriteWatchFromManyThreads) {
  WatchRecorder recorder;
  memory_.RegisterPhysicalMemoryInvalidationCallback(WatchRecorder::Callback, &recorder);
  uint8_t* base = memory_.virtual_membase();
  memory_.EnablePhysicalMemoryAccessCallbacks(0x00300000, 0x1000, true, false);
  std::vector<std::thread> writers;
  for (uint32_t i = 0; i < 8; ++i) {
    writers.emplace_back([base, i] { rex::ppc::StoreBE32(base, 0xA0300000 + i * 4, i + 1); });
  }
  for (auto& t : writers) t.join();
  EXPECT_GE(recorder.count(), 1u);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(rex::ppc::LoadBE32(base, 0xA0300000 + i * 4), i + 1);
}

// Callbacks that write guest memory themselves: into the page they are told about, into
// another watched page, or arming their page again before writing it.
struct WritingRecorder {
  enum class Mode { kOwnPage, kOtherPage, kReArmOwnPage };
  Memory* memory;
  Mode mode;
  std::vector<uint32_t> told;
  static std::pair<uint32_t, uint32_t> Callback(void* context, uint32_t start, uint32_t length,
                                                bool exact) {
    auto* self = static_cast<WritingRecorder*>(context);
    self->told.push_back(start);
    uint8_t* base = self->memory->virtual_membase();
    switch (self->mode) {
      case Mode::kOwnPage:
        rex::ppc::StoreBE32(base, 0xA0000000 + start + 8, 0xC0FFEE);
        break;
      case Mode::kOtherPage:
        if (self->told.size() == 1) rex::ppc::StoreBE32(base, 0xA0000000 + 0x00611000, 7);
        break;
      case Mode::kReArmOwnPage:
        self->memory->EnablePhysicalMemoryAccessCallbacks(start, length, true, false);
        rex::ppc::StoreBE32(base, 0xA0000000 + start + 8, 0xC0FFEE);
        break;
    }
    return {start, length};
  }
};

TEST_F(MemoryTest, WriteWatchCallbacksMayWriteGuestMemory) {
  using Mode = WritingRecorder::Mode;
  const struct {
    Mode mode;
    size_t calls;
  } cases[] = {
      {Mode::kOwnPage, 1},
      // The other page is told after the first callback returns.
      {Mode::kOtherPage, 2},
      // Each round arms the page again and writes it: the first write's fault tells 32 nested
      // writes more, then the page's watch just ends.
      {Mode::kReArmOwnPage, 33},
  };
  uint8_t* base = memory_.virtual_membase();
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    WritingRecorder recorder{&memory_, c.mode, {}};
    void* handle =
        memory_.RegisterPhysicalMemoryInvalidationCallback(WritingRecorder::Callback, &recorder);
    memory_.EnablePhysicalMemoryAccessCallbacks(0x00610000, 0x2000, true, false);
    rex::ppc::StoreBE32(base, 0xA0610000, 1);
    EXPECT_EQ(recorder.told.size(), c.calls);
    EXPECT_EQ(recorder.told[0], 0x00610000u);
    if (c.mode == Mode::kOtherPage) {
      EXPECT_EQ(recorder.told[1], 0x00611000u);
    } else {
      EXPECT_EQ(rex::ppc::LoadBE32(base, 0xA0610008), 0xC0FFEEu);
    }
    EXPECT_EQ(rex::ppc::LoadBE32(base, 0xA0610000), 1u);
    memory_.UnregisterPhysicalMemoryInvalidationCallback(handle);
    // Whatever the callback left watched ends without telling anyone.
    memory_.EnablePhysicalMemoryAccessCallbacks(0x00610000, 0x2000, false, false);
    rex::ppc::StoreBE32(base, 0xA0610000, 0);
    rex::ppc::StoreBE32(base, 0xA0611000, 0);
  }
}

// The store is interrupted at an arbitrary instruction: every register the interrupted code
// holds, the vector registers, their control word and the flags included, must survive the
// callbacks, which are free to use them.
std::pair<uint32_t, uint32_t> ClobberingCallback(void* context, uint32_t start, uint32_t length,
                                                 bool exact) {
  ++*static_cast<int*>(context);
  asm volatile(
      "pxor %%xmm6, %%xmm6\n"
      "pxor %%xmm7, %%xmm7\n"
      "movq $-1, %%r11\n"
      "cld\n" ::
          : "xmm6", "xmm7", "r11", "cc");
  _mm_setcsr(0x1F80);
  return {start, length};
}

TEST_F(MemoryTest, WriteWatchKeepsTheWritersRegisters) {
  int calls = 0;
  memory_.RegisterPhysicalMemoryInvalidationCallback(ClobberingCallback, &calls);
  memory_.EnablePhysicalMemoryAccessCallbacks(0x00620000, 0x1000, true, false);
  auto* target = memory_.TranslateVirtual<uint32_t*>(0xA0620000);

  alignas(16) const uint64_t vectors_in[4] = {0x0123456789ABCDEF, 0x1122334455667788,
                                              0x8877665544332211, 0xFEDCBA9876543210};
  alignas(16) uint64_t vectors_out[4] = {};
  const uint32_t default_mxcsr = 0x1F80;
  const uint32_t mxcsr_in = default_mxcsr | 0x6000;  // round toward zero
  uint32_t mxcsr_out = 0;
  uint64_t r11_out = 0;
  uint64_t flags_out = 0;
  asm volatile(
      "ldmxcsr %[mxcsr_in]\n"
      "movdqa (%[in]), %%xmm6\n"
      "movdqa 16(%[in]), %%xmm7\n"
      "movabsq $0x5A5A5A5A12345678, %%r11\n"
      "std\n"
      "movl $0x600DF00D, (%[target])\n"
      "leaq -128(%%rsp), %%rsp\n"  // past the red zone
      "pushfq\n"
      "popq %[flags]\n"
      "leaq 128(%%rsp), %%rsp\n"
      "cld\n"
      "movq %%r11, %[r11]\n"
      "movdqa %%xmm6, (%[out])\n"
      "movdqa %%xmm7, 16(%[out])\n"
      "stmxcsr %[mxcsr_out]\n"
      "ldmxcsr %[default_mxcsr]\n"
      : [mxcsr_out] "=m"(mxcsr_out), [r11] "=m"(r11_out), [flags] "=&r"(flags_out)
      : [mxcsr_in] "m"(mxcsr_in), [default_mxcsr] "m"(default_mxcsr), [in] "r"(vectors_in),
        [out] "r"(vectors_out), [target] "r"(target)
      : "xmm6", "xmm7", "r11", "cc", "memory");

  EXPECT_EQ(calls, 1);
  EXPECT_EQ(*target, 0x600DF00Du);
  EXPECT_EQ(r11_out, 0x5A5A5A5A12345678u);
  EXPECT_NE(flags_out & 0x400, 0u) << "direction flag";
  EXPECT_EQ(mxcsr_out, mxcsr_in);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(vectors_out[i], vectors_in[i]) << i;
}

// Past the number of memories the fault handler searches, a memory has no write watch: it
// gives no callback handle and arms nothing, so a store into its "watched" pages just works.
TEST(MemoryWatchLimit, MemoriesPastTheLimitArmNothing) {
  std::vector<std::unique_ptr<Memory>> memories;
  std::vector<void*> handles;
  int calls = 0;
  for (int i = 0; i < 10; ++i) {
    memories.push_back(std::make_unique<Memory>());
    ASSERT_TRUE(memories.back()->Initialize());
    handles.push_back(
        memories.back()->RegisterPhysicalMemoryInvalidationCallback(ClobberingCallback, &calls));
  }
  EXPECT_NE(handles.front(), nullptr);
  EXPECT_EQ(handles.back(), nullptr);
  for (size_t i = 0; i < memories.size(); ++i) {
    SCOPED_TRACE(i);
    Memory& memory = *memories[i];
    memory.EnablePhysicalMemoryAccessCallbacks(0x00630000, 0x1000, true, false);
    const int calls_before = calls;
    rex::ppc::StoreBE32(memory.virtual_membase(), 0xA0630000, 5);
    EXPECT_EQ(rex::ppc::LoadBE32(memory.virtual_membase(), 0xA0630000), 5u);
    EXPECT_EQ(calls - calls_before, handles[i] ? 1 : 0);
  }
  // A memory that ended frees its place for the next one.
  memories.front().reset();
  Memory next;
  ASSERT_TRUE(next.Initialize());
  EXPECT_NE(next.RegisterPhysicalMemoryInvalidationCallback(ClobberingCallback, &calls), nullptr);
}

TEST(MemoryFault, UnwatchedFaultStillCrashes) {
  EXPECT_DEATH(
      {
        Memory memory;
        if (memory.Initialize()) rex::ppc::StoreBE32(memory.virtual_membase(), 0x00010000, 1);
      },
      "fatal fault");
}

}  // namespace
