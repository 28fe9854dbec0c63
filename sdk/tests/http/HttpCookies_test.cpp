/*
 * Checks how a cookie jar changes, how it is read, and how it becomes the text of a Cookie header.
 * Setting an empty value removes the name, so a lookup can return an empty string for a missing
 * cookie without ambiguity. The jar's own order is not relied on: contents are compared through a
 * sorted map, and the header test accepts either order.
 */
#include "velquor/http/HttpCookies.h"

#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace velquor
{
namespace http
{
namespace
{

typedef std::map<std::string, std::string> Sorted;

Sorted sorted(const HttpCookies& jar)
{
    return Sorted(jar.values.begin(), jar.values.end());
}

// Fills the jar through SetCookie, so an entry with an empty value would leave no cookie behind.
HttpCookies jarOf(const Sorted& values)
{
    HttpCookies jar;
    for (const auto& v : values)
        jar.SetCookie(v.first, v.second);
    return jar;
}

TEST(HttpCookies, Changes)
{
    struct Case
    {
        const char* name;
        // Builds the jar when the case runs, inside its trace, so a failure there is reported
        // under the case's name.
        std::function<HttpCookies()> make;
        Sorted expected;
    };
    const Case cases[] = {
        {"an empty value erases",
         []
         {
             HttpCookies jar = jarOf({{"a", "1"}, {"b", "2"}});
             jar.SetCookie("a", "");
             return jar;
         },
         {{"b", "2"}}},
        {"erasing a missing name does nothing",
         []
         {
             HttpCookies jar = jarOf({{"b", "2"}});
             jar.SetCookie(HttpCookies::Cookie("a", ""));
             return jar;
         },
         {{"b", "2"}}},
        {"a value replaces",
         []
         {
             HttpCookies jar = jarOf({{"a", "1"}});
             jar.SetCookie("a", "2");
             return jar;
         },
         {{"a", "2"}}},
        {"names are case-sensitive",
         [] {
             return jarOf({{"sid", "1"}, {"SID", "2"}});
         },
         {{"SID", "2"}, {"sid", "1"}}},
        {"a jar from an empty pair is empty", [] { return HttpCookies(HttpCookies::Cookie("a", "")); }, {}},
        {"a jar from a pair", [] { return HttpCookies(HttpCookies::Cookie("a", "1")); }, {{"a", "1"}}},
        {"merge replaces same names and keeps the rest",
         []
         {
             HttpCookies target = jarOf({{"a", "0"}, {"c", "3"}});
             // The target's "a" goes from 0 to 1, "b" is added, and "c", which the other jar
             // lacks, stays.
             MergeCookies(target, jarOf({{"a", "1"}, {"b", "2"}}));
             return target;
         },
         {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sorted(c.make()), c.expected);
    }
}

TEST(HttpCookies, Lookups)
{
    const HttpCookies jar = jarOf({{"sessionid", "abc"}});
    EXPECT_EQ(jar.GetValue("sessionid"), "abc");
    EXPECT_EQ(jar.GetValue("SessionId"), "");
    EXPECT_EQ(jar.GetValue("missing"), "");
}

TEST(HttpCookies, CookieHeaderText)
{
    EXPECT_EQ(UseHttpCookies(HttpCookies()), "");
    EXPECT_EQ(UseHttpCookies(jarOf({{"x", "y"}})), "x=y");
    const std::string two = UseHttpCookies(jarOf({{"a", "1"}, {"b", "2"}}));
    EXPECT_TRUE(two == "a=1; b=2" || two == "b=2; a=1") << two;
}

} // namespace
} // namespace http
} // namespace velquor
