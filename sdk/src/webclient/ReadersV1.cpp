// The readers on the key-path walker: no document is built; fields are
// picked by comparing each value's dotted path with fixed paths, and nested
// objects (carousel items, owners, listed posts and comments) are cut out of
// the text by their place and read again.

#include "velquor/instagram/Readers.h"

#include "details/ReaderText.h"
#include "velquor/instagram/SiteAddress.h"
#include "velquor/json/JsmpParseJsonResponse.h"

#include <climits>
#include <cstring>
#include <utility>

namespace velquor
{
namespace instagram
{
namespace
{

using details::endsWithNoCase;
using details::equalsNoCase;
using jsmn::boolValue;
using jsmn::JsonValue;
using jsmn::numericValue;
using jsmn::ParseJsonResponse;
using jsmn::ParseJsonResponseEx;

// Nested objects are read again by their own reader, and a path that ends
// like a nested list matches at every depth, so a crafted reply can make the
// re-reads grow exponentially with its nesting. Each call gets a budget of
// bytes it may walk in all; real replies use a few times their length.
constexpr long long kReReadFactor = 32;
// Added whatever the length, so that a short text may be re-read more than 32 times: 1000 bytes
// get 32 * 1000 + 65536 = 97536 bytes.
constexpr long long kReReadSlack = 64 << 10;

// Thrown by Budget::take and caught in guarded. On its way out it unwinds every reader in between,
// so their final stores are skipped. It carries no data because the caller only learns false.
struct BudgetExhausted
{
};

// One budget is made for each guarded call and handed down by reference, so the outer walk and all
// nested re-reads draw on the same amount. A copy passed to a nested reader would give that reader
// an allowance of its own.
class Budget
{
public:
    // A negative length, such as the -1 from lengthOf, counts as zero and leaves just the slack.
    // The factor is a long long, so the product is computed in 64 bits and does not overflow even
    // for INT_MAX.
    explicit Budget(int length) : left_(kReReadFactor * (length > 0 ? length : 0) + kReReadSlack) {}

    void take(int length)
    {
        // Tested before subtracting, so left_ never drops below zero. A walk that uses up the
        // budget exactly is still allowed.
        if (length > left_)
            throw BudgetExhausted();
        left_ -= length;
    }

private:
    long long left_;
};

// A text too long for an int gives -1, which walk refuses as not positive. A plain cast could
// instead yield a wrong but plausible length, and only part of the text would be read.
int lengthOf(const std::string& text)
{
    return text.size() > static_cast<std::size_t>(INT_MAX) ? -1 : static_cast<int>(text.size());
}

// False, as for text without tokens, for a null buffer, a length that is not
// positive and a text nested deeper than the limit.
bool walk(Budget& budget, jsmn::ParserBase& parser, const char* text, int length)
{
    // Checked before the budget is charged, so an empty or missing text costs nothing and cannot
    // throw.
    if (text == nullptr || length <= 0)
        return false;
    // The whole length is charged up front, before any byte is scanned, even if the text turns out
    // to end earlier at a zero byte.
    budget.take(length);
    // The depth check stops at the first zero byte, if there is one before length. strnlen does
    // not look past length, which matters because nested objects are slices of a larger text
    // without a terminator of their own.
    const std::size_t size = ::strnlen(text, static_cast<std::size_t>(length));
    // tooDeepAt gives a position, and npos means that no place is too deep. The check has to
    // precede the parser, which would otherwise already have called its handlers on the deep text.
    if (details::tooDeepAt(text, size) != std::string::npos)
        return false;
    return parser.parse(text, length);
}

// A refused re-read fails the whole call with nothing stored.
template <class F> bool guarded(int length, F&& read)
{
    // Created here, so each outside call starts with a full budget based on the length of its own
    // text. Nested reads must call the read functions directly: going through guarded again would
    // hand them a new budget.
    Budget budget(length);
    try
    {
        return read(budget);
    }
    catch (const BudgetExhausted&)
    {
        // Only an exhausted budget is turned into false. Other exceptions, such as a failed
        // allocation, pass on to the caller.
        return false;
    }
}

// Compares the whole path, so it matches at one fixed depth. Places that use endsWithNoCase
// instead accept the same ending below different parents.
bool eq(const std::string& path, const char* expected)
{
    return equalsNoCase(path, expected);
}

// Anything but the word "true", in any letter case, counts as false, including an empty text and
// "1".
bool trueTest(const std::string& text)
{
    return equalsNoCase(text, "true");
}

// Turns a value that is none into an empty text, so a key that is present without a value clears
// the field instead of leaving the old content.
std::string orEmpty(const boost::optional<std::string>& text)
{
    return text ? *text : std::string();
}

// Gives none both for a missing value and for one that is not a number, so callers can tell an
// unknown count from a real 0.
boost::optional<std::uint32_t> optionalUnsigned(const boost::optional<std::string>& text)
{
    if (!text)
        return boost::none;
    const boost::optional<unsigned int> number = numericValue<unsigned int>(*text);
    if (!number)
        return boost::none;
    return static_cast<std::uint32_t>(*number);
}

// Declared ahead because the two readers call each other: a post reads its owner with readUser,
// and a user reads the listed posts with readPost.
bool readUser(Budget& budget, const char* text, int length, UserDescription& user,
              std::vector<InstagramElementDescription>& posts);

// Collects into a local copy and stores it at the end. With update the copy starts from the given
// post, so fields the text does not mention survive; without it the post is replaced entirely. The
// store also happens when the walk returns false, so a false result does not mean that post is
// unchanged. Only an exhausted budget leaves it as it was.
bool readPost(Budget& budget, const char* text, int length, InstagramElementDescription& post, bool update,
              bool thumbnailFromDisplay)
{
    InstagramElementDescription r = update ? post : InstagramElementDescription();
    std::string caption;
    // Creates the location when its first field turns up, so a new post without any location field
    // keeps an empty optional instead of a location with blank texts.
    auto location = [&r]() -> SimpleLocation&
    {
        if (!r.location)
            r.location = SimpleLocation();
        return *r.location;
    };
    // The handlers only record values as the walk meets them. Whatever depends on more than one
    // field is worked out after the walk, since the order of keys in the text is not fixed.
    ParseJsonResponse parser(
        [&](const std::string& path, const JsonValue& value)
        {
            const std::string& t = value.text;
            if (endsWithNoCase(path, "root.__typename"))
                r.typeName = t;
            else if (eq(path, "root.edge_media_to_caption.edges.node.text"))
            {
                // Array elements share one path, so this runs for each caption node. The texts "a"
                // and "b" become "a\nb", and the test keeps a leading line break out when nothing
                // has been collected yet.
                if (!caption.empty())
                    caption += '\n';
                caption += t;
            }
            else if (eq(path, "root.code") || eq(path, "root.shortcode"))
                r.shortcode = t;
            else if (eq(path, "root.dimensions.width"))
                r.width = numericValue<int>(t, 0);
            else if (eq(path, "root.dimensions.height"))
                r.height = numericValue<int>(t, 0);
            else if (eq(path, "root.id"))
                r.id = t;
            else if (eq(path, "root.date") || eq(path, "root.created_time") ||
                     eq(path, "root.taken_at_timestamp"))
                r.takenAt = static_cast<std::int64_t>(numericValue<long long>(t, 0));
            else if (eq(path, "root.owner.username"))
                r.ownerUserName = t;
            else if (eq(path, "root.owner.id"))
                r.ownerId = t;
            else if (eq(path, "root.location.id"))
                location().id = t;
            else if (eq(path, "root.location.name"))
                location().name = t;
            else if (eq(path, "root.location.slug"))
                location().slug = t;
            else if (eq(path, "root.edge_media_preview_like.count") || eq(path, "root.edge_liked_by.count"))
                r.likesCount = numericValue<int>(t, 0);
            else if (eq(path, "root.viewer_has_liked"))
                r.likedByMe = trueTest(t);
            else if (eq(path, "root.edge_media_to_comment.count"))
                r.commentsCount = numericValue<int>(t, 0);
            else if (eq(path, "root.is_video"))
                r.isVideo = trueTest(t);
            else if (eq(path, "root.thumbnail_src"))
                r.thumbnailUrl = t;
            else if (eq(path, "root.display_src") || eq(path, "root.display_url"))
                r.displayUrl = t;
            else if (eq(path, "root.video_url"))
                r.videoUrl = t;
            else if (eq(path, "root.video_views") || eq(path, "root.video_view_count"))
                r.videoViewCount = numericValue<int>(t, 0);
            else if (eq(path, "root.comments_disabled"))
                r.commentsDisabled = boolValue(t);
        },
        [&](const std::string& path, int start, int end)
        {
            if (endsWithNoCase(path, "edge_sidecar_to_children.edges.node"))
            {
                // The offsets are relative to this reader's text and end is exclusive, so end -
                // start is the length of the child object. In the nested read that object becomes
                // the new root, which is why the same "root." paths fit at every level.
                InstagramElementDescription child;
                // The result is not looked at, so a child is added with whatever was read from it.
                // Children start blank and get no thumbnail from the display address, whatever
                // flags the outer post was read with.
                readPost(budget, text + start, end - start, child, false, false);
                r.children.push_back(std::move(child));
            }
            else if (endsWithNoCase(path, "root.owner"))
            {
                // Read into a new user, so details of an earlier owner do not mix with this one.
                // Posts listed inside the owner object are thrown away. The value handler
                // separately picks the owner's id and name from the same object, and these stay
                // even if this read fails.
                UserDescription owner;
                std::vector<InstagramElementDescription> dropped;
                if (readUser(budget, text + start, end - start, owner, dropped))
                    r.owner = std::move(owner);
            }
        });
    const bool parsed = walk(budget, parser, text, length);

    // Stored only if some text was collected, so an update whose text has no caption keeps the
    // earlier one.
    if (!caption.empty())
        r.caption = std::move(caption);
    if (!r.shortcode.empty())
    {
        // A link to the post on Instagram's own site, whichever site the
        // reply came from: readers are shared by every engine.
        static const std::string host = SiteAddress::defaults().host;
        // A shortcode of "Ab1" gives the host followed by "/p/Ab1/". On an update the link is
        // built again even if the shortcode came from the earlier post.
        r.url = host + "/p/" + r.shortcode + "/";
    }
    // This step has to come before the thumbnail step. With thumbnailFromDisplay set, a post that
    // has only a video address first gets it as display address and then, from there, as
    // thumbnail.
    if (!r.videoUrl.empty() && r.displayUrl.empty())
        r.displayUrl = r.videoUrl;
    if (thumbnailFromDisplay && r.thumbnailUrl.empty())
        r.thumbnailUrl = r.displayUrl;
    if (!r.children.empty())
        markAsSet(r);
    post = std::move(r);
    return parsed;
}

// Merges into the given user and appends the listed posts to what the vector already holds, at
// most 12 for each call. Both are stored after the walk, also when it returns false.
bool readUser(Budget& budget, const char* text, int length, UserDescription& user,
              std::vector<InstagramElementDescription>& posts)
{
    // Filled in place: what the reply does not mention keeps its value.
    UserDescription r = user;
    // Kept apart from posts until the walk is over, so an exhausted budget in a late post leaves
    // the caller's list without the earlier ones. It also lets the limit of 12 count only the
    // posts of this call.
    std::vector<InstagramElementDescription> taken;
    // This parser variant hands over optional values. A key that arrives as none still overwrites
    // its field, with an empty text or an empty count, whereas a key that is absent does not reach
    // the handler and changes nothing.
    ParseJsonResponseEx parser(
        [&](const std::string& path, const boost::optional<std::string>& value)
        {
            if (eq(path, "root.username"))
                r.userName = orEmpty(value);
            else if (eq(path, "root.id") || eq(path, "root.pk"))
                r.userId = orEmpty(value);
            else if (eq(path, "root.full_name"))
                r.fullName = orEmpty(value);
            else if (eq(path, "root.profile_pic_url"))
                r.profilePicUrl = orEmpty(value);
            else if (eq(path, "root.profile_pic_url_hd"))
                r.profilePicUrlHD = orEmpty(value);
            else if (eq(path, "root.profile_pic_id"))
                r.profilePicId = orEmpty(value);
            else if (eq(path, "root.biography"))
                r.biography = orEmpty(value);
            else if (eq(path, "root.external_url"))
                r.externalUrl = orEmpty(value);
            else if (eq(path, "root.byline"))
                r.byline = orEmpty(value);
            else if (eq(path, "root.social_context"))
                r.socialContext = orEmpty(value);
            else if (eq(path, "root.search_social_context"))
                r.searchSocialContext = orEmpty(value);
            else if (eq(path, "root.followed_by.count") || eq(path, "root.follower_count") ||
                     eq(path, "root.edge_followed_by.count"))
                r.followersCount = optionalUnsigned(value);
            else if (eq(path, "root.follows.count") || eq(path, "root.edge_follow.count"))
                r.followsCount = optionalUnsigned(value);
            else if (eq(path, "root.media.count") || eq(path, "root.edge_owner_to_timeline_media.count"))
                r.mediaCount = optionalUnsigned(value);
            else if (eq(path, "root.mutual_followers.additional_count"))
            {
                // Goes through an optional so that an unknown count stays none instead of becoming
                // 0. The type is written out below because both branches of the conditional need a
                // common type with boost::none.
                const boost::optional<std::uint32_t> count = optionalUnsigned(value);
                r.mutualFollowersCount =
                    count ? boost::optional<std::int32_t>(static_cast<std::int32_t>(*count)) : boost::none;
            }
            else if (eq(path, "root.requested_by_viewer") || eq(path, "root.outgoing_request"))
                r.requestedByMe = boolValue(value);
            else if (eq(path, "root.follows_viewer"))
                r.followsMe = boolValue(value);
            else if (eq(path, "root.followed_by_viewer") || eq(path, "root.following"))
                r.followedByMe = boolValue(value);
            else if (eq(path, "root.is_private"))
                r.isPrivate = boolValue(value);
            else if (eq(path, "root.is_verified"))
                r.isVerified = boolValue(value);
        },
        [&](const std::string& path, int start, int end)
        {
            // The first page of posts only, as the profile page shows it.
            if (taken.size() < 12 && endsWithNoCase(path, "media.edges.node"))
            {
                // From the thirteenth match on, the size test above fails, so further posts are
                // neither re-read nor charged to the budget. As with carousel children, a post is
                // kept even if its own read returns false.
                InstagramElementDescription post;
                readPost(budget, text + start, end - start, post, false, false);
                taken.push_back(std::move(post));
            }
        });
    const bool parsed = walk(budget, parser, text, length);
    user = std::move(r);
    // Appends by moving, so the texts and child lists of the posts are not copied. The emptied
    // elements in taken are not used again.
    posts.insert(posts.end(), std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
    return parsed;
}

// Starts from the given comment, so fields the text does not mention keep their values. The author
// may stand under "from", "user" or "owner"; if a text has more than one of these, the one met
// last wins.
bool readComment(Budget& budget, const char* text, int length, CommentDescription& comment)
{
    CommentDescription r = comment;
    ParseJsonResponse parser(
        [&](const std::string& path, const JsonValue& value)
        {
            const std::string& t = value.text;
            if (eq(path, "root.created_time") || eq(path, "root.created_at"))
                r.createdAt = static_cast<std::int64_t>(numericValue<long long>(t, 0));
            else if (eq(path, "root.text"))
                r.text = t;
            else if (eq(path, "root.id"))
                r.id = t;
            else if (eq(path, "root.from.username") || eq(path, "root.user.username") ||
                     eq(path, "root.owner.username"))
                r.userName = t;
            else if (eq(path, "root.from.id") || eq(path, "root.user.id") || eq(path, "root.owner.id"))
                r.userId = t;
            else if (eq(path, "root.user.profile_pic_url") || eq(path, "root.owner.profile_pic_url"))
                r.profilePicUrl = t;
        },
        jsmn::ObjectHandler());
    const bool parsed = walk(budget, parser, text, length);
    comment = std::move(r);
    return parsed;
}

bool readPageInfo(Budget& budget, const char* text, int length, PageInfoDescription& pageInfo)
{
    // Starts blank instead of from the given page info, so a cursor that this text does not
    // mention ends up unset and one from an earlier page is not carried along.
    PageInfoDescription r;
    // Keeps three states apart: none if the value is missing, true for "true" and false for any
    // other text. The cursors are likewise taken over as optionals, so a missing cursor differs
    // from an empty one.
    auto flag = [](const boost::optional<std::string>& value)
    { return value ? boost::optional<bool>(trueTest(*value)) : boost::none; };
    ParseJsonResponseEx parser(
        [&](const std::string& path, const boost::optional<std::string>& value)
        {
            if (eq(path, "root.has_previous_page"))
                r.hasPreviousPage = flag(value);
            else if (eq(path, "root.has_next_page"))
                r.hasNextPage = flag(value);
            else if (eq(path, "root.start_cursor"))
                r.startCursor = value;
            else if (eq(path, "root.end_cursor"))
                r.endCursor = value;
        },
        jsmn::ObjectHandler());
    const bool parsed = walk(budget, parser, text, length);
    pageInfo = std::move(r);
    return parsed;
}

// Appends the comments found and updates the page info. Both are gathered in locals first, so an
// exhausted budget changes neither, while a walk that returns false still stores what it had
// collected.
bool readComments(Budget& budget, const char* text, int length, std::vector<CommentDescription>& comments,
                  PageInfoDescription& pageInfo)
{
    std::vector<CommentDescription> found;
    PageInfoDescription paging = pageInfo;
    ParseJsonResponse parser(
        [&](const std::string& path, const JsonValue& value)
        {
            if (endsWithNoCase(path, ".count"))
                paging.count = numericValue<int>(value.text);
        },
        [&](const std::string& path, int start, int end)
        {
            if (endsWithNoCase(path, ".page_info"))
                readPageInfo(budget, text + start, end - start, paging);
            else if (endsWithNoCase(path, ".nodes") || endsWithNoCase(path, ".edges.node"))
            {
                // Reached for both list shapes, plain nodes and nodes wrapped in edges. The
                // endings match at any depth, so lists inside a comment come through here as well,
                // and their entries with a text are added to the same flat list.
                CommentDescription comment;
                // Unlike posts, an entry must have been read successfully and have a text. This
                // drops nodes of other lists that merely share the path ending.
                if (readComment(budget, text + start, end - start, comment) && !comment.text.empty())
                    found.push_back(std::move(comment));
            }
        });
    const bool parsed = walk(budget, parser, text, length);
    comments.insert(comments.end(), std::make_move_iterator(found.begin()),
                    std::make_move_iterator(found.end()));
    pageInfo = std::move(paging);
    return parsed;
}

// Works like the post part of readUser but without the limit of 12, and it also reads the paging
// data. Posts are appended, so calling it for one page after another with the same vector builds
// up a single list.
bool readMediaList(Budget& budget, const char* text, int length,
                   std::vector<InstagramElementDescription>& posts, PageInfoDescription& pageInfo)
{
    std::vector<InstagramElementDescription> found;
    PageInfoDescription paging = pageInfo;
    // No single values are needed at this level, so the element handler is left empty and only
    // whole objects are looked at.
    ParseJsonResponse parser(jsmn::ParseJsonResponse::ElementHandler(),
                             [&](const std::string& path, int start, int end)
                             {
                                 if (endsWithNoCase(path, "media.edges.node"))
                                 {
                                     // The ending begins in the middle of a key on purpose of
                                     // matching: "edge_owner_to_timeline_media.edges.node" ends
                                     // with "media.edges.node" just as a plain "media" list does.
                                     // The same holds for the page info below.
                                     InstagramElementDescription post;
                                     readPost(budget, text + start, end - start, post, false, false);
                                     found.push_back(std::move(post));
                                 }
                                 else if (endsWithNoCase(path, "media.page_info"))
                                     readPageInfo(budget, text + start, end - start, paging);
                             });
    const bool parsed = walk(budget, parser, text, length);
    posts.insert(posts.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    pageInfo = std::move(paging);
    return parsed;
}

bool readTag(Budget& budget, const char* text, int length, TagDescription& tag)
{
    // Starts blank, so the given tag is replaced as a whole, and text that cannot be walked leaves
    // an empty tag behind. The search reader relies on checking the name afterwards.
    TagDescription r;
    ParseJsonResponse parser(
        [&](const std::string& path, const JsonValue& value)
        {
            if (eq(path, "root.media_count"))
            {
                // Read without a fallback, so a count that is not a number stays none. The value
                // is 64 bits wide because popular tags can have more posts than an int holds.
                const boost::optional<long long> count = numericValue<long long>(value.text);
                r.mediaCount = count ? boost::optional<std::int64_t>(*count) : boost::none;
            }
            else if (eq(path, "root.name"))
                r.name = value.text;
            else if (eq(path, "root.id"))
                r.id = value.text;
        },
        jsmn::ObjectHandler());
    const bool parsed = walk(budget, parser, text, length);
    tag = std::move(r);
    return parsed;
}

// Title and subtitle stand next to the location object, the other fields inside it, so all of them
// are reached by full path and no nested read is needed. The coordinates have no fallback of 0,
// since 0, 0 is a real position. The given place is replaced as a whole.
bool readPlace(Budget& budget, const char* text, int length, PlaceDescription& place)
{
    PlaceDescription r;
    ParseJsonResponse parser(
        [&](const std::string& path, const JsonValue& value)
        {
            const std::string& t = value.text;
            if (eq(path, "root.title"))
                r.title = t;
            else if (eq(path, "root.subtitle"))
                r.subtitle = t;
            else if (eq(path, "root.location.pk"))
                r.id = t;
            else if (eq(path, "root.location.city"))
                r.city = t;
            else if (eq(path, "root.location.name"))
                r.name = t;
            else if (eq(path, "root.location.address"))
                r.address = t;
            else if (eq(path, "root.location.facebook_places_id"))
                r.facebookPlaceId = t;
            else if (eq(path, "root.location.lat"))
                r.lat = numericValue<double>(t);
            else if (eq(path, "root.location.lng"))
                r.lng = numericValue<double>(t);
        },
        jsmn::ObjectHandler());
    const bool parsed = walk(budget, parser, text, length);
    place = std::move(r);
    return parsed;
}

bool readActivityElement(Budget& budget, const char* text, int length, ActivityElementDescription& item)
{
    ActivityElementDescription r;
    // Marks a type that is missing. The number conversion below falls back to the same -1, so a
    // type of 0 in the text stays distinguishable from none at all.
    r.type = -1;
    // Held back until the walk is over, because the comment is built with the id and the user, and
    // either may come later in the text than this value.
    std::string commentText;
    ParseJsonResponse parser(
        [&](const std::string& path, const JsonValue& value)
        {
            const std::string& t = value.text;
            if (eq(path, "root.id"))
                r.id = t;
            else if (eq(path, "root.type"))
                r.type = numericValue<int>(t, -1);
            else if (eq(path, "root.timestamp"))
                r.timestamp = numericValue<double>(t, 0.0);
            else if (eq(path, "root.__typename"))
                r.typeName = t;
            else if (eq(path, "root.text"))
                commentText = t;
        },
        [&](const std::string& path, int start, int end)
        {
            if (endsWithNoCase(path, ".user"))
            {
                // A user that cannot be read leaves r.user as it was. The ending matches at any
                // depth, so if several objects fit, the last one read successfully stays. The
                // media object below is handled the same way.
                UserDescription user;
                std::vector<InstagramElementDescription> dropped;
                if (readUser(budget, text + start, end - start, user, dropped))
                    r.user = std::move(user);
            }
            else if (endsWithNoCase(path, ".media"))
            {
                InstagramElementDescription media;
                if (readPost(budget, text + start, end - start, media, false, false))
                    r.media = std::move(media);
            }
        });
    const bool parsed = walk(budget, parser, text, length);
    // Only entries with a text get a comment. For the others r.comment keeps its initial state.
    if (!commentText.empty())
        r.comment = details::activityComment(r.id, commentText, r.user);
    item = std::move(r);
    return parsed;
}

} // namespace

// The returned value tells whether the text could be walked, not whether the request succeeded. A
// readable {"status":"fail"} gives true with ok set to false, so callers have to look at both.
bool parseStatusJson(const char* text, int length, StatusDescription& status)
{
    return guarded(length,
                   [&](Budget& budget)
                   {
                       // Starts from the given status, so values from an earlier text stay unless
                       // this one names them.
                       StatusDescription r = status;
                       ParseJsonResponse parser(
                           [&](const std::string& path, const JsonValue& value)
                           {
                               const std::string& t = value.text;
                               if (eq(path, "root.status"))
                                   r.ok = equalsNoCase(t, "ok");
                               else if (eq(path, "root.result"))
                                   r.result = t;
                               else if (eq(path, "root.message"))
                               {
                                   r.message = t;
                                   // The flag is only ever raised here. Another message, or none,
                                   // does not lower it, so an object used again keeps
                                   // loginRequired from before.
                                   if (equalsNoCase(t, "unauthorized") || equalsNoCase(t, "login_required"))
                                       r.loginRequired = true;
                               }
                               else if (eq(path, "root.checkpoint_url"))
                                   r.checkpointUrl = t;
                               else if (eq(path, "root.redirect_url"))
                                   r.redirectUrl = t;
                           },
                           jsmn::ObjectHandler());
                       const bool parsed = walk(budget, parser, text, length);
                       status = std::move(r);
                       return parsed;
                   });
}

// The string forms only work out the length and pass on. A text too long for an int arrives as -1
// and is refused in walk.
bool parseStatusJsonV1(const std::string& text, StatusDescription& status)
{
    return parseStatusJson(text.data(), lengthOf(text), status);
}

bool parseTagJson(const std::string& text, TagDescription& tag)
{
    return parseTagJson(text.data(), lengthOf(text), tag);
}

// After a false result the tag may still have changed: unreadable text replaces it with a blank or
// partly filled one, and only an exhausted budget leaves it untouched.
bool parseTagJson(const char* text, int length, TagDescription& tag)
{
    return guarded(length, [&](Budget& budget) { return readTag(budget, text, length, tag); });
}

bool parsePlaceJson(const std::string& text, PlaceDescription& place)
{
    return parsePlaceJson(text.data(), lengthOf(text), place);
}

// The place is overwritten in the same way as the tag in parseTagJson, so it should not be used to
// tell success from failure.
bool parsePlaceJson(const char* text, int length, PlaceDescription& place)
{
    return guarded(length, [&](Budget& budget) { return readPlace(budget, text, length, place); });
}

// Existing fields of user are kept where the text is silent, and posts grows at its end. To read
// an unrelated user, pass a new object.
bool parseUserJson(const char* text, int length, UserDescription& user,
                   std::vector<InstagramElementDescription>& posts)
{
    return guarded(length, [&](Budget& budget) { return readUser(budget, text, length, user, posts); });
}

// For callers that want only the profile. The listed posts are still read and charged to the
// budget before they are dropped, so the result is the same as that of the longer form.
bool parseUserJson(const char* text, int length, UserDescription& user)
{
    std::vector<InstagramElementDescription> dropped;
    return parseUserJson(text, length, user, dropped);
}

bool parseUserJsonV1(const std::string& text, UserDescription& user,
                     std::vector<InstagramElementDescription>& posts)
{
    return parseUserJson(text.data(), lengthOf(text), user, posts);
}

bool parseUserJsonV1(const std::string& text, UserDescription& user)
{
    return parseUserJson(text.data(), lengthOf(text), user);
}

// Both flags apply to the outer post only. With update false, the previous content of post is lost
// even if the text cannot be read.
bool parseElementJsonGraphql(const char* text, int length, InstagramElementDescription& post, bool update,
                             bool thumbnailFromDisplay)
{
    return guarded(length, [&](Budget& budget)
                   { return readPost(budget, text, length, post, update, thumbnailFromDisplay); });
}

bool parseElementJsonEx(const char* text, int length, InstagramElementDescription& post, bool update,
                        bool thumbnailFromDisplay)
{
    return parseElementJsonGraphql(text, length, post, update, thumbnailFromDisplay);
}

// Both flags are off, so the post is built anew and an absent thumbnail stays empty.
bool parseElementJson(const char* text, int length, InstagramElementDescription& post)
{
    return parseElementJsonGraphql(text, length, post, false, false);
}

bool parseElementJsonV1(const std::string& text, InstagramElementDescription& post)
{
    return parseElementJson(text.data(), lengthOf(text), post);
}

bool parseElementJsonExV1(const std::string& text, InstagramElementDescription& post, bool update,
                          bool thumbnailFromDisplay)
{
    return parseElementJsonGraphql(text.data(), lengthOf(text), post, update, thumbnailFromDisplay);
}

// Posts are appended, while the page info takes the state of the page just read, which fits
// loading a list page by page with the same two objects.
bool parseMediaJson(const char* text, int length, std::vector<InstagramElementDescription>& posts,
                    PageInfoDescription& pageInfo)
{
    return guarded(length,
                   [&](Budget& budget) { return readMediaList(budget, text, length, posts, pageInfo); });
}

bool parseMediaJsonV1(const std::string& text, std::vector<InstagramElementDescription>& posts,
                      PageInfoDescription& pageInfo)
{
    return parseMediaJson(text.data(), lengthOf(text), posts, pageInfo);
}

// Merges into the given comment, so pass a new one for each separate comment.
bool parseCommentJson(const char* text, int length, CommentDescription& comment)
{
    return guarded(length, [&](Budget& budget) { return readComment(budget, text, length, comment); });
}

bool parseCommentJsonV1(const std::string& text, CommentDescription& comment)
{
    return parseCommentJson(text.data(), lengthOf(text), comment);
}

// Returns true also for a readable text without comments. An empty page is therefore not an error
// and shows only in the unchanged vector.
bool parseCommentsJson(const char* text, int length, std::vector<CommentDescription>& comments,
                       PageInfoDescription& pageInfo)
{
    return guarded(length,
                   [&](Budget& budget) { return readComments(budget, text, length, comments, pageInfo); });
}

bool parseCommentsJsonV1(const std::string& text, std::vector<CommentDescription>& comments,
                         PageInfoDescription& pageInfo)
{
    return parseCommentsJson(text.data(), lengthOf(text), comments, pageInfo);
}

// Expects the page info object itself as text, with its fields at the top level, and not the list
// that contains it.
bool parsePageInfo(const char* text, int length, PageInfoDescription& pageInfo)
{
    return guarded(length, [&](Budget& budget) { return readPageInfo(budget, text, length, pageInfo); });
}

bool parsePageInfoV1(const std::string& text, PageInfoDescription& pageInfo)
{
    return parsePageInfo(text.data(), lengthOf(text), pageInfo);
}

// Returns the feed by value and reports success through its filled member. The result of guarded
// is dropped for that reason.
ActivityFeedDescription parseAcitityFeedV1(const std::string& text)
{
    const int length = lengthOf(text);
    ActivityFeedDescription feed;
    guarded(length,
            [&](Budget& budget)
            {
                // A second feed is filled and moved out at the end, so an exhausted budget returns
                // the feed as it was constructed, without a partial list of items.
                ActivityFeedDescription r;
                ParseJsonResponse parser(
                    [&](const std::string& path, const JsonValue& value)
                    {
                        if (endsWithNoCase(path, "activity_feed.timestamp"))
                            r.timestamp = numericValue<double>(value.text, 0.0);
                    },
                    [&](const std::string& path, int start, int end)
                    {
                        if (!endsWithNoCase(path, "edge_web_activity_feed.edges.node"))
                            return;
                        // An item that cannot be read is left out and the walk goes on with the
                        // next one, so one bad entry does not cost the rest of the feed.
                        ActivityElementDescription item;
                        if (readActivityElement(budget, text.data() + start, end - start, item))
                            r.items.push_back(std::move(item));
                    });
                // Has to be set before the move below. Items collected before a failed walk are
                // returned as well, with filled set to false.
                r.filled = walk(budget, parser, text.data(), length);
                feed = std::move(r);
                return feed.filled;
            });
    return feed;
}

bool parseActivityElement(const char* text, int length, ActivityElementDescription& item)
{
    return guarded(length, [&](Budget& budget) { return readActivityElement(budget, text, length, item); });
}

bool parseSearhResponseJson(const char* text, int length, std::vector<PlaceDescription>& places,
                            std::vector<UserDescription>& users, std::vector<TagDescription>& hashtags)
{
    return guarded(length,
                   [&](Budget& budget)
                   {
                       // Three separate lists, so that a budget used up while reading, say, a tag
                       // does not leave places added without their users.
                       std::vector<PlaceDescription> newPlaces;
                       std::vector<UserDescription> newUsers;
                       std::vector<TagDescription> newTags;
                       ParseJsonResponse parser(jsmn::ParseJsonResponse::ElementHandler(),
                                                [&](const std::string& path, int start, int end)
                                                {
                                                    const char* object = text + start;
                                                    const int size = end - start;
                                                    // Full paths are compared here, so only the objects
                                                    // directly in the three result lists count and equal
                                                    // names deeper down are passed over.
                                                    if (eq(path, "root.places.place"))
                                                    {
                                                        PlaceDescription place;
                                                        readPlace(budget, object, size, place);
                                                        // The results of the nested reads are ignored. What
                                                        // decides is the key field: a place needs an id, a
                                                        // tag a name and a user a user name, and an entry
                                                        // without it is dropped.
                                                        if (!place.id.empty())
                                                            newPlaces.push_back(std::move(place));
                                                    }
                                                    else if (eq(path, "root.hashtags.hashtag"))
                                                    {
                                                        TagDescription tag;
                                                        readTag(budget, object, size, tag);
                                                        if (!tag.name.empty())
                                                            newTags.push_back(std::move(tag));
                                                    }
                                                    else if (eq(path, "root.users.user"))
                                                    {
                                                        UserDescription user;
                                                        std::vector<InstagramElementDescription> dropped;
                                                        readUser(budget, object, size, user, dropped);
                                                        if (!user.userName.empty())
                                                            newUsers.push_back(std::move(user));
                                                    }
                                                });
                       const bool parsed = walk(budget, parser, text, length);
                       // All three lists are extended together after the walk, behind whatever the
                       // caller already had in them, and also when parsed is false.
                       places.insert(places.end(), newPlaces.begin(), newPlaces.end());
                       users.insert(users.end(), newUsers.begin(), newUsers.end());
                       hashtags.insert(hashtags.end(), newTags.begin(), newTags.end());
                       return parsed;
                   });
}

bool parseSearhResponseJsonV1(const std::string& text, std::vector<PlaceDescription>& places,
                              std::vector<UserDescription>& users, std::vector<TagDescription>& hashtags)
{
    return parseSearhResponseJson(text.data(), lengthOf(text), places, users, hashtags);
}

} // namespace instagram
} // namespace velquor
