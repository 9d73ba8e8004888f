/*
 * Assembles the image in memory and writes it out in one go. The buffer starts as zeros at the
 * region's full size, so only fields with a value are put in and the rest is padding. Every offset
 * used is a fixed constant far below that size, which is what lets the unchecked writes stay in
 * bounds.
 */
#include "tw/guest/standin_xex.h"

#include <fstream>
#include <system_error>

namespace tw::guest {
namespace {

constexpr uint32_t kEuropeXexSize = 0x9A5000;
constexpr uint32_t kUsaXexSize = 0x99D000;
constexpr uint32_t kEuropeEntryPoint = 0x82851A58;
constexpr uint32_t kUsaEntryPoint = 0x82850D60;
constexpr uint32_t kImageBase = 0x82000000;
constexpr uint32_t kImageSize = 0x2320000;

constexpr uint32_t kModuleFlagsTitle = 0x00000001;
constexpr uint32_t kExecutionInfoOffset = 0x80;
constexpr uint32_t kExecutionInfoTitleId = 12;  // after media id, version and base version
// Optional headers follow the fixed 24 bytes; security info and the image data come after them.
constexpr uint32_t kSecurityInfoOffset = 0x100;
constexpr uint32_t kSecurityInfoHeaderSize = 0x184;
constexpr uint32_t kPeDataOffset = 0x3000;

// Stores the most significant byte first whatever the host's order: 0x58455832 becomes 58 45 58
// 32, "XEX2". The caller must keep offset + 4 within out.
void PutBE32(std::vector<uint8_t>& out, size_t offset, uint32_t value) {
  out[offset] = static_cast<uint8_t>(value >> 24);
  out[offset + 1] = static_cast<uint8_t>(value >> 16);
  out[offset + 2] = static_cast<uint8_t>(value >> 8);
  out[offset + 3] = static_cast<uint8_t>(value);
}

}  // namespace

// The match is exact and case-sensitive, so "EU" or an empty name gives nullopt.
std::optional<Region> ParseRegion(std::string_view name) {
  if (name == "eu") return Region::kEurope;
  if (name == "usa") return Region::kUsa;
  return std::nullopt;
}

uint32_t StandinXexSize(Region region) {
  return region == Region::kEurope ? kEuropeXexSize : kUsaXexSize;
}

uint32_t StandinEntryPoint(Region region) {
  return region == Region::kEurope ? kEuropeEntryPoint : kUsaEntryPoint;
}

std::vector<uint8_t> BuildStandinXex(Region region) {
  std::vector<uint8_t> file(StandinXexSize(region), 0);
  // Pairs of key and value. The first two hold the value itself, the third the file offset of a
  // block filled in below.
  const uint32_t optional_headers[][2] = {
      {kXexEntryPointKey, StandinEntryPoint(region)},
      {kXexImageBaseKey, kImageBase},
      {kXexExecutionInfoKey, kExecutionInfoOffset},
  };
  PutBE32(file, 0, kXex2Magic);
  PutBE32(file, 4, kModuleFlagsTitle);
  PutBE32(file, 8, kPeDataOffset);
  PutBE32(file, 12, 0);
  PutBE32(file, 16, kSecurityInfoOffset);
  // Three entries end at 24 + 3 * 8 = 48; the thirteenth would end at 0x80, where the execution
  // info starts.
  PutBE32(file, 20, static_cast<uint32_t>(std::size(optional_headers)));
  size_t offset = 24;
  for (const auto& header : optional_headers) {
    PutBE32(file, offset, header[0]);
    PutBE32(file, offset + 4, header[1]);
    offset += 8;
  }
  PutBE32(file, kExecutionInfoOffset + kExecutionInfoTitleId, kStandinTitleId);
  PutBE32(file, kSecurityInfoOffset, kSecurityInfoHeaderSize);
  PutBE32(file, kSecurityInfoOffset + 4, kImageSize);
  return file;
}

bool WriteStandinXex(Region region, const std::filesystem::path& path, std::string* error) {
  const std::vector<uint8_t> file = BuildStandinXex(region);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(file.data()), file.size());
  // Closing flushes buffered bytes, so a late write error still shows in the check below.
  if (out) out.close();
  if (!out) {
    if (error) *error = "stand-in executable: cannot write " + path.string();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing, so the caller still gets the
    // write error.
    std::filesystem::remove(path, ignored);
    return false;
  }
  return true;
}

}  // namespace tw::guest
