// The whole road of a scheduled post: the post scheduler hands a due post
// to the real post worker, which publishes it on the site stand-in with a
// logged-in, registered account; and a restart of the engine while the
// upload hangs, after which the account logs in with its stored session.

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/pointer_cast.hpp>

#include "accounts/details/AccountImpl.h"
#include "scheduling/details/PostImpl.h"
#include "scheduling/details/PostWorkerImpl.h"
#include <velquor/instagramcommunity/common/Cryptography.h>
#include <velquor/instagramcommunity/scheduling/ImageTransform.h>
#include <velquor/instagramcommunity/scheduling/PostRules.h>
#include <velquor/testkit/AddAhead.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/InstagramStandInPublishing.h>
#include <velquor/testkit/Waiting.h>

#include "PostTestSupport.h"
#include "StandInTestSupport.h"

using namespace velquor::instagramcommunity;
namespace testkit = velquor::testkit;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

namespace
{

using test::kPassword;
using test::kUploadPrefix;

std::string contentOf(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PublishingScheduler : public test::StandInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        reopen();
        const boost::shared_ptr<AccountImpl> account = loggedInAccount(login_, "anna", kPassword);
        ASSERT_TRUE(account);
        ASSERT_TRUE(core_->addAccount(account));
        ASSERT_TRUE(account->databaseId());
        accountId_ = *account->databaseId();
        session_ = account->sessionId();
        ASSERT_FALSE(session_.empty());
        account_ = account;
        subscribe();
        site_.server().clearRequests();
    }

    void TearDown() override
    {
        if (const auto impl = boost::dynamic_pointer_cast<AccountImpl>(account_))
            impl->dispose();
        account_.reset();
        StandInTest::TearDown();
    }

    // A new engine over the same files that reaches the stand-in.
    void reopen()
    {
        CoreOptions options;
        options.publishing.appId = "1234567890123456";
        options.postRetryPause = milliseconds(600);
        options.nextPublicationPause = milliseconds(100);
        open(path("data"), options);
        // The session is stored only under a key, as the application's is.
        if (key_.empty())
            key_ = core_->cryptography().genPrivateKey();
        else
            ASSERT_TRUE(core_->cryptography().setPrivateKey(key_));
        ASSERT_FALSE(key_.empty());
        reachTheStandIn();
        core_->setDisableActivityFeed(true);
    }

    // The engine restarted, the account restored from its row.
    void restart()
    {
        if (const auto impl = boost::dynamic_pointer_cast<AccountImpl>(account_))
            impl->dispose();
        account_.reset();
        reopen();
        onMainThread([&] { core_->loadAccounts(OnLoadingProgress()); });
        account_ = core_->findAccount(accountId_);
        ASSERT_TRUE(account_);
        subscribe();
    }

    void subscribe()
    {
        announced_.clear();
        core_->subscribeOnScheduledPostsChanges(
            account_,
            [this](const boost::shared_ptr<Post>& post, const boost::system::error_code& internal,
                   const boost::system::error_code& instagram)
            {
                EXPECT_TRUE(core_->inMainThread());
                announced_.add(id(post) + ":" + std::to_string(static_cast<int>(post->GetStatus())) + ":" +
                               std::to_string(internal.value()) + ":" + std::to_string(instagram.value()));
            });
    }

    static PostParameters feed(system_clock::time_point when)
    {
        PostParameters parameters;
        parameters.type = PostType::FeedPhoto;
        parameters.postingTime = when;
        parameters.tryPostingTill = when + seconds(120);
        parameters.publications.resize(1);
        parameters.publications[0].data = test::grayJpeg(320, 400);
        return parameters;
    }

    static std::string id(const boost::shared_ptr<Post>& post)
    {
        const auto impl = boost::dynamic_pointer_cast<PostImpl>(post);
        return impl && impl->databaseId() ? test::hex(*impl->databaseId()) : std::string("?");
    }

    // Announcements of one post, as "status:internal:instagram".
    std::vector<std::string> announcementsOf(const boost::shared_ptr<Post>& post)
    {
        std::vector<std::string> mine;
        const std::string prefix = id(post) + ":";
        for (const std::string& each : announced_.values())
            if (each.rfind(prefix, 0) == 0)
                mine.push_back(each.substr(prefix.size()));
        return mine;
    }

    bool announcedAs(const boost::shared_ptr<Post>& post, PostStatus status)
    {
        const std::string text = id(post) + ":" + std::to_string(static_cast<int>(status)) + ":";
        return announced_.waitUntil(
            [&](const std::vector<std::string>& all)
            {
                for (const std::string& each : all)
                    if (each.rfind(text, 0) == 0)
                        return true;
                return false;
            },
            seconds(40));
    }

    std::string stored(const boost::shared_ptr<Post>& post, const std::string& column)
    {
        return value("SELECT " + column + " FROM SchedulingPosts WHERE id = x'" + id(post) + "'");
    }

    std::vector<std::string> storedPublications(const boost::shared_ptr<Post>& post)
    {
        return rows("SELECT status FROM SchedulingPostsPublications WHERE postId = x'" + id(post) +
                    "' ORDER BY serialNumber");
    }

    // The requests of publishing: the start page, uploads and configures.
    std::vector<testkit::RecordedRequest> requests()
    {
        std::vector<testkit::RecordedRequest> mine;
        for (const testkit::RecordedRequest& request : site_.server().requests())
            if (request.target == "/" || request.target.rfind("/rupload_igphoto/", 0) == 0 ||
                request.target.rfind("/create/", 0) == 0)
                mine.push_back(request);
        return mine;
    }

    testkit::InstagramStandInLogin login_{site_};
    testkit::InstagramStandInPublishing publishing_{site_};
    std::string key_;
    std::string session_;
    boost::uuids::uuid accountId_{};
    boost::shared_ptr<Account> account_;
    testkit::Recorder<std::string> announced_;
};

// Lets a reader that blocked in open() on the FIFO go on (a faulty build),
// so that a failing test ends instead of hanging its engine.
struct FifoReleaser
{
    ~FifoReleaser()
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    std::string path;
};

} // namespace

TEST_F(PublishingScheduler, ADuePostIsPublishedAnnouncedAndStoredWithItsLink)
{
    publishing_.setNextCode("CfG7xYz");
    const boost::shared_ptr<Post> post = testkit::addAhead(
        [this](system_clock::time_point when) { return core_->addScheduledPost(account_, feed(when)); });
    ASSERT_TRUE(post);
    const boost::shared_ptr<PostImpl> impl = boost::dynamic_pointer_cast<PostImpl>(post);
    const std::string prepared = contentOf(impl->GetPublicationsImpls().at(0)->GetPath());
    ASSERT_FALSE(prepared.empty());
    // Once stored, the photo lives in its file only.
    EXPECT_FALSE(impl->GetPublicationsImpls().at(0)->GetData());
    core_->startPostsScheduler(account_);

    ASSERT_TRUE(announcedAs(post, PostStatus::Posted));
    EXPECT_EQ(announcementsOf(post), (std::vector<std::string>{"2:0:0", "3:0:0"}));

    // Start page, upload of the scheduler's prepared copy, configure.
    const std::vector<testkit::RecordedRequest> sent = requests();
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ("GET /", sent[0].method + " " + sent[0].target);
    EXPECT_EQ("POST", sent[1].method);
    EXPECT_EQ(0u, sent[1].target.find(kUploadPrefix));
    EXPECT_TRUE(prepared == sent[1].body);
    EXPECT_EQ("POST /create/configure/", sent[2].method + " " + sent[2].target);

    const std::string link = testkit::InstagramStandIn::url("") + "/p/CfG7xYz/";
    EXPECT_EQ(link, post->GetInstagramLink());
    EXPECT_EQ("3", stored(post, "status"));
    EXPECT_EQ(link, stored(post, "instagramLink"));
    EXPECT_EQ(storedPublications(post), std::vector<std::string>{"3"});
}

// The prepared copy rewritten after intake with the same length: the try
// ends on the photo's error before anything is sent.
TEST_F(PublishingScheduler, APreparedPhotoChangedOnDiskIsNotUploaded)
{
    const boost::shared_ptr<Post> post = testkit::addAhead(
        [this](system_clock::time_point when) { return core_->addScheduledPost(account_, feed(when)); });
    ASSERT_TRUE(post);
    const std::string file =
        boost::dynamic_pointer_cast<PostImpl>(post)->GetPublicationsImpls().at(0)->GetPath();
    std::string bytes = contentOf(file);
    ASSERT_GT(bytes.size(), 200u);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    core_->startPostsScheduler(account_);

    // Announced in progress, then ended with the photo's error. The status
    // is read when an announcement runs, so the first may already say
    // NotPosted: wait for both.
    ASSERT_TRUE(testkit::eventually([&] { return announcementsOf(post).size() >= 2; }));
    const std::vector<std::string> announced = announcementsOf(post);
    ASSERT_EQ(2u, announced.size());
    EXPECT_EQ("4:3:0", announced[1]);
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ("4", stored(post, "status"));
    EXPECT_EQ(storedPublications(post), std::vector<std::string>{"4"});
}

// A FIFO in place of the prepared copy at its minute: the try ends not
// posted on the photo's error with nothing sent, and the engine's main
// thread keeps serving other calls meanwhile. A post added by a FIFO's path
// is refused at once.
TEST_F(PublishingScheduler, AFifoInPlaceOfAPhotoEndsThePostNotPostedAndBlocksNothing)
{
    const boost::shared_ptr<Post> post = testkit::addAhead(
        [this](system_clock::time_point when) { return core_->addScheduledPost(account_, feed(when)); });
    ASSERT_TRUE(post);
    const std::string file =
        boost::dynamic_pointer_cast<PostImpl>(post)->GetPublicationsImpls().at(0)->GetPath();
    ASSERT_EQ(0, std::remove(file.c_str()));
    ASSERT_EQ(0, ::mkfifo(file.c_str(), 0600));
    const FifoReleaser release{file};
    core_->startPostsScheduler(account_);

    ASSERT_TRUE(testkit::eventually([&] { return announcementsOf(post).size() >= 2; }));
    EXPECT_EQ("4:3:0", announcementsOf(post).at(1));
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ("4", stored(post, "status"));
    EXPECT_EQ(storedPublications(post), std::vector<std::string>{"4"});
    const auto answered = std::make_shared<testkit::Gate>();
    core_->runAsync([answered] { answered->open(); });
    EXPECT_TRUE(answered->wait());

    const std::string fifo = path("photo.jpg");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    // Released before the future's end waits for a call that hung.
    std::future<bool> added;
    const FifoReleaser releaseAdd{fifo};
    added = std::async(std::launch::async,
                       [&]
                       {
                           PostParameters parameters = feed(system_clock::now() + std::chrono::hours(1));
                           parameters.publications[0].data.reset();
                           parameters.publications[0].path = fifo;
                           return !!core_->addScheduledPost(account_, parameters);
                       });
    ASSERT_EQ(std::future_status::ready, added.wait_for(testkit::kDeadline));
    EXPECT_FALSE(added.get());
    EXPECT_EQ(1u, core_->getScheduledPosts(account_).size());
}

// What intake learnt of a copy outlives a restart. A row that has it refuses
// a copy changed meanwhile before any request (the full check would let a
// changed middle byte through); a row stored without it (an older build)
// gets the full check once and is then filled in.
TEST_F(PublishingScheduler, ARestartKeepsWhatIntakeLearntOfEachCopyAndFillsInOlderRows)
{
    const system_clock::time_point later = system_clock::now() + std::chrono::hours(1);
    const boost::shared_ptr<Post> older = core_->addScheduledPost(account_, feed(later));
    const boost::shared_ptr<Post> changed =
        core_->addScheduledPost(account_, feed(later + std::chrono::hours(2)));
    ASSERT_TRUE(older && changed);
    const std::string facts = "preparedSize || '/' || hex(preparedSha256) || '/' || preparedWidth || 'x' || "
                              "preparedHeight";
    const auto storedFacts = [&](const boost::shared_ptr<Post>& post)
    {
        return value("SELECT ifnull(" + facts +
                     ", 'none') FROM SchedulingPostsPublications WHERE postId = x'" + id(post) + "'");
    };
    const std::string olderFile =
        boost::dynamic_pointer_cast<PostImpl>(older)->GetPublicationsImpls().at(0)->GetPath();
    const std::string olderFacts = storedFacts(older);
    EXPECT_EQ(std::to_string(contentOf(olderFile).size()) + "/",
              olderFacts.substr(0, olderFacts.find('/') + 1));
    EXPECT_EQ("320x400", olderFacts.substr(olderFacts.rfind('/') + 1));

    // The file as an older build and a changed disk leave it: one row
    // without the facts, one copy changed in the middle, same length; both
    // posts due now.
    exec("UPDATE SchedulingPostsPublications SET preparedSize = NULL, preparedSha256 = NULL, preparedWidth "
         "= NULL, preparedHeight = NULL WHERE postId = x'" +
         id(older) + "'");
    const std::string changedFile =
        boost::dynamic_pointer_cast<PostImpl>(changed)->GetPublicationsImpls().at(0)->GetPath();
    std::string bytes = contentOf(changedFile);
    ASSERT_GT(bytes.size(), 200u);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
    std::ofstream(changedFile, std::ios::binary | std::ios::trunc) << bytes;
    const long long now = std::chrono::duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    const auto dueIn = [&](const boost::shared_ptr<Post>& post, int wait)
    {
        exec("UPDATE SchedulingPosts SET postingTime = " + std::to_string(now + wait) +
             ", tryPostingTill = " + std::to_string(now + 120) + " WHERE id = x'" + id(post) + "'");
    };
    dueIn(changed, 1);
    dueIn(older, 2);

    restart();
    publishing_.setNextCode("OldR0w1");
    std::vector<boost::shared_ptr<Post>> loaded = core_->getScheduledPosts(account_);
    ASSERT_EQ(2u, loaded.size());
    if (id(loaded[0]) != id(changed))
        std::swap(loaded[0], loaded[1]);
    core_->startPostsScheduler(account_);

    // The changed copy ends on the photo's error with nothing sent.
    ASSERT_TRUE(testkit::eventually([&] { return announcementsOf(loaded[0]).size() >= 2; }));
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ("4:3:0", announcementsOf(loaded[0]).at(1));

    // The older row's copy passes the full check, is sent as it stands and
    // gets its facts.
    ASSERT_TRUE(announcedAs(loaded[1], PostStatus::Posted));
    const std::vector<testkit::RecordedRequest> sent = requests();
    ASSERT_EQ(3u, sent.size());
    EXPECT_TRUE(contentOf(olderFile) == sent[1].body);
    EXPECT_EQ(olderFacts, storedFacts(loaded[1]));
    EXPECT_EQ(storedPublications(loaded[1]), std::vector<std::string>{"3"});
}

TEST_F(PublishingScheduler, ARestartDuringAStalledUploadLeavesThePostNotPostedAndItsPublicationUndefined)
{
    site_.setFault("POST", std::string(kUploadPrefix) + "*", testkit::RouteFault::Stall, 1);
    const boost::shared_ptr<Post> post = testkit::addAhead(
        [this](system_clock::time_point when) { return core_->addScheduledPost(account_, feed(when)); });
    ASSERT_TRUE(post);
    core_->startPostsScheduler(account_);
    ASSERT_TRUE(announcedAs(post, PostStatus::InProgress));
    ASSERT_TRUE(testkit::eventually(
        [&] { return requests().size() == 2 && requests().back().target.find(kUploadPrefix) == 0; },
        seconds(30)));
    EXPECT_EQ("2", stored(post, "status"));
    EXPECT_EQ(storedPublications(post), std::vector<std::string>{"2"});

    // The engine goes down with the upload unanswered.
    restart();
    EXPECT_EQ("4", stored(post, "status"));
    EXPECT_EQ(storedPublications(post), std::vector<std::string>{"5"});
    const std::vector<boost::shared_ptr<Post>> loaded = core_->getScheduledPosts(account_);
    ASSERT_EQ(1u, loaded.size());
    EXPECT_EQ(PostStatus::NotPosted, loaded[0]->GetStatus());

    // Nothing announced the repair: announcements run on the engine main
    // thread, and everything queued there by the loading has run after this.
    onMainThread([] {});
    EXPECT_TRUE(announced_.values().empty());
}

TEST_F(PublishingScheduler, AfterARestartTheAccountLogsInWithItsStoredSessionAndPublishesTheNextPost)
{
    restart();
    const auto account = boost::dynamic_pointer_cast<AccountImpl>(account_);
    ASSERT_TRUE(account);
    EXPECT_EQ(session_, account->sessionId());
    EXPECT_FALSE(account->authorized());

    std::promise<bool> done;
    account->auth(account->sessionId(),
                  [&done](const boost::shared_ptr<Account>& which) { done.set_value(which->authorized()); });
    std::future<bool> authorized = done.get_future();
    ASSERT_EQ(std::future_status::ready, authorized.wait_for(seconds(30)));
    ASSERT_TRUE(authorized.get());

    publishing_.setNextCode("Rst4rtd");
    const boost::shared_ptr<Post> post = testkit::addAhead(
        [this](system_clock::time_point when) { return core_->addScheduledPost(account_, feed(when)); });
    ASSERT_TRUE(post);
    core_->startPostsScheduler(account_);
    ASSERT_TRUE(announcedAs(post, PostStatus::Posted));
    EXPECT_EQ(testkit::InstagramStandIn::url("") + "/p/Rst4rtd/", stored(post, "instagramLink"));
}

// The automatic crop aims at the bounds the publication check applies to the
// post's type: a 9:16 story part reaches the site whole, a 9:16 feed photo
// inside the feed's bounds. Each post is added once the one before is out.
TEST_F(PublishingScheduler, TheAutomaticCropKeepsAStoryTallAndCutsAFeedPhotoToTheFeedBounds)
{
    const struct
    {
        const char* name;
        PostType type;
        int width;
        int height;
    } cases[] = {
        {"story part", PostType::Story, 1080, 1920},
        {"feed photo", PostType::FeedPhoto, 1080, 1353},
    };
    core_->startPostsScheduler(account_);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::size_t uploaded = publishing_.uploads().size();
        const boost::shared_ptr<Post> post = testkit::addAhead(
            [&](system_clock::time_point when)
            {
                PostParameters parameters = feed(when);
                parameters.type = c.type;
                parameters.publications[0].data = test::grayJpeg(1080, 1920);
                parameters.publications[0].transform = ImageTransform::createCropAuto(0);
                return core_->addScheduledPost(account_, parameters);
            });
        ASSERT_TRUE(post);
        ASSERT_TRUE(announcedAs(post, PostStatus::Posted));
        const std::vector<testkit::StandInUpload> uploads = publishing_.uploads();
        ASSERT_EQ(uploaded + 1, uploads.size());
        const std::string& body = uploads.back().body;
        const boost::optional<PhotoSize> size =
            PostRules::photoSize(std::vector<unsigned char>(body.begin(), body.end()));
        ASSERT_TRUE(size);
        EXPECT_EQ(c.width, size->width);
        EXPECT_EQ(c.height, size->height);
        EXPECT_FALSE(PostRules::checkImageSize(size, c.type));
    }
}
