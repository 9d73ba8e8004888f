// DXGI as this platform provides it: the adapter questions that Direct3D 12 code asks, answered
// from the Vulkan physical devices of the machine (vkd3d runs on one of them). Only what is asked
// is declared: the factory's search by LUID, the adapter's description and the version of its
// user-mode driver. Include DXGI only through this header; "dxgi.dll" is found by LoadLibraryW
// and GetModuleHandleW, and exports CreateDXGIFactory1.
#pragma once

#include "rex/ui/d3d12/d3d12_api.h"

// An adapter's description (DXGI 1.1), its fields in their documented order. The description is
// the Vulkan device name; the dedicated video memory is the size of its device-local heaps;
// SubSysId, Revision, the system memory fields and Flags are 0.
struct DXGI_ADAPTER_DESC1 {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
  UINT Flags;
};

// One adapter, a snapshot taken when its factory was created.
struct IDXGIAdapter1 : public IUnknown {
  // S_OK and the description; E_INVALIDARG for a null pointer.
  virtual HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* desc) = 0;
  // For IID_IDXGIDevice, S_OK and the user-mode driver's version: four 16-bit parts, most
  // significant first, from the Vulkan driver version's major, minor and patch numbers and 0.
  // Any other interface: DXGI_ERROR_UNSUPPORTED.
  virtual HRESULT STDMETHODCALLTYPE CheckInterfaceSupport(REFGUID interface_id,
                                                          LARGE_INTEGER* umd_version) = 0;
};

struct IDXGIFactory4 : public IUnknown {
  // The adapter whose LUID this is (IID_IDXGIAdapter1 or IID_IUnknown); DXGI_ERROR_NOT_FOUND and
  // a null adapter when no adapter has it.
  virtual HRESULT STDMETHODCALLTYPE EnumAdapterByLuid(LUID luid, REFIID riid, void** adapter) = 0;
};

inline constexpr IID IID_IDXGIFactory4 = {
    0x1bc6ea02, 0xef36, 0x464f, {0xbf, 0x0c, 0x21, 0xca, 0x39, 0xe5, 0x16, 0x8a}};
inline constexpr IID IID_IDXGIAdapter1 = {
    0x29038f61, 0x3839, 0x4626, {0x91, 0xfd, 0x08, 0x68, 0x79, 0x01, 0x1a, 0x05}};
inline constexpr IID IID_IDXGIDevice = {
    0x54ec77fa, 0x1377, 0x44e6, {0x8c, 0x32, 0x88, 0xfd, 0x5f, 0x44, 0xc8, 0x4c}};

// A factory (IID_IDXGIFactory4 or IID_IUnknown; E_NOINTERFACE for others) holding a snapshot of
// the machine's adapters. A LUID is the Vulkan device's when it reports a valid one, else one
// derived from the device's place among the Vulkan devices and its vendor and device ids;
// rex::ui::d3d12::GetAdapterLuid gives a vkd3d device the same one.
extern "C" HRESULT WINAPI CreateDXGIFactory1(REFIID riid, void** factory);
using PFN_CREATE_DXGI_FACTORY1 = HRESULT(WINAPI*)(REFIID riid, void** factory);
