// Builds Xbox 360 XDVDFS disc images: well-formed ones from a folder or a
// list of files, and, through the raw layer, deliberately malformed ones.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tw::disc {

inline constexpr std::uint64_t kSectorSize = 2048;
inline constexpr std::uint32_t kVolumeDescriptorSector = 32;
inline constexpr std::uint8_t kDirectoryAttribute = 0x10;

// Fills `out` with the bytes of a generated file starting at `offset`.
using Generator = std::function<void(std::uint64_t offset, std::span<std::uint8_t> out)>;

struct GeneratedData {
  std::uint64_t size = 0;
  Generator fill;
};

// The bytes of one region of the image: held in memory, read from a host
// file, or generated while the image is written.
using DataSource = std::variant<std::vector<std::uint8_t>, std::filesystem::path, GeneratedData>;

std::uint64_t SourceSize(const DataSource& source);

// One directory entry as stored on disc. `name_length` overrides the stored
// length byte (for entries whose name runs past their table).
struct RawEntry {
  std::uint32_t unit_offset = 0;
  std::uint16_t left = 0;
  std::uint16_t right = 0;
  std::uint32_t sector = 0;
  std::uint32_t size = 0;
  std::uint8_t attributes = 0;
  std::string name;
  std::optional<std::uint8_t> name_length;
};

// Encodes entries at their unit offsets into a table of `table_size` bytes
// (0: just large enough); bytes no entry covers are 0xFF padding.
std::vector<std::uint8_t> EncodeRawTable(std::span<const RawEntry> entries,
                                         std::size_t table_size = 0);

struct DirectoryEntry {
  std::string name;
  std::uint32_t sector = 0;
  std::uint32_t size = 0;
  std::uint8_t attributes = 0;
};

// Encodes a well-formed table: entries sorted by name (case-insensitively, as
// the console does) and linked as a balanced binary tree.
std::vector<std::uint8_t> EncodeDirectoryTable(std::vector<DirectoryEntry> entries);

// Places regions at sectors counted from the partition base and writes the
// image in ascending order, leaving holes between regions sparse.
class DiscImageBuilder {
 public:
  explicit DiscImageBuilder(std::uint64_t partition_base = 0);

  // Reserves whole sectors for `bytes` after everything placed so far.
  std::uint32_t Allocate(std::uint64_t bytes);
  // Places a region at a sector; regions may not overlap.
  void Place(std::uint32_t sector, DataSource source);
  // Allocates sectors for a source and places it there.
  std::uint32_t Add(DataSource source);

  // Writes the volume descriptor, with both magics, at this partition base.
  void SetRoot(std::uint32_t sector, std::uint32_t size);
  // Writes another volume descriptor at a second base (for probing tests).
  void AddVolumeDescriptorAt(std::uint64_t base, std::uint32_t sector, std::uint32_t size);
  // Cuts the written image at this many bytes.
  void TruncateAt(std::uint64_t image_size) { truncate_at_ = image_size; }

  std::uint64_t partition_base() const { return partition_base_; }

  // Writes the image; a failed save leaves no file behind.
  bool Save(const std::filesystem::path& image_path, std::string& error) const;

 private:
  struct Region {
    Region(std::uint64_t at, DataSource data) : offset(at), source(std::move(data)) {}
    std::uint64_t offset;
    DataSource source;
  };
  bool WriteRegions(std::ofstream& out, const std::filesystem::path& image_path,
                    std::string& error) const;

  std::uint64_t partition_base_;
  std::uint32_t next_sector_;
  std::vector<Region> regions_;
  std::optional<std::uint64_t> truncate_at_;
};

// One file of a tree to write: its path inside the image ('/' separated)
// and its bytes.
struct TreeFile {
  std::string path;
  DataSource source;
};

// Lays out a well-formed tree: every file's data, one table per directory
// and the root in the volume descriptor. Files' data follow the order given.
void AddTree(DiscImageBuilder& builder, std::vector<TreeFile> files);

// Every file below a folder, in path order. A link, a special file or a file of 4 GiB or more
// anywhere below it fails the collection with its name in `error`.
bool CollectFolder(const std::filesystem::path& folder, std::vector<TreeFile>& files,
                   std::string& error);

// Lines "<path in image>=<host file>"; empty lines and lines starting with
// '#' are skipped. A host file that is not a regular file (after links) or holds
// 4 GiB or more fails the list.
bool ReadEntryList(const std::filesystem::path& list_file, std::vector<TreeFile>& files,
                   std::string& error);

}  // namespace tw::disc
