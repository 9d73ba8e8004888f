// Shared fixture pieces of the installer tests: a scratch folder per test and
// small disc images built in code.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "disc_image_writer.h"
#include "pseudo_random.h"
#include "unprivileged_child.h"

namespace tarnwell::testing {

inline std::vector<std::uint8_t> Bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A stand-in executable for the reader: the XEX2 magic, then a pattern.
inline std::vector<std::uint8_t> XexBytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const std::string_view magic = "XEX2";
  std::copy_n(magic.begin(), std::min(size, magic.size()), bytes.begin());
  return bytes;
}

inline std::vector<std::uint8_t> PatternBytes(std::size_t size, std::uint8_t seed) {
  return rex::test::PseudoRandomBytes(size, seed * 2654435761u + 1);
}

inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A zenity first on PATH while the object lives: it records its arguments, one a line, and
// answers with `answer`, as the player's pick of that file.
class FakeZenity {
 public:
  FakeZenity(const std::filesystem::path& folder, const std::filesystem::path& answer)
      : folder_(folder), old_path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "zenity")
        << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" << arguments_path().string()
        << "'; done\necho '" << answer.string() << "'\n";
    std::filesystem::permissions(folder_ / "zenity", std::filesystem::perms::owner_all);
    setenv("PATH", (folder_.string() + ":" + old_path_).c_str(), 1);
  }
  ~FakeZenity() { setenv("PATH", old_path_.c_str(), 1); }
  FakeZenity(const FakeZenity&) = delete;
  FakeZenity& operator=(const FakeZenity&) = delete;

  // Every argument of every call, one a line.
  std::string Arguments() const {
    const std::vector<std::uint8_t> bytes = ReadFile(arguments_path());
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  std::filesystem::path arguments_path() const { return folder_ / "arguments"; }

  std::filesystem::path folder_;
  std::string old_path_;
};

// A fresh folder for one test, removed afterwards. It lies where a child that dropped its rights
// still reaches what the test opens to it.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    root_ = rex::test::TempFolderEveryoneCanReach() /
            ("tw-installer-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path Save(const tw::disc::DiscImageBuilder& builder,
                             const std::string& name = "disc.iso") {
    const std::filesystem::path path = root_ / name;
    std::string error;
    EXPECT_TRUE(builder.Save(path, error)) << error;
    return path;
  }

  std::filesystem::path SaveTree(std::vector<tw::disc::TreeFile> files,
                                 std::uint64_t partition_base = 0) {
    tw::disc::DiscImageBuilder builder(partition_base);
    tw::disc::AddTree(builder, std::move(files));
    return Save(builder);
  }

  std::filesystem::path root_;
};

}  // namespace tarnwell::testing
