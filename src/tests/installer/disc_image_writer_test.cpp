// The disc image writer refuses input that an image cannot hold as it is: a file of 4 GiB or
// more (a directory entry stores 32 bits of size) and anything in its folder that is not a file
// or a folder.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>

#include "installer_test_support.h"

namespace tarnwell::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t k4GiB = std::uintmax_t{1} << 32;

struct ToolRun {
  int exit_code = -1;
  std::string output;
};

// Runs the writer's command line, its output and errors together.
ToolRun RunWriter(const std::string& arguments) {
  ToolRun run;
  const std::string command = std::string(TW_DISC_IMAGE_WRITER) + " " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[512];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0;) {
    run.output.append(chunk, n);
  }
  const int status = ::pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A sparse file of `size` bytes: nothing is written, the writer only looks at its size.
void WriteSparseFile(const fs::path& path, std::uintmax_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream(path).close();
  fs::resize_file(path, size);
}

class DiscImageWriterInputTest : public ScratchTest {};

TEST_F(DiscImageWriterInputTest, RefusesWhatAnImageCannotHold) {
  const fs::path folder = root_ / "tree";
  const struct {
    std::string what;
    std::function<void()> plant;
    std::string offender;  // below the folder
    std::string reason;
  } cases[] = {
      {"a file of 4 GiB", [&] { WriteSparseFile(folder / "data" / "huge.bin", k4GiB); },
       "data/huge.bin", "is 4294967296 bytes; a file on the disc holds at most 4294967295 bytes"},
      {"a link to a file", [&] { fs::create_symlink(folder / "default.xex", folder / "copy.xex"); },
       "copy.xex", "is a link"},
      {"a link to a folder outside",
       [&] {
         fs::create_directories(root_ / "outside");
         fs::create_symlink(root_ / "outside", folder / "data");
       },
       "data", "is a link"},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0644), 0); }, "pipe",
       "is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::remove_all(root_ / "outside");
    fs::create_directories(folder);
    WriteFile(folder / "default.xex", XexBytes(100));
    c.plant();

    std::vector<tw::disc::TreeFile> files;
    std::string error;
    EXPECT_FALSE(tw::disc::CollectFolder(folder, files, error));
    EXPECT_EQ(error.find((folder / c.offender).string() + " " + c.reason), 0u) << error;

    const fs::path image = root_ / "out.iso";
    const ToolRun run = RunWriter("--folder " + folder.string() + " " + image.string());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, "tw_disc_image_writer: " + error + "\n");
    EXPECT_FALSE(fs::exists(image));
  }
}

TEST_F(DiscImageWriterInputTest, TakesAFileOfJustUnder4GiB) {
  const fs::path folder = root_ / "tree";
  WriteSparseFile(folder / "data" / "largest.bin", k4GiB - 1);
  std::vector<tw::disc::TreeFile> files;
  std::string error;
  ASSERT_TRUE(tw::disc::CollectFolder(folder, files, error)) << error;
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, "data/largest.bin");
  EXPECT_EQ(tw::disc::SourceSize(files[0].source), k4GiB - 1);
}

TEST_F(DiscImageWriterInputTest, ListRefusesAFileOf4GiBAndAPipe) {
  WriteSparseFile(root_ / "huge.bin", k4GiB);
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0644), 0);
  WriteFile(root_ / "default.xex", XexBytes(100));
  for (const char* offender : {"huge.bin", "pipe"}) {
    SCOPED_TRACE(offender);
    const fs::path list = root_ / "files.list";
    std::ofstream(list) << "default.xex=" << (root_ / "default.xex").string() << "\n"
                        << "data/" << offender << "=" << (root_ / offender).string() << "\n";
    const fs::path image = root_ / "out.iso";
    const ToolRun run = RunWriter("--list " + list.string() + " " + image.string());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output.find("tw_disc_image_writer: " + list.string() +
                              ":2: " + (root_ / offender).string() + " is "),
              0u)
        << run.output;
    EXPECT_FALSE(fs::exists(image));
  }
}

}  // namespace
}  // namespace tarnwell::testing
