/*
 * Runs the engine's HTTP performers against loopback servers and checks what goes out on the wire,
 * what comes back, and on which thread each step happens. The fixtures own an engine whose
 * exception handler collects texts, and a delivery queue that lets the test thread block until a
 * callback has fired. Session tests repeat one cookie conversation over direct and proxied routes,
 * while delivery tests record the order in which a session is consulted. One test counts copies of
 * a large upload body. The last tests need no server: they capture what dump() prints and look for
 * secrets in it.
 */
#include "velquor/http/AsyncHttpRequestPerform.h"

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include "velquor/AsyncContext.h"
#include "velquor/http/HttpUtils.h"
#include "velquor/testkit/ProxyDaemons.h"

#include "LargeAllocations.h"
#include "RequestTestSupport.h"

namespace velquor
{
namespace
{

using boost::system::error_code;
using http::HttpSimpleRequest;
using http::HttpSimpleResponse;
using testkit::HeaderFields;
using testkit::LoopbackServer;
using testkit::Reply;
using velquor::testkit::eventually;
using velquor::testkit::kAbsenceWait;
using namespace velquor::test;

// Takes its argument by value, so the recorded request keeps its own order. Cookies are compared
// through this where the order in which they were merged into the request doesn't matter.
HeaderFields sorted(HeaderFields fields)
{
    std::sort(fields.begin(), fields.end(),
              [](const testkit::HeaderField& a, const testkit::HeaderField& b) { return a.name < b.name; });
    return fields;
}

// Blocks until a handler posted to io has run, so some other thread must be running io. Called
// from io's own thread it would wait for itself forever.
std::thread::id threadOf(boost::asio::io_context& io)
{
    std::promise<std::thread::id> id;
    boost::asio::post(io, [&id] { id.set_value(std::this_thread::get_id()); });
    return id.get_future().get();
}

class EnginePerformerTest : public ::testing::Test
{
protected:
    EnginePerformerTest()
    {
        // The test CA has to be trusted before the first HTTPS request. After that a task run
        // through the engine reports its own thread id, which the tests later compare with the
        // thread of each delivery.
        trustTestCa(engine->getHttpContext());
        std::promise<std::thread::id> id;
        engine->runAsync([&id] { id.set_value(std::this_thread::get_id()); });
        working = id.get_future().get();
    }

    ~EnginePerformerTest() override
    {
        // Members of derived fixtures, such as servers and a proxy daemon, are already destroyed
        // here, while this fixture's deliveries and failure list still exist. Disposing at this
        // point therefore ends the engine before the queue its callbacks write to.
        if (engine)
            engine->dispose();
    }

    // What escaped a task or an HTTP handler of the engine.
    std::vector<std::string> failures() const
    {
        // The handler can append from another thread, so the list is copied under the lock and
        // callers may inspect the result without holding it.
        std::lock_guard<std::mutex> lock(*failuresMutex);
        return *failureTexts;
    }

    // The mutex and the list are shared pointers because the engine's handler holds its own
    // references, which stay valid even if the handler outlives the fixture. Both must be declared
    // before engine, whose initializer copies them.
    std::shared_ptr<std::mutex> failuresMutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> failureTexts = std::make_shared<std::vector<std::string>>();
    boost::shared_ptr<AsyncContext> engine = boost::make_shared<AsyncContext>(
        [mutex = failuresMutex, texts = failureTexts](boost::exception_ptr e)
        {
            std::lock_guard<std::mutex> lock(*mutex);
            texts->push_back(boost::diagnostic_information(e));
        });
    // Set once in the constructor and only read afterwards.
    std::thread::id working;
    Deliveries deliveries;
};

// --- a session across requests, redirects and proxies -------------------------------

enum class Route
{
    // The numeric order matters: wayName() uses the value as an index into its table, so a new
    // route needs a name at the same position.
    Direct,
    HttpProxy,
    Socks4,
    Socks5
};

struct Way
{
    Route route;
    bool tls;
};

std::string wayName(const Way& way)
{
    // Way{Route::Socks4, true} has index 2 and becomes "DanteHttps". The result also serves as the
    // suffix of a parameterized test's name, so it must be unique for each Way and hold only
    // characters GoogleTest accepts there.
    static const char* const names[] = {"Direct", "Tinyproxy", "Dante", "Microsocks"};
    return std::string(names[int(way.route)]) + (way.tls ? "Https" : "Http");
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Way.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Way& way, std::ostream* out)
{
    *out << wayName(way);
}

class SessionConversationTest : public EnginePerformerTest, public ::testing::WithParamInterface<Way>
{
protected:
    SessionConversationTest()
    {
        // One Set-Cookie per reply: tinyproxy passes on only one of several.
        a.on("GET", "/login", Reply::withBody("welcome").header("Set-Cookie", "s=1; Path=/"));
        a.on("GET", "/more", Reply::withBody("more").header("Set-Cookie", "t=2; Path=/"));
        a.on("POST", "/form", Reply::withBody("saved").header("Set-Cookie", "s=3; Path=/"));
        // Max-Age=0 makes the cookie expire at once, which is how a server deletes it.
        a.on("GET", "/logout", Reply::withBody("bye").header("Set-Cookie", "t=; Max-Age=0"));
        a.on("GET", "/check", Reply::withBody("a"));
        a.on("GET", "/hop", Reply::redirect(302, a.url("/check")));
        // Cookies are not separated by port, so two loopback servers under one host name would
        // share them. Addressing b as localhost makes this redirect a real change of host.
        a.on("GET", "/away", Reply::redirect(302, b.url("localhost", "/land")));
        b.on("GET", "/land", Reply::withBody("b").header("Set-Cookie", "bee=9; Path=/"));
        b.on("GET", "/check", Reply::withBody("b"));

        switch (GetParam().route)
        {
        case Route::Direct:
            break;
        case Route::HttpProxy:
            useProxy(http::ProxyType::Http, std::make_unique<testkit::Tinyproxy>());
            break;
        case Route::Socks4:
            useProxy(http::ProxyType::Socks4, std::make_unique<testkit::Dante>());
            break;
        case Route::Socks5:
            useProxy(http::ProxyType::Socks5, std::make_unique<testkit::Microsocks>());
            break;
        }
    }

    // Routes every later request of the engine through the daemon. The settings are read from it
    // before the pointer is moved into the member, which keeps the process alive for the rest of
    // the test.
    void useProxy(http::ProxyType type, std::unique_ptr<testkit::ProxyDaemon> daemon)
    {
        http::HttpProxySettings proxy;
        proxy.type = type;
        proxy.address = daemon->address();
        proxy.port = std::to_string(daemon->port());
        proxy.user = daemon->user();
        proxy.password = daemon->password();
        engine->getHttpContext().connectionSettings()->setProxy(proxy);
        this->daemon = std::move(daemon);
    }

    // One request through a fresh session performer, released at once, as
    // the engine does it.
    HttpSimpleResponse send(const HttpSimpleRequest& request)
    {
        // The performer is a temporary and loses its last outside reference when this statement
        // ends, so the pending transfer has to keep it alive. Waiting for the delivery before
        // returning makes the requests strictly sequential, and lastRequest() on a server is then
        // the one just sent.
        AsyncHttpRequestSession::create(engine, session)->perform(request, deliveries.callback());
        const Delivery delivery = deliveries.next();
        EXPECT_EQ(delivery.thread, working) << "delivered off the engine main thread";
        EXPECT_EQ(delivery.response.error, error_code()) << delivery.response.error.message();
        return delivery.response;
    }

    // Both servers speak TLS or both speak plain HTTP, depending on the parameter. They are
    // declared before the daemon and are therefore destroyed after it.
    LoopbackServer a{testkit::ServerOptions{GetParam().tls}};
    LoopbackServer b{testkit::ServerOptions{GetParam().tls}};
    // Shared by all performers that send() creates, so cookies from one reply can reach the next
    // request.
    http::HttpSessionEmulatorPtr session = http::HttpSessionEmulator::create();
    std::unique_ptr<testkit::ProxyDaemon> daemon;
};

TEST_P(SessionConversationTest, CookiesAreSetRepeatedDeletedAndKeptToTheirHost)
{
    // The first request goes out before any reply has set a cookie, so it must carry none. Its
    // reply sets s=1, which the next request shows.
    send(makeRequest(a.url("/login")));
    EXPECT_TRUE(a.lastRequest().cookies.empty());
    send(makeRequest(a.url("/more")));
    EXPECT_EQ(a.lastRequest().cookies, (HeaderFields{{"s", "1"}}));

    HttpSimpleRequest form = makeRequest(a.url("/form"), boost::beast::http::verb::post, "x=1");
    // This cookie belongs to the single request, not to the session. It must be sent together with
    // s=1 and t=2, and must not reappear in the later requests.
    form.cookies.SetCookie("extra", "7");
    EXPECT_EQ(send(form).content, "saved");
    testkit::RecordedRequest seen = a.lastRequest();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, "x=1");
    EXPECT_EQ(sorted(seen.cookies), (HeaderFields{{"extra", "7"}, {"s", "1"}, {"t", "2"}}));

    // s replaced, then t deleted.
    send(makeRequest(a.url("/logout")));
    // The reply to the form changed s from 1 to 3. The logout request still carries t=2, because
    // the deletion only arrives with its reply; the check after it sends s=3 alone.
    EXPECT_EQ(sorted(a.lastRequest().cookies), (HeaderFields{{"s", "3"}, {"t", "2"}}));
    send(makeRequest(a.url("/check")));
    EXPECT_EQ(a.lastRequest().cookies, (HeaderFields{{"s", "3"}}));

    // A redirect within the host keeps the session's cookies.
    EXPECT_EQ(send(makeRequest(a.url("/hop"))).url, a.url("/check"));
    seen = a.lastRequest();
    EXPECT_EQ(seen.path(), "/check");
    EXPECT_EQ(seen.cookies, (HeaderFields{{"s", "3"}}));

    // A redirect to another host carries none of them, and what that host
    // sets stays with it.
    const HttpSimpleResponse away = send(makeRequest(a.url("/away")));
    EXPECT_EQ(away.url, b.url("localhost", "/land"));
    EXPECT_EQ(away.content, "b");
    seen = b.lastRequest();
    EXPECT_EQ(seen.path(), "/land");
    EXPECT_TRUE(seen.cookies.empty());

    // Visiting the other host must leave both sides separate: a still receives only s=3, and b
    // only the bee=9 it set itself.
    send(makeRequest(a.url("/check")));
    EXPECT_EQ(a.lastRequest().cookies, (HeaderFields{{"s", "3"}}));
    send(makeRequest(b.url("localhost", "/check")));
    EXPECT_EQ(b.lastRequest().cookies, (HeaderFields{{"bee", "9"}}));

    // The pointer is null on the direct route. On the others the cookie checks would pass just as
    // well if the proxy were bypassed, so its log is needed as proof that it was used.
    if (daemon)
    {
        // The proxy carried both hosts: its log names their ports.
        EXPECT_TRUE(daemon->waitForLog(std::to_string(a.port()))) << daemon->log();
        EXPECT_TRUE(daemon->waitForLog(std::to_string(b.port()))) << daemon->log();
    }
    EXPECT_TRUE(failures().empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, SessionConversationTest,
                         ::testing::Values(Way{Route::Direct, false}, Way{Route::Direct, true},
                                           Way{Route::HttpProxy, false}, Way{Route::HttpProxy, true},
                                           Way{Route::Socks4, false}, Way{Route::Socks4, true},
                                           Way{Route::Socks5, false}, Way{Route::Socks5, true}),
                         [](const ::testing::TestParamInfo<Way>& info) { return wayName(info.param); });

// --- delivery -------------------------------------------------------------------------

// Records on which thread and in which order the session is asked.
class RecordingEmulator : public http::HttpSessionEmulator
{
public:
    explicit RecordingEmulator(bool follow) : follow_(follow) {}

    // A clone gives the same answer to redirects but starts with an empty call list, so calls made
    // on a clone would not show up in the original.
    boost::shared_ptr<http::HttpSessionEmulator> clone() const override
    {
        return boost::make_shared<RecordingEmulator>(follow_);
    }

    // Public so that the test's callback can write into the same list as the session hooks, giving
    // one common order. The lock is needed because the entries come from several threads.
    void note(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back({what, std::this_thread::get_id()});
    }

    std::vector<std::pair<std::string, std::thread::id>> calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

protected:
    void processResponseImpl(const HttpSimpleResponse&) override { note("response"); }
    void updateRequestImpl(HttpSimpleRequest& request) override
    {
        note("update");
        // Visible in the server's record, this cookie proves that the session's change was made
        // before the request was sent.
        request.cookies.SetCookie("session", "yes");
    }
    void resetImpl() override {}
    bool processRedirectImpl(const http::HttpHeaders&) override
    {
        note("redirect");
        // False refuses the redirect, and the transfer then ends with the redirect status as its
        // error.
        return follow_;
    }

private:
    const bool follow_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::thread::id>> calls_;
};

class DeliveryTest : public EnginePerformerTest
{
protected:
    DeliveryTest()
    {
        server.on("GET", "/jump", Reply::redirect(302, server.url("/target")));
        server.on("GET", "/target", Reply::withBody("target"));
    }

    LoopbackServer server{testkit::ServerOptions{true}};
};

TEST_F(DeliveryTest, SessionIsAskedOnEachThreadInTurnAndTheCallbackComesLast)
{
    const std::thread::id io = threadOf(engine->getHttpService());
    for (const bool follow : {true, false})
    {
        SCOPED_TRACE(follow ? "redirect followed" : "redirect refused");
        server.clearRequests();
        const auto emulator = boost::make_shared<RecordingEmulator>(follow);
        AsyncHttpRequestSession::create(engine, emulator)
            ->perform(makeRequest(server.url("/jump")),
                      [&](const HttpSimpleResponse& response)
                      {
                          // The note must come before the delivery is added: adding it wakes the
                          // test thread, which reads the call list straight away and could
                          // otherwise find three entries instead of four.
                          emulator->note("callback");
                          deliveries.add(response);
                      });
        const HttpSimpleResponse response = deliveries.next().response;

        ASSERT_FALSE(server.requests().empty());
        EXPECT_EQ(server.requests().front().cookies, (HeaderFields{{"session", "yes"}}));
        // The URL is the redirect's target in both cases. When the redirect is refused, the error
        // is status 302 and the server has seen only /jump, so the target was reported without
        // being requested.
        EXPECT_EQ(response.url, server.url("/target"));
        if (follow)
        {
            EXPECT_EQ(response.error, error_code());
            EXPECT_EQ(response.content, "target");
        }
        else
        {
            EXPECT_EQ(response.error, httpStatus(302));
            EXPECT_EQ(server.requests().size(), 1u);
        }
        const auto calls = emulator->calls();
        ASSERT_EQ(calls.size(), 4u);
        // The update runs inside perform() on the caller's thread, the redirect question on the
        // I/O thread, and the response and callback on the engine's working thread. There are four
        // calls in both cases, so following the redirect to /target does not ask for a second
        // update.
        const std::pair<std::string, std::thread::id> expected[] = {{"update", std::this_thread::get_id()},
                                                                    {"redirect", io},
                                                                    {"response", working},
                                                                    {"callback", working}};
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(calls[i], expected[i]) << "call " << i;
    }
}

TEST_F(DeliveryTest, WithoutSessionRequestsGoOutUnchangedAndRedirectsAreFollowed)
{
    // A performer made without a session and a session performer given a null session must behave
    // alike: the request's own cookie is the only one sent, and the redirect is followed.
    const std::function<http::HttpRequestPerformPtr()> makers[] = {
        [&] { return AsyncHttpRequestPerform::create(engine); },
        [&] { return AsyncHttpRequestSession::create(engine, http::HttpSessionEmulatorPtr()); },
    };
    for (const auto& make : makers)
    {
        server.clearRequests();
        HttpSimpleRequest request = makeRequest(server.url("/jump"));
        request.cookies.SetCookie("own", "1");
        make()->perform(request, deliveries.callback());
        const Delivery delivery = deliveries.next();
        EXPECT_EQ(delivery.thread, working);
        EXPECT_EQ(delivery.response.content, "target");
        ASSERT_FALSE(server.requests().empty());
        EXPECT_EQ(server.requests().front().cookies, (HeaderFields{{"own", "1"}}));
    }
}

TEST_F(DeliveryTest, ResponseIsDroppedWhenTheEngineIsDisposedOrGone)
{
    // A separate HTTP context that outlives the engine, so that disposing the engine cannot stop
    // the transfer itself. It needs the test CA as well, since the server uses TLS.
    http::HttpApplicationContext own{http::HttpApplicationContext::ExceptionHandler()};
    trustTestCa(own);
    for (const bool gone : {false, true})
    {
        SCOPED_TRACE(gone ? "gone" : "disposed");
        server.clearRequests();
        auto context = boost::make_shared<AsyncContext>(AsyncContext::ExceptionHandler());
        boost::shared_ptr<AsyncHttpRequestPerform> performer =
            AsyncHttpRequestPerform::create(context, own, http::HttpRedirectFilter());
        // The first round leaves a disposed engine that still exists; the second also drops the
        // test's reference to it. The performer has to cope with both when its response arrives.
        context->dispose();
        if (gone)
            context.reset();
        // Once the strong reference below is dropped, this pointer expires only when nothing else
        // holds the performer, which makes the end of the transfer observable without a callback.
        const boost::weak_ptr<AsyncHttpRequestPerform> weak = performer;
        performer->perform(makeRequest(server.url("/target")), deliveries.callback());
        performer.reset();

        // The transfer still runs on its own HTTP stack; its end frees the
        // performer and calls nobody.
        EXPECT_TRUE(server.waitForRequests(1));
        // Checked after the server has seen the request, so the performer can't pass by having
        // been freed without sending anything. The final wait then gives an unwanted callback time
        // to show itself.
        EXPECT_TRUE(eventually([&] { return weak.expired(); }));
        EXPECT_FALSE(deliveries.waitFor(1, kAbsenceWait));
    }
}

TEST_F(EnginePerformerTest, EmptyCallbackFailsOnTheWorkingThread)
{
    LoopbackServer server;
    server.on("GET", "/", Reply::withBody("x"));
    // Calling an empty boost::function throws. The request itself succeeds, so the error appears
    // only at delivery, where the engine passes it to the fixture's exception handler, and the
    // test finds its text in failures().
    AsyncHttpRequestPerform::create(engine)->perform(makeRequest(server.url("/")),
                                                     http::HttpRequestPerform::Callback());
    ASSERT_TRUE(eventually([&] { return !failures().empty(); }));
    EXPECT_NE(failures().front().find("call to empty boost::function"), std::string::npos)
        << failures().front();
}

// --- a large body on its way down ---------------------------------------------------

// A photo upload is megabytes: a request the caller gives up reaches the
// transfer without a copy of its body, one it keeps costs exactly one; on
// the wire both are the same bytes.
TEST_F(EnginePerformerTest, BodyGivenUpIsNotCopiedAndGoesOutAsAKeptOne)
{
    LoopbackServer server{testkit::ServerOptions{true}};
    server.on("POST", "/upload", Reply::withBody("stored"));
    // Every byte value; not a multiple of any buffer or record size.
    std::string body(3 * 1024 * 1024 + 17, '\0');
    // The fixed seed produces the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(11);
    for (char& c : body)
        c = static_cast<char>(random());

    enum class Performer
    {
        Session,
        Engine,
        Plain
    };
    const struct
    {
        const char* name;
        Performer performer;
    } cases[] = {
        {"session", Performer::Session},
        {"engine performer", Performer::Engine},
        {"plain performer", Performer::Plain},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<testkit::RecordedRequest> seen;
        // The kept request goes first, so seen[0] is the copied one and seen[1] the one given up.
        for (const bool givenUp : {false, true})
        {
            SCOPED_TRACE(givenUp ? "given up" : "kept");
            http::HttpRequestPerformPtr performer;
            switch (c.performer)
            {
            case Performer::Session:
                performer = AsyncHttpRequestSession::create(engine, http::HttpSessionEmulator::create());
                break;
            case Performer::Engine:
                performer = AsyncHttpRequestPerform::create(engine);
                break;
            case Performer::Plain:
                performer = http::HttpRequestPerformImpl::create(engine->getHttpContext(), {});
                break;
            }
            HttpSimpleRequest request =
                makeRequest(server.url("/upload"), boost::beast::http::verb::post, body);
            request.headers.SetHeader("Content-Type", "image/jpeg");
            // Matches neither expected count, so a value that was never replaced would fail the
            // check.
            int copies = -1;
            {
                // The request is built before the counter exists, so the body copy made for it is
                // not counted. The count is read as soon as perform() returns, before waiting for
                // the delivery.
                test::LargeAllocations large(body.size());
                if (givenUp)
                    performer->perform(std::move(request), deliveries.callback());
                else
                    performer->perform(request, deliveries.callback());
                copies = large.count();
            }
            EXPECT_EQ(givenUp ? 0 : 1, copies);
            if (!givenUp)
            {
                // Only a kept request can be examined, as the content of a moved-from one is
                // unspecified. Comparing inside EXPECT_TRUE avoids printing megabytes of random
                // bytes on failure, which EXPECT_EQ would do.
                EXPECT_TRUE(request.content == body) << "the caller's body changed";
            }

            const Delivery delivery = deliveries.next();
            EXPECT_EQ(delivery.response.error, error_code()) << delivery.response.error.message();
            EXPECT_EQ(delivery.response.content, "stored");
            seen.push_back(server.lastRequest());
            EXPECT_EQ(seen.back().body.size(), body.size());
            EXPECT_TRUE(seen.back().body == body) << "the body arrived changed";
        }
        ASSERT_EQ(2u, seen.size());
        // Each body was already compared with the source, so what remains is that giving up the
        // request changes neither its headers nor its target.
        EXPECT_EQ(seen[0].headers, seen[1].headers);
        EXPECT_EQ(seen[0].target, seen[1].target);
    }
    EXPECT_TRUE(failures().empty());
}

TEST(EnginePerformerDump, SecretsAreNotPrinted)
{
    HttpSimpleRequest request =
        makeRequest("https://example.invalid/login", boost::beast::http::verb::post, std::string(1500, 'x'));
    request.cookies.SetCookie("sessionid", "s3cr3t");
    request.headers.SetHeader("X-CSRFToken", "t0k3n").SetHeader("Accept", "*/*");
    ::testing::internal::CaptureStdout();
    dump(request);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("REQUEST: POST\nhttps://example.invalid/login\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Cookie:sessionid=<redacted>\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Accept: */*\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("s3cr3t"), std::string::npos) << out;
    EXPECT_EQ(out.find("t0k3n"), std::string::npos) << out;
    // Of the 1500 bytes the first 1000 are printed, followed by the full length. The search for
    // 1001 in a row at the end shows that nothing beyond the limit slips through.
    EXPECT_NE(out.find("CONTENT: " + std::string(1000, 'x') + " ... (1500 bytes)\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find(std::string(1001, 'x')), std::string::npos);
}

TEST(EnginePerformerDump, ResponseBodyIsCutAndItsTokensMasked)
{
    HttpSimpleResponse response;
    response.url = "https://example.invalid/accounts/login/ajax/";
    response.headers.SetHeader("Set-Cookie", "sessionid=c00k1e").SetHeader("Content-Type", "text/html");
    // The secrets stand at the front, within the first 1000 bytes, so they can only vanish by
    // masking and not by the cut. The padding behind them pushes the body over the limit. The
    // session id appears both as a JSON member and as plain name=value text.
    response.content = R"({"authenticated":true,"csrf_token":"t0k3nvalue","sessionid":"s3ss10n",)"
                       R"("two_factor_identifier":"1d3nt1f13r","status":"ok"} sessionid=s3ss10n )" +
                       std::string(1500, 'y');
    ::testing::internal::CaptureStdout();
    dump(response);
    const std::string out = ::testing::internal::GetCapturedStdout();
    for (const char* secret : {"c00k1e", "t0k3nvalue", "s3ss10n", "1d3nt1f13r"})
        EXPECT_EQ(out.find(secret), std::string::npos) << secret << " in " << out;
    EXPECT_NE(out.find("Content-Type: text/html\n"), std::string::npos) << out;
    EXPECT_NE(out.find(R"(CONTENT: {"authenticated":true,"csrf_token":"***")"), std::string::npos) << out;
    EXPECT_NE(out.find(R"("status":"ok")"), std::string::npos) << out;
    const std::size_t content = out.find("CONTENT: ");
    ASSERT_NE(content, std::string::npos);
    // At most 1000 bytes of the body are quoted (before masking shortens
    // them), then its full length.
    const std::string tail = " ... (" + std::to_string(response.content.size()) + " bytes)\n";
    // An upper bound rather than an exact size, because a mask can be shorter than the value it
    // replaces.
    EXPECT_LE(out.size() - content, std::string("CONTENT: ").size() + 1000 + tail.size()) << out;
    EXPECT_EQ(out.compare(out.size() - tail.size(), tail.size(), tail), 0) << out;
}

// One rule for every place a secret stands: members of a JSON body, form
// fields and query parameters named as secrets (tokens, secrets, nonces,
// passwords, session keys, login codes).
TEST(EnginePerformerDump, OneRuleMasksBodyMembersFormFieldsAndQueryParameters)
{
    HttpSimpleResponse response;
    response.url = "https://example.invalid/cb?access_token=qt1&token=qt2&page=2";
    // SessionKey is matched despite its capitals, and authorization_token although it differs from
    // plain token. The values are distinct, so a leaked one names its place: qt for queries, bt
    // for this body, f for the form and j for the JSON request.
    response.content = R"({"access_token":"bt1","authorization_token":"bt2","nonce":"bt3",)"
                       R"("client_secret":"bt4","SessionKey":"bt5","user":"kit"})";
    ::testing::internal::CaptureStdout();
    dump(response);
    std::string out = ::testing::internal::GetCapturedStdout();

    HttpSimpleRequest form =
        makeRequest("https://example.invalid/x?Nonce=qt3&id=7", boost::beast::http::verb::post,
                    "client_secret=f1&nonce=f2&name=kit");
    HttpSimpleRequest json =
        makeRequest("https://example.invalid/y?auth_code=qt4", boost::beast::http::verb::post,
                    R"({"password": "j1", "two_factor_code": 12345, "name": "kit"})");
    ::testing::internal::CaptureStdout();
    dump(form);
    dump(json);
    out += ::testing::internal::GetCapturedStdout();

    for (const char* secret :
         {"qt1", "qt2", "qt3", "qt4", "bt1", "bt2", "bt3", "bt4", "bt5", "f1", "f2", "j1", "12345"})
        EXPECT_EQ(out.find(secret), std::string::npos) << secret << " in " << out;
    // Ordinary neighbours have to survive unchanged, including the space after the colon in the
    // JSON request; a dump that hid everything would fail here.
    for (const char* kept : {"page=2", "id=7", R"("user":"kit")", "name=kit", R"("name": "kit")"})
        EXPECT_NE(out.find(kept), std::string::npos) << kept << " not in " << out;
}

TEST(EnginePerformerDump, FormSecretsAreNotPrinted)
{
    // The field's name decides, not its value: "name=passage" stays, and "pass" without an equals
    // sign is no field at all. A value is replaced up to the next ampersand, and empty fields and
    // a trailing ampersand are kept as they were.
    const struct
    {
        const char* content;
        const char* printed;
    } cases[] = {
        {"username=kit&enc_password=%23PWD%3Ahunter2&queryParams=%7B%7D",
         "username=kit&enc_password=<redacted>&queryParams=%7B%7D"},
        {"csrftoken=abc&Password=x&verificationCode=123456&access_token=t",
         "csrftoken=<redacted>&Password=<redacted>&verificationCode=<redacted>&access_token=<redacted>"},
        {"security_code=1&&choice=0&", "security_code=<redacted>&&choice=0&"},
        {"pass", "pass"},
        {"name=passage", "name=passage"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.content);
        HttpSimpleRequest request =
            makeRequest("https://example.invalid/login", boost::beast::http::verb::post, c.content);
        ::testing::internal::CaptureStdout();
        dump(request);
        const std::string out = ::testing::internal::GetCapturedStdout();
        // These bodies are below the length limit, so the line ends right after the content.
        // Including the newline in the search rules out leftovers of a masked value.
        EXPECT_NE(out.find(std::string("CONTENT: ") + c.printed + "\n"), std::string::npos) << out;
    }
}

} // namespace
} // namespace velquor
