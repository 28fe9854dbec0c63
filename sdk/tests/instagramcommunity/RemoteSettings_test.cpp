// The remote settings stages against the kit's HTTPS server standing in for
// the maker's settings server.

#include <velquor/instagramcommunity/common/ApplicationSettings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/http/HttpProxySettings.h>
#include <velquor/instagram/InternalSettigns.h>
#include <velquor/instagramcommunity/core/Core.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/PeakResident.h>
#include <velquor/testkit/ProxyDaemons.h>
#include <velquor/testkit/TestCertificates.h>
#include <velquor/testkit/Waiting.h>

#include "CoreTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

using std::chrono::milliseconds;
using Progress = std::pair<unsigned, CoreLoadingState>;

// Tests register replies under these paths and hand the core the full addresses that server.url()
// makes of them, so the same constant serves both ends.
const char kInternalPath[] = "/app/settings/tandrel-internal.json";
const char kRestrictionPath[] = "/app/settings/v2/tandrel-restriction-settings.json";

// Gives each test a running core and an https loopback server. A test registers a reply, points
// one of the core's two address lists at it, runs that stage, and then judges the result by three
// things: the settings now in force, the number of requests the server saw and the lines in the
// log.
class RemoteSettingsTest : public ::testing::Test
{
protected:
    // A pause of 20 ms keeps a stage that goes through all its retries short: eleven pauses come
    // to 220 ms.
    RemoteSettingsTest()
    {
        CoreOptions options;
        options.remoteSettingsPause = milliseconds(20);
        start(options);
    }

    // Replaces the fixture's core, so address lists, proxy and settings have to be set after this
    // call, not before it. The loopback server is left as it is.
    void start(const CoreOptions& options)
    {
        fixture.restart(options);
        // The certificate authority belongs to the connection settings of the core just started,
        // so it is set again at every start. The https replies of the loopback server depend on
        // it.
        core()->getHttpContext().connectionSettings()->caFile =
            testkit::TestCertificates::instance().caFile();
    }

    // Returns the fixture's own pointer by reference, so a call made after start() reaches the new
    // core.
    const boost::shared_ptr<Core>& core() { return fixture.core; }

    // An https address on a loopback port that was free when asked for, so a connection to it is
    // refused and no server counts a request.
    std::string refused() const
    {
        return "https://127.0.0.1:" + std::to_string(testkit::freeLoopbackPort()) + "/x";
    }

    // Runs a stage and waits for its one report.
    Progress run(bool restriction)
    {
        // The stage reports through a callback while the test waits, so the report goes through a
        // recorder and is not read from a plain variable.
        testkit::Recorder<Progress> reports;
        auto record = [&reports](unsigned progress, CoreLoadingState state) {
            reports.add({progress, state});
        };
        if (restriction)
            core()->loadRestrictionSettingsAsync(record);
        else
            core()->loadSettingsAsync(record);
        EXPECT_TRUE(reports.waitForCount(1));
        const auto values = reports.values();
        // A failed wait does not end the function, so an empty list is answered with a pair that
        // no test expects, and front() is not called on it.
        return values.empty() ? Progress(0, CoreLoadingState::Failed) : values.front();
    }

    // The value by which the tests tell which restriction settings are in force: 150 stands for
    // the built-in ones, while a document that was read gives another number, such as 396 for an
    // empty object.
    int hardLike() { return core()->settings()->hardRateLimits().getRateLimits("action.like"); }

    // Log lines holding every one of the texts.
    int linesWith(std::initializer_list<std::string> texts) const
    {
        // Works on the log as it stands at the call. The texts may occur in any order within a
        // line, and an empty text matches every line.
        std::istringstream log(fixture.logText());
        int count = 0;
        // all_of gives a bool, which adds 1 for a line that holds all the texts and 0 for another.
        for (std::string line; std::getline(log, line);)
            count += std::all_of(texts.begin(), texts.end(),
                                 [&line](const std::string& text)
                                 { return line.find(text) != std::string::npos; });
        return count;
    }

    // A fresh engine whose settings server fails, so that a stage waits
    // `pause` before its next attempt.
    void failingServerWithPause(std::chrono::milliseconds pause)
    {
        // These options replace the 20 ms pause of the constructor. The restart has to come before
        // the address is set, because the address belongs to the new core.
        CoreOptions slow;
        slow.remoteSettingsPause = pause;
        start(slow);
        server.on("GET", kInternalPath, testkit::Reply::withStatus(503));
        core()->setInternalSettingsUrl({server.url(kInternalPath)});
    }

    // Declared ahead of the server, so it is destroyed after it.
    test::CoreFixture fixture;
    // The option makes this server speak https; the tests that need an http address build a second
    // server without it.
    testkit::LoopbackServer server{testkit::ServerOptions{true}};
};

TEST_F(RemoteSettingsTest, RefusedAddressThenServedOneInTheSameAttempt)
{
    server.on("GET", kInternalPath, testkit::Reply::withBody(R"({"tagsPageSize":7})"));
    core()->setInternalSettingsUrl({refused(), server.url(kInternalPath)});
    // Held from before the run, to show below that a value the document does not name keeps what
    // it was.
    const auto before = core()->getInternalSettings();
    EXPECT_EQ(Progress(4, CoreLoadingState::RemoteSettings), run(false));
    // The refused connection never reached this server, so a count of one shows that the second
    // address was tried and that it was asked once.
    EXPECT_EQ(1u, server.requests().size());
    EXPECT_EQ(7, core()->getInternalSettings()->getTagsPageSize());
    EXPECT_EQ(before->getUserPostsPageSize(), core()->getInternalSettings()->getUserPostsPageSize());
    EXPECT_EQ(1, fixture.logCount("Internal settings parsed successfully"));

    // A later attempt downloads again.
    EXPECT_TRUE(core()->loadSettings());
    // The synchronous form runs on the same core and list; two requests in all mean that the first
    // document was not kept in place of a download.
    EXPECT_EQ(2u, server.requests().size());
}

// A proxy that refuses is not there: each stage gives up at its first
// refusal and keeps the built-in settings, in one warning, without trying
// the rest of its list through it and without a pause.
TEST_F(RemoteSettingsTest, RefusingProxyEndsEachStageAtOnce)
{
    // Ten minutes are meant to outlast the wait in run(), so a stage that paused even once would
    // fail the test by giving no report.
    CoreOptions slow;
    slow.remoteSettingsPause = std::chrono::minutes(10);
    start(slow);
    server.on("GET", kInternalPath, testkit::Reply::withBody(R"({"tagsPageSize":7})"));
    // The address is listed twice so that a stage which went on after the first refusal would have
    // something left to try, and would log more than its one line.
    core()->setInternalSettingsUrl({server.url(kInternalPath), server.url(kInternalPath)});
    core()->setRestrictionSettingsUrl({server.url(kRestrictionPath)});
    http::HttpProxySettings proxy;
    proxy.type = http::ProxyType::Http;
    proxy.address = "127.0.0.1";
    proxy.port = std::to_string(testkit::freeLoopbackPort());
    core()->getHttpContext().connectionSettings()->setProxy(proxy);

    EXPECT_EQ(Progress(4, CoreLoadingState::RemoteSettings), run(false));
    EXPECT_EQ(Progress(6, CoreLoadingState::RestrictionSettingsLoaded), run(true));
    // Zero requests also show that no stage went round the proxy to the server, which would have
    // answered. A page size of 7 would be the sign of that.
    EXPECT_EQ(0u, server.requests().size());
    EXPECT_NE(7, core()->getInternalSettings()->getTagsPageSize());
    for (const char* stage : {"Internal settings", "Restriction settings"})
        EXPECT_EQ(
            1, linesWith({"[3]", std::string(stage) +
                                     ": the proxy refused the connection, the built-in settings are used"}))
            << stage;
}

TEST_F(RemoteSettingsTest, RestrictionDocuments)
{
    // A document, the limit that must be in force after it, and whether it counts as read.
    struct Case
    {
        const char* name;
        std::string body;
        int hardLike;
        // Part of the reason the log gives; "" when the document is read.
        const char* unreadable;
    };
    // An empty object is a document that was read and gives 396, while text that cannot be read
    // gives the built-in 150. Parts of the wrong kind inside a good object do not make the whole
    // unreadable: the last case gives 60 and still counts as parsed.
    const Case cases[] = {
        {"not JSON: the built-in texts", "<html>busy</html>", 150, "parse error"},
        {"empty object: the base objects", "{}", 396, ""},
        {"with a byte-order mark",
         "\xEF\xBB\xBF{\"rateLimits\":{\"softRateLimits\":{\"baseRateLimits\":{\"limit\":10}}}}", 66, ""},
        {"trailing text", "{} {}", 150, "parse error"},
        {"not an object", "[1]", 150, "not an object"},
        {"unreadable parts keep their defaults",
         R"({"rateLimits":{"hardRateLimits":[5]},"usersListSettings":7})", 60, ""},
    };
    const std::string address = server.url(kRestrictionPath);
    int parsed = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // An unreadable document says which it was, why, and what stands in.
        auto unreadable = [&]
        {
            // Counts over the whole log, earlier cases included, so it is called before and after
            // the run and the difference is checked. For a document that is read, the empty reason
            // matches any line, and the other two texts decide.
            return linesWith({"Restriction settings from " + address + " unreadable (", c.unreadable,
                              "): the built-in settings are used"});
        };
        const int before = unreadable();
        // Settings left by the case before would hide a stage that changed nothing, so each case
        // starts from settings made without any text.
        core()->setCoreSettings(CoreSettings::coreSettingsFormJson(nullptr, nullptr, nullptr));
        server.on("GET", kRestrictionPath, testkit::Reply::withBody(c.body));
        server.clearRequests();
        core()->setRestrictionSettingsUrl({address});
        EXPECT_EQ(Progress(6, CoreLoadingState::RestrictionSettingsLoaded), run(true));
        EXPECT_EQ(1u, server.requests().size());
        EXPECT_EQ(c.hardLike, hardLike());
        // A running total, because the log is not emptied between cases: 0 after the first, 1 and
        // 2 after the next two, still 2 after the two unreadable ones, and 3 at the end.
        parsed += *c.unreadable ? 0 : 1;
        EXPECT_EQ(parsed, fixture.logCount("Restriction settings parsed successfully"));
        EXPECT_EQ(before + (*c.unreadable ? 1 : 0), unreadable()) << fixture.logText();
    }
}

TEST_F(RemoteSettingsTest, AnUnreadableInternalDocumentIsLoggedWithItsAddress)
{
    server.on("GET", kInternalPath, testkit::Reply::withBody("<html>busy</html>"));
    const std::string address = server.url(kInternalPath);
    core()->setInternalSettingsUrl({address});
    const auto builtIn = instagram::InternalSettigns::createDefault();
    EXPECT_EQ(Progress(4, CoreLoadingState::RemoteSettings), run(false));
    EXPECT_EQ(builtIn->getTagsPageSize(), core()->getInternalSettings()->getTagsPageSize());
    EXPECT_EQ(0, fixture.logCount("Internal settings parsed successfully"));
    // One line, not several: an unreadable document ends the stage in the built-ins and is not
    // downloaded and read again.
    EXPECT_EQ(1, linesWith({"Internal settings from " + address + " unreadable (", "parse error",
                            "): the built-in settings are used"}))
        << fixture.logText();
}

// A settings document is taken up to its cap, a byte more is refused as it
// arrives; 63 MiB (generated as they are sent) cost the process far less
// than the reply. A refused one is logged with its address and reason, is
// not asked again, and the built-in settings stay.
TEST_F(RemoteSettingsTest, ADocumentOverItsCapIsRefusedAsItArrives)
{
    // Makes a valid document of an exact size in bytes that serves both stages: the page size is
    // for the internal one, the rate limit for the restriction one.
    const auto exactly = [](std::size_t size)
    {
        std::string text =
            R"({"tagsPageSize":7,"rateLimits":{"softRateLimits":{"baseRateLimits":{"limit":10}}},"pad":")";
        // The two bytes taken off are the closing quote and brace. The opening text has 89 bytes,
        // so a size of 100 gets 9 fill characters: 89 + 9 + 2. A size below 91 would wrap round,
        // as the subtraction is unsigned.
        text.append(size - text.size() - 2, 'x');
        return text + "\"}";
    };
    struct Case
    {
        const char* name;
        testkit::Reply reply;
        bool taken;
    };
    testkit::Reply huge = testkit::Reply::withBody("");
    // 63 times 1,048,576 is 66,060,288 bytes. The server runs in this same process, so a body held
    // in full here would spoil the memory reading.
    huge.generatedSize = std::uint64_t(63) << 20;
    const Case cases[] = {
        {"at the cap", testkit::Reply::withBody(exactly(ApplicationSettings::kMaxDocumentBytes)), true},
        {"a byte over", testkit::Reply::withBody(exactly(ApplicationSettings::kMaxDocumentBytes + 1)), false},
        {"63 MiB", huge, false},
    };
    const int builtInTags = instagram::InternalSettigns::createDefault()->getTagsPageSize();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const bool restriction : {false, true})
        {
            SCOPED_TRACE(restriction ? "restriction settings" : "internal settings");
            CoreOptions options;
            options.remoteSettingsPause = milliseconds(20);
            // A new core for every round, because the attempt counter lasts as long as the core
            // and the line looked for below names attempt 1.
            start(options);
            core()->setCoreSettings(CoreSettings::coreSettingsFormJson(nullptr, nullptr, nullptr));
            const char* path = restriction ? kRestrictionPath : kInternalPath;
            const std::string address = server.url(path);
            server.on("GET", path, c.reply);
            server.clearRequests();
            if (restriction)
                core()->setRestrictionSettingsUrl({address});
            else
                core()->setInternalSettingsUrl({address});
            const auto refusals = [&]
            {
                return linesWith(
                    {restriction ? "Restriction settings" : "Internal settings",
                     " not downloaded from " + address + " (response body larger than its limit)",
                     "attempt 1 of 11"});
            };
            const auto givenUp = [&]
            {
                return linesWith({restriction ? "Restriction settings" : "Internal settings",
                                  ": what every address gave was refused, the built-in settings are used"});
            };
            // The counts are taken before the run so that lines from earlier rounds drop out of
            // the comparison.
            const int refusedBefore = refusals();
            const int givenUpBefore = givenUp();
            const int parsedBefore = fixture.logCount("parsed successfully");
            // Made just before the run, so that building the documents and starting the core do
            // not count as growth.
            const testkit::PeakResident memory;
            run(restriction);
            const int tags = core()->getInternalSettings()->getTagsPageSize();
            EXPECT_EQ(parsedBefore + (c.taken ? 1 : 0), fixture.logCount("parsed successfully"));
            EXPECT_EQ(refusedBefore + (c.taken ? 0 : 1), refusals()) << fixture.logText();
            if (c.taken)
            {
                EXPECT_EQ(1u, server.requests().size());
                // The restriction stage ignores the page size in the shared document, so the
                // internal settings keep their built-in value there.
                EXPECT_EQ(restriction ? builtInTags : 7, tags);
                if (restriction)
                {
                    EXPECT_EQ(66, hardLike());
                }
                continue;
            }
            // One refusal, then the built-ins at once.
            EXPECT_EQ(1u, server.requests().size());
            EXPECT_EQ(givenUpBefore + 1, givenUp());
            EXPECT_EQ(builtInTags, tags);
            if (restriction)
            {
                EXPECT_EQ(150, hardLike());
            }
            // A repeated key keeps its last value, so the report shows the growth of the 63 MiB
            // case and not that of the case before it.
            RecordProperty(std::string(restriction ? "restriction" : "internal") + "PeakGrowthBytes",
                           std::to_string(memory.growth()));
            // 32 MiB is about half of the huge reply, so a stage that stored the reply before
            // refusing it would go past this.
            EXPECT_LT(memory.growth(), 32L << 20);
        }
    }
}

// A stage whose every address was refused for what it is or what it sent
// ends at once with the built-ins; one address that may answer later (a
// refused connection, a 503) keeps the retries.
TEST_F(RemoteSettingsTest, AStageEndsAtOnceWhenEveryAddressWasRefusedForItsForm)
{
    // A redirect may not lead the document off https.
    testkit::LoopbackServer plain;
    // Would answer with a page size of 3 if the redirect were followed; the last check of the test
    // is that it got no request.
    plain.on("GET", kInternalPath, testkit::Reply::withBody(R"({"tagsPageSize":3})"));
    testkit::Reply damaged = testkit::Reply::withBody("not a gzip stream");
    damaged.header("Content-Encoding", "gzip");
    const std::string over(ApplicationSettings::kMaxDocumentBytes + 1, ' ');
    // The replies that make up one address list, with the requests the https server must see and
    // whether the stage gives up in its first attempt.
    struct Case
    {
        const char* name;
        std::vector<testkit::Reply> replies; // one address each, in order
        bool plainFirst;                     // an http:// address ahead of them
        bool refusingLast;                   // a closed port after them
        std::size_t requests;
        bool atOnce;
    };
    // With three attempts allowed, an address refused for its size is asked again in each one as
    // long as another may still answer: one served address gives 3 requests, two give 6. The
    // refused port adds none, as nothing listens there.
    const Case cases[] = {
        {"over the cap", {testkit::Reply::withBody(over)}, false, false, 1, true},
        {"a coding that cannot be undone", {damaged}, false, false, 1, true},
        {"a redirect to http",
         {testkit::Reply::redirect(302, plain.url(kInternalPath))},
         false,
         false,
         1,
         true},
        {"not https, then over the cap", {testkit::Reply::withBody(over)}, true, false, 1, true},
        {"over the cap, then a refused connection", {testkit::Reply::withBody(over)}, false, true, 3, false},
        {"over the cap, then a 503",
         {testkit::Reply::withBody(over), testkit::Reply::withStatus(503)},
         false,
         false,
         6,
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CoreOptions options;
        options.remoteSettingsPause = milliseconds(20);
        // Lowers the number of attempts that download to three, which bounds the cases that retry.
        options.remoteSettingsDownloads = 3;
        start(options);
        server.clearRequests();
        std::vector<std::string> addresses;
        if (c.plainFirst)
            addresses.push_back("http://127.0.0.1:9/plain.json");
        for (std::size_t i = 0; i < c.replies.size(); ++i)
        {
            // Each reply needs a path of its own, so its index is put at the end; registered under
            // one path they could not be told apart.
            const std::string path = std::string(kInternalPath) + std::to_string(i);
            server.on("GET", path, c.replies[i]);
            addresses.push_back(server.url(path));
        }
        if (c.refusingLast)
            addresses.push_back(refused());
        core()->setInternalSettingsUrl(addresses);
        const int givenUp = linesWith(
            {"Internal settings: what every address gave was refused, the built-in settings are used"});
        EXPECT_EQ(Progress(4, CoreLoadingState::RemoteSettings), run(false));
        EXPECT_EQ(c.requests, server.requests().size());
        EXPECT_EQ(
            givenUp + (c.atOnce ? 1 : 0),
            linesWith({"Internal settings: what every address gave was refused, the built-in settings are "
                       "used"}))
            << fixture.logText();
        // Holds whether or not the stage retried, since no case has an address that ever serves a
        // usable document.
        EXPECT_EQ(instagram::InternalSettigns::createDefault()->getTagsPageSize(),
                  core()->getInternalSettings()->getTagsPageSize());
    }
    EXPECT_EQ(0u, plain.requests().size());
}

TEST_F(RemoteSettingsTest, OnlyHttpsAddressesAreFetched)
{
    testkit::LoopbackServer plain;
    plain.on("GET", kInternalPath, testkit::Reply::withBody(R"({"tagsPageSize":3})"));
    server.on("GET", kInternalPath, testkit::Reply::withBody(R"({"tagsPageSize":9})"));
    // The http address comes first, so reaching 9 shows that it was passed over and did not end
    // the attempt.
    core()->setInternalSettingsUrl({plain.url(kInternalPath), server.url(kInternalPath)});
    run(false);
    EXPECT_EQ(0u, plain.requests().size());
    EXPECT_EQ(9, core()->getInternalSettings()->getTagsPageSize());
}

TEST_F(RemoteSettingsTest, AStalledServerCostsOneOpenTimeOut)
{
    CoreOptions options;
    options.remoteSettingsOpenTimeout = milliseconds(1000);
    start(options);
    testkit::LoopbackServer stalled{testkit::ServerOptions{true}};
    stalled.setConnectionFault(testkit::ConnectionFault::Stall);
    server.on("GET", kInternalPath, testkit::Reply::withBody("{}"));
    core()->setInternalSettingsUrl({stalled.url(kInternalPath), server.url(kInternalPath)});
    const auto started = std::chrono::steady_clock::now();
    run(false);
    // A lower bound: the stage waited out the full open time-out before it moved on to the second
    // address.
    EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(1000));
    // One connection given up at its time-out, then the next address.
    EXPECT_EQ(1u, stalled.connectionCount());
    EXPECT_EQ(1u, server.requests().size());
}

TEST_F(RemoteSettingsTest, FailingDownloadsEndInTheBuiltInsAtTheTwelfthAttempt)
{
    // Real (short) timers between the attempts.
    server.on("GET", kRestrictionPath, testkit::Reply::withStatus(503));
    core()->setRestrictionSettingsUrl({server.url(kRestrictionPath)});
    // Clears the way for the check of 150 below, which must come from the attempt that falls back
    // and not from earlier settings.
    core()->setCoreSettings(CoreSettings::coreSettingsFormJson(nullptr, nullptr, nullptr));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Progress(6, CoreLoadingState::RestrictionSettingsLoaded), run(true));
    // Each of the eleven failed downloads is followed by one pause, so at least 220 ms go by. The
    // twelfth attempt takes the built-ins without a request, hence eleven requests.
    EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(11 * 20));
    EXPECT_EQ(11u, server.requests().size());
    EXPECT_EQ(150, hardLike());

    // The counter is never reset: the next run goes straight to the built-ins.
    core()->setCoreSettings(CoreSettings::coreSettingsFormJson(nullptr, nullptr, nullptr));
    run(true);
    EXPECT_EQ(11u, server.requests().size());
    EXPECT_EQ(150, hardLike());
}

TEST_F(RemoteSettingsTest, EmptyAndUnsetAddressLists)
{
    // Never set: the built-in settings at once, said in one line that is no
    // error (the maker's service is off by default).
    EXPECT_TRUE(core()->loadSettings());
    EXPECT_EQ(0, fixture.logCount("Internal settings parsed successfully"));
    // The line carries the mark [4], where the warning about a refusing proxy carries [3].
    EXPECT_EQ(1, linesWith({"[4]", "Internal settings: no address, the built-in settings are used"}));
    EXPECT_EQ(0, fixture.logCount("unreadable"));

    // Set empty: every attempt fails until the built-ins at the twelfth.
    core()->setRestrictionSettingsUrl({});
    // Each synchronous call is one attempt and adds to the same counter, so eleven calls use up
    // the downloads and the next one falls back.
    for (int attempt = 1; attempt <= 11; ++attempt)
        EXPECT_FALSE(core()->loadRestrictionSettings()) << attempt;
    core()->setCoreSettings(CoreSettings::coreSettingsFormJson(nullptr, nullptr, nullptr));
    EXPECT_TRUE(core()->loadRestrictionSettings());
    EXPECT_EQ(150, hardLike());
}

TEST_F(RemoteSettingsTest, DisposeEndsAWaitingStage)
{
    // A pause longer than the wait for the dispose below: a dispose that
    // sat through it fails that wait.
    failingServerWithPause(2 * testkit::kDeadline);
    // Atomic, as the callback may run on a thread of the core while the test reads the flag.
    std::atomic<bool> called{false};
    core()->loadSettingsAsync([&called](unsigned, CoreLoadingState) { called = true; });
    ASSERT_TRUE(server.waitForRequests(1));
    // The stop runs on another thread so that the test can put a limit on it. Waiting for the
    // first request beforehand makes sure that the stage is under way.
    auto stopped = std::async(std::launch::async, [this] { fixture.stop(); });
    EXPECT_EQ(std::future_status::ready, stopped.wait_for(testkit::kDeadline));
    stopped.get();
    // A stage ended by dispose makes no report at all, not even one of failure.
    EXPECT_FALSE(called);
}

TEST_F(RemoteSettingsTest, AWaitingRetryDoesNotKeepAnUndisposedCore)
{
    failingServerWithPause(std::chrono::hours(1));
    core()->loadSettingsAsync(nullptr);
    ASSERT_TRUE(server.waitForRequests(1));
    // The failed attempt has armed its wait.
    testkit::Gate drained;
    core()->runAsync([&drained] { drained.open(); });
    ASSERT_TRUE(drained.wait());

    // Its owner lets go without dispose (a crash path, a forgotten façade).
    const boost::weak_ptr<Core> weak = fixture.core;
    // Drops the fixture's reference. The weak pointer adds none, so it expires once nothing else,
    // such as the waiting retry, holds the core.
    fixture.core.reset();
    EXPECT_TRUE(testkit::eventually([&] { return weak.expired(); }));
}

TEST_F(RemoteSettingsTest, DownloadsGoThroughTheProxy)
{
    testkit::Tinyproxy proxy;
    core()->getHttpContext().connectionSettings()->setProxy(proxy.settings());
    server.on("GET", kInternalPath, testkit::Reply::withBody(R"({"tagsPageSize":5})"));
    core()->setInternalSettingsUrl({server.url(kInternalPath)});
    run(false);
    EXPECT_EQ(5, core()->getInternalSettings()->getTagsPageSize());
    // The CONNECT line proves that the download was tunnelled through the proxy. The log is
    // written by another process, so the test waits for the line.
    EXPECT_TRUE(proxy.waitForLog("CONNECT 127.0.0.1:" + std::to_string(server.port()))) << proxy.log();
}

TEST(ApplicationSettings, LoaderStates)
{
    http::HttpApplicationContext context{http::HttpApplicationContext::ExceptionHandler()};
    ApplicationSettings empty(context);
    EXPECT_FALSE(empty.loaded());
    EXPECT_EQ("", empty.content());
    // Content handed to the constructor counts as loaded, with no download.
    ApplicationSettings given(context, "{\"a\":1}");
    EXPECT_TRUE(given.loaded());
    EXPECT_EQ("{\"a\":1}", given.content());
    // Past the end of the list: false, the flag stays.
    EXPECT_FALSE(given.reload(0));
    EXPECT_TRUE(given.loaded());
    // A new address list clears the flag, even though the object was loaded before.
    given.setUrl({"http://127.0.0.1:1/x"});
    EXPECT_FALSE(given.loaded());
    EXPECT_FALSE(given.reload(0));
    // The list has one address, so index 5 is past its end and gives false like index 0 on an
    // empty list.
    EXPECT_FALSE(given.reload(5));
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
