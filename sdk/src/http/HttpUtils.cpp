/*
 * Converts between HTTP or web-page text and plain values: URLs and query text, response headers,
 * cookies, and the escapes found in HTML and scripts. The functions keep no state between calls
 * except constant regular expressions, each built on first use. Header and cookie readers mostly
 * answer unreadable input with an empty or default result, though a malformed content length
 * throws. The page decoders built on replaceMatchesOr put a fallback in place of a match they
 * cannot convert, and the numeric ones share a path from digits to a UTF-16 unit to UTF-8.
 */
#include <velquor/http/HttpUtils.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>
#include <boost/system/error_code.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <velquor/ZqString.h>
#include <velquor/ZqStringUtils.h>

namespace velquor
{
namespace http
{

namespace
{

// The pointer refers into headers.items, so it is valid only while that list lives unchanged; null
// means there is no such header.
const HttpHeader* firstHeader(const HttpHeaders& headers, const char* name)
{
    const auto it = headers.Find(name);
    return it == headers.items.end() ? nullptr : &*it;
}

// Copies the text between matches and replaces each match by what the
// formatter makes of it; replacements are not scanned again.
template <typename Formatter>
std::string replaceMatches(const std::string& text, const boost::regex& re, Formatter format)
{
    return boost::regex_replace(text, re,
                                [&format](const boost::smatch& m) -> std::string { return format(m); });
}

// The same for page text, which must never make the decoding fail: a match
// whose replacement cannot be formed becomes the fallback.
template <typename Formatter>
std::string replaceMatchesOr(const std::string& text, const boost::regex& re, const char* fallback,
                             Formatter format)
{
    return replaceMatches(text, re,
                          [&format, fallback](const boost::smatch& m) -> std::string
                          {
                              // The try surrounds a single match, so one that fails costs only its
                              // own replacement and the rest of the text is still decoded.
                              try
                              {
                                  return format(m);
                              }
                              catch (...)
                              {
                                  return fallback;
                              }
                          });
}

// One UTF-16 code unit holding the low 16 bits of n.
std::wstring UIntToWstring(unsigned int n)
{
    // 8364 (0x20AC) fits and is kept; 65601 (0x10041) is cut to 0x41, "A".
    return std::wstring(1, static_cast<wchar_t>(n & 0xFFFF));
}

std::string unitToUtf8(unsigned int n)
{
    return utf16_to_utf8(UIntToWstring(n));
}

// Reads a 32-bit number the way a standard stream does: digits up to the first
// other character, and the largest value when it does not fit.
unsigned int streamNumber(const std::string& digits, std::ios_base& (*base)(std::ios_base&))
{
    std::istringstream in(digits);
    // The classic locale keeps digit grouping and other rules of a global locale out of the
    // parsing.
    in.imbue(std::locale::classic());
    unsigned int n = 0;
    in >> base >> n;
    return n;
}

const boost::regex& cookieExpression()
{
    // The name runs to the first "=" and the value to the next ";", which the match requires.
    // "sid=abc; Path=/" gives "sid" and "abc".
    static const boost::regex re("\\s*([^=]+)\\s*=\\s*([^;]*);");
    return re;
}

// A quoted empty value means "no value".
std::string trimCookie(const std::string& value)
{
    return value == "\"\"" ? std::string() : value;
}

} // namespace

// --- URLs, form and query text -------------------------------------------------

void RebuildUrl(std::string& url)
{
    // Query and fragment are not part of the path, and a "://" inside them
    // marks no scheme.
    const std::size_t queryStart = std::min(url.find_first_of("?#"), url.size());
    const std::size_t schemeEnd = url.find("://");
    const bool hasScheme = schemeEnd != std::string::npos && schemeEnd < queryStart;
    const std::size_t start = hasScheme ? schemeEnd + 3 : 0;
    const std::string remainder = url.substr(start, queryStart - start);
    if (remainder.empty())
        return;

    // Empty segments are kept, so double slashes and a trailing slash survive the join.
    std::vector<std::string> segments;
    boost::algorithm::split(segments, remainder, [](char c) { return c == '/'; });

    // After "://" the first segment is the host, which dot segments can never
    // reach; without it, a leading empty segment is the path's root.
    if (hasScheme && (segments.front() == "." || segments.front() == ".."))
        throw std::runtime_error("Can't build Url");
    std::vector<std::string> kept;
    for (const std::string& segment : segments)
    {
        if (segment == ".")
            continue;
        if (segment == "..")
        {
            // The host or the root's empty segment must not be popped: "/a/../../b" throws at the
            // second "..". A relative "a/../b" has neither, so "a" may go and "b" is left.
            const bool atRoot = kept.empty() || (kept.size() == 1 && (hasScheme || kept.front().empty()));
            if (atRoot)
                throw std::runtime_error("Can't build Url");
            kept.pop_back();
            continue;
        }
        kept.push_back(segment);
    }
    // The only write to url, made after all checks, so a throw leaves the caller's string as it
    // was.
    url = url.substr(0, start) + boost::algorithm::join(kept, "/") + url.substr(queryStart);
}

bool UrlHasParameters(const std::string& url)
{
    return url.find('?') != std::string::npos;
}

// Works byte by byte, so a UTF-8 "é" becomes "%C3%A9". A space becomes "%20", not "+".
std::string UrlEncode(const std::string& text)
{
    static const std::string unreserved = "-_.!'()*";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text)
    {
        // Without the unsigned step a negative char would be widened with its sign and print as
        // more than two hex digits, too many for the four-byte buffer.
        const unsigned char byte = static_cast<unsigned char>(c);
        // Plain ranges instead of isalnum, whose answer depends on the current locale.
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum || unreserved.find(c) != std::string::npos)
        {
            out += c;
        }
        else
        {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        }
    }
    return out;
}

std::string UrlDecode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        // Both digits must be there: "%41" becomes "A", while a "%4" at the end of the text is
        // copied as it stands.
        if (c == '%' && i + 2 < text.size())
        {
            const char pair[3] = {text[i + 1], text[i + 2], '\0'};
            out += static_cast<char>(std::strtol(pair, nullptr, 16) & 0xFF);
            i += 2;
        }
        else if (c == '+')
        {
            out += ' ';
        }
        else
        {
            out += c;
        }
    }
    return out;
}

// Splits first and decodes afterwards, so an encoded "%26" or "%3D" stays inside its value instead
// of cutting it. "a=1&b;c=x+y" gives ("a", "1"), ("b", "") and ("c", "x y"). Order and repeated
// names are kept, and a piece that splits into more than two parts adds nothing.
std::vector<std::pair<std::string, std::string>> DecodeParameters(const std::string& text)
{
    const std::string trimmed = boost::algorithm::trim_copy(text, std::locale());
    std::vector<std::string> pieces;
    boost::algorithm::split(pieces, trimmed, boost::algorithm::is_any_of("&;"));

    const auto decode = [](std::string part)
    {
        // Must come before the percent decoding, or a "+" written as "%2B" would turn into a space
        // as well.
        std::replace(part.begin(), part.end(), '+', ' ');
        return UrlDecode(part);
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& piece : pieces)
    {
        const std::vector<std::string> parts = Split(piece, '=');
        if (parts.size() == 1)
            pairs.emplace_back(decode(parts[0]), std::string());
        else if (parts.size() == 2)
            pairs.emplace_back(decode(parts[0]), decode(parts[1]));
    }
    return pairs;
}

// --- response headers ----------------------------------------------------------

std::string redirectLocation(const HttpHeaders& headers)
{
    return headers.GetHeader("location");
}

std::string GetHttpContentType(const HttpHeaders& headers)
{
    return headers.GetHeader("Content-Type");
}

bool GetChunkedEncoding(const HttpHeaders& headers)
{
    // Case is ignored in name and value, but the value must be the single word "chunked", with
    // nothing around it.
    return std::any_of(headers.items.begin(), headers.items.end(),
                       [](const HttpHeader& header)
                       {
                           return boost::algorithm::iequals(header.name, "Transfer-Encoding") &&
                                  boost::algorithm::iequals(header.value, "chunked");
                       });
}

// The largest 64-bit value stands for "length not given", which keeps it apart from a real length
// of 0. A header that is present but not a number makes lexical_cast throw, so callers must expect
// an exception.
std::uint64_t GetHttpContentSize(const HttpHeaders& headers)
{
    const HttpHeader* header = firstHeader(headers, "Content-Length");
    if (!header)
        return std::numeric_limits<std::uint64_t>::max();
    return boost::lexical_cast<std::uint64_t>(header->value);
}

// "bytes 0-499/1234" gives first 0, last 499 and total 1234. All three must be digits; a total of
// "*" does not match and gives a default range.
HttpContentRange ExtractHttpContentRange(const std::string& value)
{
    static const boost::regex re("\\s*bytes\\s*([\\d]+)-([\\d]+)/([\\d]+)");
    boost::smatch m;
    if (!boost::regex_search(value, m, re))
        return {};
    HttpContentRange range;
    // The pattern sets no limit on the number of digits, so a number too big for its field fails
    // here; a fresh range is returned rather than a half-filled one.
    if (!boost::conversion::try_lexical_convert(m.str(1), range.first) ||
        !boost::conversion::try_lexical_convert(m.str(2), range.last) ||
        !boost::conversion::try_lexical_convert(m.str(3), range.total))
        return {};
    range.valid = true;
    return range;
}

HttpContentRange GetHttpContentRange(const HttpHeaders& headers)
{
    const HttpHeader* header = firstHeader(headers, "Content-Range");
    return header ? ExtractHttpContentRange(header->value) : HttpContentRange();
}

// The name is everything from a line's start to the colon and may run over line ends, so the text
// must begin with a header, not a status line. Whitespace is required after the colon, and the
// value stops at the first line end.
std::vector<HttpHeader> ParseHttpHeaders(const std::string& text)
{
    static const boost::regex re("^([^:]+):\\s+(.+?)$");
    std::vector<HttpHeader> headers;
    for (boost::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
        headers.push_back(HttpHeader{(*it)[1].str(), (*it)[2].str()});
    return headers;
}

// --- cookies -------------------------------------------------------------------

HttpCookies ExtractHttpCookies(const std::string& text)
{
    // Walks all pairs of a cookie string: "a=1; b=2;" sets a to 1 and b to 2.
    HttpCookies jar;
    const boost::regex& re = cookieExpression();
    for (boost::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
        jar.SetCookie((*it)[1].str(), trimCookie((*it)[2].str()));
    return jar;
}

// Takes only the first pair, since what follows in a Set-Cookie value are attributes such as Path.
// No match gives two empty strings, which callers can tell from a deletion by the empty name.
std::pair<std::string, std::string> ExtractHttpCookie(const std::string& setCookie)
{
    boost::smatch m;
    if (!boost::regex_search(setCookie, m, cookieExpression()))
        return {};
    return {m.str(1), trimCookie(m.str(2))};
}

// Adds to the jar it is given without clearing it first, so cookies from earlier responses stay
// unless a header here changes them.
void ParseHttpCookies(const HttpHeaders& headers, HttpCookies& jar)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const HttpHeader& header : headers.items)
        if (boost::algorithm::iequals(header.name, "Set-Cookie"))
            pairs.push_back(ExtractHttpCookie(header.value));
    // Shortest value first: deletions go before values, and of two values for
    // one name the longer wins.
    std::sort(pairs.begin(), pairs.end(),
              [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
    // With "sid=abc;" followed by "sid=;" in the headers, the empty value is applied first and
    // "abc" second, whatever the header order was.
    for (const auto& pair : pairs)
        jar.SetCookie(pair.first, pair.second);
}

HttpCookies ParseHttpCookies(const HttpHeaders& headers)
{
    HttpCookies jar;
    ParseHttpCookies(headers, jar);
    return jar;
}

bool isSslShortRead(const boost::system::error_code& error)
{
    if (error == boost::asio::ssl::error::stream_truncated)
        return true;
    // OpenSSL 3 reports a close without close-notify as this reason of the
    // SSL library; the error's category does not matter.
    const unsigned long code = static_cast<unsigned long>(static_cast<unsigned int>(error.value()));
    // Reason numbers are only unique within one library, so both parts must match. The value
    // passed through unsigned int above so that a set top bit is not spread over a 64-bit unsigned
    // long.
    return ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

// --- text from web pages -------------------------------------------------------

std::string ReplaceXmlEsc(const std::string& text)
{
    std::string out = text;
    // Being first, this lets later steps see what it produces: "&amp;lt;" becomes "&lt;" and then
    // "<".
    boost::algorithm::replace_all(out, "&amp;", "&");
    boost::algorithm::replace_all(out, "&lt;", "<");
    boost::algorithm::replace_all(out, "&gt;", ">");
    boost::algorithm::replace_all(out, "&apos;", "'");
    boost::algorithm::replace_all(out, "&quot;", "\"");
    return out;
}

// Each code becomes one raw byte, not UTF-8: "&#65;" gives "A" and "&#233;" gives the byte 0xE9.
// There is no fallback here, so a number beyond 32 signed bits throws out to the caller.
std::string ReplaceHtmlCodes(const std::string& text)
{
    static const boost::regex re("&#([\\d]+);");
    return replaceMatches(
        text, re,
        [](const boost::smatch& m)
        { return std::string(1, static_cast<char>(boost::lexical_cast<std::int32_t>(m.str(1)) & 0xFF)); });
}

// Decodes decimal, hexadecimal and named entities to UTF-8: "&#8364;", "&#x20AC;" and "&euro;" all
// lead to the same character. The three groups of the pattern exclude each other, so the group
// that matched tells which form it was.
std::string ReplaceHtmlSpecialChars(const std::string& text)
{
    static const boost::regex re("&(?:#([0-9]+)|(?:#0{0,1}x([0-9abcdefABCDEF]+))|([a-zA-Z]+));");
    return replaceMatchesOr(text, re, "X",
                            [](const boost::smatch& m) -> std::string
                            {
                                if (m[1].matched)
                                    return unitToUtf8(streamNumber(m.str(1), std::dec));
                                // The hex reader accepts a "0x" prefix, so adding it does not
                                // change the number.
                                if (m[2].matched)
                                    return unitToUtf8(streamNumber("0x" + m.str(2), std::hex));
                                if (m[3].matched)
                                {
                                    static const std::pair<const char*, unsigned int> names[] = {
                                        {"quot", 34}, {"amp", 38}, {"lt", 60}, {"gt", 62}, {"euro", 8364}};
                                    // Lower-casing lets "&AMP;" match too; the classic locale
                                    // keeps the result independent of the user's language.
                                    const std::string name =
                                        boost::algorithm::to_lower_copy(m.str(3), std::locale::classic());
                                    // A name missing from the table, such as "nbsp", keeps this
                                    // value and gives the same "X" as a failed conversion.
                                    unsigned int code = 'X';
                                    for (const auto& entry : names)
                                        if (name == entry.first)
                                            code = entry.second;
                                    return unitToUtf8(code);
                                }
                                return "X";
                            });
}

void ReplaceHtmlSpecialCharsInPlace(std::string& text)
{
    text = ReplaceHtmlSpecialChars(text);
}

// Each \xNN is converted by itself as a character number, not as a raw byte: \x41 gives "A", and
// \xE9 gives "é" as two UTF-8 bytes. A match that cannot be converted is removed.
std::string ReplaceSlashSpecialChars(const std::string& text)
{
    static const boost::regex re("\\\\x([0-9abcdefABCDEF]{2})");
    return replaceMatchesOr(text, re, "",
                            [](const boost::smatch& m) -> std::string {
                                return m[1].matched ? unitToUtf8(streamNumber(m.str(1), std::hex))
                                                    : std::string();
                            });
}

// Undoes the escapes of backslash, slash, double quote and n in a single pass; others, such as \t,
// stay as they are. Because replacements are not scanned again, two backslashes followed by n
// become one backslash and an n, not a line break.
std::string ReplaceSlashEscaping(const std::string& text)
{
    static const boost::regex re("\\\\([\\\\/\"n])");
    return replaceMatchesOr(text, re, "",
                            [](const boost::smatch& m) -> std::string
                            {
                                const char c = m.str(1)[0];
                                return std::string(1, c == 'n' ? '\n' : c);
                            });
}

std::string ReplaceUCodes(const std::string& text)
{
    // The qualification is essential here and in the two functions below: an unqualified call
    // would find the function itself and recurse without end.
    return velquor::ReplaceUCodes(text);
}
std::string ReplaceUCodes4(const std::string& text)
{
    return velquor::ReplaceUCodes4(text);
}
std::string ReplaceUCodes6(const std::string& text)
{
    return velquor::ReplaceUCodes6(text);
}

} // namespace http
} // namespace velquor
