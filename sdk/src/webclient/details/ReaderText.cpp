/*
 * Classifies the member names of JSON replies and turns pieces of a reply into paging, count and
 * comment records. A reply's text passes the depth check before it is parsed, and the readers then
 * work on the parsed tree. A count that cannot be converted raises the JSON library's own
 * exception, so a caller can handle it like a failed parse. The functions share a constant table
 * of list names and keep no state between calls.
 */
#include "details/ReaderText.h"

#include "velquor/NestingDepth.h"
#include "velquor/instagram/DescriptionsJson.h"
#include "velquor/json/NlohmannJson.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

namespace velquor
{
namespace instagram
{
namespace details
{
namespace
{

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

struct ListName
{
    const char* name;
    SearchPhotosType kind;
};

const ListName kPostLists[] = {
    {"edge_owner_to_timeline_media", SearchPhotosType::User},
    {"edge_hashtag_to_media", SearchPhotosType::Tag},
    {"edge_location_to_media", SearchPhotosType::Location},
    {"edge_saved_media", SearchPhotosType::Saved},
    {"edge_media_collections", SearchPhotosType::Collections},
    {"edge_web_feed_timeline", SearchPhotosType::FeedTimeline},
    {"edge_hashtag_to_top_posts", SearchPhotosType::TagTopPosts},
    {"edge_location_to_top_posts", SearchPhotosType::LocationTopPosts},
};

} // namespace

bool equalsNoCase(const char* a, std::size_t aSize, const char* b, std::size_t bSize)
{
    if (aSize != bSize)
        return false;
    for (std::size_t i = 0; i < aSize; ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

bool equalsNoCase(const std::string& a, const char* b)
{
    return equalsNoCase(a.data(), a.size(), b, std::strlen(b));
}

bool endsWithNoCase(const std::string& text, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    // Without this check a text shorter than the suffix would make the unsigned subtraction below
    // wrap round.
    if (text.size() < n)
        return false;
    return equalsNoCase(text.data() + text.size() - n, n, suffix, n);
}

bool isEdgeEndingWith(const std::string& name, const char* tail)
{
    static const char head[] = "edge_";
    const std::size_t headSize = sizeof(head) - 1;
    const std::size_t tailSize = std::strlen(tail);
    // The length test keeps head and tail from sharing characters: with the tail "media" a name
    // needs at least 10, so "edge_media" matches with nothing in between.
    if (name.size() < headSize + tailSize || name.compare(0, headSize, head) != 0 ||
        name.compare(name.size() - tailSize, tailSize, tail) != 0)
        return false;
    return name.find('"') == std::string::npos;
}

std::size_t tooDeepAt(const char* text, std::size_t size, int limit)
{
    return jsonTooDeepAt(text, size, limit);
}

void checkReplyDepth(const std::string& text)
{
    velquor::json::checkDepth(text, kMaxReplyDepth);
}

nlohmann::json parseReply(const std::string& text)
{
    checkReplyDepth(text);
    return nlohmann::json::parse(text);
}

void throwNotAnObject(const char* record)
{
    throw nlohmann::json::parse_error::create(
        114, 0, std::string("For ") + record + " parsing JSON must be an object", nullptr);
}

std::int32_t countValue(const nlohmann::json& value)
{
    if (value.is_number_float())
    {
        const double d = value.get<double>();
        // Both bounds are open and lie one past the range because the conversion truncates:
        // 2147483647.5 passes and gives 2147483647, while 2147483648.0 is refused. The negated
        // form also refuses NaN, for which the comparisons are false.
        if (!(d > static_cast<double>(std::numeric_limits<std::int32_t>::min()) - 1.0 &&
              d < static_cast<double>(std::numeric_limits<std::int32_t>::max()) + 1.0))
            throw nlohmann::json::out_of_range::create(406, "number overflow converting to 32-bit integer",
                                                       nullptr);
    }
    return value.get<std::int32_t>();
}

CommentDescription activityComment(const std::string& itemId, const std::string& text,
                                   const boost::optional<UserDescription>& user)
{
    CommentDescription comment;
    comment.text = text;
    const std::size_t first = itemId.find('_');
    // "1_22_333" gives first 1 and second 4, hence the id "22"; with fewer or more separators
    // comment.id stays as constructed. A missing first separator is passed on, since npos + 1
    // would wrap to 0 and restart the search.
    const std::size_t second = first == std::string::npos ? first : itemId.find('_', first + 1);
    if (second != std::string::npos && itemId.find('_', second + 1) == std::string::npos)
        comment.id = itemId.substr(first + 1, second - first - 1);
    if (user)
    {
        comment.userName = user->userName;
        comment.userId = user->userId;
        comment.profilePicUrl = user->profilePicUrl;
    }
    return comment;
}

// The table is tried before the suffix rule because a name such as "edge_owner_to_timeline_media"
// satisfies both and must get its specific kind. Table names match in either letter case, the
// suffix rule needs the exact case. kind is untouched when the result is false.
bool postListKind(const std::string& name, SearchPhotosType& kind)
{
    for (const ListName& list : kPostLists)
        if (equalsNoCase(name, list.name))
        {
            kind = list.kind;
            return true;
        }
    if (isEdgeEndingWith(name, "media"))
    {
        kind = SearchPhotosType::Media;
        return true;
    }
    return false;
}

bool isCommentList(const std::string& name)
{
    return equalsNoCase(name, "edge_media_to_comment") || isEdgeEndingWith(name, "comment");
}

void readListPaging(const nlohmann::json& list, PageInfoDescription& pageInfo)
{
    if (!list.is_object())
        return;
    const auto page = list.find("page_info");
    if (page != list.end())
        from_json(*page, pageInfo);
    // Read after page_info, whose conversion resets the record and would wipe a count stored
    // earlier.
    const auto count = list.find("count");
    if (count != list.end())
        pageInfo.count = countValue(*count);
}

} // namespace details
} // namespace instagram
} // namespace velquor
