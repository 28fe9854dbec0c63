/*
 * Checks a string-to-string map, its conversion to and from JSON text, and a base class that keeps
 * named attributes and stores them as JSON with marked Base64 values. The helpers mapOf and
 * entries carry contents from a std::map into the tested map and back, so whole contents can be
 * compared with a literal in one step. The random tests start their generators from fixed seeds
 * and compare a value with what comes back after writing and reading it.
 */
#include "velquor/KeyValueMap.h"

#include "velquor/EnableAttribute.h"

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <boost/lexical_cast.hpp>
#include <boost/optional/optional_io.hpp>
#include <gtest/gtest.h>

namespace
{

using velquor::KeyValueMap;
using Entries = std::map<std::string, std::string>;

// emplace refuses a key that is already in the result, so a map whose iterators yielded one key
// twice fails here and is not hidden by the copy. The std::map also makes comparisons independent
// of iteration order.
Entries entries(const KeyValueMap& map)
{
    Entries out;
    for (auto it = map.begin(); it != map.end(); ++it)
        EXPECT_TRUE(out.emplace(it->first, it->second).second);
    return out;
}

KeyValueMap mapOf(const Entries& in)
{
    KeyValueMap map;
    for (const auto& e : in)
        map.set(e.first, e.second);
    return map;
}

TEST(KeyValueMap, GettersAndSetters)
{
    KeyValueMap m;
    EXPECT_TRUE(m.empty());
    // set returns the map it was called on, which the address comparison checks. The second set of
    // "b" replaces 1 with 3 and adds no entry.
    EXPECT_EQ(&m.set("b", "1").set("a", "2").set("b", "3"), &m);
    EXPECT_EQ(entries(m), (Entries{{"a", "2"}, {"b", "3"}}));
    EXPECT_TRUE(m.exist("a"));
    EXPECT_FALSE(m.exist("A"));
    // get answers a missing key with empty text, so it cannot tell a missing entry from an empty
    // one; getOptional answers boost::none for it.
    EXPECT_EQ(m.get("missing"), "");
    EXPECT_EQ(m.getOptional("missing"), boost::none);
    EXPECT_EQ(m.getOptional("a"), std::string("2"));
    EXPECT_EQ(m.getValueOr("missing", std::string("fb")), "fb");
    EXPECT_EQ(m.getValueOr("a", std::string("fb")), "2");
    m.erase("a");
    m.erase("missing");
    EXPECT_EQ(entries(m), (Entries{{"b", "3"}}));

    // Values can be changed in place through the iterator, and the change must show up in a later
    // get.
    for (auto it = m.begin(); it != m.end(); ++it)
        it->second += "!";
    EXPECT_EQ(m.get("b"), "3!");
}

TEST(KeyValueMap, CopiesAreIndependentAndMovesTransfer)
{
    KeyValueMap a = mapOf({{"k", "v"}});
    KeyValueMap b(a);
    b.set("k", "changed");
    EXPECT_EQ(a.get("k"), "v");

    KeyValueMap c;
    c = a;
    // Changing a after the assignment shows that c holds its own entries. It also gives a two
    // entries for the move below.
    a.set("x", "y");
    EXPECT_EQ(entries(c), (Entries{{"k", "v"}}));

    KeyValueMap moved(std::move(a));
    EXPECT_EQ(entries(moved), (Entries{{"k", "v"}, {"x", "y"}}));
    // A moved-from map is empty and stays usable.
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.get("k"), "");
    EXPECT_TRUE(a.begin() == a.end());
    a.set("n", "1");
    EXPECT_EQ(entries(a), (Entries{{"n", "1"}}));
    a = c;
    EXPECT_EQ(entries(a), (Entries{{"k", "v"}}));

    a.swap(moved);
    EXPECT_EQ(entries(a), (Entries{{"k", "v"}, {"x", "y"}}));
    EXPECT_EQ(entries(moved), (Entries{{"k", "v"}}));
}

TEST(KeyValueMap, ApplyFromOverwritesAndKeeps)
{
    KeyValueMap m = mapOf({{"a", "1"}, {"b", "2"}});
    m.applyFrom(mapOf({{"b", "20"}, {"c", "30"}}));
    EXPECT_EQ(entries(m), (Entries{{"a", "1"}, {"b", "20"}, {"c", "30"}}));
}

TEST(KeyValueMap, ParamIsTrue)
{
    // Whole-number text other than zero counts as true, so -1 and 42 do. Text that is not a whole
    // number from end to end, such as " 1" with its space or "1.0", is false and not an error.
    const std::pair<std::string, bool> cases[] = {
        {"TRUE", true}, {"True", true}, {"1", true}, {"-1", true},   {"42", true},     {"0", false},
        {"yes", false}, {" 1", false},  {"", false}, {"1.0", false}, {"false", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(mapOf({{"k", c.first}}).paramIsTrue("k"), c.second);
    }
    EXPECT_FALSE(KeyValueMap().paramIsTrue("k"));
}

TEST(KeyValueMap, TypedValues)
{
    KeyValueMap m;
    // Numbers are kept as decimal text. 9000000000 is above 2147483647, the largest 32-bit int, so
    // reading it back as an int has to fail while long long works.
    m.set("i", -5).set("l", 9000000000L).set("bad", "12a").set("empty", "");
    EXPECT_EQ(m.get("i"), "-5");
    EXPECT_EQ(m.get("l"), "9000000000");

    EXPECT_EQ(m.getValueOr("i", 7), -5);
    EXPECT_EQ(m.getValueOr("missing", 7), 7);
    // With an int fallback, empty text is treated like a missing key and gives 7. getOptional
    // treats the same entry as present and throws, as both do for "12a".
    EXPECT_EQ(m.getValueOr("empty", 7), 7);
    EXPECT_THROW(m.getValueOr("bad", 7), boost::bad_lexical_cast);
    EXPECT_THROW(m.getValueOr("l", 7), boost::bad_lexical_cast) << "does not fit an int";

    EXPECT_EQ(m.getOptional<long long>("l"), 9000000000LL);
    EXPECT_EQ(m.getOptional<long long>("missing"), boost::none);
    EXPECT_THROW(m.getOptional<long long>("empty"), boost::bad_lexical_cast);
    EXPECT_THROW(m.getOptional<long long>("bad"), boost::bad_lexical_cast);
}

TEST(KeyValueMapJson, WritesAFlatObjectOfStrings)
{
    EXPECT_EQ(velquor::keyValueToJson(KeyValueMap()), "{}");
    // The writer escapes the slash as well as the quotes, so x/"y" is written as x\/\"y\".
    EXPECT_EQ(velquor::keyValueToJson(mapOf({{"b", "2"}, {"a", "x/\"y\""}})), R"({"a":"x\/\"y\"","b":"2"})");
}

TEST(KeyValueMapJson, ReadsNestedAndOddDocuments)
{
    struct Case
    {
        const char* json;
        Entries expected;
    };
    // Names of nested members are joined with a dot, a repeated name keeps its last value, and an
    // array leaves a single entry, named .root when it is the whole document. Cut-off or empty
    // text gives an empty map and no exception.
    const Case cases[] = {
        {R"({"a":{"b":1}})", {{"a.b", "1"}}},
        {R"({"n":null,"t":true,"s":"x\ny"})", {{"n", "null"}, {"t", "true"}, {"s", "x\ny"}}},
        {R"({"arr":[1,2,3]})", {{"arr", "3"}}},
        {"[1,2]", {{".root", "2"}}},
        {R"({"a":1,"a":2})", {{"a", "2"}}},
        {"{\"a\":", {}},
        {"", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(entries(velquor::jsonToKeyValue(c.json)), c.expected);
    }
}

// Joins one to eight fragments: the loop runs from rng() % 8 down to 0 inclusive, so the text is
// never empty. Each fragment is complete UTF-8 by itself, so every joined text is valid too.
std::string randomText(std::mt19937& rng, bool allowQuoteAndBackslash)
{
    static const char* const fragments[] = {
        "a",  "Z", "0", " ", ".", "/", "\n", "\t", "\x01", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
        "\"", "\\"};
    // The quote and the backslash must stay the last two of the 14 fragments, because drawing from
    // the first 12 is what leaves them out.
    const std::size_t n = allowQuoteAndBackslash ? 14 : 12;
    std::string s;
    for (int i = static_cast<int>(rng() % 8); i >= 0; --i)
        s += fragments[rng() % n];
    return s;
}

TEST(KeyValueMapJson, RoundTripsMapsOfUtf8Text)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round)
    {
        KeyValueMap m;
        // A round has zero to five entries, so the empty map is covered too. C++ does not fix
        // which argument of set is evaluated first, so the maps may differ between compilers even
        // with the same seed.
        for (int i = static_cast<int>(rng() % 6); i > 0; --i)
            m.set(randomText(rng, false), randomText(rng, true));
        const std::string json = velquor::keyValueToJson(m);
        SCOPED_TRACE(json);
        EXPECT_EQ(entries(velquor::jsonToKeyValue(json)), entries(m));
    }
    // An entry with an empty key is written without a name and does not come back.
    EXPECT_FALSE(velquor::jsonToKeyValue(velquor::keyValueToJson(mapOf({{"", "v"}, {"k", "w"}}))).exist(""));
}

class Attributed : public velquor::EnableAttribute
{
};

TEST(EnableAttribute, StoredFormIsMarkedBase64)
{
    Attributed a;
    EXPECT_EQ(a.serializeAttributes(), "{}");
    a.setAttribute("b", "hi");
    // The explicit length keeps the zero byte, at which a plain C string would end. The bytes 00
    // and FF encode to AP8=.
    a.setAttribute("a", std::string("\0\xFF", 2));
    a.setAttribute("gone", "x");
    // Setting empty text takes the attribute out of the stored form, so "gone" is absent from the
    // expected JSON.
    a.setAttribute("gone", "");
    EXPECT_EQ(a.getAttribute("gone"), "");
    EXPECT_EQ(a.serializeAttributes(), R"({"a":"_BASE64_AP8=","b":"_BASE64_aGk="})");
}

TEST(EnableAttribute, RoundTripsAnyBytes)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 100; ++round)
    {
        Attributed a;
        std::map<std::string, std::string> expected;
        for (int i = static_cast<int>(rng() % 5); i > 0; --i)
        {
            std::string name = "n" + std::to_string(rng() % 10);
            // Values have 1 to 20 bytes and are never empty, as empty text would drop the
            // attribute. With ten possible names a round can set one twice, and then the last
            // value counts on both sides.
            std::string value(1 + rng() % 20, '\0');
            for (char& c : value)
                c = static_cast<char>(rng());
            a.setAttribute(name, value);
            expected[name] = value;
        }
        Attributed b;
        // Reading must replace the old attributes, not merge into them, so this one has to
        // disappear.
        b.setAttribute("stale", "x");
        b.deserializeAttributes(a.serializeAttributes());
        for (const auto& e : expected)
            EXPECT_EQ(b.getAttribute(e.first), e.second);
        EXPECT_EQ(b.getAttribute("stale"), "");
        EXPECT_EQ(b.serializeAttributes(), a.serializeAttributes());
    }
}

TEST(EnableAttribute, ReadingStoredText)
{
    Attributed a;
    a.setAttribute("keep", "v");
    a.deserializeAttributes("");
    EXPECT_EQ(a.getAttribute("keep"), "v") << "empty text changes nothing";

    // Text without the _BASE64_ mark is taken as it stands, and the number 5 as its digits.
    a.deserializeAttributes(R"({"plain":"as read","empty":"_BASE64_","n":5,"b":"_BASE64_aGk"})");
    EXPECT_EQ(a.getAttribute("keep"), "");
    EXPECT_EQ(a.getAttribute("plain"), "as read");
    EXPECT_EQ(a.getAttribute("n"), "5");
    EXPECT_EQ(a.getAttribute("b"), "hi") << "padding is not required";
    EXPECT_EQ(a.getAttribute("empty"), "");
    // An empty value that was read from stored text stays an entry and is written again, unlike
    // one set through setAttribute.
    EXPECT_NE(a.serializeAttributes().find(R"("empty":"_BASE64_")"), std::string::npos);
}

} // namespace
