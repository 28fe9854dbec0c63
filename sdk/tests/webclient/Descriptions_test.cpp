/*
 * Checks the value behaviour of the description structs: a fresh user has its counts and flags
 * absent, copies own their nested data, and a count of zero stays distinct from an absent one. One
 * helper builds a nested post that the copy test uses both as its source and as a fresh reference.
 * The JSON holder is tested on its own for null, copy and move, and the site address for the
 * strings it derives from a host.
 */
#include "velquor/instagram/Descriptions.h"

#include "ReplyFixtures.h"
#include "velquor/instagram/SiteAddress.h"

#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

using namespace velquor::instagram;
using velquor::testkit::differences;

InstagramElementDescription carousel()
{
    InstagramElementDescription post;
    post.shortcode = "P";
    post.location = SimpleLocation{"1", "Harbour", "harbour"};
    post.owner = UserDescription();
    post.owner->userName = "mira";
    CommentDescription comment;
    comment.text = "nice";
    // The replies are held as raw JSON, so copying the post has to duplicate this tree as well as
    // the plain members.
    comment.replies.set(nlohmann::json::parse(R"({"edges":[{"node":{"text":"thanks"}}]})"));
    post.comments = std::vector<CommentDescription>{comment};
    post.children.resize(3);
    post.inSidecar = true;
    for (auto& child : post.children)
        child.inSidecar = true;
    return post;
}

TEST(Descriptions, FreshUserHasEveryCountAndFlagAbsent)
{
    const UserDescription user;
    EXPECT_TRUE(user.userName.empty());
    EXPECT_TRUE(user.profilePic.empty());
    EXPECT_FALSE(user.mediaCount || user.followersCount || user.followsCount || user.mutualFollowersCount);
    EXPECT_FALSE(user.followedByMe || user.requestedByMe || user.followsMe || user.isPrivate ||
                 user.isVerified || user.likedByMe || user.commentedByMe || user.followedThroughTandrel);
}

TEST(Descriptions, CopiesAreDeepAndOutliveTheirSource)
{
    auto source = std::make_unique<InstagramElementDescription>(carousel());
    const InstagramElementDescription copy = *source;
    // The owner, the replies and the children are changed before the source is destroyed, so a
    // copy that shared one of them would show it below.
    source->owner->userName = "changed";
    source->comments->front().replies.set(nlohmann::json::array());
    source->children.pop_back();
    source.reset();

    EXPECT_EQ(copy.owner->userName, "mira");
    EXPECT_EQ(copy.location->slug, "harbour");
    ASSERT_EQ(copy.children.size(), 3u);
    for (const auto& child : copy.children)
        EXPECT_EQ(child.inSidecar, true);
    EXPECT_EQ(copy.comments->front().replies.get()["edges"][0]["node"]["text"], "thanks");
    EXPECT_TRUE(differences(copy, carousel()).empty());
}

TEST(Descriptions, AbsentAndZeroCountsStayApartThroughCopyAndMove)
{
    InstagramElementDescription zero;
    zero.likesCount = 0;
    const InstagramElementDescription absent;
    InstagramElementDescription zeroCopy = zero;
    const InstagramElementDescription zeroMoved = std::move(zeroCopy);
    InstagramElementDescription absentCopy = absent;
    const InstagramElementDescription absentMoved = std::move(absentCopy);
    // The expected 0 is wrapped in an optional, so an absent count would compare unequal.
    EXPECT_EQ(zeroMoved.likesCount, boost::optional<std::int32_t>(0));
    EXPECT_FALSE(absentMoved.likesCount);
}

TEST(Descriptions, JsonHolderIsNullUntilSetAndCopiesItsValue)
{
    JsonValueHolder holder;
    EXPECT_TRUE(holder.isNull());
    EXPECT_TRUE(holder.get().is_null());
    holder.set(nlohmann::json{{"count", 2}});
    JsonValueHolder copy(holder);
    // The copy made from count 2 must not follow the holder to 3 until it is assigned again.
    holder.set(nlohmann::json{{"count", 3}});
    EXPECT_EQ(copy.get()["count"], 2);
    copy = holder;
    EXPECT_EQ(copy.get()["count"], 3);
    JsonValueHolder moved(std::move(copy));
    EXPECT_EQ(moved.get()["count"], 3);
    // Storing a null JSON value returns the holder to its unset state.
    moved.set(nlohmann::json());
    EXPECT_TRUE(moved.isNull());
}

TEST(SiteAddress, DefaultsAreInstagramsAndAHostMakesTheRest)
{
    const SiteAddress defaults = SiteAddress::defaults();
    EXPECT_EQ(defaults.domain, "instagram.com");
    EXPECT_EQ(defaults.host, "www.instagram.com");
    EXPECT_EQ(defaults.origin, "https://www.instagram.com");
    EXPECT_EQ(defaults.root, "https://www.instagram.com/");

    // The port stays in host, origin and root, while the domain is passed separately and has none.
    const SiteAddress other = SiteAddress::forHost("instagram.test", "www.instagram.test:8443");
    EXPECT_EQ(other.domain, "instagram.test");
    EXPECT_EQ(other.host, "www.instagram.test:8443");
    EXPECT_EQ(other.origin, "https://www.instagram.test:8443");
    EXPECT_EQ(other.root, "https://www.instagram.test:8443/");
    EXPECT_NE(other, defaults);
    EXPECT_EQ(SiteAddress::forHost("instagram.com", "www.instagram.com"), defaults);
}

} // namespace
