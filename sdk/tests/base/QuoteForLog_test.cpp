#include "velquor/Redaction.h"

#include <string>

#include <gtest/gtest.h>

namespace
{

// Outside text in a log line: whole within the bound, else its first bytes
// (never half a UTF-8 character) and its full length.
TEST(QuoteForLog, CutAtTheBoundWithTheFullLength)
{
    const std::size_t bound = velquor::kLoggedTextLimit;
    const std::string e = "\xc3\xa9"; // é, two bytes
    const std::string euro = "\xe2\x82\xac";
    struct Case
    {
        const char* name;
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"at the bound", std::string(bound, 'a'), std::string(bound, 'a')},
        {"one byte over", std::string(bound + 1, 'a'), std::string(bound, 'a') + " ... (1001 bytes)"},
        {"20 MiB", std::string(20 << 20, 'b'), std::string(bound, 'b') + " ... (20971520 bytes)"},
        {"a two-byte letter across the bound", std::string(bound - 1, 'a') + e + "z",
         std::string(bound - 1, 'a') + " ... (1002 bytes)"},
        {"a two-byte letter ending at the bound", std::string(bound - 2, 'a') + e + "z",
         std::string(bound - 2, 'a') + e + " ... (1001 bytes)"},
        {"a three-byte sign across the bound", std::string(bound - 2, 'a') + euro + "z",
         std::string(bound - 2, 'a') + " ... (1002 bytes)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velquor::quoteForLog(c.text), c.quoted);
    }
}

} // namespace
