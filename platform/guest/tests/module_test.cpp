// The stand-in module's image descriptor and mapping table, as the runtime reads them, for the
// region this test is built with.
#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <iterator>
#include <set>

#include "region_suite.h"
#include "rex/memory/memory.h"
#include "tarnwell_pch.h"
#include "tw/guest/standin_xex.h"

namespace {

using tarnwell_guest::kIsUsaBuild;

// Checks the image descriptor and function mapping table that are linked into this test against
// values fixed for each release. The build's region picks one set of facts at compile time, and
// the table tests walk the mappings up to their null terminator. They cover order and uniqueness,
// the import slots and their stubs, the entry point, and a function replaced by a host override.
// The last test runs a function into an unresolved branch or call and expects the process to die
// with both addresses logged.
struct RegionFacts {
  uint32_t code_size;
  uint32_t first_import_slot;
  uint32_t last_import_slot;  // of the release's full import table
  tw::guest::Region region;
};

// Slots are 16 bytes apart, so the range spans 177 slots here (0xB00 / 16 + 1) and 176 for the USA
// (0xAF0 / 16 + 1).
constexpr RegionFacts kEurope = {0x71C2C8, 0x828B26A4, 0x828B31A4, tw::guest::Region::kEurope};
constexpr RegionFacts kUsa = {0x71BAC8, 0x828B1E9C, 0x828B298C, tw::guest::Region::kUsa};
constexpr const RegionFacts& kFacts = kIsUsaBuild ? kUsa : kEurope;

// Stops only where guest and host are both zero. An entry with just one of them zero is still
// counted, so the checks on each entry get to see it.
size_t MappingCount() {
  size_t n = 0;
  while (TarnwellFuncMappings[n].guest || TarnwellFuncMappings[n].host) ++n;
  return n;
}

TEST(REGION_SUITE(ImageDescriptor), HoldsTheReleasesValues) {
  const rex::PPCImageInfo& info = TarnwellImageInfo;
  EXPECT_EQ(info.code_base, 0x821F0000u);
  EXPECT_EQ(info.code_size, kFacts.code_size);
  EXPECT_EQ(info.image_base, 0x82000000u);
  EXPECT_EQ(info.image_size, 0x2320000u);
  EXPECT_EQ(info.func_mappings, TarnwellFuncMappings);
  EXPECT_FALSE(info.init_guest_heap);
  EXPECT_EQ(info.post_setup, nullptr);
  for (uint8_t b : info.reserved) EXPECT_EQ(b, 0);
  // The indirect-call table sits directly above the image.
  EXPECT_EQ(info.image_base + info.image_size, 0x84320000u);
}

TEST(REGION_SUITE(MappingTable), SortedUniqueInsideTheCodeAndTerminated) {
  const size_t count = MappingCount();
  ASSERT_GT(count, 0u);
  const PPCFuncMapping& end = TarnwellFuncMappings[count];
  EXPECT_EQ(end.guest, 0u);
  EXPECT_EQ(end.padding, 0u);
  EXPECT_EQ(end.host, nullptr);
  const uint32_t code_begin = TarnwellImageInfo.code_base;
  // Summed in 64 bits so that the end cannot wrap below the base.
  const uint64_t code_end = uint64_t(code_begin) + TarnwellImageInfo.code_size;
  std::set<PPCFunc*> hosts;
  for (size_t i = 0; i < count; ++i) {
    const PPCFuncMapping& e = TarnwellFuncMappings[i];
    SCOPED_TRACE(testing::Message() << std::hex << e.guest);
    if (i > 0) {
      // Strictly less, so this one comparison rejects both disorder and a repeated address.
      EXPECT_LT(TarnwellFuncMappings[i - 1].guest, e.guest);
    }
    EXPECT_GE(e.guest, code_begin);
    EXPECT_LT(e.guest, code_end);
    EXPECT_EQ(e.guest % 4, 0u);
    EXPECT_EQ(e.padding, 0u);
    // Stops the test here, since a null host would otherwise go into the set as if it were a
    // function.
    ASSERT_NE(e.host, nullptr);
    EXPECT_TRUE(hosts.insert(e.host).second) << "host function listed twice";
  }
}

TEST(REGION_SUITE(MappingTable), ImportSlotsLieOnTheReleasesSlotGrid) {
  int slots = 0;
  for (size_t i = 0; i < MappingCount(); ++i) {
    const uint32_t a = TarnwellFuncMappings[i].guest;
    // Mappings outside the slot range are ordinary functions and are not held to the 16-byte grid.
    if (a < kFacts.first_import_slot || a > kFacts.last_import_slot) continue;
    EXPECT_EQ((a - kFacts.first_import_slot) % 16, 0u) << std::hex << a;
    ++slots;
  }
  // The grid may have gaps, but the table must map as many slots as the build lists imports.
  EXPECT_EQ(slots, static_cast<int>(std::size(tarnwell_guest::kImports)));
  // The USA release does not import XGetGameRegion.
  EXPECT_EQ(tarnwell_guest::Imports("XGetGameRegion"), !kIsUsaBuild);
}

TEST(REGION_SUITE(MappingTable), ImportStubsJumpToTheRuntimesExports) {
  // KeQueryPerformanceFrequency's slot: its stub gives what the export gives.
  const uint32_t slot = kFacts.first_import_slot + (kIsUsaBuild ? 0 : 16);
  PPCFunc* stub = nullptr;
  for (size_t i = 0; i < MappingCount(); ++i) {
    if (TarnwellFuncMappings[i].guest == slot) stub = TarnwellFuncMappings[i].host;
  }
  ASSERT_NE(stub, nullptr);
  // Both contexts start zeroed, and both calls get a null memory base, so this comparison suits
  // only an import that answers in registers.
  PPCContext via_stub{}, direct{};
  stub(via_stub, nullptr);
  __imp__KeQueryPerformanceFrequency(direct, nullptr);
  EXPECT_EQ(via_stub.r3, direct.r3);
  // Without this, a stub and an export that both left r3 at zero would pass as equal.
  EXPECT_NE(direct.r3, 0u);
}

TEST(REGION_SUITE(MappingTable), TheEntryNamedByTheStandinExecutableIsMapped) {
  const uint32_t entry = tw::guest::StandinEntryPoint(kFacts.region);
  EXPECT_EQ(entry, tarnwell_guest::kEntryPoint);
  bool found = false;
  for (size_t i = 0; i < MappingCount(); ++i) found |= TarnwellFuncMappings[i].guest == entry;
  EXPECT_TRUE(found);
}

#if TW_GUEST_USA
#define STATS_FUNC sub_824607B0
#define STATS_BODY __imp__sub_824607B0
#define STATS_ADDRESS 0x824607B0u
#define STOP_FUNC sub_825C71C0
#define STOP_TEXT "\\[FATAL\\] Unresolved branch from 0x825C71CC to 0x825C71F0"
#else
#define STATS_FUNC sub_82460A40
#define STATS_BODY __imp__sub_82460A40
#define STATS_ADDRESS 0x82460A40u
#define STOP_FUNC sub_825BDEC0
// EXPECT_DEATH takes this as a regular expression, hence the escaped brackets. The stop is a call
// in this build and a branch in the USA one.
#define STOP_TEXT "\\[FATAL\\] Unresolved call from 0x825BDED0 to 0x825BDE18"
#endif

TEST(REGION_SUITE(Override), TheMappingEntryReachesTheOverrideWhichRunsTheBody) {
  PPCFunc* mapped = nullptr;
  for (size_t i = 0; i < MappingCount(); ++i) {
    if (TarnwellFuncMappings[i].guest == STATS_ADDRESS) mapped = TarnwellFuncMappings[i].host;
  }
  EXPECT_EQ(mapped, &STATS_FUNC);
  // The check above would also hold if both names led to one function; this one rules that out.
  EXPECT_NE(mapped, &STATS_BODY);
}

TEST(REGION_SUITE(UnresolvedCallDeathTest), LogsBothAddressesAtCriticalThenAborts) {
  // The block runs in a child process whose standard error is matched against the text, so the log
  // needs a stderr sink there.
  EXPECT_DEATH(
      {
        rex::memory::Memory memory;
        memory.Initialize();
        rex::AddSink(std::make_shared<spdlog::sinks::stderr_sink_mt>());
        PPCContext ctx{};
        ctx.r1 = 0xA0010000;  // a stack in physical memory
        ctx.r3 = 0xA0000100;  // takes the path the recompiler could not resolve
        STOP_FUNC(ctx, memory.virtual_membase());
      },
      STOP_TEXT);
}

}  // namespace
