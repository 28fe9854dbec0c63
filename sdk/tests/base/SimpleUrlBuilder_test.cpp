/*
 * Builds URLs from a base plus name/value pairs and compares them with literal strings, then
 * writes to the shared narrow and wide discarding streams. Each URL is already built while the
 * case table is being initialised, so the loop only compares. The stream tests have just the state
 * flag to look at, since what is written goes nowhere.
 */
#include "velquor/SimpleUrlBuilder.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "velquor/FakeStream.h"

namespace
{

using velquor::SimpleUrlBuilder;

TEST(SimpleUrlBuilder, Build)
{
    // The two modes differ in a parameter whose value is empty: with a="" and b="2", SkipEmpty
    // gives h/?b=2 and KeepEmpty gives h/?a=&b=2. Nothing is percent-encoded, so a value holding &
    // reads as the start of another parameter.
    const struct
    {
        const char* name;
        std::string actual;
        std::string expected;
    } cases[] = {
        {"base with slash, no parameters",
         SimpleUrlBuilder("https://h/p/", SimpleUrlBuilder::SkipEmpty).build(), "https://h/p/"},
        {"slash added before the query",
         SimpleUrlBuilder("https://h/p", SimpleUrlBuilder::SkipEmpty).param("a", "1").param("b", "2").build(),
         "https://h/p/?a=1&b=2"},
        {"empty base", SimpleUrlBuilder("", SimpleUrlBuilder::SkipEmpty).param("q", "1").build(), "/?q=1"},
        {"SkipEmpty leaves out empty values",
         SimpleUrlBuilder("h/", SimpleUrlBuilder::SkipEmpty).param("a", "").param("b", "2").build(),
         "h/?b=2"},
        {"KeepEmpty writes name=",
         SimpleUrlBuilder("h/", SimpleUrlBuilder::KeepEmpty).param("a", "").param("b", "2").build(),
         "h/?a=&b=2"},
        {"empty name never added",
         SimpleUrlBuilder("h/", SimpleUrlBuilder::KeepEmpty).param("", "x").param("", "").build(), "h/"},
        {"repeated names in order",
         SimpleUrlBuilder("h/", SimpleUrlBuilder::SkipEmpty).param("a", "1").param("a", "2").build(),
         "h/?a=1&a=2"},
        {"values copied unchanged",
         SimpleUrlBuilder("h/", SimpleUrlBuilder::SkipEmpty).param("q", "a b&c=d").build(), "h/?q=a b&c=d"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(FakeStream, DiscardsEverythingAndStaysGood)
{
    const std::string megabyte(1 << 20, 'x');
    velquor::fake_stream << megabyte << 42 << std::endl;
    velquor::wfake_stream << std::wstring(1 << 20, L'x') << 42 << std::endl;
    EXPECT_TRUE(velquor::fake_stream.good());
    EXPECT_TRUE(velquor::wfake_stream.good());
}

TEST(FakeStream, WritesFromSeveralThreads)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            []
            {
                // The count 11 is the length of the literal with its newline, without the
                // terminating zero.
                for (int i = 0; i < 10000; ++i)
                    velquor::fake_stream.write("trace line\n", 11);
            });
    // Destroying a joinable std::thread ends the process, and the state is read only once the
    // writers are done.
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE(velquor::fake_stream.good());
}

} // namespace
