// Every way of performing a request reports a body that did not arrive whole,
// and a URL that never opened, as a failure with the transfer's error.

#include <functional>
#include <future>
#include <string>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "velquor/AsyncContext.h"
#include "velquor/http/AsyncHttpRequestPerform.h"
#include "velquor/http/HttpDownloaderHelper.h"
#include "velquor/http/HttpDownloaderHelperAsync.h"
#include "velquor/http/HttpRequestPerform.h"
#include "velquor/http/HttpRequestsPool.h"

#include <velquor/testkit/HostileServer.h>

#include "RequestTestSupport.h"

namespace velquor
{
namespace http
{
namespace
{

using boost::system::error_code;
using testkit::Fault;
using testkit::Framing;
using testkit::LoopbackServer;
using testkit::Reply;
using namespace velquor::test;

const std::uint64_t kBodySize = 40000;

// Runs the same faulty replies through five ways of performing a request. Both servers offer the
// same paths, so a case chooses plain or TLS transport by the server it takes the URL from.
class RequestOutcomeTest : public ::testing::Test
{
protected:
    typedef std::function<HttpSimpleResponse(const std::string& url)> Producer;

    RequestOutcomeTest()
    {
        // Without the test CA the TLS cases would fail on the certificate before any body was
        // read.
        trustTestCa(context);
        for (LoopbackServer* server : {&plain, &tls})
        {
            server->on("GET", "/length", cut(Framing::ContentLength, Fault::Truncate));
            server->on("GET", "/chunked", cut(Framing::Chunked, Fault::Truncate));
            server->on("GET", "/reset", cut(Framing::ContentLength, Fault::Reset));
            server->on("GET", "/no-notify", cut(Framing::ContentLength, Fault::CloseWithoutNotify));
            // The close itself marks the end of this body, and the fault is moved from the middle
            // to its very end. All 40000 bytes arrive and just the TLS closing notice is absent.
            Reply whole = cut(Framing::Close, Fault::CloseWithoutNotify);
            whole.faultAfter = kBodySize;
            server->on("GET", "/whole-no-notify", whole);
        }
    }

    ~RequestOutcomeTest() override { engine->dispose(); }

    // A generated body of 40000 bytes that the fault interrupts after 20000.
    static Reply cut(Framing framing, Fault fault)
    {
        Reply reply = Reply::generated(kBodySize);
        reply.framing = framing;
        reply.fault = fault;
        reply.faultAfter = kBodySize / 2;
        return reply;
    }

    HttpSimpleResponse blocking(const std::string& url)
    {
        HttpDownloaderHelper helper(context);
        helper.DownloadPage(url, false);
        return helper.GetResponse();
    }

    HttpSimpleResponse asyncHelper(const std::string& url)
    {
        // Shared because a std::function must be copyable and a promise is not. The callback also
        // keeps the promise alive if it runs after await() has given up and this function has
        // returned.
        auto done = std::make_shared<std::promise<HttpSimpleResponse>>();
        // The helper is not kept here; the callback receives it as an argument and reads the
        // response from it.
        HttpDownloaderHelperAsync::create(context)->DownloadPage(
            makeRequest(url), [done](boost::shared_ptr<HttpDownloaderHelperAsync> helper, bool)
            { done->set_value(helper->GetResponse()); });
        return await(done->get_future());
    }

    HttpSimpleResponse pooled(const std::string& url)
    {
        auto done = std::make_shared<std::promise<HttpSimpleResponse>>();
        pool.performRequest(makeRequest(url), true,
                            [done](const HttpSimpleResponse& r) { done->set_value(r); });
        return await(done->get_future());
    }

    // Taking the pointer by value holds the performer until the response has come or the wait has
    // ended.
    HttpSimpleResponse performed(HttpRequestPerformPtr performer, const std::string& url)
    {
        auto done = std::make_shared<std::promise<HttpSimpleResponse>>();
        performer->perform(makeRequest(url), [done](const HttpSimpleResponse& r) { done->set_value(r); });
        return await(done->get_future());
    }

    static HttpSimpleResponse await(std::future<HttpSimpleResponse> result)
    {
        // A bounded wait turns a callback that never comes into a test failure instead of a hang;
        // the default response lets the remaining cases go on.
        if (result.wait_for(kLongWait) != std::future_status::ready)
        {
            ADD_FAILURE() << "no response";
            return HttpSimpleResponse();
        }
        return result.get();
    }

    struct NamedProducer
    {
        const char* name;
        Producer produce;
    };

    // Every way of performing a request.
    std::vector<NamedProducer> producers()
    {
        // The lambdas capture the fixture, so the list must not outlive the test.
        return {
            {"blocking helper", [this](const std::string& url) { return blocking(url); }},
            {"asynchronous helper", [this](const std::string& url) { return asyncHelper(url); }},
            {"request pool", [this](const std::string& url) { return pooled(url); }},
            {"request performer", [this](const std::string& url)
             { return performed(HttpRequestPerformImpl::create(context, HttpRedirectFilter()), url); }},
            {"engine performer",
             [this](const std::string& url) {
                 return performed(AsyncHttpRequestPerform::create(engine, context, HttpRedirectFilter()),
                                  url);
             }},
        };
    }

    // Declared before the pool, which is constructed from it and must be destroyed first.
    HttpApplicationContext context{HttpApplicationContext::ExceptionHandler()};
    HttpRequestsPool pool{context, 4};
    boost::shared_ptr<AsyncContext> engine =
        boost::make_shared<AsyncContext>(AsyncContext::ExceptionHandler());
    LoopbackServer plain;
    LoopbackServer tls{testkit::ServerOptions{true}};
};

TEST_F(RequestOutcomeTest, BodyCutOffOrUrlUnparsedIsAFailureEverywhere)
{
    // A body cut short is a partial message whether its length was declared or it came in chunks.
    // Over TLS the way of closing decides: with a notify the HTTP layer finds the body incomplete,
    // without one the TLS layer reports a truncated stream. A body framed by the close that did
    // arrive whole is accepted even without the notify. The last URL fails to parse, so no server
    // is involved.
    const struct
    {
        const char* name;
        std::string url;
        error_code error;
    } cases[] = {
        {"length declared", plain.url("/length"), boost::beast::http::error::partial_message},
        {"chunked", plain.url("/chunked"), boost::beast::http::error::partial_message},
        {"reset", plain.url("/reset"), boost::asio::error::connection_reset},
        {"TLS, closed with notify", tls.url("/length"), boost::beast::http::error::partial_message},
        {"TLS, closed without notify", tls.url("/no-notify"), boost::asio::ssl::error::stream_truncated},
        {"TLS, framed by a close without notify", tls.url("/whole-no-notify"), error_code()},
        {"URL does not parse", "https://[oops/", badUrl()},
    };
    for (const auto& p : producers())
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(p.name) + ": " + c.name);
            const HttpSimpleResponse response = p.produce(c.url);
            EXPECT_EQ(response.error, c.error) << response.error.message();
            // Success requires all the bytes. After a failure the amount that got through may
            // vary, so what is there just has to match the start of the generated body.
            if (!c.error)
                EXPECT_EQ(response.content, testkit::generatedBody(0, kBodySize));
            else
                EXPECT_EQ(response.content, testkit::generatedBody(0, response.content.size()));
            // The server stops after 20000 bytes, so a failed response cannot hold more than that.
            EXPECT_LE(response.content.size(), c.error ? kBodySize / 2 : kBodySize);
        }
    }
}

TEST_F(RequestOutcomeTest, BodyPastTheLimitIsAnErrorEverywhereAndNeverHeldWhole)
{
    // 1048576 bytes.
    const std::uint64_t limit = 1 << 20;
    context.connectionSettings()->maxBodySize = limit;
    // Decodes to sixteen times the limit from a sixteenth of it.
    const std::string bomb = testkit::gzipOfZeros(16 * limit);
    // The handler captures the limit and the compressed body by reference; both are declared
    // before the server and so outlive it.
    testkit::HostileServer server(
        [&](const testkit::RecordedRequest& request, testkit::RawConnection& connection)
        {
            if (request.path() == "/bomb")
            {
                // The declared length is that of the compressed data and lies below the limit, so
                // the error can come only from counting the decoded bytes.
                connection.send(testkit::rawHeader(200, {{"Content-Encoding", "gzip"},
                                                         {"Content-Length", std::to_string(bomb.size())}}) +
                                bomb);
            }
            else if (request.path() == "/endless")
            {
                connection.send(testkit::rawHeader(200, {{"Transfer-Encoding", "chunked"}}));
                // The size line is hexadecimal and must match the data: 10000 is 65536 bytes.
                // Sixteen chunks reach the limit exactly and the seventeenth passes it.
                const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
                // No closing chunk is ever sent; the loop ends when a send fails.
                while (connection.send(chunk))
                {
                }
            }
            else
            {
                // The limit is inclusive: 1048576 bytes must pass and 1048577 must fail. Any path
                // not handled above gets the longer body.
                const std::uint64_t size = request.path() == "/at-limit" ? limit : limit + 1;
                connection.send(testkit::rawHeader(200, {{"Content-Length", std::to_string(size)}}) +
                                std::string(size, 'y'));
            }
        });
    const struct
    {
        const char* name;
        std::string url;
        error_code error;
    } cases[] = {
        {"gzip bomb", server.url("/bomb"), error::body_too_large},
        {"endless chunked body", server.url("/endless"), error::body_too_large},
        {"one byte past the limit", server.url("/past-limit"), error::body_too_large},
        {"exactly the limit", server.url("/at-limit"), error_code()},
    };
    for (const auto& p : producers())
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(p.name) + ": " + c.name);
            const HttpSimpleResponse response = p.produce(c.url);
            EXPECT_EQ(response.error, c.error) << response.error.message();
            // Holds for failures too: a response that ran over must not carry more than the limit.
            EXPECT_LE(response.content.size(), limit);
            if (!c.error)
            {
                EXPECT_EQ(response.content, std::string(limit, 'y'));
            }
        }
    }
}

} // namespace
} // namespace http
} // namespace velquor
