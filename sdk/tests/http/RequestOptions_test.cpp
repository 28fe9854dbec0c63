/*
 * Checks a store of request options that keeps its values as text in a property tree whose keys
 * ignore case. Typed setters turn a value into text, and typed getters turn it back or fall back
 * to a default. Dots in a key separate levels of the tree, and headers lie under "additional",
 * which only addHeader may fill. Reserved names are refused by the setters but can still be put
 * into the tree directly through options().
 */
#include "velquor/http/RequestOptions.h"

#include <functional>
#include <locale>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <boost/algorithm/string/compare.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

namespace velquor
{
namespace http
{
namespace
{

using boost::beast::http::verb;

// Reads the headers straight from the tree, in the order in which they are stored and with
// repeats. Before the first addHeader there is no "additional" node, and the result is empty.
std::vector<std::pair<std::string, std::string>> headersOf(const RequestOptions& options)
{
    std::vector<std::pair<std::string, std::string>> headers;
    if (const auto additional = options.options().get_child_optional("additional"))
    {
        for (const auto& child : *additional)
            headers.emplace_back(child.first, child.second.data());
    }
    return headers;
}

// There are two kinds of refusal: a reserved or dotted name gives a std::logic_error with a fixed
// text, while CR, LF or NUL where it isn't allowed gives a std::invalid_argument.
TEST(RequestOptions, ReservedNamesAreRefused)
{
    struct Case
    {
        const char* name;
        // Each row makes its own call, so the type of the value picks the setOption overload; the
        // reserved rows cover text, bool and unsigned.
        std::function<void(RequestOptions&)> call;
        const char* message; // std::logic_error text; null: std::invalid_argument
    };
    // Names are matched without regard to case, but the message repeats the caller's spelling, as
    // in "reserved option HOST". A dot in a header name is refused because the tree would take
    // "X.Y" as a child Y below X.
    const Case cases[] = {
        {"host", [](RequestOptions& o) { o.setOption("host", "example.test"); }, "reserved option host"},
        {"HOST", [](RequestOptions& o) { o.setOption("HOST", "example.test"); }, "reserved option HOST"},
        {"Scheme", [](RequestOptions& o) { o.setOption("Scheme", true); }, "reserved option Scheme"},
        {"service", [](RequestOptions& o) { o.setOption("service", 443u); }, "reserved option service"},
        {"target", [](RequestOptions& o) { o.setOption("target", "/"); }, "reserved option target"},
        {"original_url", [](RequestOptions& o) { o.setOption("original_url", std::string("x")); },
         "reserved option original_url"},
        // Headers only go in through addHeader, which checks them.
        {"header subtree", [](RequestOptions& o) { o.setOption("Additional.Connection", "close"); },
         "reserved option Additional.Connection"},
        {"header subtree root", [](RequestOptions& o) { o.setOption("additional", "x"); },
         "reserved option additional"},
        {"dotted header", [](RequestOptions& o) { o.addHeader("X.Y", "1"); },
         "header name shouldn't contain dots"},
        {"Content-Length", [](RequestOptions& o) { o.addHeader("Content-Length", "1"); },
         "unexpected header Content-Length"},
        {"UPGRADE", [](RequestOptions& o) { o.addHeader("UPGRADE", "h2c"); }, "unexpected header UPGRADE"},
        {"connection", [](RequestOptions& o) { o.addHeader("connection", "close"); },
         "unexpected header connection"},
        {"Proxy-Connection", [](RequestOptions& o) { o.addHeader("Proxy-Connection", "x"); },
         "unexpected header Proxy-Connection"},
        {"Transfer-Encoding", [](RequestOptions& o) { o.addHeader("Transfer-Encoding", "chunked"); },
         "unexpected header Transfer-Encoding"},
        {"CR LF in a header value", [](RequestOptions& o) { o.addHeader("X-A", "1\r\nX-Injected: 1"); },
         nullptr},
        {"LF in a header name", [](RequestOptions& o) { o.addHeader("X-A\nX-B", "1"); }, nullptr},
        {"NUL in a header value", [](RequestOptions& o) { o.addHeader("X-A", std::string("1\0", 2)); },
         nullptr},
        {"CR LF in the content type",
         [](RequestOptions& o) { o.setOption("content_type", "text/plain\r\nX: 1"); }, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RequestOptions options;
        try
        {
            c.call(options);
            ADD_FAILURE() << "no exception";
        }
        catch (const std::invalid_argument& e)
        {
            // std::invalid_argument derives from std::logic_error, so its handler has to come
            // first; otherwise these rows would land in the other one, where a null message fails.
            EXPECT_EQ(c.message, nullptr) << e.what();
        }
        catch (const std::logic_error& e)
        {
            ASSERT_NE(c.message, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.message);
        }
        // The check comes before any change to the tree: a refused header doesn't even leave an
        // empty "additional" node.
        EXPECT_TRUE(options.options().empty()) << "nothing was written";
    }
}

TEST(RequestOptions, ReservedSetsIgnoreCase)
{
    // Whole names are compared, so "hosts" below isn't reserved. Neither is "additional" as far as
    // this function goes, although setOption refuses it: that is a separate check.
    for (const char* name : {"scheme", "HOST", "Service", "target", "Original_URL"})
        EXPECT_TRUE(RequestOptions::isReservedOption(name)) << name;
    for (const char* name : {"method", "hosts", "additional", "proxy.address"})
        EXPECT_FALSE(RequestOptions::isReservedOption(name)) << name;
    // Headers have a set of their own. "Host" is reserved as an option but not as a header, and
    // "connections" shows again that a prefix doesn't match.
    for (const char* name :
         {"Connection", "proxy-connection", "CONTENT-LENGTH", "Transfer-Encoding", "upgrade"})
        EXPECT_TRUE(RequestOptions::isReservedHeader(name)) << name;
    for (const char* name : {"Cookie", "content-type", "connections", "Host"})
        EXPECT_FALSE(RequestOptions::isReservedHeader(name)) << name;
}

// addHeader appends where setOption replaces: the second Cookie is kept beside the first and after
// the header that was added between them.
TEST(RequestOptions, HeadersAreKeptInCallOrderWithRepeats)
{
    RequestOptions options;
    options.addHeader("Cookie", "a=1");
    options.addHeader("X-Requested-With", "XMLHttpRequest");
    options.addHeader("Cookie", "b=2");
    EXPECT_EQ(headersOf(options),
              (std::vector<std::pair<std::string, std::string>>{
                  {"Cookie", "a=1"}, {"X-Requested-With", "XMLHttpRequest"}, {"Cookie", "b=2"}}));
}

TEST(RequestOptions, ValuesAreWrittenAsTextAndReadBack)
{
    struct Case
    {
        const char* name;
        std::function<void(RequestOptions&)> write;
        std::string text;
    };
    // Enumerations are stored as their numbers, so Socks5 and verb::head both read "3", and only
    // the key tells what is meant. 4294967295 is the largest 32-bit unsigned value. The content
    // string is built with a length of 5 because a plain literal would end at its NUL.
    const Case cases[] = {
        {"keep_alive", [](RequestOptions& o) { o.setOption("keep_alive", true); }, "true"},
        {"interruptOnHeaders", [](RequestOptions& o) { o.setOption("interruptOnHeaders", false); }, "false"},
        {"max_redirects", [](RequestOptions& o) { o.setOption("max_redirects", 4294967295u); }, "4294967295"},
        {"interruptOnFinishRange",
         [](RequestOptions& o) { o.setOption("interruptOnFinishRange", std::int64_t(-5)); }, "-5"},
        {"proxy.type", [](RequestOptions& o) { o.setOption("proxy.type", ProxyType::Socks5); }, "3"},
        {"method", [](RequestOptions& o) { o.setOption("method", verb::head); }, "3"},
        {"content_type", [](RequestOptions& o) { o.setOption("content_type", "application/json"); },
         "application/json"},
        // The body may hold anything.
        {"content", [](RequestOptions& o) { o.setOption("content", std::string("a\0\r\nb", 5)); },
         std::string("a\0\r\nb", 5)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RequestOptions options;
        c.write(options);
        // Without a default, getOption returns the stored text as it is.
        EXPECT_EQ(options.getOption(c.name), c.text);
    }

    RequestOptions options;
    options.setOption("proxy.type", ProxyType::Socks4);
    options.setOption("method", verb::post);
    options.setOption("max_redirects", 4294967295u);
    // Two to the power of 40 doesn't fit 32 bits, so narrowing on the way in or out would show.
    options.setOption("interruptOnFinishRange", std::int64_t(1) << 40);
    // Each default differs from the stored value, so a read that fell back to it would fail the
    // test.
    EXPECT_EQ(options.getOption("proxy.type", ProxyType::Direct), ProxyType::Socks4);
    EXPECT_EQ(options.getOption("method", verb::get), verb::post);
    EXPECT_EQ(options.getOption("max_redirects", 0u), 4294967295u);
    EXPECT_EQ(options.getOption("interruptOnFinishRange", std::int64_t(0)), std::int64_t(1) << 40);
}

TEST(RequestOptions, TypedReadsOfText)
{
    struct Case
    {
        const char* text;
        bool asBool;      // default false
        unsigned asCount; // default 7
    };
    // Text that can't be read as the wanted type gives the default, and the whole text must fit:
    // "12x" gives 7, not 12, and "-1" gives 7 instead of wrapping round to a huge count. "0" is a
    // valid count and gives 0. As a bool, "true" and "1" are true; with false as the default,
    // "yes" looks the same as "false".
    const Case cases[] = {
        {"true", true, 7}, {"1", true, 1},   {"false", false, 7}, {"0", false, 0},
        {"yes", false, 7}, {"-1", false, 7}, {"12x", false, 7},   {"", false, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        RequestOptions options;
        options.setOption("value", c.text);
        EXPECT_EQ(options.getOption("value", false), c.asBool);
        EXPECT_EQ(options.getOption("value", 7u), c.asCount);
    }
}

TEST(RequestOptions, AbsentOptions)
{
    RequestOptions options;
    // Reading without a default throws for an absent option; the overloads with a default return
    // it, whatever its type.
    EXPECT_THROW(options.getOption("max_redirects"), boost::property_tree::ptree_bad_path);
    EXPECT_EQ(options.getOption("max_redirects", 0u), 0u);
    EXPECT_EQ(options.getOption("proxy.address", "localhost"), "localhost");
    EXPECT_EQ(options.getOption("method", verb::get), verb::get);
    EXPECT_FALSE(options.getOption("proxy", false));
}

TEST(RequestOptions, KeysIgnoreCaseAndCopiesAreIndependent)
{
    RequestOptions options;
    options.setOption("Proxy.Address", "127.0.0.1");
    // The same key in another spelling, so it replaces the first value instead of adding a second
    // one. The count of 1 below shows that both writes met in a single node.
    options.setOption("proxy.ADDRESS", "::1");
    EXPECT_EQ(options.getOption("proxy.address"), "::1");
    EXPECT_EQ(options.options().get_child("PROXY").size(), 1u);

    // The URL split writes the reserved options into the tree itself.
    options.options().put("host", "example.test");
    // The copy must own its tree. The two writes to it change a nested value and a top-level one,
    // and the original has to keep both of its own.
    RequestOptions copy(options);
    copy.setOption("proxy.address", "10.0.0.1");
    // "Host" finds the existing "host" node and overwrites it, so the key order holds for direct
    // access to the tree as well.
    copy.options().put("Host", "other.test");
    EXPECT_EQ(options.getOption("proxy.address"), "::1");
    EXPECT_EQ(options.getOption("host"), "example.test");
    EXPECT_EQ(copy.getOption("HOST"), "other.test");
}

TEST(RequestOptions, KeyOrderIsTheClassicLocalesCaseInsensitiveOrder)
{
    // The comparison folds ASCII itself; it must order every pair as the
    // locale-based comparison it replaced does in the "C" locale,
    // non-ASCII bytes, empty keys and common prefixes included.
    const std::vector<std::string> keys{
        "",
        "a",
        "A",
        "b",
        "B",
        "ab",
        "aB",
        "Ab",
        "abc",
        "[",
        "_",
        "`",
        "{",
        "@",
        "z",
        "Z",
        "proxy",
        "Proxy",
        "proxy.port",
        "proxy_",
        "0",
        "9",
        "\x7f",
        "\xc3\xa9",
        "\xc3\x89",
        "\xff",
        "caf\xc3\xa9",
        "CAF\xc3\xa9",
        "content",
        "Content",
        "content_type",
        "x-csrf",
    };
    // The 32 keys give 1024 ordered pairs, each key with itself included, so both directions and
    // equality are covered. The characters "[", "_" and "`" lie between "Z" and "a" in ASCII:
    // folding to lower case would sort them before the letters, folding to upper case after them.
    const CaseInsensitiveLess less;
    // Passed explicitly so that the process's global locale can't change the expected order. The
    // classic locale folds only ASCII letters, so the two accented spellings stay different keys.
    const std::locale classic = std::locale::classic();
    for (const std::string& a : keys)
        for (const std::string& b : keys)
            EXPECT_EQ(less(a, b), boost::algorithm::ilexicographical_compare(a, b, classic))
                << "\"" << a << "\" < \"" << b << "\"";
}

} // namespace
} // namespace http
} // namespace velquor
