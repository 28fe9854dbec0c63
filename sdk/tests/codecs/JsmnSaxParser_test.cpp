/*
 * Checks the jsmn-based SAX parser and its response wrappers, largely by comparison with
 * nlohmann-json. A text goes through the parser under test, whose events land in a Recorder or in
 * lambdas, and through nlohmann-json, whose tree expectWalk turns into the expected paths, values
 * and objects. Fixed samples and seeded random documents feed that comparison. Tables with
 * hand-written results cover non-strict input, escapes, refused text and the bool and number
 * conversions. A Recorder keeps collecting across parses, so a test that reuses one clears
 * `elements` before the next document.
 */
#include "velquor/json/JsmnSaxParser.h"

#include "velquor/json/JsmpParseJsonResponse.h"

#include "SmallStack.h"

#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <boost/optional/optional_io.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

using velquor::jsmn::JsonValue;

struct Element
{
    std::string path;
    std::string text;
    bool isString;

    bool operator==(const Element& o) const
    {
        return std::tie(path, text, isString) == std::tie(o.path, o.text, o.isString);
    }
};

// Lets gtest print a readable difference: dumping the text as ASCII-only JSON shows control
// characters and non-ASCII text as escapes.
std::ostream& operator<<(std::ostream& os, const Element& e)
{
    return os << e.path << "=" << nlohmann::json(e.text).dump(-1, ' ', true)
              << (e.isString ? " (string)" : "");
}

// Records every element event.
class Recorder : public velquor::jsmn::ParserSax
{
public:
    explicit Recorder(bool withIndex) : ParserSax(withIndex) {}

    std::vector<Element> elements;

protected:
    void onElement(const std::string& key, const JsonValue& value) override
    {
        elements.push_back(Element{key, value.text, value.isString});
    }
};

// Expected events, straight from the document as nlohmann-json reads it: a
// scalar's path is "root" followed by the member names on the way down, each
// array position appended as "[i]" to the name before it when indexing; with
// no object on the way the path starts with a dot.
struct Expected
{
    // Owns the tree that the raw pointers in `objects` point into. Being shared, the tree stays at
    // the same address when an Expected is returned or copied.
    std::shared_ptr<const nlohmann::ordered_json> document;
    std::vector<Element> elements;
    std::vector<std::pair<std::string, const nlohmann::ordered_json*>> objects;
};

// Segments root, a, b below an object give "root.a.b"; root alone with no object above it gives
// ".root".
std::string joinPath(const std::vector<std::string>& segments, bool belowObject)
{
    std::string path = belowObject ? "" : ".";
    for (std::size_t i = 0; i < segments.size(); ++i)
        path += (i ? "." : "") + segments[i];
    return path;
}

// Walks depth first, giving each branch its own copy of the segments so that siblings do not see
// each other's changes. belowObject turns true on the step into a member and stays true further
// down, while the object itself is listed with the flag it was reached with. For [{"a":1}] with
// indexing, the object is ".root[0]" and its member "root[0].a".
void expectWalk(const nlohmann::ordered_json& v, std::vector<std::string> segments, bool belowObject,
                bool withIndex, Expected& out)
{
    if (v.is_object())
    {
        out.objects.emplace_back(joinPath(segments, belowObject), &v);
        for (auto it = v.begin(); it != v.end(); ++it)
        {
            auto inner = segments;
            inner.push_back(it.key());
            expectWalk(it.value(), inner, true, withIndex, out);
        }
    }
    else if (v.is_array())
    {
        for (std::size_t i = 0; i < v.size(); ++i)
        {
            // The index is appended to the last segment, so callers must pass at least one.
            // Directly nested arrays pile up as [0][1] here, unlike in the parser, which is why
            // such documents are left out of the indexed comparison.
            auto inner = segments;
            if (withIndex)
                inner.back() += "[" + std::to_string(i) + "]";
            expectWalk(v[i], inner, belowObject, withIndex, out);
        }
    }
    else if (v.is_string())
        out.elements.push_back(Element{joinPath(segments, belowObject), v.get<std::string>(), true});
    else
        out.elements.push_back(Element{joinPath(segments, belowObject), v.dump(), false});
}

// The text must be valid JSON, since nlohmann-json throws otherwise. Numbers are expected as
// dump() writes them, so samples have to use that form: 1.50 would be expected as 1.5.
Expected expectedFor(const std::string& text, bool withIndex)
{
    Expected e;
    e.document = std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json::parse(text));
    expectWalk(*e.document, {"root"}, false, withIndex, e);
    return e;
}

// Arrays held directly by arrays share one index in the reader's paths, which
// the simple rule above does not describe.
bool hasArrayInArray(const nlohmann::ordered_json& v)
{
    // Only an array that is a direct element of another counts: [[1]] gives true, while
    // {"a":[{"b":[1]}]} gives false because an object lies between.
    if (v.is_array())
        for (const auto& e : v)
            if (e.is_array() || hasArrayInArray(e))
                return true;
    if (v.is_object())
        for (const auto& e : v)
            if (hasArrayInArray(e))
                return true;
    return false;
}

// Random documents: nested objects and arrays, strings with escapes, control
// characters and characters of every UTF-8 length, numbers, true, false, null.
class DocumentGenerator
{
public:
    // The standard fixes the output of mt19937 for a given seed, and pick() uses no library
    // distribution, whose results may differ between implementations, so the same seed draws the
    // same numbers again.
    explicit DocumentGenerator(std::uint32_t seed) : rng_(seed) {}

    nlohmann::ordered_json value(int depth)
    {
        // Past depth 3 only kinds 0 to 4, the scalars, can be drawn, which bounds the recursion.
        // document() starts at 1, so containers occur at depths 1 to 3 and depth 4 holds scalars.
        const int kind = pick(depth > 3 ? 5 : 7);
        switch (kind)
        {
        case 0:
            return text();
        case 1:
            return static_cast<std::int64_t>(rng_()) - 2147483648LL;
        case 2:
            // Multiples of 0.125 up to 124.875 are exact in binary and have short decimal forms.
            return pick(1000) / 8.0;
        case 3:
            return pick(2) == 0;
        case 4:
            return nullptr;
        case 5:
        {
            auto o = nlohmann::ordered_json::object();
            // Up to four members; a repeated key overwrites the earlier value, so the object can
            // end up smaller and holds no duplicate names.
            for (int i = pick(5); i > 0; --i)
                o[key()] = value(depth + 1);
            return o;
        }
        default:
        {
            auto a = nlohmann::ordered_json::array();
            for (int i = pick(5); i > 0; --i)
                a.push_back(value(depth + 1));
            return a;
        }
        }
    }

    nlohmann::ordered_json document()
    {
        auto o = nlohmann::ordered_json::object();
        for (int i = 1 + pick(5); i > 0; --i)
            o[key()] = value(1);
        return o;
    }

    int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

private:
    std::string key()
    {
        static const char* const names[] = {"id",  "user",    "Items", "geo.lat",
                                            "a/b", "caption", "x y",   "\xC3\xA9t\xC3\xA9"};
        // The 8 has to match the number of names. The dot in "geo.lat" is also the path separator,
        // and it is expected to reach the path unchanged.
        std::string k = names[pick(8)];
        if (pick(3) == 0)
            k += text();
        return k;
    }

    std::string text()
    {
        // Includes edges of the UTF-8 lengths: 0x7F, 0x7FF, 0x800, 0x10000 and 0x10FFFF. Surrogate
        // values must stay out, because encoded they are not valid UTF-8 and dump() would throw.
        static const char32_t pool[] = {U'a',  U'Z',  U'0',   U' ',   U'"',   U'\\',   U'/',    U'\n',
                                        U'\t', U'\b', U'\f',  U'\r',  0x01,   0x1F,    0x7F,    0xE9,
                                        0x7FF, 0x800, 0x20AC, 0xFFFD, 0xE000, 0x10000, 0x1F600, 0x10FFFF};
        std::string s;
        for (int i = pick(12); i > 0; --i)
            appendUtf8(s, pool[pick(sizeof pool / sizeof pool[0])]);
        return s;
    }

    // Picks the shortest form and puts six bits in each trailing byte: 0x20AC gives E0|2, 80|2 and
    // 80|2C, that is E2 82 AC. Surrogates and values above 0x10FFFF are not checked for, so the
    // caller must not pass them.
    static void appendUtf8(std::string& s, char32_t c)
    {
        if (c < 0x80)
            s += static_cast<char>(c);
        else if (c < 0x800)
        {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    std::mt19937 rng_;
};

std::vector<std::string> sampleDocuments()
{
    // The first entry has to stay an object, because EveryCutOfAnObjectFails takes front() and
    // relies on each shorter piece being incomplete.
    std::vector<std::string> docs = {
        R"({"user":{"id":5,"name":"x"},"items":[{"name":"a"},{"name":"b","tags":["t1","t2"]}],"n":null})",
        R"({"data":{"geo":{"latitude":55.755826,"longitude":-37.5}},"ok":true,"more":false})",
        R"([{"a":1},2,"three",{"b":{"c":[4,5]}}])",
        R"("just a string")",
        R"(-12)",
        R"({"esc":"q\" b\\ s\/ \b\f\n\r\t \u00e9 \u20AC \ud83d\ude00 \u0000"})",
        R"({"Geo":{"Lat":1},"geo":{"lat":2}})",
        "{\n  \"spaced\" : [ 1 , 2 ] ,\r\n\t\"x\":{}\n}",
        R"({"a.b":{"c.d":1},"list":[],"obj":{}})",
    };
    DocumentGenerator gen(20240611);
    for (int i = 0; i < 300; ++i)
    {
        const int layout = gen.pick(3);
        docs.push_back(gen.document().dump(layout == 2 ? 2 : -1, ' ', layout != 0));
    }
    return docs;
}

TEST(JsmnSaxParser, PathsAndValuesMatchAWalkOfTheSameDocument)
{
    // One parser per option for every document: state must not leak between parses.
    Recorder plain(false);
    Recorder indexed(true);
    for (const std::string& text : sampleDocuments())
    {
        SCOPED_TRACE(text);
        plain.elements.clear();
        ASSERT_TRUE(plain.parse(text));
        EXPECT_EQ(plain.elements, expectedFor(text, false).elements);
        // The key has to be back at its starting value after a complete parse, however deep the
        // document went; a leftover path would leak into the next one.
        EXPECT_EQ(plain.key(), ".root");

        if (hasArrayInArray(nlohmann::ordered_json::parse(text)))
            continue;
        indexed.elements.clear();
        ASSERT_TRUE(indexed.parse(text));
        EXPECT_EQ(indexed.elements, expectedFor(text, true).elements);
    }
}

TEST(JsmnSaxParser, ObjectRangesCutOutTheObjectsThemselves)
{
    for (const std::string& text : sampleDocuments())
    {
        SCOPED_TRACE(text);
        std::vector<std::tuple<std::string, int, int>> objects;
        velquor::jsmn::ParseJsonResponse parser(velquor::jsmn::ParserSaxCallback::ElementHandler(),
                                                [&](const std::string& path, int start, int end)
                                                { objects.emplace_back(path, start, end); });
        ASSERT_TRUE(parser.parse(text));
        const Expected expected = expectedFor(text, false);
        ASSERT_EQ(objects.size(), expected.objects.size());
        for (std::size_t i = 0; i < objects.size(); ++i)
        {
            const auto& [path, start, end] = objects[i];
            EXPECT_EQ(path, expected.objects[i].first);
            ASSERT_TRUE(start >= 0 && start < end && end <= static_cast<int>(text.size()));
            // The offsets form a half-open byte range: end is one past the closing brace, so end -
            // start is the length to cut out.
            EXPECT_EQ(nlohmann::ordered_json::parse(text.substr(start, end - start)),
                      *expected.objects[i].second);
        }
    }
}

TEST(JsmnSaxParser, ReportsTheDocumentedPaths)
{
    struct Case
    {
        const char* text;
        bool withIndex;
        std::vector<Element> elements;
    };
    // The rows all parse successfully, even the key without a value, which yields no event. Of two
    // top-level values only the first is reported. In the last row the inner array takes indexes 0
    // and 1, and the 3 after it comes out as [0], not as the [1] its position would suggest.
    const Case cases[] = {
        {"42", false, {{".root", "42", false}}},
        {R"([1,"x"])", false, {{".root", "1", false}, {".root", "x", true}}},
        {R"([1,"x"])", true, {{".root[0]", "1", false}, {".root[1]", "x", true}}},
        {R"({"a":[{"b":1},{"b":2}]})", false, {{"root.a.b", "1", false}, {"root.a.b", "2", false}}},
        {R"({"a":[{"b":1},{"b":2}]})", true, {{"root.a[0].b", "1", false}, {"root.a[1].b", "2", false}}},
        {"{}", false, {}},
        {R"({"a":1} {"b":2})", false, {{"root.a", "1", false}}},
        // Non-strict input: a key without a value, bare words of any kind.
        {R"({"a"})", false, {}},
        {R"({"k":NULL,"t":True,"w":some-word})",
         false,
         {{"root.k", "NULL", false}, {"root.t", "True", false}, {"root.w", "some-word", false}}},
        // An array nested directly in an array reuses its key's single index.
        {"[[1,2],3]", true, {{".root[0]", "1", false}, {".root[1]", "2", false}, {".root[0]", "3", false}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Recorder r(c.withIndex);
        EXPECT_TRUE(r.parse(c.text));
        EXPECT_EQ(r.elements, c.elements);
    }
}

TEST(JsmnSaxParser, DecodesStringsInOnePass)
{
    struct Case
    {
        const char* raw; // between the quotes of a member value
        std::string decoded;
    };
    const Case cases[] = {
        {R"(C:\\new)", "C:\\new"},
        {R"(\\u0041)", "\\u0041"},
        {R"(\"\\\/\b\f\n\r\t)", "\"\\/\b\f\n\r\t"},
        {R"(\u00e9\u00C9)", "\xC3\xA9\xC3\x89"},
        {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
        {R"(\u0000)", std::string(1, '\0')},
        // Surrogates that do not form a pair are dropped.
        {R"(a\ude00b)", "ab"},
        {R"(a\ud83d)", "a"},
        // Bytes that are not UTF-8 are dropped; valid ones pass.
        {"a\xFF"
         "b\xC3\xA9",
         "ab\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.raw);
        Recorder r(false);
        // The same raw text goes in as a member value and as a key, so the path of the second
        // event shows how keys are decoded.
        ASSERT_TRUE(r.parse(std::string("{\"k\":\"") + c.raw + "\",\"" + c.raw + "\":0}"));
        ASSERT_EQ(r.elements.size(), 2u);
        EXPECT_EQ(r.elements[0].text, c.decoded);
        EXPECT_EQ(r.elements[1].path, "root." + c.decoded) << "keys are decoded alike";
    }
}

TEST(JsmnSaxParser, RefusesMalformedTextWithoutReportingAnything)
{
    // Several rows break only after a complete member, such as {"a":1 without its closing brace;
    // zero events there means the text is checked to its end before a handler is called. An extra
    // closing bracket is refused, although a second complete value after the first is tolerated.
    const std::string cases[] = {
        "",
        " \t\r\n",
        "{",
        R"({"a":1)",
        R"({"a":[1,2})",
        "[1,2",
        R"("abc)",
        R"({"a":"\x"})",
        R"({"a":"\u12g4"})",
        "{\"a\":\x80}",
        "{\"a\":tr\x01ue}",
        "}",
        "]",
        "{]",
        "[}",
        R"({"a":1}})",
    };
    for (const std::string& text : cases)
    {
        SCOPED_TRACE(text);
        int events = 0;
        velquor::jsmn::ParseJsonResponse parser([&](const std::string&, const JsonValue&) { ++events; },
                                                [&](const std::string&, int, int) { ++events; });
        EXPECT_FALSE(parser.parse(text));
        EXPECT_EQ(events, 0);
    }
}

TEST(JsmnSaxParser, EveryCutOfAnObjectFails)
{
    // The sample must be an object: a shorter piece of a bare number such as -12 is still a
    // number.
    const std::string text = sampleDocuments().front();
    Recorder r(false);
    for (std::size_t n = 0; n < text.size(); ++n)
    {
        SCOPED_TRACE(n);
        // Through a buffer of exactly n bytes, so a read past the end shows.
        const std::vector<char> cut(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
        // At n = 0 the vector is empty and data() may be null, which must also be a plain failure.
        EXPECT_FALSE(r.parse(cut.data(), static_cast<int>(n)));
        EXPECT_TRUE(r.elements.empty());
    }
    EXPECT_TRUE(r.parse(text.data(), static_cast<int>(text.size())));
}

TEST(JsmnSaxParser, TextEndsAtLengthOrFirstNul)
{
    Recorder r(false);
    const char withNul[] = "{\"a\":1}\0{{{";
    // The length leaves out only the literal's own terminator, so the NUL and the {{{ after it are
    // passed in; success shows that reading stops at the NUL.
    EXPECT_TRUE(r.parse(withNul, sizeof withNul - 1));
    EXPECT_EQ(r.elements, (std::vector<Element>{{"root.a", "1", false}}));

    // The explicit length 7 keeps the NUL inside the string. What comes before it is {"a": and so
    // an unfinished object.
    EXPECT_FALSE(r.parse(std::string("{\"a\":\0}", 7)));
    EXPECT_FALSE(r.parse(nullptr, 5));
    EXPECT_FALSE(r.parse("{}", -1));
}

TEST(JsmnSaxParser, DeepNestingNeitherCrashesNorLosesTheValue)
{
    // jsmn closes brackets in time quadratic in the depth, which bounds how
    // deep this can go; the small stack makes the depth matter.
    const int depth = 10000;
    // ASSERT macros return from the enclosing function, so the lambda has to return void. The
    // expected results are written out here, whereas expectWalk would recurse once per level.
    velquor::testkit::runOnSmallStack(
        [&]
        {
            Recorder r(false);
            ASSERT_TRUE(r.parse(std::string(depth, '[') + "1" + std::string(depth, ']')));
            EXPECT_EQ(r.elements, (std::vector<Element>{{".root", "1", false}}));

            std::string objects;
            for (int i = 0; i < depth; ++i)
                objects += "{\"k\":";
            objects += "1" + std::string(depth, '}');
            r.elements.clear();
            ASSERT_TRUE(r.parse(objects));
            ASSERT_EQ(r.elements.size(), 1u);
            // "root" has 4 characters and each level adds ".k", so the length is 4 + 2 * 10000 =
            // 20004.
            EXPECT_EQ(r.elements[0].path.size(), 4 + 2 * static_cast<std::size_t>(depth));
        });
}

TEST(JsmnSaxParser, HandlerExceptionsPropagate)
{
    velquor::jsmn::ParserSaxCallback parser([](const std::string&, const JsonValue&)
                                            { throw std::runtime_error("stop"); });
    EXPECT_THROW(parser.parse(R"({"a":1})"), std::runtime_error);
}

TEST(ParseJsonResponse, ReportsObjectsBeforeTheirMembers)
{
    std::vector<std::string> events;
    velquor::jsmn::ParseJsonResponse parser(
        [&](const std::string& path, const JsonValue& v) { events.push_back(path + "=" + v.text); },
        [&](const std::string& path, int start, int end)
        { events.push_back(path + "@" + std::to_string(start) + "-" + std::to_string(end)); });
    ASSERT_TRUE(parser.parse(R"({"u":{"id":1}})"));
    // The text before the inner object takes 5 bytes, so that object starts at 5 and its 8 bytes
    // end at 13; the outer brace makes 14. An object event carries its end offset although it
    // comes before the members, so the end must be known by then.
    EXPECT_EQ(events, (std::vector<std::string>{".root@0-14", "root.u@5-13", "root.u.id=1"}));
}

TEST(ParseJsonResponseEx, DeliversBareNullAsEmpty)
{
    std::vector<std::pair<std::string, boost::optional<std::string>>> got;
    std::vector<std::string> objects;
    velquor::jsmn::ParseJsonResponseEx parser(
        [&](const std::string& path, const boost::optional<std::string>& v) { got.emplace_back(path, v); },
        [&](const std::string& path, int, int) { objects.push_back(path); });
    // Letter case does not matter for a bare null, but quotes do: "null" arrives as a string. The
    // bare word True is passed on as written, with its capital.
    ASSERT_TRUE(parser.parse(R"({"a":null,"b":"null","c":NULL,"d":Null,"e":True,"f":{"g":1}})"));
    const std::vector<std::pair<std::string, boost::optional<std::string>>> expected = {
        {"root.a", boost::none}, {"root.b", std::string("null")}, {"root.c", boost::none},
        {"root.d", boost::none}, {"root.e", std::string("True")}, {"root.f.g", std::string("1")},
    };
    EXPECT_EQ(got, expected);
    EXPECT_EQ(objects, (std::vector<std::string>{".root", "root.f"}));

    velquor::jsmn::ParseJsonResponseEx quiet{{}, {}};
    EXPECT_TRUE(quiet.parse(R"({"a":{"b":1}})"));
}

TEST(JsonValue, BareWordsOnlyCountAsLiterals)
{
    struct Case
    {
        JsonValue value;
        bool isNull, isTrue, isFalse;
    };
    // A literal must be unquoted and match as a whole word in any letter case, so nul, truex and
    // the empty text are none of the three.
    const Case cases[] = {
        {{"null", false}, true, false, false}, {{"NuLL", false}, true, false, false},
        {{"null", true}, false, false, false}, {{"TRUE", false}, false, true, false},
        {{"true", true}, false, false, false}, {{"False", false}, false, false, true},
        {{"nul", false}, false, false, false}, {{"truex", false}, false, false, false},
        {{"", false}, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value.text + (c.value.isString ? " quoted" : ""));
        EXPECT_EQ(c.value.isNull(), c.isNull);
        EXPECT_EQ(c.value.isTrue(), c.isTrue);
        EXPECT_EQ(c.value.isFalse(), c.isFalse);
    }
}

TEST(JsmnConversions, BoolValue)
{
    // Accepted are true and false in any letter case, and exactly 1 and 0. Nothing is trimmed, so
    // " 1" and "true " give none, and 01 does too because the text is not read as a number.
    const std::pair<std::string, boost::optional<bool>> cases[] = {
        {"TRUE", true},      {"true", true},         {"1", true},          {"False", false},
        {"0", false},        {"01", boost::none},    {"yes", boost::none}, {"", boost::none},
        {" 1", boost::none}, {"true ", boost::none},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(velquor::jsmn::boolValue(c.first), c.second);
        EXPECT_EQ(velquor::jsmn::boolValue(boost::optional<std::string>(c.first)), c.second);
    }
    EXPECT_EQ(velquor::jsmn::boolValue(boost::optional<std::string>()), boost::none);
}

TEST(JsmnConversions, NumericValue)
{
    using velquor::jsmn::numericValue;
    // The whole text has to be a number that fits the type: 12a and a leading space are refused,
    // and 2147483648 is one more than a 32-bit int can hold.
    const std::pair<std::string, boost::optional<int>> ints[] = {
        {"12", 12},           {"-7", -7},        {"12a", boost::none},
        {" 12", boost::none}, {"", boost::none}, {"2147483648", boost::none},
        {"1.5", boost::none},
    };
    for (const auto& c : ints)
    {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(numericValue<int>(c.first), c.second);
        EXPECT_EQ(numericValue<int>(c.first, 99), c.second.value_or(99));
    }
    // This is 2^53 + 1, which has no exact double; a detour through double would give a number
    // ending in 2 instead of 3.
    EXPECT_EQ(numericValue<long long>("9007199254740993"), 9007199254740993LL);
    EXPECT_EQ(numericValue<long long>("x", -1LL), -1LL);
    EXPECT_EQ(numericValue<double>("55.755826"), 55.755826);
    EXPECT_EQ(numericValue<double>("1e3x", 2.5), 2.5);
    EXPECT_EQ(numericValue<unsigned int>("4294967295"), 4294967295u);
    EXPECT_EQ(numericValue<unsigned int>("4294967296"), boost::none);
}

} // namespace
