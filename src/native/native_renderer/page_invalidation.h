// The renderer's side of guest memory's write watch: the callback that the runtime runs on the
// writing thread when guest code stores into watched physical pages, and its registration, which
// the process's renderer context keeps.
#pragma once

#include <cstdint>
#include <utility>

namespace rex::memory {
class Memory;
}

namespace tw::native {

struct RenderContext;

// Drops every page-watch entry on the written pages, and every entry on the pages of those
// entries in turn; marks their textures invalidated and their buffers written and counts one
// watch hit each. Returns the page-aligned range of the written pages and of every entry dropped,
// which then holds no entry: the runtime may stop watching it. Context and exact are not used.
std::pair<std::uint32_t, std::uint32_t> OnPageInvalidated(void* user_data, std::uint32_t address,
                                                          std::uint32_t length, bool exact);

// The callback's registration with the memory of the kernel state that was running then.
struct PageInvalidationRegistration {
  rex::memory::Memory* memory = nullptr;
  void* handle = nullptr;
};

// Registers OnPageInvalidated (with a null context) with the running kernel state's memory and
// keeps the handle in the context and in the page-watch list, which then arms watches; logs
// whether the page watch is registered or unavailable (without a kernel state or a write watch,
// when textures re-upload on unlock only, and false is returned). True at once, and nothing
// logged, when the context already holds a registration.
bool RegisterPageInvalidation(RenderContext& context);
// Stops the arming of watches and removes the context's registration, waiting for callbacks that
// run on other threads; the page-watch list's entries stay. Nothing without a registration; the
// runtime is not called when its kernel state has ended or runs on other memory (the memory took
// its callbacks with it).
void UnregisterPageInvalidation(RenderContext& context);

}  // namespace tw::native
