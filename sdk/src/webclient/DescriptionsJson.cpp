/*
 * Reads the site's JSON replies into records for users, posts, stories, comments, places, tags,
 * activity and status. A reader fills a local record and moves it into `out` last, so a throw
 * leaves the caller's record as it was. Text that is missing or of another type becomes empty
 * instead of failing the read. Lists of the edges and node shape go through forEachNode, and
 * posts, comments, users and activities nest by calling one another's readers.
 */
#include "velquor/instagram/DescriptionsJson.h"

#include "details/ReaderText.h"
#include "velquor/instagram/Readers.h"
#include "velquor/instagram/SiteAddress.h"
#include "velquor/json/NlohmannJsonImpl.h"

#include <algorithm>
#include <utility>

namespace velquor
{
namespace json
{
// The optional-record reads other pieces call through NlohmannJson.h.
template void tryGet<instagram::SimpleLocation>(const nlohmann::json&, const std::string&,
                                                boost::optional<instagram::SimpleLocation>&);
template void tryGet<instagram::UserDescription>(const nlohmann::json&, const std::string&,
                                                 boost::optional<instagram::UserDescription>&);
} // namespace json

namespace instagram
{
namespace
{

using nlohmann::json;
using velquor::json::exists;
using velquor::json::tryGet;

const json* member(const json& value, const char* key)
{
    return velquor::json::details::member(value, key);
}

// The fallback covers both a missing member and one that is not a string: {"id": 5} read as text
// gives the fallback. Passing the current value as fallback is how the post reader keeps old data
// during an update.
std::string text(const json& value, const char* key, const std::string& fallback = std::string())
{
    const json* m = member(value, key);
    return m != nullptr && m->is_string() ? m->get_ref<const std::string&>() : fallback;
}

// The decimal text of a 64-bit number member, or empty.
std::string numberText(const json& value, const char* key)
{
    // For ids that arrive as JSON numbers but are kept as text: 42 becomes "42".
    boost::optional<std::int64_t> number;
    tryGet(value, key, number);
    return number ? std::to_string(*number) : std::string();
}

// Elements of a list edge's "edges" (array elements in order, object values
// in key order) that hold a "node".
template <class F> void forEachNode(const json& edge, F&& f)
{
    // An edge without a usable "edges" member visits nothing and is no error. Whatever `f` throws
    // passes through and ends the walk, so a caller that wants to go on must catch inside `f`.
    const json* edges = member(edge, "edges");
    if (edges == nullptr || !edges->is_structured())
        return;
    for (const json& element : *edges)
        if (const json* node = member(element, "node"))
            f(*node);
}

// A node that fails to read is dropped; the rest of the list still counts.
template <class Record, class Read> std::vector<Record> readTolerantList(const json& edge, Read read)
{
    std::vector<Record> list;
    forEachNode(edge,
                [&](const json& node)
                {
                    // The try sits inside the visit, so one bad node does not stop the walk. Only
                    // JSON errors are swallowed; others, such as a failed allocation, still end
                    // the read.
                    try
                    {
                        Record record;
                        read(node, record);
                        list.push_back(std::move(record));
                    }
                    catch (const json::exception&)
                    {
                    }
                });
    return list;
}

// One available size of a picture or video. A width or height of 0 means that the reply gave none.
struct MediaStoryElement
{
    std::string url;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

void from_json(const json& value, MediaStoryElement& out)
{
    if (!value.is_object())
        details::throwNotAnObject("MediaStoryElement");
    MediaStoryElement r;
    r.url = text(value, "url");
    if (r.url.empty())
        r.url = text(value, "src");
    // Replies spell the size in two ways. With {"config_width": 640} the first read gives 0 and
    // the second 640; a zero under the first key is treated like a missing one.
    r.width = tryGet<int>(value, "width", 0);
    if (r.width == 0)
        r.width = tryGet<int>(value, "config_width", 0);
    r.height = tryGet<int>(value, "height", 0);
    if (r.height == 0)
        r.height = tryGet<int>(value, "config_height", 0);
    out = std::move(r);
}

// Each element of a resource list; one that is not an object fails the read.
std::vector<MediaStoryElement> readResources(const json* list)
{
    std::vector<MediaStoryElement> resources;
    if (list == nullptr || !list->is_structured())
        return resources;
    for (const json& element : *list)
    {
        MediaStoryElement resource;
        from_json(element, resource);
        resources.push_back(std::move(resource));
    }
    // Stable, so that of equal sizes the last one in the reply wins every time.
    std::stable_sort(resources.begin(), resources.end(),
                     [](const MediaStoryElement& a, const MediaStoryElement& b)
                     { return std::max(a.width, a.height) < std::max(b.width, b.height); });
    // Ascending by the longer side, so callers take back() as the largest. Sizes 640x800,
    // 1080x1350 and 320x400 compare as 800, 1350 and 400, which puts 1080x1350 last. Entries
    // without a size compare as 0 and come first.
    return resources;
}

} // namespace

// Derives from std::runtime_error and not from the JSON exceptions, so a handler for
// json::exception does not catch it. Callers of the story item reader have to handle both kinds.
ParseStoryElementError::ParseStoryElementError() : std::runtime_error("Parsing failed") {}

void from_json(const json& value, SimpleLocation& out)
{
    if (!value.is_object())
        details::throwNotAnObject("SimpleLocation");
    SimpleLocation r;
    r.id = text(value, "id");
    r.name = text(value, "name");
    r.slug = text(value, "slug");
    out = std::move(r);
}

void from_json(const json& value, UserDescription& out)
{
    if (!value.is_object())
        details::throwNotAnObject("UserDescription");
    UserDescription r;
    r.userName = text(value, "username");
    r.fullName = text(value, "full_name");
    r.biography = text(value, "biography");
    r.externalUrl = text(value, "external_url");
    r.profilePicId = text(value, "profile_pic_id");
    r.profilePicUrl = text(value, "profile_pic_url");
    r.profilePicUrlHD = text(value, "profile_pic_url_hd");
    r.byline = text(value, "byline");
    r.socialContext = text(value, "social_context");
    r.searchSocialContext = text(value, "search_social_context");

    tryGet(value, "follows_viewer", r.followsMe);
    tryGet(value, "is_private", r.isPrivate);
    tryGet(value, "is_verified", r.isVerified);

    // The totals sit one level down: {"edge_follow": {"count": 12}} gives a followsCount of 12.
    if (const json* media = member(value, "edge_owner_to_timeline_media"))
        tryGet(*media, "count", r.mediaCount);
    if (const json* follows = member(value, "edge_follow"))
        tryGet(*follows, "count", r.followsCount);

    // Replies name the same fact differently. The first key that exists decides, and the second is
    // not consulted even if the first holds an unusable value. The pairs below follow the same
    // rule.
    if (exists(value, "following"))
        tryGet(value, "following", r.followedByMe);
    else if (exists(value, "followed_by_viewer"))
        tryGet(value, "followed_by_viewer", r.followedByMe);

    if (exists(value, "requested_by_viewer"))
        tryGet(value, "requested_by_viewer", r.requestedByMe);
    else if (exists(value, "outgoing_request"))
        tryGet(value, "outgoing_request", r.requestedByMe);

    // Here the two forms also differ in depth: a plain number under the first key, an object with
    // a count under the second.
    if (exists(value, "follower_count"))
        tryGet(value, "follower_count", r.followersCount);
    else if (const json* followers = member(value, "edge_followed_by"))
        tryGet(*followers, "count", r.followersCount);

    if (exists(value, "mutual_followers_count"))
        tryGet(value, "mutual_followers_count", r.mutualFollowersCount);
    else if (const json* mutual = member(value, "mutual_followers"))
        tryGet(*mutual, "additional_count", r.mutualFollowersCount);

    // Read as text only: a numeric id leaves userId empty.
    if (exists(value, "id"))
        r.userId = text(value, "id");
    else if (exists(value, "pk"))
        r.userId = text(value, "pk");

    out = std::move(r);
}

void from_json(const json& value, std::vector<UserDescription>& out)
{
    out = readTolerantList<UserDescription>(value, [](const json& node, UserDescription& user)
                                            { from_json(node, user); });
}

// Reads a post of the edges and node shape. With `update` set it starts from a copy of `out`, so
// members the reply leaves out keep their earlier values; without it they start from the defaults.
// `thumbnailFromDisplay` lets the display URL fill an empty thumbnail.
void from_json(const json& value, InstagramElementDescription& out, bool update, bool thumbnailFromDisplay)
{
    if (!value.is_object())
        details::throwNotAnObject("InstagramElementDescription");
    InstagramElementDescription r = update ? out : InstagramElementDescription();

    r.typeName = text(value, "__typename", r.typeName);

    if (const json* sidecar = member(value, "edge_sidecar_to_children"))
    {
        // The list reader calls back into this function for each child, always without `update`,
        // so children are replaced as a whole and not merged. If reading the list fails, the
        // children already in the record stay.
        try
        {
            std::vector<InstagramElementDescription> children;
            from_json(*sidecar, children);
            r.children = std::move(children);
        }
        catch (const json::exception&)
        {
        }
    }

    r.id = text(value, "id", r.id);
    r.displayUrl = text(value, "display_url", r.displayUrl);
    r.thumbnailUrl = text(value, "thumbnail_src", r.thumbnailUrl);
    r.videoUrl = text(value, "video_url", r.videoUrl);

    tryGet(value, "is_video", r.isVideo);
    tryGet(value, "video_view_count", r.videoViewCount);
    tryGet(value, "comments_disabled", r.commentsDisabled);
    tryGet(value, "taken_at_timestamp", r.takenAt);
    tryGet(value, "viewer_has_liked", r.likedByMe);
    tryGet(value, "location", r.location);

    if (const json* likes = member(value, "edge_media_preview_like"))
        tryGet(*likes, "count", r.likesCount);
    else if (const json* likedBy = member(value, "edge_liked_by"))
        tryGet(*likedBy, "count", r.likesCount);

    // "code" is preferred when both keys exist. If neither does, an update keeps its earlier
    // shortcode, and the link further down is built from that.
    if (exists(value, "code"))
        r.shortcode = text(value, "code", r.shortcode);
    else if (exists(value, "shortcode"))
        r.shortcode = text(value, "shortcode", r.shortcode);

    // Can run twice for one post. The comment list is replaced only by a list that is not empty:
    // if the first edge brings three comments and the second only a count, the three stay.
    auto readCommentEdge = [&r](const json& edge)
    {
        tryGet(edge, "count", r.commentsCount);
        try
        {
            std::vector<CommentDescription> comments;
            from_json(edge, comments);
            if (!comments.empty())
                r.comments = std::move(comments);
        }
        catch (const json::exception&)
        {
        }
    };
    if (const json* edge = member(value, "edge_media_to_comment"))
        readCommentEdge(*edge);
    // Read after edge_media_to_comment, so where both supply data this one wins. The preview is
    // used only when there is no parent comment edge.
    if (const json* parents = member(value, "edge_media_to_parent_comment"))
        readCommentEdge(*parents);
    else if (const json* preview = member(value, "edge_media_preview_comment"))
        readCommentEdge(*preview);

    if (const json* owner = member(value, "owner"))
    {
        // The id and the name are merged with the earlier ones, but the owner record below is
        // replaced whole. In an update where the owner holds only an id, ownerUserName therefore
        // survives, while r.owner has just the id.
        r.ownerId = text(*owner, "id", r.ownerId);
        r.ownerUserName = text(*owner, "username", r.ownerUserName);
        try
        {
            UserDescription user;
            from_json(*owner, user);
            r.owner = std::move(user);
        }
        catch (const json::exception&)
        {
        }
    }

    if (const json* dimensions = member(value, "dimensions"))
    {
        tryGet(*dimensions, "width", r.width);
        tryGet(*dimensions, "height", r.height);
    }

    if (const json* captionEdge = member(value, "edge_media_to_caption"))
    {
        const json* edges = member(*captionEdge, "edges");
        if (edges != nullptr && edges->is_structured())
        {
            std::string caption;
            // Joins the caption parts with line breaks. The break is added only once there is
            // text, so an empty first part leaves no blank line: "" and "b" give "b", while "a"
            // and "" give "a" with a break after it. If nothing is found, the earlier caption
            // stays.
            for (const json& element : *edges)
            {
                if (!caption.empty())
                    caption += '\n';
                if (const json* node = member(element, "node"))
                    caption += text(*node, "text");
            }
            if (!caption.empty())
                r.caption = std::move(caption);
        }
    }

    if (!r.shortcode.empty())
    {
        // A link to the post on Instagram's own site, whichever site the
        // reply came from: readers are shared by every engine.
        static const std::string host = SiteAddress::defaults().host;
        // A shortcode "AbC" gives the host followed by "/p/AbC/".
        r.url = host + "/p/" + r.shortcode + "/";
    }
    // Must come before the thumbnail step, which copies displayUrl and would otherwise find it
    // empty for a post that has only a video URL.
    if (!r.videoUrl.empty() && r.displayUrl.empty())
        r.displayUrl = r.videoUrl;
    if (thumbnailFromDisplay && r.thumbnailUrl.empty())
        r.thumbnailUrl = r.displayUrl;
    // Marks the post itself as well as its children, so it has to run after the children are in
    // place.
    if (!r.children.empty())
        markAsSet(r);

    out = std::move(r);
}

void from_json(const json& value, std::vector<InstagramElementDescription>& out)
{
    // The lambda picks the four-argument reader. The two-argument overload for a single post
    // expects other keys, such as "user" and "image_versions2", and throws when it finds no media,
    // so the two cannot be swapped.
    out = readTolerantList<InstagramElementDescription>(
        value,
        [](const json& node, InstagramElementDescription& post) { from_json(node, post, false, false); });
}

// Reads a story item, whose keys differ from those of a timeline post. This is also the overload
// that the JSON library's own conversion, get(), calls, as it looks for a two-argument from_json.
void from_json(const json& value, InstagramElementDescription& out)
{
    if (!value.is_object())
        details::throwNotAnObject("InstagramElementDescription");
    InstagramElementDescription r;
    r.id = text(value, "id");
    r.shortcode = text(value, "code");
    tryGet(value, "taken_at", r.takenAt);
    if (const json* caption = member(value, "caption"))
        r.caption = text(*caption, "text");
    if (const json* user = member(value, "user"))
    {
        r.ownerUserName = text(*user, "username");
        // "pk" is a number in this reply, unlike the textual owner id of a timeline post, so it is
        // converted.
        r.ownerId = numberText(*user, "pk");
    }

    const json* imageVersions = member(value, "image_versions2");
    const std::vector<MediaStoryElement> images =
        readResources(imageVersions != nullptr ? member(*imageVersions, "candidates") : nullptr);
    const std::vector<MediaStoryElement> videos = readResources(member(value, "video_versions"));

    // Pictures first, videos second: the order settles items that have both. Such an item ends as
    // a video, with displayUrl and videoUrl pointing to the video and the thumbnail still to the
    // picture.
    if (!images.empty())
    {
        r.isVideo = false;
        r.displayUrl = images.back().url;
        r.thumbnailUrl = images.back().url;
    }
    if (!videos.empty())
    {
        r.isVideo = true;
        r.videoUrl = videos.back().url;
        r.displayUrl = videos.back().url;
    }
    r.isStoryItem = true;
    // Tested after both lists, so either one is enough. It also fires when the largest entry was
    // read but had no URL.
    if (r.displayUrl.empty())
        throw ParseStoryElementError();
    out = std::move(r);
}

void from_json(const json& value, InstagramStoryElementDescription& out)
{
    if (!value.is_object())
        details::throwNotAnObject("InstagramStoryElementDescription");
    InstagramStoryElementDescription r;
    r.id = text(value, "id");
    tryGet(value, "taken_at_timestamp", r.takenAt);
    tryGet(value, "expiring_at_timestamp", r.expiringAt);
    if (const json* owner = member(value, "owner"))
    {
        r.ownerUserName = text(*owner, "username");
        r.ownerId = text(*owner, "id");
    }
    const std::vector<MediaStoryElement> images = readResources(member(value, "display_resources"));
    const std::vector<MediaStoryElement> videos = readResources(member(value, "video_resources"));
    if (!images.empty())
    {
        // Here mediaUrl is the item to show or play and displayUrl its still picture. A video
        // replaces only mediaUrl, unlike in the story item reader above, where it replaces
        // displayUrl too.
        r.isVideo = false;
        r.mediaUrl = images.back().url;
        r.displayUrl = images.back().url;
    }
    // Used only when the sized pictures gave no URL. A story element with no media at all is still
    // accepted.
    if (r.displayUrl.empty() && exists(value, "display_url"))
        r.displayUrl = text(value, "display_url");
    r.typeName = text(value, "__typename");
    if (!videos.empty())
    {
        r.isVideo = true;
        r.videoUrl = videos.back().url;
        r.mediaUrl = videos.back().url;
    }
    out = std::move(r);
}

void from_json(const json& value, CommentDescription& out)
{
    if (!value.is_object())
        details::throwNotAnObject("CommentDescription");
    CommentDescription r;
    // Replies are stored as raw JSON and not read into records here, so a malformed reply cannot
    // make its parent comment fail.
    if (const json* replies = member(value, "edge_threaded_comments"))
        r.replies.set(*replies);
    r.id = text(value, "id");
    r.text = text(value, "text");
    if (exists(value, "created_time"))
        tryGet(value, "created_time", r.createdAt);
    else if (exists(value, "created_at"))
        tryGet(value, "created_at", r.createdAt);
    // The author stands under one of three keys. The first one present is taken and the loop ends
    // there, even if its id or name turns out empty; data from two keys is never mixed.
    for (const char* key : {"from", "user", "owner"})
    {
        const json* author = member(value, key);
        if (author == nullptr)
            continue;
        r.userId = text(*author, "id");
        r.userName = text(*author, "username");
        if (exists(*author, "profile_pic_url"))
            r.profilePicUrl = text(*author, "profile_pic_url");
        else if (exists(*author, "profile_picture"))
            r.profilePicUrl = text(*author, "profile_picture");
        break;
    }
    out = std::move(r);
}

void from_json(const json& value, std::vector<CommentDescription>& out)
{
    out = readTolerantList<CommentDescription>(value, [](const json& node, CommentDescription& c)
                                               { from_json(node, c); });
}

void from_json(const json& value, PlaceDescription& out)
{
    if (!value.is_object())
        details::throwNotAnObject("PlaceDescription");
    PlaceDescription r;
    r.title = text(value, "title");
    r.subtitle = text(value, "subtitle");
    // Without a location, the title and subtitle are all that gets read, and the other members
    // keep their defaults.
    if (const json* location = member(value, "location"))
    {
        tryGet(*location, "lng", r.lng);
        tryGet(*location, "lat", r.lat);
        r.city = text(*location, "city");
        r.name = text(*location, "name");
        r.address = text(*location, "address");
        if (exists(*location, "pk"))
            r.id = text(*location, "pk");
        else if (exists(*location, "id"))
            r.id = text(*location, "id");
        // The one numeric id of a place; "pk" and "id" above are read as text, so a number there
        // leaves r.id empty.
        r.facebookPlaceId = numberText(*location, "facebook_places_id");
    }
    out = std::move(r);
}

void from_json(const json& value, TagDescription& out)
{
    if (!value.is_object())
        details::throwNotAnObject("TagDescription");
    TagDescription r;
    r.name = text(value, "name");
    tryGet(value, "media_count", r.mediaCount);
    // Tag ids are read as numbers, the reverse of user ids: 17 becomes "17".
    r.id = numberText(value, "id");
    out = std::move(r);
}

void from_json(const json& value, PageInfoDescription& out)
{
    // Does not insist on an object, unlike the record readers above.
    PageInfoDescription r;
    tryGet(value, "has_previous_page", r.hasPreviousPage);
    tryGet(value, "has_next_page", r.hasNextPage);
    tryGet(value, "start_cursor", r.startCursor);
    tryGet(value, "end_cursor", r.endCursor);
    out = std::move(r);
}

void from_json(const json& value, ActivityElementDescription& out)
{
    if (!value.is_object())
        details::throwNotAnObject("ActivityElementDescription");
    ActivityElementDescription r;
    r.id = text(value, "id");
    r.typeName = text(value, "__typename");
    r.type = tryGet<int>(value, "type", 0);
    r.timestamp = tryGet<double>(value, "timestamp", 0.0);
    tryGet(value, "user", r.user);
    if (const json* media = member(value, "media"))
    {
        // A post that cannot be read leaves r.media unset, and the activity itself still counts.
        try
        {
            InstagramElementDescription post;
            from_json(*media, post, false, false);
            r.media = std::move(post);
        }
        catch (const json::exception&)
        {
        }
    }
    // Comes after the id and the user have been read, because the comment is put together from
    // both. An activity without text gets no comment.
    const std::string commentText = text(value, "text");
    if (!commentText.empty())
        r.comment = details::activityComment(r.id, commentText, r.user);
    out = std::move(r);
}

void from_json(const json& value, std::vector<ActivityElementDescription>& out)
{
    std::vector<ActivityElementDescription> items;
    // Unlike the other lists, a node that fails fails the whole list.
    forEachNode(value,
                [&items](const json& node)
                {
                    ActivityElementDescription item;
                    from_json(node, item);
                    items.push_back(std::move(item));
                });
    // Reached only if all nodes were read, so a failure leaves the caller's list unchanged.
    out = std::move(items);
}

void from_json(const json& value, ActivityFeedDescription& out)
{
    ActivityFeedDescription r;
    r.timestamp = tryGet<double>(value, "timestamp", 0.0);
    if (const json* feed = member(value, "edge_web_activity_feed"))
    {
        // One unreadable activity fails the whole list, and this is where that failure stops: the
        // feed then has no items but keeps its timestamp. The handler takes std::exception, which
        // is wider than the JSON errors caught elsewhere.
        try
        {
            from_json(*feed, r.items);
        }
        catch (const std::exception&)
        {
            r.items.clear();
        }
    }
    // Says that a reply was read, not that it held items: it is set even when the feed is missing
    // or its list failed.
    r.filled = true;
    out = std::move(r);
}

void from_json(const json& value, StatusDescription& out)
{
    StatusDescription r;
    r.message = text(value, "message");
    r.checkpointUrl = text(value, "checkpoint_url");
    r.redirectUrl = text(value, "redirect_url");
    r.result = text(value, "result");
    // The comparison ignores case, so "OK" counts as well. A status that is missing or is not a
    // string leaves r.ok at its default.
    if (const json* status = member(value, "status"))
        if (status->is_string())
            r.ok = details::equalsNoCase(status->get_ref<const std::string&>(), "ok");
    // The need to log in is told by the message, apart from the status: "login_required" sets the
    // flag whatever r.ok says.
    if (details::equalsNoCase(r.message, "unauthorized") ||
        details::equalsNoCase(r.message, "login_required"))
        r.loginRequired = true;
    tryGet(value, "spam", r.spam);
    out = std::move(r);
}

// Goes down the whole tree, so children of children are marked too. Repeating it does no harm: a
// nested set marks itself when it is read, and its parent marks it again.
void markAsSet(InstagramElementDescription& post)
{
    post.inSidecar = true;
    for (InstagramElementDescription& child : post.children)
        markAsSet(child);
}

} // namespace instagram
} // namespace velquor
