// Feeds arbitrary bytes to the installer as a disc image, and to the reader of
// the default.xex header as an executable. Besides the sanitizers' checks,
// every run must leave nothing outside its destination.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tarnwell_iso_installer.h"
#include "tarnwell_iso_installer/release_check.h"

namespace {

namespace fs = std::filesystem;

fs::path work;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A temporary folder of the run's own (cmake/run-fuzzer), under the same name in every run:
  // the path's bytes reach the code's compares, which steer the fuzzer.
  work = fs::temp_directory_path() / "tw-fuzz";
  fs::remove_all(work);
  fs::create_directories(work);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tarnwell::FileReader read_xex = [&](std::uint64_t offset, void* out, std::size_t count) {
    if (offset > size || count > size - offset) return false;
    std::memcpy(out, data + offset, count);
    return true;
  };
  tarnwell::XexEntryPoint(read_xex, size);

  const fs::path image = work / "image.iso";
  const fs::path destination = work / "assets";
  {
    std::ofstream out(image, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::string error;
  const bool ok = tarnwell::InstallGameDataFromIso(image, destination, nullptr, nullptr, error);
  if (!ok && error.empty()) std::abort();
  for (const auto& entry : fs::directory_iterator(work)) {
    if (entry.path() != image && entry.path() != destination) std::abort();
  }
  fs::remove_all(destination);
  return 0;
}
