/*
 * Reads the texts that an update check meets and turns them into plain values, without any network
 * access. The release answer yields a tag for the version comparison, an archive address and
 * either a digest or the address of a checksum file, whose text has its own parser. Digests leave
 * here in lower case, whichever way they came, so that they can be compared as strings. Malformed
 * input gives an empty result instead of an exception.
 */
#include "core/update_release.h"

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

namespace launcher {
namespace {

using nlohmann::json;

constexpr std::string_view kSha256Prefix = "sha256:";
constexpr std::string_view kChecksumSuffix = ".sha256";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsProjectArchive(std::string_view url) {
  // The length test must come first: substr throws when its start lies past the end, as it would
  // for a shorter text.
  return url.size() >= 4 && url.substr(url.size() - 4) == ".zip" &&
         url.find("TWRecomp") != std::string_view::npos;
}

// A member that is absent, null or of another type reads as an empty string, so callers need one
// test.
std::string StringMember(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

}  // namespace

std::vector<int32_t> ParseVersion(std::string_view text) {
  std::vector<int32_t> parts;
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  std::size_t at = 0;
  while (true) {
    std::size_t end = at;
    while (end < text.size() && IsDigit(text[end])) ++end;
    // No digit where a component should start ends the version: "2..1" gives 2 alone, and "beta"
    // gives no components.
    if (end == at) break;
    int32_t value = 0;
    const auto [rest, error] = std::from_chars(text.data() + at, text.data() + end, value);
    if (error != std::errc()) break;
    parts.push_back(value);
    if (end == text.size() || text[end] != '.') break;
    at = end + 1;
  }
  return parts;
}

// Components compare as numbers from the left: "2.0.11" is newer than "2.0.9", and "2.0" equals
// "2.0.0". A text without a version counts as zero.
bool IsNewerVersion(std::string_view candidate, std::string_view current) {
  const std::vector<int32_t> a = ParseVersion(candidate);
  const std::vector<int32_t> b = ParseVersion(current);
  const std::size_t length = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < length; ++i) {
    const int32_t x = i < a.size() ? a[i] : 0;
    const int32_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

std::optional<LatestRelease> ParseLatestRelease(std::string_view body) {
  // With exceptions switched off, broken JSON gives a discarded value, which is not an object and
  // so fails the next test.
  const json document = json::parse(body, nullptr, false);
  if (!document.is_object()) return std::nullopt;
  LatestRelease release;
  release.tag = StringMember(document, "tag_name");
  const auto assets = document.find("assets");
  if (assets == document.end() || !assets->is_array()) return release;

  for (const json& asset : *assets) {
    if (!asset.is_object()) continue;
    const std::string url = StringMember(asset, "browser_download_url");
    if (!IsProjectArchive(url)) continue;
    release.archive_url = url;
    const std::string digest = StringMember(asset, "digest");
    // A digest of another algorithm or length is treated as absent, which leads to the search for
    // a checksum file below.
    if (digest.size() == kSha256Prefix.size() + 64 && digest.starts_with(kSha256Prefix) &&
        IsSha256Hex(std::string_view(digest).substr(kSha256Prefix.size()))) {
      release.archive_sha256 = Lower(std::string_view(digest).substr(kSha256Prefix.size()));
    }
    // The first matching archive decides, even when it lacks a usable digest and a later one has
    // it.
    break;
  }
  if (release.archive_url.empty() || !release.archive_sha256.empty()) return release;
  // The checksum must bear the archive's full address plus the suffix, so one published for a
  // different archive is not picked up.
  const std::string checksum = release.archive_url + std::string(kChecksumSuffix);
  for (const json& asset : *assets) {
    if (asset.is_object() && StringMember(asset, "browser_download_url") == checksum) {
      release.checksum_url = checksum;
      break;
    }
  }
  return release;
}

std::optional<std::string> ParseSha256Text(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() &&
         (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) {
    ++at;
  }
  // `at` is at most the text's size, so the subtraction cannot wrap; a text of blanks leaves 0 and
  // is refused.
  if (text.size() - at < 64 || !IsSha256Hex(text.substr(at, 64))) return std::nullopt;
  if (text.size() - at > 64) {
    // A longer run of hexadecimal digits, such as a SHA-512, must not pass by its first 64.
    const char next = text[at + 64];
    if (next != ' ' && next != '\t' && next != '\r' && next != '\n') return std::nullopt;
  }
  return Lower(text.substr(at, 64));
}

bool IsSha256Hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!IsHexDigit(c)) return false;
  }
  return true;
}

std::optional<HttpsAddress> SplitHttpsUrl(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (!url.starts_with(kScheme)) return std::nullopt;
  const std::string_view rest = url.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  // Without a slash the length is npos, which takes the whole rest as the authority.
  std::string_view authority = rest.substr(0, slash);
  HttpsAddress address;
  address.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos) {
    const std::string_view digits = authority.substr(colon + 1);
    unsigned port = 0;
    // Parsing into a wider type lets 65536 be seen and refused instead of wrapping to 0. The end
    // pointer must reach the last character, so "80a" is refused too.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        port == 0 || port > std::numeric_limits<uint16_t>::max()) {
      return std::nullopt;
    }
    address.port = static_cast<uint16_t>(port);
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return std::nullopt;
  address.host = std::string(authority);
  return address;
}

}  // namespace launcher
