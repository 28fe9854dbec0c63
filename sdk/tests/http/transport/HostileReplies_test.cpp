// What a transfer does with servers that misbehave on purpose: secrets
// across a change of origin, endless redirects, bodies that trickle or stop,
// and interim replies before the final one.

#include <velquor/http/HttpDownloaderImpl.h>

#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/http/verb.hpp>
#include <gtest/gtest.h>

#include <velquor/http/DownloadStream.h>
#include <velquor/http/HttpErrors.h>
#include <velquor/testkit/HostileServer.h>
#include <velquor/testkit/LoopbackServer.h>

#include "DriverTestSupport.h"

namespace velquor
{
namespace test
{
namespace
{

using boost::system::error_code;
using testkit::HostileServer;
using testkit::LoopbackServer;
using testkit::RawConnection;
using testkit::rawHeader;
using testkit::RecordedRequest;
using testkit::Reply;
namespace asio_error = boost::asio::error;
using namespace std::chrono_literals;

// --- secrets across a redirect --------------------------------------------------------

TEST(DownloadStreamOrigin, SchemeHostAndEffectivePortMakeTheOrigin)
{
    // A missing port counts as the default of its scheme, so http with no port equals port 80.
    // Scheme and host compare without regard to case and the port as a number, so "080" matches
    // too. In the last row both ports are 443 and only the scheme differs, which is enough to part
    // them.
    const struct
    {
        const char* from;
        const char* to;
        bool same;
    } cases[] = {
        {"https://h.test/a", "http://h.test/a", false},
        {"http://h.test:8080/a", "http://h.test:8081/a", false},
        {"http://h.test/a", "http://other.test/a", false},
        {"http://h.test/a", "http://h.test/b?x=1", true},
        {"http://h.test/a", "http://h.test:80/b", true},
        {"https://h.test/a", "https://h.test:443/b", true},
        {"HTTP://H.Test:080/a", "http://h.test/b", true},
        {"http://h.test:443/a", "https://h.test/a", false},
    };
    boost::asio::io_context io;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        http::DownloadStream stream(io);
        stream.splitUrl(c.from);
        // Copied before the second split, which overwrites the options of the same stream.
        const std::string from = stream.origin();
        stream.splitUrl(c.to);
        EXPECT_EQ(from == stream.origin(), c.same) << from << " vs " << stream.origin();
    }
}

// Each row posts to one server, is redirected, and then inspects the request that reached the
// target. The same secrets go out every time, so only the change of origin can explain a
// difference.
TEST_F(DriverTest, RedirectToAnotherOriginDropsSecretsTheSameOriginKeepsThem)
{
    LoopbackServer secure(testkit::ServerOptions{true});
    LoopbackServer plainA;
    LoopbackServer plainB;
    const struct
    {
        const char* what;
        LoopbackServer& from;
        LoopbackServer& to;
        bool kept;
    } cases[] = {
        // Same host, but the secrets would travel in clear.
        {"https to http", secure, plainA, false},
        {"port A to port B", plainA, plainB, false},
        {"same origin", plainA, plainA, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        next();
        // The servers live through all rows, so what earlier rows sent must go before the last
        // request is read.
        c.from.clearRequests();
        c.to.clearRequests();
        // A 307 keeps the method, and the target is registered for POST only. The request
        // therefore stays a POST even where its body is dropped.
        c.from.on("POST", "/from", Reply::redirect(307, c.to.url("/to")));
        c.to.on("POST", "/to", Reply::withBody("landed"));
        Driver driver = make(c.from.url("/from"));
        driver->method(boost::beast::http::verb::post);
        http::HttpHeaders headers;
        headers.items = {{"Cookie", "sessionid=s3cr3t"},
                         {"Authorization", "Bearer t0ken"},
                         {"Proxy-Authorization", "Basic eA=="},
                         {"X-CSRFToken", "csrf"},
                         {"X-Keep", "kept"}};
        driver->SetHeaders(headers);
        driver->SetContent("password=hunter2");
        // Moved, because run waits until nobody holds the driver. A copy left in this scope would
        // keep it alive until the deadline and fail the test.
        run(std::move(driver));

        // The checks below read the request that landed, so they mean nothing unless the redirect
        // was followed.
        ASSERT_EQ(log.error(Event::Opened), error_code());
        ASSERT_EQ(output->content, "landed");
        const RecordedRequest landed = c.to.lastRequest();
        EXPECT_EQ(landed.path(), "/to");
        // An ordinary header survives in every row, which shows that the secrets are picked out
        // rather than all caller headers thrown away.
        EXPECT_EQ(landed.header("X-Keep"), "kept");
        // Counting catches a header sent twice as well as one that is missing.
        for (const char* name : {"Cookie", "Authorization", "Proxy-Authorization", "X-CSRFToken"})
            EXPECT_EQ(landed.headerCount(name), c.kept ? 1u : 0u) << name;
        EXPECT_EQ(landed.body, c.kept ? "password=hunter2" : "");
    }
}

// With httpsOnly, a transfer that began on https goes nowhere else: the
// plain server is never asked. Redirects that stay on https, or that begin
// on plain http, are followed as before.
TEST_F(DriverTest, HttpsOnlyRefusesEveryRedirectThatLeavesHttps)
{
    LoopbackServer secure(testkit::ServerOptions{true});
    LoopbackServer plain;
    const struct
    {
        const char* what;
        LoopbackServer& from;
        LoopbackServer& to;
        error_code opened;
    } cases[] = {
        {"https to http", secure, plain, http::error::insecure_redirect},
        {"https to https", secure, secure, error_code()},
        {"http to http", plain, plain, error_code()},
    };
    // Each driver is given this shared settings object, so the flag is set before the first one is
    // made.
    settings->httpsOnly = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        next();
        c.from.clearRequests();
        c.to.clearRequests();
        c.from.on("GET", "/from", Reply::redirect(302, c.to.url("/to")));
        c.to.on("GET", "/to", Reply::withBody("landed"));
        run(make(c.from.url("/from")));
        EXPECT_EQ(log.error(Event::Opened), c.opened);
        EXPECT_EQ(output->content, c.opened ? "" : "landed");
        // Only the refused row can expect an empty list: in the others one server plays both parts
        // and has at least the first request on record.
        if (c.opened)
        {
            EXPECT_TRUE(c.to.requests().empty());
        }
    }
}

TEST_F(DriverTest, RedirectLoopStopsAfterTwentyHopsWithItsOwnError)
{
    LoopbackServer server;
    server.on("GET", "/loop", Reply::redirect(302, server.url("/loop")));
    // The first request is not a hop: 20 followed redirects make 21 requests, and a limit of 3
    // makes 4. A limit of 100 lies above the cap, so the cap still decides. When the caller's own
    // limit is reached, the unfollowed 302 itself becomes the error.
    const struct
    {
        int maxRedirects;
        std::size_t requests;
        error_code opened;
    } cases[] = {
        {-1, 21, http::error::too_many_redirects},
        {100, 21, http::error::too_many_redirects},
        // A limit of the caller's below the cap keeps its own answer.
        {3, 4, error_code(302, http::get_http_error_category())},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.maxRedirects);
        next();
        server.clearRequests();
        settings->maxRedirects = c.maxRedirects;
        // Made anew for each row, so the text holds only this transfer's errors. It is read after
        // run has seen the driver released, when nothing writes to it any more.
        ErrorLogCapture errors;
        run(make(server.url("/loop")));
        EXPECT_EQ(log.error(Event::Opened), c.opened);
        EXPECT_EQ(server.requests().size(), c.requests);
        // Ended by counting, not by the open time-out.
        EXPECT_EQ(errors.text().find("handleTimeout"), std::string::npos) << errors.text();
    }
}

// --- read time-out ---------------------------------------------------------------------

TEST_F(DriverTest, ReadTimeOutIsTheLongestSilenceNotTheTimeToFillABuffer)
{
    // One byte every tenth of the time-out, for two time-outs or more: a
    // loaded machine may delay a byte, but not by 1.35 s.
    const auto timeout = 1500ms;
    // That is 150 ms. The 24 plain bytes have 23 gaps between them, about 3.45 s. The three chunks
    // take 6 bytes each and the end marker 5, so 23 bytes with 22 gaps last about 3.3 s. Both
    // exceed two time-outs of 1.5 s, while no single pause comes near one.
    const auto gap = timeout / 10;
    const struct
    {
        const char* what;
        std::string body;
        bool chunked;
        bool silent;
    } cases[] = {
        {"trickle", "abcdefghijklmnopqrstuvwx", false, false},
        // Even the chunk framing arrives a byte at a time.
        {"trickle chunked", "abc", true, false},
        {"silent after one byte", "abcdef", false, true},
    };
    settings->readTimeout = static_cast<std::int32_t>(timeout.count());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        next();
        // The reply is fixed when the server is built, so each row gets its own server.
        HostileServer server(
            [&](const RecordedRequest&, RawConnection& connection)
            {
                if (c.chunked)
                {
                    connection.send(rawHeader(200, {{"Transfer-Encoding", "chunked"}}));
                    std::string framed;
                    for (char byte : c.body)
                        framed += "1\r\n" + std::string(1, byte) + "\r\n";
                    connection.trickle(framed + "0\r\n\r\n", gap);
                    return;
                }
                connection.send(rawHeader(200, {{"Content-Length", std::to_string(c.body.size())}}));
                if (c.silent)
                {
                    // The header promised six bytes. Holding the connection open after the first
                    // makes the client see silence; closing it here would end the body early
                    // instead, and the read deadline would not be tested.
                    connection.send(c.body.substr(0, 1));
                    connection.waitForClose();
                    return;
                }
                connection.trickle(c.body, gap);
            });
        ErrorLogCapture errors;
        // Taken before the connection is made, so the measured time can only be longer than the
        // transfer. The checks set lower bounds alone, and a slow machine cannot break them.
        const auto begin = std::chrono::steady_clock::now();
        run(make(server.url("/slow")));
        const auto elapsed = std::chrono::steady_clock::now() - begin;
        // Only the silence is ended by the read deadline, and not before it.
        const bool timedOut = errors.text().find("handleTimeout") != std::string::npos;
        EXPECT_EQ(timedOut, c.silent) << errors.text();
        if (c.silent)
        {
            // Here eof is the code of a complete body, so a transfer that was cut off must report
            // something else. The byte that did arrive has already reached the output.
            EXPECT_NE(log.error(Event::Finished), asio_error::eof);
            EXPECT_EQ(output->content, "a");
            EXPECT_GE(elapsed, timeout);
        }
        else
        {
            EXPECT_EQ(log.error(Event::Finished), asio_error::eof) << log.error(Event::Finished).message();
            EXPECT_EQ(output->content, c.body);
            EXPECT_GE(elapsed, 2 * timeout);
        }
    }
}

TEST_F(DriverTest, TheWholeHeaderHasADeadlineOfItsOwn)
{
    // The header comes a byte every 15 ms, over a second or so, well within
    // the open time-out; its own deadline ends it.
    const std::string header = rawHeader(200, {{"Content-Length", "2"}, {"X-Padding", std::string(10, 'p')}});
    // Ten seconds against 250 ms: only the header deadline can expire this early. At 15 ms a byte,
    // about 16 bytes have come by then, far from a whole header.
    settings->openTimeout = 10000;
    settings->headerTimeout = 250;
    // Carries the result from the server's handler to the test thread. It is declared before the
    // server, so it outlives the handler that writes to it.
    testkit::Recorder<bool> sentWhole;
    HostileServer server([&](const RecordedRequest&, RawConnection& connection)
                         { sentWhole.add(connection.trickle(header + "ok", 15ms)); });
    ErrorLogCapture errors;
    run(make(server.url("/slow-header")));
    // Any error will do here; the log check below tells that a deadline caused it.
    EXPECT_TRUE(log.error(Event::Opened));
    EXPECT_NE(errors.text().find("handleTimeout"), std::string::npos) << errors.text();
    // The client gave up while the header still came.
    ASSERT_TRUE(sentWhole.waitForCount(1));
    EXPECT_FALSE(sentWhole.values().front());
    // A header that timed out is not asked for again.
    EXPECT_EQ(server.requests().size(), 1u);
}

// --- interim replies -------------------------------------------------------------------

TEST_F(DriverTest, InterimRepliesAreSkippedUntilTheFinalOne)
{
    const std::string final = rawHeader(200, {{"Content-Length", "5"}, {"X-Final", "yes"}}) + "hello";
    std::string tooMany;
    // Up to three interim replies pass in the table below, while these nine fail the transfer even
    // though a good final reply follows them.
    for (unsigned i = 0; i < 9; ++i)
        tooMany += rawHeader(100);
    const struct
    {
        const char* what;
        std::string reply;
        error_code opened;
        std::string body;
    } cases[] = {
        {"100 then 200", rawHeader(100) + final, error_code(), "hello"},
        {"103 then 200", rawHeader(103, {{"Link", "</style.css>; rel=preload"}}) + final, error_code(),
         "hello"},
        {"100, 102, 103 then 200", rawHeader(100) + rawHeader(102) + rawHeader(103) + final, error_code(),
         "hello"},
        // Nobody asked to switch protocols: a refusal, not an empty success.
        {"101", rawHeader(101, {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}}) + final,
         error_code(101, http::get_http_error_category()), ""},
        {"nine interim replies", tooMany + final, http::error::too_many_interim_replies, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        next();
        // Everything goes out in one send, so the final header may arrive together with the
        // interim ones. Bytes read past an interim reply must be kept, or the final reply would be
        // lost.
        HostileServer server([&](const RecordedRequest&, RawConnection& connection)
                             { connection.send(c.reply); });
        run(make(server.url("/")));
        EXPECT_EQ(log.error(Event::Opened), c.opened) << log.error(Event::Opened).message();
        EXPECT_EQ(output->content, c.body);
        // A successful open must be followed by one complete body and a single Finished: an
        // interim reply may not end the transfer on its own account.
        if (!c.opened)
        {
            EXPECT_EQ(log.error(Event::Finished), asio_error::eof);
            ASSERT_EQ(log.count(Event::Finished), 1u);
        }
    }
}

} // namespace
} // namespace test
} // namespace velquor
