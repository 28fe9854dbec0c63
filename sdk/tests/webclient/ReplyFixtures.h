/*
 * Loads stored reply bodies for tests, builds nested sample JSON, and compares two parsed records
 * by collecting the dotted names of the fields that differ. A comparison starts in differences(),
 * which creates a fresh RecordDiff and hands it the two values. The record() overloads push names
 * through field(), and go through list() and optional() for nested data, which call record() again
 * with a longer prefix. The names gather in one shared vector in comparison order, so an empty
 * result means that no compared field differed.
 */
#pragma once

// Reply bodies shared with the site stand-in, and a field-by-field record
// comparison that names what differs.

#include "velquor/ZqStringUtils.h"
#include "velquor/instagram/Descriptions.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/optional/optional_io.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velquor
{
namespace testkit
{

// Wraps a plain number in a set optional, so i64(0) means "present and zero", which is different
// from an unset value.
inline boost::optional<std::int64_t> i64(std::int64_t value)
{
    return value;
}

// Reads the whole file under VELQUOR_REPLIES_DIR in binary mode, so line endings and other bytes
// reach the parser as stored. A file that cannot be opened gives an empty string.
inline std::string reply(const std::string& name)
{
    std::ifstream in(std::string(VELQUOR_REPLIES_DIR) + "/" + name, std::ios::binary);
    // ADD_FAILURE marks the test as failed but does not leave the function, so the caller still
    // gets a string, here an empty one, and runs on.
    if (!in)
        ADD_FAILURE() << "missing reply fixture " << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Dotted names of the fields that differ ("children[1].videoUrl").
class RecordDiff
{
public:
    // Names in the order the fields were compared. Nothing clears it, so use a new RecordDiff for
    // each comparison.
    std::vector<std::string> fields;

    // Needs only operator== on T, which is why it is written as !(a == b). The whole value counts
    // as one field: a difference inside it is reported under this name alone.
    template <class T> void field(const std::string& name, const T& a, const T& b)
    {
        if (!(a == b))
            fields.push_back(name);
    }

    // In the record() overloads p is the finished prefix, either empty or ending in a dot, and is
    // joined to the member name as it is: "owner." gives "owner.userName". A member added to the
    // description goes unnoticed by the tests until it gets a line here.
    void record(const std::string& p, const instagram::UserDescription& a,
                const instagram::UserDescription& b)
    {
        field(p + "userName", a.userName, b.userName);
        field(p + "userId", a.userId, b.userId);
        field(p + "fullName", a.fullName, b.fullName);
        field(p + "profilePicUrl", a.profilePicUrl, b.profilePicUrl);
        field(p + "profilePicId", a.profilePicId, b.profilePicId);
        field(p + "profilePic", a.profilePic, b.profilePic);
        field(p + "profilePicUrlHD", a.profilePicUrlHD, b.profilePicUrlHD);
        field(p + "biography", a.biography, b.biography);
        field(p + "mediaCount", a.mediaCount, b.mediaCount);
        field(p + "externalUrl", a.externalUrl, b.externalUrl);
        field(p + "followersCount", a.followersCount, b.followersCount);
        field(p + "followsCount", a.followsCount, b.followsCount);
        field(p + "followedByMe", a.followedByMe, b.followedByMe);
        field(p + "requestedByMe", a.requestedByMe, b.requestedByMe);
        field(p + "followsMe", a.followsMe, b.followsMe);
        field(p + "isPrivate", a.isPrivate, b.isPrivate);
        field(p + "isVerified", a.isVerified, b.isVerified);
        field(p + "likedByMe", a.likedByMe, b.likedByMe);
        field(p + "commentedByMe", a.commentedByMe, b.commentedByMe);
        field(p + "followedThroughTandrel", a.followedThroughTandrel, b.followedThroughTandrel);
        field(p + "mutualFollowersCount", a.mutualFollowersCount, b.mutualFollowersCount);
        field(p + "byline", a.byline, b.byline);
        field(p + "socialContext", a.socialContext, b.socialContext);
        field(p + "searchSocialContext", a.searchSocialContext, b.searchSocialContext);
    }

    void record(const std::string& p, const instagram::SimpleLocation& a, const instagram::SimpleLocation& b)
    {
        field(p + "id", a.id, b.id);
        field(p + "name", a.name, b.name);
        field(p + "slug", a.slug, b.slug);
    }

    void record(const std::string& p, const instagram::CommentDescription& a,
                const instagram::CommentDescription& b)
    {
        field(p + "id", a.id, b.id);
        field(p + "createdAt", a.createdAt, b.createdAt);
        field(p + "text", a.text, b.text);
        field(p + "userName", a.userName, b.userName);
        field(p + "userId", a.userId, b.userId);
        field(p + "profilePicUrl", a.profilePicUrl, b.profilePicUrl);
        // Compared as one value through get() and not walked by list(), so a difference shows up
        // as the bare name "replies" with no index.
        field(p + "replies", a.replies.get(), b.replies.get());
    }

    // Calls itself through list() for the children. With p empty and a different videoUrl in the
    // second child, list("children") passes "children[1]." down and the nested call adds
    // "children[1].videoUrl".
    void record(const std::string& p, const instagram::InstagramElementDescription& a,
                const instagram::InstagramElementDescription& b)
    {
        field(p + "shortcode", a.shortcode, b.shortcode);
        field(p + "id", a.id, b.id);
        field(p + "width", a.width, b.width);
        field(p + "height", a.height, b.height);
        field(p + "caption", a.caption, b.caption);
        field(p + "isVideo", a.isVideo, b.isVideo);
        field(p + "takenAt", a.takenAt, b.takenAt);
        field(p + "ownerUserName", a.ownerUserName, b.ownerUserName);
        field(p + "ownerId", a.ownerId, b.ownerId);
        // optional() and list() take the name without a trailing dot, because they add the ".",
        // "[i]." or ".size" themselves.
        optional(p + "location", a.location, b.location);
        field(p + "thumbnailUrl", a.thumbnailUrl, b.thumbnailUrl);
        field(p + "displayUrl", a.displayUrl, b.displayUrl);
        field(p + "videoUrl", a.videoUrl, b.videoUrl);
        field(p + "url", a.url, b.url);
        list(p + "children", a.children, b.children);
        field(p + "typeName", a.typeName, b.typeName);
        field(p + "isStoryItem", a.isStoryItem, b.isStoryItem);
        field(p + "inSidecar", a.inSidecar, b.inSidecar);
        field(p + "likesCount", a.likesCount, b.likesCount);
        field(p + "likedByMe", a.likedByMe, b.likedByMe);
        field(p + "commentsCount", a.commentsCount, b.commentsCount);
        field(p + "commentedByMe", a.commentedByMe, b.commentedByMe);
        field(p + "videoViewCount", a.videoViewCount, b.videoViewCount);
        field(p + "commentsDisabled", a.commentsDisabled, b.commentsDisabled);
        optional(p + "owner", a.owner, b.owner);
        optional(p + "comments", a.comments, b.comments);
    }

    void record(const std::string& p, const instagram::PlaceDescription& a,
                const instagram::PlaceDescription& b)
    {
        field(p + "type", a.type, b.type);
        field(p + "title", a.title, b.title);
        field(p + "subtitle", a.subtitle, b.subtitle);
        field(p + "name", a.name, b.name);
        field(p + "facebookPlaceId", a.facebookPlaceId, b.facebookPlaceId);
        field(p + "address", a.address, b.address);
        field(p + "id", a.id, b.id);
        field(p + "city", a.city, b.city);
        field(p + "lat", a.lat, b.lat);
        field(p + "lng", a.lng, b.lng);
        field(p + "slug", a.slug, b.slug);
    }

    void record(const std::string& p, const instagram::TagDescription& a, const instagram::TagDescription& b)
    {
        field(p + "name", a.name, b.name);
        field(p + "id", a.id, b.id);
        field(p + "mediaCount", a.mediaCount, b.mediaCount);
    }

    void record(const std::string& p, const instagram::StatusDescription& a,
                const instagram::StatusDescription& b)
    {
        field(p + "ok", a.ok, b.ok);
        field(p + "loginRequired", a.loginRequired, b.loginRequired);
        field(p + "message", a.message, b.message);
        field(p + "checkpointUrl", a.checkpointUrl, b.checkpointUrl);
        field(p + "redirectUrl", a.redirectUrl, b.redirectUrl);
        field(p + "result", a.result, b.result);
        field(p + "spam", a.spam, b.spam);
    }

    void record(const std::string& p, const instagram::PageInfoDescription& a,
                const instagram::PageInfoDescription& b)
    {
        field(p + "hasPreviousPage", a.hasPreviousPage, b.hasPreviousPage);
        field(p + "hasNextPage", a.hasNextPage, b.hasNextPage);
        field(p + "startCursor", a.startCursor, b.startCursor);
        field(p + "endCursor", a.endCursor, b.endCursor);
        field(p + "ok", a.ok, b.ok);
        field(p + "count", a.count, b.count);
    }

    void record(const std::string& p, const instagram::ActivityElementDescription& a,
                const instagram::ActivityElementDescription& b)
    {
        field(p + "id", a.id, b.id);
        field(p + "timestamp", a.timestamp, b.timestamp);
        field(p + "type", a.type, b.type);
        field(p + "typeName", a.typeName, b.typeName);
        optional(p + "user", a.user, b.user);
        optional(p + "media", a.media, b.media);
        optional(p + "comment", a.comment, b.comment);
    }

    // Each feed item goes through list() to the activity overload, which descends further into
    // user, media and comment. A name can therefore grow to something like "items[0].media.id".
    void record(const std::string& p, const instagram::ActivityFeedDescription& a,
                const instagram::ActivityFeedDescription& b)
    {
        field(p + "timestamp", a.timestamp, b.timestamp);
        list(p + "items", a.items, b.items);
        field(p + "filled", a.filled, b.filled);
    }

    // Compares element by element, by position, so the same elements in another order count as
    // differences. At the top level p is empty and names begin with the index, as in "[0].id".
    template <class T> void list(const std::string& p, const std::vector<T>& a, const std::vector<T>& b)
    {
        // With unequal sizes only the size is reported. Returning here also keeps a[i] and b[i] in
        // range in the loop below, which runs up to a.size().
        if (a.size() != b.size())
        {
            fields.push_back(p + ".size");
            return;
        }
        for (std::size_t i = 0; i < a.size(); ++i)
            record(p + "[" + std::to_string(i) + "].", a[i], b[i]);
    }

    // Lets optional() hold a vector: optional() always appends a dot before calling record(), and
    // the index has to follow the bare name.
    template <class T> void record(const std::string& p, const std::vector<T>& a, const std::vector<T>& b)
    {
        // Drops that dot, so "comments." becomes "comments" and list() yields "comments[0].text"
        // and not "comments.[0].text". For an empty p the subtraction wraps to npos and substr
        // returns the empty string.
        list(p.substr(0, p.size() - 1), a, b);
    }

    // Treats presence as a difference of its own: set against unset reports the name of the
    // optional itself, without listing the fields inside it.
    template <class T>
    void optional(const std::string& p, const boost::optional<T>& a, const boost::optional<T>& b)
    {
        if (!a || !b)
        {
            // The negations turn both sides into bool, so this is true when exactly one is set.
            // Two unset values are equal and add nothing.
            if (!a != !b)
                fields.push_back(p);
            return;
        }
        // Both sides are set at this point, which the dereferences rely on.
        record(p + ".", *a, *b);
    }
};

// Takes two values of the same type, for which a record() overload must exist. Tests can compare
// the result with an empty vector, and a failure then prints the names.
template <class T> std::vector<std::string> differences(const T& a, const T& b)
{
    RecordDiff diff;
    diff.record("", a, b);
    return diff.fields;
}

// More specialised than the template above, so overload resolution picks it for vectors. Unequal
// sizes give the single name ".size".
template <class T> std::vector<std::string> differences(const std::vector<T>& a, const std::vector<T>& b)
{
    RecordDiff diff;
    diff.list("", a, b);
    return diff.fields;
}

// What the readers' callers hand over: the object after the member they look
// for.
inline std::string objectAfter(const std::string& page, const std::string& pattern)
{
    return velquor::extractJsonAfterRegex(page, pattern);
}

// A post whose sidecar children nest `levels` deep.
inline std::string nestedSidecars(int levels)
{
    // The two halves grow together, one opening and one closing run per level, so the brackets
    // balance at any depth. Zero levels give just the leaf object.
    std::string open, close;
    for (int i = 0; i < levels; ++i)
    {
        // Opens the post, the sidecar object, the edges array and the edge, whose node is the next
        // level. The closing run ends these four in reverse: edge, array, sidecar, post.
        open += R"({"id": "p", "edge_sidecar_to_children": {"edges": [{"node": )";
        close += "}]}}";
    }
    return open + R"({"id": "leaf"})" + close;
}

} // namespace testkit
} // namespace velquor
