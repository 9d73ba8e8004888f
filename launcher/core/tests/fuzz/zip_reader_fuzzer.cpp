// Any bytes as an update archive: reading the directory, checking every
// entry name and extracting every entry must neither crash nor read or
// write out of bounds, and no name that passes the check may leave its folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/archive_paths.h"
#include "core/zip_reader.h"

namespace {

// Deflate can expand about a thousandfold; this keeps one input's work small.
constexpr std::size_t kMaxOutput = 32u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  launcher::ZipArchive archive;
  std::string error;
  if (!launcher::OpenZipArchive(size, launcher::ZipReadFromMemory(bytes), archive, error)) {
    return 0;
  }
  std::size_t output = 0;
  for (const launcher::ZipEntry& entry : archive.entries) {
    // A name that passes the check stays relative and inside its folder.
    if (const auto path = launcher::SafeArchivePath(entry.name)) {
      if (path->empty() || path->front() == '/' || path->find('\\') != std::string::npos ||
          path->find(':') != std::string::npos || path->find("..") != std::string::npos) {
        __builtin_trap();
      }
    }
    if (entry.is_directory) continue;
    launcher::ExtractZipEntry(
        archive, entry,
        [&](const uint8_t*, std::size_t chunk) {
          output += chunk;
          return output <= kMaxOutput;
        },
        error);
    if (output > kMaxOutput) break;
  }
  return 0;
}
