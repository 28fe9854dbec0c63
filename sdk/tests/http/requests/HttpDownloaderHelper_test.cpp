/*
 * Exercises downloads that block the calling thread until the result is there. The tests set
 * options on a helper, call DownloadPage, then compare its return value, last error and response
 * with what the scripted server sent, or look at the request the server recorded. A status such as
 * 404 is reported here through the ordinary error code, with the separate HTTP error left unset.
 * The last test drives an HttpRequest directly and performs it twice.
 */
#include "velquor/http/HttpDownloaderHelper.h"

#include <stdexcept>
#include <string>

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

#include "RequestTestSupport.h"
#include "velquor/http/HttpRequest.h"

namespace velquor
{
namespace http
{
namespace
{

using boost::system::error_code;
using namespace velquor::test;

// Gives these tests their own suite name, since TEST_F takes it from the fixture's name.
typedef ScriptedServerTest BlockingRequestTest;

TEST_F(BlockingRequestTest, ResultsMapStatusAndTransportErrors)
{
    const struct
    {
        const char* name;
        std::string url;
        bool head;
        bool readErrorBody;
        bool headersOnly;
        bool ok;
        error_code error;
        std::string body;
        const char* cookie; // name of the one cookie expected, "" for none
    } cases[] = {
        {"200", server.url("/ok"), false, false, false, true, error_code(), "hello", "a"},
        {"404 stops before the body", server.url("/missing"), false, false, false, false, httpStatus(404), "",
         "m"},
        {"404 body read anyway", server.url("/missing"), false, true, false, false, httpStatus(404),
         "no such page", "m"},
        {"redirect to 200", server.url("/from"), false, false, false, true, error_code(), "landed", "b"},
        {"header only", server.url("/ok"), false, false, true, true, error_code(), "", "a"},
        {"HEAD", server.url("/ok"), true, false, false, true, error_code(), "", "a"},
        {"connection refused", refusedUrl(), false, false, false, false,
         boost::asio::error::connection_refused, "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        HttpDownloaderHelper helper(context);
        // The flag is the negation of the column: readErrorBody true gives
        // interruptOnError(false), and the 404 page then arrives although DownloadPage still
        // returns false.
        helper.interruptOnError(!c.readErrorBody);
        helper.interruptOnHeaders(c.headersOnly);
        EXPECT_EQ(helper.DownloadPage(c.url, c.head), c.ok);
        EXPECT_EQ(helper.GetLastError(), c.error) << helper.GetLastError().message();

        const HttpSimpleResponse response = helper.GetResponse();
        EXPECT_EQ(response.error, c.error);
        EXPECT_FALSE(response.httpError);
        EXPECT_EQ(response.url, c.url);
        EXPECT_EQ(response.content, c.body);
        EXPECT_EQ(response.cookies.values.size(), std::string(c.cookie).empty() ? 0u : 1u);
        if (*c.cookie)
        {
            EXPECT_FALSE(response.cookies.GetValue(c.cookie).empty());
        }
        if (c.ok)
        {
            EXPECT_EQ(response.headers.GetHeader("X-Final"), "yes");
        }
    }
    // Sent once more on its own, so that the method check does not depend on which table row ran
    // last.
    HttpDownloaderHelper(context).DownloadPage(server.url("/ok"), true);
    EXPECT_EQ(server.lastRequest().method, "HEAD");
}

TEST_F(BlockingRequestTest, CallHeadersOverrideContextAndSession)
{
    context.userAgent("Context-UA");
    context.session(HttpSessionEmulator::create({{"127.0.0.1", HttpCookies({"s", "1"})}}));
    HttpDownloaderHelper helper(context);
    // Taken when the helper was made.
    context.userAgent("Later-UA");

    ASSERT_TRUE(helper.DownloadPage(server.url("/ok"), HttpCookies({"c", "2"}), false));
    testkit::RecordedRequest seen = server.lastRequest();
    EXPECT_EQ(seen.header("User-Agent"), "Context-UA");
    // The call's c=2 and the session's s=1 are merged into a single Cookie header.
    EXPECT_EQ(seen.headerCount("Cookie"), 1u);
    EXPECT_EQ(seen.cookies, (testkit::HeaderFields{{"c", "2"}, {"s", "1"}}));

    HttpHeaders own;
    // A Cookie header given by the caller replaces the built one altogether: neither c=2 nor the
    // session's s=1 goes out, just own=3.
    own.SetHeader("User-Agent", "Call-UA").SetHeader("Cookie", "own=3");
    ASSERT_TRUE(helper.DownloadPage(server.url("/ok"), HttpCookies({"c", "2"}), own, false));
    seen = server.lastRequest();
    EXPECT_EQ(seen.header("User-Agent"), "Call-UA");
    EXPECT_EQ(seen.cookies, (testkit::HeaderFields{{"own", "3"}}));

    HttpHeaders reserved;
    // The helper refuses this header, in lower case too, with an exception instead of an error
    // code.
    reserved.SetHeader("connection", "close");
    EXPECT_THROW(helper.DownloadPage(server.url("/ok"), reserved, false), std::logic_error);
}

TEST_F(BlockingRequestTest, BodyIsSentOnlyWhenGiven)
{
    HttpDownloaderHelper helper(context);
    // False because /missing answers 404; the request itself did reach the server, as the recorded
    // body shows.
    EXPECT_FALSE(helper.DownloadPage(server.url("/missing"), HttpCookies(), HttpHeaders(),
                                     boost::beast::http::verb::post, "a=1&b=2"));
    testkit::RecordedRequest seen = server.lastRequest();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, "a=1&b=2");

    HttpSimpleRequest empty = makeRequest(server.url("/missing"), boost::beast::http::verb::post);
    EXPECT_FALSE(helper.DownloadPage(empty));
    seen = server.lastRequest();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, "");
}

TEST_F(BlockingRequestTest, RepeatedPerformReportsItsOwnBody)
{
    HttpRequest request(context.connectionSettings(), HttpHeaders(), server.url("/ok"), false);
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        EXPECT_EQ(request.Perform(), error_code());
        // The second round must give "hello" again and not "hellohello", so Perform must not
        // append to the body of the round before.
        EXPECT_EQ(request.GetContent(), "hello");
        EXPECT_EQ(request.GetHeaders().GetHeader("X-Final"), "yes");
    }
    EXPECT_EQ(server.requests().size(), 2u);
}

} // namespace
} // namespace http
} // namespace velquor
