// Shader-cache sharing without Win32: which files count, the cache's
// fingerprint, the message, and the upload script's text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// The environment variable that carries the webhook address to the upload
// script; the address is never written into the script or a command line.
inline constexpr const char* kShareEndpointVariable = "TW_SHADER_SHARE_ENDPOINT";
// The launcher.ini key of the player's answer ("on" or "off"), which is also
// the settings dialog's row.
inline constexpr const char* kShareConsentKey = "launcher_share_shader_cache";
// The settings dialog's tooltip on that row in an installation without an
// address.
inline constexpr const char* kSharingUnavailableText =
    "Not available in this installation: it was shipped without an address to send the shader "
    "cache to.";
// Less than this many bytes of shaders is not worth sending.
inline constexpr uint64_t kMinimumShareBytes = 4096;

struct ShareableFile {
  std::string name;        // without folder, UTF-8
  uint64_t size = 0;       // bytes
  int64_t write_time = 0;  // 100-ns intervals since 1601-01-01 UTC
};

// Extension exactly ".xsh" or ".xpso" (case-sensitive).
bool IsShareableName(std::string_view name);

struct ShareSummary {
  std::string fingerprint_text;  // "name:size:time;" per file
  std::string file_list;         // "name NKB, " per file
  uint64_t total = 0;            // bytes
  std::string fingerprint;       // 16 lower-case hexadecimal digits
};

// The shareable files among `files`, in their order.
ShareSummary SummariseShareableFiles(const std::vector<ShareableFile>& files);

// At least one file and kMinimumShareBytes in all.
bool IsWorthSharing(const ShareSummary& summary);

// FNV-1a over the bytes, from 0x14650fb0739d0383 instead of the usual basis.
uint64_t FingerprintHash(std::string_view text);

// True when the marker's first line, without trailing CR, LF and blanks, is
// exactly the fingerprint.
bool MarkerMatches(std::string_view marker, std::string_view fingerprint);

// "TWRecomp shader cache | launcher v2.0.11 | a.xsh 12KB, total 12 KB | fp ..."
std::string ShareMessageText(const ShareSummary& summary);
// {"content": text} as RFC 8259 JSON, without a line end.
std::string ShareMessageJson(std::string_view text);

// A single-quoted PowerShell literal: every character PowerShell reads as a
// single quote (', and U+2018 to U+201B) is doubled, so none ends it early.
std::string PowerShellLiteral(std::string_view text);

struct ShareScriptPaths {  // UTF-8
  std::string shareable_folder;
  std::string temp_folder;  // holds the archive and the message
  std::string archive;      // temp_folder + archive_name
  std::string archive_name;
  std::string message;  // temp_folder + "tw1_share_cache.json"
  std::string marker;   // shareable_folder + "\.shared_fp"
};

// The upload script: UTF-8 with a byte-order mark, CR LF line ends.
std::string ShareScriptText(const ShareScriptPaths& paths, std::string_view fingerprint);

// An https address whose path is "/api/webhooks/" + 19 digits + "/" + a
// token of 68 letters, digits, '-' or '_'.
bool IsWebhookAddress(std::string_view address);

// The file beside the launcher that holds the webhook address, written there
// by a build given one (CMake's TW_SHADER_SHARE_WEBHOOK). The address is read
// at run time, so that the program's bytes never hold it.
inline constexpr const char* kShareEndpointFile = "shader_share_webhook.txt";

// The webhook address on the file's first line, without the blanks around
// it; empty when the file is missing or unreadable, or the line is empty or
// not a webhook address. An installation without one offers no sharing.
std::string ReadShareEndpoint(const std::filesystem::path& file);

}  // namespace launcher
