// Indirect calls: the table above the image, and the runtime's resolver for what it lacks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "rex/memory/memory.h"
#include "rex/perf.h"
#include "rex/ppc/ppc.h"
#include "rex/runtime/function_dispatcher.h"
#include "rex/system/kernel_state.h"

namespace {

// Checks which way CallIndirect reaches a host function: through a table of 8-byte host pointers
// above the image, or through the runtime's resolver. The targets bump counters that tell the two
// paths apart, and a sentinel in the context shows whether the resolver path was taken. The
// fixture builds fresh memory, a dispatcher and a kernel state for each test. Tests then write
// table entries by hand, except the last, which has the dispatcher fill them.
constexpr uint32_t kCodeBase = 0x821F0000;
constexpr uint32_t kCodeSize = 0x71C2C8;
constexpr uint32_t kImageBase = 0x82000000;
constexpr uint32_t kImageSize = 0x2320000;
constexpr uint32_t kTable = kImageBase + kImageSize;
// Each 4-byte instruction address has an 8-byte entry, so a code offset is doubled: the entry of
// kCodeBase + 0x100 is at kTable + 0x200. The reach goes 0x10000 bytes past the code, which puts
// the end at 0x85178590.
constexpr uint32_t kTableEnd = kTable + (kCodeSize + 0x10000) * 2;

// Which path a call took.
int table_calls = 0;
int resolved_calls = 0;
int poison_calls = 0;

PPC_FUNC(TableTarget) { ++table_calls; }
PPC_FUNC(ResolvedTarget) { ++resolved_calls; }
PPC_FUNC(Poison) { ++poison_calls; }

// Known to the resolver: below the code, past the table's reach, and one inside whose table
// entry is left zero.
const PPCFuncMapping kMappings[] = {
    {kCodeBase - 4, 0, ResolvedTarget},
    {kCodeBase + 0x100, 0, ResolvedTarget},
    {kCodeBase + kCodeSize + 0x10000, 0, ResolvedTarget},
    {0, 0, nullptr},
};

const rex::PPCImageInfo kImage = {kCodeBase, kCodeSize, kImageBase, kImageSize,
                                  kMappings, false,     nullptr,    {}};

class IndirectCall : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(memory_.Initialize());
    // The table, with room on both sides for entries the call must never read.
    ASSERT_TRUE(memory_.image_heap()->AllocFixed(kTable - 0x10000, kTableEnd - kTable + 0x20000));
    dispatcher_ = std::make_unique<rex::runtime::FunctionDispatcher>(&memory_, kImage);
    kernel_ = std::make_unique<rex::system::KernelState>(nullptr, &memory_, dispatcher_.get());
    // The counters are globals and would otherwise carry over from the test before.
    table_calls = resolved_calls = poison_calls = 0;
  }

  // The kernel state was given a raw pointer to the dispatcher, so it goes first.
  void TearDown() override {
    kernel_.reset();
    dispatcher_.reset();
  }

  // Stores the pointer in host byte order, without the swap that guest data needs.
  void SetEntry(uint32_t entry_address, PPCFunc* fn) {
    std::memcpy(memory_.TranslateVirtual(entry_address), &fn, sizeof(fn));
  }

  void Call(uint32_t target) {
    // A call served by the table leaves this sentinel alone; the resolver path overwrites it with
    // the target.
    ctx_.pending_indirect_target = 0xDEADBEEF;
    ctx_.ctr = target;
    rex::ppc::CallIndirect(ctx_, memory_.virtual_membase(), uint32_t(ctx_.ctr), kCodeBase,
                           kCodeSize, kTable);
  }

  rex::memory::Memory memory_;
  std::unique_ptr<rex::runtime::FunctionDispatcher> dispatcher_;
  std::unique_ptr<rex::system::KernelState> kernel_;
  PPCContext ctx_{};
};

TEST_F(IndirectCall, TargetsInsideTheCodeUseTheirTableEntry) {
  SetEntry(kTable, TableTarget);
  // The last entry in reach: offset 0x72C2C4 doubled is 8 bytes before kTableEnd.
  SetEntry(kTable + (kCodeSize + 0x10000 - 4) * 2, TableTarget);
  Call(kCodeBase);
  Call(kCodeBase + kCodeSize + 0x10000 - 4);
  EXPECT_EQ(table_calls, 2);
  EXPECT_EQ(resolved_calls, 0);
  EXPECT_EQ(ctx_.pending_indirect_target, 0xDEADBEEFu);
}

TEST_F(IndirectCall, TargetsOutsideTheTablesReachGoToTheResolverWithoutReadingIt) {
  // Where a wrapped or too-large offset would point, entries that must stay unread.
  SetEntry(kTable - 8, Poison);
  SetEntry(kTableEnd, Poison);
  // The first offset is -4, which doubles to kTable - 8; the second doubles to exactly kTableEnd.
  for (uint32_t target : {kCodeBase - 4, kCodeBase + kCodeSize + 0x10000}) {
    SCOPED_TRACE(testing::Message() << std::hex << target);
    resolved_calls = 0;
    Call(target);
    EXPECT_EQ(resolved_calls, 1);
    EXPECT_EQ(ctx_.pending_indirect_target, target);
  }
  EXPECT_EQ(poison_calls, 0);
  EXPECT_EQ(table_calls, 0);
}

TEST_F(IndirectCall, AZeroEntryGoesToTheResolverWithThePendingTargetSet) {
  Call(kCodeBase + 0x100);
  EXPECT_EQ(resolved_calls, 1);
  EXPECT_EQ(ctx_.pending_indirect_target, kCodeBase + 0x100);
}

TEST_F(IndirectCall, EveryCallIsCountedOnceBeforeTheLookup) {
  // Only this entry is filled, so the three calls below take the table, the zero entry and the
  // out-of-reach path.
  SetEntry(kTable, TableTarget);
  const int64_t before = rex::perf::GetCounter(rex::perf::CounterId::kIndirectCalls);
  Call(kCodeBase);
  Call(kCodeBase + 0x100);
  Call(kCodeBase - 4);
  EXPECT_EQ(rex::perf::GetCounter(rex::perf::CounterId::kIndirectCalls) - before, 3);
}

TEST_F(IndirectCall, TheRuntimesTableFillServesTheMappedFunctions) {
  const PPCFuncMapping mappings[] = {
      {kCodeBase, 0, TableTarget}, {kCodeBase + 0x200, 0, TableTarget}, {0, 0, nullptr}};
  rex::PPCImageInfo image = kImage;
  image.func_mappings = mappings;
  kernel_.reset();
  dispatcher_ = std::make_unique<rex::runtime::FunctionDispatcher>(&memory_, image);
  kernel_ = std::make_unique<rex::system::KernelState>(nullptr, &memory_, dispatcher_.get());
  // The null terminator is not counted.
  EXPECT_EQ(dispatcher_->FillIndirectTable(), 2u);
  Call(kCodeBase);
  Call(kCodeBase + 0x200);
  EXPECT_EQ(table_calls, 2);
  EXPECT_EQ(ctx_.pending_indirect_target, 0xDEADBEEFu);
}

}  // namespace
