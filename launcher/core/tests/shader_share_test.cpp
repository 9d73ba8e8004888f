/*
 * Pins the strings and decisions behind sharing a shader cache: which files count, the fingerprint
 * of their listing, the message and PowerShell script for the upload, and the webhook address read
 * from disk. The message is built from a summary of the listing; the summary's fingerprint is in
 * the form that the marker is compared with and that the script writes back after an upload. The
 * tests share no state, so they can run in any order.
 */
#include "core/shader_share.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "temp_folder.h"

namespace launcher {
namespace {

TEST(ShaderShareTest, CountsOnlyTheShaderExtensionsExactly) {
  struct Case {
    const char* name;
    bool shareable;
  };
  const Case cases[] = {{"a.xsh", true},      {"a.xpso", true},       {"a.XSH", false},
                        {"a.xsh.tmp", false}, {"xsh", false},         {".xsh", true},
                        {"a.Xpso", false},    {"pipeline.bin", false}};
  for (const Case& c : cases) EXPECT_EQ(IsShareableName(c.name), c.shareable) << c.name;
}

// Each counted file adds name:size:time; to the fingerprinted text, so a changed size or time
// changes it. The readable list rounds down to whole KB (12345 / 1024 gives 12), while the total
// keeps exact bytes: 12345 + 3072 = 15417.
TEST(ShaderShareTest, FingerprintsTheListingInOrder) {
  // Expected fingerprints computed independently of this code.
  struct Case {
    const char* label;
    std::vector<ShareableFile> files;
    std::string text;
    std::string list;
    uint64_t total;
    std::string fingerprint;
    bool worth;
  };
  // A total of 4096 is worth sharing and 4095 is not. Skipped files leave no trace: a listing of
  // only A.XSH has the fingerprint of an empty one.
  const Case cases[] = {
      {"nothing", {}, "", "", 0, "14650fb0739d0383", false},
      {"exactly the minimum",
       {{"a.xsh", 4096, 133000000000000000}, {"notes.txt", 99999, 1}},
       "a.xsh:4096:133000000000000000;",
       "a.xsh 4KB, ",
       4096,
       "7c52b382f74cd77a",
       true},
      {"one byte short", {{"a.xsh", 4095, 1}}, "a.xsh:4095:1;", "a.xsh 3KB, ", 4095, "", false},
      {"two kinds, negative time",
       {{"a.xsh", 12345, 133000000000000000}, {"b.xpso", 3072, -5}},
       "a.xsh:12345:133000000000000000;b.xpso:3072:-5;",
       "a.xsh 12KB, b.xpso 3KB, ",
       15417,
       "9e068811e6d6c117",
       true},
      {"capitals count for nothing", {{"A.XSH", 100000, 0}}, "", "", 0, "14650fb0739d0383", false},
      {"UTF-8 name",
       {{"\xD1\x82.xsh", 1, 0}},
       "\xD1\x82.xsh:1:0;",
       "\xD1\x82.xsh 0KB, ",
       1,
       "f0ea4476a710df8b",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ShareSummary summary = SummariseShareableFiles(c.files);
    EXPECT_EQ(summary.fingerprint_text, c.text);
    EXPECT_EQ(summary.file_list, c.list);
    EXPECT_EQ(summary.total, c.total);
    // An empty expectation leaves the value uncompared for that case; its length is still checked
    // below.
    if (!c.fingerprint.empty()) {
      EXPECT_EQ(summary.fingerprint, c.fingerprint);
    }
    EXPECT_EQ(summary.fingerprint.size(), 16u);
    EXPECT_EQ(IsWorthSharing(summary), c.worth);
  }
}

// Blanks and line ends after the fingerprint are forgiven; a leading blank, capitals or a missing
// last digit are not.
TEST(ShaderShareTest, MarkerComparesItsFirstLine) {
  const std::string fp = "7c52b382f74cd77a";
  EXPECT_TRUE(MarkerMatches(fp, fp));
  EXPECT_TRUE(MarkerMatches(fp + "\r\n", fp));
  EXPECT_TRUE(MarkerMatches(fp + "  \r\nsecond line", fp));
  EXPECT_FALSE(MarkerMatches(" " + fp, fp));
  EXPECT_FALSE(MarkerMatches("7C52B382F74CD77A", fp));
  EXPECT_FALSE(MarkerMatches("", fp));
  EXPECT_FALSE(MarkerMatches(fp.substr(0, 15), fp));
}

TEST(ShaderShareTest, MessageIsValidJsonWhateverItHolds) {
  // The second name holds a quote, a backslash and control characters, which would break the JSON
  // if copied unescaped.
  ShareSummary summary = SummariseShareableFiles(
      {{"a.xsh", 12 * 1024, 1}, {"b \"quoted\" \\ \x01\t\n.xpso", 3 * 1024, 2}});
  const std::string text = ShareMessageText(summary);
  // A backward search from position 0 can only match at the start, so this is a starts-with check.
  EXPECT_EQ(text.rfind("TWRecomp shader cache | launcher v2.0.11 | a.xsh 12KB, ", 0), 0u) << text;
  EXPECT_NE(text.find("3KB, total 15 KB | fp " + summary.fingerprint), std::string::npos) << text;

  const std::string message = ShareMessageJson(text);
  EXPECT_EQ(message.substr(0, 12), "{\"content\":\"");
  EXPECT_NE(message.find("\\\"quoted\\\" \\\\ \\u0001\\t\\n"), std::string::npos) << message;
  EXPECT_NE(message.back(), '\n');
  // Parsing undoes the escapes, so equal text shows that none was lost or doubled.
  const nlohmann::json parsed = nlohmann::json::parse(message);
  EXPECT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed.at("content").get<std::string>(), text);
}

// PowerShell also takes U+2018, U+2019, U+201A and U+201B as single quotes, so each would end the
// literal early if it were not doubled.
TEST(ShaderShareTest, PowerShellLiteralsDoubleEverySingleQuote) {
  struct Case {
    const char* text;
    const char* literal;
  };
  // Some strings are split after a hex escape because the B that follows is a hex digit and would
  // be read as part of it.
  const Case cases[] = {
      {"C:\\Users\\Anna\\AppData\\Local\\Temp\\", "'C:\\Users\\Anna\\AppData\\Local\\Temp\\'"},
      {"C:\\Users\\O'Brien\\x", "'C:\\Users\\O''Brien\\x'"},
      {"O\xE2\x80\x99"
       "Brien",
       "'O\xE2\x80\x99\xE2\x80\x99"
       "Brien'"},  // U+2019
      {"\xE2\x80\x98\xE2\x80\x9A\xE2\x80\x9B",
       "'\xE2\x80\x98\xE2\x80\x98\xE2\x80\x9A\xE2\x80\x9A\xE2\x80\x9B\xE2\x80\x9B'"},
      {"$env:x `n \"q\" ; |", "'$env:x `n \"q\" ; |'"},  // nothing else is special inside
      {"\xE2\x80\x9C", "'\xE2\x80\x9C'"},                // a double quote mark stays single
      {"", "''"},
  };
  for (const Case& c : cases) EXPECT_EQ(PowerShellLiteral(c.text), c.literal) << c.text;
}

TEST(ShaderShareTest, ScriptQuotesEveryPathAndNeverHoldsTheAddress) {
  ShareScriptPaths paths;
  paths.shareable_folder = "C:\\Games\\Tarnwell's\\userdata\\cache\\shaders\\shareable";
  paths.temp_folder =
      "C:\\Users\\O\xE2\x80\x99"
      "Brien\\AppData\\Local\\Temp\\";
  paths.archive_name = "TWRecomp_shadercache_7c52b382f74cd77a.zip";
  paths.archive = paths.temp_folder + paths.archive_name;
  paths.message = paths.temp_folder + "tw1_share_cache.json";
  paths.marker = paths.shareable_folder + "\\.shared_fp";
  const std::string q = "\xE2\x80\x99\xE2\x80\x99";
  const std::string temp = "C:\\Users\\O" + q + "Brien\\AppData\\Local\\Temp\\";
  // The order of these lines matters. The endpoint is copied and its environment variable removed
  // before curl starts, so curl does not inherit it; the address reaches curl through standard
  // input (-K -) and stays off its command line. The upload names both files without a folder, so
  // Set-Location must come first. With -f an HTTP error gives a non-zero exit code, so a refused
  // upload writes no marker.
  const std::string expected =
      "\xEF\xBB\xBF"
      "$ErrorActionPreference = 'Stop'\r\n"
      "$src = 'C:\\Games\\Tarnwell''s\\userdata\\cache\\shaders\\shareable'\r\n"
      "$zip = '" +
      temp +
      "TWRecomp_shadercache_7c52b382f74cd77a.zip'\r\n"
      "$jf = '" +
      temp +
      "tw1_share_cache.json'\r\n"
      "Remove-Item -LiteralPath $zip -Force -ErrorAction SilentlyContinue\r\n"
      "Compress-Archive -Path (Join-Path $src '*.xsh'), (Join-Path $src '*.xpso') "
      "-DestinationPath $zip -Force\r\n"
      "$marker = 'C:\\Games\\Tarnwell''s\\userdata\\cache\\shaders\\shareable\\.shared_fp'\r\n"
      "$endpoint = $env:TW_SHADER_SHARE_ENDPOINT\r\n"
      "Remove-Item -Path Env:TW_SHADER_SHARE_ENDPOINT -ErrorAction SilentlyContinue\r\n"
      "Set-Location -LiteralPath '" +
      temp +
      "'\r\n"
      "\"url = `\"$endpoint`\"\" | curl.exe -s -S -f -K - -F 'payload_json=<tw1_share_cache.json' "
      "-F 'file=@TWRecomp_shadercache_7c52b382f74cd77a.zip' | Out-Null\r\n"
      "if ($LASTEXITCODE -eq 0) { [IO.File]::WriteAllText($marker, '7c52b382f74cd77a') }\r\n"
      "Remove-Item -LiteralPath $zip, $jf -Force -ErrorAction SilentlyContinue\r\n";
  const std::string script = ShareScriptText(paths, "7c52b382f74cd77a");
  EXPECT_EQ(script, expected);
  EXPECT_EQ(script.find("https"), std::string::npos);
  EXPECT_EQ(script.find("webhooks"), std::string::npos);
}

TEST(ShaderShareTest, RecognisesWebhookAddresses) {
  const std::string id(19, '1');
  const std::string token = std::string(60, 'a') + "B-_09xyz";
  struct Case {
    std::string address;
    bool ok;
  };
  // The accepted id has 19 digits and the token 60 + 8 = 68 characters. Tokens ending in a quote
  // or backslash drop their first character to stay 68 long, so they fail on that character alone.
  const Case cases[] = {
      {"https://chat.example.com/api/webhooks/" + id + "/" + token, true},
      {"https://localhost:8443/api/webhooks/" + id + "/" + token, true},
      {"http://chat.example.com/api/webhooks/" + id + "/" + token, false},
      {"https://chat.example.com/api/webhooks/" + id.substr(1) + "/" + token, false},
      {"https://chat.example.com/api/webhooks/" + id + "/" + token + "a", false},
      {"https://chat.example.com/api/webhooks/" + id + "/" + token.substr(1) + "\"", false},
      {"https://chat.example.com/api/webhooks/" + id + "/" + token.substr(1) + "\\", false},
      {"https://chat.example.com/api/hooks/" + id + "/" + token, false},
      {"https://chat\"x/api/webhooks/" + id + "/" + token, false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsWebhookAddress(c.address), c.ok) << c.address;
}

// ASCII text as UTF-16 little-endian bytes.
std::string Utf16Le(const std::string& text) {
  std::string bytes;
  // The braces make a string of two characters, c and a zero byte; parentheses would ask for c
  // copies of the zero byte.
  for (char c : text) bytes += std::string{c, '\0'};
  return bytes;
}

// What an installation's address file yields: the address only when the
// first line is one.
TEST(ShaderShareTest, ReadsTheAddressFromTheFirstLineOfItsFile) {
  const std::string address =
      "https://chat.example.com/api/webhooks/" + std::string(19, '7') + "/" + std::string(68, 'k');
  struct Case {
    const char* label;
    std::string bytes;
    std::string expected;
  };
  // After the mark and outer blanks are dropped, the whole first line must be one address. Two on
  // a line give nothing rather than the first, and a blank first line is not skipped.
  const Case cases[] = {
      {"the address alone", address, address},
      {"with a line end and blanks", "  " + address + " \t\r\n", address},
      {"later lines ignored", address + "\r\nhttps://other.example.com/\r\n", address},
      {"empty", "", ""},
      {"blank line", " \r\n", ""},
      {"address on the second line", "\r\n" + address, ""},
      {"not a webhook", "https://chat.example.com/api/hooks/1/2\r\n", ""},
      {"two addresses on one line", address + " " + address, ""},
      {"a byte-order mark before it", "\xEF\xBB\xBF" + address + "\r\n", address},
      {"saved as UTF-16", "\xFF\xFE" + Utf16Le(address + "\r\nsecond line"), address},
      {"a first line longer than any address",
       "https://" + std::string(5000, 'h') + ".example.com/api/webhooks/" + std::string(19, '7') +
           "/" + std::string(68, 'k'),
       ""},
  };
  testing::TempFolder folder;
  const std::filesystem::path file = folder.path() / kShareEndpointFile;
  EXPECT_EQ(ReadShareEndpoint(file), "") << "no file";
  // Each write truncates the same file, so no case sees bytes of the one before.
  for (const Case& c : cases) {
    testing::WriteBytes(file, c.bytes);
    EXPECT_EQ(ReadShareEndpoint(file), c.expected) << c.label;
  }
  // The file has to go before a folder can take its name.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  EXPECT_EQ(ReadShareEndpoint(file), "") << "a folder of that name";
}

}  // namespace
}  // namespace launcher
