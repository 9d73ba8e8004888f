// The system (XAM) exports the guest code module imports: pad states and content containers.
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "process_reset.h"
#include "rex/input/input_types.h"
#include "rex/kernel/xam.h"
#include "rex/logging.h"
#include "rex/memory/memory.h"
#include "rex/ppc/memory.h"
#include "rex/runtime.h"
#include "rex/system/input_system.h"
#include "rex/system/kernel_state.h"

namespace {

namespace xam = rex::kernel::xam;

// Guest registers are 64 bits wide while the arguments read here are 32-bit values, so the upper
// half is dropped.
uint32_t Arg(uint64_t reg) { return static_cast<uint32_t>(reg); }

rex::LogCategoryId KernelLogCategory() {
  static const rex::LogCategoryId id = rex::RegisterLogCategory("kernel");
  return id;
}

// True when [address, address + size) lies in committed guest memory.
bool IsMapped(uint32_t address, uint32_t size) {
  rex::system::KernelState* kernel = rex::system::kernel_state();
  rex::memory::Memory* memory = kernel ? kernel->memory() : nullptr;
  rex::memory::BaseHeap* heap = memory ? memory->LookupHeap(address) : nullptr;
  // The sum is taken in 64 bits, so a range at the top of the address space cannot wrap:
  // 0xFFFFFFF0 plus 0x20 gives 0x100000010, which lies past the end of any heap.
  if (!heap || uint64_t(address) + size > uint64_t(heap->heap_base()) + heap->heap_size()) {
    return false;
  }
  // A physical heap passes on the range check alone; any other heap must also report the whole
  // range as allocated.
  return heap->is_physical() || heap->IsAllocated(address, size);
}

// A container: user index, content type and file name.
using ContainerKey = std::tuple<uint32_t, uint32_t, std::string>;

std::mutex containers_mutex;
std::set<ContainerKey> containers;
// Declared after the mutex and the set, so both are constructed before this callback can use them.
// It takes the same lock as XamContentCreate.
const tarnwell::ProcessStateReset forget_containers([] {
  std::lock_guard lock(containers_mutex);
  containers.clear();
});

}  // namespace

PPC_FUNC(__imp__XamInputGetState) {
  const uint32_t user = Arg(ctx.r3);
  const uint32_t state_address = Arg(ctx.r5);
  if (!state_address || !IsMapped(state_address, sizeof(rex::input::X_INPUT_STATE))) {
    ctx.r3 = xam::kErrorInvalidParameter;
    return;
  }
  rex::input::X_INPUT_STATE state{};
  // This result stands when there is no kernel, runtime or input system, so the guest sees an
  // unconnected pad.
  uint32_t result = xam::kErrorDeviceNotConnected;
  rex::system::KernelState* kernel = rex::system::kernel_state();
  rex::Runtime* runtime = kernel ? kernel->runtime() : nullptr;
  if (rex::system::IInputSystem* input = runtime ? runtime->input_system() : nullptr) {
    result = input->GetState(user, state);
  }
  // Whatever a failed GetState left in the state is wiped, and the guest's buffer is still
  // written, with zeros.
  if (result != xam::kErrorSuccess) state = {};
  // The bytes are copied unchanged, so X_INPUT_STATE must already have the guest's layout and byte
  // order.
  std::memcpy(rex::ppc::GuestToHost(base, state_address), &state, sizeof(state));
  ctx.r3 = result;
}

// Containers exist here only as keys in the set: creating one records it and opening one finds it,
// with no file touched. The outcome goes back in r3, the optional outputs through the addresses in
// r7 and r8.
PPC_FUNC(__imp__XamContentCreate) {
  const uint32_t user = Arg(ctx.r3);
  const uint32_t data = Arg(ctx.r5);
  const uint32_t flags = Arg(ctx.r6);
  const uint32_t disposition_address = Arg(ctx.r7);
  const uint32_t license_address = Arg(ctx.r8);
  if (!data || !IsMapped(data, xam::kContentFileNameOffset + xam::kContentFileNameLength)) {
    ctx.r3 = xam::kErrorInvalidParameter;
    return;
  }
  const uint32_t content_type = rex::ppc::LoadBE32(base, data + 4);
  const char* name_bytes = reinterpret_cast<const char*>(
      rex::ppc::GuestToHost(base, data + xam::kContentFileNameOffset));
  // A name that fills its whole field has no terminator, so the field length bounds the search for
  // one.
  const std::string name(name_bytes, strnlen(name_bytes, xam::kContentFileNameLength));
  const ContainerKey key{user, content_type, name};

  uint32_t result = xam::kErrorSuccess;
  uint32_t disposition = 0;
  {
    // Lookup and insert share one lock; otherwise two threads could both find the key missing and
    // both report the container as created.
    std::lock_guard lock(containers_mutex);
    const bool exists = containers.count(key) != 0;
    // Only the low four bits choose the mode: flags 0x13 select mode 3. The rest of the flags are
    // merely logged.
    switch (flags & 0xF) {
      case xam::kCreateNew:
        result = exists ? xam::kErrorAlreadyExists : xam::kErrorSuccess;
        break;
      case xam::kCreateAlways:
      case xam::kTruncateExisting:
        // This runtime keeps a container that exists as it is rather than overwrite it.
        if (exists) {
          result = xam::kErrorAccessDenied;
        } else if ((flags & 0xF) == xam::kTruncateExisting) {
          result = xam::kErrorFileNotFound;
        }
        break;
      case xam::kOpenExisting:
        result = exists ? xam::kErrorSuccess : xam::kErrorFileNotFound;
        break;
      case xam::kOpenAlways:
        break;
      default:
        result = xam::kErrorInvalidParameter;
        break;
    }
    // Inserting a key that is already there changes nothing, so opening needs no separate path.
    if (result == xam::kErrorSuccess) {
      disposition = exists ? xam::kContentOpened : xam::kContentCreated;
      containers.insert(key);
    }
  }
  // The outputs are written only on success, and an address that is zero or unmapped is skipped
  // without failing the call.
  if (result == xam::kErrorSuccess) {
    if (disposition_address && IsMapped(disposition_address, 4)) {
      rex::ppc::StoreBE32(base, disposition_address, disposition);
    }
    if (license_address && IsMapped(license_address, 4)) {
      rex::ppc::StoreBE32(base, license_address, 0xFFFFFFFF);
    }
  }
  if (spdlog::logger* logger = rex::GetLoggerRaw(KernelLogCategory())) {
    logger->info("XamContentCreate: user {} content '{}' (flags {:#x}) -> {}", user, name, flags,
                 result);
  }
  ctx.r3 = result;
}
