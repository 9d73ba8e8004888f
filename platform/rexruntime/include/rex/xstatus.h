// Status values of the kernel and the runtime: 0x40000000 and above are failures.
#pragma once

#include <cstdint>

namespace rex {

using X_STATUS = uint32_t;

inline constexpr X_STATUS X_STATUS_SUCCESS = 0;
inline constexpr X_STATUS X_STATUS_TIMEOUT = 0x00000102;
inline constexpr X_STATUS X_STATUS_UNSUCCESSFUL = 0xC0000001;
inline constexpr X_STATUS X_STATUS_INVALID_HANDLE = 0xC0000008;
inline constexpr X_STATUS X_STATUS_INVALID_PARAMETER = 0xC000000D;
inline constexpr X_STATUS X_STATUS_NO_SUCH_FILE = 0xC000000F;
inline constexpr X_STATUS X_STATUS_NO_MEMORY = 0xC0000017;
inline constexpr X_STATUS X_STATUS_INVALID_IMAGE_FORMAT = 0xC000007B;
inline constexpr X_STATUS X_STATUS_NOT_FOUND = 0xC0000225;

inline constexpr bool XFailed(X_STATUS status) { return status >= 0x40000000; }

}  // namespace rex
