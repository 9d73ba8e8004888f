// The part of the guest code module's header both regions share, read after the region's address
// table: the image constants it implies, the declarations of every function and import slot, the
// table of functions host code checks its names against, and the descriptor.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "host_hooks.h"
#include "rex/chrono.h"
#include "rex/kernel/exports.h"
#include "rex/kernel/xam.h"
#include "rex/ppc/ppc.h"
#include "tarnwell_functions.h"
#include "tarnwell_support.h"
#include "tarnwell_table.h"

namespace tarnwell_guest {

inline constexpr uint32_t kIndirectTableBase = kImageBase + kImageSize;
inline constexpr bool kIsUsaBuild = TW_PICK(false, true);
inline constexpr uint32_t kEntryPoint = TW_ADDR(EntryPoint);
// Guest functions the stand-in's data points at.
inline constexpr uint32_t kFrameCallback = TW_ADDR(FrameCallback);
inline constexpr uint32_t kWorkerEntry = TW_ADDR(WorkerEntry);
// The stand-in's own data, in the image's data section.
inline constexpr uint32_t kStandinData = TW_ADDR(StandinData);

struct GuestFunction {
  std::string_view name;
  uint32_t address;
};

// This build's guest functions, in the order of the list.
#define TW_FUNCTION_ENTRY(name) TW_IF_HAS(name, {#name, TW_ADDR(name)}, )
inline constexpr GuestFunction kFunctions[] = {TW_GUEST_FUNCTIONS(TW_FUNCTION_ENTRY)};
#undef TW_FUNCTION_ENTRY

// The exports this build imports, in slot order.
#define TW_IMPORT_NAME(slot, name) #name,
inline constexpr std::string_view kImports[] = {TW_IMPORT_SLOTS(TW_IMPORT_NAME)};
#undef TW_IMPORT_NAME

constexpr bool IsGuestFunction(uint32_t address) {
  return std::any_of(std::begin(kFunctions), std::end(kFunctions),
                     [address](const GuestFunction& f) { return f.address == address; });
}

constexpr bool Imports(std::string_view name) {
  return std::find(std::begin(kImports), std::end(kImports), name) != std::end(kImports);
}

// The guest function host code names by address (TW_GUEST_FUNC, TW_GUEST_BODY), once the address
// is known to be one of this build's.
template <uint32_t Address>
PPCFunc* CheckedGuestFunction(PPCFunc* function) {
  static_assert(IsGuestFunction(Address), "not a guest function of this build's address table");
  return function;
}

}  // namespace tarnwell_guest

#define PPC_CALL_INDIRECT_FUNC(target)                                                            \
  rex::ppc::CallIndirect(ctx, base, target, tarnwell_guest::kCodeBase, tarnwell_guest::kCodeSize, \
                         tarnwell_guest::kIndirectTableBase)

// The game's functions.
#define TW_DECLARE_FUNCTION(name) TW_IF_HAS(name, TW_DECLARE_FUNCTION_(TW_ENTRY(name));)
#define TW_DECLARE_FUNCTION_(addr) PPC_EXTERN_RECOMP_FUNC(addr)
TW_GUEST_FUNCTIONS(TW_DECLARE_FUNCTION)
#undef TW_DECLARE_FUNCTION

// The imports of this release, and the stubs of their slots, for calls that reach an import
// through the mapping table.
#define TW_DECLARE_IMPORT(slot, name) \
  PPC_FUNC(__imp__##name);            \
  PPC_EXTERN_FUNC(sub_##slot);
TW_IMPORT_SLOTS(TW_DECLARE_IMPORT)
#undef TW_DECLARE_IMPORT

// The image descriptor and its mapping table.
extern const PPCFuncMapping TarnwellFuncMappings[];
extern const rex::PPCImageInfo TarnwellImageInfo;

#include "standin_game.h"
#include "standin_d3d.h"
