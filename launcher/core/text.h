// Interface language, translation lookup and the UTF-8 / UTF-16 conversions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace launcher {

// UTF-16 text as the Win32 layer uses it: wchar_t on Windows, char16_t elsewhere.
#ifdef _WIN32
using WideChar = wchar_t;
static_assert(sizeof(wchar_t) == 2, "Win32 wide text is UTF-16");
#else
using WideChar = char16_t;
#endif
using WideString = std::basic_string<WideChar>;

// The project's repository page, written without a scheme.
inline constexpr const char* kRepositoryPage = "github.com/Brassmoth/TWRecomp";

// Text of the one-time offer to switch the native renderer on (a translation key).
inline constexpr const char* kNativeRendererOffer =
    "Tarnwell Recompilation 2.0: the native renderer is ready for testing.\n\n"
    "It draws the game directly with DirectX 12 instead of emulating the Xbox 360 graphics chip: "
    "a higher frame rate, and a sharper picture at a higher internal resolution (up to 4x). This "
    "is the first test version brought to a proper state: colours, lighting, the sky, depth of "
    "field and the mirror floors now look the way they should.\n\n"
    "Please play with it and tell us how it goes: your impressions, your FPS and your hardware "
    "(graphics card and processor), in the project's GitHub issues (github.com/Brassmoth/TWRecomp)."
    "\n\n"
    "Turn the native renderer on now? You can switch it off at any time in Settings -> Native.";

enum class Language : int32_t { English = 0, Ukrainian = 1 };

// The process-wide interface language; English at program start.
Language UiLanguage();
// Written only on the UI thread (language choice, settings dialog save).
void SetUiLanguage(Language language);

// English text (the key) in the interface language. The pointer lives in this
// thread's buffer and stays valid until this thread's next call of this form.
const WideChar* Translate(const char* english);
// Same lookup, returning an owned copy.
WideString Translate(const std::string& english);

// English UTF-8 key -> Ukrainian UTF-16 text; built on first use, read-only after.
const std::map<std::string, WideString>& TranslationTable();

// Appends the UTF-8 form of one Unicode scalar value.
void AppendUtf8(std::string& out, char32_t code_point);

// Converts up to the first NUL byte; malformed input becomes U+FFFD.
WideString Utf8ToWide(std::string_view text);
// Converts exactly `length` bytes, NUL bytes included.
WideString Utf8ToWide(const char* text, std::size_t length);
// Converts up to the first NUL unit; unpaired surrogates become U+FFFD.
std::string WideToUtf8(std::basic_string_view<WideChar> text);
// Converts exactly `length` units, NUL units included.
std::string WideToUtf8(const WideChar* text, std::size_t length);

// How a text editor saved a file as UTF-16: with a byte-order mark, or
// without one when its first character is ASCII (so that one of its first
// two bytes is zero, the first for big-endian). None for other bytes.
enum class Utf16Order { None, LittleEndian, BigEndian };
Utf16Order Utf16TextOrder(std::string_view bytes);

// The bytes of a text file that a player may have saved in another encoding,
// as UTF-8: a UTF-8 byte-order mark is dropped, and UTF-16 is converted, both
// with a byte-order mark and without one when its first character is ASCII
// (so that one of its two bytes is zero). Anything else is returned as it is.
std::string TextFileToUtf8(std::string_view bytes);

}  // namespace launcher
