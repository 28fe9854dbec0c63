// The readers on the document parser: the whole reply is parsed, the lists
// are found by member name and the records mapped by from_json.

#include "velquor/instagram/Readers.h"

#include "details/ReaderText.h"
#include "velquor/instagram/DescriptionsJson.h"
#include "velquor/json/NlohmannJsonImpl.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace velquor
{
namespace instagram
{
namespace
{

using nlohmann::json;
using velquor::json::iterate_recursive;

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

bool postListKind(const std::string& name, SearchPhotosType& kind)
{
    for (const ListName& list : kPostLists)
        if (details::equalsNoCase(name, list.name))
        {
            kind = list.kind;
            return true;
        }
    if (details::isEdgeEndingWith(name, "media"))
    {
        kind = SearchPhotosType::Media;
        return true;
    }
    return false;
}

bool isUserList(const std::string& name)
{
    return details::equalsNoCase(name, "edge_follow") || details::equalsNoCase(name, "edge_followed_by") ||
           details::equalsNoCase(name, "edge_liked_by");
}

bool isCommentList(const std::string& name)
{
    return details::equalsNoCase(name, "edge_media_to_comment") || details::isEdgeEndingWith(name, "comment");
}

// A list member's "page_info" replaces the paging record (count and ok end
// absent); its "count" is then taken with the library's conversion.
void readListPaging(const json& list, PageInfoDescription& pageInfo)
{
    if (!list.is_object())
        return;
    const auto page = list.find("page_info");
    if (page != list.end())
        from_json(*page, pageInfo);
    const auto count = list.find("count");
    if (count != list.end())
        pageInfo.count = details::countValue(*count);
}

void collectPostLists(const json& document, SearchPhotosResults& lists)
{
    iterate_recursive(document,
                      [&lists](const std::string& name, const json& value)
                      {
                          SearchPhotosType kind;
                          if (!postListKind(name, kind))
                              return true;
                          PageInfoDescription pageInfo;
                          readListPaging(value, pageInfo);
                          std::vector<InstagramElementDescription> posts;
                          from_json(value, posts);
                          // Of two lists of one kind the first in walk order wins.
                          lists.emplace(kind, std::make_pair(std::move(posts), std::move(pageInfo)));
                          return false;
                      });
}

template <class Record, class Keep>
void readSearchEntries(const json& root, const char* listKey, const char* entryKey, std::vector<Record>& out,
                       Keep keep)
{
    const auto list = root.find(listKey);
    if (list == root.end() || !list->is_structured())
        return;
    for (const json& entry : *list)
    {
        if (!entry.is_object())
            continue;
        const auto value = entry.find(entryKey);
        if (value == entry.end())
            continue;
        try
        {
            Record record;
            from_json(*value, record);
            if (keep(record))
                out.push_back(std::move(record));
        }
        catch (const json::exception&)
        {
        }
    }
}

} // namespace

bool parseStatusJson(const std::string& text, StatusDescription& status)
{
    return parseStatusJsonV2(text, status);
}

bool parseStatusJsonV2(const std::string& text, StatusDescription& status)
{
    const json document = details::parseReply(text);
    StatusDescription read;
    from_json(document, read);
    status = std::move(read);
    return true;
}

bool parseUserJson(const std::string& text, UserDescription& user)
{
    return parseUserJsonV2(text, user);
}

bool parseUserJson(const std::string& text, UserDescription& user,
                   std::vector<InstagramElementDescription>& posts)
{
    return parseUserJsonV2(text, user, posts);
}

bool parseUserJsonV2(const std::string& text, UserDescription& user)
{
    const json document = details::parseReply(text);
    UserDescription read;
    from_json(document, read);
    user = std::move(read);
    return true;
}

bool parseUserJsonV2(const std::string& text, UserDescription& user,
                     std::vector<InstagramElementDescription>& posts)
{
    parseUserJsonV2(text, user);
    PageInfoDescription dropped;
    parseMediaJson(text, SearchPhotosType::User, posts, dropped);
    return true;
}

bool parseUsersJson(const std::string& text, std::vector<UserDescription>& users,
                    PageInfoDescription& pageInfo)
{
    const json document = details::parseReply(text);
    iterate_recursive(document,
                      [&](const std::string& name, const json& value)
                      {
                          if (!isUserList(name))
                              return true;
                          from_json(value, users);
                          readListPaging(value, pageInfo);
                          return false;
                      });
    boost::optional<std::string> status;
    velquor::json::tryGet(document, "status", status);
    if (status)
        pageInfo.ok = details::equalsNoCase(*status, "ok");
    return true;
}

bool parseElementJson(const std::string& text, InstagramElementDescription& post)
{
    return parseElementJsonV2(text, post);
}

bool parseElementJson(const std::string& text, InstagramElementDescription& post, bool update,
                      bool thumbnailFromDisplay)
{
    return parseElementJsonV2(text, post, update, thumbnailFromDisplay);
}

bool parseElementJsonV2(const std::string& text, InstagramElementDescription& post)
{
    return parseElementJsonV2(text, post, false, false);
}

bool parseElementJsonV2(const std::string& text, InstagramElementDescription& post, bool update,
                        bool thumbnailFromDisplay)
{
    const json document = details::parseReply(text);
    from_json(document, post, update, thumbnailFromDisplay);
    return true;
}

bool parseMediaJson(const std::string& text, SearchPhotosResults& lists)
{
    const json document = details::parseReply(text);
    collectPostLists(document, lists);
    return true;
}

bool parseMediaJson(const std::string& text, const SearchPhotosType& kind,
                    std::vector<InstagramElementDescription>& posts, PageInfoDescription& pageInfo)
{
    SearchPhotosResults lists;
    parseMediaJson(text, lists);
    const auto found = lists.find(kind);
    if (found == lists.end())
        return false;
    posts = std::move(found->second.first);
    pageInfo = std::move(found->second.second);
    return true;
}

bool parseCommentJson(const std::string& text, CommentDescription& comment)
{
    return parseCommentJsonV2(text, comment);
}

bool parseCommentJsonV2(const std::string& text, CommentDescription& comment)
{
    const json document = details::parseReply(text);
    CommentDescription read;
    from_json(document, read);
    comment = std::move(read);
    return true;
}

bool parseCommentsJson(const std::string& text, std::vector<CommentDescription>& comments,
                       PageInfoDescription& pageInfo)
{
    return parseCommentsJsonV2(text, comments, pageInfo);
}

bool parseCommentsJsonV2(const std::string& text, std::vector<CommentDescription>& comments,
                         PageInfoDescription& pageInfo)
{
    const json document = details::parseReply(text);
    comments.clear();
    iterate_recursive(document,
                      [&](const std::string& name, const json& value)
                      {
                          if (!isCommentList(name))
                              return true;
                          parseCommentsInner(value, comments);
                          readListPaging(value, pageInfo);
                          return false;
                      });

    // One level of threaded replies, of the comments the walk found only.
    std::vector<CommentDescription> replies;
    for (const CommentDescription& comment : comments)
        parseCommentsInner(comment.replies.get(), replies);
    comments.insert(comments.end(), std::make_move_iterator(replies.begin()),
                    std::make_move_iterator(replies.end()));

    // Stable, so that comments of equal or no time keep the reply's order.
    std::stable_sort(comments.begin(), comments.end(),
                     [](const CommentDescription& a, const CommentDescription& b)
                     { return a.createdAt < b.createdAt; });
    return true;
}

void parseCommentsInner(const json& value, std::vector<CommentDescription>& comments)
{
    if (value.is_null() || (value.is_structured() && value.empty()))
        return;
    std::vector<CommentDescription> list;
    from_json(value, list);
    comments.insert(comments.end(), std::make_move_iterator(list.begin()),
                    std::make_move_iterator(list.end()));
}

bool parsePageInfo(const std::string& text, PageInfoDescription& pageInfo)
{
    return parsePageInfoV2(text, pageInfo);
}

bool parsePageInfoV2(const std::string& text, PageInfoDescription& pageInfo)
{
    const json document = details::parseReply(text);
    PageInfoDescription read;
    from_json(document, read);
    pageInfo = std::move(read);
    return true;
}

bool parseAcitityFeed(const std::string& text, ActivityFeedDescription& feed)
{
    return parseAcitityFeedV2(text, feed);
}

bool parseAcitityFeedV2(const std::string& text, ActivityFeedDescription& feed)
{
    const json document = details::parseReply(text);
    const json* graphql = velquor::json::details::member(document, "graphql");
    const json* user = graphql != nullptr ? velquor::json::details::member(*graphql, "user") : nullptr;
    const json* activity = user != nullptr ? velquor::json::details::member(*user, "activity_feed") : nullptr;
    if (activity == nullptr)
        return true;
    ActivityFeedDescription read;
    from_json(*activity, read);
    feed = std::move(read);
    return true;
}

bool parseSearhResponseJson(const std::string& text, std::vector<PlaceDescription>& places,
                            std::vector<UserDescription>& users, std::vector<TagDescription>& hashtags)
{
    return parseSearhResponseJsonV2(text, places, users, hashtags);
}

bool parseSearhResponseJsonV2(const std::string& text, std::vector<PlaceDescription>& places,
                              std::vector<UserDescription>& users, std::vector<TagDescription>& hashtags)
{
    const json document = details::parseReply(text);
    places.clear();
    users.clear();
    hashtags.clear();
    if (!document.is_object())
        return true;
    readSearchEntries(document, "users", "user", users,
                      [](const UserDescription& user) { return !user.userName.empty(); });
    readSearchEntries(document, "places", "place", places,
                      [](const PlaceDescription& place) { return !place.id.empty(); });
    readSearchEntries(document, "hashtags", "hashtag", hashtags,
                      [](const TagDescription& tag) { return !tag.name.empty(); });
    return true;
}

} // namespace instagram
} // namespace velquor
