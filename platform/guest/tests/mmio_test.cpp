// Loads and stores that may address the GPU register window.
#include <gtest/gtest.h>

#include <vector>

#include "rex/memory/memory.h"
#include "rex/ppc/ppc.h"

namespace {

struct Register {
  uint32_t value = 0;
  std::vector<std::pair<uint32_t, uint32_t>> writes;
};

uint32_t ReadRegister(void*, void* context, uint32_t address) {
  return static_cast<Register*>(context)->value + (address & 0xFF);
}

void WriteRegister(void*, void* context, uint32_t address, uint32_t value) {
  static_cast<Register*>(context)->writes.emplace_back(address, value);
}

TEST(RegisterWindow, WindowAccessesGoToTheHandlerUnswappedAndOthersToMemory) {
  rex::memory::Memory memory;
  ASSERT_TRUE(memory.Initialize());
  uint8_t* base = memory.virtual_membase();
  Register reg;
  reg.value = 0x11223300;
  // The handler generated code asks: the first guest memory's of the process.
  rex::runtime::MMIOHandler* handler = rex::runtime::MMIOHandler::global_handler();
  ASSERT_NE(handler, nullptr);
  ASSERT_TRUE(
      handler->RegisterRange(0x7FC80000, 0xFFFF0000, 0xFFFF, &reg, ReadRegister, WriteRegister));
  EXPECT_EQ(rex::ppc::LoadBE32Checked(base, 0x7FC80010), 0x11223310u);
  rex::ppc::StoreBE32Checked(base, 0x7FC80020, 0xAABBCCDD);
  ASSERT_EQ(reg.writes.size(), 1u);
  EXPECT_EQ(reg.writes[0], std::make_pair(0x7FC80020u, 0xAABBCCDDu));
  // Outside every registered range the window still answers, with 0.
  EXPECT_EQ(rex::ppc::LoadBE32Checked(base, 0x7F000000), 0u);

  // Just outside the window both ways: ordinary big-endian memory.
  ASSERT_TRUE(memory.LookupHeap(0x7EFF0000)->AllocFixed(0x7EFF0000, 0x10000));
  ASSERT_TRUE(memory.image_heap()->AllocFixed(0x80000000, 0x10000));
  for (uint32_t address : {0x7EFFFFFCu, 0x80000000u}) {
    rex::ppc::StoreBE32Checked(base, address, 0x01020304);
    EXPECT_EQ(*memory.TranslateVirtual(address), 0x01) << std::hex << address;
    EXPECT_EQ(rex::ppc::LoadBE32Checked(base, address), 0x01020304u);
  }
  EXPECT_EQ(reg.writes.size(), 1u);
}

}  // namespace
