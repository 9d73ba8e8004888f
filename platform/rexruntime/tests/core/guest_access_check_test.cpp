// The check that the guest memory helpers make in ThreadSanitizer builds: it ends the program when
// the bytes lie outside every guest memory. Other builds call it here directly.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rex/memory/memory.h"
#include "rex/ppc/memory.h"

namespace {

using rex::memory::Memory;
using rex::ppc::CheckGuestAccess;

// Gives CheckGuestAccess addresses inside and outside the reservation of a live Memory. Refused
// accesses run as death tests, so a child process ends and the test goes on to match its message,
// which names the helper and the address in eight hex digits. Host arrays and a reservation
// already released are refused; a live one passes up to its last byte. The ThreadSanitizer test
// reaches the check through the memory helpers themselves.
TEST(GuestAccessCheckTest, HostDataEndsTheProgramNamingTheHelperAndTheAddress) {
  // Addresses 3 and 8 fall inside these 16 bytes, so being valid host memory is not enough to
  // pass.
  alignas(8) std::array<std::uint8_t, 16> host_data{};
  std::uint8_t* base = host_data.data();
  const struct {
    const char* helper;
    std::uint32_t address;
    std::uint32_t size;
    const char* message;
  } cases[] = {
      {"LoadBE8", 3, 1, "LoadBE8: guest address 00000003"},
      {"StoreBE64", 8, 8, "StoreBE64: guest address 00000008"},
      {"LoadBE32", 0xE0000000, 4, "LoadBE32: guest address E0000000"},
  };
  for (const auto& c : cases) {
    EXPECT_DEATH(CheckGuestAccess(c.helper, base, c.address, c.size),
                 std::string("rex::ppc::") + c.message + " .*is not guest memory")
        << c.message;
  }
}

#if defined(__SANITIZE_THREAD__)
TEST(GuestAccessCheckTest, HostDataThroughAHelperEndsTheProgramNamingTheHelper) {
  alignas(8) std::array<std::uint8_t, 16> host_data{};
  std::uint8_t* base = host_data.data();
  const struct {
    // The name can differ from the helper called: LoadFloat is reported as LoadBE32 and
    // StoreDouble as StoreBE64.
    const char* message;
    // Kept as a callable so that the access happens inside EXPECT_DEATH; made while the table is
    // built, it would end the test program itself.
    std::function<void()> access;
  } cases[] = {
      {"LoadBE8: guest address 00000003", [&] { rex::ppc::LoadBE8(base, 3); }},
      {"LoadBE16: guest address 00000002", [&] { rex::ppc::LoadBE16(base, 2); }},
      {"LoadBE32: guest address 00000000", [&] { rex::ppc::LoadBE32(base, 0); }},
      {"LoadBE64: guest address 00000008", [&] { rex::ppc::LoadBE64(base, 8); }},
      {"StoreBE8: guest address 00000000", [&] { rex::ppc::StoreBE8(base, 0, 1); }},
      {"StoreBE16: guest address 00000000", [&] { rex::ppc::StoreBE16(base, 0, 1); }},
      {"StoreBE32: guest address 00000000", [&] { rex::ppc::StoreBE32(base, 0, 1); }},
      {"StoreBE64: guest address 00000000", [&] { rex::ppc::StoreBE64(base, 0, 1); }},
      {"LoadBE32: guest address 00000000", [&] { rex::ppc::LoadFloat(base, 0); }},
      {"StoreBE64: guest address 00000000", [&] { rex::ppc::StoreDouble(base, 0, 1.0); }},
  };
  for (const auto& c : cases) {
    EXPECT_DEATH(c.access(), std::string("rex::ppc::") + c.message + " .*is not guest memory")
        << c.message;
  }
}
#endif

TEST(GuestAccessCheckTest, GuestMemoryPassesToTheLastByteOfItsReservation) {
  Memory memory;
  ASSERT_TRUE(memory.Initialize());
  std::uint8_t* base = memory.virtual_membase();
  // 0xFFFFFFF8 lies 4 KiB further on: its 8 bytes end where the reservation does.
  for (const std::uint32_t address : {0x00000000u, 0x82000000u, 0xDFFFFFF8u, 0xFFFFFFF8u}) {
    // With the 4 KiB shift the last case ends at base + 0xFFFFFFF8 + 0x1000 + 8 = base +
    // 0x100001000.
    CheckGuestAccess("LoadBE64", base, address, 8);
  }
  // A real store and load show that these last bytes are usable, not merely accepted by the check.
  rex::ppc::StoreBE64(base, 0xFFFFFFF8, 0x0102030405060708);
  EXPECT_EQ(rex::ppc::LoadBE64(base, 0xFFFFFFF8), 0x0102030405060708u);
  // Starts inside the reservation but ends 4 bytes beyond it, hence a different message from that
  // for memory that is not the guest's.
  EXPECT_DEATH(CheckGuestAccess("LoadBE64", base, 0xFFFFFFFC, 8),
               "LoadBE64: guest address FFFFFFFC .*runs past its end");
}

TEST(GuestAccessCheckTest, AMemoryOnceUnmappedIsNoGuestMemory) {
  auto memory = std::make_unique<Memory>();
  ASSERT_TRUE(memory->Initialize());
  // Saved while the memory is alive; after the reset it is only a number to hand to the check and
  // must not be read through.
  std::uint8_t* base = memory->virtual_membase();
  memory.reset();
  EXPECT_DEATH(CheckGuestAccess("LoadBE32", base, 0xA0000000, 4),
               "LoadBE32: guest address A0000000 .*is not guest memory");
}

}  // namespace
