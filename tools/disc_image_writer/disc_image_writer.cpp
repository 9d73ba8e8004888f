/*
 * Lays out files and directory tables in sectors and writes them as one disc image.
 * DiscImageBuilder hands out sectors in rising order and records regions, each a byte offset with
 * a data source; no image byte is written before Save, which sorts the regions, refuses overlaps
 * and streams them out. AddTree turns a flat list of paths into tables and file data on a builder,
 * and CollectFolder and ReadEntryList make such lists from the host. Host files are opened only
 * during Save, so they must still be there then.
 */
#include "disc_image_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <system_error>

namespace tw::disc {
namespace {

namespace fs = std::filesystem;

// These 20 bytes open and close the volume descriptor, which is why its root fields start at byte
// 20.
constexpr std::string_view kMagic = "MICROSOFT*XBOX*MEDIA";
// Two child offsets of 2 bytes, sector and size of 4 bytes each, then attributes and name length
// of 1 byte each; the name follows.
constexpr std::size_t kEntryHeaderSize = 14;
// The most data held in memory at once while a file or generated source is written.
constexpr std::size_t kChunkSize = 4 * 1024 * 1024;
// Sectors before the first one the builder hands out: the volume descriptor
// and the area in front of it.
constexpr std::uint32_t kFirstFreeSector = kVolumeDescriptorSector + 2;

void StoreLE16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Lowest byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void StoreLE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Changes a to z only and ignores the locale, so the sort order of a table is the same on each
// host.
std::string AsciiUpper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::vector<std::uint8_t> VolumeDescriptor(std::uint32_t root_sector, std::uint32_t root_size) {
  std::vector<std::uint8_t> sector(kSectorSize, 0);
  std::memcpy(sector.data(), kMagic.data(), kMagic.size());
  StoreLE32(sector.data() + 20, root_sector);
  StoreLE32(sector.data() + 24, root_size);
  std::memcpy(sector.data() + kSectorSize - kMagic.size(), kMagic.data(), kMagic.size());
  return sector;
}

// Writes the source at the stream's current position. False means that a host file could not be
// opened; a failed write is not reported here but stays in the stream's state, which WriteRegions
// checks after closing.
bool WriteSource(std::ofstream& out, const DataSource& source, std::string& error) {
  if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&source)) {
    out.write(reinterpret_cast<const char*>(bytes->data()),
              static_cast<std::streamsize>(bytes->size()));
    return true;
  }
  std::vector<std::uint8_t> chunk(kChunkSize);
  if (const auto* file = std::get_if<fs::path>(&source)) {
    std::ifstream in(*file, std::ios::binary);
    if (!in.is_open()) {
      error = "cannot open " + file->string();
      return false;
    }
    while (in) {
      in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
      // The last read usually falls short and ends the loop, so gcount decides how much is
      // written: a 5 MiB file gives 4 MiB, then 1 MiB.
      out.write(reinterpret_cast<const char*>(chunk.data()), in.gcount());
    }
    return true;
  }
  const auto& generated = std::get<GeneratedData>(source);
  for (std::uint64_t offset = 0; offset < generated.size; offset += chunk.size()) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), generated.size - offset));
    // The generator gets the offset within its own data, not within the image, and must fill the
    // whole span.
    generated.fill(offset, std::span<std::uint8_t>(chunk.data(), n));
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
  }
  return true;
}

// One folder while the tree is laid out. ReserveTables sets sector and size; the parent's table
// needs both, so no table can be placed before that pass is done.
struct DirectoryNode {
  std::map<std::string, std::unique_ptr<DirectoryNode>> directories;
  std::vector<std::pair<std::string, std::size_t>> files;  // name, index into the file list
  std::uint32_t sector = 0;
  std::uint32_t size = 0;
};

// The entries of a node's table; sectors of files and directories come from
// the layout done so far (zero before it, which leaves the size unchanged).
std::vector<DirectoryEntry> TableEntries(const DirectoryNode& node,
                                         const std::vector<DirectoryEntry>& file_entries) {
  std::vector<DirectoryEntry> entries;
  for (const auto& [name, index] : node.files) {
    // Sector and size come from the shared list, whose entries carry no name; the last part of the
    // path is filled in here.
    entries.push_back(file_entries[index]);
    entries.back().name = name;
  }
  for (const auto& [name, child] : node.directories) {
    entries.push_back({name, child->sector, child->size, kDirectoryAttribute});
  }
  return entries;
}

// Tables come first on the disc, root first, as on a pressed disc.
void ReserveTables(DiscImageBuilder& builder, DirectoryNode& node,
                   const std::vector<DirectoryEntry>& file_entries) {
  // The length of a table depends on its names alone, so it can be reserved while the file sectors
  // are still unknown.
  node.size =
      static_cast<std::uint32_t>(EncodeDirectoryTable(TableEntries(node, file_entries)).size());
  // An empty folder has no table: it takes no sector and is entered with sector 0 and size 0.
  node.sector = node.size ? builder.Allocate(node.size) : 0;
  for (auto& [name, child] : node.directories) ReserveTables(builder, *child, file_entries);
}

// Encodes the tables again, now with the real sectors. Names and order have not changed since
// ReserveTables, so each table fits exactly in what was reserved.
void PlaceTables(DiscImageBuilder& builder, const DirectoryNode& node,
                 const std::vector<DirectoryEntry>& file_entries) {
  if (node.size) builder.Place(node.sector, EncodeDirectoryTable(TableEntries(node, file_entries)));
  for (const auto& [name, child] : node.directories) PlaceTables(builder, *child, file_entries);
}

// A directory entry stores a file's size in 32 bits.
constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFF;

// Whether a host file can go into an image: a regular file (a list may name it through a link)
// below 4 GiB.
bool CheckHostFile(const fs::path& path, bool follow_links, std::string& error) {
  std::error_code ec;
  // status looks through a link, symlink_status at the link itself. The link message below can
  // therefore only arise when links are not followed.
  const fs::file_status status = follow_links ? fs::status(path, ec) : fs::symlink_status(path, ec);
  if (ec) {
    error = "cannot read " + path.string() + ": " + ec.message();
    return false;
  }
  if (status.type() == fs::file_type::symlink) {
    error = path.string() + " is a link; the image holds only files and folders";
    return false;
  }
  if (status.type() != fs::file_type::regular) {
    error = path.string() + " is not a regular file; the image holds only files and folders";
    return false;
  }
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    error = "cannot read " + path.string() + ": " + ec.message();
    return false;
  }
  // A file of 4294967295 bytes still passes; one byte more would not fit the 32-bit field.
  if (size > kMaxFileSize) {
    error = path.string() + " is " + std::to_string(size) +
            " bytes; a file on the disc holds at most 4294967295 bytes (4 GiB - 1)";
    return false;
  }
  return true;
}

}  // namespace

std::uint64_t SourceSize(const DataSource& source) {
  if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&source)) return bytes->size();
  if (const auto* file = std::get_if<fs::path>(&source)) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(*file, ec);
    // An unreadable file counts as empty here. The error comes out later, when Save tries to open
    // it.
    return ec ? 0 : size;
  }
  return std::get<GeneratedData>(source).size;
}

// Writes the entries just as given, without checking that their offsets form a valid tree. Where
// entries overlap, the later one wins. A table_size other than 0 fixes the length, and whatever
// lies beyond it is cut off.
std::vector<std::uint8_t> EncodeRawTable(std::span<const RawEntry> entries,
                                         std::size_t table_size) {
  std::size_t needed = 0;
  for (const RawEntry& entry : entries) {
    needed =
        std::max(needed, entry.unit_offset * std::size_t{4} + kEntryHeaderSize + entry.name.size());
  }
  // Without a given size the table ends at the next multiple of 4, so 17 bytes needed make 20.
  // Bytes that no entry covers stay 0xFF.
  std::vector<std::uint8_t> table(table_size ? table_size : (needed + 3) / 4 * 4, 0xFF);
  for (const RawEntry& entry : entries) {
    std::vector<std::uint8_t> bytes(kEntryHeaderSize + entry.name.size());
    StoreLE16(bytes.data(), entry.left);
    StoreLE16(bytes.data() + 2, entry.right);
    StoreLE32(bytes.data() + 4, entry.sector);
    StoreLE32(bytes.data() + 8, entry.size);
    bytes[12] = entry.attributes;
    // A given name_length may differ from the real one; the name is still written in full.
    bytes[13] = entry.name_length.value_or(static_cast<std::uint8_t>(entry.name.size()));
    std::memcpy(bytes.data() + kEntryHeaderSize, entry.name.data(), entry.name.size());
    const std::size_t at = entry.unit_offset * std::size_t{4};
    if (at < table.size()) {
      std::copy_n(bytes.begin(), std::min(bytes.size(), table.size() - at), table.begin() + at);
    }
  }
  return table;
}

// Builds a balanced binary search tree over the names, compared without regard to ASCII case. For
// A, B and C each entry takes (14 + 1 + 3) / 4 = 4 units: B becomes the root at unit 0, A goes to
// 4 and C to 8, and the table has 48 bytes. No entries give an empty table.
std::vector<std::uint8_t> EncodeDirectoryTable(std::vector<DirectoryEntry> entries) {
  std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
    return AsciiUpper(a.name) < AsciiUpper(b.name);
  });
  std::vector<RawEntry> raw;
  std::uint32_t next_unit = 0;
  // Pre-order placement puts the tree's root at unit offset 0.
  std::function<std::uint16_t(std::size_t, std::size_t)> place = [&](std::size_t lo,
                                                                     std::size_t hi) {
    // 0 means no child. It cannot be mistaken for a real one, since unit 0 belongs to the root.
    if (lo >= hi) return std::uint16_t{0};
    const std::size_t mid = lo + (hi - lo) / 2;
    const DirectoryEntry& entry = entries[mid];
    const std::uint32_t unit = next_unit;
    next_unit += static_cast<std::uint32_t>((kEntryHeaderSize + entry.name.size() + 3) / 4);
    // The recursive calls append to raw and may move its storage, so the entry is found again by
    // index, not through a reference.
    const std::size_t index = raw.size();
    raw.push_back({unit, 0, 0, entry.sector, entry.size, entry.attributes, entry.name, {}});
    const std::uint16_t left = place(lo, mid);
    const std::uint16_t right = place(mid + 1, hi);
    raw[index].left = left;
    raw[index].right = right;
    return static_cast<std::uint16_t>(unit);
  };
  place(0, entries.size());
  return EncodeRawTable(raw, std::size_t{next_unit} * 4);
}

DiscImageBuilder::DiscImageBuilder(std::uint64_t partition_base)
    : partition_base_(partition_base), next_sector_(kFirstFreeSector) {}

// Rounds up to whole sectors: one byte takes a sector, kSectorSize + 1 bytes take two. Zero bytes
// take none, so the same sector is handed out again by the next call.
std::uint32_t DiscImageBuilder::Allocate(std::uint64_t bytes) {
  const std::uint32_t sector = next_sector_;
  next_sector_ += static_cast<std::uint32_t>((bytes + kSectorSize - 1) / kSectorSize);
  return sector;
}

// Only records the region and reserves nothing. A sector that did not come from Allocate may
// collide with others, which Save then reports.
void DiscImageBuilder::Place(std::uint32_t sector, DataSource source) {
  regions_.emplace_back(partition_base_ + sector * kSectorSize, std::move(source));
}

std::uint32_t DiscImageBuilder::Add(DataSource source) {
  // The size has to be taken before the source is moved away.
  const std::uint32_t sector = Allocate(SourceSize(source));
  Place(sector, std::move(source));
  return sector;
}

// Call this once per image: a second descriptor at the same offset would make Save fail as an
// overlap.
void DiscImageBuilder::SetRoot(std::uint32_t sector, std::uint32_t size) {
  AddVolumeDescriptorAt(partition_base_, sector, size);
}

// base is a byte offset of its own, independent of partition_base_, so a descriptor can also be
// put in front of another area.
void DiscImageBuilder::AddVolumeDescriptorAt(std::uint64_t base, std::uint32_t sector,
                                             std::uint32_t size) {
  regions_.emplace_back(base + kVolumeDescriptorSector * kSectorSize,
                        DataSource(std::in_place_index<0>, VolumeDescriptor(sector, size)));
}

bool DiscImageBuilder::Save(const fs::path& image_path, std::string& error) const {
  // Opening empties a file already at this path, so an older image is lost even if the save then
  // fails.
  std::ofstream out(image_path, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) {
    error = "cannot create " + image_path.string();
    return false;
  }
  if (WriteRegions(out, image_path, error)) return true;
  // A cut image could pass for a whole one.
  out.close();
  std::error_code ignored;
  fs::remove(image_path, ignored);
  return false;
}

bool DiscImageBuilder::WriteRegions(std::ofstream& out, const fs::path& image_path,
                                    std::string& error) const {
  // Sorts pointers, which leaves regions_ unchanged and copies no source data.
  std::vector<const Region*> ordered;
  for (const Region& region : regions_) ordered.push_back(&region);
  std::sort(ordered.begin(), ordered.end(),
            [](const Region* a, const Region* b) { return a->offset < b->offset; });
  std::uint64_t end = 0;
  for (const Region* region : ordered) {
    // Measured anew at save time, so a host file that has outgrown its sectors since the layout
    // can show up as an overlap with the next region.
    const std::uint64_t size = SourceSize(region->source);
    // An empty region takes no byte, so it overlaps nothing; its source is still opened.
    if (size > 0 && region->offset < end) {
      error = "overlapping regions at byte " + std::to_string(region->offset);
      return false;
    }
    // Seeking ahead leaves a gap that reads as zeros, so padding between regions needs no writes.
    out.seekp(static_cast<std::streamoff>(region->offset));
    if (!WriteSource(out, region->source, error)) return false;
    // An empty region may lie inside the one before it; taking the larger value keeps end from
    // moving back.
    end = std::max(end, region->offset + size);
  }
  // Buffered data may reach the disk only on close, so the stream's state is checked after it.
  out.close();
  if (!out) {
    error = "cannot write " + image_path.string();
    return false;
  }
  std::error_code ec;
  // Writing alone does not always give the right length: the image may have to end at
  // truncate_at_, or at an empty region past the last written byte.
  fs::resize_file(image_path, truncate_at_.value_or(end), ec);
  if (ec) {
    error = "cannot size " + image_path.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// The order of the steps matters: tables are reserved first so that they lie ahead of the file
// data, then files get their sectors, and only then can the tables be encoded with them.
// file_entries runs parallel to files, and the nodes refer to both by index.
void AddTree(DiscImageBuilder& builder, std::vector<TreeFile> files) {
  DirectoryNode root;
  std::vector<DirectoryEntry> file_entries(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    DirectoryNode* node = &root;
    std::string_view rest = files[i].path;
    // Each turn takes one folder off the front, creating it when first seen: "a/b/c.bin" walks to
    // a, then b, and leaves "c.bin" as the file name.
    for (std::size_t slash; (slash = rest.find('/')) != std::string_view::npos;) {
      auto& child = node->directories[std::string(rest.substr(0, slash))];
      if (!child) child = std::make_unique<DirectoryNode>();
      node = child.get();
      rest.remove_prefix(slash + 1);
    }
    node->files.emplace_back(std::string(rest), i);
  }
  ReserveTables(builder, root, file_entries);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // An empty file has no data and names sector 0. Its source is placed all the same, so that
    // a host file that cannot be read still fails the save.
    const std::uint64_t size = SourceSize(files[i].source);
    file_entries[i].size = static_cast<std::uint32_t>(size);
    file_entries[i].sector = size ? builder.Allocate(size) : 0;
    builder.Place(file_entries[i].sector, std::move(files[i].source));
  }
  PlaceTables(builder, root, file_entries);
  builder.SetRoot(root.sector, root.size);
}

bool CollectFolder(const fs::path& folder, std::vector<TreeFile>& files, std::string& error) {
  std::error_code ec;
  std::vector<fs::path> found;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator follows no link into a folder; a link stands for itself here.
    std::error_code entry_ec;
    // If the status cannot be read, the entry does not count as a folder and goes on to
    // CheckHostFile, which names the cause.
    if (it->symlink_status(entry_ec).type() == fs::file_type::directory) continue;
    if (!CheckHostFile(it->path(), false, error)) return false;
    found.push_back(it->path());
  }
  // Covers both a folder that could not be opened and a listing that broke off; files has not been
  // touched in either case.
  if (ec) {
    error = "cannot list " + folder.string() + ": " + ec.message();
    return false;
  }
  // The order of iteration is up to the system; sorting gives the same folder the same layout each
  // time.
  std::sort(found.begin(), found.end());
  for (const fs::path& path : found) {
    // The generic form separates with "/" on each platform, which is what AddTree splits at.
    files.push_back({path.lexically_relative(folder).generic_string(), path});
  }
  return true;
}

bool ReadEntryList(const fs::path& list_file, std::vector<TreeFile>& files, std::string& error) {
  std::ifstream in(list_file);
  if (!in.is_open()) {
    error = "cannot open " + list_file.string();
    return false;
  }
  std::string line;
  // Skipped lines are counted too, so the number in an error matches the line in an editor.
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    // The first "=" divides the line, so the host name may contain more of them: "a/b=c=d" puts
    // the file "c=d" at a/b.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0) {
      error = list_file.string() + ":" + std::to_string(number) + ": expected <path>=<file>";
      return false;
    }
    // A relative host path is resolved from the working directory, not from the folder of the
    // list.
    const fs::path host(line.substr(equals + 1));
    if (!CheckHostFile(host, true, error)) {
      error = list_file.string() + ":" + std::to_string(number) + ": " + error;
      return false;
    }
    files.push_back({line.substr(0, equals), host});
  }
  return true;
}

}  // namespace tw::disc
