// Guest memory with a running kernel state for the registry's tests: a block of the virtual heap
// and a page of the image heap at the device pointer, written big-endian, and a registry emptied
// around every test.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <span>

#include "native_renderer/registry_state.h"
#include "rex/memory/memory.h"
#include "rex/system/kernel_state.h"

namespace tw::native::testing {

// Empties every registry map and the retired lists.
inline void ClearRegistry() {
  std::lock_guard lock(RegistryMutex());
  TextureRecords().clear();
  TextureObjects().clear();
  SurfaceRecords().clear();
  BufferRecords().clear();
  VertexDeclRecords().clear();
  ShaderRecords().clear();
  RetiredRecordLists() = RetiredRecords{};
}

class GuestMemoryTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kBlockSize = 0x100000;

  void SetUp() override {
    ASSERT_TRUE(memory_.Initialize());
    kernel_ = std::make_unique<rex::system::KernelState>(nullptr, &memory_, nullptr);
    ASSERT_TRUE(memory_.virtual_heap()->Alloc(kBlockSize, 0x10000, &block_));
    ClearRegistry();
  }
  void TearDown() override {
    ClearRegistry();
    kernel_.reset();
  }

  std::uint8_t* Host(std::uint32_t address) { return memory_.TranslateVirtual(address); }
  void Store32(std::uint32_t address, std::uint32_t value) {
    const std::uint32_t swapped = __builtin_bswap32(value);
    std::memcpy(Host(address), &swapped, 4);
  }
  void Store16(std::uint32_t address, std::uint16_t value) {
    const std::uint16_t swapped = __builtin_bswap16(value);
    std::memcpy(Host(address), &swapped, 2);
  }
  void StoreFloat(std::uint32_t address, float value) {
    Store32(address, std::bit_cast<std::uint32_t>(value));
  }
  void StoreBytes(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    std::memcpy(Host(address), bytes.data(), bytes.size());
  }
  // One 12-byte guest vertex element.
  void StoreElement(std::uint32_t address, std::uint16_t stream, std::uint16_t offset,
                    std::uint32_t type, std::uint8_t usage, std::uint8_t usage_index) {
    Store16(address, stream);
    Store16(address + 2, offset);
    Store32(address + 4, type);
    Host(address)[8] = 0;
    Host(address)[9] = usage;
    Host(address)[10] = usage_index;
    Host(address)[11] = 0;
  }

  rex::memory::Memory memory_;
  std::unique_ptr<rex::system::KernelState> kernel_;
  std::uint32_t block_ = 0;  // kBlockSize bytes of allocated guest memory
};

}  // namespace tw::native::testing
