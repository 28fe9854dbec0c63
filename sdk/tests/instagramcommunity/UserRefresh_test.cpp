// The request-free steps of a profile refresh: reading the page, merging,
// the picture request and the picture file.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include "records/details/UserImpl.h"
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/records/Photo.h>

#include "DatabaseTestSupport.h"
#include "StandInTestSupport.h"

using namespace velquor::instagramcommunity;
using velquor::instagram::InstagramElementDescription;
using velquor::instagram::UserDescription;

namespace
{

// One complete user object with a single post. The tests below expect its values back: 12
// followers, shortcode Zp1, 1600000000 as the post's time and false for followed_by_viewer.
const char* const kUser = R"({"id":"501","username":"zed","full_name":"Zed","followed_by_viewer":false,)"
                          R"("edge_followed_by":{"count":12},"edge_follow":{"count":3},)"
                          R"("edge_owner_to_timeline_media":{"count":1,"edges":[{"node":{"shortcode":"Zp1",)"
                          R"("id":"9","taken_at_timestamp":1600000000}}]}})";

// Pastes the text in unchanged, so a caller can put something other than an object where the user
// belongs, as UnreadablePagesThrow does with [1,2].
std::string page(const std::string& user)
{
    return "<html><script>window._sharedData = {\"entry_data\":{\"ProfilePage\":[{\"graphql\": {\"user\": " +
           user + "}}]}};</script></html>";
}

class Refresh : public test::DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        open(std::string(), test::onTheStandIn());
        account_ = Account::create(boost::none, "me");
        // The context is built from core_ and account_, so it comes after both.
        context_ = AccountContext::create(core_, account_);
    }
    void TearDown() override
    {
        // Lets go of the context while the base fixture is still up, since it was made from core_.
        context_.reset();
        DatabaseTest::TearDown();
    }

    boost::shared_ptr<Account> account_;
    boost::shared_ptr<AccountContext> context_;
};

} // namespace

TEST(RefreshPage, ReadsThePageAndItsJsonForm)
{
    for (const std::string& content : {page(kUser), std::string("{\"graphql\":{\"user\":") + kUser + "}}"})
    {
        UserDescription user;
        std::vector<InstagramElementDescription> posts;
        UserImpl::parseProfilePage(content, user, posts);
        EXPECT_EQ("zed", user.userName);
        EXPECT_EQ("501", user.userId);
        EXPECT_EQ(12u, user.followersCount);
        // A wrong count has to stop the test here, since posts[0] on an empty vector is undefined.
        ASSERT_EQ(1u, posts.size());
        EXPECT_EQ("Zp1", posts[0].shortcode);
    }
}

TEST(RefreshPage, UnreadablePagesThrow)
{
    const std::string full = page(kUser);
    // An empty page, one without the shared data, one cut inside the user object so that its JSON
    // never closes, and one whose user is an array.
    for (const std::string& content : {std::string(), std::string("<html><body>Sorry</body></html>"),
                                       full.substr(0, full.size() / 2), page("[1,2]")})
    {
        UserDescription user;
        std::vector<InstagramElementDescription> posts;
        EXPECT_ANY_THROW(UserImpl::parseProfilePage(content, user, posts)) << content;
    }
}

TEST_F(Refresh, ApplyMergesPostsAndFlags)
{
    const UserImpl::Ptr record = UserImpl::create(core_, account_, "zed");
    // Starts as true, so the false expected below has to come from the page's followed_by_viewer.
    record->setFollowedThroughTandrel(true);
    UserDescription user;
    std::vector<InstagramElementDescription> posts;
    UserImpl::parseProfilePage(page(kUser), user, posts);
    record->applyProfile(user, posts);
    EXPECT_EQ(false, record->followedThroughTandrel());
    EXPECT_EQ("Zed", record->fullName());
    EXPECT_TRUE(record->isFullyInitialized());
    ASSERT_TRUE(record->availablePosts());
    ASSERT_EQ(1u, record->availablePosts()->size());
    EXPECT_EQ("Zp1", record->availablePosts()->front()->code());
    ASSERT_TRUE(record->lastPostTime());
    // Compared in whole seconds, so the tick length of the clock plays no part.
    EXPECT_EQ(
        1600000000,
        std::chrono::duration_cast<std::chrono::seconds>(record->lastPostTime()->time_since_epoch()).count());

    // A profile without posts keeps the posts and the time; a page silent on
    // following keeps the flag.
    const UserImpl::Ptr other = UserImpl::create(core_, account_, "yan");
    other->setFollowedThroughTandrel(true);
    UserDescription quiet;
    quiet.userName = "yan";
    other->applyProfile(quiet, {});
    EXPECT_EQ(true, other->followedThroughTandrel());
    // There were no posts to keep, so the list stays unset instead of becoming an empty one.
    EXPECT_FALSE(other->availablePosts());
    EXPECT_TRUE(other->isFullyInitialized());
}

TEST_F(Refresh, PageAddressesOnlyForUserNames)
{
    RefreshSettings settings;
    EXPECT_EQ("https://www.instagram.test/zed/",
              UserImpl::create(core_, account_, "zed")->profilePageUrl(settings));
    // Zero switches from the plain profile address to the one with ?__a=1.
    settings.userPage = 0;
    EXPECT_EQ("https://www.instagram.test/zed/?__a=1",
              UserImpl::create(core_, account_, "zed")->profilePageUrl(settings));
    // The slashes and dots would lead to another path on the site, so such a name gives an empty
    // address, not an exception.
    EXPECT_EQ("", UserImpl::createAccount(core_, account_, "x/../y")->profilePageUrl(settings));
}

TEST(RefreshPicture, RequestCarriesNoCookiesAndNeedsHttps)
{
    const auto request = UserImpl::profilePictureRequest("https://cdn.example/p.jpg");
    ASSERT_TRUE(request);
    EXPECT_EQ("https://cdn.example/p.jpg", request->url);
    // A cookie could travel in the cookie list or as a plain header, so both places are checked.
    EXPECT_TRUE(request->cookies.values.empty());
    EXPECT_EQ("", request->headers.GetHeader("Cookie"));
    // Schemes other than https give an empty result, not an exception.
    EXPECT_FALSE(UserImpl::profilePictureRequest("http://cdn.example/p.jpg"));
    EXPECT_FALSE(UserImpl::profilePictureRequest("file:///etc/passwd"));
}

TEST_F(Refresh, PictureFileNamedByContent)
{
    const std::string folder = path("users/AB");
    // The folder has to exist first: storeProfilePicture does not create it, as
    // FailedPictureWriteLeavesNothing shows.
    std::filesystem::create_directories(folder);
    const UserImpl::Ptr record = UserImpl::create(core_, account_, "pic");
    // The call passes no file name or type, so the extension has to come from the picture's
    // leading bytes. regex_match must cover the whole path, hence the .* for the temporary
    // directory in front.
    const boost::regex jpg(".*/users/AB/[0-9A-F]{32}\\.jpg");
    const boost::regex png(".*/users/AB/[0-9A-F]{32}\\.png");

    // The length is given because the fifth byte is zero: without it the string would end after
    // four bytes instead of ten.
    const std::string jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
    const std::string stored = record->storeProfilePicture(jpeg, folder);
    EXPECT_TRUE(boost::regex_match(stored, jpg)) << stored;
    EXPECT_EQ(stored, record->profilePicPath());
    std::ifstream in(stored, std::ios::binary);
    EXPECT_EQ(jpeg, std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_EQ(std::vector<unsigned char>(jpeg.begin(), jpeg.end()), record->profilePic());

    const UserImpl::Ptr other = UserImpl::create(core_, account_, "pic2");
    EXPECT_TRUE(boost::regex_match(other->storeProfilePicture("\x89PNG\r\n\x1a\n", folder), png));
    // Only the two pictures: no temporary file stays.
    EXPECT_EQ(
        2, std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

TEST_F(Refresh, FailedPictureWriteLeavesNothing)
{
    const UserImpl::Ptr record = UserImpl::create(core_, account_, "nofile");
    // A failed write is reported by an empty path and one log line, not by an exception. The
    // record's own path stays empty and not even the parent folder appears.
    EXPECT_EQ("", record->storeProfilePicture("\xFF\xD8\xFF\xE0\x00", path("missing/folder")));
    EXPECT_EQ("", record->profilePicPath());
    EXPECT_FALSE(std::filesystem::exists(path("missing")));
    EXPECT_EQ(1u, logLines(2, "UserImpl").size());
}
