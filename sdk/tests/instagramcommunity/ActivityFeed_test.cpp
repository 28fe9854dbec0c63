// The activity feed: its reader against the site stand-in, the poll's delays,
// and the poll driving the account's real event log.

#include <velquor/instagramcommunity/services/ActivityFeedPollTask.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "accounts/details/AccountImpl.h"
#include "services/details/ActivityElementImpl.h"
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>
#include <velquor/instagramcommunity/records/Comment.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/testkit/InstagramStandInActivity.h>
#include <velquor/testkit/Waiting.h>

#include "CoreTestSupport.h"
#include "StandInTestSupport.h"

using namespace velquor::instagramcommunity;
namespace testkit = velquor::testkit;
using std::chrono::milliseconds;

namespace
{

// One callback's entry. The pointer stays null in a report that carries only an error or the end
// of the feed.
typedef boost::shared_ptr<ActivityElement> Entry;

// The poll's timing in these tests: a paused step's wait, the longest delay
// between passes and the wait after a failed pass.
const milliseconds kPausedWait(50);
// Doubles as the upper bound of the poll's random delay in SetUp, so letting this much engine time
// pass is enough for any pending step between passes to fall due.
const milliseconds kLongestDelay(200);
// Below one second on purpose of the log checks: the retry message counts whole seconds, so 100 ms
// shows up there as "0 seconds".
const milliseconds kFailureWait(100);

// One call of the reader's callback, kept so that a test can check the sequence afterwards. An
// entry report has error and last unset, while the closing report has last set and no entry.
struct Report
{
    Entry entry;
    boost::system::error_code error;
    bool last = false;
};

// Read once for the whole run, so that timestamps built by activity() and the values expected
// later agree even when the clock moves on between them.
const long kNow = static_cast<long>(std::time(nullptr));

// Builds one feed entry that lies ago seconds before kNow. With media "2401" the entry gets the
// short code "C2401"; without media both stay empty, which the reader shows as no photo. Type 2 is
// the one type given a text, because the tests read it as a comment.
testkit::StandInActivity activity(const std::string& id, int type, long ago, const std::string& user,
                                  const std::string& media = "")
{
    testkit::StandInActivity a;
    a.id = id;
    a.type = type;
    a.timestamp = static_cast<double>(kNow - ago);
    a.userName = user;
    a.mediaId = media;
    a.shortCode = media.empty() ? "" : "C" + media;
    a.text = type == 2 ? "nice one" : "";
    return a;
}

// Lets a test compare category and value together, since two error codes are equal only when both
// match.
boost::system::error_code general(int value)
{
    return boost::system::error_code(value, getGeneralErrorCategory());
}

class ActivityFeed : public test::StandInTest
{
protected:
    void SetUp() override
    {
        // The base class has to run first: it sets up the log, the paths and the first Core, which
        // is then disposed of before a second one opens the same files.
        StandInTest::SetUp();
        // The same files, with the poll's delays in milliseconds.
        core_->dispose();
        // The base delay is drawn from 20 to 40 ms and the ceiling from 100 to 200 ms, in place of
        // delays of seconds and minutes, so that several passes fit into one test.
        CoreOptions options;
        options.activityPausedWait = kPausedWait;
        options.activityBaseLow = milliseconds(20);
        options.activityBaseHigh = milliseconds(40);
        options.activityMaximumLow = milliseconds(100);
        options.activityMaximumHigh = kLongestDelay;
        core_ =
            Core::create(log_, file(), path("data"), test::withoutRealServices(test::onTheStandIn(options)));
        reachTheStandIn();
        // The failure wait of a pass, shortened.
        core_->setCoreSettings(test::ShortSettings::withModerateWait(kFailureWait));
        // The tests count feed requests exactly, so passes should come from polls they start
        // themselves. Those polls still run with this setting on.
        core_->setDisableActivityFeed(true);
    }

    // A registered account with a session on the site; none when loggedIn
    // is false.
    boost::shared_ptr<AccountImpl> account(const std::string& name, bool loggedIn = true)
    {
        // The login is finished before the account is handed to the Core, so a poll started after
        // this helper returns finds the session in place.
        const boost::shared_ptr<AccountImpl> account = AccountImpl::create(core_, name);
        if (loggedIn)
        {
            const testkit::StandInSession session = site_.issueSession(name);
            // The promise and the flag are shared with the callback, because the callback may
            // outlive this function when the wait below runs out.
            auto done = std::make_shared<std::promise<void>>();
            auto once = std::make_shared<std::atomic<bool>>(false);
            account->auth(session.id,
                          [done, once](const boost::shared_ptr<Account>&)
                          {
                              // Setting a promise twice throws. The exchange lets the first call
                              // through and turns a repeated callback into a no-op.
                              if (!once->exchange(true))
                                  done->set_value();
                          });
            // The wait has a deadline, so a login that gets no answer fails the test instead of
            // hanging it.
            EXPECT_EQ(std::future_status::ready, done->get_future().wait_for(testkit::kDeadline));
            EXPECT_TRUE(account->authorized());
        }
        EXPECT_TRUE(core_->addAccount(account));
        return account;
    }

    // Every report of one reading.
    std::vector<Report> readAll(const boost::shared_ptr<ReceiveActivityFeed>& reader)
    {
        // Held by the callback as well, so that a report arriving after a timeout still has a live
        // recorder to write to.
        auto reports = std::make_shared<testkit::Recorder<Report>>();
        const ReceiveActivityFeed::Callback callback =
            [reports](const Entry& entry, const boost::system::error_code& error, bool last) {
                reports->add(Report{entry, error, last});
            };
        // The reader gives one report for each request to continue, so the loop asks, waits for
        // report number asked, and asks again until one is marked last. Four entries take five
        // rounds, the fifth for the closing report. The limit of 100 stops a reader that fails to
        // end.
        for (std::size_t asked = 1; asked < 100; ++asked)
        {
            EXPECT_TRUE(reader->continueProcess(callback));
            if (!reports->waitUntil([asked](const std::vector<Report>& r) { return r.size() >= asked; }))
            {
                ADD_FAILURE() << "no report";
                break;
            }
            if (reports->values().back().last)
                break;
        }
        return reports->values();
    }

    // Compares the path without its query, so a request for the feed with "__a=1" counts under
    // "/accounts/activity/". Requests made during login count too, which matters for "/".
    std::size_t requests(const std::string& path)
    {
        std::size_t n = 0;
        for (const auto& request : site_.server().requests())
            n += request.path() == path;
        return n;
    }

    // Matches a part of the line, so callers put the account name into the text to keep the
    // accounts apart. The log is not reset within a test, hence the result is a running total.
    int lineCount(int level, const std::string& text) const
    {
        int n = 0;
        for (const std::string& line : logLines(level, "ActivityFeed"))
            n += line.find(text) != std::string::npos;
        return n;
    }

    // The window reaches 100000 seconds, nearly 28 hours, to both sides of kNow. That covers the
    // ages used here, which are at most a few minutes.
    std::int64_t count(const boost::shared_ptr<Account>& account, const std::string& label)
    {
        return core_->events(account).count(label, kNow - 100000, kNow + 100000);
    }

    // Bound to the base class's site_, which is constructed before the members of this class.
    testkit::InstagramStandInActivity feed_{site_};
};

} // namespace

// --- reader -------------------------------------------------------------------

TEST_F(ActivityFeed, ReaderDeliversTheEntriesInTheReplysOrderAsEngineObjects)
{
    const boost::shared_ptr<AccountImpl> anna = account("anna");
    // The ages fall from 300 to 50 seconds, so the reply runs from oldest to newest. A reader that
    // sorted newest first would fail the id check below.
    feed_.setEntries({activity("5001", 3, 300, "jonas"), activity("5002", 1, 200, "lena", "2401"),
                      activity("5003", 2, 100, "arno", "2403"), activity("5004", 12, 50, "")});
    const std::vector<Report> reports = readAll(ReceiveActivityFeed::create(core_, anna));
    // Four entries and one closing report.
    ASSERT_EQ(5u, reports.size());
    const std::vector<std::string> ids = {"5001", "5002", "5003", "5004"};
    for (std::size_t i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(reports[i].entry);
        EXPECT_EQ(ids[i], reports[i].entry->id());
        EXPECT_FALSE(reports[i].error);
        EXPECT_FALSE(reports[i].last);
    }
    // The end is a report of its own, not a mark on the last entry, so a consumer has to accept a
    // null entry.
    EXPECT_FALSE(reports[4].entry);
    EXPECT_FALSE(reports[4].error);
    EXPECT_TRUE(reports[4].last);

    const Entry like = reports[1].entry;
    EXPECT_EQ(1u, like->type());
    EXPECT_EQ(kNow - 200, like->timestamp());
    ASSERT_TRUE(like->user());
    EXPECT_EQ("lena", like->user()->userName());
    ASSERT_TRUE(like->photo());
    EXPECT_EQ("C2401", like->photo()->code());
    // Entry 5001 was built without media, so its photo is null rather than an empty object.
    EXPECT_FALSE(reports[0].entry->photo());
    EXPECT_FALSE(like->comment());
    const boost::shared_ptr<Comment> comment = reports[2].entry->comment();
    ASSERT_TRUE(comment);
    EXPECT_EQ("nice one", comment->text());
    // Entry 5004 has an empty user name, which likewise gives no user. Its type 12 still comes
    // through unchanged.
    EXPECT_FALSE(reports[3].entry->user());
    EXPECT_EQ(12u, reports[3].entry->type());
    // The start page, then the feed, both with the session.
    EXPECT_EQ(1u, requests("/accounts/activity/"));
    // Walks the requests in order and remembers whether the latest start page request carried the
    // session. A feed request that came before any start page would find the flag still false.
    bool startPage = false;
    for (const auto& request : site_.server().requests())
    {
        if (request.path() == "/")
            startPage = !request.cookie("sessionid").empty();
        if (request.path() == "/accounts/activity/")
        {
            EXPECT_TRUE(startPage);
            EXPECT_EQ("__a=1", request.query());
            EXPECT_FALSE(request.cookie("sessionid").empty());
        }
    }
}

// Runs the reader once per row against a different broken reply. Whatever goes wrong, the consumer
// must see a single report with last set and no entry, so that its loop ends.
TEST_F(ActivityFeed, ReaderEndsEveryFaultWithOneFinalError)
{
    const boost::shared_ptr<AccountImpl> anna = account("anna");
    feed_.setEntries({activity("1", 1, 10, "lena", "9")});
    const std::string body = testkit::InstagramStandInActivity::feedBody({activity("1", 1, 10, "lena", "9")});
    // 24 bytes of markup and 1300 more make 1324, well past the log's limit of 1000. The runs of
    // spaces and tabs show that the logged part keeps its whitespace as it came.
    const std::string notJson = "<html>   <body>\t\t  oops " + std::string(1300, 'x');
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        // 0: delivered; otherwise the error's category and value.
        std::string category;
        // A value of -1 asks for some error without comparing it, as the code of a connection
        // reset depends on the platform.
        int value;
        // Tells whether the reader should write a level 2 line. Text that is not JSON does so;
        // valid JSON without a feed ends in the same error but without the line.
        bool parseLine;
    };
    const Case cases[] = {
        {"429", [&] { site_.setFault("GET", "/accounts/activity/", testkit::RouteFault::TooManyRequests); },
         "velquor.http", 429, false},
        {"500", [&] { site_.setFault("GET", "/accounts/activity/", testkit::RouteFault::ServerError); },
         "velquor.http", 500, false},
        {"start page 500", [&] { site_.setFault("GET", "/", testkit::RouteFault::ServerError); },
         "velquor.http", 500, false},
        {"reset", [&] { site_.setFault("GET", "/accounts/activity/", testkit::RouteFault::Reset); }, "", -1,
         false},
        {"not JSON", [&] { feed_.setRawReply(notJson); }, "velquor.ic.instagram", 2, true},
        {"no feed in the JSON", [&] { feed_.setRawReply(R"({"graphql": {"user": {"id": "1"}}})"); },
         "velquor.ic.instagram", 2, false},
        {"byte-order mark", [&] { feed_.setRawReply("\xEF\xBB\xBF" + body); }, "", 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The log grows from case to case, so each case compares against the count taken just
        // before it.
        const std::size_t parseLines = logLines(2, "ReceiveActivityFeed").size();
        c.arrange();
        const std::vector<Report> reports = readAll(ReceiveActivityFeed::create(core_, anna));
        ASSERT_FALSE(reports.empty());
        const Report& end = reports.back();
        EXPECT_TRUE(end.last);
        EXPECT_FALSE(end.entry);
        if (c.value == 0)
        {
            EXPECT_FALSE(end.error) << end.error;
            // The byte-order mark is skipped and the one entry is delivered, followed by the
            // closing report.
            EXPECT_EQ(2u, reports.size());
        }
        else
        {
            // The error is the first report as well as the last: no entry is handed out before a
            // fault.
            EXPECT_EQ(1u, reports.size());
            EXPECT_TRUE(end.error);
            if (c.value > 0)
            {
                EXPECT_STREQ(c.category.c_str(), end.error.category().name());
                EXPECT_EQ(c.value, end.error.value());
            }
        }
        const std::vector<std::string> lines = logLines(2, "ReceiveActivityFeed");
        EXPECT_EQ(parseLines + (c.parseLine ? 1 : 0), lines.size());
        // Without this, the fault on the start page, for instance, would also fail the cases after
        // it before they reached the feed.
        site_.clearFaults();
    }
    // The reply goes into the log cut to 1000 bytes, with its full length.
    const std::string cut = notJson.substr(0, 1000) + " ... (" + std::to_string(notJson.size()) + " bytes)";
    // The expected text is the first 1000 bytes followed by " ... (1324 bytes)". It is looked for
    // in the whole log, whatever the level or source.
    bool found = false;
    for (const std::string& line : logLines())
        found |= line.find(cut) != std::string::npos;
    EXPECT_TRUE(found);
}

TEST_F(ActivityFeed, ReaderOfAnEmptyFeedEndsAtOnceAndAFinishedOneStaysSilent)
{
    const boost::shared_ptr<AccountImpl> anna = account("anna");
    const boost::shared_ptr<ReceiveActivityFeed> reader = ReceiveActivityFeed::create(core_, anna);
    const std::vector<Report> reports = readAll(reader);
    // With no entries set, the closing report is the whole reading.
    ASSERT_EQ(1u, reports.size());
    EXPECT_TRUE(reports[0].last);
    EXPECT_FALSE(reports[0].error);

    // A recorder of its own, so that the report already received by readAll cannot be mistaken for
    // a new one.
    auto again = std::make_shared<testkit::Recorder<Report>>();
    const ReceiveActivityFeed::Callback record = [again](const Entry& e, const boost::system::error_code& ec,
                                                         bool last) {
        again->add(Report{e, ec, last});
    };
    // The call is still accepted after the end; what shows that the reader is finished is that no
    // report follows.
    EXPECT_TRUE(reader->continueProcess(record));
    // The empty job has to wait for its turn on the main thread. Work queued before it has then
    // run, so the check for silence does not come too early.
    onMainThread([] {});
    EXPECT_TRUE(again->values().empty());

    // Once the account goes, every resumption reports the cancellation.
    ASSERT_TRUE(core_->removeAccount(anna));
    // Removal goes on after removeAccount returns, so the test waits until the Core reports the
    // account as disposing before it resumes the reader.
    ASSERT_TRUE(testkit::eventually([&] { return core_->accountDisposing(anna); }));
    EXPECT_TRUE(reader->continueProcess(record));
    ASSERT_TRUE(again->waitUntil([](const std::vector<Report>& r) { return !r.empty(); }));
    EXPECT_EQ(general(4), again->values()[0].error);
    EXPECT_TRUE(again->values()[0].last);
}

TEST(ActivityElement, TimestampRoundsToTheNearestSecondAndPartsNeedTheEngine)
{
    velquor::instagram::ActivityElementDescription d;
    d.id = "7";
    d.type = 2;
    // The description does hold a user, so the null user below comes from the missing Core and not
    // from missing data.
    d.user = velquor::instagram::UserDescription();
    d.user->userName = "u";
    const struct
    {
        double time;
        // Halves go up: 10.5 becomes 11 while 10.49 becomes 10. Plain truncation would fail the
        // first and the last pair.
        std::int64_t seconds;
    } cases[] = {{10.5, 11}, {10.49, 10}, {0, 0}, {1702001200.7, 1702001201}};
    for (const auto& c : cases)
    {
        d.timestamp = c.time;
        const ActivityElementImpl element(nullptr, nullptr, d);
        EXPECT_EQ(c.seconds, element.timestamp()) << c.time;
        EXPECT_EQ("7", element.id());
        EXPECT_EQ(2u, element.type());
        // Without a Core no engine object is made.
        EXPECT_FALSE(element.user());
        EXPECT_FALSE(element.photo());
    }
}

// --- tracker --------------------------------------------------------------------

TEST(IntervalTracker, SetupFollowsTheFollowerCount)
{
    const struct
    {
        std::uint32_t followers;
        // Both in milliseconds. Up to 1000 followers the values stay at 60 s and 900 s, from
        // 100000 on at 5 s and 300 s. Between them they fall with the logarithm: 10000 lies
        // halfway, giving (60000 + 5000) / 2 = 32500 and (900000 + 300000) / 2 = 600000. Zero and
        // the largest 32-bit count must land on the flat ends.
        std::uint32_t base, maximum;
    } cases[] = {{0, 60000, 900000},      {1, 60000, 900000},         {1000, 60000, 900000},
                 {10000, 32500, 600000},  {100000, 5000, 300000},     {200000, 5000, 300000},
                 {2000000, 5000, 300000}, {4294967295u, 5000, 300000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.followers);
        ActivityFeedPollTask::IntervalTracker tracker;
        tracker.setup(c.followers);
        EXPECT_EQ(c.followers, tracker.followers);
        EXPECT_EQ(c.base, tracker.baseInterval);
        EXPECT_EQ(c.maximum, tracker.maximumInterval);
    }
    ActivityFeedPollTask::IntervalTracker tracker;
    // Just past the lower bend the values may drop only slightly, which rules out a jump where the
    // flat part meets the slope.
    tracker.setup(1001);
    EXPECT_LT(tracker.baseInterval, 60000u);
    EXPECT_GT(tracker.baseInterval, 59900u);
    EXPECT_LT(tracker.maximumInterval, 900000u);
    EXPECT_GT(tracker.maximumInterval, 899000u);
}

TEST(IntervalTracker, QuietPassesClimbTheStepsAndNewsFallsBack)
{
    ActivityFeedPollTask::IntervalTracker fresh;
    // A tracker that was not set up starts with the shortest base and the longest ceiling.
    EXPECT_EQ(5000u, fresh.baseInterval);
    EXPECT_EQ(900000u, fresh.maximumInterval);
    // The delay is random, so it is drawn repeatedly. The spread reaches 15 percent upwards, 5000
    // to 5750 ms, while the lower side is cut off at the base.
    for (int i = 0; i < 50; ++i)
    {
        const auto d = std::chrono::duration_cast<milliseconds>(fresh.interval(true)).count();
        EXPECT_GE(d, 5000);
        EXPECT_LE(d, 5750);
    }

    // Seconds after each quiet pass, with base 60 s and ceiling 900 s.
    const double expected[] = {120, 180, 300, 480, 780, 900, 900, 900};
    // The multiples of the 60 s base run 2, 3, 5, 8, 13, each the sum of the two before it. The
    // next, 21, would be 1260 s and is held at the ceiling of 900. Twenty rounds give the random
    // spread a chance to break the bounds.
    for (int round = 0; round < 20; ++round)
    {
        ActivityFeedPollTask::IntervalTracker tracker;
        tracker.setup(1000);
        for (double seconds : expected)
        {
            tracker.update(-1, -1, 0, 0);
            const double d = std::chrono::duration<double>(tracker.interval(false)).count();
            // The spread is 15 percent either way, then limited to base and ceiling: 120 s allows
            // 102 to 138 s, and 900 s allows 765 to 900 s.
            EXPECT_GE(d, std::max(60.0, seconds * 0.85)) << seconds;
            EXPECT_LE(d, std::min(900.0, seconds * 1.15)) << seconds;
        }
        // The step goes on counting quiet passes after the delay has reached its ceiling.
        EXPECT_EQ(8u, tracker.step);
        // A nonzero third argument counts as news and drops the tracker from step 8 straight back
        // to the base, so the next delay is 60 to 69 s.
        tracker.update(-1, -1, 1, 0);
        const double d = std::chrono::duration<double>(tracker.interval(false)).count();
        EXPECT_GE(d, 60.0);
        EXPECT_LE(d, 69.0);
    }
}

TEST(IntervalTracker, FailuresStepDownWithWrapAround)
{
    ActivityFeedPollTask::IntervalTracker tracker;
    tracker.setup(1000);
    tracker.error();
    // The step is unsigned, so one failure at step 0 takes it to the largest 32-bit value, and the
    // quiet pass below brings it back to 0.
    EXPECT_EQ(4294967295u, tracker.step);
    tracker.update(-1, -1, 0, 0);
    EXPECT_EQ(0u, tracker.step);

    tracker.error();
    tracker.error();
    EXPECT_EQ(4294967294u, tracker.step);
    tracker.update(-1, -1, 0, 0);
    EXPECT_EQ(4294967295u, tracker.step);
    // Asking for the delay is not a pure read: a step beyond the end is brought down to 11 and
    // stored. The delay is then exactly the ceiling, with no visible spread.
    EXPECT_EQ(std::chrono::nanoseconds(std::chrono::seconds(900)), tracker.interval(false));
    EXPECT_EQ(11u, tracker.step);
    // The fourth argument resets the step in the same way as the third does in the test above.
    tracker.update(-1, -1, 0, 2);
    EXPECT_EQ(0u, tracker.step);
}

// --- poll -------------------------------------------------------------------------

TEST_F(ActivityFeed, OneExtraPassStoresTheFeedAndReleasesItsTask)
{
    const boost::shared_ptr<AccountImpl> anna = account("anna");
    // Three likes, one comment and one follow are stored. Type 7 counts among the 6 gathered
    // entries and sets the newest time, kNow - 5, but is not merged, hence "5 merged".
    feed_.setEntries({activity("9", 7, 5, "zed"), activity("8", 3, 10, "jonas"),
                      activity("7", 1, 20, "lena", "2401"), activity("6", 2, 30, "arno", "2403"),
                      activity("5", 1, 40, "arno", "2402"), activity("4", 1, 50, "lena", "2401")});
    const boost::shared_ptr<AccountContext> context = core_->accountContext(anna).lock();
    ASSERT_TRUE(context);

    auto calls = std::make_shared<std::atomic<int>>(0);
    context->pollActivityFeed([calls] { ++*calls; });
    // The log line of the task's destruction is the last thing to happen, so the counts below are
    // final. It also shows that nothing keeps the task alive after its single pass.
    ASSERT_TRUE(testkit::eventually(
        [&] { return lineCount(4, "Destroy ActivityFeedPollTask for account anna") == 1; }));
    EXPECT_EQ(1, calls->load());
    EXPECT_EQ(3, count(anna, "instagram.like"));
    EXPECT_EQ(1, count(anna, "instagram.comment"));
    EXPECT_EQ(1, count(anna, "instagram.follow"));
    EXPECT_EQ(1, lineCount(4, "anna, all done, gathered 6 activity entries"));
    EXPECT_EQ(1, lineCount(4, "anna, got 6 activity records (" + std::to_string(kNow - 50) + " - " +
                                  std::to_string(kNow - 5) + "), 5 merged"));
    // It stopped itself: no next pass was scheduled.
    EXPECT_EQ(0, lineCount(4, "scheduling a new poll"));
    EXPECT_EQ(1u, requests("/accounts/activity/"));

    // The middle like is gone from the next feed: dropped; the rest stays.
    feed_.setEntries({activity("8", 3, 10, "jonas"), activity("7", 1, 20, "lena", "2401"),
                      activity("6", 2, 30, "arno", "2403"), activity("4", 1, 50, "lena", "2401")});
    // Entries seen before are matched and not stored twice. Entry 5 is missing although the older
    // entry 4 is still there, so the likes go from three to two.
    context->pollActivityFeed([calls] { ++*calls; });
    ASSERT_TRUE(testkit::eventually([&] { return calls->load() == 2; }));
    // Read right after the callback, which therefore has to come after the events are stored.
    EXPECT_EQ(2, count(anna, "instagram.like"));
    EXPECT_EQ(1, count(anna, "instagram.comment"));
    EXPECT_EQ(1, count(anna, "instagram.follow"));

    // A logged-out account gets its callback at once and no pass.
    const boost::shared_ptr<AccountImpl> ben = account("ben", false);
    core_->accountContext(ben).lock()->pollActivityFeed([calls] { ++*calls; });
    // Checked without waiting: the callback runs before pollActivityFeed returns.
    EXPECT_EQ(3, calls->load());
    EXPECT_EQ(2u, requests("/accounts/activity/"));
}

TEST_F(ActivityFeed, HandlerGetsEveryEntryNewestFirstAndTheChainGoesOn)
{
    const boost::shared_ptr<AccountImpl> anna = account("anna");
    feed_.setEntries(
        {activity("1", 1, 30, "a", "10"), activity("2", 42, 10, "b"), activity("3", 3, 20, "c")});
    auto passes = std::make_shared<testkit::Recorder<std::vector<std::string>>>();
    const boost::shared_ptr<ActivityFeedPollTask> task = ActivityFeedPollTask::create(core_, anna);
    task->run(
        [passes](const std::vector<Entry>& entries)
        {
            std::vector<std::string> ids;
            for (const Entry& e : entries)
                ids.push_back(e->id());
            passes->add(ids);
        });
    // Three passes from a single run() show that the task schedules the next pass itself when a
    // handler is given.
    ASSERT_TRUE(passes->waitUntil([](const auto& p) { return p.size() >= 3; }));
    // The ages are 30, 10 and 20 seconds, so sorting newest first gives 2, 3, 1 where the reply
    // had 1, 2, 3. Type 42 is handed over too.
    EXPECT_EQ((std::vector<std::string>{"2", "3", "1"}), passes->values()[0]);
    task->stop();
    // Nothing was stored by a handler of its own.
    EXPECT_EQ(0, count(anna, "instagram.like"));
}

TEST_F(ActivityFeed, QuietPassesLengthenTheDelayAndOtherTypesCountAsQuiet)
{
    const boost::shared_ptr<AccountImpl> anna = account("anna");
    feed_.setEntries({activity("1", 42, 10, "b")});
    const boost::shared_ptr<ActivityFeedPollTask> task = ActivityFeedPollTask::create(core_, anna);
    // The task keeps this handler, so a strong pointer in it would make the task own itself and
    // stay alive. Passing the entries on to defaultHandler keeps the usual storing and step
    // counting while the test holds the task.
    task->run(
        [task_ = boost::weak_ptr<ActivityFeedPollTask>(task)](const std::vector<Entry>& entries)
        {
            if (const auto task = task_.lock())
                task->defaultHandler(entries);
        });
    // The third request may still be in flight, but the two passes before it have ended, which is
    // what the bounds of 2 below rely on.
    ASSERT_TRUE(testkit::eventually([&] { return requests("/accounts/activity/") >= 3; }));
    task->stop();
    std::uint32_t step = 0;
    // Read on the main thread, so the value is not taken while a pass is changing the tracker
    // there.
    onMainThread([&] { step = task->tracker().step; });
    EXPECT_GE(step, 2u);
    EXPECT_EQ(0, count(anna, "instagram.like"));
    EXPECT_GE(lineCount(4, "anna, got 1 activity records"), 2);
}

TEST_F(ActivityFeed, PauseHoldsThePollAndResumeLetsItGoOn)
{
    const boost::shared_ptr<AccountImpl> anna = account("anna");
    feed_.setEntries({activity("1", 1, 30, "a", "10")});
    auto passes = std::make_shared<std::atomic<int>>(0);
    const boost::shared_ptr<ActivityFeedPollTask> task = ActivityFeedPollTask::create(core_, anna);

    // Paused before the first pass: no request at all, however many times
    // the pending step looks again.
    task->pause();
    task->run([passes](const std::vector<Entry>&) { ++*passes; });
    onMainThread([] {});
    // Three times the paused wait, so the pending step has had several chances to start a pass by
    // mistake.
    ASSERT_TRUE(test::passEngineTime(*core_, kPausedWait, 3));
    EXPECT_TRUE(task->paused());
    EXPECT_EQ(0u, requests("/accounts/activity/"));
    EXPECT_EQ(0, passes->load());

    task->resume();
    ASSERT_TRUE(testkit::eventually([&] { return passes->load() >= 2; }));

    // Paused between passes: the pending step finds it paused and waits;
    // a pass under way may still end.
    task->pause();
    onMainThread([] {});
    // Gives a pass that was under way time to end before the counts are taken.
    ASSERT_TRUE(test::passEngineTime(*core_, kLongestDelay));
    const std::size_t held = requests("/accounts/activity/");
    const int heldPasses = passes->load();
    ASSERT_TRUE(test::passEngineTime(*core_, kLongestDelay, 2));
    // One more is allowed for a pass that was still under way when held was read; a running chain
    // would exceed this.
    EXPECT_LE(requests("/accounts/activity/"), held + 1);
    EXPECT_LE(passes->load(), heldPasses + 1);

    task->resume();
    // One of these passes could still be the one allowed above, so three more are needed to prove
    // that the chain itself goes on.
    ASSERT_TRUE(testkit::eventually([&] { return passes->load() >= heldPasses + 3; }));

    // Stopped: the pending timer goes and no pass follows.
    task->stop();
    EXPECT_TRUE(task->stopped());
    EXPECT_FALSE(task->running());
    ASSERT_TRUE(test::passEngineTime(*core_, kLongestDelay));
    const int stoppedAt = passes->load();
    const std::size_t requestsAt = requests("/accounts/activity/");
    ASSERT_TRUE(test::passEngineTime(*core_, kLongestDelay, 2));
    // After the stop the handler must not be called at all, while a request already on its way may
    // still reach the site.
    EXPECT_EQ(stoppedAt, passes->load());
    EXPECT_LE(requests("/accounts/activity/"), requestsAt + 1);
}

TEST_F(ActivityFeed, AFailedPassWaitsAndRetriesWithAFreshReader)
{
    const boost::shared_ptr<AccountImpl> anna = account("anna");
    feed_.setEntries({activity("1", 1, 30, "a", "10")});
    // The fault is used up after two requests, so the third pass succeeds.
    site_.setFault("GET", "/accounts/activity/", testkit::RouteFault::ServerError, 2);
    auto passes = std::make_shared<std::atomic<int>>(0);
    const boost::shared_ptr<ActivityFeedPollTask> task = ActivityFeedPollTask::create(core_, anna);
    task->run([passes](const std::vector<Entry>&) { ++*passes; });
    ASSERT_TRUE(testkit::eventually([&] { return passes->load() >= 1; }));
    task->stop();
    EXPECT_EQ(2, lineCount(3, "anna, error while obtaining activity feed (ec = velquor.http:500). Next "
                              "attempt will be taken after 0 seconds."));
    // Each retry starts again at the start page.
    EXPECT_GE(requests("/"), 3u);
}

TEST_F(ActivityFeed, StopEndsThePollEvenWhenThePassInFlightFails)
{
    const boost::shared_ptr<AccountImpl> anna = account("anna");
    site_.setFault("GET", "/accounts/activity/", testkit::RouteFault::ServerError);
    // The start page waits for the gate, so the first pass is in flight
    // when the task stops.
    auto gate = std::make_shared<testkit::Gate>();
    // Counted on entry, before the gate, so the test can tell that the request has arrived while
    // its reply is still held back.
    auto asked = std::make_shared<std::atomic<int>>(0);
    site_.route("GET", "/",
                [gate, asked](testkit::StandInExchange&)
                {
                    ++*asked;
                    gate->wait();
                    return testkit::Reply::withBody("<html></html>");
                });
    const boost::shared_ptr<AccountContext> context = core_->accountContext(anna).lock();
    ASSERT_TRUE(context);
    // The same task that runPermanentActivityPoll() starts, so the test can stop the poll through
    // it.
    const boost::shared_ptr<ActivityFeedPollTask> task = context->activityPoll();
    context->runPermanentActivityPoll();
    ASSERT_TRUE(testkit::eventually([&] { return asked->load() == 1; }));
    // The stop comes before the gate opens, so the pass meets its failure as an already stopped
    // task.
    task->stop();
    gate->open();

    // The pass ends at its failure and arms no retry.
    ASSERT_TRUE(testkit::eventually([&] { return lineCount(4, "anna, activity feed poll stopped") == 1; }));
    // A retry would be armed with the failure wait.
    ASSERT_TRUE(test::passEngineTime(*core_, kFailureWait, 2));
    EXPECT_EQ(1, asked->load());
    // The stopped pass may end before or after asking for the feed, so both none and one are
    // accepted.
    EXPECT_LE(requests("/accounts/activity/"), 1u);
    // The message that announces the next attempt must be missing, since none follows.
    EXPECT_EQ(0, lineCount(3, "anna, error while obtaining activity feed"));
    EXPECT_EQ(1, lineCount(4, "anna, activity feed poll stopped"));

    // Run again, it polls again.
    gate->open();
    context->runPermanentActivityPoll();
    ASSERT_TRUE(testkit::eventually([&] { return asked->load() >= 2; }));
    task->stop();
}

TEST_F(ActivityFeed, AnAccountWithoutLoginIsCheckedAgainWithoutRequests)
{
    const boost::shared_ptr<AccountImpl> ben = account("ben", false);
    // Taken before the poll starts, so that start page requests made earlier do not count against
    // it.
    const std::size_t before = requests("/");
    auto passes = std::make_shared<std::atomic<int>>(0);
    const boost::shared_ptr<ActivityFeedPollTask> task = ActivityFeedPollTask::create(core_, ben);
    task->run([passes](const std::vector<Entry>&) { ++*passes; });
    // Every tenth check is logged; the first ones use the lowest base.
    ASSERT_TRUE(testkit::eventually(
        [&] {
            // Two of these lines mean at least eleven checks, as one in ten is logged. The waits
            // are milliseconds and show as 0 whole seconds.
            return lineCount(3, "ben, non authorized account, next poll will be taken after 0 seconds.") >= 2;
        }));
    task->stop();
    EXPECT_EQ(0, passes->load());
    EXPECT_EQ(before, requests("/"));
    EXPECT_EQ(0u, requests("/accounts/activity/"));
}
