/*
 * Checks the first-generation JSON readers, first on small literals that pin one rule each, then
 * on recorded replies. These readers report bad input through their return value, or through an
 * unfilled feed, and several tests preset an output record to show whether a read replaces it,
 * fills it in place or appends to it. Later tests cover raw buffers, nesting and work limits. The
 * last test runs both generations on the same text and compares the names of the differing fields
 * with a fixed list. The tests share no state, so they can run in any order.
 */
#include "velquor/instagram/Readers.h"

#include "ReplyFixtures.h"
#include "velquor/ZqStringUtils.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace
{

using namespace velquor::instagram;
using velquor::testkit::differences;
using velquor::testkit::i64;
using velquor::testkit::nestedSidecars;
using velquor::testkit::objectAfter;
using velquor::testkit::reply;

// Keys match whatever their letter case, at the top level and inside nested objects:
// "Edge_Followed_By" with "COUNT" still fills followersCount.
TEST(ReadersV1, PathsIgnoreLetterCase)
{
    UserDescription user;
    ASSERT_TRUE(parseUserJsonV1(R"({"USERNAME": "caps", "Edge_Followed_By": {"COUNT": 5}})", user));
    EXPECT_EQ(user.userName, "caps");
    EXPECT_EQ(user.followersCount, 5u);

    TagDescription tag;
    ASSERT_TRUE(parseTagJson(R"({"NAME": "sunset"})", tag));
    EXPECT_EQ(tag.name, "sunset");
}

TEST(ReadersV1, PostReader)
{
    // Loose values are accepted here. Two caption nodes are joined by a newline, a null video_url
    // becomes the four-letter text "null", and the string "TRUE" counts as a true flag. "maybe"
    // does not switch commentsDisabled on, and a width of "x" gives 0 without failing the read.
    InstagramElementDescription post;
    ASSERT_TRUE(parseElementJsonV1(R"({"edge_media_to_caption": {"edges": [{"node": {"text": "A"}},
        {"node": {"text": "B"}}]}, "video_url": null, "is_video": "TRUE", "comments_disabled": "maybe",
        "display_src": "d.jpg", "date": 77, "dimensions": {"width": "x"}, "location": {"slug": "s"}})",
                                   post));
    EXPECT_EQ(post.caption, "A\nB");
    EXPECT_EQ(post.videoUrl, "null");
    EXPECT_EQ(post.displayUrl, "d.jpg");
    EXPECT_EQ(post.isVideo, true);
    EXPECT_FALSE(post.commentsDisabled);
    EXPECT_EQ(post.takenAt, i64(77));
    EXPECT_EQ(post.width, 0);
    ASSERT_TRUE(post.location);
    EXPECT_EQ(post.location->slug, "s");
    EXPECT_EQ(post.location->id, "");

    // The JSON names no image at all, yet the display URL the record held before the call turns up
    // as its thumbnail. With these flags the old record feeds into the new one.
    InstagramElementDescription kept;
    kept.displayUrl = "old.jpg";
    ASSERT_TRUE(parseElementJsonExV1(R"({"id": "2"})", kept, true, true));
    EXPECT_EQ(kept.id, "2");
    EXPECT_EQ(kept.thumbnailUrl, "old.jpg");

    // Not JSON: false, and the post is still replaced by the working record.
    InstagramElementDescription replaced;
    replaced.id = "old";
    EXPECT_FALSE(parseElementJsonV1("", replaced));
    EXPECT_EQ(replaced.id, "");
}

TEST(ReadersV1, UserTakesAtMostTwelvePostsAndKeepsWhatIsNotSaid)
{
    // Builds twenty edges with ids "0" to "19". The comma goes in front of each edge but the
    // first, so the list stays valid JSON.
    std::string edges;
    for (int i = 0; i < 20; ++i)
        edges += (i ? "," : "") + std::string(R"({"node": {"id": ")") + std::to_string(i) + "\"}}";
    const std::string text =
        R"({"username": "u", "edge_owner_to_timeline_media": {"count": 20, "edges": [)" + edges + "]}}";
    UserDescription user;
    user.biography = "kept";
    // The vector starts with one entry to show that this reader appends. The one old entry plus
    // the limit of twelve gives 13, and because the old entry sits at index 0, the last post taken
    // is at index 12 with id "11". The biography survives because the text does not mention it.
    std::vector<InstagramElementDescription> posts(1);
    ASSERT_TRUE(parseUserJsonV1(text, user, posts));
    ASSERT_EQ(posts.size(), 13u);
    EXPECT_EQ(posts[12].id, "11");
    EXPECT_EQ(user.biography, "kept");
    EXPECT_EQ(user.mediaCount, 20u);

    // The same text through parseUserJson has no such limit and yields all twenty posts.
    std::vector<InstagramElementDescription> v2Posts;
    UserDescription v2User;
    ASSERT_TRUE(parseUserJson(text, v2User, v2Posts));
    EXPECT_EQ(v2Posts.size(), 20u);
}

TEST(ReadersV1, CommentsWithEmptyTextAreNotAdded)
{
    // One old entry plus two accepted comments makes three. Comments come from both the plain
    // "nodes" form and the "edges" form; id "2" is dropped for its empty text. A created_at that
    // is no number becomes 0 and does not drop the comment.
    std::vector<CommentDescription> comments(1);
    PageInfoDescription pageInfo;
    ASSERT_TRUE(
        parseCommentsJsonV1(R"({"data": {"comments": {"count": 3, "page_info": {"has_next_page": true},
        "nodes": [{"id": "1", "text": "a"}, {"id": "2", "text": ""}], "edges": [{"node": {"id": "3", "text": "c",
        "created_at": "x"}}]}}})",
                            comments, pageInfo));
    ASSERT_EQ(comments.size(), 3u);
    EXPECT_EQ(comments[1].id, "1");
    EXPECT_EQ(comments[2].id, "3");
    EXPECT_EQ(comments[2].createdAt, i64(0));
    // The paging object comes after the count and resets it.
    EXPECT_FALSE(pageInfo.count);
    EXPECT_EQ(pageInfo.hasNextPage, true);
}

TEST(ReadersV1, PageInfo)
{
    // The count is set beforehand to show that reading a paging object replaces the whole record:
    // the text has no count, so the old 2 must be gone. A null flag or cursor reads as not set,
    // while the string "True" counts as true.
    PageInfoDescription pageInfo;
    pageInfo.count = 2;
    ASSERT_TRUE(parsePageInfoV1(R"({"has_next_page": "True", "has_previous_page": null, "end_cursor": "E",
        "start_cursor": null})",
                                pageInfo));
    EXPECT_EQ(pageInfo.hasNextPage, true);
    EXPECT_FALSE(pageInfo.hasPreviousPage);
    EXPECT_EQ(pageInfo.endCursor, std::string("E"));
    EXPECT_FALSE(pageInfo.startCursor || pageInfo.count);

    // The closing brace is missing, so the read fails although has_next_page came before the cut.
    // Neither that value, the preset flag nor the cursor from the earlier read may remain, so a
    // caller can't go on paging with stale data after a failure.
    pageInfo.hasNextPage = true;
    EXPECT_FALSE(parsePageInfoV1(R"({"has_next_page": true)", pageInfo));
    EXPECT_FALSE(pageInfo.hasNextPage || pageInfo.endCursor);
}

// The id may be a string or a number and ends up as text either way. The count must be a whole
// integer from its first character: "12" and "-4" are taken, while 1.5 and " 12" with its leading
// space leave it unset without failing the read.
TEST(ReadersV1, TagCases)
{
    const struct
    {
        const char* json;
        const char* id;
        boost::optional<std::int64_t> count;
    } cases[] = {
        {R"({"name": "sunset", "id": "17843", "media_count": "12"})", "17843", 12},
        {R"({"name": "sunset", "id": 17843, "media_count": 1.5})", "17843", boost::none},
        {R"({"name": "sunset", "media_count": " 12"})", "", boost::none},
        {R"({"name": "sunset", "media_count": "-4"})", "", -4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.json);
        TagDescription tag;
        // A stale id shows that the record is replaced: the rows without an "id" expect an empty
        // string, not "old".
        tag.id = "old";
        ASSERT_TRUE(parseTagJson(c.json, tag));
        EXPECT_EQ(tag.name, "sunset");
        EXPECT_EQ(tag.id, c.id);
        EXPECT_EQ(tag.mediaCount, c.count);
    }
    // A failed read clears the record too, so the old name is lost even though the call returns
    // false.
    TagDescription tag;
    tag.name = "old";
    EXPECT_FALSE(parseTagJson("", tag));
    EXPECT_EQ(tag.name, "");
}

TEST(ReadersV1, PlaceCases)
{
    // The place id comes from "pk", so 213 is expected although "id" holds "9". Coordinates given
    // as strings are converted to numbers.
    PlaceDescription place;
    ASSERT_TRUE(
        parsePlaceJson(R"({"location": {"pk": 213, "lat": "55.75", "lng": "37.61", "id": "9"}})", place));
    EXPECT_EQ(place.id, "213");
    EXPECT_EQ(place.lat, 55.75);
    EXPECT_EQ(place.lng, 37.61);

    // Without "pk" the "id" member is not used as a substitute, and the id comes back empty. The
    // leading space makes the latitude unreadable, so it is left unset; the 55.75 from the read
    // before must not show through.
    ASSERT_TRUE(parsePlaceJson(R"({"location": {"id": "9", "lat": " 55.75"}})", place));
    EXPECT_EQ(place.id, "");
    EXPECT_FALSE(place.lat);

    // Members missing from the text go back to their defaults, type to 0 and city to empty,
    // because the place is replaced and not merged.
    place.city = "old";
    place.type = 4;
    ASSERT_TRUE(parsePlaceJson(R"({"title": "T"})", place));
    EXPECT_EQ(place.title, "T");
    EXPECT_EQ(place.city, "");
    EXPECT_EQ(place.type, 0);
    EXPECT_FALSE(place.lng);

    place.city = "old";
    EXPECT_FALSE(parsePlaceJson("", place));
    EXPECT_EQ(place.city, "");
}

TEST(ReadersV1, StatusFillsInPlace)
{
    // This reader writes into the record it is given, unlike the tag and place readers. The
    // redirect URL therefore outlives both a good read and a failed one. The spam flag stays false
    // although the text says true, since this generation does not read it; the last test lists
    // "spam" as a known difference for the same reason. The login message is recognised in
    // capitals.
    StatusDescription status;
    status.spam = false;
    status.redirectUrl = "kept";
    ASSERT_TRUE(parseStatusJsonV1(R"({"status": "ok", "spam": true, "message": "LOGIN_REQUIRED"})", status));
    EXPECT_EQ(status.ok, true);
    EXPECT_EQ(status.spam, false);
    EXPECT_EQ(status.loginRequired, true);
    EXPECT_EQ(status.redirectUrl, "kept");
    EXPECT_FALSE(parseStatusJsonV1("", status));
    EXPECT_EQ(status.redirectUrl, "kept");
}

TEST(ReadersV1, ActivityItemTypeDefaultsToMinusOne)
{
    // The number 57 is the exact byte length of the literal, so a change to the text needs a new
    // number. The comment id is the middle part of "1_2_3", and the comment's user name comes from
    // the item's own user object. With no type in the text, -1 marks it as unknown.
    ActivityElementDescription item;
    ASSERT_TRUE(
        parseActivityElement(R"({"id": "1_2_3", "text": "hey", "user": {"username": "u"}})", 57, item));
    EXPECT_EQ(item.type, -1);
    ASSERT_TRUE(item.comment);
    EXPECT_EQ(item.comment->id, "2");
    EXPECT_EQ(item.comment->userName, "u");

    // The feed is returned by value with no success flag beside it, so "filled" is the only sign
    // here that nothing was read.
    const ActivityFeedDescription feed = parseAcitityFeedV1("");
    EXPECT_FALSE(feed.filled);
}

TEST(ReadersV1, SearchAppends)
{
    // The fixture holds two users, one place and one tag. Reading it twice doubles each list,
    // since this reader adds to what is there; callers who want only the new results must clear
    // the lists first. A failed read adds nothing.
    std::vector<PlaceDescription> places;
    std::vector<UserDescription> users;
    std::vector<TagDescription> tags;
    const std::string text = reply("top_search.json");
    ASSERT_TRUE(parseSearhResponseJsonV1(text, places, users, tags));
    ASSERT_TRUE(parseSearhResponseJsonV1(text, places, users, tags));
    EXPECT_EQ(users.size(), 4u);
    EXPECT_EQ(places.size(), 2u);
    EXPECT_EQ(tags.size(), 2u);
    EXPECT_FALSE(parseSearhResponseJsonV1("", places, users, tags));
    EXPECT_EQ(users.size(), 4u);
}

// Readers on a buffer read exactly the bytes they are given.
TEST(ReadersV1, BufferBounds)
{
    const std::string text = reply("post_sidecar.json");
    const std::vector<char> exact(text.begin(), text.end()); // no terminating NUL for ASan to forgive
    InstagramElementDescription post;
    ASSERT_TRUE(parseElementJson(exact.data(), static_cast<int>(exact.size()), post));
    // A null pointer with a positive length and a real pointer with a negative length must both be
    // refused before any byte is touched.
    EXPECT_FALSE(parseElementJson(nullptr, 10, post));
    EXPECT_FALSE(parseElementJson(exact.data(), -1, post));

    std::vector<CommentDescription> comments;
    std::vector<InstagramElementDescription> posts;
    CommentDescription comment;
    PageInfoDescription pageInfo;
    UserDescription user;
    StatusDescription status;
    TagDescription tag;
    PlaceDescription place;
    ActivityElementDescription item;
    std::vector<PlaceDescription> places;
    std::vector<UserDescription> users;
    std::vector<TagDescription> tags;
    // With no bytes to read, the buffer overloads return false and do not throw. The string
    // overloads of parseUserJson and parseStatusJson behave differently: they throw a parse error
    // on empty text.
    for (const int length : {-5, 0})
    {
        EXPECT_FALSE(parseUserJson(nullptr, length, user));
        EXPECT_FALSE(parseCommentsJson(exact.data(), length, comments, pageInfo));
        EXPECT_FALSE(parseMediaJson(exact.data(), length, posts, pageInfo));
        EXPECT_FALSE(parseStatusJson(nullptr, length, status));
        EXPECT_FALSE(parseTagJson(nullptr, length, tag));
        EXPECT_FALSE(parsePlaceJson(nullptr, length, place));
        EXPECT_FALSE(parseActivityElement(nullptr, length, item));
        EXPECT_FALSE(parseSearhResponseJson(nullptr, length, places, users, tags));
        EXPECT_FALSE(parsePageInfo(nullptr, length, pageInfo));
        EXPECT_FALSE(parseCommentJson(nullptr, length, comment));
    }
}

TEST(ReadersV1, DeepOrExplosiveRepliesAreRefused)
{
    // Nesting of 256 levels is still read and 257 is refused, which pins the limit from both
    // sides.
    InstagramElementDescription post;
    post.id = "kept";
    EXPECT_FALSE(parseElementJsonV1(std::string(257, '[') + std::string(257, ']'), post));
    EXPECT_TRUE(parseElementJsonV1(std::string(256, '[') + std::string(256, ']'), post));

    // Every level re-reads every level below it: without a bound this is 2^60
    // reads and the call never returns. Read on a thread of its own, so that
    // such a reader fails at a deadline (which only bounds that failure)
    // instead of hanging the program.
    struct Outcome
    {
        bool read;
        std::string id;
    };
    // The promise is shared with the thread because the thread is detached: if the deadline
    // passes, this test returns while the reader is still running, and a promise on this stack
    // would be gone when the result arrives.
    const auto outcome = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> done = outcome->get_future();
    std::thread(
        [outcome]
        {
            InstagramElementDescription exploding;
            exploding.id = "kept";
            const bool read = parseElementJsonV1(nestedSidecars(60), exploding);
            outcome->set_value({read, exploding.id});
        })
        .detach();
    // This must be an ASSERT, because the get() below would block for as long as the reader runs.
    // The future comes from a promise and not from std::async, so destroying it on the early
    // return does not wait for the thread either.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the reader walks every re-read without a bound";
    const Outcome refused = done.get();
    EXPECT_FALSE(refused.read);
    // A reply refused for its cost leaves the post untouched, whereas text that is not JSON clears
    // it, as PostReader shows.
    EXPECT_EQ(refused.id, "kept");

    // Four levels stay under the bound, so nested sidecars as such are not refused.
    ASSERT_TRUE(parseElementJsonV1(nestedSidecars(4), post));
    EXPECT_EQ(post.id, "p");
}

// Both generations read the same replies; these are the only fields where
// they are known to differ.
TEST(ReadersV1, AgreesWithTheDocumentReaders)
{
    // Each case runs both readers on one text and returns the names of the fields that differ. The
    // expected names form a set, so order and repeats do not matter.
    struct Case
    {
        const char* name;
        std::function<std::vector<std::string>()> diff;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        {"profile user",
         []
         {
             // Both readers get the user object itself, cut out of the whole reply at the key that
             // matches the pattern.
             const std::string text = objectAfter(reply("profile_user.json"), R"("user"\s*:)");
             UserDescription u1, u2;
             std::vector<InstagramElementDescription> p1, p2;
             EXPECT_TRUE(parseUserJsonV1(text, u1, p1));
             EXPECT_TRUE(parseUserJsonV2(text, u2, p2));
             auto d = differences(u1, u2);
             // Names from a list start with an index, as in "[0].replies". The prefix turns them
             // into "posts[0]..." and keeps them apart from differences in the user.
             for (const auto& f : differences(p1, p2))
                 d.push_back("posts" + f);
             return d;
         },
         {}},
        {"hashtag page",
         []
         {
             const std::string text = reply("hashtag_page.json");
             std::vector<InstagramElementDescription> p1, p2;
             PageInfoDescription i1, i2;
             EXPECT_TRUE(parseMediaJsonV1(text, p1, i1));
             // The second reader sorts lists by kind and has to be told which one to return; the
             // first has no such choice.
             EXPECT_TRUE(parseMediaJson(text, SearchPhotosType::Tag, p2, i2));
             auto d = differences(p1, p2);
             for (const auto& f : differences(i1, i2))
                 d.push_back("pageInfo." + f);
             return d;
         },
         {"pageInfo.count"}},
        {"sidecar",
         []
         {
             const std::string text = objectAfter(reply("post_sidecar.json"), R"("shortcode_media"\s*:)");
             InstagramElementDescription a, b;
             EXPECT_TRUE(parseElementJsonV1(text, a));
             EXPECT_TRUE(parseElementJsonV2(text, b));
             return differences(a, b);
         },
         {}},
        {"configure media",
         []
         {
             const std::string text = objectAfter(reply("configure_photo.json"), R"("media"\s*:)");
             InstagramElementDescription a, b;
             EXPECT_TRUE(parseElementJsonV1(text, a));
             EXPECT_TRUE(parseElementJsonV2(text, b));
             return differences(a, b);
         },
         {}},
        {"post comments",
         []
         {
             const std::string text = reply("post_comments.json");
             std::vector<CommentDescription> c1, c2;
             PageInfoDescription i1, i2;
             EXPECT_TRUE(parseCommentsJsonV1(text, c1, i1));
             EXPECT_TRUE(parseCommentsJsonV2(text, c2, i2));
             // The first generation neither sorts nor keeps the replies.
             const auto byTime = [](const CommentDescription& a, const CommentDescription& b)
             { return std::tie(a.createdAt, a.id) < std::tie(b.createdAt, b.id); };
             // The second generation returns comments in time order. Sorting the first result the
             // same way lets the two lists be compared index by index; otherwise each shifted
             // comment would count as a difference.
             std::stable_sort(c1.begin(), c1.end(), byTime);
             auto d = differences(c1, c2);
             for (const auto& f : differences(i1, i2))
                 d.push_back("pageInfo." + f);
             return d;
         },
         // The walker takes the last ".count" and ".page_info" anywhere.
         {"[0].replies", "[2].replies", "pageInfo.hasNextPage", "pageInfo.endCursor", "pageInfo.count"}},
        {"activity feed",
         []
         {
             const std::string text = reply("activity_feed.json");
             ActivityFeedDescription b;
             EXPECT_TRUE(parseAcitityFeedV2(text, b));
             return differences(parseAcitityFeedV1(text), b);
         },
         {}},
        {"top search",
         []
         {
             const std::string text = reply("top_search.json");
             std::vector<PlaceDescription> p1, p2;
             std::vector<UserDescription> u1, u2;
             std::vector<TagDescription> t1, t2;
             EXPECT_TRUE(parseSearhResponseJsonV1(text, p1, u1, t1));
             EXPECT_TRUE(parseSearhResponseJsonV2(text, p2, u2, t2));
             // Place differences carry no prefix, so a bare "[0]..." in this case means a place.
             auto d = differences(p1, p2);
             for (const auto& f : differences(u1, u2))
                 d.push_back("users" + f);
             for (const auto& f : differences(t1, t2))
                 d.push_back("tags" + f);
             return d;
         },
         // The first generation reads only "mutual_followers.additional_count".
         {"users[0].mutualFollowersCount", "users[1].mutualFollowersCount"}},
        {"status",
         []
         {
             const std::string text = R"({"status": "ok", "spam": true, "message": "feedback_required",
                 "result": "r", "checkpoint_url": "c", "redirect_url": "u"})";
             StatusDescription a, b;
             EXPECT_TRUE(parseStatusJsonV1(text, a));
             EXPECT_TRUE(parseStatusJsonV2(text, b));
             return differences(a, b);
         },
         {"spam"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> found = c.diff();
        // The sets must be equal, so a listed difference that disappears fails the test just as a
        // new one does. Whoever brings the two generations closer must also shorten the expected
        // set.
        EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), c.expected);
    }
}

} // namespace
