/*
 * Supplies the GraphQL query parameters and page sizes, starting from built-in values and letting
 * a JSON text replace them key by key. Both factory methods go through the same constructor,
 * createDefault with an empty object, so defaults and overrides take one path. The fields must be
 * set before the lookups run, because each lookup passes the field's current value as its own
 * fallback. A text that is not valid JSON makes the constructor throw, so no half-read object
 * comes out.
 */
#include <velquor/instagram/InternalSettigns.h>

#include <boost/make_shared.hpp>
#include <nlohmann/json.hpp>

#include <velquor/json/NlohmannJsonImpl.h>

namespace velquor
{
namespace instagram
{

namespace
{

const char* const kLikesQuery = "query_hash=d5d763b1e2acf209d62d22d184488e57";
const char* const kTagPostsQuery = "query_hash=174a5243287c5f3a7de741089750ab3b";
const char* const kLocationPostsQuery = "query_hash=1b84447a4d8b6d6d0426fefb34514485";
const char* const kUserPostsQuery = "query_hash=58b6785bea111c67129decbe6a448951";
const char* const kSavedPostQuery = "query_hash=8c86fed24fa03a8a2eea2a70a80c7b6b";
const char* const kCommentsQuery = "query_hash=97b41c52301f77ce508f55e66d17620e";
const char* const kFollowingQuery = "query_hash=d04b0a864b4b54837c0d870b0e77e076";
const char* const kFollowersQuery = "query_hash=c76146de99bb02f6415203be841dd25a";
const char* const kAllRelsQuery = "query_hash=aec5501414615eca36a9acf075655b1e";
const char* const kRelsContentQuery = "query_hash=61e453c4b7d667c6294e71c57afa6e63";

bool isQueryChar(char c)
{
    // Ranges are spelled out so that the answer does not depend on the locale, as isalnum's would.
    // '%', '&', '/' and '#' are refused, so a percent-escaped character does not get through
    // either.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
}

} // namespace

namespace details
{

std::string sanitizeQueryText(const std::string& text, const std::string& fallback)
{
    // There must be a name and a value around the '=': "x", "=x" and "x=" all give the fallback.
    const std::string::size_type eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
        return fallback;
    // Only the first '=' is exempt from the character test: "a=b" passes, "a=b=c" stops at the
    // second '=' and "a=b&c=d" stops at the '&'.
    for (std::string::size_type i = 0; i < text.size(); ++i)
        if (i != eq && !isQueryChar(text[i]))
            return fallback;
    return text;
}

} // namespace details

InternalSettignsFromJson::InternalSettignsFromJson(const std::string& json)
    : likes_(kLikesQuery), tagPosts_(kTagPostsQuery), locationPosts_(kLocationPostsQuery),
      userPosts_(kUserPostsQuery), savedPosts_(kSavedPostQuery), comments_(kCommentsQuery),
      following_(kFollowingQuery), followers_(kFollowersQuery), allRels_(kAllRelsQuery),
      relsContent_(kRelsContentQuery), userPostsPageSize_(48), tagsPageSize_(24), locationsPageSize_(24),
      relationshipPageSize_(24), commentsPageSize_(40), followersPageSize_(40)
{
    // A leading UTF-8 byte order mark is stepped over before parsing. A text shorter than the
    // mark, such as "{}", just compares as different.
    static const std::string bom("\xEF\xBB\xBF");
    const bool hasBom = json.compare(0, bom.size(), bom) == 0;
    // Comes before the parse, so that the depth check has run on the raw text before a document is
    // built from it.
    velquor::json::checkDepth(json);
    const nlohmann::json document = nlohmann::json::parse(
        hasBom ? json.begin() + static_cast<std::ptrdiff_t>(bom.size()) : json.begin(), json.end());

    // Only a string that is one plain parameter replaces a query: the text
    // goes into every GraphQL address, so a remote file must not be able to
    // add parameters or change the path.
    auto query = [&document](const char* key, std::string& target)
    { target = details::sanitizeQueryText(velquor::json::tryGet(document, key, target.c_str()), target); };
    query("likesQuery", likes_);
    query("tagPostsQuery", tagPosts_);
    query("locationPostsQuery", locationPosts_);
    query("userPostsQuery", userPosts_);
    query("savedPostQuery", savedPosts_);
    query("commentQuery", comments_);
    query("followingQuery", following_);
    query("followersQuery", followers_);
    query("receiveAllRelsQuery", allRels_);
    query("receiveRelsContentQuery", relsContent_);

    auto size = [&document](const char* key, int& target)
    { target = velquor::json::tryGetLexicalCast<int>(document, key, target); };
    size("userPostsPageSize", userPostsPageSize_);
    size("tagsPageSize", tagsPageSize_);
    size("locationsPageSize", locationsPageSize_);
    size("relationshipQueryPageSize", relationshipPageSize_);
    size("commentQueryPageSize", commentsPageSize_);
    size("followersPageSize", followersPageSize_);
}

boost::shared_ptr<InternalSettigns> InternalSettigns::createDefault()
{
    return boost::make_shared<InternalSettignsFromJson>("{}");
}

boost::shared_ptr<InternalSettigns> InternalSettigns::createFromJson(const std::string& json)
{
    return boost::make_shared<InternalSettignsFromJson>(json);
}

} // namespace instagram
} // namespace velquor
