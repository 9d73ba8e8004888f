// An install for one release refuses the other release's disc before anything is written,
// judged by the entry point that the disc's default.xex names against the program's mapping
// table. The discs hold the stand-in executables that the demo and the program tests install.
#include "tarnwell_iso_installer/release_check.h"

#include <vector>

#include "installer_test_support.h"
#include "rex/ppc/function.h"
#include "tarnwell_iso_installer.h"
#include "tw/guest/standin_xex.h"

namespace tarnwell::testing {
namespace {

namespace fs = std::filesystem;
using tw::guest::BuildStandinXex;
using tw::guest::Region;
using tw::guest::StandinEntryPoint;

void AnyFunction(PPCContext&, std::uint8_t*) {}

// A mapping table holding the region's entry point between two neighbours, as the module's does.
std::vector<PPCFuncMapping> MappingTable(Region region) {
  const std::uint32_t entry = StandinEntryPoint(region);
  return {{entry - 0x40, 0, AnyFunction},
          {entry, 0, AnyFunction},
          {entry + 0x40, 0, AnyFunction},
          {0, 0, nullptr}};
}

void StoreBE32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// An XEX2 file of `size` bytes with a header of `header_size` bytes holding these optional
// headers (key, value).
std::vector<std::uint8_t> Xex(std::vector<std::pair<std::uint32_t, std::uint32_t>> headers,
                              std::uint32_t header_size, std::size_t size) {
  std::vector<std::uint8_t> bytes(size, 0);
  StoreBE32(bytes, 0, tw::guest::kXex2Magic);
  StoreBE32(bytes, 8, header_size);
  StoreBE32(bytes, 20, static_cast<std::uint32_t>(headers.size()));
  for (std::size_t i = 0; i < headers.size(); ++i) {
    StoreBE32(bytes, 24 + i * 8, headers[i].first);
    StoreBE32(bytes, 28 + i * 8, headers[i].second);
  }
  return bytes;
}

class ReleaseCheckTest : public ScratchTest {};

TEST_F(ReleaseCheckTest, RefusesAnotherReleasesDiscBeforeAnythingIsWritten) {
  const std::vector<PPCFuncMapping> european_table = MappingTable(Region::kEurope);
  const std::vector<PPCFuncMapping> usa_table = MappingTable(Region::kUsa);
  const ReleaseCheck european = {&kEuropeanRelease, european_table.data(), {}};
  const ReleaseCheck usa = {&kUsaRelease, usa_table.data(), {}};
  const fs::path beside = root_ / "programs";
  const std::uint32_t kEntryKey = tw::guest::kXexEntryPointKey;
  const std::string kNoEntry =
      "The disc image's default.xex is corrupt (its header names no entry point).";
  const std::string kNotEuropean =
      "The disc image's default.xex is not the one of the European disc that tarnwell runs.";

  const struct {
    std::string what;
    std::vector<std::uint8_t> xex;
    ReleaseCheck check;
    std::function<void()> programs;  // what lies in `beside`
    std::string error;               // empty: installed
  } cases[] = {
      {"the European disc for tarnwell", BuildStandinXex(Region::kEurope), european, {}, ""},
      {"the USA disc for tarnwell_usa", BuildStandinXex(Region::kUsa), usa, {}, ""},
      {"the USA disc for tarnwell",
       BuildStandinXex(Region::kUsa),
       european,
       {},
       "This is the USA disc; start tarnwell_usa (tarnwell runs the European disc)."},
      {"the European disc for tarnwell_usa",
       BuildStandinXex(Region::kEurope),
       usa,
       {},
       "This is the European disc; start tarnwell (tarnwell_usa runs the USA disc)."},
      // The wizard's case: its relaunch starts the program beside it.
      {"the European disc for tarnwell_usa, tarnwell beside it",
       BuildStandinXex(Region::kEurope),
       {&kUsaRelease, usa_table.data(), beside},
       [&] { WriteFile(beside / "tarnwell", Bytes("program")); },
       ""},
      {"the European disc for tarnwell_usa, a link named tarnwell beside it",
       BuildStandinXex(Region::kEurope),
       {&kUsaRelease, usa_table.data(), beside},
       [&] {
         WriteFile(beside / "real", Bytes("program"));
         fs::create_symlink(beside / "real", beside / "tarnwell");
       },
       "This is the European disc; start tarnwell (tarnwell_usa runs the USA disc)."},
      {"the European disc for tarnwell_usa, a folder named tarnwell beside it",
       BuildStandinXex(Region::kEurope),
       {&kUsaRelease, usa_table.data(), beside},
       [&] { fs::create_directories(beside / "tarnwell"); },
       "This is the European disc; start tarnwell (tarnwell_usa runs the USA disc)."},
      {"an entry point of no release, at no release's size",
       Xex({{kEntryKey, StandinEntryPoint(Region::kEurope) + 4}}, 0x100, 0x5000),
       european,
       {},
       kNotEuropean},
      // Which other release a disc is, the size tells, as it tells the relaunch.
      {"an entry point of no release, at the USA size",
       Xex({{kEntryKey, 0x82000000}}, 0x100, kUsaRelease.xex_size),
       european,
       {},
       "This is the USA disc; start tarnwell_usa (tarnwell runs the European disc)."},
      {"an entry point of no release, at the European size",
       Xex({{kEntryKey, 0x82000000}}, 0x100, kEuropeanRelease.xex_size),
       european,
       {},
       kNotEuropean},
      {"the entry point after other optional headers",
       Xex({{0x00010201, 0x82000000}, {kEntryKey, StandinEntryPoint(Region::kEurope)}}, 0x100,
           0x5000),
       european,
       {},
       ""},
      {"no entry point header",
       Xex({{0x00010201, 0x82000000}}, 0x100, 0x5000),
       european,
       {},
       kNoEntry},
      {"optional headers past the header's size",
       Xex({{kEntryKey, StandinEntryPoint(Region::kEurope)}}, 0x1F, 0x5000),
       european,
       {},
       kNoEntry},
      {"a header larger than the file",
       Xex({{kEntryKey, StandinEntryPoint(Region::kEurope)}}, 0x6000, 0x5000),
       european,
       {},
       kNoEntry},
      {"a header cut before its optional header count",
       Bytes("XEX2 and no more"),
       european,
       {},
       kNoEntry},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(beside);
    fs::create_directories(beside);
    if (c.programs) c.programs();
    const fs::path image = SaveTree({{"default.xex", c.xex}, {"data/level.pak", Bytes("level")}});
    const fs::path data = root_ / "assets";
    fs::remove_all(data);
    std::string error;
    std::atomic<std::uint64_t> done{0};
    const bool installed = InstallGameDataFromIso(image, data, &done, nullptr, error, &c.check);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(installed, c.error.empty());
    if (installed) {
      EXPECT_EQ(ReadFile(data / "default.xex"), c.xex);
    } else {
      EXPECT_FALSE(fs::exists(data)) << "nothing is written";
      EXPECT_EQ(done.load(), 0u);
    }
  }
}

// Installed data whose default.xex is damaged is not judged by its size: the load that follows
// names the damage, where a release told from the size alone would send the player to the other
// program. An undamaged header of no release, at the same size, is named by the size.
TEST_F(ReleaseCheckTest, InstalledDataWithADamagedHeaderIsLeftToTheLoad) {
  const std::vector<PPCFuncMapping> european_table = MappingTable(Region::kEurope);
  const ReleaseCheck european = {&kEuropeanRelease, european_table.data(), {}};
  const std::uint32_t kEntryKey = tw::guest::kXexEntryPointKey;
  const std::uint32_t kUsaSize = kUsaRelease.xex_size;
  const struct {
    const char* what;
    std::vector<std::uint8_t> xex;
    std::string error;  // empty: passes
  } cases[] = {
      {"a header cut short by the file's end, at the USA size",
       Xex({{kEntryKey, 0x82000000}}, kUsaSize + 1, kUsaSize), ""},
      {"no entry point header, at the USA size", Xex({{0x00010201, 0x82000000}}, 0x100, kUsaSize),
       ""},
      {"no entry point header, at no release's size",
       Xex({{0x00010201, 0x82000000}}, 0x100, 0x5000), ""},
      {"an entry point of no release, at the USA size",
       Xex({{kEntryKey, 0x82000000}}, 0x100, kUsaSize),
       "The game data in assets is from the USA disc; start tarnwell_usa"},
  };
  const fs::path data = root_ / "assets";
  fs::create_directories(data);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(data / "default.xex", c.xex);
    std::string error;
    EXPECT_EQ(InstalledDataFitsRelease(european, data, "assets", error), c.error.empty());
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace tarnwell::testing
