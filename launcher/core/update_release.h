// The update check's text rules: versions, the release service's answer,
// published digests and https addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// The release query's path and the agent of both update requests.
inline constexpr const char* kReleaseQueryPath = "/repos/Brassmoth/TWRecomp/releases/latest";
inline constexpr const char* kUpdateUserAgent = "TWLauncher/1.0";

// "v2.0.11" -> 2, 0, 11: an optional leading v or V, then dot-separated
// decimal runs up to the first other character or a run past 32 bits.
std::vector<int32_t> ParseVersion(std::string_view text);

// True when the candidate is greater; missing components count as 0.
bool IsNewerVersion(std::string_view candidate, std::string_view current);

struct LatestRelease {
  std::string tag;          // "tag_name"; empty when absent
  std::string archive_url;  // the first .zip asset of the project; empty when none
  // The archive's SHA-256 (64 lower-case hexadecimal digits) when the asset
  // carries its digest; else empty.
  std::string archive_sha256;
  // A ".sha256" asset published beside the archive; empty when none.
  std::string checksum_url;
};

// Reads the release service's JSON answer; nothing when it is not a JSON object.
std::optional<LatestRelease> ParseLatestRelease(std::string_view body);

// The digest of a ".sha256" file ("<64 hex digits>" optionally followed by
// blanks and a file name), in lower case; nothing when it holds none.
std::optional<std::string> ParseSha256Text(std::string_view text);

// Exactly 64 hexadecimal digits.
bool IsSha256Hex(std::string_view text);

struct HttpsAddress {
  std::string host;
  uint16_t port = 443;
  std::string path;  // from the first '/' after the host, query included; "/" when none
};

// Splits "https://host[:port]/path"; nothing when the scheme is not exactly
// https, the host is empty or the port is not a number from 1 to 65535.
std::optional<HttpsAddress> SplitHttpsUrl(std::string_view url);

}  // namespace launcher
