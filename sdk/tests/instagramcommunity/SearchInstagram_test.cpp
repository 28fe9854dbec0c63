// The quick search against the site stand-in: home page and rank token,
// continuation, hashtag texts, silenced older searches and bad replies.

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/services/geo/SearchInstagram.h>
#include <velquor/testkit/InstagramStandInPlaces.h>
#include <velquor/testkit/TestCertificates.h>
#include <velquor/testkit/Waiting.h>

#include "CoreTestSupport.h"
#include "StandInTestSupport.h"

using namespace velquor::instagramcommunity;
namespace testkit = velquor::testkit;

namespace
{

// Counts callbacks by kind. ends is a count and not a flag, so a search that reports its end twice
// is noticed.
struct Outcome
{
    int places = 0, users = 0, tags = 0, ends = 0;
};

class QuickSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fixture_.restart(test::onTheStandIn());
        test::reachStandIn(*fixture_.core, site_);
        account_ = Account::create(boost::none, "me");
        quick_ = SearchInstagramCore::create(fixture_.core, account_, GeoPosition());
        std::ifstream in(VELQUOR_REPLIES_DIR "/top_search.json");
        std::stringstream text;
        text << in.rdbuf();
        // This reply answers the searches of a test until the test sets another; the counts of two
        // users, one place and one tag come from it.
        places_.setTopSearchReply(text.str());
    }
    void TearDown() override
    {
        // The search object is released while the engine it was created with is still running.
        quick_.reset();
        fixture_.stop();
    }

    // Starts a search; the outcome fills in as callbacks arrive.
    std::shared_ptr<Outcome> start(const std::string& query, bool continued = false,
                                   SearchContext context = SearchContext::User)
    {
        // The callbacks share ownership of the outcome and the mutex, so one that arrives late
        // still writes to live memory, even after the test body has returned.
        auto outcome = std::make_shared<Outcome>();
        // Copied to a local so that the lambdas capture the pointer itself and not the fixture.
        auto mutex = mutex_;
        SearchInstagramCallbacks callbacks;
        callbacks.place = [outcome, mutex](const velquor::instagram::PlaceDescription&)
        {
            std::lock_guard<std::mutex> lock(*mutex);
            ++outcome->places;
        };
        callbacks.user = [outcome, mutex](const velquor::instagram::UserDescription&)
        {
            std::lock_guard<std::mutex> lock(*mutex);
            ++outcome->users;
        };
        callbacks.hashtag = [outcome, mutex](const velquor::instagram::TagDescription&)
        {
            std::lock_guard<std::mutex> lock(*mutex);
            ++outcome->tags;
        };
        callbacks.end = [outcome, mutex](bool)
        {
            std::lock_guard<std::mutex> lock(*mutex);
            ++outcome->ends;
        };
        quick_->search(query, callbacks, continued, context);
        return outcome;
    }

    // The outcome once the search ended (or the deadline passed) and what
    // its last step handed on has run.
    Outcome finish(const std::shared_ptr<Outcome>& outcome)
    {
        // The result of the wait is not checked here: after a timeout ends is still 0, and the
        // caller's comparison fails.
        testkit::eventually(
            [&]
            {
                std::lock_guard<std::mutex> lock(*mutex_);
                return outcome->ends > 0;
            });
        // The end callback can be counted while the engine is still finishing that step, so
        // surplus callbacks get their chance to run before the copy. The mutex must not be held
        // here, since they need it.
        EXPECT_TRUE(test::settleEngine(*fixture_.core));
        std::lock_guard<std::mutex> lock(*mutex_);
        // The copy is made before the lock is released, so the counts belong together.
        return *outcome;
    }

    // Returns the recorded requests for one exact path in the order the server lists them; "/"
    // selects the home page.
    std::vector<testkit::RecordedRequest> searches(const std::string& path = "/web/search/topsearch/")
    {
        std::vector<testkit::RecordedRequest> out;
        for (const auto& r : site_.server().requests())
            if (r.path() == path)
                out.push_back(r);
        return out;
    }

    test::CoreFixture fixture_;
    testkit::InstagramStandIn site_;
    // Built on site_, so it must be declared after it; members are also destroyed in reverse
    // order, which ends this one first.
    testkit::InstagramStandInPlaces places_{site_, 55.75, 37.61, 1000, 10};
    boost::shared_ptr<Account> account_;
    boost::shared_ptr<SearchInstagramCore> quick_;
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
};

// The first search has to finish before the second starts, because the continuation reuses the
// token that the first one obtained.
TEST_F(QuickSearch, ContinuationKeepsTheRankTokenAndSkipsTheHomePage)
{
    const Outcome first = finish(start("mira"));
    EXPECT_EQ(1, first.ends);
    EXPECT_EQ(2, first.users);
    EXPECT_EQ(1, first.places);
    EXPECT_EQ(1, first.tags);
    const Outcome second = finish(start("mira holm/\"x\\", true));
    EXPECT_EQ(1, second.ends);
    EXPECT_EQ(2, second.users);

    // One home page request for two searches: the continuation did not load it again.
    EXPECT_EQ(1u, searches("/").size());
    const auto sent = searches();
    ASSERT_EQ(2u, sent.size());
    const auto token = testkit::queryParameter(sent[0].query(), "rank_token");
    ASSERT_TRUE(token);
    // The token is "0." followed by 15 more characters.
    EXPECT_EQ(17u, token->size());
    EXPECT_EQ("0.", token->substr(0, 2));
    EXPECT_EQ(token, testkit::queryParameter(sent[1].query(), "rank_token"));
    EXPECT_EQ("user", testkit::queryParameter(sent[0].query(), "context").value_or(""));
    // Quote, slash, backslash and space must come back unchanged, so the query has to be escaped
    // when it is put into the address.
    EXPECT_EQ("mira holm/\"x\\", testkit::queryParameter(sent[1].query(), "query").value_or(""));
    EXPECT_FALSE(testkit::queryParameter(sent[0].query(), "lat"));
    EXPECT_EQ("XMLHttpRequest", sent[0].header("X-Requested-With"));
}

TEST_F(QuickSearch, HashesAreDroppedFromTheQuery)
{
    finish(start("##tag", false, SearchContext::Hashtag));
    finish(start("###", false, SearchContext::Hashtag));
    const auto sent = searches();
    ASSERT_EQ(2u, sent.size());
    // The fallback "-" cannot be confused with a real value, so a missing parameter fails clearly.
    EXPECT_EQ("tag", testkit::queryParameter(sent[0].query(), "query").value_or("-"));
    EXPECT_EQ("hashtag", testkit::queryParameter(sent[0].query(), "context").value_or(""));
    // Once "###" is stripped nothing remains. The request is still sent, but without a query
    // parameter.
    EXPECT_FALSE(testkit::queryParameter(sent[1].query(), "query"));
}

TEST_F(QuickSearch, EmptyQueryAndBadReplyStillEnd)
{
    const Outcome empty = finish(start(""));
    EXPECT_EQ(1, empty.ends);
    // Not even the home page is requested, because the query is refused before any traffic.
    EXPECT_TRUE(site_.server().requests().empty());
    EXPECT_EQ(1, fixture_.logCount("SearchInstagram::init: invalid query"));

    places_.setTopSearchReply("<html>not json</html>");
    const Outcome bad = finish(start("mira"));
    EXPECT_EQ(1, bad.ends);
    // The end arrives although the reply cannot be parsed, and no result is reported from it.
    EXPECT_EQ(0, bad.users + bad.places + bad.tags);
    EXPECT_EQ(1, fixture_.logCount("parse error:"));
}

TEST_F(QuickSearch, ANewerSearchSilencesTheOlderOne)
{
    // The stall applies to one request, so the older search hangs while the newer one gets its
    // reply.
    site_.setFault("GET", "/web/search/topsearch/", testkit::RouteFault::Stall, 1);
    const auto old = start("old");
    // Waits for the home page and the stalled search, which ensures that the old search is in
    // flight before the new one replaces it.
    ASSERT_TRUE(site_.server().waitForRequests(2));
    const Outcome fresh = finish(start("new"));
    EXPECT_EQ(1, fresh.ends);
    EXPECT_EQ(2, fresh.users);
    // The stalled request fails now; its worker was stopped, so nothing is
    // reported. Once the engine let go of the old search's callbacks, none
    // can come.
    site_.server().stop();
    // Each of the four callbacks holds a copy of the pointer. A count of one leaves just this
    // test's own, and nobody else remains who could raise it again.
    ASSERT_TRUE(testkit::eventually([&] { return old.use_count() == 1; }));
    std::lock_guard<std::mutex> lock(*mutex_);
    EXPECT_EQ(0, old->ends);
    EXPECT_EQ(0, old->users);
}

TEST(LocationSearchRequest, SendsZeroPositionWithoutOne)
{
    // Building a request and parsing a reply need neither core nor account, so both pointers are
    // null and the methods are called directly.
    SearchInstagramLocationSearch worker(boost::shared_ptr<Core>(), boost::shared_ptr<Account>(),
                                         R"({"query":"caf\u00e9 #1","context":"place"})",
                                         SearchInstagramCallbacks());
    const auto request = worker.createRequest(
        "café #1", "place", {}, "", "", "0.5",
        velquor::instagram::SiteAddress::forHost("instagram.test", "www.instagram.test"));
    // The accented letter becomes its two UTF-8 bytes, the space %20 and the hash %23. Without a
    // position both coordinates are still sent, as 0.0.
    EXPECT_EQ("https://www.instagram.test/location_search/?search_query=caf%C3%A9%20%231&rank_token=0.5&"
              "latitude=0.0&longitude=0.0",
              request.url);
    EXPECT_EQ("café #1", worker.query());

    // The lists start with stale entries to show that parsing replaces them: three places become
    // two, and the user and tag lists end up empty.
    std::vector<velquor::instagram::PlaceDescription> places(3);
    std::vector<velquor::instagram::UserDescription> users(1);
    std::vector<velquor::instagram::TagDescription> tags(1);
    worker.parseResponse(
        R"({"venues":[{"name":"A","external_id":"1","external_id_source":"FACEBOOK_PLACES"},)"
        R"({"name":"B","external_id":"2","external_id_source":"other","lat":1,"lng":2}]})",
        places, users, tags);
    ASSERT_EQ(2u, places.size());
    EXPECT_TRUE(users.empty() && tags.empty());
    EXPECT_EQ("1", places[0].facebookPlaceId);
    // The external id counts as a Facebook place only if its source says so. The second venue has
    // another source and keeps "2" as its plain id.
    EXPECT_EQ("", places[1].facebookPlaceId);
    EXPECT_EQ("2", places[1].id);
    // Valid JSON of the wrong shape must throw instead of passing as a reply without results.
    EXPECT_THROW(worker.parseResponse("[1]", places, users, tags), std::exception);
}

} // namespace
