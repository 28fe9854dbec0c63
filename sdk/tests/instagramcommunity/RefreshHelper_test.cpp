// Completing a user or a post's owner against the site stand-in: what needs
// no request, which failures are retried after which pauses, the settings
// map, and an engine disposed during a pause.

#include <velquor/instagramcommunity/accounts/RefreshHelper.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <boost/optional/optional.hpp>

#include "records/details/PhotoImpl.h"
#include "records/details/UserImpl.h"
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/testkit/Waiting.h>

#include "CoreTestSupport.h"
#include "StandInTestSupport.h"

using namespace velquor::instagramcommunity;
using namespace std::chrono;
using velquor::KeyValueMap;
using velquor::testkit::kDeadline;
using velquor::testkit::Recorder;
using velquor::testkit::RouteFault;

namespace
{

// What one callback reported. A default error means success, and onMainThread tells whether the
// call came on the engine's main thread.
struct Outcome
{
    boost::system::error_code error;
    bool onMainThread = false;
};

class RefreshHelperTest : public velquor::instagramcommunity::test::StandInAccountTest
{
protected:
    // Replaces the unit from which the retry pauses are worked out. The tests call it before
    // creating a helper; without it a first retry would wait 70 seconds.
    void shortenUnit(nanoseconds unit) { core_->setCoreSettings(test::ShortSettings::withUnit(unit)); }

    boost::shared_ptr<User> user(const std::string& name, const std::string& id = std::string(),
                                 bool picture = false)
    {
        // Without an id the record is known by name alone, which makes it incomplete for the
        // helper. With an id it lacks at most the picture.
        const boost::shared_ptr<User> record = id.empty()
                                                   ? User::create(UserImpl::create(core_, account_, name))
                                                   : User::create(core_, account_, name, id);
        if (picture)
        {
            // Gives the record a picture path under the data folder, so it looks as if the picture
            // had been downloaded. No file is written here.
            DownloadedMedia media;
            media.setPath(path("data") + "/users/00/pic.jpg");
            record->getImpl()->setDownloadedMedia(media);
        }
        return record;
    }

    boost::shared_ptr<Photo> post(const std::string& code, const std::string& owner,
                                  const std::string& ownerId)
    {
        velquor::instagram::InstagramElementDescription description;
        description.shortcode = code;
        // Keeps the post's own id filled in even when the owner has none: owner "14" gives "914"
        // and an empty owner id gives "9".
        description.id = "9" + ownerId;
        description.ownerUserName = owner;
        description.ownerId = ownerId;
        return Photo::create(PhotoImpl::create(core_, account_, description, false));
    }

    void addProfile(const std::string& name)
    {
        velquor::testkit::StandInProfile p;
        p.user = velquor::testkit::StandInUser(name);
        profiles_.addProfile(p);
    }

    // The callback shares the recorder and holds the engine weakly. A late call thus still has
    // somewhere to write, and a callback kept inside the engine does not keep that engine alive.
    RefreshHelper::Callback record()
    {
        const auto outcomes = outcomes_;
        const boost::weak_ptr<Core> core = core_;
        return [outcomes, core](const boost::system::error_code& error)
        {
            const boost::shared_ptr<Core> engine = core.lock();
            // If the engine is already gone, the outcome is still recorded, with false for the
            // main thread.
            outcomes->add(Outcome{error, engine && engine->inMainThread()});
        };
    }

    // The one outcome; a second one fails the test.
    boost::optional<Outcome> outcome(milliseconds quiet = milliseconds(100))
    {
        if (!outcomes_->waitForCount(1))
            return boost::none;
        // Waits through a quiet period for a second report, so each successful call costs at least
        // that long, 100 ms by default.
        EXPECT_FALSE(outcomes_->waitForCount(2, quiet)) << "reported twice";
        return outcomes_->values().front();
    }

    std::size_t requestsFor(const std::string& pagePath)
    {
        std::size_t n = 0;
        // The comparison adds 1 or 0. The whole path must match, so a request for "/p/Cq2bB/" is
        // not counted for another page.
        for (const auto& request : site_.server().requests())
            n += request.path() == pagePath;
        return n;
    }

    // Counts the helper's log lines that announce a pause. They appear when the pause begins,
    // which lets a test catch a helper while it is waiting.
    std::size_t retryLines()
    {
        std::size_t n = 0;
        for (const std::string& line : logLines(3, "RefreshHelper"))
            n += line.find("Retry after") != std::string::npos;
        return n;
    }

    std::shared_ptr<Recorder<Outcome>> outcomes_ = std::make_shared<Recorder<Outcome>>();
};

} // namespace

TEST(RefreshHelperRules, PausesGrowToFiveUnitsAndSaturate)
{
    const nanoseconds unit = seconds(70);
    // The pause is the attempt times the unit, held at five units: attempt 3 gives 3 * 70 = 210
    // seconds, and attempt 7 gives 350 instead of 490.
    const long expected[] = {0, 70, 140, 210, 280, 350, 350, 350};
    for (int attempt = 0; attempt < 8; ++attempt)
        EXPECT_EQ(nanoseconds(seconds(expected[attempt])), RefreshHelper::pause(attempt, unit)) << attempt;
    // Three times half the largest duration would overflow, so the result stops at the largest
    // value instead of wrapping to a negative pause.
    EXPECT_EQ(nanoseconds::max(), RefreshHelper::pause(3, nanoseconds::max() / 2));
    // Attempt 24 is the last retry the helper makes, and the limit still holds there: 5 * 1 ms.
    EXPECT_EQ(nanoseconds(milliseconds(5)), RefreshHelper::pause(24, milliseconds(1)));
}

TEST(RefreshHelperRules, SettingsFromAMap)
{
    // Map entries followed by the settings expected from them. The first row shows the defaults.
    // An empty value, as in the third, counts as not given and leaves retry on. Any number other
    // than zero switches a setting on, so "7" and "-1" both give true.
    const struct
    {
        std::vector<std::pair<const char*, const char*>> entries;
        bool update, updateOwner, retry, retryOnTooManyRequests, downloadUserThumbnail;
    } cases[] = {
        {{}, false, false, true, true, true},
        {{{"retry", "0"}}, false, false, false, true, true},
        {{{"retry", ""}, {"update", "7"}}, true, false, true, true, true},
        {{{"downloadUserThumbnail", "0"}, {"update", "-1"}}, true, false, true, true, false},
        // Keys the map does not drive keep their defaults.
        {{{"updateOwner", "1"}, {"retryOnTooManyRequests", "0"}}, false, false, true, true, true},
    };
    for (const auto& c : cases)
    {
        KeyValueMap map;
        for (const auto& entry : c.entries)
            map.set(entry.first, entry.second);
        const RefreshHelper::Settings s(map);
        SCOPED_TRACE(testing::PrintToString(c.entries.size()) + " entries");
        EXPECT_EQ(c.update, s.update);
        EXPECT_EQ(c.updateOwner, s.updateOwner);
        EXPECT_EQ(c.retry, s.retry);
        EXPECT_EQ(c.retryOnTooManyRequests, s.retryOnTooManyRequests);
        EXPECT_EQ(c.downloadUserThumbnail, s.downloadUserThumbnail);
    }
    // These are the keys the map drives, and their values must be numbers. A word such as "yes"
    // throws instead of being read as true or ignored.
    for (const char* key : {"retry", "update", "downloadUserThumbnail"})
    {
        KeyValueMap map;
        map.set(key, "yes");
        // The braces matter: with parentheses the statement would declare a new variable called
        // map with default settings, and nothing would throw.
        EXPECT_THROW(RefreshHelper::Settings{map}, boost::bad_lexical_cast) << key;
    }
}

TEST_F(RefreshHelperTest, ABadSettingThrowsBeforeAnythingStarts)
{
    addProfile("zoe");
    KeyValueMap map;
    // "1x" begins like a number but is not one as a whole. The update entry before it is valid, so
    // the test also shows that a good entry does not get the work started.
    map.set("update", "1").set("retry", "1x");
    // The exception leaves create itself. zoe has no id and would otherwise need a request, so the
    // silence checked below means that nothing was begun.
    EXPECT_THROW(RefreshHelper::create(core_, account_, map, user("zoe"), record()), boost::bad_lexical_cast);
    EXPECT_FALSE(outcomes_->waitForCount(1, milliseconds(200)));
    EXPECT_EQ(0u, requestsFor("/zoe/"));
}

TEST_F(RefreshHelperTest, CompleteObjectsSendNoRequest)
{
    RefreshHelper::Settings noPicture;
    noPicture.downloadUserThumbnail = false;
    std::vector<boost::shared_ptr<RefreshHelper>> helpers;
    // Four cases that lack nothing: a user with id and picture, a user without a picture when none
    // is wanted, no user at all, and a post whose owner has an id.
    helpers.push_back(
        RefreshHelper::create(core_, account_, RefreshHelper::Settings(), user("ann", "11", true), record()));
    helpers.push_back(RefreshHelper::create(core_, account_, noPicture, user("bob", "12"), record()));
    helpers.push_back(RefreshHelper::create(core_, account_, RefreshHelper::Settings(),
                                            boost::shared_ptr<User>(), record()));
    helpers.push_back(
        RefreshHelper::create(core_, account_, noPicture, post("Bq1aA", "eve", "14"), record()));
    ASSERT_TRUE(outcomes_->waitForCount(helpers.size()));
    for (const Outcome& o : outcomes_->values())
    {
        EXPECT_FALSE(o.error) << o.error.message();
        // Even without a request the answer comes on the engine's main thread, so callers can
        // count on one thread in both cases.
        EXPECT_TRUE(o.onMainThread);
    }
    EXPECT_TRUE(site_.server().requests().empty());
}

TEST_F(RefreshHelperTest, IncompleteUsersAreRefreshedOnce)
{
    addProfile("cat");
    addProfile("dan");
    RefreshHelper::Settings update;
    update.update = true;
    // No id; and complete but forced.
    RefreshHelper::create(core_, account_, RefreshHelper::Settings(), user("cat"), record());
    const boost::optional<Outcome> first = outcome();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->error) << first->error.message();
    // Emptied before the next helper starts, or outcome() would return the first result again and
    // report a second one as an error.
    outcomes_->clear();
    // dan has an id and a picture, so update is the sole reason for a request here.
    RefreshHelper::create(core_, account_, update, user("dan", "13", true), record());
    const boost::optional<Outcome> second = outcome();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->error) << second->error.message();
    EXPECT_EQ(1u, requestsFor("/cat/"));
    EXPECT_EQ(1u, requestsFor("/dan/"));

    // A post whose owner has no id: the post's page is asked for.
    velquor::testkit::StandInPostPage page;
    page.shortCode = "Cq2bB";
    page.owner.user = velquor::testkit::StandInUser("fay");
    profiles_.addPostPage(page);
    outcomes_->clear();
    // The empty owner id makes the owner incomplete. The post's page names its owner, so that one
    // request is enough and the profile page of fay is not asked for.
    RefreshHelper::create(core_, account_, RefreshHelper::Settings(), post("Cq2bB", "fay", ""), record());
    const boost::optional<Outcome> third = outcome();
    ASSERT_TRUE(third);
    EXPECT_FALSE(third->error) << third->error.message();
    EXPECT_EQ(1u, requestsFor("/p/Cq2bB/"));
    EXPECT_EQ(0u, requestsFor("/fay/"));
}

TEST_F(RefreshHelperTest, NotFoundIsReportedAtOnce)
{
    // With the full 70 s unit: any retry would outlast the wait below.
    site_.setFault("GET", "/gone/", RouteFault::NotFound);
    RefreshHelper::create(core_, account_, RefreshHelper::Settings(), user("gone"), record());
    const boost::optional<Outcome> o = outcome();
    ASSERT_TRUE(o);
    // A missing page is a final answer. Retry is on by default, yet one request and no announced
    // pause must be all there is.
    EXPECT_TRUE(isHttpNotFound(o->error)) << o->error.message();
    EXPECT_EQ(1u, requestsFor("/gone/"));
    EXPECT_EQ(0u, retryLines());
}

TEST_F(RefreshHelperTest, LastingFailureIsRetriedAfterGrowingPauses)
{
    // Small enough to run through all retries: 10 + 20 + 30 + 40 ms and then 20 pauses of 50 ms,
    // about 1.1 seconds together.
    const milliseconds unit(10);
    shortenUnit(unit);
    auto times = std::make_shared<Recorder<steady_clock::time_point>>();
    site_.route(
        "GET", "/down/",
        [times](velquor::testkit::StandInExchange&)
        {
            // Notes the arrival of each attempt on the server's side, so the gaps between them can
            // be compared with the expected pauses.
            times->add(steady_clock::now());
            velquor::testkit::Reply reply;
            reply.status = 500;
            reply.body = "<html>down</html>";
            return reply;
        },
        velquor::testkit::RouteOptions{false, false});
    RefreshHelper::create(core_, account_, RefreshHelper::Settings(), user("down"), record());
    const boost::optional<Outcome> o = outcome();
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->error);
    EXPECT_FALSE(isHttpNotFound(o->error));
    // The first attempt and 24 retries.
    const std::vector<steady_clock::time_point> at = times->values();
    ASSERT_EQ(25u, at.size());
    // Checks a lower bound only, because a busy machine may delay an attempt but must not shorten
    // a pause. Retry 1 comes at least 10 ms after the first attempt, retry 7 at least 50 ms after
    // the sixth.
    for (std::size_t retry = 1; retry < at.size(); ++retry)
        EXPECT_GE(at[retry] - at[retry - 1], RefreshHelper::pause(static_cast<int>(retry), unit)) << retry;
    EXPECT_EQ(24u, retryLines());
    const std::vector<std::string> lines = logLines(3, "RefreshHelper");
    ASSERT_FALSE(lines.empty());
    // The log gives whole seconds, so the last pause of 50 ms appears as 0.
    EXPECT_NE(std::string::npos, lines.back().find(", Retry after 0 sec, max retry count: 24"))
        << lines.back();
}

TEST_F(RefreshHelperTest, WithoutRetryOnlyTooManyRequestsIsRetried)
{
    shortenUnit(milliseconds(1));
    addProfile("busy");
    // The fault holds for three requests and then the profile is served, which makes 3 + 1 = 4
    // requests although retry is off.
    site_.setFault("GET", "/busy/", RouteFault::TooManyRequests, 3);
    site_.setFault("GET", "/broken/", RouteFault::ServerError);
    KeyValueMap noRetry;
    // The map can switch off the general retry but not the one for too many requests, which keeps
    // its default of true.
    noRetry.set("retry", "0");

    RefreshHelper::create(core_, account_, noRetry, user("busy"), record());
    boost::optional<Outcome> o = outcome();
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->error) << o->error.message();
    EXPECT_EQ(4u, requestsFor("/busy/"));

    outcomes_->clear();
    RefreshHelper::create(core_, account_, noRetry, user("broken"), record());
    o = outcome();
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->error);
    // A server error has no such exception: with retry off the first failure is the final answer.
    EXPECT_EQ(1u, requestsFor("/broken/"));

    // Without the too-many-requests exception nothing is retried.
    outcomes_->clear();
    site_.setFault("GET", "/busy/", RouteFault::TooManyRequests, 1);
    RefreshHelper::Settings never;
    never.retry = false;
    never.retryOnTooManyRequests = false;
    // Forces a request even if the earlier run has left the record of busy complete. Otherwise the
    // helper might finish without meeting the fault.
    never.update = true;
    RefreshHelper::create(core_, account_, never, user("busy"), record());
    o = outcome();
    ASSERT_TRUE(o);
    EXPECT_TRUE(isTooManyRequestsError(o->error)) << o->error.message();
    // The four requests from before plus this single one.
    EXPECT_EQ(5u, requestsFor("/busy/"));
}

TEST_F(RefreshHelperTest, DisposingDuringAPauseNeverReports)
{
    site_.setFault("GET", "/late/", RouteFault::ServerError);
    // The test keeps just a weak pointer, so the helper must be kept alive by its own pending
    // work. This also lets the test see when it is released.
    boost::weak_ptr<RefreshHelper> helper =
        RefreshHelper::create(core_, account_, RefreshHelper::Settings(), user("late"), record());
    // The logged line shows that the first attempt has failed and the pause has begun, so dispose
    // falls into the pause and not into the request.
    ASSERT_TRUE(velquor::testkit::eventually([this] { return retryLines() == 1; }));
    // The unit is not shortened here. A pause of 70 seconds cannot run out before dispose is
    // called.
    EXPECT_NE(std::string::npos, logLines(3, "RefreshHelper").front().find("Retry after 70 sec"));
    core_->dispose();
    // Disposal drops the callback without calling it, not even with an error, so callers must not
    // wait for an answer from a disposed engine.
    EXPECT_FALSE(outcomes_->waitForCount(1, milliseconds(300)));
    // The dropped wait let the helper go.
    EXPECT_TRUE(velquor::testkit::eventually([&helper] { return helper.expired(); }));
    EXPECT_EQ(1u, requestsFor("/late/"));
}
