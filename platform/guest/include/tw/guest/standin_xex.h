// The stand-in default.xex of each region: an XEX2 header that names the stand-in's entry,
// padded to the size of the regional executable that the launcher and installer go by.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::guest {

enum class Region { kEurope, kUsa };

inline constexpr uint32_t kXex2Magic = 0x58455832;  // "XEX2"
inline constexpr uint32_t kXexEntryPointKey = 0x00010100;
inline constexpr uint32_t kXexImageBaseKey = 0x00010201;
inline constexpr uint32_t kXexExecutionInfoKey = 0x00040006;

// Title id in the stand-in's execution info (both regions).
inline constexpr uint32_t kStandinTitleId = 0x5457080F;

// "eu" or "usa".
std::optional<Region> ParseRegion(std::string_view name);

// Size of the regional default.xex: 0x9A5000 European, 0x99D000 USA.
uint32_t StandinXexSize(Region region);

// Guest address of the stand-in module's entry function (its main thread).
uint32_t StandinEntryPoint(Region region);

// The whole file, StandinXexSize bytes.
std::vector<uint8_t> BuildStandinXex(Region region);

// Writes BuildStandinXex to path (replacing it); false with a message on failure.
bool WriteStandinXex(Region region, const std::filesystem::path& path, std::string* error);

}  // namespace tw::guest
