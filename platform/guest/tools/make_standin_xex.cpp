// tw_make_standin_xex <eu|usa> <out file>: writes the stand-in default.xex of a region.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tw/guest/standin_xex.h"

// Exits with 2 on a wrong command line or region, 1 when the image cannot be written and 0 on
// success.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tw_make_standin_xex <eu|usa> <out file>\n");
    return 2;
  }
  const auto region = tw::guest::ParseRegion(argv[1]);
  if (!region) {
    std::fprintf(stderr, "tw_make_standin_xex: unknown region '%s' (eu or usa)\n", argv[1]);
    return 2;
  }
  const std::filesystem::path out = argv[2];
  // A bare file name has no parent to create. A failure here is left to the write below, which
  // reports it.
  if (out.has_parent_path()) {
    std::error_code ignored;
    std::filesystem::create_directories(out.parent_path(), ignored);
  }
  std::string error;
  if (!tw::guest::WriteStandinXex(*region, out, &error)) {
    std::fprintf(stderr, "tw_make_standin_xex: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
