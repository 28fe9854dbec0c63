// The stored and refreshed post list of one user over a real context.db,
// fed by a scripted stage chain: the post set rows, the order of reports,
// what a failed fetch leaves, pausing, restarts and stopping; the site's
// posts with their thumbnails, also through the account's own proxy; and
// the façade's way to it.

#include "services/details/UserPostsImpl.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "accounts/details/AccountImpl.h"
#include "records/details/PhotoImpl.h"
#include "records/details/UserImpl.h"
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/http/HttpProxySettings.h>
#include <velquor/instagramcommunity/accounts/SearchAsyncBase.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/common/Settings.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/testkit/InstagramStandInMedia.h>
#include <velquor/testkit/ProxyDaemons.h>
#include <velquor/testkit/TempDir.h>
#include <velquor/testkit/Waiting.h>

#include "CoreTestSupport.h"
#include "StandInTestSupport.h"

using namespace velquor::instagramcommunity;
using namespace std::chrono;
using velquor::testkit::Recorder;

namespace
{

// A post's short code with its action. Being a plain pair it compares by code and then by action,
// which the whole-list comparisons and sorted() build on.
typedef std::pair<std::string, int> PostReport;

// The actions as int, the type of PostReport's second member, so expected lists can be written
// with these names and compared with what record() stored.
const int kStored = UserPosts::FromStorage;
const int kAdded = UserPosts::Added;
const int kUpdated = UserPosts::Updated;
const int kRemoved = UserPosts::Removed;

// One fetch: the posts by short code, then the final report's error.
struct Fetch
{
    // The default for the gate lets a test write just Fetch{{"A1"}, {}}. The empty second argument
    // is a default error_code, which means success.
    Fetch(std::vector<std::string> codes, boost::system::error_code end,
          std::shared_ptr<velquor::testkit::Gate> gate = nullptr)
        : codes(std::move(codes)), end(end), gate(std::move(gate))
    {
    }

    // Handed on in this order, so a test that expects reports of fetched posts can state their
    // exact sequence.
    std::vector<std::string> codes;
    boost::system::error_code end;
    // When set, posts are handed on only once it opens.
    std::shared_ptr<velquor::testkit::Gate> gate;
};

// The fetches in order; chains asked for beyond them cannot be built.
struct Script
{
    // Picked by the number of chains asked for so far, see loader(). It must be filled before the
    // loader starts, as nothing guards it against a change while chains are being built.
    std::vector<Fetch> fetches;
    // Times at which a chain was asked for, including requests that got none because the script
    // had run out.
    Recorder<steady_clock::time_point> built;
    // Times of the final reports, taken just before each is handed on.
    Recorder<steady_clock::time_point> finished;
};

// Answers on the engine's processing thread, one post per request.
class FedStage : public SearchAsyncBase
{
public:
    // Core and account are held weakly, so a stage that is still referenced somewhere keeps
    // neither of them alive.
    FedStage(const boost::shared_ptr<SearchServices>& core, const boost::shared_ptr<Account>& account,
             Fetch fetch, std::shared_ptr<Script> script)
        : core_(core), account_(account), fetch_(std::move(fetch)), script_(std::move(script))
    {
    }

protected:
    // Going back to 0 replays the same posts and the same final report.
    void restartImpl() override { next_ = 0; }
    // Queues one answer per call and says whether one is coming. With codes {"A1", "A2"} the first
    // two calls queue the posts, the third queues the final report with the scripted error, and a
    // fourth returns false because next_ is then 3, past the size of 2.
    bool continueProcessImpl(const Callback& callback) override
    {
        const boost::shared_ptr<SearchServices> core = core_.lock();
        if (!core || next_ > fetch_.codes.size())
            return false;
        if (next_ == fetch_.codes.size())
        {
            // Moves next_ past the size, which marks the final report as given; without this the
            // stage would go on ending forever.
            ++next_;
            const std::shared_ptr<Script> script = script_;
            const boost::system::error_code end = fetch_.end;
            // The task captures copies and not the stage itself, so it can still run after the
            // stage has been destroyed.
            core->executor().runProcessing(
                [callback, script, end]
                {
                    // Recorded before the callback, because the callback is what lets the loader
                    // plan its next fetch. The time measured from here to the next build can
                    // therefore not come out shorter than the loader's real wait.
                    script->finished.add(steady_clock::now());
                    callback(boost::shared_ptr<SearchResult>(), end, true);
                });
            return true;
        }
        velquor::instagram::InstagramElementDescription post;
        post.shortcode = fetch_.codes[next_++];
        // Derived from the short code, so the same code in a later fetch gives the same id, for
        // example "7A1" for "A1", and can be recognised as the same post.
        post.id = "7" + post.shortcode;
        post.ownerUserName = "me";
        post.ownerId = "100";
        const boost::shared_ptr<SearchResult> result =
            SearchResult::create(Photo::create(PhotoImpl::create(core, account_.lock(), post, true)));
        const std::shared_ptr<velquor::testkit::Gate> gate = fetch_.gate;
        core->executor().runProcessing(
            [callback, result, gate]
            {
                // Blocks the processing thread until the test opens the gate; the request itself
                // has already returned true by then.
                if (gate)
                    gate->wait();
                callback(result, boost::system::error_code(), false);
            });
        return true;
    }
    // The script alone decides what a stage does, so there is no state to save and no setting to
    // take over.
    void writeStateImpl(velquor::KeyValueMap&) const override {}
    void applySettingsImpl(const velquor::KeyValueMap&) override {}

private:
    boost::weak_ptr<SearchServices> core_;
    boost::weak_ptr<Account> account_;
    Fetch fetch_;
    std::shared_ptr<Script> script_;
    std::size_t next_ = 0;
};

// Joins a stored account, a scripted loader and a recorder of its reports. Tests fill a Script,
// build the façade with loader(), start it with record() and compare what waitReports() returns.
class UserPostsTest : public velquor::instagramcommunity::test::StandInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        // The object gets the id of the row just added, which ties it to the database. An account
        // made with boost::none has no such row, and StartingTwiceAndStartingAnUnstoredAccount
        // shows the difference.
        accountId_ = addAccount("me");
        account_ = Account::create(accountId_, "me");
    }

    void TearDown() override
    {
        // Set only by signedIn(), so it is null in the scripted tests. It is disposed of while the
        // base fixture is still standing.
        if (siteAccount_)
            siteAccount_->dispose();
        StandInTest::TearDown();
    }

    // A registered account with a session on the site.
    boost::shared_ptr<AccountImpl> signedIn(const std::string& name)
    {
        core_->setDisableActivityFeed(true);
        siteAccount_ = AccountImpl::create(core_, name);
        // Shared with the callback, so a late answer after the wait has timed out still finds a
        // living promise.
        auto done = std::make_shared<std::promise<void>>();
        siteAccount_->auth(site_.issueSession(name).id,
                           [done](const boost::shared_ptr<Account>&) { done->set_value(); });
        EXPECT_EQ(std::future_status::ready, done->get_future().wait_for(velquor::testkit::kDeadline));
        EXPECT_TRUE(core_->addAccount(siteAccount_));
        return siteAccount_;
    }

    // Sets the wait between the end of one fetch and the start of the next. The tests call it
    // before they build their loader.
    void shortenInterval(nanoseconds interval)
    {
        core_->setCoreSettings(test::ShortSettings::withPostsInterval(interval));
    }

    // Builds a façade over a loader whose chains come from the script. Without an account argument
    // it uses the stored one from SetUp().
    boost::shared_ptr<UserPosts> loader(const std::shared_ptr<Script>& script,
                                        boost::shared_ptr<Account> account = nullptr)
    {
        const UserPostsImpl::Stages stages =
            [script](const boost::shared_ptr<SearchServices>& core, const boost::shared_ptr<Account>& owner,
                     const std::string&) -> boost::shared_ptr<SearchAsyncBase>
        {
            // Read before the new entry is added, so the first chain gets index 0. Once the script
            // is used up null is returned, and the lists of reports stay finite even with a short
            // interval.
            const std::size_t n = script->built.values().size();
            script->built.add(steady_clock::now());
            if (n >= script->fetches.size())
                return nullptr;
            return boost::make_shared<FedStage>(core, owner, script->fetches[n], script);
        };
        const boost::shared_ptr<UserPostsImpl> impl =
            boost::make_shared<UserPostsImpl>(core_, account ? account : account_, "me", stages);
        // The fixture keeps a weak pointer only. The returned façade is then the test's sole hold
        // on the loader, and impl_.expired() can show whether dropping it was enough. A further
        // call to loader() replaces the pointer.
        impl_ = impl;
        return boost::make_shared<UserPosts>(impl);
    }

    UserPosts::Callback record()
    {
        // The callback holds the recorder and not the fixture, so it stays valid for as long as
        // the loader keeps it.
        const auto reports = reports_;
        return [reports](const boost::shared_ptr<Photo>& photo, UserPosts::Action action)
        { reports->add(PostReport(photo ? photo->code() : "<none>", action)); };
    }

    // Waits for n reports and then another 100 ms to see that no more follow. The count runs from
    // the last clear(), so a later call in the same test must include the earlier reports.
    // Failures do not stop the test; whatever has arrived is returned.
    std::vector<PostReport> waitReports(std::size_t n)
    {
        EXPECT_TRUE(reports_->waitForCount(n)) << reports_->values().size() << " reports";
        EXPECT_FALSE(reports_->waitForCount(n + 1, milliseconds(100))) << "more than " << n;
        return reports_->values();
    }

    // Counts the rows that tie a post to a set and not the Photo rows, so a removed post gives 0
    // although its photo is still stored.
    long long links(const std::string& code)
    {
        return std::stoll(value("SELECT COUNT(*) FROM UserPost JOIN Photo ON Photo.id = UserPost.photoId "
                                "WHERE Photo.instagramCode = '" +
                                code + "'"));
    }

    boost::shared_ptr<AccountImpl> siteAccount_;
    boost::uuids::uuid accountId_{};
    boost::shared_ptr<Account> account_;
    boost::weak_ptr<UserPostsImpl> impl_;
    std::shared_ptr<Recorder<PostReport>> reports_ = std::make_shared<Recorder<PostReport>>();
};

// For reports whose order a test does not want to fix, such as those from storage.
std::vector<PostReport> sorted(std::vector<PostReport> reports)
{
    std::sort(reports.begin(), reports.end());
    return reports;
}

} // namespace

TEST_F(UserPostsTest, FirstStartCreatesTheSetAndLaterStartsReportItFromStorage)
{
    auto script = std::make_shared<Script>();
    script->fetches = {Fetch{{"A1", "A2"}, {}}};
    {
        // The scope drops the façade before the second half of the test, so that the set is opened
        // again by a new loader.
        const boost::shared_ptr<UserPosts> posts = loader(script);
        posts->start(record());
        EXPECT_EQ((std::vector<PostReport>{{"A1", kAdded}, {"A2", kAdded}}), waitReports(2));
        ASSERT_TRUE(script->finished.waitForCount(1));
    }
    EXPECT_EQ(1, count("UserPosts"));
    EXPECT_EQ(1, count("UserPostsForAccount"));
    EXPECT_EQ(value("SELECT id FROM Account"), value("SELECT accountId FROM UserPostsForAccount"));
    EXPECT_EQ(value("SELECT accountId FROM UserPosts"), value("SELECT accountId FROM UserPostsForAccount"));
    EXPECT_EQ(value("SELECT id FROM UserPosts"), value("SELECT postsId FROM UserPostsForAccount"));
    // A set made for an account is reached through UserPostsForAccount and names no user.
    EXPECT_EQ("NULL", value("SELECT userId FROM UserPosts"));
    EXPECT_EQ(1, links("A1"));
    EXPECT_EQ(1, links("A2"));
    // The first loader has to be gone before the recorder is cleared, or one of its reports could
    // be counted with those of the second.
    EXPECT_TRUE(velquor::testkit::eventually([this] { return impl_.expired(); }));

    // A new start: the stored posts first, then the fetch finds them again.
    reports_->clear();
    script = std::make_shared<Script>();
    // The reverse of the first fetch, so the order of the updates shows that they follow the
    // fetch.
    script->fetches = {Fetch{{"A2", "A1"}, {}}};
    const boost::shared_ptr<UserPosts> posts = loader(script);
    posts->start(record());
    // Two stored reports and two updates. The first two are compared sorted, the last two in the
    // order of the fetch.
    const std::vector<PostReport> reports = waitReports(4);
    EXPECT_EQ((std::vector<PostReport>{{"A1", kStored}, {"A2", kStored}}),
              sorted(std::vector<PostReport>(reports.begin(), reports.begin() + 2)));
    EXPECT_EQ((std::vector<PostReport>{{"A2", kUpdated}, {"A1", kUpdated}}),
              std::vector<PostReport>(reports.begin() + 2, reports.end()));
    // The second start reuses the set and its links: still one set and two links, not two and
    // four.
    EXPECT_EQ(1, count("UserPosts"));
    EXPECT_EQ(1, count("UserPostsForAccount"));
    EXPECT_EQ(2, count("UserPost"));
}

TEST_F(UserPostsTest, APostMissingFromTheNextFetchIsRemovedAfterTheInterval)
{
    const milliseconds interval(200);
    shortenInterval(interval);
    auto script = std::make_shared<Script>();
    // The second fetch lacks B3. That makes three added, two updated and one removed, six reports
    // in all, with the removal after the updates because a post can be known to be missing only
    // when the fetch has ended.
    script->fetches = {Fetch{{"B1", "B2", "B3"}, {}}, Fetch{{"B1", "B2"}, {}}};
    const boost::shared_ptr<UserPosts> posts = loader(script);
    posts->start(record());
    EXPECT_EQ((std::vector<PostReport>{{"B1", kAdded},
                                       {"B2", kAdded},
                                       {"B3", kAdded},
                                       {"B1", kUpdated},
                                       {"B2", kUpdated},
                                       {"B3", kRemoved}}),
              waitReports(6));
    EXPECT_EQ(0, links("B3"));
    EXPECT_EQ(1, links("B1"));
    EXPECT_EQ(1, links("B2"));
    EXPECT_EQ("1", value("SELECT COUNT(*) FROM Photo WHERE instagramCode = 'B3'")) << "only the link goes";

    const std::vector<steady_clock::time_point> built = script->built.values();
    const std::vector<steady_clock::time_point> finished = script->finished.values();
    // Fatal checks, as the next comparison indexes both lists.
    ASSERT_GE(built.size(), 2u);
    ASSERT_GE(finished.size(), 1u);
    EXPECT_GE(built[1] - finished[0], interval);
}

TEST_F(UserPostsTest, AFailedFetchRemovesNothing)
{
    shortenInterval(milliseconds(50));
    auto script = std::make_shared<Script>();
    const boost::system::error_code failure =
        boost::system::errc::make_error_code(boost::system::errc::timed_out);
    // C2 is missing from the second and third fetch, but the second ends with an error. Its
    // removal may thus come only after the third: were the failed fetch to count, C2 would be
    // removed in fourth place, ahead of the last update of C1.
    script->fetches = {Fetch{{"C1", "C2"}, {}}, Fetch{{"C1"}, failure}, Fetch{{"C1"}, {}}};
    const boost::shared_ptr<UserPosts> posts = loader(script);
    posts->start(record());
    EXPECT_EQ((std::vector<PostReport>{
                  {"C1", kAdded}, {"C2", kAdded}, {"C1", kUpdated}, {"C1", kUpdated}, {"C2", kRemoved}}),
              waitReports(5));
    // Three finished fetches show that the loader went on after the error and that the removal
    // belongs to the third.
    EXPECT_GE(script->finished.values().size(), 3u);
    EXPECT_EQ(0, links("C2"));
    EXPECT_EQ(1, links("C1"));
}

TEST_F(UserPostsTest, APausedResultWaitsForResume)
{
    shortenInterval(milliseconds(100));
    auto script = std::make_shared<Script>();
    const auto held = std::make_shared<velquor::testkit::Gate>();
    // The gate holds back the second fetch's post. With an interval of 100 ms that fetch may begin
    // while waitReports() is still watching for extra reports, and without the gate its update
    // could arrive before the second pause.
    script->fetches = {Fetch{{"D1"}, {}, nullptr}, Fetch{{"D1"}, {}, held}};
    const boost::shared_ptr<UserPosts> posts = loader(script);
    // Pausing before the start does not keep the chain from being built; it holds back the report
    // of the fetched post.
    posts->pause();
    posts->start(record());
    ASSERT_TRUE(script->built.waitForCount(1));
    EXPECT_FALSE(reports_->waitForCount(1, milliseconds(300)));
    posts->resume();
    EXPECT_EQ((std::vector<PostReport>{{"D1", kAdded}}), waitReports(1));
    ASSERT_TRUE(script->finished.waitForCount(1));

    // Paused between fetches: the next fetch's first result waits.
    ASSERT_TRUE(script->built.waitForCount(2));
    // The pause has to come before the gate opens, otherwise the post could be reported before the
    // loader is paused.
    posts->pause();
    held->open();
    // The count includes the report of D1 from the first fetch, so 2 here stands for one new
    // report.
    EXPECT_FALSE(reports_->waitForCount(2, milliseconds(300)));
    posts->resume();
    EXPECT_EQ((std::vector<PostReport>{{"D1", kAdded}, {"D1", kUpdated}}), waitReports(2));
}

TEST_F(UserPostsTest, ResumeKeepsAWaitingRestart)
{
    shortenInterval(milliseconds(300));
    auto script = std::make_shared<Script>();
    script->fetches = {Fetch{{"E1"}, {}}, Fetch{{"E1"}, {}}};
    const boost::shared_ptr<UserPosts> posts = loader(script);
    posts->start(record());
    ASSERT_TRUE(script->finished.waitForCount(1));
    // Nothing is being fetched at this point, just the 300 ms wait is running. Pausing and
    // resuming must not lose it, or the second fetch and its update would never come.
    posts->pause();
    posts->resume();
    EXPECT_EQ((std::vector<PostReport>{{"E1", kAdded}, {"E1", kUpdated}}), waitReports(2));
}

TEST_F(UserPostsTest, StartingTwiceAndStartingAnUnstoredAccount)
{
    auto script = std::make_shared<Script>();
    script->fetches = {Fetch{{"F1"}, {}}};
    const boost::shared_ptr<UserPosts> posts = loader(script);
    posts->start(record());
    // The refused second start must leave the first one running, which the report of F1 afterwards
    // confirms.
    try
    {
        posts->start(record());
        ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ("Already started", e.what());
    }
    EXPECT_EQ((std::vector<PostReport>{{"F1", kAdded}}), waitReports(1));

    // Nothing is fetched for an account without a row, and it may start again.
    auto none = std::make_shared<Script>();
    // Same name as the stored account but no id, so the missing row is the only difference.
    const boost::shared_ptr<Account> bare = Account::create(boost::none, "me");
    const boost::shared_ptr<UserPosts> unstored = loader(none, bare);
    unstored->start(record());
    // The first start ends by itself, but not necessarily before start() returns. Until then
    // another start throws, so it is retried until one is accepted.
    EXPECT_TRUE(velquor::testkit::eventually(
        [&]
        {
            try
            {
                unstored->start(record());
                return true;
            }
            catch (const std::runtime_error&)
            {
                return false;
            }
        }));
    EXPECT_TRUE(none->built.values().empty());
    // The one set is that of the stored account; the unstored one added none.
    EXPECT_EQ(1, count("UserPosts"));
}

// Covers two states in which something could still hold the loader: waiting for the next fetch,
// and holding a result while paused. In both, dropping the façade must be enough to free it.
TEST_F(UserPostsTest, DroppingTheFacadeLetsTheLoaderGo)
{
    auto script = std::make_shared<Script>();
    script->fetches = {Fetch{{"G1"}, {}}};
    // Waiting for the hourly restart.
    {
        const boost::shared_ptr<UserPosts> posts = loader(script);
        posts->start(record());
        ASSERT_TRUE(script->finished.waitForCount(1));
    }
    EXPECT_TRUE(velquor::testkit::eventually([this] { return impl_.expired(); }));

    // Parked at a result.
    auto parked = std::make_shared<Script>();
    parked->fetches = {Fetch{{"G1", "G2"}, {}}};
    // G1 is now stored from the first part, so the new loader reports it once from storage. The
    // count has to start from zero for that.
    reports_->clear();
    {
        const boost::shared_ptr<UserPosts> posts = loader(parked);
        posts->pause();
        posts->start(record());
        ASSERT_TRUE(parked->built.waitForCount(1));
        // The stored post is reported although the loader is paused; the pause holds back just the
        // fetched ones.
        EXPECT_EQ((std::vector<PostReport>{{"G1", kStored}}), waitReports(1));
    }
    EXPECT_TRUE(velquor::testkit::eventually([this] { return impl_.expired(); }));
    // Letting go of the loader must not release the parked result, so neither an update of G1 nor
    // the addition of G2 appears.
    EXPECT_EQ(1u, reports_->values().size());
}

TEST_F(UserPostsTest, TheSitesPostsArriveWithTheirThumbnailsAndAreStored)
{
    velquor::testkit::InstagramStandInMedia media(profiles_);
    velquor::testkit::StandInUser nina("nina");
    nina.posts = 4;
    site_.addUser(nina);
    // Uses the real stages in place of scripted ones, and the account differs from the user whose
    // posts are listed.
    const boost::shared_ptr<UserPosts> posts = UserPostsImpl::create(core_, signedIn("owner"), "nina");
    posts->start(record());
    const std::vector<PostReport> reports = waitReports(4);
    for (const PostReport& report : reports)
        EXPECT_EQ(kAdded, report.second) << report.first;
    EXPECT_EQ(4, count("UserPost"));
    // The join drops photos without a media row and the condition those without a path, so 4 means
    // that each of the four posts has a stored thumbnail.
    EXPECT_EQ("4", value("SELECT COUNT(*) FROM Photo JOIN DownloadedMedia ON DownloadedMedia.id = "
                         "Photo.downloadedThumbnailId WHERE DownloadedMedia.path <> ''"));
    // One picture request per post, with none repeated.
    EXPECT_EQ(4u, media.requests());
}

// The account's own proxy carries its pictures too: with the engine's
// default proxy refusing every connection, each post still arrives with its
// thumbnail on disk, fetched through the account's tinyproxy.
TEST_F(UserPostsTest, ThumbnailsComeThroughTheAccountsOwnProxy)
{
    velquor::testkit::InstagramStandInMedia media(profiles_);
    velquor::testkit::StandInUser nina("nina");
    nina.posts = 4;
    site_.addUser(nina);
    const boost::shared_ptr<AccountImpl> owner = signedIn("owner");
    velquor::testkit::Tinyproxy own;
    // Both proxies are set after signedIn() has returned, so signing in does not depend on them.
    owner->connectionSettings()->setProxy(own.settings());
    velquor::http::HttpProxySettings dead = own.settings();
    // The same settings with another port, a free one on which nothing listens, so a connection
    // through the default proxy is refused.
    dead.port = std::to_string(velquor::testkit::freeLoopbackPort());
    core_->getHttpContext().connectionSettings()->setProxy(dead);

    // Keeps the photos themselves, as the thumbnail paths are needed later and record() would keep
    // just code and action.
    const auto photos = std::make_shared<Recorder<boost::shared_ptr<Photo>>>();
    const boost::shared_ptr<UserPosts> posts = UserPostsImpl::create(core_, owner, "nina");
    posts->start(
        [photos](const boost::shared_ptr<Photo>& photo, UserPosts::Action action)
        {
            EXPECT_EQ(kAdded, action);
            photos->add(photo);
        });
    ASSERT_TRUE(photos->waitForCount(4));
    for (const boost::shared_ptr<Photo>& photo : photos->values())
    {
        EXPECT_FALSE(photo->thumbnailPath().empty()) << photo->code();
        // The path is held as UTF-8, so it is converted explicitly and not read in the platform's
        // own narrow encoding.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::u8path(photo->thumbnailPath())))
            << photo->thumbnailPath();
    }
    EXPECT_EQ(4u, media.requests());
    const std::string pictures = profiles_.pictureConnectTo();
    // Takes what follows the last colon, the port: a value ending in ":8080" gives "8080". Finding
    // it in the proxy's log shows that the pictures went this way.
    EXPECT_TRUE(own.waitForLog(pictures.substr(pictures.rfind(':') + 1))) << own.log();
}

TEST(UserPostsFacade, OnlyAnAccountWithItsOwnUserHasPosts)
{
    // Gives the account a user without signing in, by overriding user(). It has no id either, so
    // having a user is what sets it apart from the bare accounts.
    class WithUser : public Account
    {
    public:
        explicit WithUser(boost::shared_ptr<User> user) : Account(boost::none, "own"), user_(std::move(user))
        {
        }
        boost::shared_ptr<User> user() const override { return user_; }

    private:
        boost::shared_ptr<User> user_;
    };

    // Declared before the context and therefore destroyed after it, so the directory outlives the
    // engine that works in it.
    velquor::testkit::TempDir dir{"velquor-userposts"};
    std::filesystem::create_directories(dir.file("data"));
    Settings settings;
    settings.dbFile(dir.file("context.db")).tempPath(dir.file("data")).logName("engine");
    ApplicationContext context(settings);
    // No account and an account without a user both give an empty pointer, not an exception.
    EXPECT_FALSE(context.userPosts(nullptr));
    EXPECT_FALSE(context.userPosts(Account::create(boost::none, "bare")));
    const boost::shared_ptr<Core> core = context.getPrivate();
    // Needed just to build the user record; the account under test is the one that returns this
    // user.
    const boost::shared_ptr<Account> bare = Account::create(boost::none, "own");
    const boost::shared_ptr<Account> own =
        boost::make_shared<WithUser>(User::create(UserImpl::create(core, bare, "own")));
    // Checks that a façade is handed out; it is not started, so nothing is fetched.
    EXPECT_TRUE(context.userPosts(own));
}
