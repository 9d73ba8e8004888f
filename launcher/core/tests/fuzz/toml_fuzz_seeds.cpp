// Writes settings files into the folder given as argument: one as the
// launcher writes it from scratch, and the tests' files as players and other
// tools write them, valid and not.
#include <fstream>
#include <iostream>
#include <string>

#include "core/settings_schema.h"
#include "core/settings_toml_save.h"
#include "toml_fixtures.h"
#include "toml_key_depth.h"

namespace {

// Keys this deep (about 40 KB) fit the fuzzer's inputs of at most 64 KiB. A
// run of headers each one part deeper than the last reaches the game's bound
// only past that length, so its seed stays below the bound.
constexpr std::size_t kFarDepth = 20000;

bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: toml_fuzz_seeds FOLDER\n";
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  using namespace launcher::testing;
  launcher::BuildSettingsSchema();
  std::string generated;
  launcher::SaveSettingsTomlText(nullptr, generated);
  bool written = Write(folder + "generated.toml", generated);
  int n = 0;
  for (const AwkwardFile& file : AwkwardFiles()) {
    written = Write(folder + "valid" + std::to_string(++n) + ".toml", file.text) && written;
  }
  for (const StrayFile& file : StrayFiles()) {
    written = Write(folder + "stray" + std::to_string(++n) + ".toml", file.text) && written;
  }
  // Deep keys of every form at the game's bound and one level past it, and
  // far past it as far as the fuzzer's input length allows.
  for (const auto [form, depth] : DeepKeyCases(kFarDepth)) {
    if (form == DeepKey::Headers) continue;
    const std::string name =
        "deep_key" + std::to_string(static_cast<int>(form)) + "_" + std::to_string(depth) + ".toml";
    written = Write(folder + name, DeepKeyFileOf(form, depth).text) && written;
  }
  written =
      Write(folder + "deep_headers.toml", DeepKeyFileOf(DeepKey::Headers, 200).text) && written;
  written =
      Write(folder + "deep_arrays.toml", DeeplyNestedFile(Nesting::Arrays, 300, true)) &&
      Write(folder + "deep_tables.toml", DeeplyNestedFile(Nesting::InlineTables, 300, false)) &&
      Write(folder + "repeated.toml", "vsync = true\r\n" + generated + "vsync = false\r\n") &&
      Write(folder + "unstable_save.toml", UnstableSaveFile()) &&
      Write(folder + "unclosed.toml", generated + "notes = \"\"\"\r\nvsync = false\r\n") &&
      Write(folder + "save_not_stable.toml", UnstableSaveFile()) && written;
  return written ? 0 : 1;
}
