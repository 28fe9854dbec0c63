/*
 * These tests fix the exact behaviour of the HTTP text helpers: URL clean-up and percent coding,
 * readers for reply headers, cookie extraction and merging, detection of a TLS stream cut short,
 * and decoding of escapes found in page text. Nearly all are tables of input and expected output,
 * including odd input whose result callers may depend on. Headers are built by headersOf, and
 * cookie jars are compared through sorted, so jar order does not matter. The tests share only
 * constant strings and helpers without state.
 */
#include <velquor/http/HttpUtils.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace
{

using namespace velquor::http;

// Writes the items directly, so the readers see the names, repeats and order just as a test gives
// them.
HttpHeaders headersOf(std::vector<HttpHeader> items)
{
    HttpHeaders headers;
    headers.items = std::move(items);
    return headers;
}

// Copies the jar into an ordered map, which makes comparisons independent of the order in which
// the jar keeps its values.
std::map<std::string, std::string> sorted(const HttpCookies& jar)
{
    return std::map<std::string, std::string>(jar.values.begin(), jar.values.end());
}

// The UTF-8 bytes are spelled out so that the expected text does not depend on the encoding of the
// source file.
const std::string eAcute = "\xC3\xA9";
const std::string euro = "\xE2\x82\xAC";

// --- URLs ------------------------------------------------------------------------

TEST(RebuildUrl, RemovesDotSegmentsOfThePathOnly)
{
    struct Case
    {
        std::string url;
        std::string expected; // empty: throws and leaves the URL as it was
    };
    // Each ".." removes the segment before it: "/a/b/../../c" drops b, then a, and leaves "/c". A
    // closing slash survives only if the input had one, and an empty segment, as in "//a/../b", is
    // kept. Only a "://" at the front marks a scheme, so one later in the path or in the query has
    // no such effect.
    const Case cases[] = {
        {"scheme://host/a/./b/../c/", "scheme://host/a/c/"},
        {"http://host/a/b/../../c", "http://host/c"},
        {"http://host/a/..", "http://host"},
        {"http://host/a/../", "http://host/"},
        {"http://host/a/b/.", "http://host/a/b"},
        {"http://host//a/../b", "http://host//b"},
        {"http://host", "http://host"},
        {"scheme://", "scheme://"},
        {"http://host/a/../b?next=/x/../y#top/..", "http://host/b?next=/x/../y#top/.."},
        {"http://host?next=/../y", "http://host?next=/../y"},
        {"http://host/a://b/../c", "http://host/a://c"},
        {"p/../q?next=http://x/../y", "q?next=http://x/../y"},
        {"a/../b", "b"},
        {"/a/./b/../c", "/a/c"},
        // A ".." can never take the host away.
        {"scheme://host/../x", ""},
        {"http://host/a/../../c", ""},
        {"scheme://../x", ""},
        {"scheme://./x", ""},
        {"http:///../x", ""},
        {"/../x", ""},
        {"./../x", ""},
        {"a/../../b", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        std::string url = c.url;
        if (c.expected.empty())
        {
            // A try block is used instead of EXPECT_THROW because the message has to be checked
            // too.
            try
            {
                RebuildUrl(url);
                ADD_FAILURE() << "no exception, got " << url;
            }
            catch (const std::exception& e)
            {
                EXPECT_STREQ("Can't build Url", e.what());
            }
            // RebuildUrl edits its argument in place, so a failure must leave the caller's string
            // whole and not half rewritten.
            EXPECT_EQ(c.url, url);
        }
        else
        {
            RebuildUrl(url);
            EXPECT_EQ(c.expected, url);
        }
    }
}

TEST(UrlEncoding, EncodeAndDecodeCases)
{
    struct Case
    {
        std::string plain;
        std::string encoded;
    };
    // Space becomes %20 and never "+", and "~" is encoded although many encoders leave it alone.
    // The string with the NUL byte needs its explicit length.
    const Case encodeCases[] = {
        {"a b~c", "a%20b%7Ec"},
        {eAcute, "%C3%A9"},
        {"!'()*-._AZaz09", "!'()*-._AZaz09"},
        {"a+b&c=d/e?f%", "a%2Bb%26c%3Dd%2Fe%3Ff%25"},
        {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
        {"", ""},
    };
    for (const Case& c : encodeCases)
    {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(c.encoded, UrlEncode(c.plain));
    }

    // Here "+" gives a space, and a "%" with fewer than two characters after it is copied as it
    // stands. With two characters present a conversion always takes place: "%zz" has no digits, so
    // it yields 0, a NUL byte.
    const Case decodeCases[] = {
        {"A %4", "%41+%4"},
        {std::string(1, '\0'), "%zz"},
        {"%", "%"},
        {"100%", "100%"},
        {"x%4", "x%4"},
        {"\t", "% 9"},   // strtol skips leading white space
        {"\xFF", "%-1"}, // and takes a sign; the low byte is kept
        {"\x04"
         "z",
         "%4gz"}, // conversion stops at the first non-digit
        {"a+b", "a%2Bb"},
        {eAcute, "%c3%a9"},
    };
    for (const Case& c : decodeCases)
    {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(c.plain, UrlDecode(c.encoded));
    }

    std::string everyByte;
    // The counter is an int because an eight-bit type could not reach 256 and the loop would not
    // end.
    for (int b = 0; b < 256; ++b)
        everyByte += static_cast<char>(b);
    // The round trip depends on the encoder writing "+" as %2B, since the decoder would turn a
    // bare "+" into a space.
    EXPECT_EQ(everyByte, UrlDecode(UrlEncode(everyByte)));
}

TEST(UrlEncoding, DecodeParameters)
{
    // A vector of pairs, not a map, because the order and the repeats of parameters are part of
    // the result.
    typedef std::vector<std::pair<std::string, std::string>> Pairs;
    struct Case
    {
        std::string text;
        Pairs expected;
    };
    // In the first row "c=x=y" is dropped for its second "=", and ";" separates like "&". Outer
    // blanks are trimmed before decoding: "d=%2B+ " loses its last blank, and then "%2B+" becomes
    // a plus and a space. Empty text and an empty piece between two separators each yield a pair
    // of empty strings.
    const Case cases[] = {
        {"  a=1&b&c=x=y;d=%2B+ ", {{"a", "1"}, {"b", ""}, {"d", "+ "}}},
        {"", {{"", ""}}},
        {"a=1&&a=2", {{"a", "1"}, {"", ""}, {"a", "2"}}},
        {"q=caf%C3%A9+au+lait&x= y ", {{"q", "caf" + eAcute + " au lait"}, {"x", " y"}}},
        {"b=2;a=1", {{"b", "2"}, {"a", "1"}}},
        {"=v&n=", {{"", "v"}, {"n", ""}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.expected, DecodeParameters(c.text));
    }
    EXPECT_TRUE(UrlHasParameters("http://h/p?x"));
    EXPECT_FALSE(UrlHasParameters("http://h/p"));
}

// --- response headers ------------------------------------------------------------

TEST(HeaderReaders, FindHeadersByTheirWholeName)
{
    // "Location2" comes first so that a match by prefix would return "/wrong"; of the two real
    // entries the first one wins.
    const HttpHeaders headers = headersOf({{"Location2", "/wrong"},
                                           {"LOCATION", "/right"},
                                           {"location", "/second"},
                                           {"content-type", "text/html; charset=utf-8"}});
    EXPECT_EQ("/right", redirectLocation(headers));
    EXPECT_EQ("text/html; charset=utf-8", GetHttpContentType(headers));
    EXPECT_EQ("", redirectLocation(headersOf({{"Location2", "/x"}, {"", "/y"}})));
    EXPECT_EQ("", GetHttpContentType(HttpHeaders()));
}

TEST(HeaderReaders, ChunkedEncoding)
{
    struct Case
    {
        const char* name;
        std::vector<HttpHeader> items;
        bool chunked;
    };
    // Every Transfer-Encoding entry is looked at, not just the first, but its value must be
    // "chunked" as a whole, in any case.
    const Case cases[] = {
        {"second header counts", {{"Transfer-Encoding", "gzip"}, {"transfer-encoding", "CHUNKED"}}, true},
        {"plain", {{"Transfer-Encoding", "chunked"}}, true},
        {"a list is not enough", {{"Transfer-Encoding", "gzip, chunked"}}, false},
        {"other header", {{"Transfer-Encodings", "chunked"}}, false},
        {"none", {}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.chunked, GetChunkedEncoding(headersOf(c.items)));
    }
}

TEST(HeaderReaders, ContentLength)
{
    // The largest 64-bit value stands for "no length known".
    const std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
    struct Case
    {
        std::vector<HttpHeader> items;
        std::uint64_t size;
    };
    // The first entry counts, so 0 followed by 5 gives 0. "-1" is accepted and wraps to the
    // largest value, which makes it equal to the result for a missing header, as does that number
    // written out in full.
    const Case cases[] = {
        {{}, none},
        {{{"content-length", "10"}}, 10},
        {{{"Content-Length", "0"}, {"Content-Length", "5"}}, 0},
        {{{"Content-Length", "18446744073709551615"}}, none},
        {{{"Content-Length", "+7"}}, 7},
        {{{"Content-Length", "-1"}}, none},
        {{{"Content-Lengths", "3"}}, none},
    };
    for (const Case& c : cases)
    {
        // front() may not be called on an empty vector, so the row without headers needs a text of
        // its own.
        SCOPED_TRACE(c.items.empty() ? "no header" : c.items.front().value);
        EXPECT_EQ(c.size, GetHttpContentSize(headersOf(c.items)));
    }
    // The whole value has to convert, so a single trailing blank is enough to throw;
    // 18446744073709551616 is one more than 64 bits can hold. Callers must be ready for this
    // exception.
    for (const char* bad : {"abc", "", " ", "18446744073709551616", "10 "})
    {
        SCOPED_TRACE(bad);
        EXPECT_THROW(GetHttpContentSize(headersOf({{"Content-Length", bad}})), boost::bad_lexical_cast);
    }
}

TEST(HeaderReaders, ContentRange)
{
    struct Case
    {
        std::string value;
        HttpContentRange expected;
    };
    // The lower-case word "bytes" may stand later in the value, with or without a blank before the
    // numbers, and text after the total is ignored. An unknown range or total, or a number too
    // large for 64 bits, gives a default range instead of an exception.
    const Case cases[] = {
        {"bytes 0-99/1000", {0, 99, 1000, true}},
        {"  bytes 100-199/200", {100, 199, 200, true}},
        {"Bytes: bytes5-9/10 trailing", {5, 9, 10, true}},
        {"bytes 0-18446744073709551615/18446744073709551615",
         {0, 18446744073709551615ull, 18446744073709551615ull, true}},
        {"bytes */1000", {}},
        {"bytes 0-99/*", {}},
        {"bytes 0-99/18446744073709551616", {}},
        {"BYTES 0-99/1000", {}},
        {"", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        const HttpContentRange range = ExtractHttpContentRange(c.value);
        // The fields are compared one at a time, so a failure shows which of them is wrong.
        EXPECT_EQ(c.expected.first, range.first);
        EXPECT_EQ(c.expected.last, range.last);
        EXPECT_EQ(c.expected.total, range.total);
        EXPECT_EQ(c.expected.valid, range.valid);
    }

    const HttpContentRange fromHeaders = GetHttpContentRange(
        headersOf({{"Content-Range-X", "bytes 1-2/3"}, {"content-range", "bytes 4-5/6"}}));
    EXPECT_TRUE(fromHeaders.valid);
    EXPECT_EQ(4u, fromHeaders.first);
    EXPECT_FALSE(GetHttpContentRange(HttpHeaders()).valid);
}

TEST(HeaderReaders, ParseHeaderBlock)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // A line counts only if a blank follows its colon, so "A:1" is skipped without stopping the
    // parse. Blanks before the value are dropped, while those inside it and around the name stay.
    // Repeated names keep their order.
    const Case cases[] = {
        {"reply header",
         "Content-Type: text/html\r\nSet-Cookie: a=1; Path=/\r\nSet-Cookie: b=2\r\n\r\n",
         {{"Content-Type", "text/html"}, {"Set-Cookie", "a=1; Path=/"}, {"Set-Cookie", "b=2"}}},
        {"no blank after the colon", "A:1\nB: 2\n", {{"B", "2"}}},
        {"value keeps inner blanks", "X-A:   b  c\n", {{"X-A", "b  c"}}},
        {"name is not trimmed", "  Name : v\n", {{"  Name ", "v"}}},
        {"empty", "", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> parsed;
        // Pairs already have a comparison, so the check needs none for HttpHeader.
        for (const HttpHeader& header : ParseHttpHeaders(c.text))
            parsed.emplace_back(header.name, header.value);
        EXPECT_EQ(c.expected, parsed);
    }
}

// --- cookies ---------------------------------------------------------------------

TEST(Cookies, ExtractFromText)
{
    typedef std::map<std::string, std::string> Jar;
    struct Case
    {
        std::string text;
        Jar expected;
    };
    // A pair counts only when a ";" ends it. An empty value, bare or as a pair of quotes, removes
    // what was set before: "a=1;a=;" leaves nothing. Quotes around other text stay part of the
    // value, and attributes such as path are taken for cookies as well.
    const Case cases[] = {
        {"a=1; b=2; c=3", {{"a", "1"}, {"b", "2"}}}, // c has no ";"
        {"a=1;a=2;", {{"a", "2"}}},
        {"a=1;a=;", {}},
        {"a=\"\";b=\"x\";", {{"b", "\"x\""}}},
        {"sid=abc=def; path=/;", {{"sid", "abc=def"}, {"path", "/"}}},
        {"no pairs here", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.expected, sorted(ExtractHttpCookies(c.text)));
    }

    typedef std::pair<std::string, std::string> Pair;
    EXPECT_EQ(Pair("sessionid", "x1"), ExtractHttpCookie("sessionid=x1; Domain=.example.com; HttpOnly"));
    // An empty value still comes back with its name, which is how a caller can tell a deletion
    // from the empty pair that means no cookie was found.
    EXPECT_EQ(Pair("csrf", ""), ExtractHttpCookie("csrf=\"\"; Max-Age=0;"));
    EXPECT_EQ(Pair(), ExtractHttpCookie("a=1"));
}

TEST(Cookies, MergeReplyIntoJar)
{
    typedef std::map<std::string, std::string> Jar;
    struct Case
    {
        const char* name;
        std::vector<HttpHeader> items;
        Jar expected;
    };
    // Within one reply a set beats a deletion whichever comes first, and of two sets the longer
    // value wins: "long" stays although "s" comes later. A deletion with no set beside it removes
    // the cookie from the jar, as the quoted empty value does with k.
    const Case cases[] = {
        {"set, then deleted",
         {{"Set-Cookie", "a=1; Path=/"}, {"Set-Cookie", "a=; Path=/"}},
         {{"a", "1"}, {"k", "keep"}}},
        {"deleted, then set",
         {{"Set-Cookie", "a=; Path=/"}, {"set-cookie", "a=1; Path=/"}},
         {{"a", "1"}, {"k", "keep"}}},
        {"set twice: longer wins",
         {{"Set-Cookie", "a=long; x"}, {"Set-Cookie", "a=s; x"}},
         {{"a", "long"}, {"k", "keep"}}},
        {"quoted empty deletes", {{"Set-Cookie", "k=\"\"; Max-Age=0"}}, {}},
        {"no semicolon changes nothing", {{"Set-Cookie", "a=1"}, {"Set-Cookie", "k="}}, {{"k", "keep"}}},
        {"other headers ignored", {{"Set-Cookie2", "a=1;"}, {"Cookie", "b=2;"}}, {{"k", "keep"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HttpCookies jar;
        // The jar starts with one cookie, so each row also shows whether the merge leaves
        // unrelated entries alone.
        jar.SetCookie("k", "keep");
        ParseHttpCookies(headersOf(c.items), jar);
        EXPECT_EQ(c.expected, sorted(jar));
    }

    EXPECT_EQ((Jar{{"a", "1"}}), sorted(ParseHttpCookies(headersOf({{"Set-Cookie", "a=1;"}}))));
}

TEST(TlsShortRead, RecognisesTheTruncatedStream)
{
    const auto& ssl = boost::asio::error::get_ssl_category();
    struct Case
    {
        const char* name;
        boost::system::error_code error;
        bool shortRead;
    };
    // A short read comes in two forms: Asio's own stream_truncated, or an OpenSSL error packed
    // into the code's value. For the packed form both library and reason must match, because
    // reason numbers are only meaningful within their library; the EVP row repeats the reason
    // number and must be refused. A plain end of file does not count.
    const Case cases[] = {
        {"stream truncated", boost::asio::ssl::error::stream_truncated, true},
        {"unexpected eof",
         {static_cast<int>(ERR_PACK(ERR_LIB_SSL, 0, SSL_R_UNEXPECTED_EOF_WHILE_READING)), ssl},
         true},
        {"other SSL reason",
         {static_cast<int>(ERR_PACK(ERR_LIB_SSL, 0, SSL_R_BAD_PACKET_LENGTH)), ssl},
         false},
        {"same reason, other library",
         {static_cast<int>(ERR_PACK(ERR_LIB_EVP, 0, SSL_R_UNEXPECTED_EOF_WHILE_READING)), ssl},
         false},
        {"end of file", boost::asio::error::eof, false},
        {"success", {}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.shortRead, isSslShortRead(c.error));
    }
}

// --- text from web pages -----------------------------------------------------------

struct TextCase
{
    std::string input;
    std::string expected;
};

// Takes a plain function pointer, so a decoder fits only if it has exactly this signature, without
// extra defaulted parameters.
void expectAll(std::string (*decode)(const std::string&), std::initializer_list<TextCase> cases)
{
    for (const TextCase& c : cases)
    {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(c.expected, decode(c.input));
    }
}

TEST(PageText, XmlEntities)
{
    // "&amp;" is replaced ahead of the other names, so its result is decoded again: "&amp;quot;"
    // becomes "&quot;" and then a quote. Names match in lower case only, and numeric codes are
    // left alone.
    expectAll(ReplaceXmlEsc, {
                                 {"&amp;quot;", "\""},
                                 {"&amp;lt;", "<"},
                                 {"a &lt;b&gt; &apos;c&apos; &quot;d&quot;", "a <b> 'c' \"d\""},
                                 {"&nbsp;&#65;", "&nbsp;&#65;"},
                                 {"&AMP;", "&AMP;"},
                             });
}

TEST(PageText, HtmlCodesGiveOneByte)
{
    // The number is cut to its low byte: 321 is 0x141, which leaves 0x41, "A". Hexadecimal codes
    // pass through unchanged.
    expectAll(ReplaceHtmlCodes, {
                                    {"&#65;&#66;", "AB"},
                                    {"&#233;", "\xE9"},
                                    {"&#321;", "A"}, // 321 & 0xFF
                                    {"&#x41;", "&#x41;"},
                                    {"&#2147483647;", "\xFF"},
                                });
    // One more than the largest 32-bit signed int no longer converts, so the call throws instead
    // of cutting the number down.
    EXPECT_THROW(ReplaceHtmlCodes("&#2147483648;"), boost::bad_lexical_cast);
}

TEST(PageText, HtmlSpecialCharsGiveUtf8)
{
    // Text is decoded once, unlike in ReplaceXmlEsc, so "&amp;lt;" stops at "&lt;". 65601 is
    // 0x10041, whose low 16 bits are 0x41, "A". Hexadecimal codes need a lower-case x with at most
    // one zero before it.
    expectAll(ReplaceHtmlSpecialChars, {
                                           {"&#233;", eAcute},
                                           {"&#xE9;", eAcute},
                                           {"&#0xe9;", eAcute},
                                           {"&#X41;", "&#X41;"},
                                           {"&#00x41;", "&#00x41;"},
                                           {"&QUOT;&amp;&lt;&gt;", "\"&<>"},
                                           {"&euro;", euro},
                                           {"&nbsp;", "X"},
                                           {"&#65601;", "A"}, // only the low 16 bits count
                                           {"&#xD800;", ""},  // a lone surrogate converts to nothing
                                           {"&amp;lt;", "&lt;"},
                                           {"a&#66;c &;", "aBc &;"},
                                       });
    std::string text = "caf&#233; &euro;5";
    ReplaceHtmlSpecialCharsInPlace(text);
    EXPECT_EQ("caf" + eAcute + " " + euro + "5", text);
}

TEST(PageText, BackslashEscapes)
{
    // The C++ literal doubles each backslash, so the first input is the four characters \x41.
    // Exactly two hex digits are needed, and they name a character rather than a byte: \xe9
    // becomes the two UTF-8 bytes of é.
    expectAll(ReplaceSlashSpecialChars, {
                                            {"\\x41", "A"},
                                            {"\\xe9", eAcute},
                                            {"\\xE9\\x20!", eAcute + " !"},
                                            {"\\x4", "\\x4"},
                                            {"\\X41", "\\X41"},
                                        });
    expectAll(ReplaceSlashEscaping, {
                                        {"a\\\\b", "a\\b"},
                                        {"http:\\/\\/h\\/p", "http://h/p"},
                                        {"say \\\"hi\\\"", "say \"hi\""},
                                        {"1\\n2", "1\n2"},
                                        {"\\t\\u0041", "\\t\\u0041"},
                                        {"\\\\n", "\\n"},
                                    });
}

} // namespace
