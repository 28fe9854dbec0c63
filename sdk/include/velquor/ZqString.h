#pragma once

// Conversions between UTF-8 (std::string), UTF-16 (std::wstring holding one
// UTF-16 code unit per wchar_t, or std::u16string) and the user's locale
// codeset.

#include <string>

namespace velquor
{

// Strict pair: any malformed input (bad or overlong UTF-8, encoded or unpaired
// surrogates, truncated sequences, units above 0xFFFF) gives an empty result.
std::wstring utf8_to_utf16(std::string text);
std::string utf16_to_utf8(std::wstring text);

// Whether the strict pair would read the text (empty text is valid).
bool isValidUtf8(const std::string& text);

// Tolerant pair: malformed sequences are skipped, the rest is kept.
std::wstring utf8_to_utf16_2(std::string text);
std::string utf16_to_utf8_2(std::wstring text);
std::wstring utf8_to_wstring(std::string text);
std::string wstring_to_utf8(std::wstring text);

namespace experimental
{
std::wstring utf8_to_wstring(std::string text);
std::string wstring_to_utf8(std::wstring text);
std::u16string utf8_to_utf16(std::string text);
std::string utf16_to_utf8(std::u16string text);
} // namespace experimental

// Text in the codeset of the user's locale (LC_ALL / LC_CTYPE / LANG) to
// UTF-8; empty when the text is not valid in that codeset.
std::string ansi_to_utf8(std::string text);

// UTF-8 to the codeset of the user's locale; characters the codeset lacks and
// malformed input become "?".
std::string utf8_to_ansi(std::string text);

// Drops the code units XML 1.0 does not allow (including every surrogate, so
// characters beyond the Basic Multilingual Plane disappear whole).
std::wstring correct_xml_chars(std::wstring text);

} // namespace velquor
