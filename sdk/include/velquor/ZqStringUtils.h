#pragma once

// String helpers for log lines and for reading values out of web pages.

#include <cstddef>
#include <string>
#include <vector>

namespace velquor
{

// Same as trim() of Utils.h.
std::string Trim(std::string text, std::size_t n);

// The text, stripped of white space at both ends, cut at every separator.
// Pieces are not trimmed; an empty text gives one empty piece.
std::vector<std::string> Split(std::string text, char separator);

// Replace "\u" escapes in UTF-8 text by the character of their low 16 bits.
// Each escape is converted on its own, so an escaped surrogate half (which is
// no character by itself) becomes nothing.
std::string ReplaceUCodes(std::string text);  // "\u" and one or more letters or digits
std::string ReplaceUCodes4(std::string text); // exactly four
std::string ReplaceUCodes6(std::string text); // exactly six, code taken 0x2500 lower

// Four-character escapes replaced by UTF-16 units, so that an escaped
// surrogate pair becomes one character.
std::wstring ReplaceUCodes4_16(std::string text);

// The first balanced JSON object following the first match of pattern (Perl
// syntax) in text; empty when there is none. A pattern that does not compile
// throws boost::regex_error.
std::string extractJsonAfterRegex(std::string text, std::string pattern);
// The same as extracting after the first pattern, then from that object
// after the second, and so on, in one pass over the text; empty when any
// step finds nothing or when there are no patterns.
std::string extractNestedJsonAfterRegex(const std::string& text, const std::vector<std::string>& patterns);

} // namespace velquor
