/*
 * Checks how an HTTP context holds its parts and what happens to them when it is copied, replaced
 * or destroyed. Copies share the I/O thread and the bandwidth meter, but get their own connection
 * settings and session, and no common headers. Two helpers pass cookies through a session without
 * any network traffic, and another runs work on the I/O thread and waits for it. The later tests
 * cover lifetime and threading: dropping copies, dropping the last context on its own I/O thread,
 * and replacing parts while another thread reads them.
 */
#include "velquor/http/HttpApplicationContext.h"

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "velquor/http/HttpBandwidth.h"
#include "velquor/http/HttpConnectionSettings.h"
#include "velquor/http/HttpSessionEmulator.h"
#include "velquor/http/HttpUtils.h"

#include "../ThreadTestSupport.h"
#include "FreedProbe.h"

namespace velquor
{
namespace http
{
namespace
{

using velquor::testkit::kLongWait;

typedef HttpApplicationContext::ExceptionHandler Handler;

// Asks the session to fill in an otherwise empty request for the URL, so the result is what would
// be sent there. An empty string is read by the tests as "no such cookie".
std::string cookieFor(HttpSessionEmulator& session, const std::string& url, const std::string& name)
{
    HttpSimpleRequest request;
    request.url = url;
    session.updateRequest(request);
    return request.cookies.GetValue(name);
}

void storeCookie(HttpSessionEmulator& session, const std::string& url, const std::string& setCookie)
{
    HttpSimpleResponse response;
    response.url = url;
    response.headers.items.push_back({"Set-Cookie", setCookie});
    // The cookies are parsed from the header just added, so both forms of the response agree
    // before the session processes it.
    response.cookies = ParseHttpCookies(response.headers);
    session.processResponse(response);
}

// Runs on the context's I/O thread and waits for it.
void runOnIoThread(HttpApplicationContext& context, std::function<void()> work)
{
    // Must not be called on the I/O thread, which would then wait for work queued behind itself.
    // The promise also orders memory: what the work wrote can be read here once the wait has
    // succeeded.
    std::promise<void> done;
    boost::asio::post(context.ioContext(),
                      [&]
                      {
                          work();
                          done.set_value();
                      });
    ASSERT_EQ(done.get_future().wait_for(kLongWait), std::future_status::ready);
}

TEST(HttpApplicationContext, UserAgentIsTheFirstCommonUserAgentEntry)
{
    HttpApplicationContext context{Handler()};
    EXPECT_EQ(context.userAgent(), "");
    EXPECT_TRUE(context.commonHeaders().items.empty());

    context.userAgent("X");
    EXPECT_EQ(context.userAgent(), "X");
    ASSERT_EQ(context.commonHeaders().items.size(), 1u);
    EXPECT_EQ(context.commonHeaders().items[0].name, "User-Agent");

    HttpHeaders headers;
    // The entry is second and in lower case. Setting the agent must find it regardless of case and
    // replace only its value: the list stays at two entries, and the name keeps its spelling and
    // place.
    headers.items = {{"Accept", "*/*"}, {"user-agent", "A"}};
    context.commonHeaders(headers);
    context.userAgent("B");
    const HttpHeaders result = context.commonHeaders();
    ASSERT_EQ(result.items.size(), 2u);
    EXPECT_EQ(result.items[1].name, "user-agent");
    EXPECT_EQ(result.items[1].value, "B");
    EXPECT_EQ(context.userAgent(), "B");
}

TEST(HttpApplicationContext, ACopySharesTheIoThreadAndMeterButNotTheRest)
{
    const std::pair<const char*,
                    std::function<std::unique_ptr<HttpApplicationContext>(const HttpApplicationContext&)>>
        ways[] = {
            {"copy constructed", [](const HttpApplicationContext& source)
             { return std::make_unique<HttpApplicationContext>(source); }},
            {"copy assigned",
             [](const HttpApplicationContext& source)
             {
                 // The target starts as a complete context of its own, so assignment has to
                 // replace existing parts, unlike copy construction.
                 auto target = std::make_unique<HttpApplicationContext>(Handler());
                 *target = source;
                 return target;
             }},
        };

    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.first);
        HttpApplicationContext source{Handler()};
        // Creates a common header in the source; without one, the empty list expected in the copy
        // would prove nothing.
        source.userAgent("agent");
        HttpProxySettings proxy;
        proxy.type = ProxyType::Socks5;
        proxy.address = "127.0.0.1";
        source.connectionSettings()->setProxy(proxy);
        source.connectionSettings()->readTimeout = 1234;
        source.session(HttpSessionEmulator::create());
        storeCookie(*source.session(), "https://h.test/", "s=1;");

        const auto copy = way.second(source);

        EXPECT_TRUE(copy->commonHeaders().items.empty());
        EXPECT_EQ(&copy->ioContext(), &source.ioContext());
        EXPECT_EQ(copy->bandwidth(), source.bandwidth());

        ASSERT_NE(copy->connectionSettings(), nullptr);
        EXPECT_NE(copy->connectionSettings(), source.connectionSettings());
        EXPECT_EQ(copy->connectionSettings()->readTimeout, 1234);
        EXPECT_EQ(copy->connectionSettings()->proxy().type, ProxyType::Socks5);
        HttpProxySettings direct;
        // The settings object was duplicated with its values: the copy starts with Socks5 and a
        // read timeout of 1234, and changing its proxy must leave the source on Socks5.
        copy->connectionSettings()->setProxy(direct);
        EXPECT_EQ(source.connectionSettings()->proxy().type, ProxyType::Socks5);

        ASSERT_NE(copy->session(), nullptr);
        EXPECT_NE(copy->session(), source.session());
        EXPECT_EQ(cookieFor(*copy->session(), "https://h.test/", "s"), "1");
        // The copy's session knows s=1 from before the copy. A cookie stored in it afterwards must
        // not reach the source, which a shared session would allow.
        storeCookie(*copy->session(), "https://h.test/", "t=2;");
        EXPECT_EQ(cookieFor(*source.session(), "https://h.test/", "t"), "");
    }
}

TEST(HttpApplicationContext, DefaultsAndEmptyPartsCarryOverToCopies)
{
    HttpApplicationContext source{Handler()};
    const auto settings = source.connectionSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->openTimeout, 30000);
    EXPECT_EQ(settings->readTimeout, 30000);
    EXPECT_EQ(settings->limiterTimeout, 100);
    EXPECT_EQ(settings->maxRedirects, -1);
    EXPECT_EQ(settings->proxy().type, ProxyType::Direct);
    EXPECT_FALSE(source.session());

    // A context may hold no settings at all. Copying must accept the null pointer and keep it,
    // neither dereferencing it nor filling in defaults.
    source.connectionSettings(boost::shared_ptr<HttpConnectionSettings>());
    const HttpApplicationContext copy(source);
    EXPECT_FALSE(copy.connectionSettings());
    EXPECT_FALSE(copy.session());
}

TEST(HttpApplicationContext, DestroyingACopyLeavesTheSourceRunning)
{
    HttpApplicationContext source{Handler()};
    {
        HttpApplicationContext copy(source);
        // Both the moved-from copy and the new context are destroyed at the end of this block.
        // Neither may stop the I/O thread, which the source still needs for the work posted below.
        HttpApplicationContext moved(std::move(copy));
        EXPECT_EQ(&moved.ioContext(), &source.ioContext());
    }
    bool ran = false;
    runOnIoThread(source, [&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(HttpApplicationContext, TheLastCopyMayBeDroppedOnItsOwnIoThread)
{
    // The exception handler lives as long as the I/O thread's state; its
    // probe tells when everything is gone.
    auto probe = std::make_shared<velquor::testkit::FreedProbe>();
    // The future must be taken before the test gives up its own reference to the probe. From then
    // on the exception handler alone keeps the probe alive.
    std::future<void> freed = probe->freed.get_future();
    auto context = std::make_shared<HttpApplicationContext>([probe](boost::exception_ptr) {});
    probe.reset();
    context->session(HttpSessionEmulator::create());

    ::testing::internal::CaptureStdout();
    // The handler waits until post() has returned: this thread must be done
    // with the I/O context before the context may go.
    velquor::testkit::Gate posted;
    std::promise<void> dropped;
    boost::asio::post(context->ioContext(),
                      [&]
                      {
                          posted.wait();
                          // Destroys the context on the very thread it runs, so the destructor
                          // can't wait for that thread to end.
                          context.reset();
                          dropped.set_value();
                      });
    posted.open();
    EXPECT_EQ(dropped.get_future().wait_for(kLongWait), std::future_status::ready);
    // The first wait shows that the destructor returned. This one shows that the remaining state,
    // including the handler, was released too, which may happen later, once the I/O thread has
    // unwound.
    EXPECT_EQ(freed.wait_for(kLongWait), std::future_status::ready);
    ::testing::internal::GetCapturedStdout();
}

// Engine threads replace parts while I/O threads read them for new
// transfers.
TEST(HttpApplicationContext, PartsMayBeReplacedWhileOtherThreadsReadThem)
{
    HttpApplicationContext context{Handler()};
    std::atomic<bool> writing{true};
    std::thread reader(
        [&]
        {
            while (writing)
            {
                const HttpHeaders headers = context.commonHeaders();
                // The list is either still empty or holds the one User-Agent entry. More would
                // mean that a replacement had added an entry instead of changing it.
                EXPECT_LE(headers.items.size(), 1u);
                const auto session = context.session();
                const auto settings = context.connectionSettings();
                // The writer only ever installs real settings, so null is never a valid reading.
                // The session, in contrast, alternates between null and a new one and is fetched
                // without a check.
                EXPECT_NE(settings, nullptr);
                const HttpApplicationContext copy(context);
                EXPECT_EQ(&copy.ioContext(), &context.ioContext());
            }
        });
    for (int i = 0; i < 300; ++i)
    {
        context.userAgent("agent " + std::to_string(i));
        context.session(i % 2 ? HttpSessionEmulator::create() : HttpSessionEmulatorPtr());
        context.connectionSettings(boost::make_shared<HttpConnectionSettings>());
    }
    writing = false;
    reader.join();
    // The loop's last value is 299, and the reader has been joined, so the final agent is certain.
    EXPECT_EQ(context.userAgent(), "agent 299");
}

} // namespace
} // namespace http
} // namespace velquor
