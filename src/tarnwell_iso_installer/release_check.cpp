/*
 * Decides whether a default.xex belongs to the release this program runs, by looking for the
 * file's entry point in the program's own function table. The file size is consulted only after
 * that lookup fails, to tell whether the data is the other release's. Installed data has its entry
 * point read from the file header here, while for a disc the caller passes entry point and size
 * in.
 */
#include "tarnwell_iso_installer/release_check.h"

#include <array>
#include <fstream>
#include <system_error>

#include "rex/ppc/function.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

// The XEX2 header (big-endian): magic, module flags, header size, a reserved word, the
// security info's offset, the count of optional headers, then that many (key, value) pairs.
constexpr std::uint64_t kHeaderSizeOffset = 8;
// Five 32-bit words come before the count, hence 20; the pairs start right after it, at 24.
constexpr std::uint64_t kOptionalHeaderCountOffset = 20;
constexpr std::uint64_t kOptionalHeadersOffset = 24;
constexpr std::uint64_t kOptionalHeaderSize = 8;
// The optional header whose value is the entry point itself.
constexpr std::uint32_t kEntryPointKey = 0x00010100;

std::optional<std::uint32_t> ReadBE32(const FileReader& read, std::uint64_t offset) {
  std::array<std::uint8_t, 4> bytes{};
  if (!read(offset, bytes.data(), bytes.size())) return std::nullopt;
  // Each byte is widened before its shift, since a plain byte would become a signed int and 0x80
  // or more shifted by 24 would reach the sign bit. Bytes 00 01 01 00 give 0x00010100.
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

bool HasFunctionAt(const PPCFuncMapping* mappings, std::uint32_t address) {
  // The table ends at an entry with both fields zero; an entry with just one of them zero is still
  // compared.
  for (const PPCFuncMapping* entry = mappings; entry->guest != 0 || entry->host != nullptr;
       ++entry) {
    if (entry->guest == address) return true;
    if (entry->guest > address) return false;  // the table is sorted
  }
  return false;
}

// The other release whose default.xex has this size.
const GameRelease* OtherReleaseOfSize(const GameRelease& own, std::uintmax_t xex_size) {
  for (const GameRelease* release : kGameReleases) {
    // Releases are told apart by address, so `own` has to be the object listed in kGameReleases,
    // not a copy.
    if (release != &own && release->xex_size == xex_size) return release;
  }
  return nullptr;
}

}  // namespace

std::optional<std::uint32_t> XexEntryPoint(const FileReader& read, std::uint64_t file_size) {
  const std::optional<std::uint32_t> header_size = ReadBE32(read, kHeaderSizeOffset);
  const std::optional<std::uint32_t> count = ReadBE32(read, kOptionalHeaderCountOffset);
  if (!header_size || !count) return std::nullopt;
  // The optional headers lie inside the header, which lies inside the file.
  const std::uint64_t table_end = kOptionalHeadersOffset + *count * kOptionalHeaderSize;
  // The sum is done in 64 bits, so a huge count from a damaged file cannot wrap round to a small
  // table end. Three pairs end at 24 + 3 * 8 = 48, so the header size must be at least 48.
  if (table_end > *header_size || *header_size > file_size) return std::nullopt;
  for (std::uint64_t at = kOptionalHeadersOffset; at < table_end; at += kOptionalHeaderSize) {
    const std::optional<std::uint32_t> key = ReadBE32(read, at);
    if (!key) return std::nullopt;
    if (*key == kEntryPointKey) return ReadBE32(read, at + 4);
  }
  return std::nullopt;
}

// False is returned only for a readable XEX whose entry point the function table lacks; a missing,
// unreadable or damaged file gives true and leaves `error` untouched.
bool InstalledDataFitsRelease(const ReleaseCheck& check, const fs::path& root,
                              const std::string& folder, std::string& error) {
  const fs::path xex = root / "default.xex";
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(xex, ec);
  std::ifstream in(xex, std::ios::binary);
  if (ec || !in) return true;
  const FileReader read = [&](std::uint64_t offset, void* data, std::size_t count) {
    // The offset is tested first so that the subtraction cannot wrap. With a size of 100, a read
    // of 4 at offset 98 is refused because only 2 bytes remain.
    if (offset > size || count > size - offset) return false;
    // A short read leaves the stream in a failed state, which would make the later seeks and reads
    // fail too.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char*>(data), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(in.gcount()) == count;
  };
  std::array<char, kXexMagic.size()> magic{};
  if (!read(0, magic.data(), magic.size()) ||
      std::string_view(magic.data(), magic.size()) != kXexMagic) {
    return true;
  }
  // A header cut short or naming no entry point is damage, which the load names.
  const std::optional<std::uint32_t> entry_point = XexEntryPoint(read, size);
  if (!entry_point) return true;
  if (HasFunctionAt(check.mappings, *entry_point)) return true;
  const GameRelease& own = *check.release;
  if (const GameRelease* other = OtherReleaseOfSize(own, size)) {
    error = "The game data in " + folder + " is from the " + other->disc + " disc; start " +
            other->program;
  } else {
    error = "The game data in " + folder + " is from neither the " + kEuropeanRelease.disc +
            " nor the " + kUsaRelease.disc + " disc (" + own.program + " runs the " + own.disc +
            " disc)";
  }
  return false;
}

const GameRelease& OtherRelease(const GameRelease& own) {
  // Compared by address: whatever is not the kUsaRelease object itself, even a copy of it, yields
  // kUsaRelease.
  return &own == &kUsaRelease ? kEuropeanRelease : kUsaRelease;
}

bool DiscFitsRelease(const ReleaseCheck& check, std::uint32_t entry_point, std::uintmax_t xex_size,
                     std::string& error) {
  const GameRelease& own = *check.release;
  if (HasFunctionAt(check.mappings, entry_point)) return true;
  if (const GameRelease* other = OtherReleaseOfSize(own, xex_size)) {
    // The other release's disc is accepted if its program lies in the programs folder, as
    // ChooseRelaunchTarget can then pick that program by the size of the installed default.xex. An
    // empty folder path skips this and the disc is refused.
    if (!check.programs_folder.empty() && ProgramBeside(check.programs_folder, other->program)) {
      return true;
    }
    error = std::string("This is the ") + other->disc + " disc; start " + other->program + " (" +
            own.program + " runs the " + own.disc + " disc).";
    return false;
  }
  error = std::string("The disc image's default.xex is not the one of the ") + own.disc +
          " disc that " + own.program + " runs.";
  return false;
}

std::optional<fs::path> ProgramBeside(const fs::path& folder, const char* program) {
  const fs::path candidate = folder / program;
  std::error_code ec;
  // symlink_status does not follow a link, so a link is refused even when it points to a real
  // program.
  const fs::file_status status = fs::symlink_status(candidate, ec);
  if (ec || !fs::exists(status) || fs::is_symlink(status) || fs::is_directory(status)) {
    return std::nullopt;
  }
  return candidate;
}

}  // namespace tarnwell
