/*
 * Covers the steps from a release service's reply to a download: reading the JSON for tag, archive
 * and digest, comparing the tag's version with the installed one, reading a checksum file and
 * splitting the address for a connection. The functions are tested on literal text, without a
 * network. Several cases pin down what partly usable input still gives, since a reply can be well
 * formed and yet offer no archive.
 */
#include "core/update_release.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace launcher {
namespace {

using nlohmann::json;

TEST(ParseVersionTest, TakesDottedRunsUpToTheFirstOtherCharacter) {
  struct Case {
    const char* text;
    std::vector<int32_t> parts;
  };
  // One leading v or V is skipped. Reading stops at the first run that is empty or past
  // 2147483647, and the parts before it stay: "2..3" gives {2}, and "12345678901" gives nothing.
  const Case cases[] = {
      {"v2.0.11", {2, 0, 11}},
      {"V3", {3}},
      {"2.1-beta", {2, 1}},
      {"v2.0.11-beta", {2, 0, 11}},
      {"release", {}},
      {"", {}},
      {"vv2", {}},
      {"2..3", {2}},
      {"2.", {2}},
      {"12345678901", {}},     // past 32 bits at once
      {"3.12345678901", {3}},  // keeps what came before
      {"2147483647", {2147483647}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseVersion(c.text), c.parts) << c.text;
}

TEST(IsNewerVersionTest, ComparesComponentWise) {
  struct Case {
    const char* candidate;
    bool newer;
  };
  const Case cases[] = {
      {"v2.0.11", false},  {"v2.0.12", true},      {"2.1", true},           {"V3", true},
      {"v2.0.11.1", true}, {"v2.0", false},        {"v2.0.11-beta", false}, {"v2.0.10", false},
      {"v1.99.99", false}, {"12345678901", false}, {"3.12345678901", true}, {"garbage", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsNewerVersion(c.candidate, "v2.0.11"), c.newer) << c.candidate;
}

// Without a digest the field is left out altogether rather than written empty, as in a reply that
// has none.
json Asset(const std::string& url, const std::string& digest = {}) {
  json asset = {{"name", url.substr(url.rfind('/') + 1)}, {"browser_download_url", url}};
  if (!digest.empty()) asset["digest"] = digest;
  return asset;
}

// The parentheses matter: braces would make a string of two characters instead of 64 times 'a'.
const std::string kDigest(64, 'a');
// The project word is looked for in the whole address, so these use a host
// and path without it.
constexpr const char* kBase = "https://downloads.example.net/v2.1/";

TEST(ParseLatestReleaseTest, PicksTheProjectArchiveAndItsDigest) {
  const std::string zip = std::string(kBase) + "TWRecomp-v2.1.zip";
  struct Case {
    const char* label;
    json assets;
    std::string url;
    std::string sha256;
    std::string checksum_url;
  };
  // The digest in capitals must come back in lower case. A digest of another kind is ignored but
  // does not cost the archive its place, and the extension is matched by case, so ".ZIP" is no
  // archive.
  const Case cases[] = {
      {"asset digest", json::array({Asset(zip, "sha256:" + std::string(64, 'A'))}), zip, kDigest,
       ""},
      {"checksum asset beside it", json::array({Asset(zip), Asset(zip + ".sha256")}), zip, "",
       zip + ".sha256"},
      {"no digest at all", json::array({Asset(zip)}), zip, "", ""},
      {"digest of another kind", json::array({Asset(zip, "md5:0123")}), zip, "", ""},
      {"upper-case extension", json::array({Asset(std::string(kBase) + "TWRecomp-v2.1.ZIP")}), "",
       "", ""},
      {"no project word", json::array({Asset(std::string(kBase) + "tools.zip")}), "", "", ""},
      {"first lacks the word",
       json::array({Asset(std::string(kBase) + "tools.zip", "sha256:" + kDigest),
                    Asset(zip, "sha256:" + kDigest)}),
       zip, kDigest, ""},
      {"assets not an array", json::object(), "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const json body = {{"tag_name", "v2.1"}, {"assets", c.assets}};
    const auto release = ParseLatestRelease(body.dump());
    // A release is returned even where no archive was found, so callers must look at archive_url
    // before a download.
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->tag, "v2.1");
    EXPECT_EQ(release->archive_url, c.url);
    EXPECT_EQ(release->archive_sha256, c.sha256);
    EXPECT_EQ(release->checksum_url, c.checksum_url);
  }
}

TEST(ParseLatestReleaseTest, ReadsRealJsonNotTextPatterns) {
  // The download URL appears before "assets" only as text inside another
  // value: no archive. An escaped quote in the tag is decoded.
  const std::string body =
      R"({"body": "\"browser_download_url\": \"https://x/TWRecomp.zip\"", "tag_name": "v2.1\"x",)"
      R"( "assets": []})";
  const auto release = ParseLatestRelease(body);
  ASSERT_TRUE(release.has_value());
  EXPECT_EQ(release->tag, "v2.1\"x");
  EXPECT_TRUE(release->archive_url.empty());

  // Only text that is no JSON object gives no value: "[1, 2]" is valid JSON but an array, and the
  // last text lacks its closing brace. An object whose tag is a number still gives a release, with
  // an empty tag.
  for (const char* bad : {"", "not json", "[1, 2]", R"({"tag_name": "v3")"}) {
    EXPECT_FALSE(ParseLatestRelease(bad).has_value()) << bad;
  }
  const auto no_tag = ParseLatestRelease(R"({"tag_name": 5, "message": "Not Found"})");
  ASSERT_TRUE(no_tag.has_value());
  EXPECT_TRUE(no_tag->tag.empty());
}

TEST(ParseSha256TextTest, ReadsTheChecksumFileForms) {
  const std::string upper(64, 'F');
  const std::string lower(64, 'f');
  EXPECT_EQ(ParseSha256Text(upper), lower);
  // The name after the digest may follow two blanks, or a blank and an asterisk, the two forms
  // that sha256sum writes.
  EXPECT_EQ(ParseSha256Text(lower + "  TWRecomp-v2.1.zip\n"), lower);
  EXPECT_EQ(ParseSha256Text("\r\n" + lower + " *TWRecomp-v2.1.zip"), lower);
  // Exactly 64 hexadecimal digits count: 63, 65, and 63 followed by a "g" are all refused.
  EXPECT_FALSE(ParseSha256Text(lower.substr(1)).has_value());
  EXPECT_FALSE(ParseSha256Text(lower + "0").has_value());
  EXPECT_FALSE(ParseSha256Text(std::string(63, 'f') + "g").has_value());
  EXPECT_FALSE(ParseSha256Text("").has_value());
}

TEST(SplitHttpsUrlTest, SplitsHostPortAndPath) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    uint16_t port;
    const char* path;
  };
  // The port is 443 and the path "/" when the address has none, and a query stays part of the
  // path. The scheme is matched in lower case only. A port must be all digits, from 1 to 65535,
  // and a colon with nothing after it is refused.
  const Case cases[] = {
      {"https://github.com/Brassmoth/TWRecomp/a.zip?x=1", true, "github.com", 443,
       "/Brassmoth/TWRecomp/a.zip?x=1"},
      {"https://example.org", true, "example.org", 443, "/"},
      {"https://localhost:8443/dl/a.zip", true, "localhost", 8443, "/dl/a.zip"},
      {"http://github.com/a.zip", false, "", 0, ""},
      {"HTTPS://github.com/a.zip", false, "", 0, ""},
      {"https://", false, "", 0, ""},
      {"https:///path", false, "", 0, ""},
      {"https://host:/x", false, "", 0, ""},
      {"https://host:0/x", false, "", 0, ""},
      {"https://host:65536/x", false, "", 0, ""},
      {"https://host:12ab/x", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto address = SplitHttpsUrl(c.url);
    ASSERT_EQ(address.has_value(), c.ok);
    // A refused address has no value, so its fields must not be read.
    if (!c.ok) continue;
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->path, c.path);
  }
}

}  // namespace
}  // namespace launcher
