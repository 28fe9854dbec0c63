/*
 * Checks how post and publication records are built from parameters and how a publication's
 * picture and its user tags are judged before posting. The record tests create objects without a
 * Core or account and read back normalised texts, default states and set-once fields. The picture
 * tests pass generated JPEGs, as bytes or as files, to PostRules and compare the error code's
 * value and category. Bytes and files go through different steps: a picture read from a file is
 * turned upright before its shape is judged.
 */
#include "scheduling/details/PostImpl.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <velquor/image/JpegWorker.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/instagramcommunity/scheduling/PostRules.h>

#include "JpegFixtures.h"
#include "PostTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

using test::at;
using test::grayJpeg;

// Takes the place of an empty comment, and of a tab when doubled, in the normalised texts expected
// below.
const std::string kBlank = "\xE2\xA0\x80"; // U+2800

TEST(PostRecords, BuildingNormalisesTextsAndFillsTheWindow)
{
    PostParameters parameters;
    parameters.postingTime = at(12, 0);
    parameters.caption = "Hello   \nworld  ";
    parameters.comments = {"", "a\tb"};
    // The three publications differ on purpose: the first has neither bytes nor a path, the second
    // only bytes, the third only a path.
    parameters.publications.resize(3);
    parameters.publications[1].data = std::vector<unsigned char>{1, 2, 3};
    parameters.publications[2].path = "/photos/c.jpeg";
    const boost::shared_ptr<PostImpl> post = PostImpl::Create(nullptr, nullptr, parameters);

    // No end time was given, so it is derived from the number of publications at one minute each:
    // 12:00 plus three minutes.
    EXPECT_EQ(post->GetTryPostingTill(), at(12, 3));
    // Spaces are removed before the line break as well as at the end of the text.
    EXPECT_EQ(post->GetCaption(), "Hello\nworld");
    // The empty comment is kept as a single blank character, so the number of comments does not
    // change. The tab becomes two of them.
    EXPECT_EQ(post->GetComments(), (std::vector<std::string>{kBlank, "a" + kBlank + kBlank + "b"}));
    EXPECT_EQ(post->GetStatus(), PostStatus::None);
    EXPECT_FALSE(post->GetErrorCode());
    EXPECT_FALSE(post->GetInstagramErrorCode());
    EXPECT_EQ(post->GetLastPostingActionTime(), PostTime());
    EXPECT_FALSE(post->GetTryCommentingDuration());
    EXPECT_FALSE(post->hasDatabaseId());

    const std::vector<boost::shared_ptr<PublicationImpl>> publications = post->GetPublicationsImpls();
    ASSERT_EQ(post->GetPublicationsCount(), 3);
    EXPECT_EQ(post->GetFirstPublication(), publications[0]);
    // Absent data is an unset optional, which differs from data that is present but has no bytes.
    EXPECT_FALSE(publications[0]->GetData());
    ASSERT_TRUE(publications[1]->GetData());
    EXPECT_EQ(*publications[1]->GetData(), (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(publications[2]->GetPath(), "/photos/c.jpeg");
    for (const auto& publication : publications)
    {
        EXPECT_EQ(publication->GetStatus(), PublicationStatus::None);
        EXPECT_FALSE(publication->GetSerialNumber());
        EXPECT_FALSE(publication->GetOwnerDatabaseId());
        EXPECT_EQ(publication->GetPostingAttemptsCount(), 0);
    }

    parameters.caption.clear();
    // An end time that is given is kept as it is. Here it is an hour after posting, although no
    // publications are left to derive a window from.
    parameters.tryPostingTill = at(13, 0);
    parameters.publications.clear();
    const boost::shared_ptr<PostImpl> bare = PostImpl::Create(nullptr, nullptr, parameters);
    EXPECT_EQ(bare->GetCaption(), "");
    EXPECT_EQ(bare->GetTryPostingTill(), at(13, 0));
    // Without publications the first one is a null pointer, so callers have to test it.
    EXPECT_EQ(bare->GetFirstPublication(), nullptr);
    EXPECT_TRUE(bare->GetPublications().empty());
}

TEST(PostRecords, SerialNumberAndOwnerAreSetOnce)
{
    const boost::shared_ptr<PublicationImpl> publication = PublicationImpl::Create(nullptr, {});
    publication->SetSerialNumber(1, false);
    // The second number is ignored whichever flag comes with it; the first one set remains.
    publication->SetSerialNumber(2, true);
    EXPECT_EQ(publication->GetSerialNumber(), 1);

    const boost::uuids::uuid first{{1}};
    const boost::uuids::uuid second{{2}};
    publication->SetOwnerDatabaseId(first, false);
    // A later owner is dropped silently, with no exception, so a publication stays with the post
    // that claimed it first.
    publication->SetOwnerDatabaseId(second, false);
    EXPECT_EQ(publication->GetOwnerDatabaseId(), first);

    publication->IncrementPostingAttemptsCount();
    publication->IncrementPostingAttemptsCount();
    EXPECT_EQ(publication->GetPostingAttemptsCount(), 2);
    EXPECT_STREQ(publicationStatusText(PublicationStatus::Undefined), "Undefined");
}

// A picture size and post type with the error value expected for them.
struct AspectCase
{
    int width;
    int height;
    PostType type;
    int error; // value of the post-image category, 0 for none
};

TEST(PublicationChecks, AspectBoundsByType)
{
    // The feed rows close in on both limits of width divided by height: 1000 by 519 passes and 518
    // fails at about 1.93, while 1000 by 1262 passes and 1263 fails at about 0.79. Stories are far
    // wider in range: a ratio of 1000 passes and 2000 fails, and very tall pictures pass.
    const AspectCase cases[] = {
        {1080, 1350, PostType::FeedPhoto, 0},
        {1080, 1080, PostType::FeedPhoto, 0},
        {1080, 566, PostType::FeedPhoto, 0},
        {1000, 519, PostType::FeedPhoto, 0},
        {1000, 1262, PostType::FeedPhoto, 0},
        {1000, 518, PostType::FeedPhoto, 3},
        {1000, 1263, PostType::FeedPhoto, 3},
        {1000, 1300, PostType::FeedPhoto, 3},
        {2000, 1000, PostType::FeedPhoto, 3},
        {2000, 1000, PostType::Story, 0},
        {1000, 2, PostType::Story, 0},
        {1000, 1, PostType::MultiPartStory, 0},
        {2000, 1, PostType::Story, 3},
        {2000, 1, PostType::MultiPartStory, 3},
        {100, 3000, PostType::MultiPartStory, 0},
    };
    for (const AspectCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " type " +
                     std::to_string(static_cast<int>(c.type)));
        const boost::system::error_code error = PostRules::checkImage(grayJpeg(c.width, c.height), c.type);
        EXPECT_EQ(error.value(), c.error);
        if (c.error)
        {
            // The value alone could belong to another category, so the category is compared
            // whenever an error is expected.
            EXPECT_EQ(error.category(), getPostImageErrorCategory());
        }
    }
}

TEST(PublicationChecks, BadSourcesAndUnknownTypes)
{
    // Begins like a GIF, so there are bytes to read but no JPEG in them.
    const std::vector<unsigned char> notJpeg{'G', 'I', 'F', '8', '9', 'a', 0, 0};
    // Missing bytes are error 1 and bytes that are not a JPEG are error 2, so the two causes stay
    // distinct.
    EXPECT_EQ(PostRules::checkImage(std::vector<unsigned char>(), PostType::FeedPhoto),
              boost::system::error_code(1, getPostImageErrorCategory()));
    EXPECT_EQ(PostRules::checkImage(notJpeg, PostType::Story),
              boost::system::error_code(2, getPostImageErrorCategory()));
    // The picture is square, a shape that even the feed accepts, so error 3 here comes from the
    // type value and not from the proportions.
    EXPECT_EQ(PostRules::checkImage(grayJpeg(100, 100), static_cast<PublicationType>(3)),
              boost::system::error_code(3, getPostImageErrorCategory()));

    // A file that cannot be read gives no bytes, which the JPEG step refuses.
    EXPECT_EQ(PostRules::checkImage(velquor::test::tempPath("missing.jpeg"), PostType::FeedPhoto),
              boost::system::error_code(2, getPostImageErrorCategory()));
    const std::string gif = velquor::test::tempPath("not.jpeg");
    velquor::test::writeFile(gif, notJpeg);
    EXPECT_EQ(PostRules::checkImage(gif, PostType::FeedPhoto),
              boost::system::error_code(2, getPostImageErrorCategory()));

    // The values on either side of the three post types throw and do not return an error code. The
    // second call uses the file that holds no JPEG, yet the exception comes in place of error 2.
    for (int type : {0, 4})
    {
        EXPECT_THROW(PostRules::checkImage(grayJpeg(100, 100), static_cast<PostType>(type)),
                     std::invalid_argument);
        EXPECT_THROW(PostRules::checkImage(gif, static_cast<PostType>(type)), std::invalid_argument);
    }
}

TEST(PublicationChecks, FileIsJudgedUpright)
{
    // Stored 1300 x 1000 and turned a quarter by its EXIF tag: upright it is
    // 1000 x 1300, too tall for the feed although its bytes are not.
    const std::vector<unsigned char> turned =
        velquor::test::insertSegment(grayJpeg(1296, 1000), 0xE1, velquor::test::exifPayload(6, false));
    // Given as bytes, the picture is judged by its stored width and height, and lying on its side
    // it fits the feed.
    EXPECT_FALSE(PostRules::checkImage(turned, PostType::FeedPhoto));
    const std::string path = velquor::test::tempPath("turned.jpeg");
    velquor::test::writeFile(path, turned);
    // Given as a file, it is turned first. Its ratio is then about 0.77, below the feed's lower
    // limit of about 0.79.
    EXPECT_EQ(PostRules::checkImage(path, PostType::FeedPhoto),
              boost::system::error_code(3, getPostImageErrorCategory()));
    // The same upright picture suits a story, so the refusal above is due to the feed's limits and
    // not to the file.
    EXPECT_FALSE(PostRules::checkImage(path, PostType::Story));
}

TEST(PublicationChecks, TagsLieInsideThePhotoAndNameAUser)
{
    const std::vector<unsigned char> jpeg = grayJpeg(640, 480);
    const boost::shared_ptr<User> user = User::create(nullptr, nullptr, "tagged", "17");
    struct Case
    {
        int x;
        int y;
        bool withUser;
        bool ok;
    };
    // Both borders belong to the photo: 640 and 480 are accepted on a picture of that size, while
    // -1, 641 and 481 are not. A tag inside the photo still fails when it names no user.
    const Case cases[] = {{0, 0, true, true},    {640, 480, true, true}, {-1, 0, true, false},
                          {641, 0, true, false}, {0, -1, true, false},   {0, 481, true, false},
                          {10, 10, false, false}};
    const boost::system::error_code invalid(1, getGeneralErrorCategory());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        TagUser bad{c.x, c.y, c.withUser ? user : nullptr};
        // The first failing tag decides, wherever it stands.
        const std::vector<TagUser> tags{TagUser{1, 1, user}, bad};
        EXPECT_EQ(PostRules::checkTagUsers(jpeg, tags), c.ok ? boost::system::error_code() : invalid);
    }
    EXPECT_FALSE(PostRules::checkTagUsers(jpeg, {}));
    // The bytes must be a readable JPEG even when there are no tags to place in it.
    EXPECT_EQ(PostRules::checkTagUsers({'n', 'o'}, {}), invalid);
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
