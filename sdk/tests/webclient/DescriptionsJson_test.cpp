/*
 * Checks how JSON replies turn into description records through the from_json overloads. Most
 * tests parse a short literal, pass it to from_json, directly or through a small helper, and
 * compare the resulting fields; the two full story items come from fixture text instead. Many
 * cases live in tables of JSON text plus expectation, with SCOPED_TRACE naming the failing row.
 * Several tests deliberately read into a record that already holds values, since what a reader
 * clears or keeps is part of the behaviour being pinned down. No state passes from one test to
 * another.
 */
#include "velquor/instagram/DescriptionsJson.h"

#include "ReplyFixtures.h"
#include "velquor/instagram/SiteAddress.h"
#include "velquor/json/NlohmannJson.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

using namespace velquor::instagram;
using nlohmann::json;
using velquor::testkit::i64;
using velquor::testkit::reply;

// Takes the starting post by value, so the caller's object stays as it was and can seed a second
// read. With the default argument the reader starts from an empty post; a prefilled one shows what
// update mode keeps.
InstagramElementDescription webPost(const char* text, bool update = false, bool thumbnailFromDisplay = false,
                                    InstagramElementDescription post = InstagramElementDescription())
{
    from_json(json::parse(text), post, update, thumbnailFromDisplay);
    return post;
}

// Starts from a new record on each call, so a field the text does not mention shows its default
// and not a leftover from an earlier case.
UserDescription user(const char* text)
{
    UserDescription u;
    from_json(json::parse(text), u);
    return u;
}

// Pairs the record name expected in the error text with a lambda that reads a value into that
// record. The lambdas give readers of different signatures one common call, so a single loop can
// check them.
TEST(DescriptionsJson, EveryRecordThatMustBeAnObjectSaysSo)
{
    const std::pair<const char*, std::function<void(const json&)>> records[] = {
        {"SimpleLocation",
         [](const json& v)
         {
             SimpleLocation r;
             from_json(v, r);
         }},
        {"UserDescription",
         [](const json& v)
         {
             UserDescription r;
             from_json(v, r);
         }},
        {"MediaStoryElement",
         [](const json& v)
         {
             InstagramElementDescription r;
             // The value sits inside a valid outer object, so the failure comes from the candidate
             // and the message must name MediaStoryElement, not the post that contains it.
             from_json(json{{"image_versions2", {{"candidates", json::array({v})}}}}, r);
         }},
        {"TagDescription",
         [](const json& v)
         {
             TagDescription r;
             from_json(v, r);
         }},
        {"InstagramStoryElementDescription",
         [](const json& v)
         {
             InstagramStoryElementDescription r;
             from_json(v, r);
         }},
        {"InstagramElementDescription",
         [](const json& v)
         {
             InstagramElementDescription r;
             from_json(v, r, false, false);
         }},
        {"PlaceDescription",
         [](const json& v)
         {
             PlaceDescription r;
             from_json(v, r);
         }},
        {"CommentDescription",
         [](const json& v)
         {
             CommentDescription r;
             from_json(v, r);
         }},
        {"ActivityElementDescription",
         [](const json& v)
         {
             ActivityElementDescription r;
             from_json(v, r);
         }},
    };
    // Nine records times four values gives 36 runs. Null is among the refused values, so an absent
    // record cannot be passed off as an empty one.
    for (const auto& record : records)
        for (const json& value : {json::array({1}), json("text"), json(7), json()})
        {
            SCOPED_TRACE(std::string(record.first) + " from " + value.dump());
            try
            {
                record.second(value);
                // ADD_FAILURE records the failure without leaving the loop, so the remaining
                // combinations still run. An exception of another type is not caught here and ends
                // the whole test.
                ADD_FAILURE() << "no error";
            }
            catch (const json::parse_error& e)
            {
                EXPECT_EQ(e.id, 114);
                EXPECT_EQ(e.byte, 0u);
                // The text is searched for, not compared whole, because the JSON library puts its
                // own prefix with the error id in front of the message.
                EXPECT_NE(std::string(e.what()).find(std::string("For ") + record.first +
                                                     " parsing JSON must be an object"),
                          std::string::npos)
                    << e.what();
            }
        }
}

// The counterpart of the test above: these three readers accept an array, a number or null without
// throwing, and reset the record to its defaults.
TEST(DescriptionsJson, RecordsWithoutObjectCheckGiveDefaults)
{
    for (const json& value : {json::array({1, 2}), json(3), json()})
    {
        PageInfoDescription page;
        // Set beforehand so that the check proves the reader clears an old count; a new record
        // would pass even if the reader did nothing. The old status message below serves the same
        // purpose.
        page.count = 4;
        from_json(value, page);
        EXPECT_FALSE(page.hasPreviousPage || page.hasNextPage || page.startCursor || page.endCursor ||
                     page.count);
        StatusDescription status;
        status.message = "old";
        from_json(value, status);
        EXPECT_TRUE(status.message.empty());
        ActivityFeedDescription feed;
        from_json(value, feed);
        // A feed counts as filled once it has been read, even when the input held nothing usable,
        // so filled cannot be taken to mean that there are items.
        EXPECT_TRUE(feed.filled);
        EXPECT_TRUE(feed.items.empty());
    }
}

TEST(DescriptionsJson, UserFieldsFollowTheirFallbacks)
{
    struct Case
    {
        const char* json;
        std::function<void(const UserDescription&)> check;
    };
    // A fallback key is used when the preferred key is absent, but a preferred key of the wrong
    // type can block it: id 5 with pk "6" gives an empty userId, and following 1 hides
    // followed_by_viewer true. A null follower_count does not block, so the edge count of 20 is
    // taken.
    const Case cases[] = {
        {R"({"pk": 123})", [](const UserDescription& u) { EXPECT_EQ(u.userId, ""); }},
        {R"({"id": 5, "pk": "6"})", [](const UserDescription& u) { EXPECT_EQ(u.userId, ""); }},
        {R"({"pk": "6"})", [](const UserDescription& u) { EXPECT_EQ(u.userId, "6"); }},
        {R"({"following": true, "followed_by_viewer": false})",
         [](const UserDescription& u) { EXPECT_EQ(u.followedByMe, true); }},
        {R"({"followed_by_viewer": false})",
         [](const UserDescription& u) { EXPECT_EQ(u.followedByMe, false); }},
        {R"({"following": 1, "followed_by_viewer": true})",
         [](const UserDescription& u) { EXPECT_FALSE(u.followedByMe); }},
        {R"({"outgoing_request": true})", [](const UserDescription& u) { EXPECT_EQ(u.requestedByMe, true); }},
        {R"({"follower_count": 10, "edge_followed_by": {"count": 20}})",
         [](const UserDescription& u) { EXPECT_EQ(u.followersCount, 10u); }},
        {R"({"follower_count": null, "edge_followed_by": {"count": 20}})",
         [](const UserDescription& u) { EXPECT_EQ(u.followersCount, 20u); }},
        {R"({"mutual_followers": {"additional_count": 3}})",
         [](const UserDescription& u) { EXPECT_EQ(u.mutualFollowersCount, 3); }},
        {R"({"edge_follow": {"count": 2.9}, "edge_owner_to_timeline_media": {"count": true}})",
         [](const UserDescription& u)
         {
             // Counts accept any JSON number or boolean: 2.9 is cut to 2, not rounded to 3, and
             // true becomes 1.
             EXPECT_EQ(u.followsCount, 2u);
             EXPECT_EQ(u.mediaCount, 1u);
         }},
        {R"({"edge_follow": {"count": 1e300}, "is_private": 1, "username": 7})",
         [](const UserDescription& u)
         {
             // 1e300 does not fit the count and is dropped instead of being converted. Flags and
             // names are stricter than counts: the number 1 is not taken as true, nor 7 as the
             // text "7".
             EXPECT_FALSE(u.followsCount);
             EXPECT_FALSE(u.isPrivate);
             EXPECT_EQ(u.userName, "");
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json);
        c.check(user(c.json));
    }
}

TEST(DescriptionsJson, WebPostCases)
{
    struct Case
    {
        const char* json;
        bool thumbnailFromDisplay;
        std::function<void(const InstagramElementDescription&)> check;
    };
    // Caption nodes are joined with a line break, and an edge without a node still takes its
    // place, so A, nothing, B gives "A\n\nB". When edges is an object, its members are visited in
    // key order, which is why "a" comes before "b" although the text lists "b" first.
    const Case cases[] = {
        {R"({"video_url": "v.mp4", "display_url": ""})", true,
         [](const InstagramElementDescription& p)
         {
             // An empty display_url counts as missing, so the video address stands in for it, and
             // with the flag set the thumbnail ends up with that address too.
             EXPECT_EQ(p.displayUrl, "v.mp4");
             EXPECT_EQ(p.thumbnailUrl, "v.mp4");
         }},
        {R"({"video_url": "v.mp4", "display_url": "d.jpg", "thumbnail_src": "t.jpg"})", true,
         [](const InstagramElementDescription& p)
         {
             // The flag only fills a gap: a thumbnail_src in the reply wins over the display
             // address.
             EXPECT_EQ(p.displayUrl, "d.jpg");
             EXPECT_EQ(p.thumbnailUrl, "t.jpg");
         }},
        {R"({"display_url": "d.jpg"})", false,
         [](const InstagramElementDescription& p) { EXPECT_EQ(p.thumbnailUrl, ""); }},
        {R"({"edge_media_to_caption": {"edges": [{"node": {"text": "A"}}, {"node": {"text": "B"}}]}})", false,
         [](const InstagramElementDescription& p) { EXPECT_EQ(p.caption, "A\nB"); }},
        {R"({"edge_media_to_caption": {"edges": [{"node": {"text": "A"}}, {}, {"node": {"text": "B"}}]}})",
         false, [](const InstagramElementDescription& p) { EXPECT_EQ(p.caption, "A\n\nB"); }},
        {R"({"edge_media_to_caption": {"edges": {"b": {"node": {"text": "2"}}, "a": {"node": {"text": "1"}}}}})",
         false, [](const InstagramElementDescription& p) { EXPECT_EQ(p.caption, "1\n2"); }},
        {R"({"code": "C1", "shortcode": "S1"})", false,
         [](const InstagramElementDescription& p)
         {
             // When both keys are present code wins over shortcode, and the url is built from the
             // winner, so the two fields agree.
             EXPECT_EQ(p.shortcode, "C1");
             EXPECT_EQ(p.url, "www.instagram.com/p/C1/");
         }},
        {R"({"edge_sidecar_to_children": {"edges": [{"node": {"id": "1"}}, {"node": {"id": "2"}}]}})", false,
         [](const InstagramElementDescription& p)
         {
             // The mark is set on the parent as well as on each child. ASSERT_EQ guards the
             // indexing below; inside a lambda it leaves only that lambda, so later cases still
             // run.
             EXPECT_EQ(p.inSidecar, true);
             ASSERT_EQ(p.children.size(), 2u);
             EXPECT_EQ(p.children[0].inSidecar, true);
             EXPECT_EQ(p.children[1].inSidecar, true);
         }},
        {R"({"id": "1"})", false, [](const InstagramElementDescription& p) { EXPECT_FALSE(p.inSidecar); }},
        {R"({"edge_media_preview_like": {"count": 5}, "edge_liked_by": {"count": 9}})", false,
         [](const InstagramElementDescription& p) { EXPECT_EQ(p.likesCount, 5); }},
        {R"({"edge_liked_by": {"count": 9}})", false,
         [](const InstagramElementDescription& p) { EXPECT_EQ(p.likesCount, 9); }},
        {R"({"owner": {"id": "7", "username": "o"}})", false,
         [](const InstagramElementDescription& p)
         {
             // One owner object feeds both the separate ownerId and the nested record.
             EXPECT_EQ(p.ownerId, "7");
             ASSERT_TRUE(p.owner);
             EXPECT_EQ(p.owner->userName, "o");
         }},
        {R"({"location": {"id": "3", "name": "Quay"}, "dimensions": {"width": 640, "height": 480}})", false,
         [](const InstagramElementDescription& p)
         {
             ASSERT_TRUE(p.location);
             EXPECT_EQ(p.location->name, "Quay");
             EXPECT_EQ(p.width, 640);
             EXPECT_EQ(p.height, 480);
         }},
        {R"({"location": "nowhere"})", false,
         [](const InstagramElementDescription& p) { EXPECT_FALSE(p.location); }},
        // A comment list that yields nothing leaves comments absent but still counts.
        {R"({"edge_media_to_comment": {"count": 4, "edges": []}})", false,
         [](const InstagramElementDescription& p)
         {
             EXPECT_EQ(p.commentsCount, 4);
             EXPECT_FALSE(p.comments);
         }},
        {R"({"edge_media_to_comment": {"count": 4, "edges": [{"node": {"text": "a"}}]},
             "edge_media_to_parent_comment": {"count": 6, "edges": [{"node": {"text": "b"}}]},
             "edge_media_preview_comment": {"count": 8, "edges": [{"node": {"text": "c"}}]}})",
         false,
         [](const InstagramElementDescription& p)
         {
             // With three comment sources present, the parent comment edge wins, and count and
             // list come from that same source: 6 and "b", not a mix with 4 or 8.
             EXPECT_EQ(p.commentsCount, 6);
             ASSERT_TRUE(p.comments);
             ASSERT_EQ(p.comments->size(), 1u);
             EXPECT_EQ(p.comments->front().text, "b");
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json);
        c.check(webPost(c.json, false, c.thumbnailFromDisplay));
    }
}

TEST(DescriptionsJson, PostUrlNamesInstagramsHost)
{
    // No code key is given here, so the url has to be built from shortcode. The expected address
    // has no scheme and ends with a slash.
    const InstagramElementDescription post = webPost(R"({"shortcode": "X9"})");
    EXPECT_EQ(post.url, "www.instagram.com/p/X9/");
}

// Reads one reply over the same filled post twice, first as an update and then as a full read, so
// that the flag is the only difference between the two results.
TEST(DescriptionsJson, UpdateModeKeepsWhatTheReplyDoesNotSay)
{
    InstagramElementDescription before;
    before.displayUrl = "old.jpg";
    before.location = SimpleLocation{"1", "Old", "old"};
    before.likesCount = 3;
    before.caption = "kept";
    // The reply carries a new id and an empty caption list. In update mode an empty list counts as
    // saying nothing, so it must not erase the old caption. Within this test the name hides the
    // fixture function reply.
    const char* reply = R"({"id": "9", "edge_media_to_caption": {"edges": []}})";

    const InstagramElementDescription updated = webPost(reply, true, false, before);
    EXPECT_EQ(updated.id, "9");
    EXPECT_EQ(updated.displayUrl, "old.jpg");
    EXPECT_TRUE(updated.location);
    EXPECT_EQ(updated.likesCount, 3);
    EXPECT_EQ(updated.caption, "kept");

    // The earlier call worked on a copy, so before still holds the old values, and the empty
    // fields below show that a full read clears what the reply leaves out.
    const InstagramElementDescription rebuilt = webPost(reply, false, false, before);
    EXPECT_EQ(rebuilt.displayUrl, "");
    EXPECT_FALSE(rebuilt.location);
    EXPECT_FALSE(rebuilt.likesCount);
    EXPECT_EQ(rebuilt.caption, "");
}

TEST(DescriptionsJson, ListsDropNodesThatDoNotRead)
{
    // Two of the four edges are usable. One has a string as its node and one has no node at all;
    // both are skipped without an error, and the order of the rest is kept.
    const json edge = json::parse(
        R"({"edges": [{"node": {"id": "1", "text": "a", "username": "a"}}, {"node": "x"}, {"nope": {}},
                      {"node": {"id": "3", "text": "c", "username": "c"}}]})");
    // Starting with five elements shows that the list is replaced: appending would give 7 instead
    // of 2.
    std::vector<UserDescription> users(5);
    from_json(edge, users);
    EXPECT_EQ(users.size(), 2u);
    std::vector<InstagramElementDescription> posts(5);
    from_json(edge, posts);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].id, "3");
    std::vector<CommentDescription> comments;
    from_json(edge, comments);
    EXPECT_EQ(comments.size(), 2u);

    // A null edges value and a missing one both empty a list that still holds the two entries read
    // above.
    from_json(json::parse(R"({"edges": null})"), posts);
    EXPECT_TRUE(posts.empty());
    from_json(json::parse(R"({"count": 3})"), users);
    EXPECT_TRUE(users.empty());
}

// Both reads go into the same record, so the second also shows that values from the first do not
// survive.
TEST(DescriptionsJson, CommentAuthorAndTimeFallbacks)
{
    CommentDescription c;
    // Without created_time the reader falls back to created_at, and user is preferred to owner.
    // The threaded comments are kept as raw JSON, so a caller looks up count in them itself.
    from_json(json::parse(R"({"id": "1", "text": "t", "created_at": 20, "user": {"id": "u", "username": "n",
              "profile_picture": "pp"}, "owner": {"id": "o"}, "edge_threaded_comments": {"count": 0}})"),
              c);
    EXPECT_EQ(c.createdAt, i64(20));
    EXPECT_EQ(c.userId, "u");
    EXPECT_EQ(c.profilePicUrl, "pp");
    EXPECT_EQ(c.replies.get()["count"], 0);

    // The preferred keys are now present beside the fallbacks: created_time 10 beats created_at
    // 20, and from beats user. There is no thread here, so replies must return to null.
    from_json(
        json::parse(R"({"created_time": 10, "created_at": 20, "from": {"id": "f"}, "user": {"id": "u"}})"),
        c);
    EXPECT_EQ(c.createdAt, i64(10));
    EXPECT_EQ(c.userId, "f");
    EXPECT_TRUE(c.replies.isNull());
}

// A tag id is read only from a JSON number: the string "17843" gives an empty id, while the number
// 17843 gives the text "17843". The second read has no media_count, so the earlier 12 must go.
TEST(DescriptionsJson, TagAndPlaceIdentifiers)
{
    TagDescription tag;
    from_json(json::parse(R"({"name": "sunset", "id": "17843", "media_count": 12})"), tag);
    EXPECT_EQ(tag.id, "");
    EXPECT_EQ(tag.mediaCount, i64(12));
    from_json(json::parse(R"({"name": "sunset", "id": 17843})"), tag);
    EXPECT_EQ(tag.id, "17843");
    EXPECT_FALSE(tag.mediaCount);

    PlaceDescription place;
    // The identifiers and coordinates come from the nested location object. The longitude is a
    // string and is not converted, unlike the latitude. The Facebook id is larger than 32 bits can
    // hold, so it must pass through a wider integer before it becomes text.
    from_json(json::parse(R"({"title": "T", "location": {"id": "5", "lat": 1.5, "lng": "2",
                                "facebook_places_id": 108009085885}})"),
              place);
    EXPECT_EQ(place.id, "5");
    EXPECT_EQ(place.lat, 1.5);
    EXPECT_FALSE(place.lng);
    EXPECT_EQ(place.facebookPlaceId, "108009085885");
    EXPECT_EQ(place.type, 0);
}

// Reads a story item through two record types that treat a video differently: the post record uses
// the video address as its display address, while the story record keeps the image there and puts
// the video in mediaUrl.
TEST(DescriptionsJson, StoryItemTakesItsLargestResources)
{
    InstagramElementDescription mobile;
    from_json(json::parse(reply("story_item_mobile.json")), mobile);
    EXPECT_EQ(mobile.isStoryItem, true);
    EXPECT_EQ(mobile.isVideo, true);
    EXPECT_EQ(mobile.thumbnailUrl, "https://cdn.example.test/s/1_1080.jpg");
    EXPECT_EQ(mobile.videoUrl, "https://cdn.example.test/s/1_720.mp4");
    EXPECT_EQ(mobile.displayUrl, mobile.videoUrl);
    EXPECT_EQ(mobile.ownerId, "1702004");
    EXPECT_EQ(mobile.shortcode, "CsT0rY1");
    EXPECT_EQ(mobile.takenAt, i64(1702000500));

    InstagramStoryElementDescription web;
    from_json(json::parse(reply("story_item_web.json")), web);
    EXPECT_EQ(web.isVideo, true);
    EXPECT_EQ(web.displayUrl, "https://cdn.example.test/s/1_1080.jpg");
    EXPECT_EQ(web.videoUrl, "https://cdn.example.test/s/1_720.mp4");
    EXPECT_EQ(web.mediaUrl, web.videoUrl);
    EXPECT_EQ(web.typeName, "GraphStoryVideo");
    EXPECT_EQ(web.expiringAt, i64(1702086900));
    EXPECT_EQ(web.ownerUserName, "mira.holm");

    // This record accepts an item without any resource lists and keeps the plain display_url,
    // whereas the post record read as a story item throws when no address is found.
    InstagramStoryElementDescription noResources;
    from_json(json::parse(R"({"display_url": "d.jpg"})"), noResources);
    EXPECT_EQ(noResources.displayUrl, "d.jpg");
    EXPECT_FALSE(noResources.isVideo);
}

// Candidates may use url with width or src with config_width. The first and last both have width
// 640, and the last wins although its height is only 320 against 640, so height does not decide
// and a tie goes to the later entry.
TEST(DescriptionsJson, StoryResourcesOfEqualSizeKeepTheLastInTheReply)
{
    InstagramElementDescription item;
    from_json(json::parse(R"({"image_versions2": {"candidates": [
        {"width": 640, "height": 640, "url": "first"}, {"width": 100, "height": 100, "url": "small"},
        {"src": "second", "config_width": 640, "config_height": 320}]}})"),
              item);
    EXPECT_EQ(item.displayUrl, "second");
    EXPECT_EQ(item.isVideo, false);
}

// Two ways to have no address: no candidate list at all, and a candidate that has a width but no
// url. Both must raise the same error.
TEST(DescriptionsJson, StoryItemWithoutAddressFails)
{
    for (const char* text : {R"({"id": "1"})", R"({"image_versions2": {"candidates": [{"width": 5}]}})"})
    {
        SCOPED_TRACE(text);
        InstagramElementDescription item;
        // The first text carries id "1", so finding "kept" after the failure shows that the reader
        // did not write the new id before it threw.
        item.id = "kept";
        try
        {
            from_json(json::parse(text), item);
            ADD_FAILURE() << "no error";
        }
        catch (const ParseStoryElementError& e)
        {
            EXPECT_STREQ(e.what(), "Parsing failed");
        }
        EXPECT_EQ(item.id, "kept");
    }
}

// The comment id is the middle part of an item id with exactly three parts separated by
// underscores. The outer parts may be empty, so "_2_" still gives "2", while two or four parts
// give an empty id.
TEST(DescriptionsJson, ActivityItemCommentAndIds)
{
    struct Case
    {
        const char* id;
        const char* commentId;
    };
    const Case cases[] = {{"1_2_3", "2"}, {"1_2", ""}, {"_2_", "2"}, {"1_2_3_4", ""}, {"123", ""}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        json value = {{"id", c.id}, {"text", "nice"}, {"user", {{"id", "9"}, {"username", "u"}}}};
        ActivityElementDescription item;
        from_json(value, item);
        // The comment is assembled from the item's own text and user, so it exists even when the
        // id yields no comment id. This ASSERT stands in the test body, so a failure here ends the
        // remaining cases too.
        ASSERT_TRUE(item.comment);
        EXPECT_EQ(item.comment->id, c.commentId);
        EXPECT_EQ(item.comment->text, "nice");
        EXPECT_EQ(item.comment->userName, "u");
        EXPECT_FALSE(item.comment->createdAt);
    }
    ActivityElementDescription plain;
    // An empty text means no comment, even though the id has three parts. A media value of the
    // wrong type is left out and does not fail the item.
    from_json(json::parse(R"({"id": "1_2_3", "text": "", "media": "bad", "type": 2})"), plain);
    EXPECT_FALSE(plain.comment);
    EXPECT_FALSE(plain.media);
    EXPECT_EQ(plain.type, 2);
}

// Two kinds of bad edge differ: one without a node is skipped, while a node that is not an object
// discards the whole list, including item "1" that reads well. The timestamp and the filled mark
// survive that loss.
TEST(DescriptionsJson, ActivityFeedDropsAllItemsWhenOneFails)
{
    ActivityFeedDescription feed;
    from_json(json::parse(R"({"timestamp": 5.25, "edge_web_activity_feed": {"edges": [
        {"node": {"id": "1"}}, {"other": 1}, {"node": [1]}]}})"),
              feed);
    EXPECT_TRUE(feed.filled);
    EXPECT_EQ(feed.timestamp, 5.25);
    EXPECT_TRUE(feed.items.empty());

    // Without the failing node, the same list keeps its one good item. The feed is reused, so the
    // timestamp of 5.25 must fall back to 0 when the reply has none.
    from_json(json::parse(R"({"edge_web_activity_feed": {"edges": [{"node": {"id": "1"}}, {"other": 1}]}})"),
              feed);
    ASSERT_EQ(feed.items.size(), 1u);
    EXPECT_EQ(feed.timestamp, 0);
}

TEST(DescriptionsJson, OptionalRecordReadsThroughTheSharedHelper)
{
    boost::optional<UserDescription> owner;
    velquor::json::tryGet(json::parse(R"({"owner": {"username": "x"}})"), "owner", owner);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->userName, "x");
    // A value that cannot be read as a user does not throw here and leaves the earlier owner in
    // place. Callers that reuse an optional therefore cannot tell from it alone whether the latest
    // read succeeded.
    velquor::json::tryGet(json::parse(R"({"owner": 5})"), "owner", owner);
    EXPECT_EQ(owner->userName, "x");
    boost::optional<SimpleLocation> place;
    velquor::json::tryGet(json::parse(R"({"location": {"slug": "s"}})"), "location", place);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->slug, "s");
}

} // namespace
