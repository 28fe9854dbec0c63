/*
 * Tests single requests made through a performer: redirects, status errors, request headers,
 * bodies read from a file, and the performer's lifetime. The fixture scripts a chain of redirects,
 * and its perform method turns the asynchronous call into a blocking one by waiting for the next
 * delivery, so its requests run one after another. Redirect filters run on the I/O thread and
 * record into a vector guarded by a mutex. The upload tests send the same bytes from memory and
 * from a file and compare what the server recorded, including after a reset connection.
 */
#include "velquor/http/HttpRequestPerform.h"

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include "velquor/http/HttpUtils.h"
#include <velquor/testkit/TempDir.h>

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
        // /one leads to /two, which leads to /three: following the chain takes three requests and
        // asks the filter twice, while a refusal ends it after one request.
        server.on("GET", "/one", Reply::redirect(302, server.url("/two")));
        server.on("GET", "/two", Reply::redirect(301, server.url("/three")).header("X-Hop", "2"));
        server.on("GET", "/three", Reply::withBody("arrived"));
        server.on("*", "/echo", Reply::withBody("ok"));
    }

    // Queues the callback's result in deliveries and takes the next one from there. Responses are
    // matched by order alone, so a second request must not be in flight on the same deliveries.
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
    // A performer puts the status into error and leaves httpError unset, yet delivers body,
    // headers and cookies in full.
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
    // One entry for each redirect answered; the final 200 does not go through the filter.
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
    // These win over both sources used before: request.cookies still holds c=2 and the context
    // still has its user agent, but neither is sent.
    request.headers.SetHeader("Cookie", "own=3").SetHeader("User-Agent", "Call-UA");
    const HttpSimpleResponse response = perform(performer, request);
    EXPECT_EQ(response.content, "ok");
    seen = server.lastRequest();
    EXPECT_EQ(seen.body, "");
    EXPECT_EQ(seen.header("User-Agent"), "Call-UA");
    EXPECT_EQ(seen.cookies, (testkit::HeaderFields{{"own", "3"}}));
}

// --- a body sent from a file ------------------------------------------------------

void writeFile(const std::string& path, const std::string& bytes)
{
    // Truncation matters when a shorter body replaces a longer one, as 70010 bytes over 200000
    // further down; binary mode keeps line ends as given. The stream closes on return, so the file
    // is complete before a request reads it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bytes of every value, not a multiple of the pieces the file is sent in.
std::string binaryBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    // The fixed seed gives the same bytes on each run, and also makes a shorter result a prefix of
    // a longer one.
    std::mt19937 random(11);
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

class BodyFileTest : public PerformerTest
{
protected:
    HttpSimpleRequest upload(const std::string& content)
    {
        HttpSimpleRequest request =
            makeRequest(server.url("/upload"), boost::beast::http::verb::post, content);
        request.headers.SetHeader("Content-Type", "image/jpeg").SetHeader("X-Entity-Length", "7");
        request.cookies.SetCookie("sessionid", "s");
        return request;
    }

    // What the server saw of the request sent with its body in memory, then
    // with the same bytes in a file.
    std::pair<testkit::RecordedRequest, testkit::RecordedRequest> bothWays(const std::string& bytes)
    {
        const auto performer = HttpRequestPerformImpl::create(context, HttpRedirectFilter());
        EXPECT_EQ(perform(performer, upload(bytes)).error, error_code());
        const testkit::RecordedRequest inMemory = server.lastRequest();
        writeFile(file, bytes);
        HttpSimpleRequest request = upload(std::string());
        request.bodyFile = file;
        EXPECT_EQ(perform(performer, std::move(request)).error, error_code());
        return {inMemory, server.lastRequest()};
    }

    // Declared before file, whose initialiser calls it; swapping the two would use the folder
    // before it is constructed.
    testkit::TempDir folder;
    const std::string file = folder.file("photo.jpg");
};

TEST_F(BodyFileTest, FileBodyGoesOutAsTheSameRequestAsTheTextInMemory)
{
    server.on("POST", "/upload", Reply::withBody("{\"status\":\"ok\"}"));
    // The NUL row passes its length, 5, because a plain literal would end at its first byte.
    // Taking 64 KiB as one piece, 3 * 1024 * 1024 + 17 bytes make 48 full pieces and a rest of 17.
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"one byte", "x"},
        {"non-ASCII text", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x93\xb7"},
        {"NUL bytes and line ends", std::string("\0\r\n\0\n", 5)},
        {"one piece exactly", binaryBytes(64 * 1024)},
        {"many pieces and a partial one", binaryBytes(3 * 1024 * 1024 + 17)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto seen = bothWays(c.bytes);
        // Compares the complete header lists, so a file body sent with different framing, such as
        // chunked encoding, would show here.
        EXPECT_EQ(seen.second.headers, seen.first.headers);
        EXPECT_EQ(seen.second.header("Content-Length"), std::to_string(c.bytes.size()));
        EXPECT_EQ(seen.second.method, seen.first.method);
        EXPECT_EQ(seen.second.target, seen.first.target);
        // A plain comparison, since EXPECT_EQ would print megabytes of binary data on a mismatch.
        EXPECT_TRUE(seen.second.body == c.bytes) << seen.second.body.size() << " bytes arrived";
    }
}

// A request sent again after a failed attempt (as the post worker resends
// its upload) opens the file again: it sends what the file holds by then.
TEST_F(BodyFileTest, RequestSentAgainAfterAFailedAttemptReadsTheFileAgain)
{
    const std::string first = binaryBytes(200000);
    // Both bodies come from the same seed, so without the prefix this one would merely be the
    // start of the first. With it the length is 10 + 70000 = 70010.
    const std::string second = "replaced: " + binaryBytes(70000);
    std::atomic<int> calls{0};
    server.on("POST", "/upload",
              [&](const testkit::RecordedRequest&)
              {
                  Reply reply = Reply::withBody("{\"status\":\"ok\"}");
                  // The counter reads 0, 1, 2 over the three requests, so just the first swaps the
                  // file and resets the connection.
                  if (calls++ == 0)
                  {
                      // The whole body was read: the file changes before the
                      // client learns that the attempt failed.
                      writeFile(file, second);
                      reply.fault = testkit::Fault::ResetBeforeReply;
                  }
                  return reply;
              });
    const auto performer = HttpRequestPerformImpl::create(context, HttpRedirectFilter());
    writeFile(file, first);
    HttpSimpleRequest request = upload(std::string());
    request.bodyFile = file;
    EXPECT_NE(perform(performer, request).error, error_code());
    EXPECT_EQ(perform(performer, request).error, error_code());

    // A copy taken before the third request, so seen keeps its two entries while lastRequest moves
    // on.
    const std::vector<testkit::RecordedRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].body == first);
    EXPECT_EQ(seen[0].header("Content-Length"), std::to_string(first.size()));
    EXPECT_TRUE(seen[1].body == second);
    EXPECT_EQ(seen[1].header("Content-Length"), std::to_string(second.size()));
    EXPECT_NE(seen[1].connection, seen[0].connection);

    // Header for header what the same bytes in memory send.
    EXPECT_EQ(perform(performer, upload(second)).error, error_code());
    EXPECT_EQ(seen[1].headers, server.lastRequest().headers);
}

TEST_F(BodyFileTest, FileThatCannotBeOpenedFailsTheRequestWithItsReason)
{
    server.on("POST", "/upload", Reply::withBody("ok"));
    const struct
    {
        const char* what;
        std::string path;
        boost::system::errc::errc_t error;
    } cases[] = {
        {"missing", folder.file("missing.jpg"), boost::system::errc::no_such_file_or_directory},
        {"a folder", folder.path(), boost::system::errc::invalid_argument},
    };
    const auto performer = HttpRequestPerformImpl::create(context, HttpRedirectFilter());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Text is set along with bodyFile to prove that the file takes precedence and a failed
        // open does not fall back to the text.
        HttpSimpleRequest request = upload("held text is not sent instead");
        request.bodyFile = c.path;
        const HttpSimpleResponse response = perform(performer, request);
        // Comparing with a generic errc value goes through error-condition mapping, so a
        // platform's own code for the same failure matches too.
        EXPECT_TRUE(response.error == c.error) << response.error.message();
        EXPECT_TRUE(server.requests().empty());
    }
    // The performer still works.
    EXPECT_EQ(perform(performer, upload("x")).error, error_code());
}

TEST_F(PerformerTest, ReleasedPerformerStillCallsBackOnTheIoThreadAndIsFreed)
{
    std::promise<std::thread::id> io;
    boost::asio::post(context.ioContext(), [&io] { io.set_value(std::this_thread::get_id()); });

    boost::shared_ptr<HttpRequestPerformImpl> performer =
        HttpRequestPerformImpl::create(context, HttpRedirectFilter());
    const boost::weak_ptr<HttpRequestPerformImpl> weak = performer;
    performer->perform(makeRequest(server.url("/three")), deliveries.callback());
    // Leaves the transfer as the performer's owner; without that, the callback would be lost with
    // it.
    performer.reset();

    const Delivery delivery = deliveries.next();
    EXPECT_EQ(delivery.response.content, "arrived");
    EXPECT_EQ(delivery.thread, io.get_future().get());
    // Needs waiting, because the callback may deliver its result before the I/O thread has let go
    // of its own reference.
    EXPECT_TRUE(eventually([&] { return weak.expired(); }));
}

} // namespace
} // namespace http
} // namespace velquor
