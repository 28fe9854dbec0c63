// The current position: its stored text, the two geolocation reply forms,
// and the provider's alternation and fallback against loopback services.

#include <chrono>
#include <future>
#include <locale>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagramcommunity/services/geo/GeoDataProvider.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestCertificates.h>
#include <velquor/testkit/Waiting.h>

#include "CoreTestSupport.h"

using namespace velquor::instagramcommunity;
namespace testkit = velquor::testkit;

namespace
{

// The classic locale is set by hand, so this text is a fixed reference whatever the global locale
// is; the German stream below is held against it.
std::string text(const GeoPosition& position)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << position;
    return out.str();
}

// Tells success by fail(), not by eof(): reaching the end of the stream alone does not count as a
// failure, which the unclosed text at the end of the limits test relies on.
bool read(const std::string& text, GeoPosition& position)
{
    std::istringstream in(text);
    in >> position;
    return !in.fail();
}

TEST(GeoPositionText, RoundTripsWithSixDigits)
{
    // Six significant digits are kept, so 55.755826 is stored as 55.7558 and the read below gives
    // 55.7558f, not the value set here. The time is written as a whole number of nanoseconds and
    // loses nothing.
    GeoPosition p;
    p.latitude = 55.755826f;
    p.longitude = -37.6173f;
    // The constructor takes nanoseconds without a cast only where system_clock counts at least
    // that finely; on a coarser clock this line would not compile.
    p.expires = std::chrono::system_clock::time_point(std::chrono::nanoseconds(1700000000123456789LL));
    p.source = 1;
    EXPECT_EQ(R"({"latitude":55.7558,"longitude":-37.6173,"expires":1700000000123456789,"source":1})",
              text(p));

    // The user's locale does not leak into the stored text.
    std::ostringstream german;
    // German number rules put a comma for the decimal point and dots between thousands, either of
    // which would break the JSON. The locale must be installed on the machine, as std::locale
    // throws for a name it does not know.
    german.imbue(std::locale("de_DE.UTF-8"));
    german << p;
    EXPECT_EQ(text(p), german.str());

    GeoPosition back;
    ASSERT_TRUE(read(text(p), back));
    EXPECT_EQ(55.7558f, back.latitude);
    EXPECT_EQ(-37.6173f, back.longitude);
    EXPECT_EQ(p.expires, back.expires);
    EXPECT_EQ(1, back.source);
    EXPECT_TRUE(back.isValid());

    // A position nobody has set also makes the round trip: it is written and read without failure
    // and stays invalid, with source -1.
    GeoPosition none;
    GeoPosition noneBack;
    ASSERT_TRUE(read(text(none), noneBack));
    EXPECT_FALSE(noneBack.isValid());
    EXPECT_EQ(-1, noneBack.source);
}

TEST(GeoPositionText, ReadingRulesAndLimits)
{
    // Taken before the position exists, so whichever step sets the expiry that the text leaves
    // out, it cannot be earlier than this.
    const auto before = std::chrono::system_clock::now();
    GeoPosition p;
    ASSERT_TRUE(read(R"({"source":1})", p));
    EXPECT_EQ(1, p.source);
    EXPECT_FALSE(p.isValid());
    EXPECT_GE(p.expires, before);

    // Member names match in any letter case, and a number may stand in quotes.
    ASSERT_TRUE(read(R"({"LATITUDE":12.5,"Longitude":"-3"})", p));
    EXPECT_EQ(12.5f, p.latitude);
    EXPECT_EQ(-3.0f, p.longitude);
    // A source that is no number becomes -1 and the read still succeeds, unlike a latitude that is
    // no number, which fails the whole read further down.
    ASSERT_TRUE(read(R"({"source":"abc","latitude":1})", p));
    EXPECT_EQ(-1, p.source);

    // At most 126 characters, the closing brace counted.
    const auto padded = [](std::size_t length)
    {
        // The opening is 17 characters long and the closing quote and brace take 2, so for a
        // length of 126 the filler is 126 - 17 - 2 = 107 letters.
        std::string t = R"({"source":0,"x":")";
        t += std::string(length - t.size() - 2, 'a');
        return t + "\"}";
    };
    ASSERT_EQ(126u, padded(126).size());
    EXPECT_TRUE(read(padded(126), p));
    EXPECT_EQ(0, p.source);
    // A value that none of the texts contains: finding it again after a failed read shows that the
    // position was left untouched.
    p.source = 7;
    for (std::size_t length : {127u, 130u, 400u})
    {
        EXPECT_FALSE(read(padded(length), p)) << length;
        EXPECT_EQ(7, p.source);
    }
    for (const char* bad : {"", "[1, 2]", R"({"latitude":"north"})", "}"})
    {
        EXPECT_FALSE(read(bad, p)) << bad;
        EXPECT_EQ(7, p.source) << bad;
    }
    // The text ends at the end of the stream too: the brace is put back.
    EXPECT_TRUE(read("{\"source\":1", p));
    EXPECT_EQ(1, p.source);
}

TEST(GeolocationReplies, BothFormsAndTheirFaults)
{
    // Service 0 answers with one "latitude,longitude" string, service 1 with numbers nested under
    // data and geo. Neither form is accepted for the other service's position in the one case that
    // mixes them, and a latitude of 91 or a third number refuses the whole pair.
    const struct
    {
        int service;
        const char* body;
        bool ok;
        float lat, lng;
    } cases[] = {
        {0, R"({"ip":"1.2.3.4","loc":" 52.52 , 13.405 "})", true, 52.52f, 13.405f},
        {0, R"({"LOC":"-33.9,151.2"})", true, -33.9f, 151.2f},
        {0, R"({"loc":"1,2,3"})", false, 0, 0},
        {0, R"({"loc":"91,2"})", false, 0, 0},
        {0, R"({"loc":"x,2"})", false, 0, 0},
        {0, R"({"data":{"geo":{"latitude":1,"longitude":2}}})", false, 0, 0},
        {1, R"({"status":"success","data":{"geo":{"latitude":48.85,"longitude":"2.35"}}})", true, 48.85f,
         2.35f},
        {1, R"({"data":{"geo":{"latitude":48.85}}})", false, 0, 0},
        {1, "<html>", false, 0, 0},
        {1, "", false, 0, 0},
    };
    for (const auto& c : cases)
    {
        // A fresh, invalid position for each case, so a true result can only come from coordinates
        // in the reply.
        GeoPosition p;
        p.source = c.service;
        EXPECT_EQ(c.ok, parseGeolocationReply(c.service, c.body, p)) << c.body;
        if (c.ok)
        {
            EXPECT_EQ(c.lat, p.latitude) << c.body;
            EXPECT_EQ(c.lng, p.longitude) << c.body;
        }
        else
            EXPECT_FALSE(p.isValid()) << c.body;
    }
    // A valid position passed in survives a reply without coordinates.
    GeoPosition known;
    // The result here is true although the reply holds no coordinates, because the position was
    // valid before the call; the cases above start from an invalid one and get false.
    known.latitude = 10;
    known.longitude = 20;
    EXPECT_TRUE(parseGeolocationReply(0, R"({"ip":"1.2.3.4"})", known));
    EXPECT_EQ(10.0f, known.latitude);
}

// Runs the provider against a loopback server that plays both geolocation services under two
// paths, so a test can tell from the recorded paths which service was asked, and in what order.
class Geolocation : public ::testing::Test
{
protected:
    void SetUp() override { askingServer(fixture_, server_); }
    void TearDown() override { fixture_.stop(); }

    // A new Core in fixture whose geolocation services are on server.
    static void askingServer(test::CoreFixture& fixture, const testkit::LoopbackServer& server)
    {
        CoreOptions options;
        options.geolocationService = server.url("/loc");
        options.geolocationDataService = server.url("/geo");
        fixture.restart(options);
        // These settings belong to the Core that restart() has just put in place, so the test CA
        // file has to be set after it and again for each new Core.
        const auto settings = fixture.core->getHttpContext().connectionSettings();
        settings->caFile = testkit::TestCertificates::instance().caFile();
    }

    // The callback's positions (none, one, or more on a fault), asked of
    // core, else of the fixture's.
    std::vector<GeoPosition> lookup(const GeoPosition& position, boost::shared_ptr<Core> core = {})
    {
        // The callback owns shares of the vector and the mutex, so a late call stays valid even if
        // the wait below gives up and this function returns. The same shares are the signal for
        // the end: once use_count() is back to 1, only the local pointer is left.
        auto calls = std::make_shared<std::vector<GeoPosition>>();
        auto mutex = std::make_shared<std::mutex>();
        GeoDataProviderImpl::create(core ? core : fixture_.core)
            ->lookup(position,
                     [calls, mutex](const GeoPosition& p)
                     {
                         std::lock_guard<std::mutex> lock(*mutex);
                         calls->push_back(p);
                     });
        // Once the provider has let go of the callback nothing more comes.
        EXPECT_TRUE(testkit::eventually([&calls] { return calls.use_count() == 1; }))
            << "the callback is still held";
        std::lock_guard<std::mutex> lock(*mutex);
        return *calls;
    }

    std::vector<std::string> paths() const
    {
        std::vector<std::string> out;
        for (const auto& r : server_.requests())
            out.push_back(r.path());
        return out;
    }

    test::CoreFixture fixture_;
    // Declared after fixture_ and so destroyed before it; TearDown() stops the fixture while the
    // server still exists.
    testkit::LoopbackServer server_{testkit::ServerOptions{true}};
};

TEST_F(Geolocation, AlternatesAndFallsBack)
{
    server_.on("GET", "/loc", testkit::Reply::withBody(R"({"loc":"52.5,13.4"})"));
    server_.on("GET", "/geo",
               testkit::Reply::withBody(R"({"data":{"geo":{"latitude":48.5,"longitude":2.5}}})"));

    // The source names the service used last, and the provider starts with the other one: 0 leads
    // to /geo, whose answer carries source 1. A good first answer ends the lookup, so /loc is not
    // asked.
    GeoPosition asked;
    asked.source = 0;
    auto calls = lookup(asked);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(48.5f, calls[0].latitude);
    EXPECT_EQ(1, calls[0].source);
    EXPECT_EQ(std::vector<std::string>{"/geo"}, paths());

    // The other service after a failure.
    server_.clearRequests();
    server_.on("GET", "/loc", testkit::Reply::withStatus(500));
    // Source 1 leads to /loc first, which now fails, and then to /geo. The result's source is 1
    // because /geo answered, not because 1 was passed in.
    asked.source = 1;
    calls = lookup(asked);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(48.5f, calls[0].latitude);
    EXPECT_EQ(1, calls[0].source);
    EXPECT_EQ((std::vector<std::string>{"/loc", "/geo"}), paths());
}

// Two Cores in one process ask each its own services.
TEST_F(Geolocation, EachCoreAsksItsOwnServices)
{
    server_.on("GET", "/loc", testkit::Reply::withBody(R"({"loc":"52.5,13.4"})"));
    testkit::LoopbackServer otherServer{testkit::ServerOptions{true}};
    otherServer.on("GET", "/loc", testkit::Reply::withBody(R"({"loc":"-33.5,151.5"})"));
    test::CoreFixture other;
    askingServer(other, otherServer);

    // With source 1 both lookups start at /loc, the only path the two servers need; the differing
    // latitudes and the request counts show which server answered.
    GeoPosition asked;
    asked.source = 1;
    auto calls = lookup(asked, other.core);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(-33.5f, calls[0].latitude);
    EXPECT_EQ(1u, otherServer.requests().size());
    EXPECT_TRUE(server_.requests().empty());

    calls = lookup(asked);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(52.5f, calls[0].latitude);
    EXPECT_EQ(1u, server_.requests().size());
    EXPECT_EQ(1u, otherServer.requests().size());
    // TearDown() stops only the fixture's own Core, so this second one is stopped here, while
    // otherServer, declared before it, still exists.
    other.stop();
}

TEST_F(Geolocation, TwoFailuresGiveThePassedPositionOnceWithoutAThirdRequest)
{
    // The two services fail in different ways: this reply arrives but cannot be parsed, while /geo
    // drops the connection. Each failure therefore leaves its own log line, and each line is
    // expected once.
    server_.on("GET", "/loc", testkit::Reply::withBody(R"({"loc":"1,2,3"})"));
    testkit::Reply reset;
    reset.fault = testkit::Fault::ResetBeforeReply;
    server_.on("GET", "/geo", reset);

    GeoPosition asked;
    asked.source = 1;
    const auto calls = lookup(asked);
    ASSERT_EQ(1u, calls.size());
    EXPECT_FALSE(calls[0].isValid());
    EXPECT_EQ(1, calls[0].source);
    EXPECT_EQ((std::vector<std::string>{"/loc", "/geo"}), paths());
    EXPECT_EQ(1, fixture_.logCount("GeoDataProvider::lookup: http error"));
    EXPECT_EQ(1, fixture_.logCount("can't parse json data, source = 0"));
}

TEST_F(Geolocation, LoggedBodiesAreCutAndRandomStartReachesBoth)
{
    // The address begins after 6 + 4000 characters, so it stays out of the log only if the logged
    // body is cut before that point.
    const std::string secret = "<html>" + std::string(4000, 'x') + "203.0.113.7</html>";
    server_.on("GET", "/loc", testkit::Reply::withBody(secret));
    server_.on("GET", "/geo", testkit::Reply::withBody(R"({"data":{"geo":{"latitude":1,"longitude":2}}})"));
    GeoPosition asked;
    asked.source = 1;
    ASSERT_EQ(1u, lookup(asked).size());
    EXPECT_EQ(std::string::npos, fixture_.logText().find("203.0.113.7"));

    // Both services must now succeed: with /loc still failing, one lookup that started there would
    // go on to /geo and fill the set without any random start.
    server_.on("GET", "/loc", testkit::Reply::withBody(R"({"loc":"3,4"})"));
    server_.clearRequests();
    std::set<std::string> asked1;
    // If the start is an even draw, 24 lookups all begin at the same service about once in eight
    // million runs (2 x 0.5^24). The loop ends as soon as both paths are seen.
    for (int i = 0; i < 24 && asked1.size() < 2; ++i)
    {
        GeoPosition unknown;
        lookup(unknown);
        for (const auto& p : paths())
            asked1.insert(p);
    }
    EXPECT_EQ(2u, asked1.size());
}

} // namespace
