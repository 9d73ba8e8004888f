// tw_disc_image_writer: writes an XDVDFS disc image from a folder or from a
// list of "<path in image>=<host file>" lines.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "disc_image_writer.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: tw_disc_image_writer [--partition-base N] (--folder DIR | --list FILE) "
               "OUTPUT.iso\n");
  return 2;
}

}  // namespace

// A wrong command line returns 2; a failed collection or a failed save prints its cause and
// returns 1.
int main(int argc, char** argv) {
  std::uint64_t partition_base = 0;
  std::string folder;
  std::string list;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option given last, without a value, fails the bounds test here; the "--" test below then
    // keeps it from becoming the output name, so it ends in the usage text.
    if (arg == "--partition-base" && i + 1 < argc) {
      // Base 0 accepts decimal, hex with 0x and octal with a leading 0: 0x800 and 2048 give the
      // same base.
      partition_base = std::strtoull(argv[++i], nullptr, 0);
    } else if (arg == "--folder" && i + 1 < argc) {
      folder = argv[++i];
    } else if (arg == "--list" && i + 1 < argc) {
      list = argv[++i];
    } else if (output.empty() && !arg.starts_with("--")) {
      output = arg;
    } else {
      return Usage();
    }
  }
  // The two emptiness tests are equal when both sources or neither is given, so exactly one must
  // be named.
  if (output.empty() || folder.empty() == list.empty()) return Usage();

  std::string error;
  std::vector<tw::disc::TreeFile> files;
  const bool collected = folder.empty() ? tw::disc::ReadEntryList(list, files, error)
                                        : tw::disc::CollectFolder(folder, files, error);
  if (!collected) {
    std::fprintf(stderr, "tw_disc_image_writer: %s\n", error.c_str());
    return 1;
  }
  tw::disc::DiscImageBuilder builder(partition_base);
  tw::disc::AddTree(builder, std::move(files));
  if (!builder.Save(output, error)) {
    std::fprintf(stderr, "tw_disc_image_writer: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
