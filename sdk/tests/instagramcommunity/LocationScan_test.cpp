// The location scan over the site stand-in's synthetic venue field: every
// place inside the region once, progress, saved state, reply faults, and
// the reply reader.

#include <chrono>
#include <future>
#include <locale>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <nlohmann/json.hpp>

#include <velquor/base64.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/records/Place.h>
#include <velquor/instagramcommunity/services/geo/LocationScanImpl.h>
#include <velquor/instagramcommunity/services/geo/LocationScanner.h>
#include <velquor/instagramcommunity/services/geo/SearchLocationsAsync.h>
#include <velquor/testkit/InstagramStandInPlaces.h>
#include <velquor/testkit/TestCertificates.h>
#include <velquor/testkit/Waiting.h>

#include "CoreTestSupport.h"
#include "StageTestSupport.h"
#include "StandInTestSupport.h"

using namespace velquor::instagramcommunity;
namespace testkit = velquor::testkit;

namespace
{

const GeoPoint kCenter(55.755826, 37.6173);

TEST(LocationSearchReader, ReadsRepliesAndRefusesBadOnes)
{
    // The reader forgives a leading byte order mark and a missing or null list, which count as no
    // venues. It refuses a wrong type, an age too large for its field, text after the closing
    // brace, and a reply that is not an object.
    const struct
    {
        const char* text;
        int venues; // -1: the read fails
    } cases[] = {
        {R"({"venues":[{"lat":1.5,"lng":2,"external_id":"7","name":"A"}],"status":"ok"})", 1},
        {"\xEF\xBB\xBF{\"venues\":[{}, {}]}", 2},
        {R"({"venues":null,"request_id":"r"})", 0},
        {R"({"status":"ok"})", 0},
        {R"({"venues":5})", -1},
        {R"({"venues":[{"name":null}]})", -1},
        {R"({"venues":[{"lat":"1"}]})", -1},
        {R"({"venues":[{"minimum_age":1e12}]})", -1},
        {R"({"venues":[3]})", -1},
        {R"({"venues":[]} x)", -1},
        {"<html>", -1},
        {"", -1},
        {"[]", -1},
    };
    for (const auto& c : cases)
    {
        // Handled before the size check, where -1 cast to size_t would become a huge count.
        if (c.venues < 0)
        {
            EXPECT_ANY_THROW(parseLocationSearchResponse(c.text)) << c.text;
            continue;
        }
        EXPECT_EQ(static_cast<std::size_t>(c.venues), parseLocationSearchResponse(c.text).venues.size())
            << c.text;
    }
    // Numbers are read loosely where a conversion exists: true becomes 1.0 and an age of 18.9 is
    // cut to 18. A quoted number, as in the table above, is refused.
    const LocationSearchResponse r = parseLocationSearchResponse(
        R"({"venues":[{"lat":true,"lng":-2.5,"address":"x","external_id":"9","external_id_source":"facebook_places",)"
        R"("name":"N","minimum_age":18.9}],"request_id":"q","status":"ok"})");
    ASSERT_EQ(1u, r.venues.size());
    EXPECT_EQ(1.0, r.venues[0].lat);
    EXPECT_EQ(-2.5, r.venues[0].lng);
    EXPECT_EQ(18, r.venues[0].minimum_age);
    EXPECT_EQ("q", r.request_id);
    // Writes the reply back to JSON and reads it again. The count of 7 is the number of fields
    // given for the venue above, so a field lost in writing would show.
    const nlohmann::json back = r;
    EXPECT_EQ(r.venues[0].external_id, parseLocationSearchResponse(back.dump()).venues[0].external_id);
    EXPECT_EQ(7u, back["venues"][0].size());
}

class LocationScan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fixture_.restart(test::onTheStandIn());
        test::reachStandIn(*fixture_.core, site_);
        account_ = Account::create(boost::none, "me");
    }
    void TearDown() override { fixture_.stop(); }

    // One query; false when the continuation never came.
    bool query(LocationScanImpl& scan)
    {
        // Shared with the continuation, because a reply may come after the wait has timed out and
        // this function has returned; the promise must still exist then.
        auto done = std::make_shared<std::promise<void>>();
        scan.query([done] { done->set_value(); });
        return done->get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    }

    // Runs the scan's steps until it ends or `steps` queries went out;
    // collects the reported ids and counts each.
    int run(LocationScanImpl& scan, std::map<std::string, int>& reported, int steps = 1000)
    {
        // One step is next() to pick a point, query() to ask for it, venues() to read the reply
        // and update() to move on from it. The limit is tested before next(), so a run cut short
        // stops after a complete step and its state can be saved.
        int queries = 0;
        while (queries < steps && scan.next())
        {
            if (!query(scan))
            {
                ADD_FAILURE() << "no continuation";
                break;
            }
            ++queries;
            EXPECT_FALSE(scan.error()) << scan.error().message();
            for (const Venue& venue : scan.venues())
                ++reported[venue.external_id];
            scan.update();
        }
        return queries;
    }

    std::set<std::string> inside(const GeoBoundary& region) const
    {
        std::set<std::string> ids;
        for (const auto& venue : places_.venues())
            if (region.covers(GeoPoint(venue.lat, venue.lng)))
                ids.insert(venue.id);
        return ids;
    }

    test::CoreFixture fixture_;
    testkit::InstagramStandIn site_;
    testkit::InstagramStandInPlaces places_{site_, kCenter.latitude, kCenter.longitude, 1500, 150, 20};
    boost::shared_ptr<Account> account_;
};

TEST_F(LocationScan, CircleYieldsEveryInsidePlaceOnce)
{
    const GeoBoundary region(kCenter, 500, 38);
    LocationScanImpl scan(fixture_.core, account_, region);
    // Before the first next() there is no point yet, and the largest double marks that.
    EXPECT_EQ(std::numeric_limits<double>::max(), scan.point().latitude);
    EXPECT_EQ(0, scan.progress());
    std::map<std::string, int> reported;
    const int queries = run(scan, reported);
    // run() gives up at 1000 queries, so a smaller number means the scan ended by itself.
    EXPECT_LT(queries, 1000);
    EXPECT_FALSE(scan.next());
    EXPECT_EQ(100, scan.progress());
    const std::set<std::string> expected = inside(region);
    // Guards the comparison below: with no place inside, a scan that found nothing would pass.
    ASSERT_FALSE(expected.empty());
    std::set<std::string> got;
    for (const auto& entry : reported)
    {
        // Replies for neighbouring points can list the same place, so the scan has to remember
        // what it has reported.
        EXPECT_EQ(1, entry.second) << entry.first;
        got.insert(entry.first);
    }
    EXPECT_EQ(expected, got);
    // Each query asked for the point it had, in the classic locale.
    const auto requests = site_.server().requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(std::string::npos, requests.front().target.find("/location_search/?latitude="));
}

// A map view far from every place (land or sea without any): each reply
// lists only places outside it, whose cuts take nothing away, and the scan
// must still end (it went on querying two points of the view in turn).
TEST_F(LocationScan, AViewFarFromEveryPlaceEnds)
{
    const struct
    {
        double south, west, north, east;
    } views[] = {
        {51.4927133776, -0.15860693384, 51.5000, -0.1420},
        {-33.8700, 151.2000, -33.8620, 151.2150},
    };
    for (const auto& v : views)
    {
        GeoBoundary region;
        // One polygon whose ring starts and ends at the south-east corner: four corners, five
        // points, closed by hand.
        region.polygons().resize(1);
        for (const GeoPoint& corner :
             {GeoPoint(v.south, v.east), GeoPoint(v.north, v.east), GeoPoint(v.north, v.west),
              GeoPoint(v.south, v.west), GeoPoint(v.south, v.east)})
            region.polygons().front().outer().push_back(corner);
        region.correct();
        LocationScanImpl scan(fixture_.core, account_, region);
        std::map<std::string, int> reported;
        const int queries = run(scan, reported, 400);
        // A scan that does not end is stopped at 400 queries, and then next() still has a point to
        // offer, which fails here instead of hanging the test.
        EXPECT_FALSE(scan.next()) << v.south << " " << v.west << " after " << queries << " queries";
        EXPECT_TRUE(reported.empty());
    }
}

TEST_F(LocationScan, RestoredStateNeverRepeatsASeenPlace)
{
    const GeoBoundary region(kCenter, 500, 38);
    LocationScanImpl first(fixture_.core, account_, region);
    std::map<std::string, int> reported;
    // Three steps and no more, so that the saved state lies in the middle of a scan.
    run(first, reported, 3);
    velquor::KeyValueMap state;
    // serialize() must add its own keys to the map and leave foreign ones alone.
    state.set("other", "kept");
    first.serialize(state);
    EXPECT_EQ("1", state.get("version"));
    EXPECT_EQ("kept", state.get("other"));
    EXPECT_EQ(toStoredText(region), velquor::utils::base64_decode(state.get("boundary")));

    // Built with an empty region, so what it scans can come only from the restored state.
    LocationScanImpl second(fixture_.core, account_, GeoBoundary());
    second.deserialize(state);
    EXPECT_EQ(first.seen(), second.seen());
    EXPECT_EQ(toStoredText(first.strategy()->uncovered()), toStoredText(second.strategy()->uncovered()));
    EXPECT_EQ(first.progress(), second.progress());
    // Both runs count into the same map, so a place reported before the save and again after it
    // would reach 2.
    run(second, reported);
    for (const auto& entry : reported)
        EXPECT_EQ(1, entry.second) << entry.first;
    // Nothing is lost either, because the first run read the venues of each reply before the state
    // was saved.
    EXPECT_EQ(inside(region).size(), reported.size());
}

TEST_F(LocationScan, BadSavedStateThrows)
{
    LocationScanImpl scan(fixture_.core, account_, GeoBoundary(kCenter, 100, 8));
    velquor::KeyValueMap good;
    scan.serialize(good);
    const struct
    {
        const char* key;
        const char* value; // nullptr removes the key
        const char* message;
    } cases[] = {
        {"version", "2", "unexpected class version"},
        {"version", "", "unexpected class version"},
        {"version", nullptr, "unexpected class version"},
        {"seen", nullptr, "missing key in serialized data"},
        {"uncovered", nullptr, "missing key in serialized data"},
    };
    for (const auto& c : cases)
    {
        velquor::KeyValueMap state;
        // Copies the good state with one change: a null value leaves the key out, any other
        // replaces the text. The string is built from c.value only for the changed key, which is
        // skipped when the value is null.
        for (const auto& entry : good)
            if (entry.first != c.key || c.value)
                state.set(entry.first, entry.first == c.key ? std::string(c.value) : entry.second);
        try
        {
            scan.deserialize(state);
            ADD_FAILURE() << c.key << " no failure";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(c.message, std::string(e.what()));
        }
    }
    velquor::KeyValueMap text = good;
    // Text that is not a number fails in the conversion, before any comparison of versions.
    // bad_lexical_cast is not a runtime_error, so the case cannot go into the table above.
    text.set("version", "one");
    EXPECT_THROW(scan.deserialize(text), boost::bad_lexical_cast);
    velquor::KeyValueMap notArray = good;
    // Encodes the two characters "{}", a valid JSON object where the seen ids must be an array.
    notArray.set("seen", velquor::utils::base64_encode(reinterpret_cast<const unsigned char*>("{}"), 2));
    EXPECT_ANY_THROW(scan.deserialize(notArray));
}

TEST_F(LocationScan, ReplyFaultsSetTheErrorAndKeepTheLastVenues)
{
    LocationScanImpl scan(fixture_.core, account_, GeoBoundary(kCenter, 500, 38));
    ASSERT_TRUE(scan.next());
    ASSERT_TRUE(query(scan));
    ASSERT_FALSE(scan.error());
    // A copy, since the scan's own list may change with the queries below. They ask again for the
    // same point, as neither next() nor update() is called in between.
    const auto kept = scan.venues();
    ASSERT_FALSE(kept.empty());

    const auto protocol = boost::system::errc::make_error_code(boost::system::errc::protocol_error);
    // An unreadable reply sets protocol_error and leaves the earlier venues in place, so a caller
    // has to look at error() before it uses venues().
    for (const char* body : {"<html>not json</html>", R"({"venues":5})", R"({"venues":[]} trailing)"})
    {
        places_.setRawReply(body);
        ASSERT_TRUE(query(scan));
        EXPECT_EQ(protocol, scan.error()) << body;
        EXPECT_EQ(kept.size(), scan.venues().size()) << body;
    }
    // These replies are readable but hold no venues, so the error from before is cleared and the
    // list becomes empty.
    for (const char* body : {R"({"venues":null})", "\xEF\xBB\xBF{\"status\":\"ok\"}"})
    {
        places_.setRawReply(body);
        ASSERT_TRUE(query(scan));
        EXPECT_FALSE(scan.error()) << body;
        EXPECT_TRUE(scan.venues().empty()) << body;
    }
    site_.setFault("GET", "/location_search/", testkit::RouteFault::Reset, 1);
    ASSERT_TRUE(query(scan));
    EXPECT_TRUE(scan.error());
}

TEST_F(LocationScan, GoneAccountAnswersAtOnceWithoutARequest)
{
    LocationScanImpl scan(fixture_.core, account_, GeoBoundary(kCenter, 500, 38));
    // Drops the fixture's pointer to the account. The scan must not keep the account alive itself,
    // or the request would go out; next() still works, as it needs no account.
    account_.reset();
    ASSERT_TRUE(scan.next());
    bool called = false;
    // A plain local can be captured by reference here because the continuation runs before query()
    // returns.
    scan.query([&called] { called = true; });
    EXPECT_TRUE(called);
    EXPECT_EQ(boost::system::errc::make_error_code(boost::system::errc::owner_dead), scan.error());
    EXPECT_TRUE(site_.server().requests().empty());
}

// A copy of one callback's arguments, with the places reduced to their ids for comparing.
struct ScannerCall
{
    std::vector<std::string> ids;
    int progress;
    bool done;
};

class LocationScannerRun : public LocationScan
{
protected:
    // Runs a scanner; `cancel` sets the token right after the start. Waits
    // for the call with done = true.
    std::vector<ScannerCall> scan(const GeoBoundary& region, bool cancel = false)
    {
        // The calls and their mutex are shared with the callback, which can run on another thread
        // and may still come after this function has given up waiting.
        auto calls = std::make_shared<std::vector<ScannerCall>>();
        auto mutex = std::make_shared<std::mutex>();
        token_ = LocationScanner::create(fixture_.core, account_, region)
                     ->run(
                         [calls, mutex](const std::vector<boost::shared_ptr<Place>>& places, int progress,
                                        bool done)
                         {
                             ScannerCall call{{}, progress, done};
                             for (const auto& place : places)
                                 call.ids.push_back(place->id());
                             std::lock_guard<std::mutex> lock(*mutex);
                             calls->push_back(call);
                         });
        // The run has already started, so its first query can still be answered; the token stops
        // what would follow.
        if (cancel)
            token_->cancel();
        // 2400 rounds of 25 ms give a limit of about a minute. After that the calls so far are
        // returned, and the missing end shows in the test's own checks.
        for (int i = 0; i < 2400; ++i)
        {
            {
                // The inner block releases the lock before the sleep; otherwise the callback would
                // be kept waiting for most of the time.
                std::lock_guard<std::mutex> lock(*mutex);
                if (!calls->empty() && calls->back().done)
                    break;
            }
            // Polls the calls the scan made, until its end or the deadline.
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        std::lock_guard<std::mutex> lock(*mutex);
        return *calls;
    }

    // Kept beyond scan(), so that a test can see the token expire once the run is over.
    boost::shared_ptr<CancellationToken> token_;
};

TEST_F(LocationScannerRun, BatchesEveryInsidePlaceAndEndsWithTheLastBatchAgain)
{
    const GeoBoundary region(kCenter, 400, 38);
    const auto calls = scan(region);
    // Also guards the index below: with a single call, size() - 2 would wrap around to a huge
    // number.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(0, calls.front().progress);
    EXPECT_FALSE(calls.front().done);
    EXPECT_TRUE(calls.back().done);
    EXPECT_EQ(100, calls.back().progress);
    // The closing call repeats the ids of the last batch. A user of the scanner who adds up the
    // ids must leave that call out, as the loop below does, or the last batch counts twice.
    EXPECT_EQ(calls[calls.size() - 2].ids, calls.back().ids);
    std::map<std::string, int> reported;
    for (std::size_t i = 0; i + 1 < calls.size(); ++i)
    {
        EXPECT_FALSE(calls[i].done);
        for (const auto& id : calls[i].ids)
            ++reported[id];
    }
    std::set<std::string> got;
    for (const auto& entry : reported)
    {
        EXPECT_EQ(1, entry.second) << entry.first;
        got.insert(entry.first);
    }
    EXPECT_EQ(inside(region), got);
    // Polled, because the run may let go of its state a little after the closing call.
    EXPECT_TRUE(testkit::eventually([this] { return token_->expired(); }));
}

TEST_F(LocationScannerRun, CancelAndFailureCloseTheRun)
{
    const GeoBoundary region(kCenter, 400, 38);
    auto calls = scan(region, true);
    // The query already under way still delivers its batch, then a closing call without places
    // reports 100. Unlike a normal end, that call does not repeat the batch, and only one query
    // reached the site.
    ASSERT_EQ(2u, calls.size());
    EXPECT_FALSE(calls[0].done);
    EXPECT_EQ(0, calls[0].progress);
    EXPECT_FALSE(calls[0].ids.empty());
    EXPECT_TRUE(calls[1].ids.empty());
    EXPECT_EQ(100, calls[1].progress);
    EXPECT_TRUE(calls[1].done);
    EXPECT_EQ(1u, places_.coordinateQueries());

    site_.setFault("GET", "/location_search/", testkit::RouteFault::Reset, 1);
    calls = scan(region);
    // A failed first query leads straight to the closing call: there is no batch before it, and
    // the callback is told of the end but gets no error code.
    ASSERT_EQ(1u, calls.size());
    EXPECT_TRUE(calls[0].ids.empty());
    EXPECT_TRUE(calls[0].done);
}

TEST(LocationScanProgress, ZeroAreaRegionIsDoneAndUrlIsClassic)
{
    // Null engine and account will do, since progress() and next() work on the region alone. With
    // an empty region nothing is left to cover, so progress is 100 from the start, where the
    // circle above begins at 0.
    LocationScanImpl scan{boost::shared_ptr<Core>(), boost::shared_ptr<Account>(), GeoBoundary()};
    EXPECT_EQ(100, scan.progress());
    EXPECT_FALSE(scan.next());

    // A locale that writes a decimal comma and groups digits, either of which would spoil the URL.
    // The constructor throws if the system does not have this locale, and the test then fails
    // here.
    const std::locale previous = std::locale::global(std::locale("de_DE.UTF-8"));
    const std::string url = LocationScanImpl::queryUrl(velquor::instagram::SiteAddress::defaults(),
                                                       GeoPoint(55.755826, 1234567.123456789));
    // Put back before the check, so that later tests do not run under the German locale.
    std::locale::global(previous);
    // Twelve significant digits are written: 1234567.123456789 has seven before the point and is
    // rounded to 1234567.12346, while 55.755826 needs only eight and stays as it is.
    EXPECT_EQ("https://www.instagram.com/location_search/?latitude=55.755826&longitude=1234567.12346", url);
}

// --- the location search stage ------------------------------------------------------

struct StageReport
{
    std::string place; // the place's id, "" without one
    boost::system::error_code error;
    bool done = false;
};

std::vector<StageReport> drive(velquor::AsyncContext& engine,
                               const boost::shared_ptr<SearchLocationsAsync>& stage,
                               std::size_t most = 100000)
{
    // Collects reports until the stage is done or `most` have come. A stage stopped by the limit
    // can be driven again and goes on from there.
    return test::driveStage<StageReport>(
        engine, *stage,
        [](const boost::shared_ptr<SearchResult>& result, const boost::system::error_code& error, bool done) {
            return StageReport{result && result->place() ? result->place()->id() : std::string(), error,
                               done};
        },
        most);
}

TEST_F(LocationScan, StageHandsOutEachInsidePlaceOncePerRequest)
{
    const GeoBoundary region(kCenter, 500, 38);
    const auto stage = SearchLocationsAsync::create(fixture_.core, account_, region, velquor::KeyValueMap());
    velquor::KeyValueMap settings;
    // A setting the stage does not know must not disturb it.
    settings.set("anything", "1");
    stage->applySettings(settings);

    // One query serves the places of its reply, one per request.
    const auto firstPlace = drive(*fixture_.core, stage, 1);
    ASSERT_EQ(1u, firstPlace.size());
    EXPECT_EQ(1u, places_.coordinateQueries());

    // Starts with the place already handed out, because the second drive continues the same stage;
    // if that place came again, its count would be 2.
    std::map<std::string, int> reported{{firstPlace[0].place, 1}};
    const auto reports = drive(*fixture_.core, stage);
    ASSERT_FALSE(reports.empty());
    // The last report only marks the end and carries no place, so the loop stops before it.
    for (std::size_t i = 0; i + 1 < reports.size(); ++i)
    {
        EXPECT_FALSE(reports[i].error);
        EXPECT_FALSE(reports[i].done);
        ++reported[reports[i].place];
    }
    EXPECT_TRUE(reports.back().done);
    EXPECT_FALSE(reports.back().error);
    EXPECT_TRUE(reports.back().place.empty());
    std::set<std::string> got;
    for (const auto& entry : reported)
    {
        EXPECT_EQ(1, entry.second) << entry.first;
        got.insert(entry.first);
    }
    EXPECT_EQ(inside(region), got);
    // Ended: nothing more until restarted.
    EXPECT_FALSE(stage->continueProcess({}));
    // An ended stage refuses to continue until this call, after which it reports again.
    stage->restart();
    EXPECT_EQ(1u, drive(*fixture_.core, stage, 1).size());
}

TEST_F(LocationScan, StageRestoredFromItsStateSkipsSeenPlaces)
{
    const GeoBoundary region(kCenter, 500, 38);
    const auto first = SearchLocationsAsync::create(fixture_.core, account_, region, velquor::KeyValueMap());
    std::map<std::string, int> reported;
    // Stops after eight places, which may be in the middle of a reply whose other places the scan
    // already counts as seen.
    for (const StageReport& r : drive(*fixture_.core, first, 8))
    {
        EXPECT_FALSE(r.done);
        ++reported[r.place];
    }
    velquor::KeyValueMap state;
    first->writeState(state);

    // The region argument is empty, so the restored stage takes its region from the saved state.
    const auto second = SearchLocationsAsync::create(fixture_.core, account_, GeoBoundary(), state);
    const auto rest = drive(*fixture_.core, second);
    ASSERT_FALSE(rest.empty());
    EXPECT_TRUE(rest.back().done);
    for (std::size_t i = 0; i + 1 < rest.size(); ++i)
        ++reported[rest[i].place];
    // Places of the saved reply not yet handed out are lost, never repeated.
    for (const auto& entry : reported)
        EXPECT_EQ(1, entry.second) << entry.first;
    // At most, not exactly: unlike the scan above, which was saved between whole replies, the
    // stage may lose the rest of one.
    EXPECT_LE(reported.size(), inside(region).size());
}

TEST_F(LocationScan, StageFailureIsItsLastReport)
{
    const auto stage = SearchLocationsAsync::create(fixture_.core, account_, GeoBoundary(kCenter, 500, 38),
                                                    velquor::KeyValueMap());
    places_.setRawReply("<html>not json</html>");
    const auto reports = drive(*fixture_.core, stage);
    // The error and the end come in one report, with no place and no separate closing report after
    // it.
    ASSERT_EQ(1u, reports.size());
    EXPECT_TRUE(reports[0].done);
    EXPECT_TRUE(reports[0].error);
    EXPECT_TRUE(reports[0].place.empty());
    EXPECT_EQ(1, fixture_.logCount("Http error ('https://www.instagram.test/location_search/"));
    EXPECT_FALSE(stage->continueProcess({}));

    // A stage made once the core has stopped must decline to start. TearDown calls stop() again,
    // so a second stop has to be harmless.
    fixture_.stop();
    EXPECT_FALSE(SearchLocationsAsync::create(fixture_.core, account_, GeoBoundary(kCenter, 500, 38),
                                              velquor::KeyValueMap())
                     ->continueProcess({}));
}

} // namespace
