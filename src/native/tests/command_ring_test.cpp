/*
 * Drives the command ring from the guest's side: packets are stored big-endian in the ring,
 * register 0x1C5 gets the new write index, and the effects are read from guest memory, the ring
 * counters and the log. The write index is kept between submissions, so the packets of one test
 * follow each other in the ring. Expectations come straight after a kick, because the register
 * write walks the packets before it returns. Counters run on within a test, so later expected
 * values include the earlier packets.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "log_capture.h"
#include "native_runtime_fixture.h"
#include "rex/system/kernel_state.h"
#include "rex/system/xthread.h"

namespace tw::native {
namespace {

using rex::test::LogCapture;

constexpr std::uint32_t kRing = 0x00100000;
constexpr std::uint32_t kRingSizeLog2 = 9;  // 4 KiB: 1 << (9 + 3)
constexpr std::uint32_t kRingBytes = 4096;
constexpr std::uint32_t kScratch = 0x00200000;
constexpr std::uint32_t kTarget = 0x00300000;

// The header holds the payload length less one from bit 16 up, so count must be at least 1; 0
// would wrap and set all the upper bits. Type0(0x578, 3) gives 0x00020578: bits 16 and up hold 2,
// for three values that go to registers 0x578 to 0x57A. With `same`, bit 15 sends all of them to
// `reg`.
std::uint32_t Type0(std::uint32_t reg, std::uint32_t count, bool same = false) {
  return (count - 1) << 16 | (same ? 0x8000 : 0) | reg;
}
// Type 3 has both top bits set and the same length-less-one field, with the opcode from bit 8:
// Type3(0x3D, 4) gives 0xC0033D00.
std::uint32_t Type3(std::uint32_t opcode, std::uint32_t count) {
  return 0xC0000000 | (count - 1) << 16 | opcode << 8;
}

class CommandRingTest : public testing::NativeRuntimeTest {
 protected:
  void SetUp() override {
    NativeRuntimeTest::SetUp();
    system_->InitializeRingBuffer(kRing, kRingSizeLog2);
  }
  // Appends packets at the write position and kicks the ring there.
  void Submit(const std::vector<std::uint32_t>& dwords) {
    // The index may run past the end inside this loop, and the remainder puts each dword back into
    // the ring: from 1022, three dwords land at 1022, 1023 and 0.
    for (std::uint32_t dword : dwords) {
      StoreBE(kRing + (write_ % (kRingBytes / 4)) * 4, dword);
      ++write_;
    }
    // The index has to be wrapped before the kick, since 1024 itself is refused as outside the
    // ring. A batch of exactly 1024 dwords would leave the index where it was, and an unchanged
    // index walks nothing.
    write_ %= kRingBytes / 4;
    WriteRegister(0x1C5, write_);
  }
  // Counted in dwords from the start of the ring, not in bytes; 0 matches the ring as SetUp
  // initializes it.
  std::uint32_t write_ = 0;
};

TEST_F(CommandRingTest, RegisterPacketsReachTheScratchRegisters) {
  // Type 0 to mask and address, type 1 to two scratch registers, type 0 with the same-register
  // flag three times into scratch 2.
  Submit({Type0(0x1DC, 2), 0x7, kScratch});
  // The type 1 header names two registers, the first in the low bits and the second from bit 11,
  // and the two values follow in that order.
  Submit({0x40000000 | 0x579 << 11 | 0x578, 0x11111111, 0x22222222});
  Submit({Type0(0x57A, 3, true), 1, 2, 3, 0x80000000});
  EXPECT_EQ(LoadHost(kScratch), 0x11111111u) << "stored as the guest reads it, big-endian";
  EXPECT_EQ(__builtin_bswap32(LoadHost(kScratch)), 0x11111111u);
  EXPECT_EQ(__builtin_bswap32(LoadHost(kScratch + 4)), 0x22222222u);
  // The last of the three values stays. This is also the value that settles the byte order, as the
  // bytes of the two before it are the same in both directions.
  EXPECT_EQ(__builtin_bswap32(LoadHost(kScratch + 8)), 3u);
  const RingCounters& counters = system_->ring_counters();
  // Two writes from the type 1 packet and three from the repeated one: each write counts, even
  // when the next one replaces its value.
  EXPECT_EQ(counters.scratch_writes, 5u);
  WriteRegister(0x57B, 9);  // mask bit 3 clear: nothing
  EXPECT_EQ(counters.scratch_writes, 5u);
}

TEST_F(CommandRingTest, MemoryWritesSwapByTheTargetsEndianMode) {
  struct Case {
    std::uint32_t mode;
    std::uint32_t stored;
  } cases[] = {{0, 0x11223344}, {1, 0x22114433}, {2, 0x44332211}, {3, 0x33441122}};
  for (const Case& c : cases) {
    // The low two bits of the target address carry the mode, and the rest is the dword address:
    // mode 2 sends 0x00300012 and stores at 0x00300010. The step of 8 keeps the two dwords of one
    // case clear of the next.
    Submit({Type3(0x3D, 3), kTarget + 8 * c.mode + c.mode, 0x11223344, 0xAABBCCDD});
    std::uint32_t stored;
    std::memcpy(&stored, Physical(kTarget + 8 * c.mode), 4);
    EXPECT_EQ(stored, c.stored) << "mode " << c.mode;
  }
  // Four packets with two data dwords each: memory writes count dwords, while the opcode counter
  // counts packets.
  EXPECT_EQ(system_->ring_counters().memory_writes, 8u);
  EXPECT_EQ(system_->ring_counters().opcodes[0x3D], 4u);
}

// The low three flag bits pick how the polled value is compared with the reference: 3 holds for 5
// and 5 but not for 5 and 6, 1 holds for 4 and 5, 0 does not hold even for equal values, and 7
// holds for 0 and 9.
TEST_F(CommandRingTest, ConditionalWrites) {
  struct Case {
    std::uint32_t flags;
    std::uint32_t polled;
    std::uint32_t reference;
    bool written;
  } cases[] = {
      {0x100 | 0x10 | 3, 5, 5, true},  {0x100 | 0x10 | 3, 5, 6, false},
      {0x100 | 0x10 | 1, 4, 5, true},  {0x100 | 0x10 | 6, 4, 5, false},
      {0x100 | 0x10 | 0, 5, 5, false}, {0x100 | 0x10 | 7, 0, 9, true},
      {0x100 | 3, 5, 0, true},  // bit 4 clear: 0 is compared with the reference
      {0x100 | 3, 5, 5, false},        {0x10 | 7, 5, 5, false},  // bit 8 clear: no write
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::uint32_t poll = kTarget + 0x100;
    // Each case has its own output word, so a write by an earlier case can't pass for one by a
    // case that must not write.
    const std::uint32_t out = kTarget + 0x200 + 4 * n++;
    std::memcpy(Physical(poll), &c.polled, 4);
    Submit({Type3(0x45, 6), c.flags, poll, c.reference, 0xFFFFFFFF, out, 0xC0FFEE});
    EXPECT_EQ(LoadHost(out) == 0xC0FFEE, c.written) << std::hex << c.flags << " " << c.polled;
  }
}

TEST_F(CommandRingTest, FenceWritesAndEventExtents) {
  system_->OnSwapDone(0);
  system_->OnSwapDone(0);
  // The address ends in 2, so the swap count is stored with its bytes reversed, as in mode 2 of
  // the endian test; the 0x1234 in the packet is not used.
  Submit({Type3(0x58, 3), 0x80000000, kTarget + 2, 0x1234});
  EXPECT_EQ(LoadHost(kTarget), __builtin_bswap32(2)) << "initiator bit 31 writes the swap count";
  Submit({Type3(0x58, 3), 0, kTarget + 4, 0x1234});
  EXPECT_EQ(LoadHost(kTarget + 4), 0x1234u);
  EXPECT_EQ(system_->ring_counters().fence_writes, 2u);
  Submit({Type3(0x5A, 2), 0, kTarget + 0x40});
  const std::uint8_t expected[12] = {0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(Physical(kTarget + 0x40), expected, 12), 0);
}

TEST_F(CommandRingTest, IndirectBuffers) {
  LogCapture& log = LogCapture::Get();
  const std::uint32_t ib = 0x00400000;
  StoreBE(ib, Type3(0x3D, 2));
  StoreBE(ib + 4, kTarget);
  StoreBE(ib + 8, 0xABCD);
  // The first call reaches the buffer at 0x00400000 although its address has the top bits of
  // 0xA0000000 set. Its length of 3 is in dwords: header, address and one value.
  Submit({Type3(0x37, 2), 0xA0000000 | ib, 3, Type3(0x3F, 2), ib, 0});
  EXPECT_EQ(LoadHost(kTarget), 0xABCDu);
  EXPECT_EQ(system_->ring_counters().indirect_buffers, 2u) << "the empty one is counted too";
  EXPECT_EQ(system_->ring_counters().memory_writes, 1u);
  log.Clear();
  // The range starts 16 bytes below the 512 MiB limit and is 32 bytes long, so it ends 16 bytes
  // past it. The call is refused but still counted.
  Submit({Type3(0x37, 2), 0x1FFFFFF0, 8});
  EXPECT_TRUE(log.Contains("indirect buffer at 1FFFFFF0 (32 bytes) is outside the 512 MiB"));
  EXPECT_EQ(system_->ring_counters().indirect_buffers, 3u);

  // An indirect buffer that calls itself stops after four levels.
  const std::uint32_t loop = 0x00500000;
  StoreBE(loop, Type3(0x37, 2));
  StoreBE(loop + 4, loop);
  StoreBE(loop + 8, 3);
  Submit({Type3(0x37, 2), loop, 3});
  // The call from the ring and one call from each of the four walked levels make five; the fifth
  // is counted but not walked.
  EXPECT_EQ(system_->ring_counters().indirect_buffers, 3u + 5);
}

TEST_F(CommandRingTest, WrapOverrunsAndBadRings) {
  LogCapture& log = LogCapture::Get();
  const RingCounters& counters = system_->ring_counters();
  // Fill up to two dwords before the end, then a packet that wraps to the start.
  write_ = kRingBytes / 4 - 2;
  WriteRegister(0x1C5, write_);
  // Taken after the kick above, which walks whatever the ring memory held up to there, so that
  // only the wrapping packet shows in the difference.
  const std::uint32_t packets = counters.packets;
  Submit({Type3(0x3D, 2), kTarget + 0x80, 0x5151});
  EXPECT_EQ(write_, 1u);
  EXPECT_EQ(LoadHost(kTarget + 0x80), 0x5151u) << "the wrapped range is walked";
  EXPECT_EQ(counters.packets - packets, 1u);
  WriteRegister(0x1C5, write_);
  EXPECT_EQ(counters.packets - packets, 1u) << "the same write index walks nothing";

  log.Clear();
  // The header promises three values and only one lies before the write index, so the packet must
  // be reported rather than read on into older ring contents.
  Submit({Type0(0x578, 3), 1});
  EXPECT_TRUE(log.Contains("type0 packet 00020578 overruns the walked range (depth 0)"));
  Submit({Type3(0x3D, 4), kTarget});
  EXPECT_TRUE(log.Contains("type3 packet C0033D00 (opcode 3D) overruns the walked range"));
  // The first index past the end is already refused. The message gives both numbers in hexadecimal
  // bytes: 1024 dwords are 0x1000.
  WriteRegister(0x1C5, kRingBytes / 4);
  EXPECT_TRUE(log.Contains("write index 1000 outside the ring size 1000 - not walked"));

  log.Clear();
  system_->InitializeRingBuffer(0x1FFFF000, 10);  // 8 KiB from 4 KiB below the end
  WriteRegister(0x1C5, 4);
  EXPECT_TRUE(log.Contains("the ring at 1FFFF000 (8192 bytes) is outside the 512 MiB"));
  system_->InitializeRingBuffer(kRing, 0xFD);  // (0xFD + 3) & 31 = 0: a ring of 1 byte
  WriteRegister(0x1C5, 0);
  EXPECT_TRUE(log.Contains("the ring at 00100000 (1 bytes)"));
}

TEST_F(CommandRingTest, InterruptsRunOnTheKickingGuestThreadAndTheWriteBackFollows) {
  testing::Interrupts().calls = 0;
  system_->SetInterruptCallback(testing::kInterruptCallback, 0x5EED);
  system_->EnableReadPointerWriteBack(0xA0000F00, 6);
  auto* thread = new rex::system::XHostThread(runtime_->kernel_state(), 0x10000, 0, [this] {
    Submit({Type3(0x54, 1), 0});
    return 0;
  });
  rex::system::object_ref<rex::system::XHostThread> ref(thread);
  thread->set_name("XThread kicker");
  ASSERT_EQ(thread->Create(), rex::X_STATUS_SUCCESS);
  // The packet is submitted on the other thread, so its effects can be read only once that thread
  // has ended.
  thread->Wait(0, 0, 0, nullptr);
  EXPECT_EQ(system_->ring_counters().interrupts, 1u);
  // The vertical-blank thread may add its own calls (r3 = 0); the ring's has r3 = 1.
  EXPECT_GE(testing::Interrupts().calls, 1);
  // The packet is a header and one dword, which leaves the write index at 2. The address given as
  // 0xA0000F00 is read here without its top bits.
  EXPECT_EQ(__builtin_bswap32(LoadHost(0xF00)), 2u) << "read pointer = write pointer";
  EXPECT_NE(system_->RingStatsText().find("ops 54:1"), std::string::npos)
      << system_->RingStatsText();
}

TEST_F(CommandRingTest, ReadableRegistersAndConstants) {
  EXPECT_EQ(ReadRegister(0x0F00), 0x08100748u);
  EXPECT_EQ(ReadRegister(0x0F01), 0x0000200Eu);
  EXPECT_EQ(ReadRegister(0x194C), 720u);
  EXPECT_EQ(ReadRegister(0x1951), 1u);
  EXPECT_EQ(ReadRegister(0x1961), 0x050002D0u);
  EXPECT_EQ(ReadRegister(0x1234), 0u);
  LogCapture::Get().Clear();
  // The selector dword has the type from bit 16 and the index below it. Type 1 index 5 lands at
  // register 0x4805 and type 0 index 4 at 0x4004, so only the seven dwords of the second packet
  // count as vertex constants. The first packet carries its values itself; the second names a
  // memory address and a length.
  Submit({Type3(0x2D, 3), 1 << 16 | 5, 1, 2, Type3(0x2F, 3), 0x1000, 0 << 16 | 4, 7});
  const RingCounters& counters = system_->ring_counters();
  EXPECT_EQ(counters.constant_loads, 2u);
  EXPECT_EQ(counters.constant_dwords, 2u + 7);
  EXPECT_EQ(counters.vertex_constant_writes, 7u) << "LOAD_ALU_CONSTANT type 0 goes to 0x4004+";
  EXPECT_TRUE(
      LogCapture::Get().Contains("SET_CONSTANT type 1 index 5 (2 dwords) -> reg 4805 (frame 0)"));
  EXPECT_TRUE(LogCapture::Get().Contains(
      "LOAD_ALU_CONSTANT addr 00001000 type 0 index 4 (7 dwords) -> reg 4004 (frame 0)"));
}

}  // namespace
}  // namespace tw::native
