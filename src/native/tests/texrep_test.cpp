/*
 * Checks texture replacement from file name to finished image: parsing names into keys, hashing
 * guest textures into the same kind of key, scanning a folder, and Find, which returns a decoded
 * image or null. Most tests write PNGs to a scratch folder, point the two settings at it, build a
 * ReplacementState and call Find with a guest decoder that overlays need. The settings and the log
 * capture are shared by the tests, so each test sets the folder before it builds a state, and
 * clears the log before it builds one whose messages it checks. The last tests call the
 * compositing and mip functions directly with small images whose results can be worked out by
 * hand.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <xxhash.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/prompt_overlay_plan.h"
#include "log_capture.h"
#include "native_texrep.h"
#include "native_texrep/replacement_state.h"
#include "png_fixture.h"
#include "rex/cvar.h"
#include "rex/filesystem.h"
#include "rex/path_text.h"

namespace tw::native::texrep {
namespace {

using rex::test::LogCapture;
using testing::EncodeRgbaPng;
using testing::WriteBytes;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// A folder of its own under the test's temporary folder (other runs may share it), removed at
// the end.
struct ScratchFolder {
  // The process id in the name keeps test runs that go on at the same time out of each other's
  // files.
  explicit ScratchFolder(const std::string& name)
      : path(fs::path(::testing::TempDir()) /
             rex::PathFromUtf8(name + "-" + std::to_string(getpid()))) {
    // Process ids are reused, so a run that crashed may have left a folder of this name. Stale
    // PNGs in it would change what the scan finds.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~ScratchFolder() { fs::remove_all(path); }
  fs::path path;
};

// Replacement reads its two settings by name, as the runtime registers them.
void UseFolder(const fs::path& folder, const char* enabled = "true") {
  // A failed ASSERT leaves this helper but not the test that called it. The values stay set after
  // the test, so a later test has to set its own.
  ASSERT_TRUE(rex::cvar::SetFlagByName("texture_path", rex::PathToUtf8(folder)));
  ASSERT_TRUE(rex::cvar::SetFlagByName("texture_replacement", enabled));
}

// A width x height image of one colour.
Bytes Solid(std::uint32_t width, std::uint32_t height, Bytes rgba) {
  Bytes pixels;
  for (std::uint32_t i = 0; i < width * height; ++i)
    pixels.insert(pixels.end(), rgba.begin(), rgba.end());
  return pixels;
}

// The content is a PNG whatever extension the path has, so a test can show that a file is turned
// down for its name alone.
void WriteSolidPng(const fs::path& path, std::uint32_t width, std::uint32_t height, Bytes rgba) {
  WriteBytes(path, EncodeRgbaPng(width, height, Solid(width, height, std::move(rgba))));
}

// A guest decode that counts its calls and gives a width x height image of one colour.
struct GuestImage {
  std::uint32_t width = 4;
  std::uint32_t height = 4;
  Bytes rgba = {10, 20, 30, 40};
  // Counts calls, not successes. Tests compare it to prove when the guest texture is decoded and
  // that a cached result doesn't decode it again.
  int calls = 0;

  // The returned function holds a pointer to this object, so the GuestImage must outlive each use
  // of it. Changes to the size or colour take effect at the next call.
  GuestDecode Decode() {
    return [this](Bytes& bytes, std::uint32_t& w, std::uint32_t& h) {
      ++calls;
      bytes = Solid(width, height, rgba);
      w = width;
      h = height;
      return true;
    };
  }
};

// Reads the full-size level, whose rows are packed without padding: texel (1, 1) of an image 2
// wide starts at byte (1 * 2 + 1) * 4 = 12. There is no range check, so x and y must lie inside
// the image.
std::vector<std::uint8_t> Texel(const Replacement& image, std::uint32_t x, std::uint32_t y) {
  const auto at = image.levels[0].begin() + (std::size_t{y} * image.width + x) * 4;
  return Bytes(at, at + 4);
}

// The first sixteen characters must be hex digits of either case, and more text may follow them. A
// name is an overlay when it ends in ".overlay", in any case, so "_overlay" and ".overlay.png"
// count as full replacements. The name with a leading space has the right length but must fail,
// although strtoull would skip the space.
TEST(TexrepTest, ReplacementNames) {
  struct Case {
    const char* stem;
    bool parsed;
    std::uint64_t key;
    bool overlay;
  } cases[] = {
      {"0123456789abcdef", true, 0x0123456789ABCDEF, false},
      {"0123456789ABCDEF", true, 0x0123456789ABCDEF, false},
      {"0123456789abcdef.alt", true, 0x0123456789ABCDEF, false},
      {"0123456789ABCDEF.overlay", true, 0x0123456789ABCDEF, true},
      {"0123456789ABCDEF.Overlay", true, 0x0123456789ABCDEF, true},
      {"fedcba9876543210.x.OVERLAY", true, 0xFEDCBA9876543210, true},
      {"0123456789ABCDEF_overlay", true, 0x0123456789ABCDEF, false},
      {"0123456789ABCDEF.overlay.png", true, 0x0123456789ABCDEF, false},
      {"0123456789abcdeg", false, 0, false},
      {"0123456789abcde", false, 0, false},
      {"short", false, 0, false},
      {" 123456789abcdef", false, 0, false},
      {"", false, 0, false},
  };
  for (const Case& c : cases) {
    std::uint64_t key = 0;
    bool overlay = false;
    EXPECT_EQ(ParseReplacementName(c.stem, key, overlay), c.parsed) << c.stem;
    // A refused name promises nothing about the two outputs, so they are not compared.
    if (!c.parsed) continue;
    EXPECT_EQ(key, c.key) << c.stem;
    EXPECT_EQ(overlay, c.overlay) << c.stem;
  }
}

TEST(TexrepTest, KeysHashTheGuestBytesWithTheSizeAndFormatInTheSeed) {
  // XXH64 of no bytes with seed 0, as published.
  EXPECT_EQ(ComputeKey(nullptr, 100, 0, 0, 0), 0xEF46DB3751D8E999u);
  // In the first check below, 2^24 shifted left by 40 is 2^64, which drops out of the 64-bit seed
  // and leaves the seed at 0.
  const Bytes data = {1, 2, 3, 4, 5};
  // Sizes are widened before they are shifted: a width of 2^24 still reaches bit 64.
  EXPECT_EQ(ComputeKey(data.data(), data.size(), 0x1000000, 0, 0),
            XXH64(data.data(), data.size(), 0));
  // Shifts bind tighter than ^, so the seed is the width from bit 40, the height from bit 20 and
  // the format at the bottom. 720 << 20 still fits in 32 bits; a height of 4096 or more would have
  // to be widened here as well.
  EXPECT_EQ(ComputeKey(data.data(), data.size(), 1280, 720, 20),
            XXH64(data.data(), data.size(), std::uint64_t{1280} << 40 ^ 720u << 20 ^ 20u));
  // The seed is the same on both sides, so the difference comes from the number of bytes hashed.
  EXPECT_NE(ComputeKey(data.data(), 4, 1280, 720, 20), ComputeKey(data.data(), 5, 1280, 720, 20));
}

TEST(TexrepTest, TheFolderScanAndItsPrecedence) {
  ScratchFolder folder("texrep-scan");
  const fs::path& dir = folder.path;
  // This key also has both kinds of file. The extension is in capitals and the digits differ in
  // case from the overlay's, yet both names must lead to one key.
  WriteSolidPng(dir / "0123456789abcdef.PNG", 2, 2, {1, 1, 1, 255});
  WriteSolidPng(dir / "0123456789ABCDEF.overlay.png", 2, 2, {2, 2, 2, 255});
  // Both kinds for one key, whatever order the listing gives: the full replacement wins.
  WriteSolidPng(dir / "1111111111111111.overlay.png", 2, 2, {3, 3, 3, 255});
  WriteSolidPng(dir / "1111111111111111.png", 2, 2, {4, 4, 4, 255});
  WriteSolidPng(dir / "3333333333333333_overlay.png", 2, 2, {5, 5, 5, 255});
  // Alpha 0 throughout, so that each texel of the result has to come from the guest image.
  WriteSolidPng(dir / "4444444444444444.Overlay.PNG", 2, 2, {6, 6, 6, 0});
  // Not replacement files.
  WriteSolidPng(dir / "0123456789abcdeg.png", 2, 2, {9, 9, 9, 255});
  WriteSolidPng(dir / "short.png", 2, 2, {9, 9, 9, 255});
  // Real PNG data under another extension: the scan goes by the name and does not look inside.
  WriteSolidPng(dir / "5555555555555555.jpg", 2, 2, {9, 9, 9, 255});
  WriteSolidPng(dir / "5555555555555555.png.bak", 2, 2, {9, 9, 9, 255});
  WriteBytes(dir / "README.txt", {'h', 'i'});
  // A folder with a perfect replacement name must not be listed as a file.
  fs::create_directories(dir / "6666666666666666.png");
  // The scan stays at the top level, so the well-named file in here must not be found.
  fs::create_directories(dir / "sub");
  WriteSolidPng(dir / "sub" / "7777777777777777.png", 2, 2, {9, 9, 9, 255});
  UseFolder(dir);

  LogCapture& log = LogCapture::Get();
  log.Clear();
  ReplacementState state;
  EXPECT_TRUE(state.IsActive());
  // The count is of keys, not files: six files qualify, but two keys have both a full replacement
  // and an overlay, which leaves four.
  EXPECT_TRUE(log.Contains("Native texture replacement: 4 file(s) in " + rex::PathToUtf8(dir)));

  GuestImage guest;
  const Replacement* full = state.Find(0x0123456789ABCDEF, guest.Decode());
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(Texel(*full, 1, 1), (Bytes{1, 1, 1, 255}));
  const Replacement* both = state.Find(0x1111111111111111, guest.Decode());
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(Texel(*both, 0, 0), (Bytes{4, 4, 4, 255}));
  // "_overlay" makes this a full replacement, which the unchanged call count below confirms.
  const Replacement* underscore = state.Find(0x3333333333333333, guest.Decode());
  ASSERT_NE(underscore, nullptr);
  EXPECT_EQ(guest.calls, 0) << "full replacements never decode the guest texture";
  const Replacement* overlay = state.Find(0x4444444444444444, guest.Decode());
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(guest.calls, 1);
  // The guest's own alpha of 40 comes through too. The result has the overlay's size, 2 x 2, not
  // the guest's 4 x 4, as the log line below shows.
  EXPECT_EQ(Texel(*overlay, 0, 0), guest.rgba) << "alpha 0 shows the guest texel";
  EXPECT_TRUE(log.Contains("Native texture replacement: 4444444444444444 <- " +
                           rex::PathToUtf8(dir / "4444444444444444.Overlay.PNG") +
                           " (2x2, 2 mips, overlay)"));
  EXPECT_TRUE(log.Contains("Native texture replacement: 0123456789ABCDEF <- " +
                           rex::PathToUtf8(dir / "0123456789abcdef.PNG") + " (2x2, 2 mips)"));
  // One key for each kind of entry that was skipped: a wrong extension, a folder, and a file in a
  // subfolder.
  for (std::uint64_t key : {0x5555555555555555u, 0x6666666666666666u, 0x7777777777777777u}) {
    EXPECT_EQ(state.Find(key, guest.Decode()), nullptr) << std::hex << key;
  }
}

TEST(TexrepTest, TheSwitchAndTheFolderSetting) {
  ScratchFolder folder("texrep-settings");
  WriteSolidPng(folder.path / "0123456789abcdef.png", 1, 1, {1, 2, 3, 4});
  LogCapture& log = LogCapture::Get();
  // Of these values, just "0" and lower-case "false" switch replacement off. "FALSE", "no" and
  // "off" leave it on, so the comparison is exact and other text counts as true.
  struct Case {
    const char* value;
    bool active;
  } cases[] = {{"0", false}, {"false", false}, {"FALSE", true}, {"no", true},
               {"", true},   {"true", true},   {"off", true}};
  for (const Case& c : cases) {
    UseFolder(folder.path, c.value);
    // Makes sure the setting kept the text unchanged. Otherwise the checks below would test how
    // settings are stored and not how replacement reads them.
    ASSERT_EQ(rex::cvar::GetFlagByName("texture_replacement"), c.value);
    log.Clear();
    ReplacementState state;
    EXPECT_EQ(state.IsActive(), c.active) << '"' << c.value << '"';
    // An empty decoder will do here, because a full replacement does not call it.
    EXPECT_EQ(state.Find(0x0123456789ABCDEF, {}) != nullptr, c.active) << '"' << c.value << '"';
    EXPECT_EQ(log.Contains("Native texture replacement: disabled (texture_replacement = false)"),
              !c.active)
        << '"' << c.value << '"';
  }

  // A missing folder, or a file in its place: nothing to replace, and nothing said.
  for (const fs::path& path : {folder.path / "missing", folder.path / "0123456789abcdef.png"}) {
    // The switch is back to "true" here, so an inactive state can come from the path alone.
    UseFolder(path);
    log.Clear();
    ReplacementState state;
    EXPECT_FALSE(state.IsActive()) << path;
    EXPECT_TRUE(log.Find("Native texture replacement").empty()) << path;
  }

  // A folder whose name is not ASCII.
  ScratchFolder wide("texrep-текстуры-ü");
  // The key is small, but the name still needs all sixteen digits, hence the leading zeros.
  WriteSolidPng(wide.path / "00000000000000AA.png", 1, 1, {5, 6, 7, 8});
  UseFolder(wide.path);
  ReplacementState wide_state;
  const Replacement* image = wide_state.Find(0xAA, {});
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Texel(*image, 0, 0), (Bytes{5, 6, 7, 8}));

  // No texture_path: the folder "textures" beside the executable.
  const fs::path beside = rex::filesystem::GetExecutableFolder() / "textures";
  // This must come before the folder is created: the end of the test deletes it with everything in
  // it, which would destroy textures that were already there.
  ASSERT_FALSE(fs::exists(beside)) << "the test would change " << beside;
  fs::create_directories(beside);
  WriteSolidPng(beside / "00000000000000BB.png", 1, 1, {9, 8, 7, 6});
  UseFolder("");
  ReplacementState beside_state;
  // EXPECT and not ASSERT, so that a failure still reaches the removal below and the next run does
  // not stop at the check that the folder is absent.
  EXPECT_NE(beside_state.Find(0xBB, {}), nullptr);
  fs::remove_all(beside);
}

TEST(TexrepTest, FindCachesEveryOutcomeAndReadsEachFileOnce) {
  ScratchFolder folder("texrep-cache");
  const fs::path good = folder.path / "00000000000000A1.png";
  const fs::path bad = folder.path / "00000000000000B2.png";
  const fs::path overlay = folder.path / "00000000000000C3.overlay.png";
  WriteSolidPng(good, 3, 2, {1, 2, 3, 255});
  // The scan accepts this file by its name. The damage shows when Find first decodes it.
  WriteBytes(bad, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
  WriteSolidPng(overlay, 2, 2, {0, 0, 0, 0});
  UseFolder(folder.path);
  LogCapture& log = LogCapture::Get();
  log.Clear();
  ReplacementState state;
  GuestImage guest;

  const Replacement* first = state.Find(0xA1, guest.Decode());
  ASSERT_NE(first, nullptr);
  // The file changes (and goes): the image decoded first stays.
  WriteSolidPng(good, 1, 1, {9, 9, 9, 9});
  // Comparing pointers proves that the image was neither decoded again nor moved, so a caller may
  // keep the pointer while the state lives.
  EXPECT_EQ(state.Find(0xA1, guest.Decode()), first);
  fs::remove(good);
  EXPECT_EQ(state.Find(0xA1, guest.Decode()), first);
  // The file was rewritten as 1 x 1, so a width of 3 can come from the first decode alone.
  EXPECT_EQ(first->width, 3u);

  const std::string failed = "Native texture replacement: failed to decode " + rex::PathToUtf8(bad);
  EXPECT_EQ(state.Find(0xB2, guest.Decode()), nullptr);
  // Mended later, it is still not read again.
  WriteSolidPng(bad, 1, 1, {1, 1, 1, 1});
  EXPECT_EQ(state.Find(0xB2, guest.Decode()), nullptr);
  // Two lookups, one warning: the failure itself is cached, which also keeps a bad file from
  // filling the log.
  EXPECT_EQ(log.Find(failed).size(), 1u);
  EXPECT_EQ(log.Find(failed)[0].level, spdlog::level::warn);

  const Replacement* composite = state.Find(0xC3, guest.Decode());
  EXPECT_EQ(state.Find(0xC3, guest.Decode()), composite);
  EXPECT_EQ(guest.calls, 1) << "the composite is made once";

  // A key without a file caches nothing and decodes nothing.
  EXPECT_EQ(state.Find(0xD4, guest.Decode()), nullptr);
  EXPECT_EQ(guest.calls, 1);
}

TEST(TexrepTest, FilesThatCannotBeUsedGiveOneWarningAndNoImage) {
  ScratchFolder folder("texrep-bad");
  // A valid image, from which most of the broken files below are made by cutting bytes off or
  // changing the size in the header.
  const Bytes good = EncodeRgbaPng(4, 4, Solid(4, 4, {1, 2, 3, 4}));
  // The last file lacks its final 12 bytes, which is the length of a PNG's closing IEND chunk. Its
  // pixel data is whole, and it must still be refused.
  struct Case {
    const char* name;
    Bytes bytes;
  } files[] = {
      {"0000000000000001.png", {}},
      {"0000000000000002.png", Bytes{'J', 'F', 'I', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"0000000000000003.png", Bytes(good.begin(), good.begin() + good.size() / 2)},
      {"0000000000000004.png", testing::WithHeaderSize(good, 100000, 100000)},
      {"0000000000000005.png", testing::WithHeaderSize(good, 16385, 4)},
      {"0000000000000006.overlay.png", Bytes(good.begin(), good.end() - 12)},
  };
  for (const Case& file : files) WriteBytes(folder.path / file.name, file.bytes);
  UseFolder(folder.path);
  LogCapture& log = LogCapture::Get();
  log.Clear();
  ReplacementState state;
  GuestImage guest;
  // The keys 1 to 6 match the names in order. The second lookup of each must answer from the cache
  // without logging again.
  for (std::uint64_t key = 1; key <= 6; ++key) {
    EXPECT_EQ(state.Find(key, guest.Decode()), nullptr) << key;
    EXPECT_EQ(state.Find(key, guest.Decode()), nullptr) << key;
  }
  // The two searches cannot match each other's line: one needs "failed to decode" before the path,
  // the other needs the path straight after the prefix and a colon behind it.
  for (const Case& file : files) {
    const std::string path = rex::PathToUtf8(folder.path / file.name);
    EXPECT_EQ(log.Find("Native texture replacement: failed to decode " + path).size(), 1u)
        << file.name;
    // libpng's reason follows, on a line of its own.
    EXPECT_EQ(log.Find("Native texture replacement: " + path + ": ").size(), 1u) << file.name;
  }
  // One of the files is an overlay, so this shows that a broken overlay is given up before the
  // guest texture is decoded.
  EXPECT_EQ(guest.calls, 0);
}

TEST(TexrepTest, OverlaysNeedAGuestImageOfTheSizeItClaims) {
  ScratchFolder folder("texrep-overlay-guest");
  // Each decoder below gets an overlay of its own, since a cached failure would otherwise answer
  // for the next one. The name comes to sixteen digits as long as i has one digit.
  for (int i = 1; i <= 5; ++i) {
    WriteSolidPng(folder.path / ("000000000000000" + std::to_string(i) + ".overlay.png"), 2, 2,
                  {0, 0, 0, 0});
  }
  UseFolder(folder.path);
  struct Case {
    const char* name;
    GuestDecode decode;
  } cases[] = {
      {"no decoder", {}},
      {"not decodable", [](Bytes&, std::uint32_t&, std::uint32_t&) { return false; }},
      {"short of its size",
       [](Bytes& bytes, std::uint32_t& w, std::uint32_t& h) {
         // 63 bytes where 4 x 4 texels need 64, so the decoder's success must not be believed
         // without checking the size.
         bytes.assign(4 * 4 * 4 - 1, 0);
         w = h = 4;
         return true;
       }},
      {"zero wide",
       [](Bytes& bytes, std::uint32_t& w, std::uint32_t& h) {
         // No bytes is the right amount for an image 0 wide, so a check of the byte count would
         // pass. The zero size has to be refused in its own right, and likewise for the height
         // below.
         bytes.clear();
         w = 0;
         h = 4;
         return true;
       }},
      {"zero high",
       [](Bytes& bytes, std::uint32_t& w, std::uint32_t& h) {
         bytes.clear();
         w = 4;
         h = 0;
         return true;
       }},
  };
  LogCapture& log = LogCapture::Get();
  log.Clear();
  ReplacementState state;
  for (std::uint64_t key = 1; key <= 5; ++key) {
    const Case& c = cases[key - 1];
    EXPECT_EQ(state.Find(key, c.decode), nullptr) << c.name;
    EXPECT_EQ(state.Find(key, c.decode), nullptr) << c.name;
    const std::string path =
        rex::PathToUtf8(folder.path / ("000000000000000" + std::to_string(key) + ".overlay.png"));
    // All five failures give the same message, once per file although Find was called twice.
    EXPECT_EQ(log.Find("Native texture replacement: overlay " + path +
                       " needs a decodable guest texture (format not supported)")
                  .size(),
              1u)
        << c.name;
  }
}

// An RGBA8 canvas as the launcher draws its prompt overlays: cleared to alpha 0, so that the
// game's texture shows wherever nothing is drawn.
struct Canvas {
  // Must stay declared before the pixels: members are initialised in the order of declaration, and
  // the pixel buffer's size is computed from this one.
  std::uint32_t side;
  Bytes pixels;

  explicit Canvas(std::int32_t s)
      : side(static_cast<std::uint32_t>(s)), pixels(std::size_t{side} * side * 4, 0) {}
  // Overwrites colour and alpha without blending, so the last fill of a pixel wins. The right and
  // bottom edges are exclusive: a cap from 4 to 124 fills pixels 4 to 123. The rectangle must lie
  // inside the canvas.
  void Fill(const launcher::RectF& r, Bytes rgba) {
    for (auto y = static_cast<std::uint32_t>(r.y); y < static_cast<std::uint32_t>(r.y + r.h); ++y) {
      for (auto x = static_cast<std::uint32_t>(r.x); x < static_cast<std::uint32_t>(r.x + r.w);
           ++x) {
        std::copy(rgba.begin(), rgba.end(), pixels.begin() + (std::size_t{y} * side + x) * 4);
      }
    }
  }
  // A key cap: an anti-aliased rim (its partly covered pixels keep their colour at a lower
  // alpha), a dark face, and one nearly uncovered corner pixel of alpha 1.
  void KeyCap(const launcher::RectF& r) {
    // The order matters, as each fill replaces part of the one before: the outermost pixel ring
    // keeps alpha 128, the next three stay dark and opaque, and the middle is lighter. The corner
    // pixel comes last, or the rim would cover it.
    Fill(r, {12, 12, 12, 128});
    Fill({r.x + 1, r.y + 1, r.w - 2, r.h - 2}, {12, 12, 12, 255});
    Fill({r.x + 4, r.y + 4, r.w - 8, r.h - 8}, {92, 92, 92, 255});
    Fill({r.x, r.y, 1, 1}, {12, 12, 12, 1});
  }
  // A PlayStation icon cell: cleared to alpha 1 (the game's prompt removed), the icon centred.
  void Icon(const launcher::RectF& r) {
    Fill(r, {0, 0, 0, 1});
    Fill({r.x + r.w / 4, r.y + r.h / 4, r.w / 2, r.h / 2}, {255, 255, 255, 255});
  }
};

TEST(TexrepTest, PromptOverlaysInTheLaunchersLayout) {
  ScratchFolder folder("texrep-prompts");
  // The launcher's two atlases: the button prompts in the keyboard style, the shoulder prompts in
  // a PlayStation style.
  const std::vector<launcher::PromptAtlas>& atlases = launcher::PromptAtlasTable();
  // The two atlases are taken by position below, so a table of another length has to stop the test
  // here.
  ASSERT_EQ(atlases.size(), 2u);
  const launcher::PromptAtlas& buttons = atlases[0];
  const launcher::PromptAtlas& shoulders = atlases[1];
  Canvas keys(launcher::OverlayCanvasSide(buttons));
  for (const launcher::PromptCell& cell : buttons.cells) {
    const launcher::RectF cap = launcher::KeyCapRect(cell, buttons.scale);
    // This cell holds two caps side by side, with a gap in which the game's texture must show
    // through.
    if (std::string_view(cell.key) == "@shake_l") {
      const auto [left, right] = launcher::ShakeCapRects(cap, buttons.scale);
      keys.KeyCap(left);
      keys.KeyCap(right);
    } else {
      keys.KeyCap(cap);
    }
  }
  Canvas icons(launcher::OverlayCanvasSide(shoulders));
  for (const launcher::PromptCell& cell : shoulders.cells) {
    icons.Icon(launcher::CellRect(cell, shoulders.scale));
  }
  const auto file = [&folder](const launcher::PromptAtlas& atlas) {
    return folder.path / (std::string(atlas.replacement_key) + ".overlay.png");
  };
  WriteBytes(file(buttons), EncodeRgbaPng(keys.side, keys.side, keys.pixels));
  WriteBytes(file(shoulders), EncodeRgbaPng(icons.side, icons.side, icons.pixels));
  // What else the launcher keeps there: the title-logo replacement and a description.
  WriteSolidPng(folder.path / "6E42BC7CF738BCF0.png", 1024, 512, {200, 150, 100, 255});
  WriteBytes(folder.path / "README.txt", {'k', 'e', 'y', 's'});
  UseFolder(folder.path);
  ReplacementState state;

  // The game's textures: texel (x, y) is (x mod 256, y mod 256, 7, 255).
  const auto game_texture = [](const launcher::PromptAtlas& atlas) {
    // The overlay is drawn larger than the game's texture by the atlas scale. For the buttons that
    // is 1024 / 4 = 256 texels a side.
    const auto side = static_cast<std::uint32_t>(launcher::OverlayCanvasSide(atlas) / atlas.scale);
    // The side is captured by value, so the function stays valid after the lambda that made it
    // returns.
    return [side](Bytes& bytes, std::uint32_t& w, std::uint32_t& h) {
      bytes.clear();
      for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
          bytes.insert(bytes.end(), {std::uint8_t(x), std::uint8_t(y), 7, 255});
        }
      }
      w = h = side;
      return true;
    };
  };
  const auto key = [](const launcher::PromptAtlas& atlas) {
    std::uint64_t value = 0;
    bool overlay = false;
    // EXPECT is needed because a failed ASSERT returns nothing, which a lambda with a result does
    // not allow.
    EXPECT_TRUE(ParseReplacementName(atlas.replacement_key, value, overlay));
    return value;
  };

  const Replacement* prompts = state.Find(key(buttons), game_texture(buttons));
  ASSERT_NE(prompts, nullptr);
  ASSERT_EQ(prompts->width, 1024u);
  // 1024 is 2^10, and halving it down to 1 gives 11 levels with the full size included.
  EXPECT_EQ(prompts->levels.size(), 11u);
  // Overlay pixel (4k + 2, 4m + 2) samples texel (k + 0.125, m + 0.125): texel (k, m).
  EXPECT_EQ(Texel(*prompts, 2, 2), (Bytes{0, 0, 7, 255})) << "the margin of a cell";
  EXPECT_EQ(Texel(*prompts, 4 * 200 + 2, 4 * 10 + 2), (Bytes{200, 10, 7, 255}))
      << "outside every cell";
  // This samples 255.125, whose right and lower neighbours lie past the edge. They are clamped to
  // texel 255; wrapping round would mix in values of 0 and darken the result.
  EXPECT_EQ(Texel(*prompts, 4 * 255 + 2, 4 * 255 + 2), (Bytes{255, 255, 7, 255}));
  // keybind_a's cap lies at (4, 4) to (124, 124).
  EXPECT_EQ(Texel(*prompts, 64, 64), (Bytes{92, 92, 92, 255})) << "a cap's face";
  EXPECT_EQ(Texel(*prompts, 5, 60), (Bytes{12, 12, 12, 255})) << "a cap's rim";
  // A partly covered pixel keeps its colour and its alpha of 128. It is not blended with the
  // game's texel.
  EXPECT_EQ(Texel(*prompts, 4, 60), (Bytes{12, 12, 12, 128})) << "an edge";
  // Alpha 1 marks a pixel to be cleared: it becomes transparent black, where alpha 0 would have
  // shown the game's texture.
  EXPECT_EQ(Texel(*prompts, 4, 4), (Bytes{0, 0, 0, 0})) << "alpha 1";
  // The gap between the two caps of the first "@shake_l" cell: overlay x 114 to 118, which
  // samples texels 28.625 (x = 116) and 235.125 (y = 942).
  EXPECT_EQ(Texel(*prompts, 116, 942), (Bytes{29, 235, 7, 255}));
  // The left cap's last column, right before the gap starts at 114.
  EXPECT_EQ(Texel(*prompts, 113, 942), (Bytes{12, 12, 12, 128}));

  const Replacement* icons_image = state.Find(key(shoulders), game_texture(shoulders));
  ASSERT_NE(icons_image, nullptr);
  ASSERT_EQ(icons_image->width, 2048u);
  EXPECT_EQ(icons_image->levels.size(), 12u);
  const launcher::RectF cell = launcher::CellRect(shoulders.cells[0], shoulders.scale);
  const auto x = static_cast<std::uint32_t>(cell.x);
  const auto y = static_cast<std::uint32_t>(cell.y);
  EXPECT_EQ(Texel(*icons_image, x + 1, y + 1), (Bytes{0, 0, 0, 0})) << "under an icon";
  // The icon fills the middle half of its cell, so this point near the centre is white while the
  // one above, near the corner, is cleared.
  EXPECT_EQ(Texel(*icons_image, x + 32, y + 30), (Bytes{255, 255, 255, 255})) << "an icon";
  // Overlay pixel (2k + 1, 2m + 1) samples texel (k + 0.25, m + 0.25): k + 0.25 + 0.5 truncated.
  EXPECT_EQ(Texel(*icons_image, 2 * 300 + 1, 2 * 600 + 1), (Bytes{44, 88, 7, 255}))
      << "the rest of the texture (300 and 600 mod 256)";

  const Replacement* logo = state.Find(0x6E42BC7CF738BCF0, {});
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->height, 512u);
}

TEST(TexrepTest, OverlayCompositing) {
  // A 4 x 4 guest image whose texel (x, y) is (16x, 16y, 100, 200).
  Bytes guest;
  for (std::uint8_t y = 0; y < 4; ++y) {
    for (std::uint8_t x = 0; x < 4; ++x)
      guest.insert(guest.end(), {std::uint8_t(16 * x), std::uint8_t(16 * y), 100, 200});
  }
  // Twice the guest's size and alpha 0 throughout, so pixels not set below are filled from the
  // guest.
  Bytes overlay(8 * 8 * 4, 0);
  const auto put = [&overlay](int x, int y, Bytes rgba) {
    std::copy(rgba.begin(), rgba.end(), overlay.begin() + (y * 8 + x) * 4);
  };
  // Three neighbours around the limit: alpha 1 is cleared, while 2 and 255 are kept as they are.
  put(2, 0, {50, 60, 70, 1});
  put(3, 0, {50, 60, 70, 2});
  put(4, 0, {50, 60, 70, 255});
  // Writes the result into the overlay buffer itself. Overlay pixel x samples the guest at (x +
  // 0.5) * 4 / 8 - 0.5, which is 1.25 for x = 3.
  CompositeOverlay(guest.data(), 4, 4, overlay.data(), 8, 8);
  const auto at = [&overlay](int x, int y) {
    return Bytes(overlay.begin() + (y * 8 + x) * 4, overlay.begin() + (y * 8 + x) * 4 + 4);
  };
  // (0, 0) samples at (-0.25, -0.25), clamped to guest texel (0, 0).
  EXPECT_EQ(at(0, 0), (Bytes{0, 0, 100, 200}));
  // (1, 0): 0.75 of texel (0, 0) and 0.25 of (1, 0); the row clamped to 0.
  EXPECT_EQ(at(1, 0), (Bytes{4, 0, 100, 200}));
  EXPECT_EQ(at(2, 0), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(at(3, 0), (Bytes{50, 60, 70, 2}));
  EXPECT_EQ(at(4, 0), (Bytes{50, 60, 70, 255}));
  // (3, 3) samples (1.25, 1.25): 16 * 1.25 = 20 in both directions.
  EXPECT_EQ(at(3, 3), (Bytes{20, 20, 100, 200}));
  // (7, 7) samples (3.25, 3.25), clamped to the last texel.
  EXPECT_EQ(at(7, 7), (Bytes{48, 48, 100, 200}));

  // A smaller overlay: each texel takes the middle of a 2 x 2 group, rounded from .5 up.
  Bytes small(2 * 2 * 4, 0);
  CompositeOverlay(guest.data(), 4, 4, small.data(), 2, 2);
  // The first pixel samples (0.5, 0.5), halfway between 0 and 16, which is 8. The last samples
  // (2.5, 2.5), halfway between 32 and 48, which is 40.
  EXPECT_EQ(Bytes(small.begin(), small.begin() + 4), (Bytes{8, 8, 100, 200}));
  EXPECT_EQ(Bytes(small.end() - 4, small.end()), (Bytes{40, 40, 100, 200}));

  // Nothing to composite with an empty image.
  Bytes untouched(4, 0);
  // A guest 0 wide has no texel to sample, so the overlay must be left as it was.
  CompositeOverlay(guest.data(), 0, 4, untouched.data(), 1, 1);
  EXPECT_EQ(untouched, Bytes(4, 0));
}

TEST(TexrepTest, MipChains) {
  struct Case {
    std::uint32_t width, height;
    // The expected sizes: each side halves, rounded down, and stops at 1, so 25 gives 12 and 1 x 4
    // goes on as 1 x 2. An empty list means that just the number of levels is checked.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> levels;
  } cases[] = {
      {100, 50, {{100, 50}, {50, 25}, {25, 12}, {12, 6}, {6, 3}, {3, 1}, {1, 1}}},
      {1, 1, {{1, 1}}},
      {1, 4, {{1, 4}, {1, 2}, {1, 1}}},
      {1024, 1024, {}},
  };
  for (const Case& c : cases) {
    Replacement image;
    image.width = c.width;
    image.height = c.height;
    // The caller supplies level 0, and BuildMipChain appends the smaller levels after it.
    image.levels.push_back(Bytes(std::size_t{c.width} * c.height * 4, 7));
    BuildMipChain(image);
    if (c.levels.empty()) {
      EXPECT_EQ(image.levels.size(), 11u);
      continue;
    }
    // Stops here on a wrong count, as the loop below indexes both lists.
    ASSERT_EQ(image.levels.size(), c.levels.size()) << c.width << "x" << c.height;
    for (std::size_t level = 0; level < c.levels.size(); ++level) {
      EXPECT_EQ(image.levels[level].size(),
                std::size_t{c.levels[level].first} * c.levels[level].second * 4);
    }
  }

  // 3 x 1: level 1 averages columns 0 and 1 with themselves (column 2 is dropped), rounded.
  Replacement row;
  row.width = 3;
  row.height = 1;
  row.levels.push_back({10, 0, 255, 1, 21, 3, 0, 2, 200, 200, 200, 200});
  BuildMipChain(row);
  ASSERT_EQ(row.levels.size(), 2u);
  // By channel: (10 + 21) / 2 = 15.5 gives 16, (0 + 3) / 2 = 1.5 gives 2, 127.5 gives 128 and 1.5
  // gives 2. Alpha is averaged like a colour, and the 200s of column 2 leave no trace.
  EXPECT_EQ(row.levels[1], (Bytes{16, 2, 128, 2}));

  // 2 x 2 boxes of a 4 x 2 image.
  Replacement box;
  box.width = 4;
  box.height = 2;
  box.levels.push_back({0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 9,   9,   9,   9,
                        1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 255, 255, 255, 255});
  BuildMipChain(box);
  ASSERT_EQ(box.levels.size(), 3u);
  // The left box holds 0, 4, 1 and 2, so 7 / 4 = 1.75 gives 2. The right one holds 8, 9, 0 and
  // 255, so 272 / 4 = 68.
  EXPECT_EQ(box.levels[1], (Bytes{2, 2, 2, 2, 68, 68, 68, 68}));
  // Level 1 is 2 x 1, so its one row is averaged with itself: (2 + 68) / 2 = 35.
  EXPECT_EQ(box.levels[2], (Bytes{35, 35, 35, 35}));
}

}  // namespace
}  // namespace tw::native::texrep
