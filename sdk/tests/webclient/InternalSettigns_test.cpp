/*
 * Checks how the query texts and page sizes of the Instagram client are built, either from
 * built-in values or from a JSON document laid over them. A value that is absent or unusable
 * leaves its built-in counterpart in place, so one bad entry does not spoil the others. Text that
 * is not JSON at all is treated differently and throws. The tests go from the defaults through
 * single keys and refused query texts to unparsable input, and compare through the public getters.
 */
#include <velquor/instagram/InternalSettigns.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using velquor::instagram::InternalSettigns;
using velquor::instagram::InternalSettignsPtr;

namespace
{

// Every getter of one settings object as one comparable text.
std::string dump(const InternalSettignsPtr& s)
{
    std::ostringstream out;
    // The separator keeps neighbouring values apart: without it, sizes 1 and 23 would read the
    // same as 12 and 3. A new getter has to be added here, or a difference in it goes unnoticed.
    out << s->getLikesQuery() << '|' << s->getTagPostsQuery() << '|' << s->getLocationPostsQuery() << '|'
        << s->getUserPostsQuery() << '|' << s->getSavedPostQuery() << '|' << s->getCommentsQuery() << '|'
        << s->getFollowingQuery() << '|' << s->getFollowersQuery() << '|' << s->getReceiveAllRelsQuery()
        << '|' << s->getReceiveRelsContentQuery() << '|' << s->getUserPostsPageSize() << '|'
        << s->getTagsPageSize() << '|' << s->getLocationsPageSize() << '|' << s->getRelationshipPageSize()
        << '|' << s->getCommentsPageSize() << '|' << s->getFollowersPageSize();
    return out.str();
}

TEST(InternalSettigns, BuiltInValues)
{
    const InternalSettignsPtr s = InternalSettigns::createDefault();
    EXPECT_EQ(s->getLikesQuery(), "query_hash=d5d763b1e2acf209d62d22d184488e57");
    EXPECT_EQ(s->getTagPostsQuery(), "query_hash=174a5243287c5f3a7de741089750ab3b");
    EXPECT_EQ(s->getLocationPostsQuery(), "query_hash=1b84447a4d8b6d6d0426fefb34514485");
    EXPECT_EQ(s->getUserPostsQuery(), "query_hash=58b6785bea111c67129decbe6a448951");
    EXPECT_EQ(s->getSavedPostQuery(), "query_hash=8c86fed24fa03a8a2eea2a70a80c7b6b");
    EXPECT_EQ(s->getCommentsQuery(), "query_hash=97b41c52301f77ce508f55e66d17620e");
    EXPECT_EQ(s->getFollowingQuery(), "query_hash=d04b0a864b4b54837c0d870b0e77e076");
    EXPECT_EQ(s->getFollowersQuery(), "query_hash=c76146de99bb02f6415203be841dd25a");
    EXPECT_EQ(s->getReceiveAllRelsQuery(), "query_hash=aec5501414615eca36a9acf075655b1e");
    EXPECT_EQ(s->getReceiveRelsContentQuery(), "query_hash=61e453c4b7d667c6294e71c57afa6e63");
    EXPECT_EQ(s->getUserPostsPageSize(), 48);
    EXPECT_EQ(s->getTagsPageSize(), 24);
    EXPECT_EQ(s->getLocationsPageSize(), 24);
    EXPECT_EQ(s->getRelationshipPageSize(), 24);
    EXPECT_EQ(s->getCommentsPageSize(), 40);
    EXPECT_EQ(s->getFollowersPageSize(), 40);
    // An empty object overrides nothing, so it has to give the same settings as createDefault().
    EXPECT_EQ(dump(InternalSettigns::createFromJson("{}")), dump(s));
}

TEST(InternalSettigns, ReadsKnownKeys)
{
    const std::string defaults = dump(InternalSettigns::createDefault());
    struct Case
    {
        const char* json;
        int tags;
        std::string comments;
    };
    const std::string builtInComments = "query_hash=97b41c52301f77ce508f55e66d17620e";
    // Page sizes are converted leniently: "12" counts as 12, 12.9 is cut to 12 and true becomes 1.
    // Text must be a number in full, so "twelve" and "12 " leave 24. Negative numbers pass
    // unchanged, as no range is applied. The comments query is read from commentQuery, so
    // commentsQuery has no effect. A leading byte order mark is skipped, and an array or a plain
    // string gives the defaults.
    const Case cases[] = {
        {R"({"tagsPageSize":12})", 12, builtInComments},
        {R"({"tagsPageSize":"12"})", 12, builtInComments},
        {R"({"tagsPageSize":12.9})", 12, builtInComments},
        {R"({"tagsPageSize":true})", 1, builtInComments},
        {R"({"tagsPageSize":"twelve"})", 24, builtInComments},
        {R"({"tagsPageSize":"12 "})", 24, builtInComments},
        {R"({"tagsPageSize":null})", 24, builtInComments},
        {R"({"tagsPageSize":-3})", -3, builtInComments},
        {R"({"likesQuery":5})", 24, builtInComments},
        {R"({"commentsQuery":"query_hash=00000000000000000000000000000000"})", 24, builtInComments},
        {R"({"commentQuery":"query_hash=00000000000000000000000000000000"})", 24,
         "query_hash=00000000000000000000000000000000"},
        {R"({"commentQuery":"doc_id=1234-5.6_7"})", 24, "doc_id=1234-5.6_7"},
        {"\xEF\xBB\xBF{\"tagsPageSize\":12}", 12, builtInComments},
        {R"([1,2])", 24, builtInComments},
        {R"("text")", 24, builtInComments},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json);
        const InternalSettignsPtr s = InternalSettigns::createFromJson(c.json);
        EXPECT_EQ(s->getTagsPageSize(), c.tags);
        EXPECT_EQ(s->getCommentsQuery(), c.comments);
        // Checked for every case, so the likesQuery of the wrong type is covered here, as is a tag
        // page size leaking into the one for locations.
        EXPECT_EQ(s->getLikesQuery(), "query_hash=d5d763b1e2acf209d62d22d184488e57");
        EXPECT_EQ(s->getLocationsPageSize(), 24);
    }
    // The three keys not named after their getters.
    const InternalSettignsPtr s = InternalSettigns::createFromJson(
        R"({"relationshipQueryPageSize":7,"commentQueryPageSize":8,"followersPageSize":9,"userPostsPageSize":10,"locationsPageSize":11})");
    // Each key has a different number, so two keys swapped in the reader would show up.
    EXPECT_EQ(s->getRelationshipPageSize(), 7);
    EXPECT_EQ(s->getCommentsPageSize(), 8);
    EXPECT_EQ(s->getFollowersPageSize(), 9);
    EXPECT_EQ(s->getUserPostsPageSize(), 10);
    EXPECT_EQ(s->getLocationsPageSize(), 11);
}

// The query text is pasted into every GraphQL address: anything but one
// plain parameter would let the remote file add parameters or a path.
TEST(InternalSettigns, QueryTextThatIsNotOnePlainParameterKeepsBuiltIn)
{
    // Each text breaks the name=value form in one way: an empty or missing part, a second "=", or
    // a character from outside the plain set. "%41" is refused although it stands for a plain
    // letter, because escapes are not decoded first. The accepted counterpart is
    // "doc_id=1234-5.6_7" above.
    const char* const refused[] = {
        "",
        "query_hash=",
        "=abc",
        "query_hash",
        "query_hash=ab&x=1",
        "query_hash=ab/../x",
        "query_hash=ab cd",
        "query_hash=a=b",
        "query_hash=ab\r\nX: y",
        "query_hash=ab#frag",
        "query_hash=%41",
    };
    for (const char* text : refused)
    {
        SCOPED_TRACE(text);
        // Going through the JSON library escapes the line break and keeps the document valid, so
        // the refusal comes from the check of the value and not from the parser.
        nlohmann::json document = {{"likesQuery", text}};
        EXPECT_EQ(InternalSettigns::createFromJson(document.dump())->getLikesQuery(),
                  "query_hash=d5d763b1e2acf209d62d22d184488e57");
    }
}

TEST(InternalSettigns, TextThatIsNotJsonThrows)
{
    // "{} {}" fails because of what follows a complete document, and a byte order mark with
    // nothing after it is as empty as "". Callers must expect the exception, unlike for valid JSON
    // of the wrong shape, which gives the defaults.
    for (const char* text : {"", "{", "{} {}", "not json", "\xEF\xBB\xBF"})
    {
        SCOPED_TRACE(text);
        EXPECT_THROW(InternalSettigns::createFromJson(text), nlohmann::json::exception);
    }
}

} // namespace
