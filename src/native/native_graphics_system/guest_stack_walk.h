// The text of a guest thread's call stack for the thread dump: its link register, then the
// return addresses along the back chain of its stack frames, each named by the guest function
// that holds it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tw::native {

// Reads a big-endian guest word; false when the memory cannot be read.
using GuestWordReader = std::function<bool(std::uint32_t address, std::uint32_t& value)>;
// Whether a guest function starts at the address.
using GuestFunctionStart = std::function<bool(std::uint32_t address)>;

// Appends " sub_<start>+0x<offset>" for the function holding address (searching back at most
// 32768 words), else " <address>?".
void AppendGuestFrame(std::string& line, std::uint32_t address,
                      const GuestFunctionStart& is_function_start);

// Appends lr and at most 12 return addresses of the back chain from r1.
void AppendGuestCallStack(std::string& line, std::uint32_t lr, std::uint32_t r1,
                          const GuestWordReader& read_word,
                          const GuestFunctionStart& is_function_start);

// Reads a big-endian word of guest memory through a copy that fails instead of faulting.
bool ReadGuestWord(std::uint8_t* host_address, std::uint32_t& value);

}  // namespace tw::native
