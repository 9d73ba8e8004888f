// The platform's DXGI against the Vulkan physical device that vkd3d runs on: the device's LUID
// finds its adapter, whose description and driver version are that device's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "d3d12_test_util.h"
#include "rex/ui/d3d12/dxgi_api.h"
#include "vulkan_device.h"

namespace rex::ui::d3d12 {
namespace {

// LUID is a plain Windows struct without an equality operator, so both halves are compared.
bool SameLuid(const LUID& a, const LUID& b) {
  return a.LowPart == b.LowPart && a.HighPart == b.HighPart;
}

// Looks the entry point up by name, as a program that does not link to DXGI would. The caller
// releases the factory; null means that the export was missing or the call failed.
IDXGIFactory4* CreateFactory() {
  HMODULE dxgi = GetModuleHandleW(L"dxgi.dll");
  // Loading must give the handle that the lookup by name gave, which shows that the module was
  // present before the load.
  EXPECT_EQ(dxgi, LoadLibraryW(L"dxgi.dll")) << "always loaded";
  const auto create =
      reinterpret_cast<PFN_CREATE_DXGI_FACTORY1>(GetProcAddress(dxgi, "CreateDXGIFactory1"));
  IDXGIFactory4* factory = nullptr;
  if (!create) {
    ADD_FAILURE() << "dxgi.dll exports no CreateDXGIFactory1";
    return factory;
  }
  EXPECT_D3D_OK(create(IID_IDXGIFactory4, reinterpret_cast<void**>(&factory)));
  return factory;
}

TEST(DxgiTest, TheDevicesLuidFindsTheAdapterOfItsVulkanDevice) {
  auto provider = D3D12Provider::Create();
  ASSERT_NE(provider, nullptr);
  ID3D12Device* device = provider->GetDevice();
  const LUID luid = GetAdapterLuid(device);
  EXPECT_FALSE(luid.LowPart == 0 && luid.HighPart == 0);
  // Asking again, and asking a second provider below, must give the same value: the LUID belongs
  // to the GPU and not to one device object.
  EXPECT_TRUE(SameLuid(GetAdapterLuid(device), luid));
  auto second = D3D12Provider::Create();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(SameLuid(GetAdapterLuid(second->GetDevice()), luid)) << "the same GPU";

  IDXGIFactory4* factory = CreateFactory();
  ASSERT_NE(factory, nullptr);
  IDXGIAdapter1* adapter = nullptr;
  ASSERT_D3D_OK(
      factory->EnumAdapterByLuid(luid, IID_IDXGIAdapter1, reinterpret_cast<void**>(&adapter)));
  ASSERT_NE(adapter, nullptr);
  DXGI_ADAPTER_DESC1 desc = {};
  ASSERT_D3D_OK(adapter->GetDesc1(&desc));
  LARGE_INTEGER umd = {};
  // For IDXGIDevice this call reports the version of the user-mode driver.
  ASSERT_D3D_OK(adapter->CheckInterfaceSupport(IID_IDXGIDevice, &umd));

  const rex::test::VulkanDeviceFacts vulkan = rex::test::VulkanFactsOf(device);
  const VkPhysicalDeviceProperties& properties = vulkan.properties;
  EXPECT_EQ(desc.VendorId, properties.vendorID);
  EXPECT_EQ(desc.DeviceId, properties.deviceID);
  EXPECT_EQ(desc.DedicatedVideoMemory, vulkan.device_local_bytes);
  EXPECT_GT(desc.DedicatedVideoMemory, 0u);
  EXPECT_TRUE(SameLuid(desc.AdapterLuid, luid));
  // Widens the name one char at a time, which keeps ASCII text unchanged.
  const std::wstring name(properties.deviceName,
                          properties.deviceName + std::strlen(properties.deviceName));
  EXPECT_EQ(std::wstring(desc.Description), name);
  // Vulkan's major.minor.patch as the first three of DXGI's four 16-bit parts.
  const std::uint32_t version = properties.driverVersion;
  const auto umd_version = static_cast<std::uint64_t>(umd.QuadPart);
  // Vulkan packs 10, 10 and 12 bits, DXGI four times 16. Version 1.2.3 is 1 << 22 | 2 << 12 | 3 on
  // the Vulkan side and must appear as 0x0001000200030000 here, with the lowest part zero.
  EXPECT_EQ(umd_version >> 48, version >> 22);
  EXPECT_EQ((umd_version >> 32) & 0xFFFF, (version >> 12) & 0x3FF);
  EXPECT_EQ((umd_version >> 16) & 0xFFFF, version & 0xFFF);
  EXPECT_EQ(umd_version & 0xFFFF, 0u);

  // A count of zero proves that this was the last reference, so no call above kept or leaked one.
  EXPECT_EQ(adapter->Release(), 0u);
  EXPECT_EQ(factory->Release(), 0u);
}

TEST(DxgiTest, WhatTheStandInDoesNotHaveFailsAsDxgiDoes) {
  EXPECT_EQ(GetProcAddress(LoadLibraryW(L"dxgi.dll"), "CreateDXGIFactory2"), nullptr);
  // A non-null start value, here the variable's own address, so that the null check proves the
  // call cleared the output. It is set again before each later call that must clear it.
  void* object = &object;
  EXPECT_EQ(CreateDXGIFactory1(IID_ID3D12Device, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CreateDXGIFactory1(IID_IDXGIFactory4, nullptr), E_INVALIDARG);

  IDXGIFactory4* factory = CreateFactory();
  ASSERT_NE(factory, nullptr);
  // An identifier made up to match no adapter, so the lookup itself must fail.
  LUID nobody = {};
  nobody.LowPart = 0xDEADBEEF;
  nobody.HighPart = 0x7EEE;
  object = &object;
  EXPECT_EQ(factory->EnumAdapterByLuid(nobody, IID_IDXGIAdapter1, &object), DXGI_ERROR_NOT_FOUND);
  EXPECT_EQ(object, nullptr);

  auto provider = D3D12Provider::Create();
  ASSERT_NE(provider, nullptr);
  const LUID luid = GetAdapterLuid(provider->GetDevice());
  object = &object;
  // Here the adapter exists but is no factory, so the error must be about the interface and not
  // DXGI_ERROR_NOT_FOUND.
  EXPECT_EQ(factory->EnumAdapterByLuid(luid, IID_IDXGIFactory4, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  IUnknown* unknown = nullptr;
  ASSERT_D3D_OK(factory->EnumAdapterByLuid(luid, IID_IUnknown, reinterpret_cast<void**>(&unknown)));
  IDXGIAdapter1* adapter = nullptr;
  ASSERT_D3D_OK(unknown->QueryInterface(IID_IDXGIAdapter1, reinterpret_cast<void**>(&adapter)));
  // Both pointers refer to one object with a shared count: two references before this release, one
  // after it.
  EXPECT_EQ(unknown->Release(), 1u);
  EXPECT_EQ(adapter->GetDesc1(nullptr), E_INVALIDARG);
  LARGE_INTEGER umd = {};
  // Unlike the object pointers above, this output must stay untouched on failure; 42 is a marker
  // to recognise that.
  umd.QuadPart = 42;
  EXPECT_EQ(adapter->CheckInterfaceSupport(IID_ID3D12Device, &umd), DXGI_ERROR_UNSUPPORTED);
  EXPECT_EQ(umd.QuadPart, 42);
  EXPECT_EQ(adapter->Release(), 0u);
  EXPECT_EQ(factory->Release(), 0u);
}

}  // namespace
}  // namespace rex::ui::d3d12
