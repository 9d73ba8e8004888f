// Writes one archive of each layout into the folder given as argument.
#include <fstream>
#include <iostream>
#include <string>

#include "zip_writer.h"

using launcher::testing::BuildZip;
using launcher::testing::ZipFixtureEntry;
using launcher::testing::ZipFixtureOptions;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zip_fuzz_seeds FOLDER\n";
    return 2;
  }
  const std::string folder = argv[1];
  // The names include a folder entry and one that climbs out with "..", so the seeds reach both
  // the directory case and the refusal of unsafe paths.
  const std::vector<ZipFixtureEntry> entries = {
      {"TWRecomp/PlayTarnwell.exe", std::string(3000, 'M')}, {"TWRecomp/prompts/", ""},
      {"TWRecomp/prompts/a.png", "\x89PNG stand-in", false}, {"../escape.txt", "x"},
      {"described.txt", "data descriptor", true, true},
  };
  const struct {
    const char* name;
    ZipFixtureOptions options;
  } layouts[] = {{"plain.zip", {}}, {"zip64.zip", {true, ""}}, {"comment.zip", {false, "note"}}};
  for (const auto& layout : layouts) {
    std::ofstream out(folder + "/" + layout.name, std::ios::binary);
    out << BuildZip(entries, layout.options);
    // Testing the stream after writing also catches a failed open, for instance when the folder
    // does not exist, since ofstream creates no directories.
    if (!out) return 1;
  }
  return 0;
}
