// UTF-8 / UTF-16 conversions and the translation lookup.
//
// The conversions are written out here rather than taken from the system so
// that both build trees share one behaviour: like the Windows code page
// conversion without the strict flag, they never fail, and every maximal
// malformed subsequence becomes one U+FFFD.
#include "core/text.h"

#include <atomic>
#include <cstring>

#include "process_reset.h"

namespace launcher {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Atomic, so that other threads can read the language while the UI thread changes it.
std::atomic<int32_t> g_ui_language{static_cast<int32_t>(Language::English)};
const tarnwell::ProcessStateReset reset_language([] { SetUiLanguage(Language::English); });

// Code points above U+FFFF become a surrogate pair: U+1F3AE leaves 0xF3AE after the subtraction,
// which splits into D83C and DFAE. The value must not exceed U+10FFFF; DecodeUtf8 makes sure of
// that through its lead and range checks.
void AppendUtf16(WideString& out, char32_t code_point) {
  if (code_point < 0x10000) {
    out.push_back(static_cast<WideChar>(code_point));
    return;
  }
  code_point -= 0x10000;
  out.push_back(static_cast<WideChar>(0xD800 + (code_point >> 10)));
  out.push_back(static_cast<WideChar>(0xDC00 + (code_point & 0x3FF)));
}

WideString DecodeUtf8(const unsigned char* bytes, std::size_t length) {
  WideString out;
  // Enough for any input: a sequence yields no more units than it has bytes, four bytes giving two
  // units and a malformed byte at most one.
  out.reserve(length);
  std::size_t i = 0;
  while (i < length) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      out.push_back(static_cast<WideChar>(lead));
      ++i;
      continue;
    }
    // Continuation count and the allowed range of the first continuation byte,
    // which excludes overlong forms, surrogates and values past U+10FFFF.
    std::size_t extra = 0;
    // These bounds apply to the first continuation byte only. ED A0 80, an encoded surrogate,
    // fails at A0 because the upper bound is 9F there, and ends up as three U+FFFD.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t code_point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      code_point = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      code_point = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      // Bytes 80 to C1 and F5 to FF cannot start a sequence, so each is replaced on its own: C0 AF
      // gives two U+FFFD.
      out.push_back(static_cast<WideChar>(kReplacement));
      ++i;
      continue;
    }
    std::size_t next = i + 1;
    bool complete = true;
    for (std::size_t k = 0; k < extra; ++k, ++next) {
      // The length is tested first, so a sequence cut off by the end of the input is not read past
      // it.
      if (next >= length || bytes[next] < low || bytes[next] > high) {
        complete = false;
        break;
      }
      code_point = (code_point << 6) | (bytes[next] & 0x3F);
      // Later continuation bytes have the full range again.
      low = 0x80;
      high = 0xBF;
    }
    AppendUtf16(out, complete ? code_point : kReplacement);
    // `next` stands on the byte that did not fit, which is then decoded afresh. E2 82 7A gives one
    // U+FFFD for the first two bytes and keeps the "z"; skipping it would lose valid text.
    i = next;
  }
  return out;
}

std::string EncodeUtf8(const WideChar* units, std::size_t length) {
  std::string out;
  // Only a starting size: a unit can take up to three bytes, and the string grows as needed.
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const char32_t unit = static_cast<char16_t>(units[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length) {
      const char32_t trail = static_cast<char16_t>(units[i + 1]);
      if (trail >= 0xDC00 && trail <= 0xDFFF) {
        // Reverses AppendUtf16: D83C DFAE gives 0x10000 + (0x3C << 10) + 0x3AE = U+1F3AE. The
        // extra step of `i` then passes over the trailing unit.
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00));
        ++i;
        continue;
      }
    }
    // A surrogate that reaches this line has no partner. Only that unit is replaced; the one after
    // it is handled on its own.
    AppendUtf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? kReplacement : unit);
  }
  return out;
}

// Null means "show the English text", either because that language is chosen or because the key
// has no translation. Otherwise the pointer refers into the shared table, so callers copy the
// text.
const WideString* FindTranslation(const std::string& english) {
  if (UiLanguage() != Language::Ukrainian) return nullptr;
  const auto& table = TranslationTable();
  const auto it = table.find(english);
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace

// Does not check its argument: a surrogate would be written as three bytes, so EncodeUtf8 replaces
// those beforehand. U+0413 takes the two-byte branch and gives D0 93.
void AppendUtf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

Language UiLanguage() { return static_cast<Language>(g_ui_language.load()); }

void SetUiLanguage(Language language) { g_ui_language.store(static_cast<int32_t>(language)); }

// Two results used in one expression share the buffer, so the later call overwrites the earlier
// text; use the std::string form there. A null pointer counts as empty text.
const WideChar* Translate(const char* english) {
  thread_local WideString buffer;
  buffer = Translate(std::string(english != nullptr ? english : ""));
  return buffer.c_str();
}

WideString Translate(const std::string& english) {
  // A key without a translation falls through to its own English text, so a gap in the table still
  // shows something readable.
  if (const WideString* ukrainian = FindTranslation(english)) return *ukrainian;
  return Utf8ToWide(english);
}

WideString Utf8ToWide(std::string_view text) {
  // Without a NUL, find returns npos and substr keeps the whole view.
  return Utf8ToWide(text.data(), text.substr(0, text.find('\0')).size());
}

WideString Utf8ToWide(const char* text, std::size_t length) {
  // Returns before the pointer is used, so an empty view whose data is null can be passed.
  if (length == 0) return {};
  return DecodeUtf8(reinterpret_cast<const unsigned char*>(text), length);
}

std::string WideToUtf8(std::basic_string_view<WideChar> text) {
  const auto end = text.find(WideChar{0});
  return WideToUtf8(text.data(), end == text.npos ? text.size() : end);
}

std::string WideToUtf8(const WideChar* text, std::size_t length) {
  if (length == 0) return {};
  return EncodeUtf8(text, length);
}

namespace {

constexpr std::string_view kLittleEndianMark = "\xFF\xFE";
constexpr std::string_view kBigEndianMark = "\xFE\xFF";

}  // namespace

Utf16Order Utf16TextOrder(std::string_view bytes) {
  if (bytes.starts_with(kLittleEndianMark)) return Utf16Order::LittleEndian;
  if (bytes.starts_with(kBigEndianMark)) return Utf16Order::BigEndian;
  // Without a mark, exactly one of the first two bytes must be zero. 76 00 is little-endian and 00
  // 76 big-endian; two zeros, or none, decide nothing.
  if (bytes.size() < 2 || (bytes[0] == '\0') == (bytes[1] == '\0')) return Utf16Order::None;
  return bytes[1] == '\0' ? Utf16Order::LittleEndian : Utf16Order::BigEndian;
}

std::string TextFileToUtf8(std::string_view bytes) {
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  // Tested before UTF-16, and the rest of the bytes is passed on without validation.
  if (bytes.starts_with(kUtf8Mark)) return std::string(bytes.substr(kUtf8Mark.size()));
  const Utf16Order order = Utf16TextOrder(bytes);
  if (order == Utf16Order::None) return std::string(bytes);
  // The order may have been found from a zero byte alone, and then there is no mark to remove.
  // Both marks are two bytes long, so one size serves for either.
  if (bytes.starts_with(kLittleEndianMark) || bytes.starts_with(kBigEndianMark)) {
    bytes.remove_prefix(kLittleEndianMark.size());
  }
  const bool little_endian = order == Utf16Order::LittleEndian;
  WideString units;
  units.reserve(bytes.size() / 2);
  // An odd last byte has no partner and is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(
        static_cast<WideChar>(little_endian ? first | (second << 8) : (first << 8) | second));
  }
  // The form with a length keeps NUL units; the view form would cut the file at the first one.
  return WideToUtf8(units.data(), units.size());
}

}  // namespace launcher
