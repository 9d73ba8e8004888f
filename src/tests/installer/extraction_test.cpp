#include <signal.h>
#include <sys/resource.h>

#include <map>
#include <set>

#include "installer_test_support.h"
#include "tarnwell_iso_installer.h"

namespace tarnwell::testing {
namespace {

namespace fs = std::filesystem;
using tw::disc::DirectoryEntry;
using tw::disc::DiscImageBuilder;
using tw::disc::RawEntry;
using tw::disc::TreeFile;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint32_t kDataSector = 34;

struct InstallResult {
  bool ok = false;
  std::string error;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

InstallResult Install(const fs::path& image, const fs::path& destination) {
  InstallResult result;
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
  result.ok = InstallGameDataFromIso(image, destination, &done, &total, result.error);
  result.done = done.load();
  result.total = total.load();
  return result;
}

std::map<std::string, std::vector<std::uint8_t>> ReadTree(const fs::path& folder) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[entry.path().lexically_relative(folder).generic_string()] = ReadFile(entry.path());
    }
  }
  return files;
}

class ExtractionTest : public ScratchTest {
 protected:
  // A root table holding default.xex and the given entries, for names the
  // tree writer would not produce; sector 34 holds four bytes of data.
  fs::path SaveRoot(std::vector<DirectoryEntry> extra) {
    DiscImageBuilder builder;
    EXPECT_EQ(builder.Add(Bytes("data")), kDataSector);
    const auto xex = XexBytes(4096);
    extra.push_back({"default.xex", builder.Add(xex), static_cast<std::uint32_t>(xex.size()), 0});
    const auto table = tw::disc::EncodeDirectoryTable(std::move(extra));
    builder.SetRoot(builder.Add(table), static_cast<std::uint32_t>(table.size()));
    return Save(builder);
  }

  fs::path SaveRawRoot(DiscImageBuilder& builder, const std::vector<std::uint8_t>& table) {
    builder.SetRoot(builder.Add(table), static_cast<std::uint32_t>(table.size()));
    return Save(builder);
  }

  fs::path dest() const { return root_ / "assets"; }
};

TEST_F(ExtractionTest, RoundTripCopiesEveryFileExactly) {
  const auto big = PatternBytes(9 * kMiB + 123, 1);  // spans three copy chunks
  const std::map<std::string, std::vector<std::uint8_t>> source = {
      {"default.xex", XexBytes(70000)}, {"data/level.1.pak", PatternBytes(5000, 2)},
      {"data/audio/music.xma", big},    {"data/empty.bin", {}},
      {"readme.txt", Bytes("hello")},
  };
  std::vector<TreeFile> files;
  for (const auto& [path, bytes] : source) files.push_back({path, bytes});
  const fs::path image = SaveTree(files);

  const InstallResult result = Install(image, dest());
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(ReadTree(dest()), source);
  std::uint64_t sum = 0;
  for (const auto& [path, bytes] : source) sum += bytes.size();
  EXPECT_EQ(result.total, sum);
  EXPECT_EQ(result.done, sum);
  EXPECT_TRUE(HasGameData(dest()));
}

TEST_F(ExtractionTest, DirectoryWithoutFilesCreatesNoFolder) {
  DiscImageBuilder builder;
  const auto xex = XexBytes(64);
  const auto table = tw::disc::EncodeDirectoryTable({
      {"default.xex", builder.Add(xex), 64, 0},
      {"nothing", 0, 0, tw::disc::kDirectoryAttribute},
  });
  const InstallResult result = Install(SaveRawRoot(builder, table), dest());
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_FALSE(fs::exists(dest() / "nothing"));
}

TEST_F(ExtractionTest, FindsThePartitionAtEachBaseAndTakesTheFirstMatch) {
  struct Case {
    std::uint64_t base;
    std::vector<std::uint64_t> decoy_bases;  // later probes holding a broken descriptor
  };
  const Case cases[] = {
      {0, {}},
      {0x0FD90000, {}},
      {0x02080000, {}},
      {0, {0x0FD90000, 0x02080000}},
      {0x0FD90000, {0x02080000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    DiscImageBuilder builder(c.base);
    tw::disc::AddTree(builder, {{"default.xex", XexBytes(3000)}, {"a/b.bin", Bytes("base")}});
    for (std::uint64_t decoy : c.decoy_bases) builder.AddVolumeDescriptorAt(decoy, 5, 0xFFFFFF);
    const fs::path out = dest() / std::to_string(c.base);
    const InstallResult result = Install(Save(builder), out);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(ReadFile(out / "a" / "b.bin"), Bytes("base"));
  }
}

TEST_F(ExtractionTest, SecondRunSkipsCompleteFilesAndRewritesWrongSizedOnes) {
  const fs::path image = SaveTree({{"default.xex", XexBytes(5000)},
                                   {"keep.bin", PatternBytes(3000, 3)},
                                   {"fix.bin", PatternBytes(4000, 4)}});
  ASSERT_TRUE(Install(image, dest()).ok);

  // Same size, other bytes: a skipped file keeps them, proving it was not copied.
  const auto marker = PatternBytes(3000, 9);
  WriteFile(dest() / "keep.bin", marker);
  WriteFile(dest() / "fix.bin", Bytes("short"));

  const InstallResult again = Install(image, dest());
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(ReadFile(dest() / "keep.bin"), marker);
  EXPECT_EQ(ReadFile(dest() / "fix.bin"), PatternBytes(4000, 4));
  EXPECT_EQ(again.done, again.total);
  EXPECT_EQ(again.total, 12000u);
}

TEST_F(ExtractionTest, ExtractsInDiscOrderAndTheEntryExecutableLast) {
  // Data lies on the disc in the order listed, against the names' order. The middle file
  // cannot be created: what came before it on the disc is complete, what comes after was never
  // started, and default.xex, whose data lies first, is not installed.
  const fs::path image = SaveTree({{"default.xex", XexBytes(8000)},
                                   {"z/first.bin", PatternBytes(300000, 5)},
                                   {"m/second.bin", PatternBytes(600000, 6)},
                                   {"a/third.bin", PatternBytes(5000, 7)}});
  fs::create_directories(dest() / "m" / "second.bin");
  const InstallResult result = Install(image, dest());
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "Unable to create " + (dest() / "m" / "second.bin").string() + ".");
  EXPECT_EQ(ReadFile(dest() / "z" / "first.bin"), PatternBytes(300000, 5));
  EXPECT_FALSE(fs::exists(dest() / "a"));
  EXPECT_FALSE(fs::exists(dest() / "default.xex"));
  EXPECT_FALSE(HasGameData(dest()));
}

TEST_F(ExtractionTest, FileDataPastTheImageEndFailsBeforeAnythingIsWritten) {
  const struct {
    std::string what;
    std::function<fs::path()> build;
    std::string named;
  } cases[] = {
      {"40 files of almost 4 GiB in a small image",
       [&] {
         std::vector<DirectoryEntry> huge;
         for (std::uint32_t i = 0; i < 40; ++i) {
           huge.push_back({"huge" + std::to_string(i), kDataSector + i, 0xFFFFFFF0, 0});
         }
         return SaveRoot(huge);
       },
       "huge0"},
      {"a file starting past the end",
       [&] {
         return SaveRoot({{"early.bin", kDataSector, 4, 0}, {"late.bin", 90000, 4, 0}});
       },
       "late.bin"},
      {"an image cut inside a file",
       [&] {
         DiscImageBuilder builder;
         tw::disc::AddTree(builder, {{"default.xex", XexBytes(8000)},
                                     {"z/first.bin", PatternBytes(300000, 5)},
                                     {"m/second.bin", PatternBytes(600000, 6)},
                                     {"a/third.bin", PatternBytes(5000, 7)}});
         const fs::path full = Save(builder, "full.iso");
         builder.TruncateAt(fs::file_size(full) - 5000 - 1000);
         return Save(builder, "cut.iso");
       },
       "m/second.bin"},
      {"default.xex running past the end",
       [&] {
         DiscImageBuilder builder;
         const std::uint32_t xex = builder.Add(XexBytes(4096));
         const auto table = tw::disc::EncodeDirectoryTable(
             {{"default.xex", xex, 100000, 0}, {"a.bin", xex, 4, 0}});
         return SaveRawRoot(builder, table);
       },
       "default.xex"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest());
    const InstallResult result = Install(c.build(), dest());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "Unexpected end of disc image while extracting " + c.named + ".");
    EXPECT_EQ(result.done, 0u);
    EXPECT_FALSE(fs::exists(dest())) << "nothing is written";
  }
}

TEST_F(ExtractionTest, EmptyFileInstallsWhereverItsSectorPoints) {
  // An empty file has no data to read: a sector past the image's end does not matter.
  const fs::path image = SaveRoot({{"empty.bin", 90000, 0, 0}});
  const InstallResult result = Install(image, dest());
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(fs::is_regular_file(dest() / "empty.bin"));
  EXPECT_EQ(fs::file_size(dest() / "empty.bin"), 0u);
}

// Links already in the game data folder, where the image has a file or a folder, are replaced
// by real files and folders; what they point to outside the folder keeps its bytes.
TEST_F(ExtractionTest, LinksInTheGameDataFolderAreReplacedNotFollowed) {
  const std::map<std::string, std::vector<std::uint8_t>> image_files = {
      {"default.xex", XexBytes(5000)},
      {"game.cfg", PatternBytes(300, 1)},
      {"data/level.cfg", PatternBytes(400, 2)},
      {"media/movies/intro.bik", PatternBytes(500, 3)},
  };
  const fs::path outside = root_ / "outside";
  const struct {
    std::string what;
    std::string link;    // below the game data folder
    std::string points;  // below `outside`
  } cases[] = {
      {"a file's name, to a file", "game.cfg", "victim.cfg"},
      {"a file's name, to a file of the file's size", "data/level.cfg", "same_size.cfg"},
      {"a file's name, to nothing", "game.cfg", "missing.cfg"},
      {"a file's name, to a folder", "game.cfg", "folder"},
      {"the entry executable", "default.xex", "victim.xex"},
      {"the entry executable's partial file", "default.xex.partial", "victim.partial"},
      {"a folder's name", "data", "folder"},
      {"a folder above a folder", "media", "folder"},
  };
  std::vector<TreeFile> files;
  for (const auto& [path, bytes] : image_files) files.push_back({path, bytes});
  const fs::path image = SaveTree(files);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest());
    fs::remove_all(outside);
    fs::create_directories(outside / "folder" / "movies");
    for (const char* name : {"victim.cfg", "victim.xex", "victim.partial", "folder/level.cfg",
                             "folder/game.cfg", "folder/movies/intro.bik"}) {
      WriteFile(outside / name, Bytes("outside"));
    }
    WriteFile(outside / "same_size.cfg", std::vector<std::uint8_t>(400, 7));
    const fs::path link = dest() / c.link;
    fs::create_directories(link.parent_path());
    fs::create_symlink(outside / c.points, link);
    const auto outside_before = ReadTree(outside);

    const InstallResult result = Install(image, dest());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(ReadTree(outside), outside_before);
    EXPECT_FALSE(fs::exists(outside / "missing.cfg"));
    EXPECT_EQ(ReadTree(dest()), image_files);
    for (fs::path at = dest(); const fs::path& name : fs::path(c.link)) {
      at /= name;
      EXPECT_FALSE(fs::is_symlink(at)) << at;
    }
  }
}

TEST_F(ExtractionTest, FailedCreateBeforeTheLastFileLeavesNoEntryExecutable) {
  const fs::path image = SaveTree({{"default.xex", XexBytes(100)}, {"blocked.bin", Bytes("data")}});
  fs::create_directories(dest() / "blocked.bin");
  const InstallResult result = Install(image, dest());
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "Unable to create " + (dest() / "blocked.bin").string() + ".");
  EXPECT_FALSE(HasGameData(dest()));
}

TEST_F(ExtractionTest, FailedWriteOfTheEntryExecutableLeavesNoneInstalled) {
  const fs::path image = SaveTree({{"default.xex", XexBytes(3 * kMiB)}, {"a.bin", Bytes("a")}});
  // Writes past the file size limit fail with EFBIG instead of a signal.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  limited.rlim_cur = kMiB;
  setrlimit(RLIMIT_FSIZE, &limited);
  const InstallResult result = Install(image, dest());
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "Failed to write " + (dest() / "default.xex").string() + ".");
  EXPECT_FALSE(fs::exists(dest() / "default.xex"));
  EXPECT_FALSE(HasGameData(dest()));
  // The next attempt completes it.
  const InstallResult again = Install(image, dest());
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(ReadFile(dest() / "default.xex"), XexBytes(3 * kMiB));
  EXPECT_FALSE(fs::exists(dest() / "default.xex.partial"));
}

TEST_F(ExtractionTest, RejectsUnsafeAndAliasingNames) {
  const std::string kUnsafe = "The disc image contains an unsafe directory entry name.";
  const struct {
    std::string name;
    bool accepted;
  } cases[] = {
      {"..", false},         {".", false},
      {"a/b", false},        {"a\\b", false},
      {"C:", false},         {"C:evil", false},
      {"a:b", false},        {std::string("a\0b", 3), false},
      {"/abs", false},       {"trailing.", false},
      {"trailing ", false},  {"CON", false},
      {"con.txt", false},    {"Nul", false},
      {"aux.dat", false},    {"COM1", false},
      {"lpt9.bin", false},   {"conout$", false},
      {"data.bin", true},    {"level.01.pak", true},
      {"console.log", true}, {"com10", true},
      {"..hidden", true},    {"with space.bin", true},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path image = SaveRoot({{c.name, kDataSector, 4, 0}});
    const fs::path out = dest() / std::to_string(index++);
    const InstallResult result = Install(image, out);
    EXPECT_EQ(result.ok, c.accepted) << result.error;
    if (!c.accepted) {
      EXPECT_EQ(result.error, kUnsafe);
      EXPECT_FALSE(fs::exists(out)) << "nothing is written for a rejected image";
    }
  }
  // An empty name, which the tree writer cannot express.
  DiscImageBuilder builder;
  const auto table =
      tw::disc::EncodeRawTable(std::vector<RawEntry>{{0, 0, 0, kDataSector, 4, 0, "", {}}});
  EXPECT_EQ(Install(SaveRawRoot(builder, table), dest()).error, kUnsafe);
}

TEST_F(ExtractionTest, RejectsPathsThatWouldLandOnTheSameFile) {
  const struct {
    std::vector<DirectoryEntry> extra;
    std::string duplicate;
  } cases[] = {
      {{{"Data.bin", kDataSector, 1, 0}, {"data.bin", kDataSector, 1, 0}}, "data.bin"},
      {{{"DEFAULT.XEX", kDataSector, 1, 0}}, "default.xex"},
  };
  for (const auto& c : cases) {
    const InstallResult result = Install(SaveRoot(c.extra), dest());
    EXPECT_FALSE(result.ok);
    std::string lower = result.error;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(lower, "the disc image contains the path '" + c.duplicate + "' more than once.");
  }
}

TEST_F(ExtractionTest, CycleInsideOneTableVisitsEachEntryOnce) {
  DiscImageBuilder builder;
  const auto xex = XexBytes(64);
  const std::uint32_t xex_sector = builder.Add(xex);
  const std::uint32_t data_sector = builder.Add(Bytes("x"));
  // 0 -> 8 -> 16 -> 8 through left links, and 16 -> 16 through its right.
  const std::vector<RawEntry> entries = {
      {0, 8, 0, xex_sector, 64, 0, "default.xex", {}},
      {8, 16, 0, data_sector, 1, 0, "other.bin", {}},
      {16, 8, 16, data_sector, 1, 0, "third.bin", {}},
  };
  const auto table = tw::disc::EncodeRawTable(entries);
  const InstallResult result = Install(SaveRawRoot(builder, table), dest());
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(ReadTree(dest()).size(), 3u);
}

TEST_F(ExtractionTest, RejectsTablesReachedTwice) {
  // A subdirectory whose table is the root's own (a cycle across tables),
  // and two directories sharing one table (growth without a cycle).
  for (const bool back_to_root : {true, false}) {
    SCOPED_TRACE(back_to_root);
    DiscImageBuilder builder;
    const auto xex = XexBytes(64);
    const std::uint32_t xex_sector = builder.Add(xex);
    const auto shared = tw::disc::EncodeDirectoryTable({{"f.bin", xex_sector, 4, 0}});
    const std::uint32_t shared_sector = builder.Add(shared);
    const std::uint32_t root_sector = builder.Allocate(2048);
    std::vector<DirectoryEntry> root = {{"default.xex", xex_sector, 64, 0}};
    if (back_to_root) {
      root.push_back({"loop", root_sector, 2048, tw::disc::kDirectoryAttribute});
    } else {
      root.push_back({"one", shared_sector, static_cast<std::uint32_t>(shared.size()),
                      tw::disc::kDirectoryAttribute});
      root.push_back({"two", shared_sector, static_cast<std::uint32_t>(shared.size()),
                      tw::disc::kDirectoryAttribute});
    }
    auto table = tw::disc::EncodeDirectoryTable(root);
    table.resize(2048, 0xFF);
    builder.Place(root_sector, table);
    builder.SetRoot(root_sector, 2048);
    const InstallResult result = Install(Save(builder), dest());
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("is reached more than once."), std::string::npos) << result.error;
  }
}

TEST_F(ExtractionTest, ReadsDirectoriesDownToDepth32) {
  for (const int depth : {32, 33}) {
    SCOPED_TRACE(depth);
    std::string path;
    for (int i = 0; i < depth; ++i) path += "d" + std::to_string(i) + "/";
    const fs::path image =
        SaveTree({{"default.xex", XexBytes(64)}, {path + "leaf.bin", Bytes("leaf")}});
    const fs::path out = dest() / std::to_string(depth);
    const InstallResult result = Install(image, out);
    if (depth == 32) {
      ASSERT_TRUE(result.ok) << result.error;
      EXPECT_EQ(ReadFile(out / path / "leaf.bin"), Bytes("leaf"));
    } else {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.error, "The disc image's directory tree exceeds the supported depth of 32.");
    }
  }
}

TEST_F(ExtractionTest, SkipsEntriesThatDoNotFitButFollowTheirLinks) {
  DiscImageBuilder builder;
  const std::uint32_t xex_sector = builder.Add(XexBytes(64));
  const std::uint32_t kept_sector = builder.Add(Bytes("kept"));
  const std::uint32_t lost_sector = builder.Add(Bytes("lost"));
  // 0 default.xex, right -> 20 (padding), left -> 8 (name overruns the
  // table, left -> 30 kept.bin); 40 lies past the end of the table.
  std::vector<RawEntry> entries = {
      {0, 8, 20, xex_sector, 64, 0, "default.xex", {}},
      {8, 30, 40, lost_sector, 4, 0, "lost.bin", 250},
      {20, 0xFFFF, 0, lost_sector, 4, 0, "padding.bin", {}},
      {30, 0, 0, kept_sector, 4, 0, "kept.bin", {}},
  };
  auto table = tw::disc::EncodeRawTable(entries, 40 * 4 + 6);
  const InstallResult result = Install(SaveRawRoot(builder, table), dest());
  ASSERT_TRUE(result.ok) << result.error;
  const auto tree = ReadTree(dest());
  EXPECT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree.at("kept.bin"), Bytes("kept"));
}

TEST_F(ExtractionTest, ReportsEachBrokenImageWithItsText) {
  const std::string kNotGameDisc =
      "The disc image does not contain default.xex at its root; it is not a Tarnwell game disc.";
  struct Case {
    std::string what;
    std::function<fs::path()> build;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"missing file", [&] { return root_ / "absent.iso"; },
       "Unable to open " + (root_ / "absent.iso").string() + "."},
      {"no partition",
       [&] {
         WriteFile(root_ / "junk.iso", PatternBytes(0x30000, 7));
         return root_ / "junk.iso";
       },
       "The selected file is not an Xbox 360 disc image (no XDVDFS game partition found). Select "
       "a full-disc .iso dumped from your copy of Tarnwell."},
      {"descriptor cut after the magic",
       [&] {
         DiscImageBuilder b;
         b.SetRoot(40, 100);
         b.TruncateAt(0x10000 + 22);
         return Save(b);
       },
       "The disc image's volume descriptor is truncated."},
      {"root table past the end",
       [&] {
         DiscImageBuilder b;
         b.SetRoot(40, 0xFFFFFFFF);
         return Save(b);
       },
       "The disc image's directory table for '' is truncated."},
      {"root sector past the end",
       [&] {
         DiscImageBuilder b;
         b.SetRoot(0xFFFFFFFF, 64);
         return Save(b);
       },
       "The disc image's directory table for '' is truncated."},
      // Sector 0x200000 lies 4 GiB in: an offset kept in 32 bits would wrap
      // to the front of the image and read the real table or data there.
      {"root sector 4 GiB past a valid table",
       [&] {
         DiscImageBuilder b;
         const std::uint32_t xex = b.Add(XexBytes(64));
         const auto t = tw::disc::EncodeDirectoryTable({{"default.xex", xex, 64, 0}});
         b.SetRoot(b.Add(t) + 0x200000, static_cast<std::uint32_t>(t.size()));
         return Save(b);
       },
       "The disc image's directory table for '' is truncated."},
      {"executable data 4 GiB past its bytes",
       [&] {
         DiscImageBuilder b;
         const std::uint32_t xex = b.Add(XexBytes(64));
         const auto t = tw::disc::EncodeDirectoryTable({{"default.xex", xex + 0x200000, 64, 0}});
         b.SetRoot(b.Add(t), static_cast<std::uint32_t>(t.size()));
         return Save(b);
       },
       "The disc image's default.xex is truncated."},
      {"subdirectory table cut",
       [&] {
         DiscImageBuilder b;
         const auto t = tw::disc::EncodeDirectoryTable({{"sub", 9000, 64, 0x10}});
         b.SetRoot(b.Add(t), static_cast<std::uint32_t>(t.size()));
         return Save(b);
       },
       "The disc image's directory table for 'sub' is truncated."},
      {"empty root",
       [&] {
         DiscImageBuilder b;
         b.SetRoot(0, 0);
         return Save(b);
       },
       kNotGameDisc},
      {"upper-case executable only",
       [&] {
         return SaveTree({{"DEFAULT.XEX", XexBytes(64)}});
       },
       kNotGameDisc},
      {"executable in a subdirectory",
       [&] {
         return SaveTree({{"sub/default.xex", XexBytes(64)}});
       },
       kNotGameDisc},
      {"executable data past the end",
       [&] {
         DiscImageBuilder b;
         const auto t = tw::disc::EncodeDirectoryTable({{"default.xex", 90000, 64, 0}});
         b.SetRoot(b.Add(t), static_cast<std::uint32_t>(t.size()));
         return Save(b);
       },
       "The disc image's default.xex is truncated."},
      {"executable shorter than its magic",
       [&] {
         return SaveTree({{"default.xex", Bytes("XE")}});
       },
       "The disc image's default.xex is truncated."},
      {"executable without magic",
       [&] {
         return SaveTree({{"default.xex", Bytes("MZP not a xex")}});
       },
       "The disc image's default.xex is corrupt (missing XEX2 header)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const InstallResult result = Install(c.build(), dest());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
    EXPECT_FALSE(HasGameData(dest()));
  }
}

TEST_F(ExtractionTest, FreeSpaceCheckCountsOnlyWhatIsStillToWrite) {
  // 300 files of almost 4 GiB each (1.2 TiB), all over the same data of a sparse image: the
  // check fails before any data is read.
  constexpr int kFiles = 300;
  constexpr std::uint32_t kHuge = 0xFFFFFFFF;
  constexpr std::uint32_t kHugeSector = 50000;
  DiscImageBuilder builder;
  const auto xex = XexBytes(4096);
  std::vector<DirectoryEntry> entries = {
      {"default.xex", builder.Add(xex), static_cast<std::uint32_t>(xex.size()), 0}};
  for (int i = 0; i < kFiles; ++i)
    entries.push_back({"h" + std::to_string(i), kHugeSector, kHuge, 0});
  const auto table = tw::disc::EncodeDirectoryTable(entries);
  builder.SetRoot(builder.Add(table), static_cast<std::uint32_t>(table.size()));
  builder.TruncateAt(kHugeSector * tw::disc::kSectorSize + kHuge);
  const fs::path image = Save(builder);
  const std::uint64_t need = (std::uint64_t{kFiles} * kHuge + 4096) >> 30;

  const InstallResult result = Install(image, dest());
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "Not enough free disk space to extract the game data (need ~" +
                              std::to_string(need + 1) + " GiB free).");
  EXPECT_EQ(result.total, std::uint64_t{kFiles} * kHuge + 4096);
  EXPECT_EQ(result.done, 0u);

  // With every huge file already complete (sparse files of the right size)
  // only default.xex is left to write, and the install goes through.
  fs::create_directories(dest());
  for (int i = 0; i < kFiles; ++i) {
    std::ofstream(dest() / ("h" + std::to_string(i))).close();
    fs::resize_file(dest() / ("h" + std::to_string(i)), kHuge);
  }
  const InstallResult resumed = Install(image, dest());
  ASSERT_TRUE(resumed.ok) << resumed.error;
  EXPECT_EQ(resumed.done, resumed.total);
}

class DiscImageWriterTest : public ScratchTest {};

TEST_F(DiscImageWriterTest, StoresEmptyFilesAndLeavesNoImageWhenItFails) {
  // Empty files between others, as a folder of game data holds them; enough files that the
  // writer's sort of its regions does not keep their order.
  std::map<std::string, std::vector<std::uint8_t>> source = {{"default.xex", XexBytes(3000)},
                                                             {"last/empty.bin", {}}};
  for (std::uint8_t i = 10; i < 40; ++i) {
    source["data/e" + std::to_string(i) + ".bin"] = {};
    source["data/f" + std::to_string(i) + ".bin"] = PatternBytes(100 * i, i);
  }
  std::vector<TreeFile> files;
  for (const auto& [path, bytes] : source) files.push_back({path, bytes});
  const InstallResult result = Install(SaveTree(files), root_ / "assets");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(ReadTree(root_ / "assets"), source);

  // A host file that cannot be read fails the save, though its size reads as an empty file's.
  for (const bool earlier_image : {false, true}) {
    SCOPED_TRACE(earlier_image ? "over an earlier image" : "new image");
    const fs::path out = root_ / "broken.iso";
    if (earlier_image) WriteFile(out, Bytes("earlier"));
    DiscImageBuilder builder;
    tw::disc::AddTree(
        builder, {{"default.xex", XexBytes(3000)}, {"gone.bin", fs::path(root_ / "no such file")}});
    std::string error;
    EXPECT_FALSE(builder.Save(out, error));
    EXPECT_EQ(error, "cannot open " + (root_ / "no such file").string());
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(HasGameDataTest, CountsOnlyARegularFile) {
  const fs::path root = fs::temp_directory_path() / ("tw-hasgamedata-" + std::to_string(getpid()));
  fs::remove_all(root);
  const struct {
    std::string what;
    std::function<void(const fs::path&)> make;
    bool expected;
  } cases[] = {
      {"missing", [](const fs::path&) {}, false},
      {"file", [](const fs::path& d) { WriteFile(d / "default.xex", Bytes("XEX2")); }, true},
      {"directory", [](const fs::path& d) { fs::create_directory(d / "default.xex"); }, false},
      {"symbolic link",
       [](const fs::path& d) {
         WriteFile(d / "real.xex", Bytes("XEX2"));
         fs::create_symlink(d / "real.xex", d / "default.xex");
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = root / c.what;
    fs::create_directories(dir);
    c.make(dir);
    EXPECT_EQ(HasGameData(dir), c.expected);
  }
  EXPECT_FALSE(HasGameData(root / "does-not-exist"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace tarnwell::testing
