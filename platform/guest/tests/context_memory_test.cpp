// The context record as hooks bind to it, and guest memory as generated and host code see it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "rex/memory/memory.h"
#include "rex/ppc/ppc.h"

namespace {

using rex::ppc::GuestToHost;

// Pins the byte layout of PPCContext and the way guest addresses and values map to host memory.
// The context tests each use a fresh record, while the memory tests share one Memory, created on
// first use and kept until the process ends. Bytes written by one test therefore remain for the
// next, and each test stores what it reads before reading it. A failed Initialize is reported in
// the test that first asks for the memory.
rex::memory::Memory& SharedMemory() {
  static rex::memory::Memory* memory = [] {
    auto* m = new rex::memory::Memory();
    EXPECT_TRUE(m->Initialize());
    return m;
  }();
  return *memory;
}

TEST(PPCContext, HookSlotsAreTheContextsOwnFields) {
  PPCContext ctx{};
  // A hook naming r3 receives the context's own address.
  auto* r3_slot = reinterpret_cast<uint64_t*>(&ctx);
  *r3_slot = 0x1122334455667788;
  EXPECT_EQ(ctx.r3, 0x1122334455667788u);
  // Slots of the other registers sit at their fixed offsets from the context.
  auto* bytes = reinterpret_cast<uint8_t*>(&ctx);
  // General registers take eight bytes each with r3 moved to the front, so r4 at 32 puts r31 at 32
  // + 27 * 8 = 248. Condition fields take four: cr0 at 284 puts cr7 at 312. f31 ends at 584, and
  // the vectors start at the next multiple of 16, 592.
  const struct {
    size_t offset;
    const void* field;
  } slots[] = {{8, &ctx.r0},
               {16, &ctx.r1},
               {32, &ctx.r4},
               {248, &ctx.r31},
               {256, &ctx.lr},
               {264, &ctx.ctr},
               {272, &ctx.xer},
               {276, &ctx.reservation},
               {280, &ctx.msr},
               {284, &ctx.cr0},
               {312, &ctx.cr7},
               {316, &ctx.fpscr},
               {324, &ctx.pending_indirect_target},
               {328, &ctx.f0},
               {336, &ctx.f1},
               {576, &ctx.f31},
               {592, &ctx.v[0]}};
  for (const auto& slot : slots) EXPECT_EQ(bytes + slot.offset, slot.field) << slot.offset;
  // 128 vectors of 16 bytes end the record at 2640, with no padding after them.
  EXPECT_EQ(sizeof(PPCContext), 592u + 128 * 16);
}

TEST(PPCContext, CompareWritesEveryByteOfTheFieldWithSoFromXer) {
  PPCContext ctx{};
  // Every byte starts at 1, so one that Compare failed to write would show up as a stale 1.
  ctx.cr6 = {1, 1, 1, 1};
  ctx.xer.so = 0;
  ctx.cr6.Compare<int32_t>(-1, 0, ctx.xer);
  EXPECT_EQ((std::array{ctx.cr6.lt, ctx.cr6.gt, ctx.cr6.eq, ctx.cr6.so}),
            (std::array<uint8_t, 4>{1, 0, 0, 0}));
  ctx.xer.so = 1;
  // The same bits as -1 above, but unsigned they are the largest value, so gt is set instead of
  // lt.
  ctx.cr6.Compare<uint32_t>(0xFFFFFFFF, 0, ctx.xer);
  EXPECT_EQ((std::array{ctx.cr6.lt, ctx.cr6.gt, ctx.cr6.eq, ctx.cr6.so}),
            (std::array<uint8_t, 4>{0, 1, 0, 1}));
}

TEST(GuestMemory, TranslationMatchesTheRuntimesHeapsOnBothSidesOfTheShift) {
  rex::memory::Memory& memory = SharedMemory();
  uint8_t* base = memory.virtual_membase();
  // From 0xE0000000 up, the host offset is 0x1000 more than the guest address; 0xDFFFFFFF is the
  // last address without the shift. The top case reaches 0x100000FFF, which is why host_offset has
  // 64 bits.
  const struct {
    uint32_t address;
    uint64_t host_offset;
  } cases[] = {
      {0xA0000000, 0xA0000000}, {0xDFFFFFFC, 0xDFFFFFFC}, {0xDFFFFFFF, 0xDFFFFFFF},
      {0xE0000000, 0xE0001000}, {0xE0000004, 0xE0001004}, {0xFFFFFFFF, 0x100000FFFull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    EXPECT_EQ(GuestToHost(base, c.address), base + c.host_offset);
    EXPECT_EQ(memory.TranslateVirtual(c.address), base + c.host_offset);
    const rex::memory::BaseHeap* heap = memory.LookupHeap(c.address);
    // Stops the test here, as the next line dereferences heap.
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(base + c.address + heap->host_address_offset(), base + c.host_offset);
  }
}

TEST(GuestMemory, StoresAreBigEndianAndLandWhereTheRuntimeReadsThem) {
  rex::memory::Memory& memory = SharedMemory();
  uint8_t* base = memory.virtual_membase();
  // These words are neighbours to the guest but 0x1004 bytes apart on the host, one on each side
  // of the shift.
  rex::ppc::StoreBE32(base, 0xDFFFFFFC, 0x11223344);
  rex::ppc::StoreBE32(base, 0xE0000000, 0xA1B2C3D4);
  const uint8_t below[] = {0x11, 0x22, 0x33, 0x44};
  const uint8_t above[] = {0xA1, 0xB2, 0xC3, 0xD4};
  EXPECT_EQ(std::memcmp(memory.TranslateVirtual(0xDFFFFFFC), below, 4), 0);
  EXPECT_EQ(std::memcmp(memory.TranslateVirtual(0xE0000000), above, 4), 0);
  // The two words are distinct bytes: the shift leaves a gap rather than an overlap.
  EXPECT_EQ(rex::ppc::LoadBE32(base, 0xDFFFFFFC), 0x11223344u);
  EXPECT_EQ(rex::ppc::LoadBE16(base, 0xE0000002), 0xC3D4u);
  rex::ppc::StoreBE64(base, 0xE0000008, 0x0102030405060708);
  EXPECT_EQ(*memory.TranslateVirtual(0xE0000008), 0x01);
  EXPECT_EQ(*memory.TranslateVirtual(0xE000000F), 0x08);
}

TEST(GuestMemory, SinglesWidenOnLoadAndNarrowOnStore) {
  uint8_t* base = SharedMemory().virtual_membase();
  rex::ppc::StoreBE32(base, 0xA0000100, 0x3FC00000);  // 1.5f
  // 1.5 is exact in both widths, so plain equality holds.
  EXPECT_EQ(rex::ppc::LoadFloat(base, 0xA0000100), 1.5);
  // 0.1 has no exact single, so the store rounds it to the nearest one, 0x3DCCCCCD; the double
  // store below keeps all 64 bits.
  rex::ppc::StoreFloat(base, 0xA0000100, 0.1);
  EXPECT_EQ(rex::ppc::LoadBE32(base, 0xA0000100), 0x3DCCCCCDu);
  rex::ppc::StoreDouble(base, 0xA0000108, 0.1);
  EXPECT_EQ(rex::ppc::LoadBE64(base, 0xA0000108), 0x3FB999999999999Au);
}

TEST(GuestMemory, VectorLoadsRoundDownAndReverseTheBytes) {
  uint8_t* base = SharedMemory().virtual_membase();
  for (uint32_t i = 0; i < 16; ++i) rex::ppc::StoreBE8(base, 0xA0000200 + i, uint8_t(i));
  // The low four address bits are dropped, so 0xA0000207 loads the 16 bytes from 0xA0000200, and
  // guest byte i lands in u8[15 - i].
  const PPCVRegister v = rex::ppc::LoadVector(base, 0xA0000207);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(v.u8[i], 15 - i) << i;
  // Guest halfword 7 (bytes 14 and 15) is host lane 0.
  EXPECT_EQ(v.u16[0], 0x0E0F);
  // 0xA000021F rounds down to 0xA0000210, and the store reverses the bytes again, so they read
  // back in their first order.
  rex::ppc::StoreVector(base, 0xA000021F, v);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(rex::ppc::LoadBE8(base, 0xA0000210 + i), i);
}

}  // namespace
