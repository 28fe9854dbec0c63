/*
 * Checks the rules a post has to meet before it is scheduled or sent: text limits, the rating of a
 * posting time against other posts, and the fit of place and texts to the post type. Most tests
 * walk a table of inputs and expected results, with small helpers building the texts, places and
 * posts. The rules are called directly on records made without a Core or account. The last test
 * covers where a photo's bytes come from, in memory or on disk.
 */
#include <velquor/instagramcommunity/scheduling/PostRules.h>

#include <gtest/gtest.h>

#include <velquor/instagram/Descriptions.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/records/Place.h>

#include "JpegFixtures.h"
#include "PostTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

using std::chrono::nanoseconds;
using std::chrono::seconds;
using test::at;
using test::post;

// In the tables below, 1 stands for a text that is too long, 2 for too many hashtags and 3 for too
// many mentions.
boost::system::error_code textError(int value)
{
    return boost::system::error_code(value, getPostTextErrorCategory());
}

// The running number makes every unit different: six of "@user" give "@user0 @user1" and so on up
// to "@user5", each followed by a space.
std::string repeated(const std::string& unit, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += unit + std::to_string(i) + " ";
    return text;
}

// No run of one repeated unit, so only the length rule can fail.
std::string longText(std::size_t length)
{
    std::string text;
    // The letters run from a to j and start again, and the text ends at exactly the requested
    // length.
    while (text.size() < length)
        text += static_cast<char>('a' + text.size() % 10);
    return text;
}

TEST(PostRules, MinimumPostingDurationIsAMinutePerPhoto)
{
    EXPECT_EQ(PostRules::minimumPostingDuration(3), seconds(180));
    EXPECT_EQ(PostRules::minimumPostingDuration(0), nanoseconds(0));
    // A negative count is not raised to zero but gives a negative duration.
    EXPECT_EQ(PostRules::minimumPostingDuration(-1), seconds(-60));
    // 40 million photos would overflow 32-bit seconds in nanoseconds many times over.
    EXPECT_EQ(PostRules::minimumPostingDuration(40000000).count(), 2400000000000000000LL);
}

TEST(PostRules, CaptionToleratesTooManyMentionsAlone)
{
    const std::string mentions = repeated("@user", 6);
    const std::string hashtags = repeated("#tag", 31);
    // One text with the errors expected of it as a caption and as a comment, since the two are not
    // judged alike.
    struct Case
    {
        std::string text;
        std::set<boost::system::error_code> caption;
        std::set<boost::system::error_code> comment;
    };
    // Six mentions alone pass as a caption but fail as a comment. Once the hashtags fail too, the
    // caption reports both errors, so the tolerance holds only when mentions are the sole problem.
    // The long text has 2201 characters.
    const Case cases[] = {
        {"a fine day", {}, {}},
        {mentions, {}, {textError(3)}},
        {hashtags, {textError(2)}, {textError(2)}},
        {mentions + hashtags, {textError(2), textError(3)}, {textError(2), textError(3)}},
        {longText(2201), {textError(1)}, {textError(1)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(PostRules::checkCaption(c.text), c.caption);
        EXPECT_EQ(PostRules::checkComment(c.text), c.comment);
    }
}

TEST(PostRules, PostingTimeRatings)
{
    // The smallest step of the clock type, used to cross a limit that itself still counts as
    // inside.
    const nanoseconds ns(1);
    // Windows longer than their span unless said otherwise.
    const auto scheduled = [](PostTime p, PostTime w, int m = 1)
    { return post(PostStatus::Scheduled, p, w, m); };
    // t and count describe the post still to be placed: its time and its number of photos. The
    // posts are those already there, and their order matters.
    struct Case
    {
        const char* name;
        std::vector<boost::shared_ptr<Post>> posts;
        PostTime t;
        int count;
        int rating;
    };
    // The rating is 3 within a post's span, 2 from there to the end of its window and 1 elsewhere.
    // Two photos at 10:00 with a window to 10:05 give 3 at 10:02 and 2 a nanosecond later. The new
    // post's own span counts too: two photos at 10:00 reach a post at 10:02.
    const Case cases[] = {
        {"empty list", {}, at(10, 0), 1, 1},
        {"only finished posts",
         {post(PostStatus::Posted, at(10, 0), at(10, 5)), post(PostStatus::NotPosted, at(10, 0), at(10, 5)),
          post(PostStatus::Expired, at(10, 0), at(10, 5)), post(PostStatus::None, at(10, 0), at(10, 5))},
         at(10, 0),
         1,
         1},
        {"at its posting time", {scheduled(at(10, 0), at(10, 5))}, at(10, 0), 1, 3},
        {"in progress counts", {post(PostStatus::InProgress, at(10, 0), at(10, 5))}, at(10, 0), 1, 3},
        {"end of its span", {scheduled(at(10, 0), at(10, 5), 2)}, at(10, 2), 1, 3},
        {"just after its span", {scheduled(at(10, 0), at(10, 5), 2)}, at(10, 2) + ns, 1, 2},
        {"end of its window", {scheduled(at(10, 0), at(10, 5))}, at(10, 5), 1, 2},
        {"after its window", {scheduled(at(10, 0), at(10, 5))}, at(10, 5) + ns, 1, 1},
        {"window no longer than span", {scheduled(at(10, 0), at(10, 1))}, at(10, 1), 1, 3},
        {"after a short window", {scheduled(at(10, 0), at(10, 1))}, at(10, 1) + ns, 1, 1},
        {"own span reaches it", {scheduled(at(10, 2), at(10, 9))}, at(10, 0), 2, 3},
        {"own span falls short", {scheduled(at(10, 2) + ns, at(10, 9))}, at(10, 0), 2, 1},
        {"first decider wins",
         {scheduled(at(9, 0), at(11, 0)), scheduled(at(10, 0), at(10, 5))},
         at(10, 0),
         1,
         2},
        {"skipped posts do not decide",
         {post(PostStatus::Posted, at(9, 0), at(11, 0)), scheduled(at(10, 0), at(10, 5))},
         at(10, 0),
         1,
         3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // For the row where the first decider wins, 10:00 lies in the first post's window but past
        // its one-minute span, giving 2. The second post alone would give 3, so the search must
        // stop at the first.
        EXPECT_EQ(static_cast<int>(PostRules::checkPostingTime(c.posts, c.t, c.count)), c.rating);
    }
}

// Coordinates are optional, so a place can be built with one of them missing.
boost::shared_ptr<Place> place(const std::string& facebookPlaceId, boost::optional<double> lat,
                               boost::optional<double> lng)
{
    instagram::PlaceDescription description;
    description.name = "Somewhere";
    description.facebookPlaceId = facebookPlaceId;
    description.lat = lat;
    description.lng = lng;
    return Place::create(description, velquor::instagram::SiteAddress::defaults());
}

boost::shared_ptr<PostImpl> typed(int type, const boost::shared_ptr<Place>& where,
                                  const std::string& caption = "",
                                  const std::vector<std::string>& comments = {})
{
    PostParameters parameters;
    // The type comes in as a plain number so that the tests can also pass values such as 0 and 4.
    parameters.type = static_cast<PostType>(type);
    parameters.postingTime = at(10, 0);
    parameters.place = where;
    parameters.caption = caption;
    parameters.comments = comments;
    return PostImpl::Create(nullptr, nullptr, parameters);
}

TEST(PostWorkerChecks, PostingTimeMustLieAhead)
{
    // Read once and passed on, so that the exact comparison with the same instant below is
    // possible.
    const auto now = std::chrono::system_clock::now();
    EXPECT_TRUE(
        PostRules::postingTimeAhead(post(PostStatus::None, now + seconds(5), now + seconds(65)), now));
    // A posting time equal to the present is already too late; it must lie strictly ahead.
    EXPECT_FALSE(PostRules::postingTimeAhead(post(PostStatus::None, now, now), now));
    EXPECT_FALSE(PostRules::postingTimeAhead(post(PostStatus::None, at(10, 0), at(10, 1)), now));
}

TEST(PostWorkerChecks, PlaceByType)
{
    struct Case
    {
        int type;
        boost::shared_ptr<Place> where;
        bool ok;
    };
    // Type 1 may go without a place, but a place it has needs a Facebook id and both coordinates.
    // Types 2 and 3 accept no place at all, not even a complete one. Types 0 and 4 are refused
    // even without a place.
    const Case cases[] = {
        {1, nullptr, true},
        {1, place("110", 52.5, 13.4), true},
        {1, place("110", 52.5, boost::none), false},
        {1, place("110", boost::none, 13.4), false},
        {1, place("", 52.5, 13.4), false},
        {2, nullptr, true},
        {2, place("110", 52.5, 13.4), false},
        {3, nullptr, true},
        {3, place("110", 52.5, 13.4), false},
        {4, nullptr, false},
        {0, nullptr, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("type " + std::to_string(c.type) + (c.where ? " with place" : " without place"));
        EXPECT_EQ(PostRules::placeFits(typed(c.type, c.where)), c.ok);
    }
}

TEST(PostWorkerChecks, TextsByType)
{
    const std::string hashtags = repeated("#tag", 31);
    const std::string mentions = repeated("@user", 6);
    struct Case
    {
        int type;
        std::string caption;
        std::vector<std::string> comments;
        bool ok;
    };
    // Type 1 follows the caption and comment rules, so six mentions pass in the caption but not in
    // a comment, and one bad comment after a good one is enough to fail. Types 2 and 3 must carry
    // no text: even a single empty comment fails them. Type 4 passes here whatever its texts.
    const Case cases[] = {
        {1, "a fine day", {"first", "", "third"}, true},
        {1, "", {}, true},
        {1, mentions, {}, true},
        {1, hashtags, {}, false},
        {1, "fine", {"first", mentions}, false},
        {1, "fine", {"first", hashtags}, false},
        {2, "", {}, true},
        {2, "a", {}, false},
        {3, "", {"a"}, false},
        {3, "", {""}, false},
        {4, hashtags, {hashtags}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("type " + std::to_string(c.type) + " caption " + c.caption.substr(0, 20));
        EXPECT_EQ(PostRules::textsFit(typed(c.type, nullptr, c.caption, c.comments)), c.ok);
    }
}

TEST(PostWorkerChecks, DataFromMemoryElseFile)
{
    const std::string file = velquor::test::tempPath("photo.jpeg");
    velquor::test::writeFile(file, {9, 8, 7});
    const std::string missing = velquor::test::tempPath("missing.jpeg");

    PublicationParameters inMemory;
    inMemory.data = std::vector<unsigned char>{1, 2};
    // The path leads nowhere on purpose: if the file were preferred, the bytes would come back
    // empty.
    inMemory.path = missing;
    PublicationParameters onDisk;
    onDisk.path = file;
    PublicationParameters gone;
    gone.path = missing;

    EXPECT_EQ(PostRules::photoBytes(PublicationImpl::Create(nullptr, inMemory)),
              (std::vector<unsigned char>{1, 2}));
    EXPECT_EQ(PostRules::photoBytes(PublicationImpl::Create(nullptr, onDisk)),
              (std::vector<unsigned char>{9, 8, 7}));
    // An unreadable file gives empty bytes and no exception, so a caller has to check for
    // emptiness.
    EXPECT_TRUE(PostRules::photoBytes(PublicationImpl::Create(nullptr, gone)).empty());
    // With neither bytes nor a path the result is the same as for a missing file.
    EXPECT_TRUE(PostRules::photoBytes(PublicationImpl::Create(nullptr, {})).empty());
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
