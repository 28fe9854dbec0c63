#include "velquor/http/HttpRequestPerform.h"

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include "velquor/http/HttpUtils.h"

#include "RequestTestSupport.h"

namespace velquor
{
namespace http
{
namespace
{

using boost::system::error_code;
using testkit::Reply;
using velquor::testkit::eventually;
using namespace velquor::test;

class PerformerTest : public ScriptedServerTest
{
protected:
    PerformerTest()
    {
        server.on("GET", "/one", Reply::redirect(302, server.url("/two")));
        server.on("GET", "/two", Reply::redirect(301, server.url("/three")).header("X-Hop", "2"));
        server.on("GET", "/three", Reply::withBody("arrived"));
        server.on("*", "/echo", Reply::withBody("ok"));
    }

    HttpSimpleResponse perform(const boost::shared_ptr<HttpRequestPerformImpl>& performer,
                               const HttpSimpleRequest& request)
    {
        performer->perform(request, deliveries.callback());
        return deliveries.next().response;
    }

    // The filter runs on the I/O thread; the test reads what it saw after
    // the response has arrived.
    HttpRedirectFilter recordingFilter(bool answer)
    {
        return [this, answer](const HttpHeaders& headers)
        {
            std::lock_guard<std::mutex> lock(mutex);
            redirects.push_back(redirectLocation(headers));
            return answer;
        };
    }

    Deliveries deliveries;
    std::mutex mutex;
    std::vector<std::string> redirects;
};

TEST_F(PerformerTest, StatusErrorComesWithTheWholeResponse)
{
    const HttpSimpleResponse response = perform(HttpRequestPerformImpl::create(context, HttpRedirectFilter()),
                                                makeRequest(server.url("/missing")));
    EXPECT_EQ(response.error, httpStatus(404));
    EXPECT_FALSE(response.httpError);
    EXPECT_EQ(response.content, "no such page");
    EXPECT_EQ(response.cookies.GetValue("m"), "1");
    EXPECT_FALSE(response.headers.GetHeader("Content-Length").empty());
    EXPECT_EQ(response.url, server.url("/missing"));
}

TEST_F(PerformerTest, FollowedRedirectsGiveTheLastTargetAsUrl)
{
    const HttpSimpleResponse response = perform(
        HttpRequestPerformImpl::create(context, recordingFilter(true)), makeRequest(server.url("/one")));
    EXPECT_EQ(response.error, error_code());
    EXPECT_EQ(response.content, "arrived");
    EXPECT_EQ(response.url, server.url("/three"));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(redirects, (std::vector<std::string>{server.url("/two"), server.url("/three")}));
}

TEST_F(PerformerTest, RefusedRedirectDeliversTheRedirectResponse)
{
    const HttpSimpleResponse response = perform(
        HttpRequestPerformImpl::create(context, recordingFilter(false)), makeRequest(server.url("/one")));
    EXPECT_EQ(response.error, httpStatus(302));
    EXPECT_EQ(redirectLocation(response.headers), server.url("/two"));
    // The target is already the URL, though it was not followed.
    EXPECT_EQ(response.url, server.url("/two"));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(PerformerTest, RequestHeadersComeLastAndEmptyContentSendsNoBody)
{
    context.userAgent("Context-UA");
    const auto performer = HttpRequestPerformImpl::create(context, HttpRedirectFilter());

    HttpSimpleRequest request = makeRequest(server.url("/echo"), boost::beast::http::verb::post, "x=1");
    request.cookies.SetCookie("c", "2");
    perform(performer, request);
    testkit::RecordedRequest seen = server.lastRequest();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, "x=1");
    EXPECT_EQ(seen.header("User-Agent"), "Context-UA");
    EXPECT_EQ(seen.cookies, (testkit::HeaderFields{{"c", "2"}}));

    // The same performer again, once the first callback has run.
    request.content.clear();
    request.headers.SetHeader("Cookie", "own=3").SetHeader("User-Agent", "Call-UA");
    const HttpSimpleResponse response = perform(performer, request);
    EXPECT_EQ(response.content, "ok");
    seen = server.lastRequest();
    EXPECT_EQ(seen.body, "");
    EXPECT_EQ(seen.header("User-Agent"), "Call-UA");
    EXPECT_EQ(seen.cookies, (testkit::HeaderFields{{"own", "3"}}));
}

TEST_F(PerformerTest, ReleasedPerformerStillCallsBackOnTheIoThreadAndIsFreed)
{
    std::promise<std::thread::id> io;
    boost::asio::post(context.ioContext(), [&io] { io.set_value(std::this_thread::get_id()); });

    boost::shared_ptr<HttpRequestPerformImpl> performer =
        HttpRequestPerformImpl::create(context, HttpRedirectFilter());
    const boost::weak_ptr<HttpRequestPerformImpl> weak = performer;
    performer->perform(makeRequest(server.url("/three")), deliveries.callback());
    performer.reset();

    const Delivery delivery = deliveries.next();
    EXPECT_EQ(delivery.response.content, "arrived");
    EXPECT_EQ(delivery.thread, io.get_future().get());
    EXPECT_TRUE(eventually([&] { return weak.expired(); }));
}

} // namespace
} // namespace http
} // namespace velquor
