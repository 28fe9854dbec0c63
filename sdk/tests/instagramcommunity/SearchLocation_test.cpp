// The Core's quick searches over the site stand-in, its current position
// from the IP-geolocation stand-ins, the accounts' position loop started by
// loading, an account's own position reset and a place scan.

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "accounts/details/AccountImpl.h"
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/records/Hashtag.h>
#include <velquor/instagramcommunity/records/Place.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/instagramcommunity/services/geo/GeoBoundary.h>
#include <velquor/instagramcommunity/services/geo/GeoDataProvider.h>
#include <velquor/instagramcommunity/services/geo/LocationScanner.h>
#include <velquor/instagramcommunity/services/search/CheckUser.h>
#include <velquor/instagramcommunity/services/search/SearchTask.h>
#include <velquor/instagramcommunity/services/search/SearchTaskSettings.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/InstagramStandInPlaces.h>
#include <velquor/testkit/Waiting.h>

#include "CoreTestSupport.h"
#include "StandInTestSupport.h"

using namespace velquor::instagramcommunity;
namespace testkit = velquor::testkit;
using Clock = std::chrono::system_clock;

namespace
{

// The pinned clock of the position tests.
const Clock::time_point kNow = Clock::time_point(std::chrono::seconds(1800000000));

// Reads one canned reply file from VELQUOR_REPLIES_DIR into a string. A file that cannot be opened
// gives an empty string and no error, so a wrong name shows only later, in the tests that expect
// its contents.
std::string readReply(const std::string& name)
{
    std::ifstream in(std::string(VELQUOR_REPLIES_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text operator<< gives for a position. storeAccount() writes this text to the account row and
// the tests compare positions by it, so one comparison covers whatever is printed. The classic
// locale keeps the number format the same whatever the global locale is.
std::string positionText(const GeoPosition& position)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << position;
    return out.str();
}

// Takes floats because the tests compare latitudes with float literals such as 52.5f. Unless told
// otherwise source is 0, while the position a new Core starts with has -1.
GeoPosition position(float latitude, float longitude, Clock::time_point expires, int source = 0)
{
    GeoPosition p;
    p.latitude = latitude;
    p.longitude = longitude;
    p.expires = expires;
    p.source = source;
    return p;
}

class Services : public test::StandInTest
{
protected:
    void SetUp() override
    {
        // The base set-up opens the first Core with options_, so the geolocation addresses must be
        // in place before it runs. AGoneCoreNeverAnswers, for one, uses that Core without
        // reopening it.
        options_ = askingTheStandIn(CoreOptions());
        StandInTest::SetUp();
        places_.setTopSearchReply(readReply("top_search.json"));
        answer(52.5, 13.4);
    }

    // The options with the geolocation services on the stand-in.
    CoreOptions askingTheStandIn(CoreOptions options) const
    {
        options.geolocationService = geo_.url("/loc");
        options.geolocationDataService = geo_.url("/geo");
        return options;
    }

    // A new Core with the position settings, reaching both stand-ins.
    void reopen(const CoreOptions& options)
    {
        open(path("data"), askingTheStandIn(options));
        reachTheStandIn();
    }

    static Clock::time_point pinnedNow() { return kNow; }

    // With the clock pinned an expiry is an exact value, the pinned time plus the lifetime, so
    // tests can compare it with equality instead of a range.
    static CoreOptions pinned()
    {
        CoreOptions options;
        // A function, not a lambda: GCC's -O2 takes an empty lambda's copy
        // inside boost::function for a read of uninitialised bytes.
        options.positionClock = &pinnedNow;
        return options;
    }

    // Both geolocation services answer with this position.
    void answer(double latitude, double longitude, std::chrono::milliseconds delay = {})
    {
        // For 52.5 and 13.4 the two bodies read {"loc":"52.5,13.4"} and
        // {"data":{"geo":{"latitude":52.5,"longitude":13.4}}}: one string with the pair, then two
        // numbers. Both need a decimal point, hence the classic locale on both streams.
        std::ostringstream loc;
        loc.imbue(std::locale::classic());
        loc << R"({"loc":")" << latitude << "," << longitude << R"("})";
        std::ostringstream data;
        data.imbue(std::locale::classic());
        data << R"({"data":{"geo":{"latitude":)" << latitude << R"(,"longitude":)" << longitude << "}}}";
        testkit::Reply first = testkit::Reply::withBody(loc.str());
        testkit::Reply second = testkit::Reply::withBody(data.str());
        first.delay = second.delay = delay;
        // Registering the routes again replaces the earlier replies, so a test can call answer()
        // in the middle of a run and recognise the next query by its new position.
        geo_.on("GET", "/loc", first);
        geo_.on("GET", "/geo", second);
    }

    // Counts the requests to both routes together. A query that gets a valid position from the
    // service asked first counts as 1, since the other one is then left alone.
    std::size_t geoRequests() const { return geo_.requests().size(); }

    // A stored account row with the position; its id.
    boost::uuids::uuid storeAccount(const std::string& name, const GeoPosition& at,
                                    const std::string& session = std::string())
    {
        // The position goes in as text, the same text storedLocation() reads back. The session may
        // stay empty: the position tests store accounts without one, and the loop still serves
        // them.
        DatabaseAccountEntry row;
        row.user = name;
        row.session = session;
        row.location = positionText(at);
        row.enabled = 1;
        return database().updateAccount(row);
    }

    void loadAccounts()
    {
        onMainThread([this] { core_->loadAccounts(OnLoadingProgress()); });
    }

    // The cast reaches AccountImpl for its location(). An id the Core does not know yields a
    // default position, so a polling lambda may call this before loading has created the account.
    GeoPosition locationOf(const boost::uuids::uuid& id)
    {
        const auto account = boost::dynamic_pointer_cast<AccountImpl>(core_->findAccount(id));
        return account ? account->location() : GeoPosition();
    }

    // The name is pasted between the quotes unescaped, so it must not contain a single quote.
    std::string storedLocation(const std::string& name)
    {
        return value("SELECT location FROM Account WHERE user = '" + name + "'");
    }

    std::vector<testkit::RecordedRequest> topSearches()
    {
        std::vector<testkit::RecordedRequest> out;
        for (const auto& r : site_.server().requests())
            if (r.path() == "/web/search/topsearch/")
                out.push_back(r);
        return out;
    }

    // These helpers add their routes to site_, which belongs to the base class and so exists
    // before them. The centre of places_ is the one ScanLocationsRunsToTheEndForTheCaller puts in
    // its boundary, so the scan looks where the venues are.
    testkit::InstagramStandInLogin login_{site_};
    testkit::InstagramStandInPlaces places_{site_, 55.755826, 37.6173, 1500, 150, 20};
    testkit::LoopbackServer geo_{testkit::ServerOptions{true}};
};

// One recorded value is one callback call with its whole vector. The size of values() therefore
// counts batches, and the size of values()[0] counts the records in the first batch.
template <class T> using Batches = testkit::Recorder<std::vector<boost::shared_ptr<T>>>;

// --- quick search ------------------------------------------------------------------------------

TEST_F(Services, EachKindAnswersInOneBatchInDeliveryOrder)
{
    // The account is created but not added to the Core; a quick search accepts it all the same.
    const auto account = Account::create(boost::none, "me");
    Batches<User> users;
    Batches<Hashtag> tags;
    testkit::Recorder<std::pair<std::string, std::vector<boost::shared_ptr<Place>>>> places;
    core_->searchUsers(
        account, "mira", [&](const std::vector<boost::shared_ptr<User>>& v) { users.add(v); }, false);
    // Each search is awaited before the next one starts. That fixes the order of the requests, so
    // sent[0], sent[1] and sent[2] below can be read as the user, the hashtag and the place
    // search.
    ASSERT_TRUE(users.waitForCount(1));
    core_->searchHashtags(
        account, "#harbour", [&](const std::vector<boost::shared_ptr<Hashtag>>& v) { tags.add(v); }, false);
    ASSERT_TRUE(tags.waitForCount(1));
    core_->searchPlaces(
        account, "harbour",
        [&](const std::string& text, const std::vector<boost::shared_ptr<Place>>& v) {
            places.add({text, v});
        },
        false);
    ASSERT_TRUE(places.waitForCount(1));
    // A second batch of any kind would have come by then.
    ASSERT_TRUE(test::settleEngine(*core_));

    // One canned reply serves the three searches and each takes its own kind out of it. The order
    // of the found users is part of the check.
    ASSERT_EQ(1u, users.values().size());
    const auto found = users.values()[0];
    ASSERT_EQ(2u, found.size());
    EXPECT_EQ("mira.holm", found[0]->userName());
    EXPECT_EQ("1702004", found[0]->userId());
    EXPECT_EQ("arno", found[1]->userName());

    ASSERT_EQ(1u, tags.values().size());
    ASSERT_EQ(1u, tags.values()[0].size());
    EXPECT_EQ("oldharbour", tags.values()[0][0]->name());
    EXPECT_EQ("17843853986012346", tags.values()[0][0]->id());
    EXPECT_EQ(boost::optional<long long>(1420), tags.values()[0][0]->mediaCount());

    ASSERT_EQ(1u, places.values().size());
    EXPECT_EQ("harbour", places.values()[0].first);
    ASSERT_EQ(1u, places.values()[0].second.size());
    EXPECT_EQ("Old Harbour", places.values()[0].second[0]->name());

    const auto sent = topSearches();
    // Three calls make exactly three requests, and the context parameter of each names the kind
    // that was asked for.
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ("user", testkit::queryParameter(sent[0].query(), "context").value_or(""));
    EXPECT_EQ("hashtag", testkit::queryParameter(sent[1].query(), "context").value_or(""));
    EXPECT_EQ("place", testkit::queryParameter(sent[2].query(), "context").value_or(""));
}

// Calling an empty boost::function throws, so the first search has to end without calling its
// callback. The second search, with a real callback, shows that the engine still answers
// afterwards and that finding nobody is reported as one empty vector, not as silence.
TEST_F(Services, NoMatchesGiveOneEmptyBatchAndAnEmptyCallbackIsAllowed)
{
    places_.setTopSearchReply(R"({"users":[],"places":[],"hashtags":[],"status":"ok"})");
    const auto account = Account::create(boost::none, "me");
    Batches<User> users;
    core_->searchUsers(account, "nobody",
                       boost::function<void(const std::vector<boost::shared_ptr<User>>&)>(), false);
    core_->searchUsers(
        account, "nobody", [&](const std::vector<boost::shared_ptr<User>>& v) { users.add(v); }, false);
    ASSERT_TRUE(users.waitForCount(1));
    ASSERT_TRUE(test::settleEngine(*core_));
    ASSERT_EQ(1u, users.values().size());
    EXPECT_TRUE(users.values()[0].empty());
}

TEST_F(Services, AKnownUserComesBackAsTheSameRecordUpdated)
{
    const auto account = Account::create(boost::none, "me");
    // The record is made from a name and an id only, so its full name starts empty. The search
    // must fill in this same record, which is why the name is read through the older pointer at
    // the end.
    const boost::shared_ptr<User> known = User::create(core_, account, "mira.holm", "1702004");
    ASSERT_TRUE(known);
    EXPECT_EQ("", known->fullName());
    Batches<User> users;
    core_->searchUsers(
        account, "mira", [&](const std::vector<boost::shared_ptr<User>>& v) { users.add(v); }, false);
    ASSERT_TRUE(users.waitForCount(1));
    ASSERT_FALSE(users.values()[0].empty());
    const boost::shared_ptr<User> found = users.values()[0][0];
    // The comparison is on getImpl(): what has to be shared is the record behind the User objects,
    // while the outer objects may differ.
    EXPECT_EQ(known->getImpl(), found->getImpl());
    EXPECT_EQ("Mira Holm", known->fullName());
}

TEST_F(Services, EachAnswerCarriesTheTextOfItsOwnCall)
{
    const auto account = Account::create(boost::none, "me");
    testkit::Recorder<std::string> texts;
    auto record = [&](const std::string& text, const std::vector<boost::shared_ptr<Place>>&)
    { texts.add(text); };
    core_->searchPlaces(account, "first", record, false);
    ASSERT_TRUE(texts.waitForCount(1));
    // A search overtaken by a newer one stays silent; the newer answers with
    // its own text, continued or not.
    site_.setFault("GET", "/web/search/topsearch/", testkit::RouteFault::Stall, 1);
    core_->searchPlaces(account, "second", record, false);
    // The stall applies to one request only. Waiting until that request has arrived makes sure the
    // second search is really under way when the third overtakes it, and that the third does not
    // meet the stall itself.
    ASSERT_TRUE(testkit::eventually([&] { return topSearches().size() == 2; }));
    core_->searchPlaces(account, "third", record, true);
    ASSERT_TRUE(texts.waitForCount(2));
    ASSERT_TRUE(test::settleEngine(*core_));
    EXPECT_EQ((std::vector<std::string>{"first", "third"}), texts.values());
    EXPECT_EQ("third", testkit::queryParameter(topSearches().back().query(), "query").value_or(""));
}

TEST_F(Services, ARemovedFirstAccountHandsThePlaceSearchToTheCaller)
{
    // Both accounts get real sessions on the site, so a recorded request can be traced back to the
    // user whose session it carried.
    const std::string first = site_.issueSession("anna").id;
    const std::string second = site_.issueSession("ben").id;
    const boost::uuids::uuid annaId = storeAccount("anna", GeoPosition(), first);
    const boost::uuids::uuid benId = storeAccount("ben", GeoPosition(), second);
    loadAccounts();
    const boost::shared_ptr<Account> anna = core_->findAccount(annaId);
    const boost::shared_ptr<Account> ben = core_->findAccount(benId);
    ASSERT_TRUE(anna && ben);

    testkit::Recorder<std::string> texts;
    auto record = [&](const std::string& text, const std::vector<boost::shared_ptr<Place>>& found)
    { texts.add(text + ":" + std::to_string(found.size())); };
    // Tells which account the Core searched as, whoever was passed to searchPlaces(): the site
    // looks up the session of the latest request. A request without a known session gives "none".
    auto sessionOfLastSearch = [&]
    {
        const auto session = site_.sessionOf(topSearches().back());
        return session ? session->userName : std::string("none");
    };

    core_->searchPlaces(anna, "harbour", record, false);
    ASSERT_TRUE(texts.waitForCount(1));
    EXPECT_EQ("anna", sessionOfLastSearch());
    // Another account's call still searches as the first one.
    core_->searchPlaces(ben, "harbour", record, false);
    ASSERT_TRUE(texts.waitForCount(2));
    EXPECT_EQ("anna", sessionOfLastSearch());

    // Removed while the caller still holds it.
    ASSERT_TRUE(core_->removeAccount(anna));
    // The account leaves the Core's list some time after removeAccount() has returned, hence the
    // poll. Searching earlier could still find anna in first place.
    ASSERT_TRUE(testkit::eventually([&] { return core_->accountsCount() == 1; }));
    core_->searchPlaces(ben, "old harbour", record, false);
    ASSERT_TRUE(texts.waitForCount(3));
    // The text and the number of places are recorded together, so "old harbour:1" shows that ben's
    // search got a real answer and not just an empty one.
    EXPECT_EQ("old harbour:1", texts.values()[2]);
    EXPECT_EQ("ben", sessionOfLastSearch());
}

TEST_F(Services, SimpleSearchTasksAreNewUnregisteredAndUnstarted)
{
    // Two calls with the same account and settings must not share anything, neither the task nor
    // the object behind it.
    const auto account = Account::create(boost::none, "me");
    const auto settings =
        SearchTaskSettings::create(R"({"class":"SearchTaskCheckUserSettings","username":"ben","version":4})");
    const auto one = core_->createSimpleSearchTask(account, settings);
    const auto two = core_->createSimpleSearchTask(account, settings);
    ASSERT_TRUE(one && two);
    EXPECT_NE(one, two);
    EXPECT_NE(one->getImpl(), two->getImpl());
    EXPECT_EQ(TaskState::WaitingForStart, one->getImpl()->state().value);
    // A check task stores nothing and keeps no stage position.
    EXPECT_EQ("", one->identifier());
    EXPECT_EQ(-1, one->maxResults());
    EXPECT_EQ(account, one->account());
    // Null settings give a null task instead of an exception. The count below shows that none of
    // the three calls has put a row into the Search table.
    EXPECT_FALSE(core_->createSimpleSearchTask(account, boost::shared_ptr<SearchTaskSettings>()));
    EXPECT_EQ(0, count("Search"));
}

TEST_F(Services, CheckUserReportsAnswerOnceFromTheFirstUserOrTheEnd)
{
    const auto account = Account::create(boost::none, "anna");
    // Builds a result with one user whose privacy and follow flags may be unknown (boost::none),
    // as the cases below treat unknown differently from false.
    auto user = [&](const std::string& name, const std::string& id, boost::optional<bool> isPrivate,
                    boost::optional<bool> followed)
    {
        velquor::instagram::UserDescription d;
        d.userName = name;
        d.userId = id;
        d.isPrivate = isPrivate;
        d.followedByMe = followed;
        return SearchResult::create(User::create(core_, account, d));
    };
    const boost::shared_ptr<SearchResult> none;
    const TaskState running(TaskState::InProgress);
    const TaskState finished(TaskState::FINISHED);
    // Each case feeds its reports to a fresh reporter and lists the answers expected, as
    // CheckResult numbers. By the cases, 1 is a public, followed or own user, 3 a private one not
    // known to be followed, 2 a user without an id, and 0 an end without any user.
    struct Case
    {
        const char* name;
        std::vector<std::pair<boost::shared_ptr<SearchResult>, TaskState>> reports;
        std::vector<int> answers;
    };
    // An unknown privacy counts as public (1), but for a private user an unknown following counts
    // as not followed (3). In "only the first answer" the user gives 1 and the end that follows
    // adds nothing, so the list is {1} and not {1, 0}.
    const Case cases[] = {
        {"public", {{user("pub", "11", false, boost::none), running}}, {1}},
        {"privacy unknown", {{user("quiet", "12", boost::none, boost::none), running}}, {1}},
        {"private, not followed", {{user("priv", "13", true, false), running}}, {3}},
        {"private, following unknown", {{user("priv2", "14", true, boost::none), running}}, {3}},
        {"private, followed", {{user("friend", "15", true, true), running}}, {1}},
        {"own private account, other case", {{user("ANNA", "16", true, false), running}}, {1}},
        {"no id", {{user("noid", "", false, false), running}}, {2}},
        {"empty while running, then the end", {{none, running}, {none, finished}}, {0}},
        {"only the first answer", {{user("pub", "11", false, false), running}, {none, finished}}, {1}},
        {"a result without a user", {{SearchResult::create(), running}, {none, finished}}, {0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<int> answers;
        // "Anna" is the own name passed to the reporter. The user "ANNA" in the cases must match
        // it regardless of case, otherwise that private account would give 3.
        const auto report = checkUserReporter(log_, "target", "Anna",
                                              [&](CheckResult r) { answers.push_back(static_cast<int>(r)); });
        for (const auto& r : c.reports)
            report(r.first, r.second, false);
        EXPECT_EQ(c.answers, answers);
    }
    std::vector<std::string> lines;
    for (const std::string& line : logLines(6, ""))
        if (line.find("Check user target: ") != std::string::npos)
            lines.push_back(line.substr(line.find("Check user target: ")));
    // One line for each of the ten cases, so the single answer holds for the log as well. Index 2
    // is the third case, "private, not followed", whose answer is 3.
    ASSERT_EQ(10u, lines.size());
    EXPECT_EQ("Check user target: 3", lines[2]);
}

// --- current position and the accounts' loop ---------------------------------------------------

TEST_F(Services, LoadingRefreshesPositionsDueWithinTheMarginOnly)
{
    reopen(pinned());
    // An expiry at the largest time point marks a fixed position, which loading must leave alone.
    // The other two stand on either side of the refresh margin: 299 s ahead is due, 300 s ahead is
    // just not due.
    const GeoPosition fixed = position(48.1f, 11.6f, Clock::time_point::max(), 1);
    const GeoPosition due = position(40.0f, 3.7f, kNow + std::chrono::seconds(299));
    const GeoPosition kept = position(41.9f, 12.5f, kNow + std::chrono::seconds(300));
    const boost::uuids::uuid fixedId = storeAccount("fixed", fixed);
    const boost::uuids::uuid dueId = storeAccount("due", due);
    const boost::uuids::uuid keptId = storeAccount("kept", kept);
    // The texts are read before loading, so that the comparison below shows the two rows were not
    // rewritten, not merely that they look right.
    const std::string keptText = storedLocation("kept");
    const std::string fixedText = storedLocation("fixed");

    loadAccounts();
    ASSERT_TRUE(testkit::eventually([&] { return locationOf(dueId).latitude == 52.5f; }));
    const GeoPosition now = locationOf(dueId);
    EXPECT_EQ(13.4f, now.longitude);
    // The default lifetime is 24 hours, counted from the pinned clock.
    EXPECT_EQ(kNow + std::chrono::hours(24), now.expires);
    // The row is written after the account takes its new position.
    EXPECT_TRUE(testkit::eventually([&] { return storedLocation("due") == positionText(now); }))
        << storedLocation("due");
    EXPECT_EQ(positionText(now), positionText(core_->currentLocation()));

    EXPECT_EQ(positionText(kept), positionText(locationOf(keptId)));
    EXPECT_EQ(keptText, storedLocation("kept"));
    EXPECT_EQ(positionText(fixed), positionText(locationOf(fixedId)));
    EXPECT_EQ(fixedText, storedLocation("fixed"));
    // The next query waits for the earliest expiry, 300 s away: not yet
    // half a second later on the engine's clock.
    ASSERT_TRUE(test::passEngineTime(*core_, std::chrono::milliseconds(500)));
    EXPECT_EQ(1u, geoRequests());
}

TEST_F(Services, LoadingQueriesOnlyWhenSomePositionIsNotFixed)
{
    struct Case
    {
        const char* name;
        std::vector<Clock::time_point> expiries;
        std::size_t queries;
    };
    // A query is needed as soon as one position is not fixed, and one query serves them all: two
    // unfixed positions still give 1. The smallest time point is there because subtracting a
    // margin from it would leave the clock's range.
    const Case cases[] = {
        {"no account", {}, 0},
        {"only fixed positions", {Clock::time_point::max(), Clock::time_point::max()}, 0},
        {"one unfixed among fixed", {Clock::time_point::max(), kNow - std::chrono::hours(1)}, 1},
        {"two unfixed", {kNow, kNow + std::chrono::hours(1)}, 1},
        {"expiry at the earliest time point", {Clock::time_point::min()}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases share one database, which outlives reopen(), so the rows and the recorded
        // requests of the case before have to go first.
        exec("DELETE FROM Account");
        geo_.clearRequests();
        reopen(pinned());
        int n = 0;
        for (const Clock::time_point expiry : c.expiries)
            storeAccount("user" + std::to_string(n++), position(1, 2, expiry));
        loadAccounts();
        // With no query expected there is no event to wait for; the pause after this block then
        // gives an unwanted query the time to show up.
        if (c.queries)
        {
            ASSERT_TRUE(testkit::eventually([&] { return core_->currentLocation().isValid(); }));
        }
        // A query the loading (or the loop after it) would ask has been
        // started by then.
        ASSERT_TRUE(test::passEngineTime(*core_, std::chrono::milliseconds(400)));
        EXPECT_EQ(c.queries, geoRequests());
    }
}

TEST_F(Services, TheLoopQueriesAgainBeforeTheEarliestExpiry)
{
    CoreOptions options;
    // A position lives 1500 ms and is renewed 500 ms before its end, so the second query is due
    // about 1000 ms after the first. This test runs on the real clock, as a pinned one would not
    // advance.
    options.positionLifetime = std::chrono::milliseconds(1500);
    options.positionRefreshMargin = std::chrono::milliseconds(500);
    reopen(options);
    const boost::uuids::uuid id = storeAccount("anna", GeoPosition());
    const auto started = std::chrono::steady_clock::now();
    loadAccounts();
    ASSERT_TRUE(testkit::eventually([&] { return geoRequests() == 1 && locationOf(id).isValid(); }));
    const Clock::time_point firstExpiry = locationOf(id).expires;
    // The new answer is set after the first query was served, so latitude 10 can come only from a
    // later one.
    answer(10, 20);
    ASSERT_TRUE(testkit::eventually([&] { return locationOf(id).latitude == 10.0f; }));
    // The time is taken from before the loading, which makes 1000 ms a true lower bound. No upper
    // bound is checked, so a slow machine does not fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
    EXPECT_GT(locationOf(id).expires, firstExpiry);
    EXPECT_GE(geoRequests(), 2u);
}

TEST_F(Services, QueryCurrentLocationAnswersWithTheNewExpiry)
{
    reopen(pinned());
    EXPECT_FALSE(core_->currentLocation().isValid());
    EXPECT_EQ(-1, core_->currentLocation().source);
    testkit::Recorder<std::string> answers;
    core_->queryCurrentLocation([&](const GeoPosition& p) { answers.add(positionText(p)); });
    ASSERT_TRUE(answers.waitForCount(1));
    const GeoPosition current = core_->currentLocation();
    EXPECT_EQ(52.5f, current.latitude);
    EXPECT_EQ(kNow + std::chrono::hours(24), current.expires);
    EXPECT_EQ(positionText(current), answers.values()[0]);

    // A lifetime past the last time point ends there.
    CoreOptions forever = pinned();
    // The pinned time plus this lifetime does not fit into the clock's range. The sum has to stop
    // at the largest time point instead of wrapping round to one in the past.
    forever.positionLifetime = std::chrono::nanoseconds::max();
    reopen(forever);
    answers.clear();
    core_->queryCurrentLocation([&](const GeoPosition& p) { answers.add(positionText(p)); });
    ASSERT_TRUE(answers.waitForCount(1));
    EXPECT_EQ(Clock::time_point::max(), core_->currentLocation().expires);
}

TEST_F(Services, AGoneCoreNeverAnswers)
{
    answer(52.5, 13.4, std::chrono::milliseconds(1500));
    // The lambda holds a copy of this pointer, so use_count() tells whether the callback still
    // exists somewhere. Back at 1, the test is the last owner.
    auto calls = std::make_shared<std::atomic<int>>(0);
    core_->queryCurrentLocation([calls](const GeoPosition&) { ++*calls; });
    // The reply is delayed by 1500 ms, so once the request has arrived the query is in flight when
    // the Core is disposed.
    ASSERT_TRUE(geo_.waitForRequests(1));
    core_->dispose();
    core_.reset();
    // Once nothing holds the callback any more it cannot be called.
    EXPECT_TRUE(testkit::eventually([&calls] { return calls.use_count() == 1; }));
    EXPECT_EQ(0, calls->load());
}

TEST_F(Services, ResetLocationTakesOnlyAValidAnswerAndStoresIt)
{
    reopen(pinned());
    const auto account = AccountImpl::create(core_, "anna");
    ASSERT_TRUE(core_->addAccount(account));
    // Position and row are kept from before the first reset, to show that a useless answer changes
    // neither.
    const GeoPosition before = account->location();
    const std::string stored = storedLocation("anna");

    // A latitude of 91 lies outside the range up to 90, so both services give an answer that is
    // not a valid position.
    answer(91, 10);
    account->resetLocation();
    // The Core takes what the services gave (nothing valid) with a new expiry.
    ASSERT_TRUE(testkit::eventually(
        [&] { return core_->currentLocation().expires == kNow + std::chrono::hours(24); }));
    // The account's part of the answer, in the same step, has run by then.
    ASSERT_TRUE(test::settleEngine(*core_));
    EXPECT_EQ(positionText(before), positionText(account->location()));
    EXPECT_EQ(stored, storedLocation("anna"));

    answer(52.5, 13.4);
    account->resetLocation();
    // The same call with a valid answer does move the account. The row follows later than the
    // position in memory, so it gets a poll of its own.
    ASSERT_TRUE(testkit::eventually([&] { return account->location().latitude == 52.5f; }));
    EXPECT_EQ(kNow + std::chrono::hours(24), account->location().expires);
    ASSERT_TRUE(
        testkit::eventually([&] { return storedLocation("anna") == positionText(account->location()); }));
    account->dispose();
}

TEST_F(Services, ScanLocationsRunsToTheEndForTheCaller)
{
    const auto account = Account::create(boost::none, "me");
    testkit::Recorder<int> progress;
    std::atomic<bool> done{false};
    const auto token =
        core_->scanLocations(account, GeoBoundary(GeoPoint(55.755826, 37.6173), 300, 16),
                             [&](const std::vector<boost::shared_ptr<Place>>&, int percent, bool last)
                             {
                                 // The flag is set before the percentage is recorded. When
                                 // waitFor(100) returns, done can therefore be read without
                                 // another wait.
                                 if (last)
                                     done = true;
                                 progress.add(percent);
                             });
    ASSERT_TRUE(token);
    ASSERT_TRUE(progress.waitFor(100));
    EXPECT_TRUE(done);
    // The token expires shortly after the last callback rather than before it, hence the poll.
    EXPECT_TRUE(testkit::eventually([&] { return token->expired(); }));
}

} // namespace
