/*
 * Streams a file through a CNG hash in blocks and returns the digest as text, so memory use does
 * not grow with file size. Any failed step leaves the result empty, and the handles are released
 * on one common path.
 */
#include "sha256_file.h"

#include <windows.h>
// bcrypt.h needs the NTSTATUS type from windows.h first.
#include <bcrypt.h>

#include <vector>

namespace launcher {
namespace {

constexpr DWORD kReadSize = 1 << 20;
constexpr DWORD kDigestSize = 32;

bool Succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

std::optional<std::string> Sha256OfFile(const std::wstring& path) {
  // Other readers are allowed but writers are not, so the contents cannot change midway; a file
  // already open for writing fails here.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::optional<std::string> result;
  if (Succeeded(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
      Succeeded(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
    std::vector<UCHAR> buffer(kReadSize);
    bool ok = true;
    while (ok) {
      DWORD read = 0;
      if (!ReadFile(file, buffer.data(), kReadSize, &read, nullptr)) ok = false;
      // A successful read of 0 bytes marks the end; an empty file still yields a valid digest.
      if (!ok || read == 0) break;
      ok = Succeeded(BCryptHashData(hash, buffer.data(), read, 0));
    }
    UCHAR digest[kDigestSize] = {};
    if (ok && Succeeded(BCryptFinishHash(hash, digest, kDigestSize, 0))) {
      static constexpr char kHex[] = "0123456789abcdef";
      std::string hex;
      for (UCHAR byte : digest) {
        // High half first: 0xAF becomes "af".
        hex.push_back(kHex[byte >> 4]);
        hex.push_back(kHex[byte & 0x0F]);
      }
      result = hex;
    }
  }
  if (hash != nullptr) BCryptDestroyHash(hash);
  if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  CloseHandle(file);
  return result;
}

}  // namespace launcher
