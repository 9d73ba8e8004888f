// The platform's DXGI: a factory holding a snapshot of the machine's Vulkan physical devices as
// adapters, and the LUID of a vkd3d device's adapter.
#include <vulkan/vulkan.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "dxgi_module.h"
#include "rex/ui/d3d12/dxgi_api.h"

extern "C" {
// vkd3d's own API for the Vulkan objects of its device (vkd3d.h cannot be included beside
// DirectX-Headers). The instance is borrowed, not referenced.
struct vkd3d_instance;
VkPhysicalDevice vkd3d_get_vk_physical_device(ID3D12Device* device);
struct vkd3d_instance* vkd3d_instance_from_device(ID3D12Device* device);
VkInstance vkd3d_instance_get_vk_instance(struct vkd3d_instance* instance);
}

namespace rex::ui::d3d12 {
namespace {

static_assert(sizeof(LUID) == VK_LUID_SIZE);

// What a factory knows of one Vulkan physical device.
struct AdapterInfo {
  DXGI_ADAPTER_DESC1 desc = {};
  std::uint64_t driver_version = 0;  // four 16-bit parts
};

bool IsZero(const LUID& luid) { return luid.LowPart == 0 && luid.HighPart == 0; }

bool SameLuid(const LUID& a, const LUID& b) {
  return a.LowPart == b.LowPart && a.HighPart == b.HighPart;
}

// A device without a valid Vulkan LUID (lavapipe, and most drivers outside Windows) gets one made
// of its vendor and device ids and its place among the Vulkan devices, which is the same in every
// Vulkan instance of the process; 1 + the place keeps it from being 0.
LUID DerivedLuid(std::uint32_t place, const VkPhysicalDeviceProperties& properties) {
  LUID luid = {};
  luid.LowPart = properties.vendorID ^ (properties.deviceID << 16);
  luid.HighPart = static_cast<LONG>(place + 1);
  return luid;
}

// The device's own LUID, which Vulkan reports through VkPhysicalDeviceIDProperties (Vulkan 1.1
// on both the instance and the device) when the driver has one.
std::optional<LUID> VulkanLuid(VkPhysicalDevice device,
                               const VkPhysicalDeviceProperties& properties,
                               bool instance_has_1_1) {
  if (!instance_has_1_1 || properties.apiVersion < VK_API_VERSION_1_1) return std::nullopt;
  VkPhysicalDeviceIDProperties ids = {};
  ids.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES;
  VkPhysicalDeviceProperties2 properties2 = {};
  properties2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
  properties2.pNext = &ids;
  vkGetPhysicalDeviceProperties2(device, &properties2);
  if (!ids.deviceLUIDValid) return std::nullopt;
  LUID luid;
  std::memcpy(&luid, ids.deviceLUID, sizeof(luid));
  return luid;
}

// Vulkan packs a driver version as major (10 bits), minor (10) and patch (12); DXGI's parts are
// product, version, subversion and build.
std::uint64_t DriverVersion(std::uint32_t vulkan_version) {
  return std::uint64_t{vulkan_version >> 22} << 48 |
         std::uint64_t{(vulkan_version >> 12) & 0x3FF} << 32 |
         std::uint64_t{vulkan_version & 0xFFF} << 16;
}

std::uint64_t DeviceLocalBytes(VkPhysicalDevice device) {
  VkPhysicalDeviceMemoryProperties memory = {};
  vkGetPhysicalDeviceMemoryProperties(device, &memory);
  std::uint64_t bytes = 0;
  for (std::uint32_t i = 0; i < memory.memoryHeapCount; ++i) {
    if (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
      bytes += memory.memoryHeaps[i].size;
    }
  }
  return bytes;
}

AdapterInfo Describe(VkPhysicalDevice device, std::uint32_t place, bool instance_has_1_1) {
  VkPhysicalDeviceProperties properties = {};
  vkGetPhysicalDeviceProperties(device, &properties);
  AdapterInfo info;
  constexpr std::size_t kNameLength = std::size(info.desc.Description) - 1;
  for (std::size_t i = 0; i < kNameLength && properties.deviceName[i] != '\0'; ++i) {
    info.desc.Description[i] = static_cast<unsigned char>(properties.deviceName[i]);
  }
  info.desc.VendorId = properties.vendorID;
  info.desc.DeviceId = properties.deviceID;
  info.desc.DedicatedVideoMemory = DeviceLocalBytes(device);
  info.desc.AdapterLuid =
      VulkanLuid(device, properties, instance_has_1_1).value_or(DerivedLuid(place, properties));
  info.driver_version = DriverVersion(properties.driverVersion);
  return info;
}

std::vector<VkPhysicalDevice> PhysicalDevices(VkInstance instance) {
  std::uint32_t count = 0;
  if (vkEnumeratePhysicalDevices(instance, &count, nullptr) != VK_SUCCESS) return {};
  std::vector<VkPhysicalDevice> devices(count);
  if (vkEnumeratePhysicalDevices(instance, &count, devices.data()) < 0) return {};
  devices.resize(count);
  return devices;
}

// The machine's Vulkan physical devices in their enumeration order, seen through an instance of
// the factory's own (Vulkan 1.1 when the loader has it); none when no instance can be made.
std::vector<AdapterInfo> EnumerateAdapters() {
  std::uint32_t loader_version = VK_API_VERSION_1_0;
  if (vkEnumerateInstanceVersion(&loader_version) != VK_SUCCESS) {
    loader_version = VK_API_VERSION_1_0;
  }
  const bool has_1_1 = loader_version >= VK_API_VERSION_1_1;
  VkApplicationInfo application = {};
  application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  application.pApplicationName = "DXGI adapters";
  application.apiVersion = has_1_1 ? VK_API_VERSION_1_1 : VK_API_VERSION_1_0;
  VkInstanceCreateInfo create = {};
  create.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  create.pApplicationInfo = &application;
  VkInstance instance = VK_NULL_HANDLE;
  if (vkCreateInstance(&create, nullptr, &instance) != VK_SUCCESS) return {};
  const std::vector<VkPhysicalDevice> devices = PhysicalDevices(instance);
  std::vector<AdapterInfo> adapters;
  for (std::uint32_t place = 0; place < devices.size(); ++place) {
    adapters.push_back(Describe(devices[place], place, has_1_1));
  }
  vkDestroyInstance(instance, nullptr);
  return adapters;
}

// Reference counting and QueryInterface of an object with one interface besides IUnknown.
template <typename Interface>
class ComObject : public Interface {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;
  HRESULT Query(REFIID own, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid != own && riid != IID_IUnknown) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *object = static_cast<Interface*>(this);
    return S_OK;
  }

 private:
  std::atomic<ULONG> references_{1};
};

class Adapter final : public ComObject<IDXGIAdapter1> {
 public:
  explicit Adapter(const AdapterInfo& info) : info_(info) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    return Query(IID_IDXGIAdapter1, riid, object);
  }
  HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* desc) override {
    if (!desc) return E_INVALIDARG;
    *desc = info_.desc;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CheckInterfaceSupport(REFGUID interface_id,
                                                  LARGE_INTEGER* umd_version) override {
    if (interface_id != IID_IDXGIDevice) return DXGI_ERROR_UNSUPPORTED;
    if (umd_version) umd_version->QuadPart = static_cast<LONGLONG>(info_.driver_version);
    return S_OK;
  }

 private:
  const AdapterInfo info_;
};

class Factory final : public ComObject<IDXGIFactory4> {
 public:
  explicit Factory(std::vector<AdapterInfo> adapters) : adapters_(std::move(adapters)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    return Query(IID_IDXGIFactory4, riid, object);
  }
  HRESULT STDMETHODCALLTYPE EnumAdapterByLuid(LUID luid, REFIID riid, void** adapter) override {
    if (!adapter) return E_INVALIDARG;
    *adapter = nullptr;
    for (const AdapterInfo& info : adapters_) {
      if (!SameLuid(info.desc.AdapterLuid, luid)) continue;
      auto* object = new Adapter(info);
      const HRESULT result = object->QueryInterface(riid, adapter);
      object->Release();
      return result;
    }
    return DXGI_ERROR_NOT_FOUND;
  }

 private:
  const std::vector<AdapterInfo> adapters_;
};

}  // namespace

HMODULE DxgiModule() {
  static char module;
  return &module;
}

FARPROC DxgiExport(const char* name) {
  if (!name || std::strcmp(name, "CreateDXGIFactory1") != 0) return nullptr;
  return reinterpret_cast<FARPROC>(&CreateDXGIFactory1);
}

LUID GetAdapterLuid(ID3D12Device* device) {
  const LUID reported = detail::CallReturningStruct<LUID>(device, &ID3D12Device::GetAdapterLuid);
  if (!IsZero(reported)) return reported;
  const VkPhysicalDevice physical = vkd3d_get_vk_physical_device(device);
  vkd3d_instance* instance = vkd3d_instance_from_device(device);
  if (physical == VK_NULL_HANDLE || !instance) return reported;
  const std::vector<VkPhysicalDevice> devices =
      PhysicalDevices(vkd3d_instance_get_vk_instance(instance));
  const auto found = std::find(devices.begin(), devices.end(), physical);
  if (found == devices.end()) return reported;
  const auto place = static_cast<std::size_t>(found - devices.begin());
  VkPhysicalDeviceProperties properties = {};
  vkGetPhysicalDeviceProperties(physical, &properties);
  // A factory's instance sees the same devices in the same order; the ids confirm it.
  const std::vector<AdapterInfo> adapters = EnumerateAdapters();
  if (place >= adapters.size() || adapters[place].desc.VendorId != properties.vendorID ||
      adapters[place].desc.DeviceId != properties.deviceID) {
    return reported;
  }
  return adapters[place].desc.AdapterLuid;
}

}  // namespace rex::ui::d3d12

extern "C" HRESULT WINAPI CreateDXGIFactory1(REFIID riid, void** factory) {
  if (!factory) return E_INVALIDARG;
  *factory = nullptr;
  if (riid != IID_IDXGIFactory4 && riid != IID_IUnknown) return E_NOINTERFACE;
  *factory =
      static_cast<IDXGIFactory4*>(new rex::ui::d3d12::Factory(rex::ui::d3d12::EnumerateAdapters()));
  return S_OK;
}
