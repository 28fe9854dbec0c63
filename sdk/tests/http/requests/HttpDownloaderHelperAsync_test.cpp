/*
 * Checks callback-style downloads against a scripted local server, from the start of a transfer to
 * the release of the objects behind it. The fixture's run creates a helper, starts it, gives up
 * its own reference and blocks on a promise that the callback fulfils; get wraps it for plain
 * URLs. The resulting Completion carries the helper back, so a test reads body, cookies and errors
 * from it afterwards on its own thread. A separate test destroys the context during a stalled
 * transfer and looks for leftovers through weak pointers. The last test covers the output stream
 * that writes into a string buffer.
 */
#include "velquor/http/HttpDownloaderHelperAsync.h"
#include "velquor/http/HttpRequestPerform.h"

#include <atomic>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include "RequestTestSupport.h"

namespace velquor
{
namespace http
{
namespace
{

using boost::system::error_code;
using velquor::testkit::eventually;
using namespace velquor::test;

typedef boost::shared_ptr<HttpDownloaderHelperAsync> HelperPtr;

struct Completion
{
    HelperPtr helper;
    bool success = false;
    std::thread::id thread;
};

class AsyncHelperTest : public ScriptedServerTest
{
protected:
    // Starts a download through start and waits for its callback; the test
    // keeps no reference to the helper meanwhile.
    template <class Start> Completion run(Start start)
    {
        // Shared with the callback, which may still fire after run has timed out and returned; a
        // promise on the stack would be gone by then.
        auto done = std::make_shared<std::promise<Completion>>();
        HelperPtr helper = HttpDownloaderHelperAsync::create(context);
        start(*helper,
              [done](HelperPtr self, bool success) {
                  done->set_value(Completion{self, success, std::this_thread::get_id()});
              });
        // From here the running transfer has to keep the helper alive by itself, as the callback
        // captured just the promise.
        helper.reset();
        std::future<Completion> result = done->get_future();
        if (result.wait_for(kLongWait) != std::future_status::ready)
        {
            // A non-fatal failure, because this function returns a value and the ASSERT macros
            // need a void one; the empty Completion has a null helper and success false.
            ADD_FAILURE() << "no completion";
            return Completion();
        }
        return result.get();
    }

    Completion get(const std::string& url)
    {
        return run([&](HttpDownloaderHelperAsync& helper, HttpDownloaderHelperAsync::Callback callback)
                   { helper.DownloadPage(makeRequest(url), callback); });
    }

    // Finds the thread that runs the context's handlers by posting one and waiting for it. Called
    // from that thread, it would block the very handler it waits for.
    std::thread::id ioThread()
    {
        std::promise<std::thread::id> id;
        boost::asio::post(context.ioContext(), [&id] { id.set_value(std::this_thread::get_id()); });
        return id.get_future().get();
    }
};

TEST_F(AsyncHelperTest, StatusGoesToHttpErrorAndTheEndOfTheBodyToLastError)
{
    const struct
    {
        const char* name;
        std::string url;
        bool success;
        error_code lastError; // any error when empty and not a success
        error_code httpError;
        std::string content;
    } cases[] = {
        {"200", server.url("/ok"), true, error_code(), error_code(), "hello"},
        {"404 page is read", server.url("/missing"), true, error_code(), httpStatus(404), "no such page"},
        {"redirect to 200", server.url("/from"), true, error_code(), error_code(), "landed"},
        {"connection refused", refusedUrl(), false, error_code(), boost::asio::error::connection_refused, ""},
    };
    const std::thread::id io = ioThread();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Completion done = get(c.url);
        ASSERT_TRUE(done.helper);
        EXPECT_EQ(done.thread, io);
        EXPECT_EQ(done.success, c.success);
        // The 404 row has success true, so its last error must equal the empty code; the refused
        // row has success false and an empty lastError, so whatever error is set will do.
        if (c.success || c.lastError)
            EXPECT_EQ(done.helper->GetLastError(), c.lastError) << done.helper->GetLastError().message();
        else
            EXPECT_TRUE(done.helper->GetLastError());
        EXPECT_EQ(done.helper->GetHttpError(), c.httpError) << done.helper->GetHttpError().message();
        if (c.success)
        {
            EXPECT_EQ(done.helper->GetContent(), c.content);
        }
        EXPECT_EQ(done.helper->GetUrl(), c.url);

        const HttpSimpleResponse response = done.helper->GetResponse();
        EXPECT_EQ(response.error, done.helper->GetLastError());
        // Tests that the optional is filled, not that it holds an error: after a 200 it is present
        // with an empty code.
        ASSERT_TRUE(response.httpError);
        EXPECT_EQ(*response.httpError, c.httpError);
        EXPECT_EQ(response.content, done.helper->GetContent());
        EXPECT_EQ(response.url, c.url);
    }
}

TEST_F(AsyncHelperTest, RedirectKeepsRequestedUrlAndTakesTheFinalResponse)
{
    const Completion done = get(server.url("/from"));
    ASSERT_TRUE(done.success);
    EXPECT_EQ(done.helper->GetUrl(), server.url("/from"));
    EXPECT_EQ(done.helper->GetHeaders().GetHeader("X-Final"), "yes");
    EXPECT_EQ(done.helper->GetCookies().values.size(), 1u);
    EXPECT_EQ(done.helper->GetCookies().GetValue("b"), "2");
}

TEST_F(AsyncHelperTest, HeadRequestHasNoBody)
{
    const std::string url = server.url("/ok");
    const Completion done =
        run([&](HttpDownloaderHelperAsync& helper, HttpDownloaderHelperAsync::Callback callback)
            { helper.DownloadPage(callback, url, true); });
    EXPECT_TRUE(done.success);
    EXPECT_EQ(done.helper->GetContent(), "");
    EXPECT_EQ(done.helper->GetCookies().GetValue("a"), "1");
    EXPECT_EQ(server.lastRequest().method, "HEAD");
}

TEST_F(AsyncHelperTest, HelperIsFreedOnceItsCallbackHasRun)
{
    boost::weak_ptr<HttpDownloaderHelperAsync> weak;
    {
        const Completion done = get(server.url("/ok"));
        ASSERT_TRUE(done.helper);
        EXPECT_EQ(done.helper->GetContent(), "hello");
        weak = done.helper;
    }
    // Only the transfer's last completion may still hold it for a moment.
    EXPECT_TRUE(eventually([&] { return weak.expired(); }));
}

// A transfer that never finishes must not keep itself and the object it
// reports to alive once its context is gone.
TEST(AsyncHelperStop, AContextStoppedMidTransferFreesTheTransferAndWhoWaitsForIt)
{
    testkit::LoopbackServer server;
    testkit::Reply stalled = testkit::Reply::withBody(std::string(4096, 'x'));
    stalled.fault = testkit::Fault::Stall;
    stalled.faultAfter = 100;
    server.on("GET", "/stall", stalled);

    for (const bool helperKind : {true, false})
    {
        SCOPED_TRACE(helperKind ? "HttpDownloaderHelperAsync" : "HttpRequestPerformImpl");
        // Both rounds share the server and its request list: the first starts at 0 and waits for
        // 1, the second starts at 1 and waits for 2.
        const std::size_t before = server.requests().size();
        boost::weak_ptr<void> weak;
        std::atomic<bool> called{false};
        {
            http::HttpApplicationContext context{http::HttpApplicationContext::ExceptionHandler()};
            const HttpSimpleRequest request = makeRequest(server.url("/stall"));
            if (helperKind)
            {
                HelperPtr helper = HttpDownloaderHelperAsync::create(context);
                weak = helper;
                helper->DownloadPage(request, [&called](HelperPtr, bool) { called = true; });
            }
            else
            {
                const auto performer = HttpRequestPerformImpl::create(context, HttpRedirectFilter());
                weak = performer;
                performer->perform(request, [&called](const HttpSimpleResponse&) { called = true; });
            }
            ASSERT_TRUE(eventually([&] { return server.requests().size() == before + 1; }));
            // The local pointers went out of scope with their branch, so what still owns the
            // object here is the transfer.
            EXPECT_FALSE(weak.expired());
        }
        EXPECT_FALSE(called);
        // Checked without waiting: the context's destructor must have dropped the transfer by the
        // time it returns, unlike the normal ending, where eventually allows a delay.
        EXPECT_TRUE(weak.expired());
    }
}

TEST(StringOutputStream, AppendsToItsBufferOrTakesEverythingWithoutOne)
{
    auto buffer = boost::make_shared<std::stringstream>();
    StringOutputStream stream(buffer);
    EXPECT_EQ(stream.write(3, "abc"), 3u);
    EXPECT_EQ(stream.write(2, "de"), 2u);
    stream.flush();
    stream.close();
    EXPECT_EQ(buffer->str(), "abcde");

    // Without a buffer, write still reports the full 4 of 4 bytes, so the writer does not take the
    // discarded data for a failed write.
    StringOutputStream none{boost::shared_ptr<std::stringstream>()};
    EXPECT_EQ(none.write(4, "wxyz"), 4u);
    none.flush();
}

} // namespace
} // namespace http
} // namespace velquor
