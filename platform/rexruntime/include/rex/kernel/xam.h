// System (XAM) exports the guest code module imports: pads and content containers. Arguments in
// r3 up, result in r3 (a Win32 error code).
#pragma once

#include <cstdint>

#include "rex/ppc/function.h"

namespace rex::kernel::xam {

inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorAlreadyExists = 183;
inline constexpr uint32_t kErrorDeviceNotConnected = 1167;

// Creation dispositions: the low four bits of the content flags.
inline constexpr uint32_t kCreateNew = 1;
inline constexpr uint32_t kCreateAlways = 2;
inline constexpr uint32_t kOpenExisting = 3;
inline constexpr uint32_t kOpenAlways = 4;
inline constexpr uint32_t kTruncateExisting = 5;

// What XamContentCreate writes through its disposition pointer.
inline constexpr uint32_t kContentCreated = 1;
inline constexpr uint32_t kContentOpened = 2;

// Offset of the file name (42 bytes) in the guest's content data record.
inline constexpr uint32_t kContentFileNameOffset = 264;
inline constexpr uint32_t kContentFileNameLength = 42;

}  // namespace rex::kernel::xam

// r3 user index, r4 flags, r5 guest address of an X_INPUT_STATE (16 bytes, written in guest byte
// order); r3 = 0, or 1167 when no pad serves the user (the record is then zeroed).
PPC_FUNC(__imp__XamInputGetState);
// r3 user index, r4 root name, r5 content data (device id, content type, display name, file
// name at +264), r6 content flags (creation disposition in the low four bits), r7 guest address
// for the disposition (u32, may be 0), r8 licence mask (u32, may be 0), r9 overlapped (ignored:
// the call completes at once). Containers live for the process. A container that exists is not
// overwritten (dispositions 2 and 5 give 5, access denied); 1 on an existing one gives 183,
// 3 and 5 on a missing one give 2.
PPC_FUNC(__imp__XamContentCreate);
