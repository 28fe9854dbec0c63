/*
 * Tests JsonWriter through the exact text it leaves in a stream. The writer and its nested
 * JsonObject and JsonArray open their bracket when built and close it when destroyed, so scopes
 * and declaration order in the bodies decide the layout. written() prepares a stream, runs a body
 * and returns the text once the writer is gone. Later tests look at the stream itself: its
 * precision applies, its locale is kept out of the numbers and is back afterwards, and a throwing
 * stream must not break the destructors.
 */
#include "velquor/json/JsonWriter.h"

#include <cstdint>
#include <functional>
#include <locale>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

using velquor::details::JsonWriter;

// `prepare` runs before the writer exists, so the writer starts on a stream that already has its
// locale and precision.
std::string written(bool compact, const std::function<void(JsonWriter&)>& body,
                    const std::function<void(std::ostream&)>& prepare = {})
{
    std::ostringstream out;
    if (prepare)
        prepare(out);
    {
        // The inner scope ends the writer before str() is read; otherwise the closing bracket
        // would be missing.
        JsonWriter writer(out, compact);
        body(writer);
    }
    return out.str();
}

void sample(JsonWriter& w)
{
    w.write("name", "a/b \"q\"");
    w.write("count", 3);
    w.write("big", std::int64_t(1234567890123));
    {
        JsonWriter::JsonObject geo(w, "geo");
        // The stream's default precision of six digits applies: 55.755826f comes out as 55.7558
        // and 1234567.0 as 1.23457e+06.
        w.write("lat", 55.755826f);
        w.write("lng", 1234567.0);
    }
    {
        JsonWriter::JsonArray tags(w, "tags");
        w.write("", std::string("x"));
        w.write("", 2);
        // Locals are destroyed in reverse order, so `element` closes before `tags`. Array elements
        // are written with an empty name, which does not appear in the text.
        JsonWriter::JsonObject element(w, "");
        w.write("k", "v");
    }
    JsonWriter::JsonArray none(w, "none");
}

TEST(JsonWriter, CompactLayout)
{
    const std::string text = written(true, sample);
    EXPECT_EQ(text,
              R"({"name":"a\/b \"q\"","count":3,"big":1234567890123,"geo":{"lat":55.7558,"lng":1.23457e+06},)"
              R"("tags":["x",2,{"k":"v"}],"none":[]})");
    // Layout must not affect content, so both forms have to parse to the same document.
    EXPECT_EQ(nlohmann::json::parse(text), nlohmann::json::parse(written(false, sample)));
}

TEST(JsonWriter, IndentedLayout)
{
    // An empty container still gets its line breaks, which shows as a blank line inside `none`.
    EXPECT_EQ(written(false, sample), "{\n"
                                      "  \"name\":\"a\\/b \\\"q\\\"\",\n"
                                      "  \"count\":3,\n"
                                      "  \"big\":1234567890123,\n"
                                      "  \"geo\":\n"
                                      "  {\n"
                                      "    \"lat\":55.7558,\n"
                                      "    \"lng\":1.23457e+06\n"
                                      "  },\n"
                                      "  \"tags\":\n"
                                      "  [\n"
                                      "    \"x\",\n"
                                      "    2,\n"
                                      "    {\n"
                                      "      \"k\":\"v\"\n"
                                      "    }\n"
                                      "  ],\n"
                                      "  \"none\":\n"
                                      "  [\n"
                                      "\n"
                                      "  ]\n"
                                      "}");
}

TEST(JsonWriter, SmallTexts)
{
    struct Case
    {
        const char* what;
        bool compact;
        std::function<void(JsonWriter&)> body;
        std::string text;
    };
    const Case cases[] = {
        {"nothing written, compact", true, [](JsonWriter&) {}, "{}"},
        {"nothing written, indented", false, [](JsonWriter&) {}, "{\n\n}"},
        {"string then float", true,
         [](JsonWriter& w)
         {
             w.write("n", "a/b");
             w.write("x", 0.5f);
         },
         R"({"n":"a\/b","x":0.5})"},
        {"escapes", true, [](JsonWriter& w) { w.write("v", "\"\\\n\b\f\r\t/"); },
         R"({"v":"\"\\\n\b\f\r\t\/"})"},
        {"other bytes pass unchanged", true, [](JsonWriter& w) { w.write("v", "\x01\x7F\xC3\xA9\xFF"); },
         "{\"v\":\"\x01\x7F\xC3\xA9\xFF\"}"},
        {"names are not escaped", true, [](JsonWriter& w) { w.write("a\"b", 1); }, "{\"a\"b\":1}"},
        {"unnamed array", true, [](JsonWriter& w) { JsonWriter::JsonArray a(w, ""); }, R"({"":[]})"},
        {"negative and 64-bit", true,
         [](JsonWriter& w)
         {
             w.write("a", -5);
             w.write("b", INT64_MIN);
         },
         R"({"a":-5,"b":-9223372036854775808})"},
        {"nested object, indented", false,
         [](JsonWriter& w)
         {
             JsonWriter::JsonObject m(w, "m");
             w.write("k", "v");
         },
         "{\n  \"m\":\n  {\n    \"k\":\"v\"\n  }\n}"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(written(c.compact, c.body), c.text);
    }
}

// A locale that writes 1234567.5 as "1.234.567,5".
struct GermanPunct : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // "\3" is a character with the value 3, a group size and not a digit. The last size repeats,
    // so 1234567 becomes 1.234.567.
    std::string do_grouping() const override { return "\3"; }
};

TEST(JsonWriter, NumbersKeepTheStreamFormatButNotItsLocale)
{
    const auto body = [](JsonWriter& w)
    {
        w.write("i", 1234567);
        w.write("d", 1234567.5);
        w.write("s", "x");
    };
    const std::string text = written(true, body,
                                     [](std::ostream& os)
                                     {
                                         // The locale takes ownership of the facet and deletes it,
                                         // so the bare new needs no matching delete.
                                         os.imbue(std::locale(std::locale::classic(), new GermanPunct));
                                         // Ten digits are enough for 1234567.5; with the default
                                         // six it would be written as 1.23457e+06.
                                         os.precision(10);
                                     });
    EXPECT_EQ(text, R"({"i":1234567,"d":1234567.5,"s":"x"})");

    // The caller's locale is still there afterwards.
    std::ostringstream out;
    out.imbue(std::locale(std::locale::classic(), new GermanPunct));
    {
        JsonWriter w(out, true);
        w.write("i", 1000);
    }
    // Written once the writer is gone, so the separator is back: 1000 inside the object, 1.000
    // after it.
    out << 1000;
    EXPECT_EQ(out.str(), R"({"i":1000}1.000)");
}

// Takes `room` characters, then refuses.
struct ShortBuffer : std::streambuf
{
    explicit ShortBuffer(int room) : room(room) {}
    // No put area is set, so each character reaches overflow(); returning eof makes the stream set
    // badbit.
    int_type overflow(int_type c) override { return room-- > 0 ? c : traits_type::eof(); }
    int room;
};

TEST(JsonWriter, AStreamThatThrowsDoesNotTakeTheDestructorsDown)
{
    ShortBuffer buffer(2);
    std::ostream out(&buffer);
    // From here a failed write throws. Destructors are noexcept by default, so an exception
    // leaving one would end the program; the writer has to hold it back.
    out.exceptions(std::ios::badbit);
    EXPECT_NO_THROW({
        JsonWriter w(out, false); // "{" and a line break fit; the closing ones do not
    });
    // The failure stays visible in the stream state even though no exception got out.
    EXPECT_TRUE(out.bad());
}

} // namespace
