/*
 * Decides whether a shader cache is due for sharing and prepares what its upload needs.
 * SummariseShareableFiles filters the files and builds the text that FingerprintHash condenses;
 * the summary then feeds IsWorthSharing and ShareMessageText, and its fingerprint serves
 * MarkerMatches and ShareScriptText. The script stores that fingerprint in the marker once curl
 * has succeeded, so an unchanged cache compares equal later. The webhook address travels apart
 * from all this: ReadShareEndpoint returns it after IsWebhookAddress has accepted it, and the
 * script takes it from the environment. The functions share no mutable state, and none of them
 * runs the script.
 */
#include "core/shader_share.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/main_window_model.h"
#include "core/settings_file.h"
#include "core/text.h"
#include "core/update_release.h"

namespace launcher {
namespace {

// Markers already on disk hold results of this basis and prime; changing either makes each of them
// stop matching.
constexpr uint64_t kFingerprintBasis = 0x14650fb0739d0383ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
constexpr std::size_t kWebhookIdDigits = 19;
constexpr std::size_t kWebhookTokenLength = 68;
constexpr std::string_view kWebhookPath = "/api/webhooks/";
// The script hands curl this bare name from inside temp_folder, so ShareScriptPaths::message must
// end in the same name.
constexpr const char* kMessageName = "tw1_share_cache.json";
// Far more than any webhook address; a longer first line is not one, and the
// file is never read further.
constexpr std::size_t kMaxEndpointLine = 2048;

bool EndsWith(std::string_view text, std::string_view suffix) {
  // The size test comes first because the unsigned subtraction would wrap for a text shorter than
  // the suffix.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool IsAsciiAlphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool IsShareableName(std::string_view name) {
  return EndsWith(name, ".xsh") || EndsWith(name, ".xpso");
}

uint64_t FingerprintHash(std::string_view text) {
  uint64_t hash = kFingerprintBasis;
  // Reading the bytes as unsigned keeps those from 0x80 up from being sign-extended, which would
  // flip the upper bits of the hash.
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= kFnvPrime;
  }
  return hash;
}

ShareSummary SummariseShareableFiles(const std::vector<ShareableFile>& files) {
  ShareSummary summary;
  for (const ShareableFile& file : files) {
    if (!IsShareableName(file.name)) continue;
    // A changed name, size, time or file order gives another fingerprint. A 12288-byte a.xsh with
    // time 5 adds "a.xsh:12288:5;" here and "a.xsh 12KB, " to the list.
    summary.fingerprint_text +=
        file.name + ":" + std::to_string(file.size) + ":" + std::to_string(file.write_time) + ";";
    // Sizes round down per file, so the listed ones can add up to less than the total: two files
    // of 1536 bytes show 1KB each, but 3 KB together.
    summary.file_list += file.name + " " + std::to_string(file.size / 1024) + "KB, ";
    summary.total += file.size;
  }
  // Sixteen digits and the terminating NUL; the zero padding keeps the length fixed for hashes
  // with leading zeros.
  char hex[17] = {};
  std::snprintf(hex, sizeof(hex), "%016llx",
                static_cast<unsigned long long>(FingerprintHash(summary.fingerprint_text)));
  summary.fingerprint = hex;
  return summary;
}

bool IsWorthSharing(const ShareSummary& summary) {
  return !summary.fingerprint_text.empty() && summary.total >= kMinimumShareBytes;
}

bool MarkerMatches(std::string_view marker, std::string_view fingerprint) {
  // Without a line feed, find gives npos and substr takes the whole marker.
  std::string_view line = marker.substr(0, marker.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
    line.remove_suffix(1);
  }
  return line == fingerprint;
}

std::string ShareMessageText(const ShareSummary& summary) {
  return std::string("TWRecomp shader cache | launcher ") + kLauncherVersion + " | " +
         summary.file_list + "total " + std::to_string(summary.total / 1024) + " KB | fp " +
         summary.fingerprint;
}

std::string ShareMessageJson(std::string_view text) {
  // A file name that is not valid UTF-8 would make dump throw by default; the replace handler
  // writes U+FFFD in its place.
  return nlohmann::json{{"content", std::string(text)}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string PowerShellLiteral(std::string_view text) {
  std::string out = "'";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    out.push_back(c);
    if (c == '\'') {
      out.push_back(c);
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               text[i + 2] >= '\x98' && text[i + 2] <= '\x9B') {
      // U+2018 to U+201B: PowerShell's other single quotes.
      out.append(text.substr(i + 1, 2));
      // The first byte is already out, so the two appends complete the character and then repeat
      // it whole; the index skips its two remaining bytes.
      out.append(text.substr(i, 3));
      i += 2;
    }
  }
  out.push_back('\'');
  return out;
}

std::string ShareScriptText(const ShareScriptPaths& paths, std::string_view fingerprint) {
  const std::string variable = kShareEndpointVariable;
  // The order matters: the old archive goes before the new one is built, and the exit code is read
  // directly after curl. Because -f turns an HTTP error into a non-zero code, a refused upload
  // leaves the marker as it was.
  const std::string lines[] = {
      "$ErrorActionPreference = 'Stop'",
      "$src = " + PowerShellLiteral(paths.shareable_folder),
      "$zip = " + PowerShellLiteral(paths.archive),
      "$jf = " + PowerShellLiteral(paths.message),
      "Remove-Item -LiteralPath $zip -Force -ErrorAction SilentlyContinue",
      "Compress-Archive -Path (Join-Path $src '*.xsh'), (Join-Path $src '*.xpso') "
      "-DestinationPath $zip -Force",
      "$marker = " + PowerShellLiteral(paths.marker),
      // The address reaches curl through its standard input, never its
      // command line, and leaves the environment before curl starts.
      "$endpoint = $env:" + variable,
      "Remove-Item -Path Env:" + variable + " -ErrorAction SilentlyContinue",
      // curl reads ';' and ',' in form paths as options: it is given the two
      // files by their plain names, from their folder.
      "Set-Location -LiteralPath " + PowerShellLiteral(paths.temp_folder),
      "\"url = `\"$endpoint`\"\" | curl.exe -s -S -f -K - -F " +
          PowerShellLiteral(std::string("payload_json=<") + kMessageName) + " -F " +
          PowerShellLiteral("file=@" + paths.archive_name) + " | Out-Null",
      "if ($LASTEXITCODE -eq 0) { [IO.File]::WriteAllText($marker, " +
          PowerShellLiteral(fingerprint) + ") }",
      "Remove-Item -LiteralPath $zip, $jf -Force -ErrorAction SilentlyContinue",
  };
  // Windows PowerShell takes a script without this mark for the ANSI code page, which would garble
  // non-ASCII paths.
  std::string script = "\xEF\xBB\xBF";
  for (const std::string& line : lines) script += line + "\r\n";
  return script;
}

bool IsWebhookAddress(std::string_view address) {
  const auto split = SplitHttpsUrl(address);
  if (!split) return false;
  for (char c : split->host) {
    if (!IsAsciiAlphanumeric(c) && c != '.' && c != '-') return false;
  }
  std::string_view path = split->path;
  if (!path.starts_with(kWebhookPath)) return false;
  path.remove_prefix(kWebhookPath.size());
  // The length must be 19 + 1 + 68 = 88; testing it first also keeps the index 19 within the path.
  if (path.size() != kWebhookIdDigits + 1 + kWebhookTokenLength || path[kWebhookIdDigits] != '/') {
    return false;
  }
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    const bool ok = i < kWebhookIdDigits    ? (c >= '0' && c <= '9')
                    : i == kWebhookIdDigits ? true
                                            : IsAsciiAlphanumeric(c) || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string ReadShareEndpoint(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  // One byte beyond the limit tells a line of exactly 2048 bytes, which is still examined, from a
  // longer one. A shorter file sets the stream's fail bit, but gcount still gives the bytes read.
  std::string head(kMaxEndpointLine + 1, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  // A line feed is one byte 0x0A in UTF-16 too, so the length is judged on the raw bytes.
  if (head.find('\n') == std::string::npos && head.size() > kMaxEndpointLine) return {};
  const std::string text = TextFileToUtf8(head);
  std::string_view line = std::string_view(text).substr(0, text.find('\n'));
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  return IsWebhookAddress(line) ? std::string(line) : std::string();
}

}  // namespace launcher
