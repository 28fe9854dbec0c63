#pragma once

// Stateless helpers for URLs, form and query text, response headers and
// cookies, and for decoding text taken from web pages. Every function may be
// called from any thread at the same time.
//
// Header names are matched case-insensitively and over their whole length:
// "Location2" is not "location".

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <velquor/http/HttpCookies.h>
#include <velquor/http/HttpHeaders.h>

namespace boost
{
namespace system
{
class error_code;
} // namespace system
} // namespace boost

namespace velquor
{
namespace http
{

// --- URLs, form and query text -------------------------------------------------

// Removes "." and ".." segments from the path of the URL. Only the path is
// touched: scheme, host, query and fragment stay as they are, and a ".." that
// would climb above the path's root (into the host) throws a std::exception
// saying "Can't build Url", leaving the URL unchanged.
void RebuildUrl(std::string& url);

// True when the text holds a "?" anywhere.
bool UrlHasParameters(const std::string& url);

// Letters, digits and - _ . ! ' ( ) * stay; every other byte becomes %XX.
std::string UrlEncode(const std::string& text);
// %XX gives one byte (read the way strtol reads base 16), "+" a space; a "%"
// with fewer than two characters after it stays.
std::string UrlDecode(const std::string& text);

// Name/value pairs of a query or form text split at "&" and ";", in text
// order, duplicates kept. A piece with more than one "=" is skipped.
std::vector<std::pair<std::string, std::string>> DecodeParameters(const std::string& text);

// --- response headers ----------------------------------------------------------

// First "Location" value; empty when there is none.
std::string redirectLocation(const HttpHeaders& headers);
// First "Content-Type" value; empty when there is none.
std::string GetHttpContentType(const HttpHeaders& headers);
// True when some "Transfer-Encoding" header is exactly "chunked" (any case).
bool GetChunkedEncoding(const HttpHeaders& headers);
// The first "Content-Length" as a number; 2^64-1 when there is none. A value
// that does not convert throws boost::bad_lexical_cast.
std::uint64_t GetHttpContentSize(const HttpHeaders& headers);

struct HttpContentRange
{
    std::uint64_t first = 0; // first byte position
    std::uint64_t last = 0;  // last byte position, inclusive
    std::uint64_t total = 0; // complete length of the resource
    bool valid = false;
};

// "bytes first-last/total" found anywhere in the value; the invalid (all zero)
// record when there is none or a number does not fit. Never throws.
HttpContentRange ExtractHttpContentRange(const std::string& value);
// The same for the first "Content-Range" header.
HttpContentRange GetHttpContentRange(const HttpHeaders& headers);

// Every "name: value" line of a header block (at least one blank after the
// colon), in text order.
std::vector<HttpHeader> ParseHttpHeaders(const std::string& text);

// --- cookies -------------------------------------------------------------------

// Every "name=value;" pair of the text into a new jar; a pair counts only when
// a ";" ends its value.
HttpCookies ExtractHttpCookies(const std::string& text);
// The first "name=value;" pair of one Set-Cookie value; two empty strings when
// there is none.
std::pair<std::string, std::string> ExtractHttpCookie(const std::string& setCookie);
// Merges the reply's Set-Cookie pairs into the jar. Deletions (empty values)
// are applied before any value is set, so a name a reply both deletes and sets
// ends up set.
void ParseHttpCookies(const HttpHeaders& headers, HttpCookies& jar);
HttpCookies ParseHttpCookies(const HttpHeaders& headers);

// True for the error a TLS peer's close without close-notify gives.
bool isSslShortRead(const boost::system::error_code& error);

// --- text from web pages -------------------------------------------------------

// The five XML entities, replaced pass by pass ("&amp;" first, so "&amp;lt;"
// ends up as "<").
std::string ReplaceXmlEsc(const std::string& text);
// "&#" digits ";" becomes the low byte of the number (not UTF-8). A number
// above 2147483647 throws boost::bad_lexical_cast.
std::string ReplaceHtmlCodes(const std::string& text);
// Decimal, hexadecimal ("&#x" or "&#0x") and the named references quot, amp,
// lt, gt and euro become UTF-8; any other name becomes "X". Characters above
// U+FFFF cannot be produced. Never fails on its input.
std::string ReplaceHtmlSpecialChars(const std::string& text);
void ReplaceHtmlSpecialCharsInPlace(std::string& text);
// Backslash, "x" and two hexadecimal digits become the character of that
// number, in UTF-8.
std::string ReplaceSlashSpecialChars(const std::string& text);
// Undoes the escapes \\ \/ \" and \n; other backslash sequences stay.
std::string ReplaceSlashEscaping(const std::string& text);

// The "\u" escape decoders of ZqStringUtils.h, under this namespace.
std::string ReplaceUCodes(const std::string& text);
std::string ReplaceUCodes4(const std::string& text);
std::string ReplaceUCodes6(const std::string& text);

} // namespace http
} // namespace velquor
