// Builds ZIP archives in memory for tests: stored or deflated entries,
// folders, data descriptors and the ZIP64 form.
#pragma once

#include <string>
#include <vector>

namespace launcher::testing {

struct ZipFixtureEntry {
  std::string name;  // a folder's name ends with '/'
  std::string data;
  bool deflate = true;
  bool data_descriptor = false;  // sizes and CRC after the data, zero in the local header
};

struct ZipFixtureOptions {
  bool zip64 = false;  // ZIP64 end records and extra fields, 32-bit fields at their maximum
  std::string comment;
};

std::string BuildZip(const std::vector<ZipFixtureEntry>& entries,
                     const ZipFixtureOptions& options = {});

}  // namespace launcher::testing
