/*
 * Checks the readers that parse a reply into a JSON document and then pick records out of it. Most
 * tests preset the outputs with stale or "kept" values, so that they show whether a read replaces
 * them, leaves them alone or adds to them. Bad text is reported by a library exception, while a
 * missing list or path usually still returns true, so callers have to look at the outputs
 * themselves. Recorded replies cover the usual shapes, and tables of small literals pin the
 * matching rules, ordering and limits.
 */
#include "velquor/instagram/Readers.h"

#include "ReplyFixtures.h"
#include "velquor/ZqStringUtils.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

using namespace velquor::instagram;
using nlohmann::json;
using velquor::testkit::differences;
using velquor::testkit::i64;
using velquor::testkit::nestedSidecars;
using velquor::testkit::objectAfter;
using velquor::testkit::reply;

// The stale biography, the liked flag and the one old post must all be gone afterwards. The posts
// are replaced and not appended to, so the result is 3 and not 4.
TEST(ReadersV2, ProfileUserWithItsPosts)
{
    const std::string text = objectAfter(reply("profile_user.json"), R"("user"\s*:)");
    UserDescription user;
    user.biography = "stale";
    user.likedByMe = true;
    std::vector<InstagramElementDescription> posts(1);
    ASSERT_TRUE(parseUserJson(text, user, posts));

    EXPECT_EQ(user.userName, "mira.holm");
    EXPECT_EQ(user.userId, "1702004");
    EXPECT_EQ(user.biography, "Coffee, film cameras and the northern coast.");
    EXPECT_EQ(user.followersCount, 1534u);
    EXPECT_EQ(user.followsCount, 287u);
    EXPECT_EQ(user.mediaCount, 3u);
    EXPECT_EQ(user.mutualFollowersCount, 4);
    EXPECT_EQ(user.followedByMe, true);
    EXPECT_EQ(user.followsMe, false);
    EXPECT_FALSE(user.likedByMe);

    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0].caption, "Harbour at dawn");
    EXPECT_EQ(posts[0].likesCount, 41);
    EXPECT_EQ(posts[1].isVideo, true);
    EXPECT_EQ(posts[1].videoViewCount, 310);
    EXPECT_EQ(posts[1].commentsDisabled, true);
    EXPECT_EQ(posts[2].caption, "Two rolls\nof Portra");
    EXPECT_EQ(posts[2].location->slug, "old-harbour");
    // The URL is stored without a scheme, so code that needs a full address has to add one.
    EXPECT_EQ(posts[2].url, "www.instagram.com/p/Bq3cC/");
    EXPECT_EQ(posts[2].owner->userName, "mira.holm");
}

// The posts are replaced only when the user object carries a post list. Without one the call still
// succeeds and the caller's two entries stay, so success alone does not mean that the posts are
// fresh.
TEST(ReadersV2, UserWithoutPostListLeavesThePostsAlone)
{
    UserDescription user;
    std::vector<InstagramElementDescription> posts(2);
    posts[0].id = "mine";
    ASSERT_TRUE(parseUserJson(R"({"username": "u"})", user, posts));
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].id, "mine");
}

// "[1]" is valid JSON, yet it throws a parse error because a user has to be an object. The check
// comes before any output is written, so both the user and the posts keep their values.
TEST(ReadersV2, UserThatIsNoObjectChangesNothing)
{
    UserDescription user;
    user.userName = "kept";
    std::vector<InstagramElementDescription> posts(1);
    EXPECT_THROW(parseUserJson("[1]", user, posts), json::parse_error);
    EXPECT_EQ(user.userName, "kept");
    EXPECT_EQ(posts.size(), 1u);
}

TEST(ReadersV2, HashtagPageGivesRecentAndTopPosts)
{
    const std::string page = reply("hashtag_page.json");
    // The result maps each kind of list to a pair: the posts first, their paging data second.
    SearchPhotosResults lists;
    ASSERT_TRUE(parseMediaJson(page, lists));
    ASSERT_EQ(lists.size(), 2u);
    const auto& recent = lists.at(SearchPhotosType::Tag);
    ASSERT_EQ(recent.first.size(), 2u);
    EXPECT_EQ(recent.first[0].shortcode, "Ct1xX");
    EXPECT_EQ(recent.second.count, 1204331);
    EXPECT_EQ(recent.second.hasNextPage, true);
    EXPECT_EQ(recent.second.endCursor, std::string("QVFDa2V5MTIz"));
    const auto& top = lists.at(SearchPhotosType::TagTopPosts);
    ASSERT_EQ(top.first.size(), 1u);
    // The top posts come without count or paging in this reply. Their fields stay unset and do not
    // borrow the values of the recent list beside them.
    EXPECT_FALSE(top.second.count);
    EXPECT_FALSE(top.second.hasNextPage);

    // Asking for a kind the page does not have returns false and touches neither output.
    std::vector<InstagramElementDescription> posts(1);
    posts[0].id = "mine";
    PageInfoDescription pageInfo;
    pageInfo.endCursor = std::string("mine");
    EXPECT_FALSE(parseMediaJson(page, SearchPhotosType::Location, posts, pageInfo));
    EXPECT_EQ(posts[0].id, "mine");
    EXPECT_EQ(pageInfo.endCursor, std::string("mine"));

    // When the kind is found, posts and paging data are both replaced. This list has no cursor, so
    // the old "mine" must not survive, or the caller would page on with a cursor from another
    // list.
    ASSERT_TRUE(parseMediaJson(page, SearchPhotosType::TagTopPosts, posts, pageInfo));
    EXPECT_EQ(posts[0].id, "3201");
    EXPECT_FALSE(pageInfo.endCursor);
}

TEST(ReadersV2, ListKindsByMemberName)
{
    struct Case
    {
        const char* json;
        std::map<SearchPhotosType, std::string> firstIds;
    };
    // Makes a list with a single post, so that the id of that post tells which list was picked.
    const auto list = [](const char* id)
    { return std::string(R"({"edges": [{"node": {"id": ")") + id + "\"}}]}"; };
    const std::string a = list("a"), b = list("b"), c = list("c");
    // Each row pairs a reply with the expected "kind:first id" entries. Object members are visited
    // in sorted key order and the first list of a kind wins: "a" comes before "z", which gives
    // "1:b". In an array the first element wins. A list that matches is not searched further, so
    // the timeline inside edge_media_collections is not reported and the row gives only "5:".
    // Containers that are not lists themselves, such as edge_media_to_comment, are searched
    // inside. A bare "edges" without a named parent gives nothing.
    const std::string cases[][2] = {
        {"{\"EDGE_HASHTAG_TO_MEDIA\": " + a + "}", "2:a"},
        {"{\"edge_location_to_top_posts\": " + a + ", \"edge_location_to_media\": " + b + "}", "3:b 8:a"},
        {"{\"edge_felix_media\": " + a + "}", "0:a"},
        {"{\"edge_media\": " + a + "}", "0:a"},
        {"{\"EDGE_FELIX_MEDIA\": {\"x\": {\"edge_saved_media\": " + a + "}}}", "4:a"},
        {"{\"edge_media_to_comment\": {\"x\": {\"edge_web_feed_timeline\": " + a + "}}}", "6:a"},
        {"{\"edge_media_collections\": {\"edge_owner_to_timeline_media\": " + a + ", \"edges\": []}}", "5:"},
        {"{\"z\": {\"edge_owner_to_timeline_media\": " + a +
             "}, \"a\": {\"edge_owner_to_timeline_media\": " + b + "}}",
         "1:b"},
        {"{\"b\": [{\"edge_owner_to_timeline_media\": " + a + "}, {\"edge_owner_to_timeline_media\": " + b +
             "}], \"a\": {\"edge_hashtag_to_media\": " + c + "}}",
         "1:a 2:c"},
        {a, ""},
        {"[" + a + "]", ""},
    };
    for (const auto& cs : cases)
    {
        SCOPED_TRACE(cs[0]);
        SearchPhotosResults lists;
        // A reply without any known list still returns true and leaves the map empty.
        ASSERT_TRUE(parseMediaJson(cs[0], lists));
        std::string seen;
        // The map iterates by ascending kind, whatever the order in the text. That is why the row
        // whose hashtag list is visited first still expects "1:a 2:c".
        for (const auto& l : lists)
        {
            if (!seen.empty())
                seen += ' ';
            // The kind is printed as its enum number, so renumbering the enum breaks the expected
            // strings above.
            seen += std::to_string(static_cast<int>(l.first)) + ":" +
                    (l.second.first.empty() ? std::string() : l.second.first[0].id);
        }
        EXPECT_EQ(seen, cs[1]);
    }
}

// A kind that is already a key is not overwritten. The five placeholder posts stay, while the
// missing kind is added with its one post. A caller who reuses a map to refresh its lists has to
// empty it first.
TEST(ReadersV2, KindAlreadyInTheMapStays)
{
    SearchPhotosResults lists;
    lists[SearchPhotosType::Tag].first.resize(5);
    ASSERT_TRUE(parseMediaJson(reply("hashtag_page.json"), lists));
    EXPECT_EQ(lists[SearchPhotosType::Tag].first.size(), 5u);
    EXPECT_EQ(lists[SearchPhotosType::TagTopPosts].first.size(), 1u);
}

TEST(ReadersV2, ListCountMustBeANumber)
{
    // A fraction is cut off, so 12.7 gives 12. Null, a string, an object and 1e20, which does not
    // fit 32 bits, throw instead of leaving the count unset.
    const struct
    {
        const char* count;
        bool throws;
        boost::optional<std::int32_t> expected;
    } cases[] = {
        {"0", false, 0},
        {"12.7", false, 12},
        {"null", true, boost::none},
        {"\"3\"", true, boost::none},
        {"{}", true, boost::none},
        {"1e20", true, boost::none},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.count);
        // The good list sits under "a" and the tested count under "b". Members are visited in key
        // order, so the good list has already been stored when the count throws.
        const std::string text = std::string(R"({"a": {"edge_hashtag_to_media": {"edges": []}},
            "b": {"edge_location_to_media": {"count": )") +
                                 c.count + "}}}";
        SearchPhotosResults lists;
        if (c.throws)
        {
            EXPECT_THROW(parseMediaJson(text, lists), json::exception);
            // Lists read before the bad count stay.
            EXPECT_EQ(lists.count(SearchPhotosType::Tag), 1u);
            // The overload for one kind throws as well, although the requested list itself is
            // fine, because the whole reply is read before a kind is chosen. Its output keeps the
            // old entry.
            std::vector<InstagramElementDescription> posts(1);
            PageInfoDescription pageInfo;
            EXPECT_THROW(parseMediaJson(text, SearchPhotosType::Tag, posts, pageInfo), json::exception);
            EXPECT_EQ(posts.size(), 1u);
        }
        else
        {
            ASSERT_NO_THROW(parseMediaJson(text, lists));
            EXPECT_EQ(lists.at(SearchPhotosType::Location).second.count, c.expected);
        }
    }
}

// The id is kept whole, with the part after the underscore, and the short code is what ends up in
// the URL.
TEST(ReadersV2, ConfigureReplyGivesTheShortCode)
{
    const std::string media = objectAfter(reply("configure_photo.json"), R"("media"\s*:)");
    InstagramElementDescription post;
    ASSERT_TRUE(parseElementJson(media, post));
    EXPECT_EQ(post.shortcode, "C0nFiG1");
    EXPECT_EQ(post.id, "3210987654321_1702004");
    EXPECT_EQ(post.url, "www.instagram.com/p/C0nFiG1/");
}

TEST(ReadersV2, SidecarWithImageAndVideoChildren)
{
    const std::string media = objectAfter(reply("post_sidecar.json"), R"("shortcode_media"\s*:)");
    InstagramElementDescription post;
    ASSERT_TRUE(parseElementJson(media, post));
    EXPECT_EQ(post.typeName, "GraphSidecar");
    // The flag is set on the sidecar post itself as well as on its children, so it can't be used
    // to tell a parent from a child.
    EXPECT_EQ(post.inSidecar, true);
    EXPECT_EQ(post.likedByMe, true);
    EXPECT_EQ(post.owner->fullName, "Mira Holm");
    ASSERT_EQ(post.children.size(), 2u);
    EXPECT_EQ(post.children[0].isVideo, false);
    // A video child has both addresses: the video itself and a cover image as its display URL.
    EXPECT_EQ(post.children[1].videoUrl, "https://cdn.example.test/m/2405.mp4");
    EXPECT_EQ(post.children[1].displayUrl, "https://cdn.example.test/m/2405_cover.jpg");
    for (const auto& child : post.children)
        EXPECT_EQ(child.inSidecar, true);

    // The photo refresh reads into its own record without losing what it had.
    InstagramElementDescription refreshed = post;
    refreshed.thumbnailUrl = "thumb.jpg";
    // Only the like count is in the text, so it alone changes. With these flags the thumbnail and
    // the two children already in the record carry over and are not reset.
    ASSERT_TRUE(parseElementJson(R"({"edge_media_preview_like": {"count": 80}})", refreshed, true, false));
    EXPECT_EQ(refreshed.likesCount, 80);
    EXPECT_EQ(refreshed.thumbnailUrl, "thumb.jpg");
    EXPECT_EQ(refreshed.children.size(), 2u);
}

TEST(ReadersV2, FollowersPage)
{
    const std::string text = reply("followers_page.json");
    std::vector<UserDescription> users;
    PageInfoDescription pageInfo;
    ASSERT_TRUE(parseUsersJson(text, users, pageInfo));
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[1].userName, "lena_w");
    EXPECT_EQ(users[1].requestedByMe, true);
    // The count is the size of the whole follower list, not of this page, which holds three users.
    EXPECT_EQ(pageInfo.count, 1534);
    EXPECT_EQ(pageInfo.hasNextPage, true);
    // The cursor is kept character for character, including the trailing equals sign.
    EXPECT_EQ(pageInfo.endCursor, std::string("QVFCbm9kZTI="));
    EXPECT_EQ(pageInfo.ok, true);
}

TEST(ReadersV2, UserListCases)
{
    // The list is found by name at any depth and in any letter case, as "EDGE_LIKED_BY" under "x"
    // shows. When a reply has two lists, the one visited later replaces the other:
    // "edge_followed_by" sorts after "edge_follow", so "b" is expected. The status gives true for
    // "OK", false for "fail" and nothing for a number.
    const struct
    {
        const char* json;
        const char* firstUser; // "-" when the users stay as they were
        boost::optional<bool> ok;
    } cases[] = {
        {R"({"status": "OK", "edge_follow": {"edges": [{"node": {"username": "f"}}]}})", "f", true},
        {R"({"status": "fail", "edge_follow": {"edges": []}})", "", false},
        {R"({"status": 1, "x": {"EDGE_LIKED_BY": {"edges": [{"node": {"username": "l"}}]}}})", "l",
         boost::none},
        {R"({"edge_follow": {"edges": [{"node": {"username": "f"}}]},
             "edge_followed_by": {"edges": [{"node": {"username": "b"}}]}})",
         "b", boost::none},
        {R"({"data": {"other": []}, "status": "ok"})", "-", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.json);
        std::vector<UserDescription> users(1);
        // The marker separates two outcomes: an empty list in the reply clears the users and gives
        // "", while a reply with no list leaves "-" in place.
        users[0].userName = "-";
        PageInfoDescription pageInfo;
        pageInfo.endCursor = std::string("kept");
        ASSERT_TRUE(parseUsersJson(c.json, users, pageInfo));
        EXPECT_EQ(users.empty() ? std::string() : users[0].userName, c.firstUser);
        EXPECT_EQ(pageInfo.ok, c.ok);
        // No row has a paging object, so the cursor must stay as it was even where users were
        // replaced.
        EXPECT_EQ(pageInfo.endCursor, std::string("kept"));
    }
    std::vector<UserDescription> users;
    PageInfoDescription pageInfo;
    // A null count throws here just as it does for post lists.
    EXPECT_THROW(parseUsersJson(R"({"edge_follow": {"count": null}})", users, pageInfo), json::type_error);
}

TEST(ReadersV2, PostCommentsWithThreadedReplies)
{
    // The two old entries are dropped. The result has five comments because 1801 arrives both in
    // the preview and as a parent, and duplicates are not removed.
    std::vector<CommentDescription> comments(2);
    PageInfoDescription pageInfo;
    ASSERT_TRUE(parseCommentsJson(reply("post_comments.json"), comments, pageInfo));
    // Preview 1801, parents 1800 and 1801, replies of 1800: 1803, 1802; sorted by time.
    std::vector<std::string> ids;
    for (const auto& c : comments)
        ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"1800", "1801", "1801", "1802", "1803"}));
    EXPECT_EQ(pageInfo.endCursor, std::string("parent-cursor"));
    // The count is the one stated by the reply, so it need not match the five comments delivered.
    EXPECT_EQ(pageInfo.count, 4);
    EXPECT_EQ(comments[3].userName, "lena_w");
}

TEST(ReadersV2, CommentOrderAndListNames)
{
    // Comments are sorted by time, and those without a time go first. Equal times keep their
    // reading order: a, b and d have none, so they come out as "a b d" ahead of c. The name
    // between "edge_" and "_comment" may vary, as in edge_x_comment. Replies are taken one level
    // deep, so "r" is read and the "rr" below it is not. A top-level edge_threaded_comments is no
    // list of its own but is searched for one.
    const struct
    {
        const char* json;
        const char* texts;
    } cases[] = {
        {R"({"edge_media_to_comment": {"edges": [{"node": {"text": "30", "created_at": 30}},
             {"node": {"text": "none"}}, {"node": {"text": "10", "created_at": 10}}]}})",
         "none 10 30"},
        {R"({"edge_media_to_comment": {"edges": [{"node": {"text": "a"}}, {"node": {"text": "b"}},
             {"node": {"text": "c", "created_at": 5}}, {"node": {"text": "d"}}]}})",
         "a b d c"},
        {R"({"EDGE_MEDIA_TO_COMMENT": {"edges": [{"node": {"text": "x"}}]},
             "EDGE_MEDIA_TO_PARENT_COMMENT": {"edges": [{"node": {"text": "y"}}]}})",
         "x"},
        {R"({"edge_threaded_comments": {"edges": [{"node": {"text": "t"}}],
             "n": {"edge_media_to_parent_comment": {"edges": [{"node": {"text": "p"}}]}}}})",
         "p"},
        {R"({"edge_x_comment": {"edges": [{"node": {"text": "a", "edge_threaded_comments": {"edges": [
             {"node": {"text": "r", "edge_threaded_comments": {"edges": [{"node": {"text": "rr"}}]}}}]}}}]}})",
         "a r"},
        {R"({"nothing": 1})", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.json);
        // Three blank entries show that the list is cleared even when the reply has no comments at
        // all; the last row expects an empty result. The preset start cursor stays, because no row
        // has a paging object.
        std::vector<CommentDescription> comments(3);
        PageInfoDescription pageInfo;
        pageInfo.startCursor = std::string("kept");
        ASSERT_TRUE(parseCommentsJson(c.json, comments, pageInfo));
        std::string texts;
        for (const auto& comment : comments)
            texts += (texts.empty() ? "" : " ") + comment.text;
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(pageInfo.startCursor, std::string("kept"));
    }
}

TEST(ReadersV2, CommentAndPageInfoObjects)
{
    // The comment is replaced, so a user name missing from the text becomes empty. The time is
    // also accepted under the name "created_time".
    CommentDescription comment;
    comment.userName = "old";
    ASSERT_TRUE(parseCommentJson(R"({"id": "1", "text": "hi", "created_time": 7})", comment));
    EXPECT_EQ(comment.userName, "");
    EXPECT_EQ(comment.createdAt, i64(7));
    EXPECT_THROW(parseCommentJson("[]", comment), json::parse_error);

    // The old count and ok flag disappear, because the paging object is replaced as a whole. A
    // false has_previous_page is stored as false, while a null cursor is left unset.
    PageInfoDescription pageInfo;
    pageInfo.count = 3;
    pageInfo.ok = true;
    ASSERT_TRUE(parsePageInfo(R"({"has_next_page": true, "end_cursor": "E", "has_previous_page": false,
                                 "start_cursor": null})",
                              pageInfo));
    EXPECT_EQ(pageInfo.hasNextPage, true);
    EXPECT_EQ(pageInfo.hasPreviousPage, false);
    EXPECT_EQ(pageInfo.endCursor, std::string("E"));
    EXPECT_FALSE(pageInfo.startCursor || pageInfo.count || pageInfo.ok);
}

TEST(ReadersV2, ParseCommentsInnerSkipsEmptyValues)
{
    // This function appends to the list, unlike parseCommentsJson, which clears it first. Null,
    // empty containers, text and numbers add nothing and do not throw.
    std::vector<CommentDescription> comments(1);
    for (const json& empty : {json(), json::object(), json::array(), json("text"), json(4)})
        parseCommentsInner(empty, comments);
    EXPECT_EQ(comments.size(), 1u);
    // The edges may also be an object; its member values are then read like array elements and the
    // key "k" is ignored.
    parseCommentsInner(json::parse(R"({"edges": {"k": {"node": {"text": "a"}}}})"), comments);
    ASSERT_EQ(comments.size(), 2u);
    EXPECT_EQ(comments[1].text, "a");
}

TEST(ReadersV2, StatusCases)
{
    // The three flags may be true, false or unset. The status word is compared as a whole without
    // regard to case, so "okay" gives false, while a status that is not text leaves ok unset.
    // Login is derived from the message and is either true or unset, never false in these rows. A
    // root array is accepted here and gives an empty status, where the user and post readers
    // throw.
    const struct
    {
        const char* json;
        boost::optional<bool> ok, loginRequired, spam;
        const char* message;
    } cases[] = {
        {R"({"status": "ok"})", true, boost::none, boost::none, ""},
        {R"({"status": "fail", "message": "login_required"})", false, true, boost::none, "login_required"},
        {R"({"message": "Unauthorized"})", boost::none, true, boost::none, "Unauthorized"},
        {R"({"status": "OK", "spam": true})", true, boost::none, true, ""},
        {R"({"status": "okay"})", false, boost::none, boost::none, ""},
        {R"({"status": 1})", boost::none, boost::none, boost::none, ""},
        {R"([1, 2])", boost::none, boost::none, boost::none, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.json);
        StatusDescription status;
        // The old result text has to vanish in each row, because the status is replaced and not
        // filled in place as in the first generation.
        status.result = "old";
        ASSERT_TRUE(parseStatusJson(c.json, status));
        EXPECT_EQ(status.ok, c.ok);
        EXPECT_EQ(status.loginRequired, c.loginRequired);
        EXPECT_EQ(status.spam, c.spam);
        EXPECT_EQ(status.message, c.message);
        EXPECT_EQ(status.result, "");
    }
}

TEST(ReadersV2, ActivityFeed)
{
    ActivityFeedDescription feed;
    ASSERT_TRUE(parseAcitityFeed(reply("activity_feed.json"), feed));
    EXPECT_TRUE(feed.filled);
    // The timestamp keeps its fraction of a second, so it must not be narrowed to an integer.
    EXPECT_EQ(feed.timestamp, 1702001234.5);
    ASSERT_EQ(feed.items.size(), 3u);
    EXPECT_EQ(feed.items[0].type, 3);
    EXPECT_EQ(feed.items[0].user->userName, "jonas.k");
    // An item that refers to no post leaves media unset, so it has to be tested before use.
    EXPECT_FALSE(feed.items[0].media);
    EXPECT_EQ(feed.items[1].media->shortcode, "Bq1aA");
    ASSERT_TRUE(feed.items[2].comment);
    EXPECT_EQ(feed.items[2].comment->id, "1546301000");
    EXPECT_EQ(feed.items[2].comment->text, "Great framing");
    EXPECT_EQ(feed.items[2].comment->userId, "9003");
}

// When any step of the path down to activity_feed is missing or null, or the root is an array, the
// call still returns true and the two old items stay. Callers have to test "filled", not the
// return value, to know whether a feed was read.
TEST(ReadersV2, ActivityFeedMissingPathsLeaveTheFeed)
{
    for (const char* text : {R"({"status": "fail"})", R"({"graphql": null})", R"({"graphql": {"user": {}}})",
                             R"({"graphql": {"user": {"activity_feed": null}}})", "[]"})
    {
        SCOPED_TRACE(text);
        ActivityFeedDescription feed;
        feed.items.resize(2);
        ASSERT_TRUE(parseAcitityFeed(text, feed));
        EXPECT_FALSE(feed.filled);
        EXPECT_EQ(feed.items.size(), 2u);
    }
    // An activity_feed object is enough to mark the feed as filled, even without any items.
    ActivityFeedDescription feed;
    ASSERT_TRUE(parseAcitityFeed(R"({"graphql": {"user": {"activity_feed": {"timestamp": 1}}}})", feed));
    EXPECT_TRUE(feed.filled);
    EXPECT_TRUE(feed.items.empty());
}

TEST(ReadersV2, TopSearch)
{
    // Each list starts with one blank entry that must be replaced, not kept in front of the
    // results. The first-generation reader appends instead.
    std::vector<PlaceDescription> places(1);
    std::vector<UserDescription> users(1);
    std::vector<TagDescription> tags(1);
    ASSERT_TRUE(parseSearhResponseJson(reply("top_search.json"), places, users, tags));
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].userId, "1702004");
    EXPECT_EQ(users[0].byline, "1,534 followers");
    EXPECT_EQ(users[0].followedByMe, true);
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].id, "213385402");
    // A place has two separate ids, and they must not be swapped.
    EXPECT_EQ(places[0].facebookPlaceId, "108009085885");
    EXPECT_EQ(places[0].lat, 59.9139);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].id, "17843853986012346");
    EXPECT_EQ(tags[0].mediaCount, i64(1420));

    // Read twice, the same lists.
    const auto before = users;
    ASSERT_TRUE(parseSearhResponseJson(reply("top_search.json"), places, users, tags));
    EXPECT_TRUE(differences(before, users).empty());
}

TEST(ReadersV2, TopSearchEntries)
{
    // An entry is kept only if its record can be identified: a user needs a name, a place an id
    // and a tag a name, so the others are dropped without an error. The name of the list decides
    // the kind, which is why a place inside "users" is ignored. Lists written as objects are read
    // in key order, so k1 comes before k2 and gives "one two". A root array holds no lists and
    // leaves all three outputs empty.
    const struct
    {
        const char* json;
        const char* users;
        std::size_t places, tags;
    } cases[] = {
        {R"({"users": [{"user": "x"}, {"user": {"username": "b"}}, {"position": 1}, 7, {"user": {"username": ""}}]})",
         "b", 0, 0},
        {R"({"users": {"k2": {"user": {"username": "two"}}, "k1": {"user": {"username": "one"}}}})",
         "one two", 0, 0},
        {R"({"places": [{"place": {"location": {"name": "no id"}}}, {"place": {"location": {"id": "7"}}}],
             "hashtags": [{"hashtag": {"media_count": 3}}, {"hashtag": {"name": "n"}}]})",
         "", 1, 1},
        {R"({"users": [{"place": {"location": {"pk": "1"}}, "user": {"username": "u"}}]})", "u", 0, 0},
        {R"([{"users": []}])", "", 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.json);
        std::vector<PlaceDescription> places(2);
        std::vector<UserDescription> users(2);
        std::vector<TagDescription> tags(2);
        ASSERT_TRUE(parseSearhResponseJson(c.json, places, users, tags));
        std::string names;
        for (const auto& u : users)
            names += (names.empty() ? "" : " ") + u.userName;
        EXPECT_EQ(names, c.users);
        EXPECT_EQ(places.size(), c.places);
        EXPECT_EQ(tags.size(), c.tags);
    }
}

// Text that is not one JSON value: every reader throws the library's parse
// error and leaves its outputs as they were.
TEST(ReadersV2, BadTextThrowsAndChangesNothing)
{
    const std::string bom = "\xEF\xBB\xBF";
    // The samples fail in different ways: empty or blank text, a login page in HTML, text or a
    // second value after a complete one, an object cut short, and a byte-order mark missing its
    // last byte.
    const std::string bad[] = {"",
                               "   ",
                               "<html><body>login</body></html>",
                               R"({"status": "ok"} trailing)",
                               R"({"status": "ok"}{})",
                               "{\"a\": ",
                               "\xEF\xBB{}"};
    for (const std::string& text : bad)
    {
        SCOPED_TRACE(text);
        StatusDescription status;
        status.message = "kept";
        EXPECT_THROW(parseStatusJson(text, status), json::parse_error);
        EXPECT_EQ(status.message, "kept");
        UserDescription user;
        user.userName = "kept";
        EXPECT_THROW(parseUserJson(text, user), json::parse_error);
        EXPECT_EQ(user.userName, "kept");
        InstagramElementDescription post;
        post.id = "kept";
        EXPECT_THROW(parseElementJson(text, post), json::parse_error);
        EXPECT_EQ(post.id, "kept");
        SearchPhotosResults lists;
        EXPECT_THROW(parseMediaJson(text, lists), json::parse_error);
        std::vector<CommentDescription> comments(1);
        PageInfoDescription pageInfo;
        EXPECT_THROW(parseCommentsJson(text, comments, pageInfo), json::parse_error);
        EXPECT_EQ(comments.size(), 1u);
        ActivityFeedDescription feed;
        EXPECT_THROW(parseAcitityFeed(text, feed), json::parse_error);
        EXPECT_FALSE(feed.filled);
        std::vector<PlaceDescription> places(1);
        std::vector<UserDescription> users(1);
        std::vector<TagDescription> tags(1);
        EXPECT_THROW(parseSearhResponseJson(text, places, users, tags), json::parse_error);
        // Each of the three lists began with one entry, so a sum of 3 shows that none was cleared
        // before the error.
        EXPECT_EQ(places.size() + users.size() + tags.size(), 3u);
    }
    // A byte-order mark in front is passed over.
    StatusDescription status;
    ASSERT_TRUE(parseStatusJson(bom + R"({"status": "ok"})", status));
    EXPECT_EQ(status.ok, true);
    // The same feed with and without the mark must give equal records, so skipping it does not
    // shift or lose any content.
    ActivityFeedDescription withBom, without;
    ASSERT_TRUE(parseAcitityFeed(bom + reply("activity_feed.json"), withBom));
    ASSERT_TRUE(parseAcitityFeed(reply("activity_feed.json"), without));
    EXPECT_TRUE(differences(withBom, without).empty());
}

TEST(ReadersV2, RootArrayWhereAnObjectIsNeeded)
{
    InstagramElementDescription post;
    // A plain EXPECT_THROW could not look at the error, so it is caught here to check its id and
    // the record name in its text. The failure after the call is needed because the test would
    // otherwise pass when nothing is thrown.
    try
    {
        parseElementJson("[{}]", post);
        ADD_FAILURE() << "no error";
    }
    catch (const json::parse_error& e)
    {
        EXPECT_EQ(e.id, 114);
        // The text is searched and not compared as a whole, because the library may put its own
        // prefix in front of the message.
        EXPECT_NE(
            std::string(e.what()).find("For InstagramElementDescription parsing JSON must be an object"),
            std::string::npos);
    }
}

// Wraps the inner text in the given number of arrays. With "{}" inside, the total nesting is one
// level more than depth.
std::string nested(int depth, const std::string& inner)
{
    return std::string(static_cast<std::size_t>(depth), '[') + inner +
           std::string(static_cast<std::size_t>(depth), ']');
}

TEST(ReadersV2, DeepRepliesAreRefused)
{
    // The object counts as a level too: 255 arrays around it make 256 and are accepted, while 256
    // arrays make 257 and are refused. The first generation has the same limit.
    SearchPhotosResults lists;
    EXPECT_NO_THROW(parseMediaJson(nested(255, "{}"), lists));
    EXPECT_THROW(parseMediaJson(nested(256, "{}"), lists), json::parse_error);
    // Brackets inside strings do not count.
    EXPECT_NO_THROW(parseMediaJson(R"({"a": ")" + std::string(1000, '[') + R"("})", lists));

    InstagramElementDescription post;
    ASSERT_TRUE(parseElementJson(nestedSidecars(63), post));
    // Follows the first child down to the post that has none. The 63 steps show that no level was
    // dropped on the way.
    int depth = 0;
    for (const InstagramElementDescription* p = &post; !p->children.empty(); p = &p->children[0])
        ++depth;
    EXPECT_EQ(depth, 63);
    post.id = "kept";
    // Such depth has to end in an exception and not in an exhausted stack, and the post must keep
    // its id.
    EXPECT_THROW(parseElementJson(nestedSidecars(100000), post), json::parse_error);
    EXPECT_EQ(post.id, "kept");
}

} // namespace
