// The stages of a user's post listing: the post source over the site
// stand-in, its pacing wrapper, the result filter and the thumbnail stage,
// alone over a scripted stage and chained as the feed preview chains them,
// with a registered, logged-in account on a real Core and context.db.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <nlohmann/json.hpp>

#include "accounts/details/AccountImpl.h"
#include "records/details/PhotoImpl.h"
#include "records/details/UserImpl.h"
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/http/HttpErrors.h>
#include <velquor/instagram/Descriptions.h>
#include <velquor/instagram/InternalSettigns.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/accounts/UsersListInternal.h>
#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/Place.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/instagramcommunity/services/search/SearchAsyncClassificator.h>
#include <velquor/instagramcommunity/services/search/SearchAsyncDownloadThumbnail.h>
#include <velquor/instagramcommunity/services/search/SearchAsyncFilter.h>
#include <velquor/instagramcommunity/services/search/SearchAsyncModerate.h>
#include <velquor/instagramcommunity/services/search/SearchPhotosAsync.h>
#include <velquor/instagramcommunity/services/search/SearchPhotosAsyncModerate.h>
#include <velquor/instagramcommunity/services/search/SearchTaskAsync.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/InstagramStandInMedia.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/Waiting.h>

#include "CoreTestSupport.h"
#include "StageTestSupport.h"
#include "StandInTestSupport.h"

using namespace velquor::instagramcommunity;
namespace testkit = velquor::testkit;
namespace instagram = velquor::instagram;
using boost::system::error_code;
using velquor::KeyValueMap;

namespace
{

using test::kPassword;
// The clock's epoch, passed as the time limit where a test expects the whole listing.
// APageOfOlderPostsEndsTheSearch passes a real moment instead and shows the limit cutting the
// listing short.
const std::chrono::system_clock::time_point kNoLimit{};

// One report of a stage.
struct Report
{
    // An empty but non-null result gives "" here, so "<null>", "" and an identity such as
    // "nina-post." stay three different outcomes. The tests below tell a filtered-out result, a
    // pause or an end apart by this field.
    std::string id; // the result's identity; "<null>" for a null result
    error_code error;
    bool final = false;
    // Kept besides the id so that a test can look at the photo or user after the run, for example
    // at the thumbnail path it had when the stage was done with it.
    boost::shared_ptr<SearchResult> result;
};

// Asks the stage again after each answer and collects the answers, stopping with the final one or
// once `most` have come. Passing 1 leaves the stage in the middle of its work, which many tests
// need in order to look at its state or restart it. The default is far above the longest run here,
// 63 reports.
std::vector<Report> drive(velquor::AsyncContext& engine, SearchAsyncBase& stage, std::size_t most = 1000)
{
    return test::driveStage<Report>(
        engine, stage,
        [](const boost::shared_ptr<SearchResult>& result, const error_code& error, bool final) {
            // The null check has to come before id(): filtered-out results and some failures
            // arrive as null pointers.
            return Report{result ? result->id() : "<null>", error, final, result};
        },
        most);
}

// The scripted stage's position as the stage above writes it.
std::string scriptedPosition(const SearchAsyncBase& stage)
{
    // The request for state travels down through the stage to the scripted one, which writes how
    // many steps it has gone through. What comes back is thus the position the upper stage lets
    // out, and that may lag behind the scripted stage's own while downloads run.
    KeyValueMap state;
    stage.writeState(state);
    return state.get("scripted.next");
}

// Counts the reports that carry a real result. A null pointer and an empty result both count as
// nothing, so a full listing of 60 posts gives 61 reports and 60 results, the last report being
// the empty end.
std::size_t resultsIn(const std::vector<Report>& reports)
{
    std::size_t n = 0;
    // The pointer is tested first, so empty() is not called through a null result.
    for (const Report& r : reports)
        n += r.result && !r.result->empty() ? 1 : 0;
    return n;
}

// In these tests value 1 answers a query that cannot be searched for, and value 4 answers work for
// an account that has been disposed of.
error_code general(int value)
{
    return error_code(value, getGeneralErrorCategory());
}

// A code with value 0 in this category still converts to false, like any boost error_code of value
// 0. PacingPassesFinalErrorsAndZeroValuesAtOnce relies on that difference between having a
// category and being an error.
error_code instagramError(int value)
{
    return error_code(value, getInstagramErrorCategory());
}

// Wraps an HTTP status as an error. Equality of error codes compares value and category, so an
// expected httpStatus(404) does not match a 404 reported in another category.
error_code httpStatus(int status)
{
    return error_code(status, velquor::http::get_http_error_category());
}

using test::ScriptedStage;

// Threads started by a test's stages, joined by the test itself: a stage
// may well be let go on one of them.
class Threads
{
public:
    // Destroying a std::thread that is still joinable terminates the process, so whatever is left
    // when a test returns early is joined here.
    ~Threads() { joinAll(); }
    // May be called from any thread, including one that this object is running: an answer given on
    // such a thread makes the chain ask again, and that request starts the next thread.
    void start(std::function<void()> work)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        threads_.emplace_back(std::move(work));
    }
    // Also those started meanwhile by the ones being joined.
    void joinAll()
    {
        // One pass is not enough, since a thread being joined can start another before it ends.
        // The loop returns when a pass finds the list empty, that is, when the threads joined last
        // have left no successors.
        for (;;)
        {
            // The list is taken out under the lock and joined without it. Joining while holding
            // mutex_ would deadlock with a joined thread that is itself waiting for the lock in
            // start().
            std::vector<std::thread> started;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                started.swap(threads_);
            }
            if (started.empty())
                return;
            for (std::thread& t : started)
                t.join();
        }
    }

private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

// A stage below that answers every request from a thread of its own after
// a pause of up to `most`, the way replies and refreshes come back; every
// fourth answer is a failure the pacing stage retries.
class AnyThreadStage : public SearchAsyncBase
{
public:
    // `threads` is kept by reference, so it must outlive the stage. The test declares it before
    // the chain for that reason.
    AnyThreadStage(std::vector<boost::shared_ptr<SearchResult>> results, std::chrono::microseconds most,
                   Threads& threads)
        : results_(std::move(results)), most_(most), threads_(threads)
    {
    }

protected:
    void restartImpl() override { next_ = 0; }
    // Returns true before the answer exists; the callback comes later from a new thread. The lock
    // covers next_ and random_, because requests arrive from whichever thread gave the previous
    // answer.
    bool continueProcessImpl(const Callback& callback) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::size_t index = next_++;
        // The index wraps around, so this stage has no end of its own: with 60 results, request 60
        // gets result 0 again. A chain over it runs until somebody stops asking.
        const auto result = results_[index % results_.size()];
        // The modulus is one more than the limit so that the limit itself can come up: with 500
        // microseconds the remainder by 501 lies between 0 and 500.
        const auto pause = std::chrono::microseconds(random_() % (most_.count() + 1));
        // Requests 3, 7, 11 and so on fail, without being final, so a pacing stage above has
        // something to repeat. The result at that index is passed over: the retry takes the next
        // index, not the same one.
        const error_code error = index % 4 == 3 ? httpStatus(500) : error_code();
        // Everything is captured by value and `this` is not captured, since the thread may still
        // be sleeping when the stage is let go.
        threads_.start(
            [callback, result, pause, error]
            {
                // The stand-in reply's own delay, part of the scenario.
                std::this_thread::sleep_for(pause);
                callback(error ? boost::shared_ptr<SearchResult>() : result, error, false);
            });
        // True means the request was accepted and its answer will come through the callback.
        return true;
    }
    void writeStateImpl(KeyValueMap&) const override {}
    void applySettingsImpl(const KeyValueMap&) override {}

private:
    std::mutex mutex_;
    std::vector<boost::shared_ptr<SearchResult>> results_;
    std::chrono::microseconds most_;
    // Not owned; joined by the test, not by this stage, because the last reference to the stage
    // may be dropped on one of these very threads, and a thread cannot join itself.
    Threads& threads_;
    std::size_t next_ = 0;
    // A fixed seed gives the same sequence of pauses on each run. The interleaving of the threads
    // still varies.
    std::minstd_rand random_{47};
};

// The moderate unit shortened, so retries run in milliseconds; the other
// values are the engine's own defaults.
std::unique_ptr<CoreSettings> fastSettings(std::chrono::milliseconds unit)
{
    // Retry delays are multiples of this unit, so it sets the time scale of a whole test: 20 ms
    // gives waits of 20, 40 and 60 ms for three refusals in a row.
    return test::ShortSettings::withUnit(unit, std::make_unique<CoreSettingsBase>());
}

// Base of the tests that need an engine. Each test starts with "anna" logged in and registered,
// and with "nina" on the site having 60 posts, a number chosen to need more than one page of the
// listing.
class SearchStages : public test::StandInTest
{
protected:
    void SetUp() override
    {
        // The base comes first because the lines after it use core_; TearDown goes the other way
        // round.
        StandInTest::SetUp();
        core_->setDisableActivityFeed(true);
        account_ = loggedInAccount(login_, "anna", kPassword);
        // A fatal failure in SetUp makes the test body be skipped, but TearDown still runs, which
        // is why TearDown checks account_ for null.
        ASSERT_TRUE(account_);
        ASSERT_TRUE(core_->addAccount(account_));

        testkit::StandInUser nina("nina");
        nina.posts = 60;
        site_.addUser(nina);
        // The id comes from the site after the user is added. It is needed to work out post codes
        // with postCode() and to recognise the id in the posts queries.
        ninaId_ = site_.user("nina")->id;
    }

    void TearDown() override
    {
        // The account is disposed of before the base takes down the rest. It is null when SetUp
        // stopped before the login was done.
        if (account_)
            account_->dispose();
        StandInTest::TearDown();
    }

    // Shorthand for a stage that answers request n with step n. A step holds the result, the
    // error, whether it is final and, optionally, a gate that holds the answer back until opened.
    // The stage counts its requests in `asked` and its restarts in `restarts`, the main evidence
    // in the tests that follow.
    boost::shared_ptr<ScriptedStage> scripted(std::vector<ScriptedStage::Step> steps)
    {
        return boost::make_shared<ScriptedStage>(core_, std::move(steps));
    }

    // A thumbnail stage over a scripted stage that answers a photo, then an
    // empty answer held until `held` opens, then the end.
    struct HeldChain
    {
        // Shared between the test and the scripted step waiting on it, so it stays alive for
        // whichever of them lets go last.
        std::shared_ptr<testkit::Gate> held = std::make_shared<testkit::Gate>();
        boost::shared_ptr<ScriptedStage> inner;
        boost::shared_ptr<SearchAsyncDownloadThumbnail> stage;
    };
    // Sets up the moment two tests need: the photo is answered at once and its download starts,
    // the thumbnail stage asks ahead, and that second request hangs on the gate. The test can then
    // act at leisure and open the gate when it has seen enough.
    HeldChain photoThenHeld(const std::string& code, const std::string& file)
    {
        HeldChain chain;
        const auto photo = post(code, testkit::InstagramStandInMedia::url(file));
        chain.inner = scripted({{SearchResult::create(photo), {}, false},
                                {SearchResult::create(), {}, false, chain.held},
                                {SearchResult::create(), {}, true}});
        chain.stage = SearchAsyncDownloadThumbnail::create(core_, account_, chain.inner);
        return chain;
    }

    std::string postCode(const std::string& subject, std::size_t index,
                         testkit::GraphList list = testkit::GraphList::UserPosts) const
    {
        return "P" + testkit::InstagramStandIn::itemId(list, subject, index);
    }

    // Requests of the site whose path is `path`.
    std::vector<testkit::RecordedRequest> requestsTo(const std::string& path)
    {
        // Collects copies of what the server has recorded since its last clearRequests(). Tests
        // that compare counts either clear first or allow for earlier requests.
        std::vector<testkit::RecordedRequest> found;
        for (const auto& request : site_.server().requests())
            if (request.path() == path)
                found.push_back(request);
        return found;
    }

    // The decoded GraphQL variables of each posts query sent so far.
    std::vector<nlohmann::json> graphVariables()
    {
        // One JSON object per posts query, in the order sent, so index 0 is the first page asked
        // for. A query without variables reads as {}, which lets contains() answer false where
        // parsing nothing would throw.
        std::vector<nlohmann::json> out;
        for (const auto& request : requestsTo("/graphql/query/"))
            out.push_back(
                nlohmann::json::parse(testkit::queryParameter(request.query(), "variables").value_or("{}")));
        return out;
    }

    // Builds a photo from a description alone, without a request to the site. It names an owner by
    // default, because the result filter reads the page of a post whose owner is not known, and
    // that would add requests to tests that count them.
    boost::shared_ptr<Photo> post(const std::string& code, const std::string& thumbnailUrl,
                                  const std::string& ownerName = "olga", const std::string& ownerId = "5001")
    {
        instagram::InstagramElementDescription description;
        description.shortcode = code;
        // The hash only serves to give different codes different ids. Its value depends on the
        // standard library, so tests identify posts by code and not by this id.
        description.id = "9" + std::to_string(std::hash<std::string>()(code) % 100000);
        description.thumbnailUrl = thumbnailUrl;
        description.ownerUserName = ownerName;
        description.ownerId = ownerId;
        return Photo::create(PhotoImpl::create(core_, account_, description, false));
    }

    // Walks the subfolders too, since photoPath() decides on a folder from the file name. Folders
    // themselves are left out, so an empty list means that no download left a file behind, not
    // that the tree is bare. The iterator throws when the photo folder itself does not exist.
    std::vector<std::filesystem::path> photoFiles() const
    {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path("data") + "/photos"))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        return files;
    }

    // Both helpers attach to members of the base class, which are constructed earlier, so the
    // login and the media host are in place by the time SetUp logs the account in.
    testkit::InstagramStandInLogin login_{site_};
    testkit::InstagramStandInMedia media_{profiles_};
    // Null until SetUp has logged in; released from its work in TearDown.
    boost::shared_ptr<AccountImpl> account_;
    std::string ninaId_;
};

// --- post source ---------------------------------------------------------------------

TEST_F(SearchStages, PostsOfAUserComePageByPageAfterTheFrontAndProfilePages)
{
    // Drops the requests made by the login in SetUp, which would spoil the counts of front and
    // profile pages below.
    site_.server().clearRequests();
    const auto source = SearchPhotosAsync::create(core_, account_, "nina", kNoLimit, {});
    const auto reports = drive(*core_, *source);

    // 60 posts and one more report for the end, which carries an empty result and no error.
    ASSERT_EQ(61u, reports.size());
    for (std::size_t i = 0; i < 60; ++i)
    {
        EXPECT_EQ(postCode(ninaId_, i) + ".", reports[i].id) << i;
        EXPECT_FALSE(reports[i].error);
        EXPECT_FALSE(reports[i].final);
        // The owner comes with the post, so a stage above can look at the user's name without
        // reading another page.
        const auto owner = reports[i].result->photo()->user();
        ASSERT_TRUE(owner);
        EXPECT_EQ("nina", owner->userName());
    }
    EXPECT_TRUE(reports.back().final);
    EXPECT_FALSE(reports.back().error);
    EXPECT_TRUE(reports.back().result && reports.back().result->empty());
    // After the final answer the source takes no more requests; the false return says that the
    // callback will not be called.
    EXPECT_FALSE(source->continueProcess([](auto&&...) {}));

    const auto all = site_.server().requests();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(1u, requestsTo("/").size());
    EXPECT_EQ(1u, requestsTo("/nina/").size());
    const int pageSize = core_->getInternalSettings()->getUserPostsPageSize();
    const auto variables = graphVariables();
    // Guards the checks on variables[1]: with a page size of 60 or more there would be a single
    // query and no second page to look at.
    ASSERT_LT(pageSize, 60);
    // Division rounded up. Were the page size 12, this would be (60 + 11) / 12 = 5 queries; with
    // 50 it would be 109 / 50 = 2. Reading the size from the settings keeps the test right when
    // that setting changes.
    ASSERT_EQ(static_cast<std::size_t>((60 + pageSize - 1) / pageSize), variables.size());
    EXPECT_EQ(ninaId_, variables[0]["id"]);
    // The first query has no cursor; the following one names the place to go on from.
    EXPECT_FALSE(variables[0].contains("after"));
    EXPECT_TRUE(variables[1].contains("after"));

    KeyValueMap state;
    source->writeState(state);
    // The stored position is the id of the oldest post handed out, index 59 of 60. A search
    // created with this state goes on after it, as AStoredCursorIsAskedForFirstUntilRestart shows.
    EXPECT_EQ(testkit::InstagramStandIn::itemId(testkit::GraphList::UserPosts, ninaId_, 59),
              state.get(SearchPhotosAsync::kLastIdKey));
}

// Checks the two ways to create a search, without running any. The short form reads the kind from
// the query's prefix; the long form takes user, hashtags and place apart. There a user name wins
// over a place, and a place wins over hashtags.
TEST_F(SearchStages, QueryFormsDecideTheKindOfSearch)
{
    using instagram::SearchPhotosType;
    struct Case
    {
        boost::shared_ptr<SearchPhotosAsync> source;
        SearchPhotosType type;
        std::string query;
        std::set<std::string> hashtags;
        std::string placeId;
    };
    instagram::SimpleLocation lake;
    lake.id = "777";
    lake.name = "Lake";
    // The expected values show the finer rules: the "loc:" prefix is matched in any case while a
    // tag keeps its own, blanks and empty items vanish from a hashtag list, and with neither user
    // nor place the first hashtag becomes the query and the others are dropped, so "#first,
    // second" leaves just "first".
    const std::vector<Case> cases = {
        {SearchPhotosAsync::create(core_, account_, "LoC:123", kNoLimit, {}),
         SearchPhotosType::Location,
         "123",
         {},
         "123"},
        {SearchPhotosAsync::create(core_, account_, "#Sun", kNoLimit, {}),
         SearchPhotosType::Tag,
         "Sun",
         {"Sun"},
         ""},
        {SearchPhotosAsync::create(core_, account_, "nina", kNoLimit, {}),
         SearchPhotosType::User,
         "nina",
         {},
         ""},
        {SearchPhotosAsync::create(core_, account_, "nina", " #a ,, #b\t,", lake, kNoLimit, {}),
         SearchPhotosType::User,
         "nina",
         {"a", "b"},
         "777"},
        {SearchPhotosAsync::create(core_, account_, "", "x", lake, kNoLimit, {}),
         SearchPhotosType::Location,
         "777",
         {"x"},
         "777"},
        {SearchPhotosAsync::create(core_, account_, "", "#first, second", instagram::SimpleLocation(),
                                   kNoLimit, {}),
         SearchPhotosType::Tag,
         "first",
         {"first"},
         ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        EXPECT_EQ(c.type, c.source->type()) << i;
        EXPECT_EQ(c.query, c.source->query()) << i;
        EXPECT_EQ(c.hashtags, c.source->hashtags()) << i;
        // The place is filled in for a user search as well, where it narrows the posts and does
        // not choose them; for a "loc:" query it is taken from the query itself.
        EXPECT_EQ(c.placeId, c.source->location().id) << i;
    }
    EXPECT_EQ((std::vector<std::string>{"a", "b c", "d"}),
              SearchPhotosAsync::parseHashtags("#a,,, b c ,#d#,\n"));
}

// Each query here is refused before anything is sent. A prefix with nothing after it names no tag
// or place, and the last two contain characters that would change the address of the profile page
// they are put into.
TEST_F(SearchStages, EmptyAndInvalidQueriesEndAtTheFirstStep)
{
    site_.server().clearRequests();
    for (const std::string query : {"loc:", "#", "", "../accounts/edit", "nina?x=1"})
    {
        const auto source = SearchPhotosAsync::create(core_, account_, query, kNoLimit, {});
        const auto reports = drive(*core_, *source);
        // The refusal comes as one final answer with an error and not as a false return, so a
        // caller learns of it the same way as of any other end.
        ASSERT_EQ(1u, reports.size()) << query;
        EXPECT_TRUE(reports[0].final) << query;
        EXPECT_EQ(general(1), reports[0].error) << query;
    }
    // Together with the clearing above, this shows that the check happens before the front page is
    // read.
    EXPECT_TRUE(site_.server().requests().empty());
    EXPECT_EQ(5u, logLines(2, "SearchPhotosAsync").size());
}

TEST_F(SearchStages, APageOfOlderPostsEndsTheSearch)
{
    // Posts are a minute apart, newest first.
    auto first = drive(*core_, *SearchPhotosAsync::create(core_, account_, "nina", kNoLimit, {}), 1);
    ASSERT_EQ(1u, first.size());
    // Seconds since the epoch. The limit is derived from the newest post, not from the current
    // time, so the expected count does not depend on how long the test takes to get here.
    const std::int64_t newest = *first[0].result->photo()->timestamp();
    site_.server().clearRequests();

    // Four minutes before the newest post. With posts a minute apart, those 0, 1, 2, 3 and 4
    // minutes older lie at or after the limit: five results, because the limit itself is included,
    // and the end makes six reports.
    const auto limit = std::chrono::system_clock::time_point(std::chrono::seconds(newest - 4 * 60));
    const auto reports = drive(*core_, *SearchPhotosAsync::create(core_, account_, "nina", limit, {}));
    ASSERT_EQ(6u, reports.size());
    EXPECT_EQ(5u, resultsIn(reports));
    EXPECT_TRUE(reports.back().final);
    EXPECT_FALSE(reports.back().error);
    // The first page still had recent posts, so the second was read.
    EXPECT_EQ(2u, graphVariables().size());
}

// Two private profiles: one neither followed nor owned, which ends the search with an error, and
// the account's own, which is read like a public one.
TEST_F(SearchStages, PrivateProfilesAreReadOnlyWhenFollowedOrOwn)
{
    testkit::StandInUser hidden("hidden");
    hidden.isPrivate = true;
    hidden.posts = 3;
    site_.addUser(hidden);
    auto reports = drive(*core_, *SearchPhotosAsync::create(core_, account_, "hidden", kNoLimit, {}));
    ASSERT_EQ(1u, reports.size());
    EXPECT_TRUE(reports[0].final);
    EXPECT_EQ(instagramError(1), reports[0].error);
    // The decision is taken from the profile page; no posts query goes out for a profile that may
    // not be read.
    EXPECT_TRUE(graphVariables().empty());

    ASSERT_TRUE(site_.user("anna"));
    // A copy of the logged-in user, so that the name and the other data stay the same and only
    // privacy and the number of posts differ when it is added again.
    testkit::StandInUser own = *site_.user("anna");
    own.isPrivate = true;
    own.posts = 3;
    site_.addUser(own);
    reports = drive(*core_, *SearchPhotosAsync::create(core_, account_, "anna", kNoLimit, {}));
    EXPECT_EQ(3u, resultsIn(reports));
    EXPECT_FALSE(reports.back().error);
}

// Draws the line between failures that end a search and those that do not. A failing profile page
// is the end, as there is nothing to list without it. A refused posts query is reported as not
// final, and the source stays on the same page.
TEST_F(SearchStages, SiteFailuresEndTheSearchOrAreAskedAgain)
{
    // An unknown user: the profile page is a 404.
    auto reports = drive(*core_, *SearchPhotosAsync::create(core_, account_, "ghost", kNoLimit, {}));
    ASSERT_EQ(1u, reports.size());
    EXPECT_TRUE(reports[0].final);
    EXPECT_EQ(httpStatus(404), reports[0].error);

    // The last argument is the number of requests that fail; later searches for the same user get
    // the page again.
    site_.setFault("GET", "/nina/", testkit::RouteFault::ServerError, 1);
    reports = drive(*core_, *SearchPhotosAsync::create(core_, account_, "nina", kNoLimit, {}));
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(httpStatus(500), reports[0].error);

    // Too many requests: told, and the same page asked for at the next step.
    site_.server().clearRequests();
    site_.setFault("GET", "/graphql/query/", testkit::RouteFault::TooManyRequests, 2);
    reports = drive(*core_, *SearchPhotosAsync::create(core_, account_, "nina", kNoLimit, {}));
    // Two refusals, 60 posts and the end: 2 + 60 + 1. No post is lost or doubled by the repeated
    // page.
    ASSERT_EQ(63u, reports.size());
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(httpStatus(429), reports[i].error);
        EXPECT_FALSE(reports[i].final);
    }
    EXPECT_EQ(60u, resultsIn(reports));
    EXPECT_FALSE(reports.back().error);
    const auto variables = graphVariables();
    ASSERT_GE(variables.size(), 3u);
    // Queries 0 and 1 were refused and query 2 succeeded. Equal variables show that it asked for
    // the very same page.
    EXPECT_EQ(variables[0], variables[2]);
}

TEST_F(SearchStages, BlackListedOwnersAreSkippedUnlessIgnored)
{
    // The context is held weakly by whoever asks for it and has to be locked; the pointer is kept
    // for as long as its black list is used.
    const auto context = core_->accountContext(account_).lock();
    ASSERT_TRUE(context && context->blackList());
    // The user is entered under both name and id, as the site knows them.
    ASSERT_TRUE(test::addToList(*context->blackList(), User::create(core_, account_, "nina", ninaId_)));

    auto source = SearchPhotosAsync::create(core_, account_, "nina", kNoLimit, {});
    auto reports = drive(*core_, *source);
    // Skipping the owner of a user listing leaves nothing to show, so the search ends at once,
    // empty and without an error. A caller cannot tell it from a user without posts.
    ASSERT_EQ(1u, reports.size());
    EXPECT_TRUE(reports[0].final);
    EXPECT_FALSE(reports[0].error);

    // A search that has reached its end takes no more requests, so the setting is tried on a new
    // one, and before its first step.
    source = SearchPhotosAsync::create(core_, account_, "nina", kNoLimit, {});
    KeyValueMap settings;
    settings.set(SearchPhotosAsync::kIgnoreBlackList, "1");
    source->applySettings(settings);
    EXPECT_EQ(60u, resultsIn(drive(*core_, *source)));

    settings.set(SearchPhotosAsync::kIgnoreBlackList, "yes");
    // The value goes through boost::lexical_cast, which accepts "1" as true but throws for "yes".
    // A wrong setting thus surfaces at the call and is not taken for "off".
    EXPECT_THROW(source->applySettings(settings), boost::bad_lexical_cast);
}

// The tag has 5 recent and 2 top posts and the place 4 and 1, so 7 and 5 results mean that both
// lists were read.
TEST_F(SearchStages, HashtagAndPlaceSearchesTakeTheTopPostsToo)
{
    site_.addTag("sunset", 5, 2);
    auto reports = drive(*core_, *SearchPhotosAsync::create(core_, account_, "#sunset", kNoLimit, {}));
    EXPECT_EQ(7u, resultsIn(reports));
    EXPECT_FALSE(reports.back().error);

    site_.addPlace("777", "Lake", 4, 1);
    reports = drive(*core_, *SearchPhotosAsync::create(core_, account_, "loc:777", kNoLimit, {}));
    EXPECT_EQ(5u, resultsIn(reports));
    // The end report has no photo and is passed over.
    for (const Report& r : reports)
        if (r.result && r.result->photo())
        {
            const auto place = r.result->photo()->place();
            ASSERT_TRUE(place);
            EXPECT_EQ("777", place->id());
        }
}

// Follows a stored position through its life: given at creation, written back unchanged before any
// request, sent with the first posts query, and dropped by restart().
TEST_F(SearchStages, AStoredCursorIsAskedForFirstUntilRestart)
{
    KeyValueMap state;
    state.set(SearchPhotosAsync::kLastIdKey, "stored-cursor");
    const auto source = SearchPhotosAsync::create(core_, account_, "nina", kNoLimit, state);
    KeyValueMap written;
    source->writeState(written);
    EXPECT_EQ("stored-cursor", written.get(SearchPhotosAsync::kLastIdKey));

    // The stand-in does not know that cursor: a refusal worth repeating.
    auto reports = drive(*core_, *source, 1);
    ASSERT_EQ(1u, reports.size());
    // The refusal is not final, so the cursor stays and would be tried again; leaving it takes a
    // restart.
    EXPECT_EQ(httpStatus(400), reports[0].error);
    EXPECT_FALSE(reports[0].final);
    ASSERT_EQ(1u, graphVariables().size());
    EXPECT_EQ("stored-cursor", graphVariables()[0]["after"]);

    source->restart();
    // A fresh map, so that a value left from the earlier writeState() cannot pass for one written
    // now.
    written = KeyValueMap();
    source->writeState(written);
    EXPECT_EQ("", written.get(SearchPhotosAsync::kLastIdKey));
    reports = drive(*core_, *source);
    EXPECT_EQ(60u, resultsIn(reports));
    // Query 0 carried the stored cursor, so query 1 is the first after the restart and must start
    // from the top.
    EXPECT_FALSE(graphVariables()[1].contains("after"));
}

// --- pacing stage and the post wrapper -----------------------------------------------------

TEST_F(SearchStages, PacingRetriesWithGrowingDelaysThenPassesOn)
{
    // Short enough to run through several retries in a test, long enough that the sum of the waits
    // can be measured.
    core_->setCoreSettings(fastSettings(std::chrono::milliseconds(20)));
    const auto user = SearchResult::create(User::create(core_, account_, "olga", "5001"));
    // Three refusals, then a result, then the end. The pacing stage has to swallow the refusals,
    // so a caller sees two answers for five requests below.
    std::vector<ScriptedStage::Step> steps(
        3, ScriptedStage::Step{SearchResult::create(), httpStatus(429), false});
    steps.push_back({user, {}, false});
    steps.push_back({SearchResult::create(), {}, true});
    const auto inner = scripted(steps);
    // The last argument is the pause before each ordinary answer. With zero, the time measured
    // below comes from the retries alone.
    const auto stage = SearchAsyncModerate::create(core_, account_, inner, std::chrono::nanoseconds::zero());

    const auto start = std::chrono::steady_clock::now();
    const auto reports = drive(*core_, *stage);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ("olga.", reports[0].id);
    EXPECT_TRUE(reports[1].final);
    // A success sets the count back, so the next failure starts again with the shortest wait and
    // the full number of tries.
    EXPECT_EQ(0, stage->retries());
    EXPECT_EQ(5, inner->asked.load());
    // 20, 40 and 60 ms.
    EXPECT_GE(elapsed, std::chrono::milliseconds(120));
    // One line at this level per retry. Its text gives the wait in whole seconds, so 20 ms shows
    // as 0 sec.
    const auto retries = logLines(3, "SearchAsyncModerate");
    ASSERT_EQ(3u, retries.size());
    EXPECT_NE(std::string::npos, retries[0].find("Error 429 ("));
    EXPECT_NE(std::string::npos, retries[0].find("Retry after 0 sec; Max retry count 24"));
    EXPECT_EQ(3u, logLines(6, "SearchAsyncModerate").size());
}

// Follows the retry count over its limit of 24. Failures 1 to 24 are repeated silently; number 25
// is handed to the caller, still not final, and the count goes back to zero.
TEST_F(SearchStages, PacingPassesOnTheTwentyFifthErrorInARow)
{
    core_->setCoreSettings(fastSettings(std::chrono::milliseconds(1)));
    std::vector<ScriptedStage::Step> steps(
        27, ScriptedStage::Step{SearchResult::create(), httpStatus(400), false});
    steps.push_back({SearchResult::create(User::create(core_, account_, "olga", "5001")), {}, false});
    const auto inner = scripted(steps);
    const auto stage = SearchAsyncModerate::create(core_, account_, inner, std::chrono::nanoseconds::zero());

    auto reports = drive(*core_, *stage, 1);
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(httpStatus(400), reports[0].error);
    EXPECT_FALSE(reports[0].final);
    // The first request and its 24 retries.
    EXPECT_EQ(25, inner->asked.load());
    EXPECT_EQ(0, stage->retries());
    // A following failure starts counting again.
    reports = drive(*core_, *stage, 1);
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ("olga.", reports[0].id);
    // 25 requests before, then failures 26 and 27, retried within the second drive, and the user:
    // 25 + 3 = 28.
    EXPECT_EQ(28, inner->asked.load());
    // Retries are logged, the failure passed on is not: 24 from the first drive and 2 from the
    // second.
    EXPECT_EQ(24u + 2u, logLines(3, "SearchAsyncModerate").size());
}

TEST_F(SearchStages, PacingPassesFinalErrorsAndZeroValuesAtOnce)
{
    // With an hour as the unit, a retry made by mistake could not finish within the test and would
    // show as a failure.
    core_->setCoreSettings(fastSettings(std::chrono::hours(1)));
    // The first step attaches a code of value 0 to this user, which is no error and must not be
    // repeated. The second is an error but final, and repeating it would ask a stage that has
    // already ended.
    const auto user = SearchResult::create(User::create(core_, account_, "olga", "5001"));
    const auto inner =
        scripted({{user, instagramError(0), false}, {SearchResult::create(), httpStatus(404), true}});
    const auto stage = SearchAsyncModerate::create(core_, account_, inner, std::chrono::nanoseconds::zero());
    const auto reports = drive(*core_, *stage);
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ("olga.", reports[0].id);
    EXPECT_EQ(httpStatus(404), reports[1].error);
    EXPECT_TRUE(reports[1].final);
    EXPECT_TRUE(logLines(3, "SearchAsyncModerate").empty());
}

// Checks the ordinary pause, which applies to successes too, and the thread on which a held-back
// answer arrives. Callers may count on the engine's main thread for it.
TEST_F(SearchStages, PacingHoldsAnswersBackOnTheEngineMainThread)
{
    const auto user = SearchResult::create(User::create(core_, account_, "olga", "5001"));
    const auto inner = scripted({{user, {}, false}});
    const auto stage = SearchAsyncModerate::create(core_, account_, inner, std::chrono::milliseconds(150));
    std::promise<bool> onMain;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(stage->continueProcess(
        [&, core = core_](const boost::shared_ptr<SearchResult>&, const error_code&, bool)
        { onMain.set_value(core->inMainThread()); }));
    // The future can be fetched after the request, as the promise keeps a value that has been set
    // before. The timed wait makes a lost answer a failure and not a hang.
    auto future = onMain.get_future();
    ASSERT_EQ(std::future_status::ready, future.wait_for(std::chrono::seconds(10)));
    EXPECT_TRUE(future.get());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

// Compare the two false returns here. For an account already gone, the callback has been called
// once, finally, before continueProcess() returns; for a stage with nothing below, it is not
// called at all. A caller must not read false as "no answer was given".
TEST_F(SearchStages, PacingEndsTheWorkOfAnAccountBeingRemoved)
{
    // Let go by its owner, as at the end of a removal.
    const auto removed = AccountImpl::create(core_, "removed");
    removed->dispose();
    const auto inner = scripted({{SearchResult::create(), {}, true}});
    const auto stage = SearchAsyncModerate::create(core_, removed, inner, std::chrono::nanoseconds::zero());
    std::vector<error_code> answers;
    bool final = false;
    EXPECT_FALSE(stage->continueProcess(
        [&](const boost::shared_ptr<SearchResult>& result, const error_code& error, bool f)
        {
            EXPECT_FALSE(result);
            answers.push_back(error);
            final = f;
        }));
    // Checked without any waiting, which shows that the answer was given within the call itself.
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(general(4), answers[0]);
    EXPECT_TRUE(final);
    // The account is looked at before the stage below is asked, so no request is made on behalf of
    // an account that is gone.
    EXPECT_EQ(0, inner->asked.load());

    const auto empty =
        SearchAsyncModerate::create(core_, account_, nullptr, std::chrono::nanoseconds::zero());
    EXPECT_FALSE(empty->continueProcess([&](auto&&...) { ADD_FAILURE(); }));
}

// The account goes while the stage waits to repeat a refused request. The caller must still get
// its one answer: final, with the same error as if the account had been gone from the start.
TEST_F(SearchStages, PacingEndsTheWaitOfAnAccountRemovedMeanwhile)
{
    core_->setCoreSettings(fastSettings(std::chrono::milliseconds(50)));
    const auto leaving = AccountImpl::create(core_, "leaving");
    // Whether the retry fires before or after the removal, its answer is
    // the removal's.
    const auto gate = std::make_shared<testkit::Gate>();
    // The gate holds the second answer. If the retry fires before the account is disposed of, its
    // result cannot arrive until afterwards, so in either order the removal is what decides.
    const auto inner =
        scripted({{SearchResult::create(), httpStatus(429), false},
                  {SearchResult::create(User::create(core_, account_, "olga", "5001")), {}, false, gate}});
    const auto stage = SearchAsyncModerate::create(core_, leaving, inner, std::chrono::nanoseconds::zero());
    // A promise takes a single value and a second set_value() would throw, so it also stands for
    // the rule of one answer per request.
    std::promise<std::pair<error_code, bool>> answer;
    ASSERT_TRUE(stage->continueProcess(
        [&](const boost::shared_ptr<SearchResult>& result, const error_code& error, bool final)
        {
            EXPECT_FALSE(result);
            answer.set_value({error, final});
        }));
    // The retry's log line is the sign that the refusal has come in and the waiting has begun.
    // Disposing earlier would test the case of the test before this one.
    ASSERT_TRUE(testkit::eventually([&] { return logLines(3, "SearchAsyncModerate").size() == 1; }));
    leaving->dispose();
    gate->open();
    auto future = answer.get_future();
    ASSERT_EQ(std::future_status::ready, future.wait_for(std::chrono::seconds(30)));
    EXPECT_EQ(std::make_pair(general(4), true), future.get());
}

// The one pacing test on the real unit of a second.
TEST_F(SearchStages, PacingUnitIsASettingInWholeSeconds)
{
    auto settings = std::make_unique<CoreSettingsBase>();
    // The default unit is 70 seconds, the reason why the other pacing tests put in shorter
    // settings.
    EXPECT_EQ(std::chrono::nanoseconds(std::chrono::seconds(70)), settings->regularHttpModerateDuration());
    // Has to be set before the settings are moved into the Core; the local pointer is empty after
    // that.
    settings->setRegularHttpModerateDuration(std::chrono::seconds(1));
    core_->setCoreSettings(std::move(settings));
    const auto inner =
        scripted({{SearchResult::create(), httpStatus(500), false},
                  {SearchResult::create(User::create(core_, account_, "olga", "5001")), {}, false}});
    const auto stage = SearchAsyncModerate::create(core_, account_, inner, std::chrono::nanoseconds::zero());
    const auto start = std::chrono::steady_clock::now();
    const auto reports = drive(*core_, *stage, 1);
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ("olga.", reports[0].id);
    // The first retry waits one unit, here a full second, and the log line below gives it as 1
    // sec.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    const auto retries = logLines(3, "SearchAsyncModerate");
    ASSERT_EQ(1u, retries.size());
    EXPECT_NE(std::string::npos, retries[0].find("Error 500 ("));
    EXPECT_NE(std::string::npos, retries[0].find("Retry after 1 sec; Max retry count 24")) << retries[0];
}

// The post source under a pacing stage, made in one call. The same two refusals that give 63
// reports on the bare source give 61 here, none with an error.
TEST_F(SearchStages, PhotosWrapperHidesTransientRefusals)
{
    core_->setCoreSettings(fastSettings(std::chrono::milliseconds(5)));
    site_.setFault("GET", "/graphql/query/", testkit::RouteFault::TooManyRequests, 2);
    const auto stage = SearchPhotosAsyncModerate::create(core_, account_, "nina", kNoLimit, {});
    auto reports = drive(*core_, *stage);
    ASSERT_EQ(61u, reports.size());
    for (const Report& r : reports)
        EXPECT_FALSE(r.error);
    EXPECT_EQ(2u, logLines(3, "SearchAsyncModerate").size());
    KeyValueMap state;
    stage->writeState(state);
    // The wrapper hands on the state of the source it contains, under the same key, so a stored
    // search can be resumed through either.
    EXPECT_EQ(testkit::InstagramStandIn::itemId(testkit::GraphList::UserPosts, ninaId_, 59),
              state.get(SearchPhotosAsync::kLastIdKey));

    // The long form of creation, with hashtags and place left empty. The missing user's 404 is
    // final and therefore comes through without a retry.
    reports = drive(*core_, *SearchPhotosAsyncModerate::create(core_, account_, "ghost", "",
                                                               instagram::SimpleLocation(), kNoLimit, {}));
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(httpStatus(404), reports[0].error);

    KeyValueMap bad;
    bad.set(SearchPhotosAsync::kIgnoreBlackList, "x");
    // Settings reach the wrapped source as well, and its exception comes back through the wrapper.
    EXPECT_THROW(stage->applySettings(bad), boost::bad_lexical_cast);
}

// --- result filter -------------------------------------------------------------------------

TEST_F(SearchStages, FilterMatchingIsInclusiveAndNeedsKnownValues)
{
    using Filter = SearchAsyncFilter;
    // Settings that each set one kind of bound, so that a case failing in the table points to a
    // single rule.
    Filter::Settings followers;
    followers.minFollowersCount = 10;
    followers.maxFollowersCount = 20;
    Filter::Settings likes;
    likes.maxLikesCount = 5;
    Filter::Settings gender;
    gender.gender = Gender::second;
    Filter::Settings languages;
    languages.languages = {"en", "de"};

    // Fills in only what a case is about; the rest stays unknown, which is a state of its own to
    // the filter and not the same as zero.
    const auto user = [](boost::optional<std::uint32_t> followers, boost::optional<Gender> g = boost::none,
                         std::string language = "")
    {
        Filter::UserInfo info;
        info.followersCount = followers;
        info.gender = g;
        info.language = std::move(language);
        return info;
    };
    const auto photo = [](boost::optional<std::int32_t> likes) {
        return Filter::PhotoInfo{likes, boost::optional<std::int32_t>()};
    };
    struct Case
    {
        Filter::UserInfo user;
        Filter::PhotoInfo photo;
        // Points at the settings declared above, which therefore have to live as long as the
        // table.
        const Filter::Settings* settings;
        bool match;
    };
    const Filter::Settings none;
    // Three rules show here. Bounds include their ends: 10 and 20 pass, 9 and 21 fail. A value
    // that is not known fails any bound set on it, yet is no obstacle when no bound is set.
    // Languages are compared as written, so "EN" does not match "en", and an empty language
    // matches nothing in the list.
    const std::vector<Case> cases = {
        {user(boost::none), photo(boost::none), &none, true},
        {user(10), photo(boost::none), &followers, true},
        {user(20), photo(boost::none), &followers, true},
        {user(9), photo(boost::none), &followers, false},
        {user(21), photo(boost::none), &followers, false},
        {user(boost::none), photo(boost::none), &followers, false},
        {user(boost::none), photo(5), &likes, true},
        {user(boost::none), photo(6), &likes, false},
        {user(boost::none), photo(boost::none), &likes, false},
        {user(boost::none, Gender::second), photo(boost::none), &gender, true},
        {user(boost::none, Gender::first), photo(boost::none), &gender, false},
        {user(boost::none), photo(boost::none), &gender, false},
        {user(boost::none, boost::none, "de"), photo(boost::none), &languages, true},
        {user(boost::none, boost::none, "EN"), photo(boost::none), &languages, false},
        {user(boost::none, boost::none, ""), photo(boost::none), &languages, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].match, Filter::isMatch(cases[i].user, cases[i].photo, *cases[i].settings)) << i;
}

// The maximum counts different results, not answers. With a maximum of 2, the first u1 counts, the
// second u1 is passed on without counting, and u2 makes two.
TEST_F(SearchStages, FilterCountsDistinctResultsAndStopsAtTheMaximum)
{
    const auto u1 = SearchResult::create(User::create(core_, account_, "u1", "1"));
    const auto u2 = SearchResult::create(User::create(core_, account_, "u2", "2"));
    const auto u3 = SearchResult::create(User::create(core_, account_, "u3", "3"));
    const auto inner = scripted({{u1, {}, false},
                                 {u1, {}, false},
                                 {u2, {}, false},
                                 {u3, {}, false},
                                 {SearchResult::create(), {}, true}});
    SearchAsyncFilter::Settings settings;
    settings.maxResults = 2;
    const auto filter = SearchAsyncFilter::create(core_, account_, settings, {}, inner);
    EXPECT_EQ(2, filter->maxResults());

    const auto reports = drive(*core_, *filter);
    // The fourth answer is the filter's own: null, final and without an error. It was given
    // without asking below, so u3 was not fetched and `asked` stays at 3.
    ASSERT_EQ(4u, reports.size());
    EXPECT_EQ("u1.", reports[0].id);
    EXPECT_EQ("u1.", reports[1].id);
    EXPECT_EQ("u2.", reports[2].id);
    EXPECT_EQ("<null>", reports[3].id);
    EXPECT_TRUE(reports[3].final);
    EXPECT_FALSE(reports[3].error);
    EXPECT_EQ(3, inner->asked.load());
    EXPECT_EQ(2, filter->currentResultsCount());

    // No maximum set is the largest int; zero answers at once.
    const auto fresh = scripted({{u1, {}, false}});
    const auto unlimited = SearchAsyncFilter::create(core_, account_, {}, {}, fresh);
    EXPECT_EQ(2147483647, unlimited->maxResults());
    // Changes the maximum of an existing filter. Zero is already reached before the first request,
    // so the end comes without a look at the stage below.
    unlimited->maxResults(0);
    const auto zero = drive(*core_, *unlimited);
    ASSERT_EQ(1u, zero.size());
    EXPECT_TRUE(zero[0].final);
    EXPECT_EQ(0, fresh->asked.load());
}

// The filter keeps two things: a count, which is stored and can be resumed, and the set of results
// seen, which survives a restart within the same object. A result raises the count only when it is
// new to the set.
TEST_F(SearchStages, FilterStateRestartAndRegisteredResults)
{
    const auto u1 = SearchResult::create(User::create(core_, account_, "u1", "1"));
    const auto inner = scripted({{u1, {}, false}, {SearchResult::create(), httpStatus(429), false}});
    KeyValueMap state;
    state.set(SearchAsyncFilter::kResultsCountKey, "12");
    const auto filter = SearchAsyncFilter::create(core_, account_, {}, state, inner);
    // The count goes on from the stored state; the maximum therefore covers the search as a whole
    // and not each run of it.
    EXPECT_EQ(12, filter->currentResultsCount());

    auto reports = drive(*core_, *filter, 2);
    ASSERT_EQ(2u, reports.size());
    // The filter does not repeat failures; it passes them on for the caller, or counts on a pacing
    // stage below.
    EXPECT_EQ(httpStatus(429), reports[1].error);
    EXPECT_FALSE(reports[1].final);
    EXPECT_EQ(13, filter->currentResultsCount());
    KeyValueMap written;
    filter->writeState(written);
    EXPECT_EQ("13", written.get(SearchAsyncFilter::kResultsCountKey));
    // The map holds the filter's own count and also the position of the stage below, which has
    // answered twice.
    EXPECT_EQ("2", written.get("scripted.next"));

    // Restart: counting starts over, but a result seen before is not new.
    filter->restart();
    EXPECT_EQ(1, inner->restarts.load());
    // Back to zero and not to the 12 it was created with.
    EXPECT_EQ(0, filter->currentResultsCount());
    reports = drive(*core_, *filter, 1);
    // A result seen before is still handed out after the restart; it just does not count, as the
    // next line shows.
    EXPECT_EQ("u1.", reports.at(0).id);
    EXPECT_EQ(0, filter->currentResultsCount());
    // add() registers a result as seen and tells whether it was new. A known, a null and an empty
    // result all give false. Even for u2, which is new, the count stays where it was, so add() can
    // be used for results that came from elsewhere.
    EXPECT_FALSE(filter->add(u1));
    EXPECT_FALSE(filter->add(nullptr));
    EXPECT_FALSE(filter->add(SearchResult::create()));
    const auto u2 = SearchResult::create(User::create(core_, account_, "u2", "2"));
    EXPECT_TRUE(filter->add(u2));
    EXPECT_EQ(0, filter->currentResultsCount());

    KeyValueMap settings;
    settings.set("disable_user_update", "1");
    filter->applySettings(settings);
    // The filter has no use for this key itself; it reaches the stage below with the other
    // settings.
    EXPECT_EQ("1", inner->applied.get("disable_user_update"));

    state.set(SearchAsyncFilter::kResultsCountKey, "");
    // An empty stored count reads as zero, unlike text that is there but is not an int.
    EXPECT_EQ(0, SearchAsyncFilter::create(core_, account_, {}, state, inner)->currentResultsCount());
    // Not a number, not whole, and beyond the range of a 32-bit int, whose largest value is
    // 2147483647. All three must fail when the filter is created and not give a cut-off count.
    for (const char* bad : {"twelve", "12.5", "99999999999"})
    {
        state.set(SearchAsyncFilter::kResultsCountKey, bad);
        EXPECT_THROW(SearchAsyncFilter::create(core_, account_, {}, state, inner), boost::bad_lexical_cast)
            << bad;
    }
}

TEST_F(SearchStages, FilterRefreshesOnlyWhatABoundNeeds)
{
    testkit::StandInProfile olga;
    olga.user = testkit::StandInUser("olga");
    olga.user.followers = 50;
    profiles_.addProfile(olga);
    testkit::StandInPostPage page;
    page.shortCode = "CodeA";
    page.owner = olga;
    page.likes = 3;
    profiles_.addPostPage(page);
    page.shortCode = "CodeB";
    profiles_.addPostPage(page);

    // A user whose followers are not known is read first.
    SearchAsyncFilter::Settings atLeast10;
    atLeast10.minFollowersCount = 10;
    auto reports =
        drive(*core_,
              *SearchAsyncFilter::create(
                  core_, account_, atLeast10, {},
                  scripted({{SearchResult::create(User::create(core_, account_, "olga", "")), {}, false}})),
              1);
    EXPECT_EQ("olga.", reports.at(0).id);
    // The user was created without follower numbers; this one request fetched them.
    EXPECT_EQ(1u, requestsTo("/olga/").size());

    SearchAsyncFilter::Settings atLeast100;
    atLeast100.minFollowersCount = 100;
    reports =
        drive(*core_,
              *SearchAsyncFilter::create(
                  core_, account_, atLeast100, {},
                  scripted({{SearchResult::create(User::create(core_, account_, "olga", "")), {}, false}})),
              1);
    // A result that does not match is answered as null, without an error and not final. The caller
    // is expected to ask again.
    EXPECT_EQ("<null>", reports.at(0).id);
    EXPECT_FALSE(reports[0].error);
    EXPECT_FALSE(reports[0].final);

    // A likes bound never reads the post: unknown likes fail it. (Posts of
    // olga's page would not do: reading her page may store their likes.)
    SearchAsyncFilter::Settings fewLikes;
    fewLikes.maxLikesCount = 10;
    reports =
        drive(*core_,
              *SearchAsyncFilter::create(core_, account_, fewLikes, {},
                                         scripted({{SearchResult::create(post("CodeY", "")), {}, false}})),
              1);
    EXPECT_EQ("<null>", reports.at(0).id);
    // The post was refused on what was known, without a look at its page.
    EXPECT_TRUE(requestsTo("/p/CodeY/").empty());

    // A follower bound on a post whose named owner has unknown counts: the
    // owner is not read for it, and the post fails the bound.
    reports = drive(*core_,
                    *SearchAsyncFilter::create(
                        core_, account_, atLeast10, {},
                        scripted({{SearchResult::create(post("CodeZ", "", "pavel", "5002")), {}, false}})),
                    1);
    EXPECT_EQ("<null>", reports.at(0).id);
    EXPECT_TRUE(requestsTo("/pavel/").empty());
    EXPECT_TRUE(requestsTo("/p/CodeZ/").empty());

    // A gender bound reads a user without classification; still unknown
    // afterwards, the user fails it.
    SearchAsyncFilter::Settings female;
    female.gender = Gender::second;
    const auto olgaUser = User::create(core_, account_, "olga", "");
    // The condition for the read that follows: a user with a current classification would not have
    // to be fetched.
    ASSERT_TRUE(olgaUser->classificationOutdatedOrEmpty());
    reports = drive(*core_,
                    *SearchAsyncFilter::create(core_, account_, female, {},
                                               scripted({{SearchResult::create(olgaUser), {}, false}})),
                    1);
    EXPECT_EQ("<null>", reports.at(0).id);
    // One read for the minimum of 10 and one for the gender leave none for the minimum of 100
    // between them, which made do with the numbers already known.
    EXPECT_EQ(2u, requestsTo("/olga/").size());

    // A post without a known owner is read once, whatever the bounds.
    const auto bare = Photo::create(core_, account_, "CodeB");
    // The post does have a user object, but one with an empty name. That is what the filter takes
    // as an unknown owner.
    ASSERT_TRUE(bare->user());
    ASSERT_EQ("", bare->user()->userName());
    reports = drive(*core_,
                    *SearchAsyncFilter::create(core_, account_, {}, {},
                                               scripted({{SearchResult::create(bare), {}, false}})),
                    1);
    EXPECT_EQ("CodeB.", reports.at(0).id);
    EXPECT_EQ(1u, requestsTo("/p/CodeB/").size());
    ASSERT_TRUE(bare->user());
    // The read fills in the same photo object that the test holds, so the stages above see the
    // owner without the result being replaced.
    EXPECT_EQ("olga", bare->user()->userName());
}

// --- thumbnail stage ---------------------------------------------------------------------

TEST_F(SearchStages, ThumbnailsAreDownloadedIntoThePhotoFolder)
{
    // Two formats, to see the extension follow the picture, and a user who already has a path,
    // which must be left as it is.
    const auto jpeg = post("CodeJ", testkit::InstagramStandInMedia::url("j_640.jpg"));
    const auto png = post("CodeP", testkit::InstagramStandInMedia::url("p.png"));
    const auto known = User::create(core_, account_, "olga", "5001");
    known->getImpl()->setThumbnailPath("/already/there.jpg");
    const auto inner = scripted({{SearchResult::create(jpeg), {}, false},
                                 {SearchResult::create(png), {}, false},
                                 {SearchResult::create(known), {}, false},
                                 {SearchResult::create(), {}, true}});
    const auto stage = SearchAsyncDownloadThumbnail::create(core_, account_, inner);
    const auto reports = drive(*core_, *stage);

    // Three results and the end. The results keep coming whether or not a download was needed.
    ASSERT_EQ(4u, reports.size());
    EXPECT_EQ(3u, resultsIn(reports));
    EXPECT_TRUE(reports.back().final);
    // The two posts; the user with a path caused no request.
    EXPECT_EQ(2u, media_.requests());
    EXPECT_EQ("/already/there.jpg", known->profilePicPath());

    // 32 upper-case hexadecimal digits, then the extension.
    const auto uuidName = [](const std::string& stem)
    { return stem.size() == 32 && stem.find_first_not_of("0123456789ABCDEF") == std::string::npos; };
    for (const auto& [photo, extension, bytes] :
         {std::make_tuple(jpeg, std::string(".jpg"), testkit::InstagramStandInProfiles::jpeg()),
          std::make_tuple(png, std::string(".png"), testkit::InstagramStandInProfiles::png())})
    {
        const std::filesystem::path file = photo->getImpl()->thumbnailPath();
        EXPECT_TRUE(uuidName(file.stem().string())) << file;
        EXPECT_EQ(extension, file.extension().string());
        // photoPath() gives the folder a file name belongs to, so a file can be found again from
        // its name alone. The stage must save under that very folder.
        EXPECT_EQ(std::filesystem::path(core_->photoPath(file.filename().string())), file.parent_path());
        std::ifstream in(file, std::ios::binary);
        // Read in binary mode and compared whole, so a shortened or altered file would be noticed.
        EXPECT_EQ(bytes, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // Exactly the two pictures: no partial or temporary files are left in the tree.
    EXPECT_EQ(2u, photoFiles().size());
}

// An empty body, a missing picture and an address without TLS. In each case the post itself is
// still delivered and only its thumbnail path stays empty, so a picture cannot cost a search its
// result.
TEST_F(SearchStages, FailedDownloadsGiveTheResultWithoutAPath)
{
    const auto empty = post("CodeE", testkit::InstagramStandInMedia::url("empty.jpg"));
    const auto missing = post("CodeM", testkit::InstagramStandInMedia::url("missing.jpg"));
    const auto plain = post("CodeH", "http://cdn.instagram.test/m/plain.jpg");
    const auto stage =
        SearchAsyncDownloadThumbnail::create(core_, account_,
                                             scripted({{SearchResult::create(empty), {}, false},
                                                       {SearchResult::create(missing), {}, false},
                                                       {SearchResult::create(plain), {}, false},
                                                       {SearchResult::create(), {}, true}}));
    const auto reports = drive(*core_, *stage);
    ASSERT_EQ(4u, reports.size());
    EXPECT_EQ(3u, resultsIn(reports));
    for (const auto& photo : {empty, missing, plain})
        EXPECT_EQ("", photo->getImpl()->thumbnailPath());
    // The plain http address was not asked for at all; the other two requests were made and came
    // to nothing.
    EXPECT_EQ(2u, media_.requests());
    EXPECT_TRUE(photoFiles().empty());
}

// The downloads are slowed down so that the end from below is known long before the first picture
// is there. If it were passed on at once, the caller would stop asking and the posts would be
// lost.
TEST_F(SearchStages, TheEndComesOnlyAfterEveryDownload)
{
    media_.setDelay(std::chrono::milliseconds(300));
    std::vector<ScriptedStage::Step> steps;
    std::vector<boost::shared_ptr<Photo>> photos;
    for (int i = 0; i < 3; ++i)
    {
        photos.push_back(post("CodeD" + std::to_string(i),
                              testkit::InstagramStandInMedia::url("d" + std::to_string(i) + ".jpg")));
        steps.push_back({SearchResult::create(photos.back()), {}, false});
    }
    steps.push_back({SearchResult::create(), {}, true});
    const auto inner = scripted(steps);
    const auto stage = SearchAsyncDownloadThumbnail::create(core_, account_, inner);
    const auto reports = drive(*core_, *stage);

    ASSERT_EQ(4u, reports.size());
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(reports[i].result && reports[i].result->photo()) << i;
        EXPECT_NE("", reports[i].result->photo()->getImpl()->thumbnailPath()) << i;
    }
    EXPECT_TRUE(reports[3].final);
    // Three posts and the end. After the final answer, the stage below is not asked again while
    // the downloads finish.
    EXPECT_EQ(4, inner->asked.load());

    // A restarted stage starts the search below over.
    stage->restart();
    // The restart goes down the chain, and the same four answers come a second time from the same
    // stage object.
    EXPECT_EQ(1, inner->restarts.load());
    EXPECT_EQ(4u, drive(*core_, *stage).size());
}

TEST_F(SearchStages, TheWrittenPositionIsTheOneOfTheLastAnswerBelow)
{
    // While a thumbnail downloads, the stage asks below for the next result;
    // a row written meanwhile must not read the stage below mid-work.
    media_.setDelay(std::chrono::milliseconds(100));
    const HeldChain chain = photoThenHeld("CodeW", "w.jpg");
    const auto& held = chain.held;
    const auto& inner = chain.inner;
    const auto& stage = chain.stage;
    const auto position = [&stage] { return scriptedPosition(*stage); };
    EXPECT_EQ("0", position());

    // This takes the photo, so one step has been handed out, while the request made ahead is held
    // below.
    ASSERT_EQ(1u, drive(*core_, *stage, 1).size());
    ASSERT_TRUE(testkit::eventually([&] { return inner->asked.load() == 2; }));
    // Still 1, although a second request is under way. A search resumed from here repeats that
    // request and misses nothing.
    EXPECT_EQ("1", position());
    held->open();
    // Opening the gate releases the empty answer, and the end follows: three steps in all.
    EXPECT_EQ(2u, drive(*core_, *stage).size());
    EXPECT_EQ("3", position());

    stage->restart();
    EXPECT_EQ("0", position());
}

TEST_F(SearchStages, TheWrittenPositionNeverPassesAnAnswerNotYetGiven)
{
    // An empty answer below overtakes a post whose download stalls: a search
    // resumed from the position written then must ask for the post again.
    // The stall ends only by the read time-out, which the test waits out.
    core_->getHttpContext().connectionSettings()->readTimeout = 1000;
    const auto stalled = post("CodeP", testkit::InstagramStandInMedia::url("stall4.jpg"));
    const auto inner = scripted({{SearchResult::create(stalled), {}, false},
                                 {SearchResult::create(), {}, false},
                                 {SearchResult::create(), {}, true}});
    const auto stage = SearchAsyncDownloadThumbnail::create(core_, account_, inner);
    const auto position = [&stage] { return scriptedPosition(*stage); };

    // The first answer to arrive is the empty one from the second step, as it has nothing to
    // download.
    auto reports = drive(*core_, *stage, 1);
    ASSERT_EQ("", reports.at(0).id);
    // The position stays before the stalled post although a later step has been delivered. Writing
    // 2 here would make a resumed search skip the post; writing 0 at worst repeats the empty
    // answer.
    EXPECT_EQ("0", position());
    reports = drive(*core_, *stage);
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ("CodeP.", reports.at(0).id);
    // With the post delivered and the end reached, the position catches up with all three steps at
    // once.
    EXPECT_EQ("3", position());
}

// The stage asks ahead while downloads run, but stops once 20 finished answers wait to be taken.
// The test lets 25 downloads finish with one answer taken, holds the next answer from below, then
// checks that its arrival does not trigger another request.
TEST_F(SearchStages, TwentyWaitingAnswersStopTheAskingUntilTaken)
{
    media_.setDelay(std::chrono::milliseconds(50));
    std::vector<ScriptedStage::Step> steps;
    std::vector<boost::shared_ptr<Photo>> photos;
    for (int i = 0; i < 25; ++i)
    {
        photos.push_back(post("CodeQ" + std::to_string(i),
                              testkit::InstagramStandInMedia::url("q" + std::to_string(i) + ".jpg")));
        steps.push_back({SearchResult::create(photos.back()), {}, false, nullptr});
    }
    // Answered while the downloads' results wait, unasked for, in the queue.
    const auto gate = std::make_shared<testkit::Gate>();
    // Has a path already, so the answer goes straight to the queue without a download that could
    // blur the order.
    const auto known = User::create(core_, account_, "olga", "5001");
    known->getImpl()->setThumbnailPath("/already/there.jpg");
    steps.push_back({SearchResult::create(known), {}, false, gate});
    steps.push_back({SearchResult::create(), {}, true, nullptr});
    const auto inner = scripted(steps);
    const auto stage = SearchAsyncDownloadThumbnail::create(core_, account_, inner);

    // The first request keeps asking while the downloads run.
    auto reports = drive(*core_, *stage, 1);
    ASSERT_EQ(1u, reports.size());
    // The path is set when a download is finished, so this waits for all 25 pictures.
    ASSERT_TRUE(testkit::eventually(
        [&]
        {
            for (const auto& photo : photos)
                if (photo->getImpl()->thumbnailPath().empty())
                    return false;
            return true;
        }));
    // Every download's result waits in the queue when the held answer comes.
    ASSERT_TRUE(test::settleEngine(*core_));
    // 25 posts have been answered below; the 26th request has been made and waits at the gate.
    EXPECT_EQ(25, inner->answered->load());
    gate->open();
    ASSERT_TRUE(testkit::eventually([&] { return inner->answered->load() == 26; }));
    // Gives a wrong 27th request the time to appear before the count is checked.
    ASSERT_TRUE(test::settleEngine(*core_));
    EXPECT_EQ(26, inner->asked.load());

    // 24 downloaded posts and the user wait; then a pause answer; then the
    // stage asks below again.
    reports = drive(*core_, *stage);
    // One post was taken by the first drive. The other 24, the user, the pause answer and the end
    // make 27.
    ASSERT_EQ(27u, reports.size());
    EXPECT_EQ(25u, resultsIn(reports));
    EXPECT_EQ("olga.", reports[24].id);
    EXPECT_EQ("<null>", reports[25].id);
    EXPECT_FALSE(reports[25].error);
    // The pause answer has neither result nor error and is not final: it says that the queue is
    // empty for now. The request after it makes the stage ask below again, which brings the end
    // and the 27th request.
    EXPECT_FALSE(reports[25].final);
    EXPECT_TRUE(reports[26].final);
    EXPECT_EQ(27, inner->asked.load());
}

TEST_F(SearchStages, DownloadsRunAFewAtATimeOnNoMoreConnectionsThanThat)
{
    // A burst of results must not open a download, and a descriptor, for
    // each at once: at the process's file limit pictures would be lost.
    const std::size_t limit = SearchAsyncDownloadThumbnail::kDownloadLimit;
    // Three times the limit, so a stage that started all downloads at once would clearly exceed
    // it.
    const std::size_t count = 3 * limit;
    testkit::ServerOptions options{true};
    options.countEstablished = true;
    testkit::LoopbackServer host(options);
    std::vector<ScriptedStage::Step> steps;
    std::vector<boost::shared_ptr<Photo>> photos;
    for (std::size_t i = 0; i < count; ++i)
    {
        photos.push_back(post("CodeB" + std::to_string(i), host.url("/t/" + std::to_string(i) + ".jpg")));
        steps.push_back({SearchResult::create(photos.back()), {}, false});
    }
    steps.push_back({SearchResult::create(), {}, true});
    const auto inner = scripted(steps);

    // At each request the host sees, the results asked for beyond the
    // pictures already in place: the downloads under way, and one more
    // result being asked for.
    const std::filesystem::path folder = path("data") + "/photos";
    // Counts the pictures on disk. It runs on the server's side while the stage is creating files
    // and folders, so it uses the forms that report an error code and gives up counting where the
    // others would throw.
    const auto saved = [folder]
    {
        std::size_t pictures = 0;
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error))
            pictures += it->path().extension() == ".jpg" ? 1 : 0;
        return pictures;
    };
    // Updated from the request handler, which may run for several connections at a time.
    std::atomic<int> mostAhead{0};
    host.on("GET", "/t/*",
            [&](const testkit::RecordedRequest&)
            {
                // Requests below minus finished pictures. With `limit` downloads running and one
                // more result already fetched, this is limit + 1, the bound checked at the end.
                const int ahead = inner->asked.load() - static_cast<int>(saved());
                int seen = mostAhead.load();
                // Keeps the maximum without a lock. A failed exchange loads the current value into
                // `seen`, so the loop ends either with this value stored or with a larger one
                // found there.
                while (ahead > seen && !mostAhead.compare_exchange_weak(seen, ahead))
                {
                }
                testkit::Reply reply = testkit::Reply::withBody(testkit::InstagramStandInProfiles::jpeg());
                // The delay makes the downloads overlap; with instant replies they could follow
                // one another and the limit would not be put to the test.
                reply.delay = std::chrono::milliseconds(20);
                return reply;
            });
    const auto reports = drive(*core_, *SearchAsyncDownloadThumbnail::create(core_, account_, inner));

    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.back().final);
    EXPECT_EQ(count, resultsIn(reports));
    for (const auto& photo : photos)
        EXPECT_TRUE(std::filesystem::exists(photo->getImpl()->thumbnailPath())) << photo->getImpl()->code();
    EXPECT_EQ(count, photoFiles().size());
    // One request per picture: holding downloads back does not lead to repeated ones.
    EXPECT_EQ(count, host.requests().size());
    EXPECT_LE(mostAhead.load(), static_cast<int>(limit) + 1);
    // A connection still open after its download ended holds a descriptor
    // as much as one under way: those kept for the next pictures included,
    // there are never more than the downloads allowed at once.
    EXPECT_GT(host.mostOpenConnections(), 0u);
    EXPECT_LE(host.mostOpenConnections(), limit);
    EXPECT_LE(host.openConnections(), limit);
}

// Each case is named after the file it asks for. The kept ones show that the extension on disk is
// chosen by the stage and not copied from the address: both webp1.webp and gif1.gif end as .png.
// The others have to leave neither a path nor a file.
TEST_F(SearchStages, OnlyPicturesOverHttpsAreKept)
{
    struct Case
    {
        const char* name;
        const char* extension; // "" when nothing may be kept
    };
    const Case cases[] = {
        {"webp1.webp", ".png"}, {"gif1.gif", ".png"}, {"tosecure1.jpg", ".jpg"},
        {"notfound1.jpg", ""},  {"page1.jpg", ""},    {"toplain1.jpg", ""},
        {"huge1.jpg", ""},      {"reset1.jpg", ""},   {"big1.jpg", ""},
    };
    std::vector<ScriptedStage::Step> steps;
    std::vector<boost::shared_ptr<Photo>> photos;
    for (const Case& c : cases)
    {
        photos.push_back(post(std::string("Code_") + c.name, testkit::InstagramStandInMedia::url(c.name)));
        steps.push_back({SearchResult::create(photos.back()), {}, false});
    }
    steps.push_back({SearchResult::create(), {}, true});
    const auto reports =
        drive(*core_, *SearchAsyncDownloadThumbnail::create(core_, account_, scripted(steps)));
    ASSERT_EQ(std::size(cases) + 1, reports.size());
    EXPECT_TRUE(reports.back().final);

    std::size_t kept = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        // Also holds for those that fail: a picture is tried once and not repeated.
        EXPECT_EQ(1u, media_.requests(cases[i].name));
        const std::filesystem::path file = photos[i]->getImpl()->thumbnailPath();
        if (*cases[i].extension == '\0')
        {
            EXPECT_EQ("", file);
            continue;
        }
        ++kept;
        EXPECT_EQ(cases[i].extension, file.extension().string());
        EXPECT_TRUE(std::filesystem::is_regular_file(file));
    }
    EXPECT_EQ(1u, media_.requests("moved.jpg"));
    // The plain-http target is never asked for.
    EXPECT_EQ(0u, media_.requests("j.jpg"));
    // The number of files equals the number of cases kept, so the refused downloads have left
    // nothing behind on disk.
    EXPECT_EQ(kept, photoFiles().size());
    // The first case is the WebP picture. Its bytes are stored unchanged, so the .png in the name
    // does not mean that the picture was converted.
    std::ifstream in(photos[0]->getImpl()->thumbnailPath(), std::ios::binary);
    EXPECT_EQ(testkit::InstagramStandInMedia::webpBytes(),
              std::string(std::istreambuf_iterator<char>(in), {}));

    // The size cap is a setting.
    auto settings = std::make_unique<CoreSettingsBase>();
    // The default is 16 MiB, 16777216 bytes. Doubling it to 32 MiB lets big2.jpg through, where
    // big1.jpg was refused under the default.
    EXPECT_EQ(16u << 20, settings->thumbnailMaxBytes());
    settings->setThumbnailMaxBytes(32u << 20);
    // Set on the running Core; the stage created after it works with the new cap.
    core_->setCoreSettings(std::move(settings));
    const auto big = post("CodeBig", testkit::InstagramStandInMedia::url("big2.jpg"));
    drive(*core_,
          *SearchAsyncDownloadThumbnail::create(core_, account_,
                                                scripted({{SearchResult::create(big), {}, false}})),
          1);
    EXPECT_EQ(".jpg", std::filesystem::path(big->getImpl()->thumbnailPath()).extension().string());
}

TEST_F(SearchStages, StalledAndUnwritableDownloadsGiveTheResultWithoutAPath)
{
    // The stalled download ends by this time-out and nothing else, so it determines how long the
    // test takes.
    core_->getHttpContext().connectionSettings()->readTimeout = 1000;
    const auto stalled = post("CodeS", testkit::InstagramStandInMedia::url("stall1.jpg"));
    drive(*core_,
          *SearchAsyncDownloadThumbnail::create(core_, account_,
                                                scripted({{SearchResult::create(stalled), {}, false}})),
          1);
    EXPECT_EQ("", stalled->getImpl()->thumbnailPath());

    // A file where the photo folders should be: nothing can be written.
    std::filesystem::remove_all(path("data") + "/photos");
    // The stream is a temporary and is closed at the end of the statement, leaving an ordinary
    // file in the way of the folder.
    std::ofstream(path("data") + "/photos") << "not a folder";
    const auto unwritable = post("CodeW", testkit::InstagramStandInMedia::url("w1.jpg"));
    const auto reports =
        drive(*core_,
              *SearchAsyncDownloadThumbnail::create(
                  core_, account_, scripted({{SearchResult::create(unwritable), {}, false}})),
              1);
    EXPECT_EQ("CodeW.", reports.at(0).id);
    // The picture was fetched, so it was the writing that failed. The post is delivered all the
    // same.
    EXPECT_EQ(1u, media_.requests("w1.jpg"));
    EXPECT_EQ("", unwritable->getImpl()->thumbnailPath());
}

// A download begun before a restart may end after it. Its late answer belongs to the earlier run
// and must not be added to those of the new one.
TEST_F(SearchStages, ARestartedStageGivesEveryAnswerOnce)
{
    // The stalled download ends, failed, only after the restart.
    core_->getHttpContext().connectionSettings()->readTimeout = 1000;
    const auto quick = post("CodeR1", testkit::InstagramStandInMedia::url("r1.jpg"));
    const auto slow = post("CodeR2", testkit::InstagramStandInMedia::url("stall2.jpg"));
    const auto inner = scripted({{SearchResult::create(quick), {}, false},
                                 {SearchResult::create(slow), {}, false},
                                 {SearchResult::create(), {}, true}});
    const auto stage = SearchAsyncDownloadThumbnail::create(core_, account_, inner);
    auto reports = drive(*core_, *stage, 1);
    ASSERT_EQ("CodeR1.", reports.at(0).id);
    // Makes sure that the slow download is really under way; otherwise the restart would have
    // nothing left over to deal with.
    ASSERT_TRUE(testkit::eventually([&] { return media_.requests("stall2.jpg") == 1; }));

    stage->restart();
    reports = drive(*core_, *stage);
    std::vector<std::string> ids;
    for (const Report& r : reports)
        ids.push_back(r.id);
    // Each post once, and the end after both. The slow post comes second because the end has to
    // wait for its download.
    EXPECT_EQ((std::vector<std::string>{"CodeR1.", "CodeR2.", ""}), ids);
    EXPECT_TRUE(reports.back().final);
    // One request in each run: the new run does not take over the download of the old one.
    EXPECT_EQ(2u, media_.requests("stall2.jpg"));
}

TEST_F(SearchStages, ARestartWhileTheStageAsksAheadAnswersTheOpenRequestAndStartsOver)
{
    // While the first post's thumbnail downloads, the engine thread asks the
    // stage below ahead (held there); the test's thread restarts the stage
    // meanwhile, with its first request still open.
    media_.setDelay(std::chrono::milliseconds(200));
    const HeldChain chain = photoThenHeld("CodeA", "a.jpg");
    const auto& held = chain.held;
    const auto& inner = chain.inner;
    const auto& stage = chain.stage;
    testkit::Recorder<Report> open;
    // Asked directly and not through drive(), which would wait for the answer; the restart has to
    // come while this request is open.
    ASSERT_TRUE(stage->continueProcess(
        [&open](const boost::shared_ptr<SearchResult>& result, const error_code& error, bool final) {
            open.add(Report{result ? result->id() : "<null>", error, final, result});
        }));
    // Two requests below mean that the photo has been answered and the request ahead is at the
    // gate. The slow media host keeps the photo's download, and with it the first request, from
    // finishing in the meantime.
    ASSERT_TRUE(testkit::eventually([&] { return inner->asked.load() == 2; }));

    stage->restart();
    // restart() gets through to the stage below although one of that stage's answers is still
    // held, and the position is back at the start.
    EXPECT_EQ(1, inner->restarts.load());
    EXPECT_EQ("0", scriptedPosition(*stage));
    // The open request gets its one answer, a failed one: nothing of the
    // run before the restart.
    ASSERT_TRUE(open.waitUntil([](const std::vector<Report>& seen) { return !seen.empty(); }));
    EXPECT_EQ("<null>", open.values().at(0).id);
    // The error marks the request as cut off, not the search as over: it is not final, and the
    // same caller may go on asking.
    EXPECT_EQ(boost::asio::error::operation_aborted, open.values().at(0).error);
    EXPECT_FALSE(open.values().at(0).final);

    // Opened only now, so that the answer held since the first run arrives in the middle of the
    // second. It must not turn up among the reports.
    held->open();
    const auto reports = drive(*core_, *stage);
    // The empty answer may overtake the post while its thumbnail downloads.
    std::multiset<std::string> ids;
    for (const Report& r : reports)
        ids.insert(r.id);
    // A multiset, since two of the three answers have the same empty id; a set could not tell a
    // missing one.
    EXPECT_EQ((std::multiset<std::string>{"CodeA.", "", ""}), ids);
    EXPECT_TRUE(reports.back().final);
    // Checked again after the second run: the first request has not been answered a second time by
    // anything that arrived late.
    EXPECT_EQ(1u, open.values().size());
}

TEST_F(SearchStages, ATaskRestartedWhileItsChainAnswersRunsTheChainFromTheStart)
{
    // A task over the chain the program builds (thumbnails over the result
    // filter over a scripted stage) is restarted from the test's thread while
    // the filter's request, made on the engine thread, is held below.
    const auto known = [this](const std::string& name, const std::string& id)
    {
        // With a path already set, the thumbnail stage passes these users on without a download,
        // so the test depends only on the order of the restart and the held answer.
        const auto user = User::create(core_, account_, name, id);
        user->getImpl()->setThumbnailPath("/already/" + name + ".jpg");
        return SearchResult::create(user);
    };
    const auto held = std::make_shared<testkit::Gate>();
    const auto inner = scripted({{known("olga", "5001"), {}, false, held},
                                 {known("petr", "5002"), {}, false},
                                 {SearchResult::create(), {}, true}});
    const auto filter =
        SearchAsyncFilter::create(core_, account_, SearchAsyncFilter::Settings(), KeyValueMap(), inner);
    // The task gets the filter twice: inside the chain, and by itself as the result filter it
    // belongs to.
    const auto task = SearchTaskAsync::create(core_, account_, nullptr,
                                              SearchAsyncDownloadThumbnail::create(core_, account_, filter),
                                              filter, KeyValueMap());
    // Each report's result id ("" for none or an empty one) and state.
    typedef std::pair<std::string, int> Seen;
    // Shared with the callback, which the task may keep for longer than the test's own scope.
    const auto seen = std::make_shared<testkit::Recorder<Seen>>();
    const SearchTask::Callback record = [seen](boost::shared_ptr<SearchResult> result, TaskState state, bool)
    {
        seen->add(Seen{result ? result->id() : "", state.value});
    };
    task->start(record);
    // The first request has reached the bottom of the chain and is held there before the task is
    // restarted.
    ASSERT_TRUE(testkit::eventually([&] { return inner->asked.load() == 1; }));

    task->restart(record);
    held->open();
    // Waits for the state FINISHED as the latest report, as the restarted run may go through other
    // states first.
    ASSERT_TRUE(
        seen->waitUntil([](const std::vector<Seen>& reports)
                        { return !reports.empty() && reports.back().second == TaskState::FINISHED; }));
    std::vector<std::string> results;
    for (const Seen& report : seen->values())
        if (!report.first.empty())
            results.push_back(report.first);
    // olga is answered below in both runs but reported once: the answer held from the first run
    // has been dropped.
    EXPECT_EQ((std::vector<std::string>{"olga.", "petr."}), results);
    EXPECT_EQ(1, inner->restarts.load());
    // One request before the restart, and three after it for the two users and the end.
    EXPECT_EQ(4, inner->asked.load());
}

// --- classification stage ------------------------------------------------------------

TEST(SearchClassification, OutdatedWhenMissingBrokenOrOneHundredSixtyNineHoursOld)
{
    // An attribute store in memory, so that the rule can be tested without an engine or a
    // database. A name that is not there reads as an empty string.
    struct Attributes : Attribute
    {
        std::map<std::string, std::string> values;
        void attribute(const std::string& name, const std::string& value) override { values[name] = value; }
        std::string attribute(const std::string& name) const override
        {
            const auto found = values.find(name);
            return found == values.end() ? std::string() : found->second;
        }
    };
    // After 2038: dates are 64-bit.
    const std::int64_t now = 4102444800;
    // Gives an object all three attributes with a date of `age` seconds before `now`. A negative
    // age puts the date in the future.
    const auto classified = [now](std::int64_t age)
    {
        Attributes a;
        for (const char* name :
             {"classification.interesting", "classification.gender", "classification.language"})
        {
            a.values[name] = "1";
            a.values[std::string(name) + ".date"] = std::to_string(now - age);
        }
        return a;
    };
    const std::int64_t hour = 3600;
    struct Case
    {
        const char* what;
        Attributes object;
        bool outdated;
    };
    // The limit is 169 whole hours, 608400 seconds. At 608399 the classification still counts as
    // current and at 608400 it is outdated. A date in the future is not outdated, however far off.
    std::vector<Case> cases = {
        {"168 hours", classified(168 * hour), false},
        {"a second short of 169 hours", classified(169 * hour - 1), false},
        {"169 hours", classified(169 * hour), true},
        {"in the future", classified(-1000 * hour), false},
        {"nothing", Attributes(), true},
    };
    // The broken cases start from a classification just one hour old, so the single damaged
    // attribute is the reason for the result. One bad attribute of three is enough.
    Case language{"language empty", classified(hour), true};
    language.object.values["classification.language"] = "";
    Case notNumber{"gender date not a number", classified(hour), true};
    notNumber.object.values["classification.gender.date"] = "yesterday";
    Case noDate{"interesting date missing", classified(hour), true};
    noDate.object.values.erase("classification.interesting.date");
    Case trailing{"date with trailing text", classified(hour), true};
    // Gives "4102441200s". A parser that stops at the first letter would read a valid date from
    // it, so the whole text has to be a number.
    trailing.object.values["classification.gender.date"] += "s";
    for (Case* c : {&language, &notNumber, &noDate, &trailing})
        cases.push_back(*c);
    for (const Case& c : cases)
        EXPECT_EQ(c.outdated, SearchAsyncClassificator::outdated(c.object, now)) << c.what;
}

TEST_F(SearchStages, ClassificationRefreshesOldUsersBeforePassingThemOn)
{
    // Lets the repeated tries for the missing user at the end of the test run through in a short
    // time.
    core_->setCoreSettings(fastSettings(std::chrono::milliseconds(1)));
    testkit::StandInProfile olga;
    olga.user = testkit::StandInUser("olga");
    profiles_.addProfile(olga);
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // A user whose three classification attributes are all `age` seconds old, created without an
    // id. Only the age differs between the cases.
    const auto dated = [&](const std::string& name, std::int64_t age)
    {
        const auto user = User::create(core_, account_, name, "");
        for (const char* attribute :
             {"classification.interesting", "classification.gender", "classification.language"})
        {
            user->attribute(attribute, "1");
            user->attribute(std::string(attribute) + ".date", std::to_string(now - age));
        }
        return user;
    };
    // Runs one result through a new classification stage and returns the first report, so the
    // cases do not share a stage.
    const auto run = [&](const boost::shared_ptr<SearchResult>& result, error_code error = {})
    {
        return drive(*core_,
                     *SearchAsyncClassificator::create(core_, account_, scripted({{result, error, false}})),
                     1)
            .at(0);
    };

    // Switched off: passed on without a look.
    core_->setClassificationEnable(false);
    EXPECT_EQ("olga.", run(SearchResult::create(dated("olga", 1000 * 3600))).id);
    EXPECT_TRUE(requestsTo("/olga/").empty());

    core_->setClassificationEnable(true);
    // An hour below the limit, which leaves ample room for the time that passes between taking
    // `now` and the check.
    EXPECT_EQ("olga.", run(SearchResult::create(dated("olga", 168 * 3600))).id);
    EXPECT_TRUE(requestsTo("/olga/").empty());
    EXPECT_EQ("olga.", run(SearchResult::create(dated("olga", 169 * 3600))).id);
    // The refresh came before the answer: by the time the result is out, the profile page has been
    // asked for.
    EXPECT_EQ(1u, requestsTo("/olga/").size());

    // A refresh that keeps failing still lets the result through, with what
    // the stage below said.
    const Report ghost = run(SearchResult::create(dated("ghost", 169 * 3600)));
    EXPECT_EQ("ghost.", ghost.id);
    EXPECT_FALSE(ghost.error);
    EXPECT_FALSE(requestsTo("/ghost/").empty());

    // Nothing to classify: as it came.
    const Report failed = run(nullptr, httpStatus(429));
    EXPECT_EQ("<null>", failed.id);
    EXPECT_EQ(httpStatus(429), failed.error);
    // An empty result passes through unchanged as well, which matters because the end of a search
    // comes in that form.
    EXPECT_EQ("", run(SearchResult::create()).id);
}

// Puts all four stages over one that answers on threads of its own, then disposes of the engine in
// full flight. The test is about surviving that: no crash, no hang, and no answer to a request
// made afterwards.
TEST_F(SearchStages, ChainsAnsweringOnAnyThreadStopCleanlyWhenTheEngineGoes)
{
    core_->setCoreSettings(fastSettings(std::chrono::milliseconds(1)));
    core_->setClassificationEnable(false);
    std::vector<boost::shared_ptr<SearchResult>> results;
    // Users with a path pass through the thumbnail stage at once, while posts need a download.
    // Alternating them keeps both ways busy at the same time.
    for (int i = 0; i < 30; ++i)
    {
        const auto user = User::create(core_, account_, "u" + std::to_string(i), std::to_string(1000 + i));
        user->getImpl()->setThumbnailPath("/already/u" + std::to_string(i) + ".jpg");
        results.push_back(SearchResult::create(user));
        results.push_back(SearchResult::create(
            post("CodeT" + std::to_string(i),
                 testkit::InstagramStandInMedia::url("t" + std::to_string(i) + ".jpg"))));
    }
    // Declared before the stages, so it is destroyed after them and the reference held by the
    // lowest stage stays valid.
    Threads threads;
    const auto below = boost::make_shared<AnyThreadStage>(results, std::chrono::microseconds(500), threads);
    const auto moderate =
        SearchAsyncModerate::create(core_, account_, below, std::chrono::nanoseconds::zero());
    const auto filter = SearchAsyncFilter::create(core_, account_, {}, {}, moderate);
    const auto classify = SearchAsyncClassificator::create(core_, account_, filter);
    const auto chain = SearchAsyncDownloadThumbnail::create(core_, account_, classify);

    // Asks again from each answer until the engine is gone.
    std::atomic<int> answers{0};
    std::atomic<bool> stop{false};
    // Declared apart from its value, because the lambda has to call itself through this variable.
    std::function<void()> ask;
    ask = [&]
    {
        // An answer calls ask(), which makes the next request from whatever thread the answer came
        // on. Requests therefore reach the chain from several threads in the course of the run.
        if (!stop)
            chain->continueProcess(
                [&](const boost::shared_ptr<SearchResult>&, const error_code&, bool)
                {
                    ++answers;
                    ask();
                });
    };
    ask();
    // Twenty answers show that the chain is running, with retries and downloads among them, before
    // the engine goes.
    ASSERT_TRUE(testkit::eventually([&] { return answers >= 20; }));
    // Disposed of on a thread that is neither the engine's nor one of the stage's, and joined, so
    // that it is complete before the next line.
    std::thread([this] { core_->dispose(); }).join();
    stop = true;
    // No thread is left that could still call back into the variables captured by reference above.
    threads.joinAll();

    // A request now is dropped: nothing answers it, however long one waits
    // for the threads that could.
    std::atomic<bool> answered{false};
    chain->continueProcess([&](const boost::shared_ptr<SearchResult>&, const error_code&, bool)
                           { answered = true; });
    // The new request may have started another thread at the bottom. Once that is joined, nothing
    // remains that could set `answered`.
    threads.joinAll();
    EXPECT_FALSE(answered);
}

// --- the chain of the feed preview -------------------------------------------------------

TEST_F(SearchStages, PostsOfAUserArriveFilteredWithTheirThumbnails)
{
    core_->setCoreSettings(fastSettings(std::chrono::milliseconds(5)));
    // One refusal, to be hidden by the pacing stage inside the source. The stages above must see
    // neither an error nor a doubled page.
    site_.setFault("GET", "/graphql/query/", testkit::RouteFault::TooManyRequests, 1);
    const auto source = SearchPhotosAsyncModerate::create(core_, account_, "nina", kNoLimit, {});
    const auto filter = SearchAsyncFilter::create(core_, account_, {}, {}, source);
    const auto chain = SearchAsyncDownloadThumbnail::create(core_, account_, filter);

    // Answers without a result may come between (the thumbnail stage's pause
    // answer when many downloads end at once); every post comes once.
    const auto reports = drive(*core_, *chain);
    std::set<std::string> codes;
    for (const Report& r : reports)
        if (r.result && r.result->photo())
        {
            // The set drops repeated codes. 60 different codes together with 60 results mean that
            // no post came twice and none was lost.
            codes.insert(r.result->photo()->code());
            EXPECT_NE("", r.result->photo()->getImpl()->thumbnailPath()) << r.id;
        }
        else
            EXPECT_FALSE(r.error);
    EXPECT_EQ(60u, resultsIn(reports));
    EXPECT_EQ(60u, codes.size());
    EXPECT_TRUE(reports.back().final);
    EXPECT_FALSE(reports.back().error);
    // The filter has no bounds here, so each post passes and counts once, including those of the
    // page that had to be asked for again.
    EXPECT_EQ(60, filter->currentResultsCount());
    EXPECT_EQ(60u, photoFiles().size());
}

} // namespace
