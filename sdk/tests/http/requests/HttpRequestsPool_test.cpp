#include "velquor/http/HttpRequestsPool.h"

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <boost/optional/optional_io.hpp>
#include <gtest/gtest.h>

#include "RequestTestSupport.h"

namespace velquor
{
namespace http
{
namespace
{

using boost::system::error_code;
using testkit::Fault;
using testkit::LoopbackServer;
using testkit::Reply;
using velquor::testkit::kAbsenceWait;
using namespace velquor::test;

// Read, never answered: the request stays in flight until the server stops.
Reply held()
{
    Reply reply = Reply::withBody("never");
    reply.fault = Fault::StallBeforeReply;
    return reply;
}

class PoolTest : public ::testing::Test
{
protected:
    PoolTest()
    {
        fast.on("*", "/go", Reply::withBody("done"));
        fast.on("*", "/missing", Reply::withBody("no such page", 404));
        stalled.on("GET", "/hold", held());
    }

    std::string goUrl(int i) const { return fast.url("/go?i=" + std::to_string(i)); }

    HttpApplicationContext context{HttpApplicationContext::ExceptionHandler()};
    LoopbackServer fast;
    LoopbackServer stalled;
    Deliveries deliveries;
};

TEST_F(PoolTest, RequestBeyondTheLimitWaitsUntilOneFinishesAndAllComplete)
{
    LoopbackServer first;
    first.on("GET", "/hold", held());
    HttpRequestsPool pool(context, 20);

    pool.performRequest(makeRequest(first.url("/hold")), true, deliveries.callback());
    for (int i = 1; i < 20; ++i)
        pool.performRequest(makeRequest(stalled.url("/hold")), true, deliveries.callback());
    for (int i = 0; i < 20; ++i)
        pool.performRequest(makeRequest(goUrl(i)), true, deliveries.callback());

    ASSERT_TRUE(first.waitForRequests(1));
    ASSERT_TRUE(stalled.waitForRequests(19));
    // Twenty in flight: the 21st is not started.
    EXPECT_FALSE(fast.waitForRequests(1, kAbsenceWait));
    EXPECT_EQ(deliveries.count(), 0u);

    // One place frees up; the other 19 stay taken, so the 20 waiting
    // requests pass through that one place, one after another, in the
    // order they were made.
    first.stop();
    ASSERT_TRUE(deliveries.waitFor(21));
    const auto seen = fast.requests();
    ASSERT_EQ(seen.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(seen[i].query(), "i=" + std::to_string(i));
    EXPECT_EQ(stalled.requests().size(), 19u);

    stalled.stop();
    ASSERT_TRUE(deliveries.waitFor(40));
    int succeeded = 0;
    for (const Delivery& delivery : deliveries.all())
    {
        if (delivery.response.content == "done")
        {
            ++succeeded;
            EXPECT_EQ(delivery.response.error, error_code());
        }
        else
        {
            EXPECT_TRUE(delivery.response.error || *delivery.response.httpError);
        }
    }
    EXPECT_EQ(succeeded, 20);
}

TEST_F(PoolTest, SynchronousAndAsynchronousModesReportTheStatusTheirOwnWay)
{
    HttpRequestsPool pool(context, 2);
    const struct
    {
        bool async;
        error_code error;
        boost::optional<error_code> httpError;
    } cases[] = {
        {false, httpStatus(404), boost::none},
        {true, error_code(), httpStatus(404)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.async ? "async" : "sync");
        std::atomic<bool> returned(false);
        std::promise<std::thread::id> calledOn;
        pool.performRequest(makeRequest(fast.url("/missing")), c.async,
                            [&](const HttpSimpleResponse& response)
                            {
                                // A synchronous request calls back before performRequest returns.
                                EXPECT_TRUE(c.async || !returned);
                                deliveries.add(response);
                                calledOn.set_value(std::this_thread::get_id());
                            });
        returned = true;
        const Delivery delivery = deliveries.next();
        EXPECT_EQ(delivery.response.error, c.error);
        EXPECT_EQ(delivery.response.httpError, c.httpError);
        EXPECT_EQ(delivery.response.content, c.async ? "no such page" : "");
        EXPECT_EQ(calledOn.get_future().get() == std::this_thread::get_id(), !c.async);
    }
}

TEST_F(PoolTest, RequestWithoutCallbackIsStillPerformed)
{
    HttpRequestsPool pool(context, 1);
    pool.performRequest(makeRequest(goUrl(0)), true);
    pool.performRequest(makeRequest(goUrl(1)), false);
    EXPECT_TRUE(fast.waitForRequests(2));
    // With room for one, this starts only after the first has ended, so no
    // transfer is still running when the test's context stops.
    pool.performRequest(makeRequest(goUrl(2)), true, deliveries.callback());
    EXPECT_TRUE(deliveries.waitFor(1));
}

TEST_F(PoolTest, DestroyingWhileARequestWaitsForRoomEndsAtOnce)
{
    auto pool = std::make_unique<HttpRequestsPool>(context, 1);
    pool->performRequest(makeRequest(stalled.url("/hold")), true, deliveries.callback());
    // The first waits for room, the second is queued behind it.
    pool->performRequest(makeRequest(goUrl(0)), true, deliveries.callback());
    pool->performRequest(makeRequest(goUrl(1)), true, deliveries.callback());
    ASSERT_TRUE(stalled.waitForRequests(1));
    EXPECT_FALSE(fast.waitForRequests(1, kAbsenceWait));

    std::future<void> destroyed = std::async(std::launch::async, [&pool] { pool.reset(); });
    ASSERT_EQ(destroyed.wait_for(kLongWait), std::future_status::ready) << "pool destruction hangs";

    // The request in flight still reports; the other two never ran.
    stalled.stop();
    ASSERT_TRUE(deliveries.waitFor(1));
    EXPECT_FALSE(deliveries.waitFor(2, kAbsenceWait));
    EXPECT_EQ(fast.requests().size(), 0u);
}

} // namespace
} // namespace http
} // namespace velquor
