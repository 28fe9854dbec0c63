/*
 * These tests cover the ordered header list: changing it by name, looking entries up, joining a
 * cookie jar into it and refusing text that would break a header line. Lists are built by writing
 * the items directly, then changed through the public functions and compared entry by entry, order
 * and spelling included. Where a member and a free function offer the same operation, the lookup
 * and cookie tests run both against one expectation.
 */
#include "velquor/http/HttpHeaders.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/utility/string_view.hpp>
#include <gtest/gtest.h>

#include "velquor/http/HttpCookies.h"

namespace velquor
{
namespace http
{

// Compares names exactly, although the list itself finds them in any case, so a test can tell
// whether "User-Agent" or "user-agent" was kept. It stands outside the unnamed namespace so that
// argument-dependent lookup finds it from inside the vector comparison.
bool operator==(const HttpHeader& a, const HttpHeader& b)
{
    return a.name == b.name && a.value == b.value;
}

// Lets GoogleTest print entries readably when a list comparison fails.
std::ostream& operator<<(std::ostream& out, const HttpHeader& h)
{
    return out << "{" << h.name << ": " << h.value << "}";
}

namespace
{

// Fills the items directly instead of calling SetHeader, so a test can start from repeated names
// or from text that SetHeader would refuse.
HttpHeaders list(std::vector<HttpHeader> items)
{
    HttpHeaders headers;
    headers.items = std::move(items);
    return headers;
}

TEST(HttpHeaders, ChangesByName)
{
    struct Case
    {
        const char* name;
        std::vector<HttpHeader> initial;
        // The operation under test, applied to a fresh copy of the initial list.
        std::function<void(HttpHeaders&)> change;
        std::vector<HttpHeader> expected;
    };
    // Names match in any case, but a match changes only the value: setting "user-agent" on
    // {"User-Agent", "B"} leaves the old spelling with the value "A". Later entries of the same
    // name stay as they are.
    const Case cases[] = {
        {"SetHeader keeps the existing entry's name",
         {{"User-Agent", "B"}},
         [](HttpHeaders& h) { h.SetHeader("user-agent", "A"); },
         {{"User-Agent", "A"}}},
        {"SetHeader changes only the first of repeated entries",
         {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}},
         [](HttpHeaders& h) { h.SetHeader(std::string("set-cookie"), std::string("c=3")); },
         {{"Set-Cookie", "c=3"}, {"Set-Cookie", "b=2"}}},
        {"SetHeader appends a missing name and chains",
         {{"Accept", "*/*"}},
         [](HttpHeaders& h) { h.SetHeader("X-A", "1").SetHeader(boost::string_view("X-B"), "2"); },
         {{"Accept", "*/*"}, {"X-A", "1"}, {"X-B", "2"}}},
        {"a name that only begins like another is another",
         {{"Accept", "*/*"}},
         [](HttpHeaders& h) { h.SetHeader("Accept-Encoding", "gzip"); },
         {{"Accept", "*/*"}, {"Accept-Encoding", "gzip"}}},
        {"operator[] adds an empty entry, then assigns",
         {},
         [](HttpHeaders& h) { h["Referer"] = "https://example.test/"; },
         {{"Referer", "https://example.test/"}}},
        {"FindOrAdd finds in any case",
         {{"HOST", "a"}},
         [](HttpHeaders& h) { h.FindOrAdd("host").value = "b"; },
         {{"HOST", "b"}}},
        {"operator+= overrides by name in the other list's order",
         {{"accept", "0"}},
         [](HttpHeaders& h) {
             // "Accept" finds the existing "accept" and replaces its value, while "X-Flag" has no
             // match and goes to the end.
             h += list({{"Accept", "1"}, {"X-Flag", "2"}});
         },
         {{"accept", "1"}, {"X-Flag", "2"}}},
        {"operator+= of repeated names lets the last one win",
         {},
         [](HttpHeaders& h) {
             // The first entry adds "X" with "1"; the second finds it as "x" and overwrites the
             // value. One entry is left, with the first spelling and the last value.
             ApplyHeaders(h, list({{"X", "1"}, {"x", "2"}}));
         },
         {{"X", "2"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HttpHeaders headers = list(c.initial);
        c.change(headers);
        EXPECT_EQ(headers.items, c.expected);
    }
}

TEST(HttpHeaders, Lookups)
{
    // The three spellings of one name hold a value without a match, one with an empty group and
    // one with a digit, so their order decides what the lookups below return.
    const HttpHeaders headers = list({{"Set-Cookie", "a=1"},
                                      {"Set-Cookie", "b=2"},
                                      {"X-Id", "none"},
                                      {"x-id", "id="},
                                      {"X-ID", "id=7"},
                                      {"Location", "/x?id=42"}});
    struct Case
    {
        const char* name;
        const char* regex; // null: plain GetHeader
        const char* expected;
    };
    // The regex only selects an entry; what comes back is the whole value, not the group.
    // "id=(\d*)" fails on "none", captures nothing from "id=" and captures 7 from "id=7", so the
    // result is "id=7". A miss gives an empty string.
    const Case cases[] = {
        {"set-cookie", nullptr, "a=1"},
        {"SET-COOKIE", nullptr, "a=1"},
        {"Set-Cooki", nullptr, ""},
        {"Missing", nullptr, ""},
        {"Location", "id=(\\d+)", "/x?id=42"},
        {"location", "ref=(\\d+)", ""},
        // Entries whose group is missing or empty are passed over.
        {"x-id", "id=(\\d*)", "id=7"},
        {"Missing", "(.*)", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + (c.regex ? c.regex : ""));
        if (c.regex)
        {
            EXPECT_EQ(headers.GetHeaderRegex(c.name, c.regex), c.expected);
            EXPECT_EQ(GetHttpHeaderValueRegex(headers, c.name, c.regex), c.expected);
        }
        else
        {
            EXPECT_EQ(headers.GetHeader(c.name), c.expected);
            EXPECT_EQ(GetHttpHeaderValue(headers, c.name), c.expected);
        }
    }
    // The first entry that matches in any case wins, so this is "X-Id" at index 2 and not the
    // exact spelling at index 4.
    EXPECT_EQ(headers.Find("X-ID"), headers.items.begin() + 2);
    EXPECT_EQ(headers.Find("X-Id2"), headers.items.end());
}

TEST(HttpHeaders, ApplyCookies)
{
    // One cookie is enough, and it keeps the expected text independent of the order in which a jar
    // lists its cookies.
    HttpCookies jar;
    jar.SetCookie("b", "2");
    struct Case
    {
        const char* name;
        std::vector<HttpHeader> initial;
        HttpCookies cookies;
        std::vector<HttpHeader> expected;
    };
    const Case cases[] = {
        {"an empty jar leaves the list as it was", {{"cookie", "a=1"}}, HttpCookies(), {{"cookie", "a=1"}}},
        {"the jar joins the first cookie header in place",
         {{"Accept", "*/*"}, {"cookie", "a=1"}, {"X", "y"}, {"Cookie", "z=9"}},
         jar,
         {{"Accept", "*/*"}, {"cookie", "a=1; b=2"}, {"X", "y"}, {"Cookie", "z=9"}}},
        {"no cookie header: one is appended",
         {{"Accept", "*/*"}},
         jar,
         {{"Accept", "*/*"}, {"Cookie", "b=2"}}},
        {"an empty cookie header takes the jar alone", {{"Cookie", ""}}, jar, {{"Cookie", "b=2"}}},
        {"nothing is de-duplicated", {{"Cookie", "b=1"}}, jar, {{"Cookie", "b=1; b=2"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const HttpHeaders headers = list(c.initial);
        EXPECT_EQ(headers.ApplyCookies(c.cookies).items, c.expected);
        EXPECT_EQ(ApplyCookies(headers, c.cookies).items, c.expected);
        EXPECT_EQ(headers.items, c.initial) << "the source list is not changed";
    }
}

TEST(HttpHeaders, UserAgentListHoldsOneEntry)
{
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(UserAgent("Agent/1.0").items, (std::vector<HttpHeader>{{"User-Agent", "Agent/1.0"}}));
}

TEST(HttpHeaders, LineBreaksAndNulAreRefusedWhereEntriesAreAdded)
{
    // The jar has to accept this value, since the refusal is expected later, when ApplyCookies
    // turns the jar into a header.
    HttpCookies badJar;
    badJar.SetCookie("s", "1\r\nX-Injected: 1");
    // The explicit length keeps the NUL and the "b"; built from the bare literal, the string would
    // end after "a".
    const std::string nulValue("a\0b", 3);
    struct Case
    {
        const char* name;
        std::function<void(HttpHeaders&)> change;
    };
    const Case cases[] = {
        {"CR LF in a value", [](HttpHeaders& h) { h.SetHeader("X-A", "1\r\nX-Injected: 1"); }},
        {"LF alone in a value", [](HttpHeaders& h) { h.SetHeader("X-A", "1\nX-Injected: 1"); }},
        {"CR alone in a value", [](HttpHeaders& h) { h.SetHeader("X-A", "1\r"); }},
        {"NUL in a value", [&](HttpHeaders& h) { h.SetHeader("X-A", nulValue); }},
        {"CR LF in a new name", [](HttpHeaders& h) { h.SetHeader("X-A\r\nX-B", "1"); }},
        {"NUL in a new name", [&](HttpHeaders& h) { h.FindOrAdd(nulValue); }},
        {"LF in a name through operator[]", [](HttpHeaders& h) { h["X\n"] = "1"; }},
        {"a merged list",
         [](HttpHeaders& h) {
             // The helper builds the bad list without complaint, so the exception has to come from
             // the merge.
             h += list({{"X-B", "2\n"}});
         }},
        {"a cookie value", [&](HttpHeaders& h) { h = h.ApplyCookies(badJar); }},
        {"a user agent", [](HttpHeaders& h) { h = UserAgent("A\r\n"); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starting with one entry shows that a refused change neither adds to the list nor loses
        // what it held. For the rows that assign a result, the exception must come before the
        // assignment.
        HttpHeaders headers = list({{"Accept", "*/*"}});
        EXPECT_THROW(c.change(headers), std::invalid_argument);
        EXPECT_EQ(headers.items, (std::vector<HttpHeader>{{"Accept", "*/*"}})) << "nothing was added";
    }
}

} // namespace
} // namespace http
} // namespace velquor
