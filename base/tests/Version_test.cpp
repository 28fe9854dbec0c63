/*
 * Table-driven tests for the version helpers: parsing into four integers, ordering and shortening.
 * Each test walks a table of texts with their expected results, so a new case is one more row.
 */
#include "Base/Version.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace Base
{
namespace
{

TEST(Version, Parse)
{
    const struct
    {
        // Parsing stops at the first part not followed directly by a dot, and the parts left stay
        // 0. Whitespace before a number is skipped, so "1. 2" gives 1 and 2, while "1 .2" ends
        // after 1.
        const char* text;
        std::array<int, 4> parts;
    } cases[] = {
        {"1.0.1.370", {1, 0, 1, 370}},
        {"1.2.3.4.5", {1, 2, 3, 4}},
        {"2.0-beta", {2, 0, 0, 0}},
        {"1.2beta3", {1, 2, 0, 0}},
        {"1.2.3b4", {1, 2, 3, 4}},
        {"1 .2", {1, 0, 0, 0}},
        {"1. 2", {1, 2, 0, 0}},
        {"", {0, 0, 0, 0}},
        {"   ", {0, 0, 0, 0}},
        {"v1.2", {0, 0, 0, 0}},
        {"  7.8", {7, 8, 0, 0}},
        {"1.0.-1", {1, 0, -1, 0}},
        {"+3.4", {3, 4, 0, 0}},
        {"99999999999.5", {2147483647, 0, 0, 0}},
        {"1.-99999999999.5", {1, -2147483647 - 1, 0, 0}},
        {"1..2", {1, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.parts, Version::parse(QString::fromLatin1(c.text)));
    }
}

TEST(Version, IsLess)
{
    const struct
    {
        const char* a;
        const char* b;
        bool less;
    } cases[] = {
        {"1.9", "1.10", true},     {"1.10", "1.9", false},    {"1.2", "1.2.0.0", false},
        {"1.2.0.0", "1.2", false}, {"1.2.3", "1.2.3", false}, {"1.0.1.370", "1.0.1.371", true},
        {"2", "10", true},         {"", "0.0.0.1", true},     {"1.0.-1", "1.0", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.a) + " < " + c.b);
        EXPECT_EQ(c.less, Version::isLess(QString::fromLatin1(c.a), QString::fromLatin1(c.b)));
    }
}

TEST(Version, Minimize)
{
    // The fourth part is dropped, then a zero third part, but two parts remain: "3" becomes "3.0".
    const std::pair<const char*, const char*> cases[] = {
        {"1.0.1.370", "1.0.1"}, {"1.2.0.5", "1.2"}, {"3", "3.0"}, {"", "0.0"}, {"1.0.-1", "1.0.-1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QString::fromLatin1(c.second), Version::minimize(QString::fromLatin1(c.first))) << c.first;
}

} // namespace
} // namespace Base
