/*
 * Checks how a guest call stack is turned into one line of text, using a made-up guest whose words
 * and function starts sit in two containers. The link register gives the first frame; the walk
 * then follows the back chain from the stack pointer and takes each return address from 8 bytes
 * below the next frame. The last test reads real host memory instead, to show that a bad address
 * is reported as a failure.
 */
#include "native_graphics_system/guest_stack_walk.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <map>
#include <set>

namespace tw::native {
namespace {

// An address missing from words counts as unreadable memory. The callbacks capture this, so they
// see later edits to the containers and must not outlive the struct.
struct FakeGuest {
  std::map<std::uint32_t, std::uint32_t> words;
  std::set<std::uint32_t> functions;
  GuestWordReader reader() const {
    return [this](std::uint32_t address, std::uint32_t& value) {
      auto found = words.find(address);
      if (found == words.end()) return false;
      value = found->second;
      return true;
    };
  }
  GuestFunctionStart starts() const {
    return [this](std::uint32_t address) { return functions.count(address) != 0; };
  }
  std::string Walk(std::uint32_t lr, std::uint32_t r1) const {
    std::string line;
    AppendGuestCallStack(line, lr, r1, reader(), starts());
    return line;
  }
};

TEST(GuestStackWalkTest, FramesAreNamedByTheFunctionThatHoldsThem) {
  FakeGuest guest;
  guest.functions = {0x82000000, 0x82001000};
  std::string line;
  AppendGuestFrame(line, 0x82000010, guest.starts());
  AppendGuestFrame(line, 0x82001003, guest.starts());
  AppendGuestFrame(line, 0x7FFFFFFC, guest.starts());
  // The start at 0x82001000 lies 32768 words below this address, which is too far for the search,
  // so the frame gets a question mark instead of a name.
  AppendGuestFrame(line, 0x82001000 + 4 * 32768, guest.starts());
  EXPECT_EQ(line, " sub_82000000+0x10 sub_82001000+0x3 7FFFFFFC? 82021000?");
}

TEST(GuestStackWalkTest, TheBackChainEndsAtTheFirstImplausibleFrame) {
  FakeGuest guest;
  guest.functions = {0x82100000, 0x82200000, 0x82300000};
  // Frames at 0x70000100 -> 0x70000200 -> 0x70000300 -> 0x70000250 (not above: the end).
  guest.words = {{0x70000100, 0x70000200}, {0x700001F8, 0x82200040}, {0x70000200, 0x70000300},
                 {0x700002F8, 0x82300008}, {0x70000300, 0x70000250}, {0x70000248, 0x82100000}};
  EXPECT_EQ(guest.Walk(0x82100004, 0x70000100),
            " sub_82100000+0x4 sub_82200000+0x40 sub_82300000+0x8");
  EXPECT_EQ(guest.Walk(0x12345678, 0x70000101), " 12345678?") << "a misaligned stack pointer";
  EXPECT_EQ(guest.Walk(0x12345678, 0x00000100), " 12345678?") << "a stack pointer below 64 KiB";
  guest.words.erase(0x700002F8);
  EXPECT_EQ(guest.Walk(0x82100004, 0x70000100), " sub_82100000+0x4 sub_82200000+0x40")
      << "an unreadable return address";
  // The walk stops here without printing the bad value, unlike a bad link register, which is
  // printed with a question mark.
  guest.words[0x700001F8] = 0x00001000;
  EXPECT_EQ(guest.Walk(0x82100004, 0x70000100), " sub_82100000+0x4")
      << "a return address outside guest code";
}

TEST(GuestStackWalkTest, AtMostTwelveFramesAreWalked) {
  FakeGuest guest;
  guest.functions = {0x82000000};
  for (std::uint32_t i = 0; i < 20; ++i) {
    const std::uint32_t sp = 0x70000000 + 0x100 * i;
    guest.words[sp] = sp + 0x100;
    guest.words[sp + 0x100 - 8] = 0x82000000 + 4 * i;
  }
  const std::string line = guest.Walk(0x82000000, 0x70000000);
  // Each named frame holds one 's', in "sub_": one for the link register and twelve from the chain
  // of twenty.
  EXPECT_EQ(std::count(line.begin(), line.end(), 's'), 13) << line;
}

TEST(GuestStackWalkTest, UnreadableMemoryFailsInsteadOfFaulting) {
  void* page = mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  auto* bytes = static_cast<std::uint8_t*>(page);
  bytes[0] = 0x12;
  bytes[1] = 0x34;
  bytes[2] = 0x56;
  bytes[3] = 0x78;
  // Fails unless 4096 is a multiple of the host's page size, since mprotect needs an aligned
  // address.
  ASSERT_EQ(mprotect(bytes + 4096, 4096, PROT_NONE), 0);
  std::uint32_t value = 0;
  EXPECT_TRUE(ReadGuestWord(bytes, value));
  EXPECT_EQ(value, 0x12345678u);
  EXPECT_FALSE(ReadGuestWord(bytes + 4096, value));
  EXPECT_FALSE(ReadGuestWord(bytes + 4094, value)) << "a word across into the guard page";
  munmap(page, 8192);
}

}  // namespace
}  // namespace tw::native
