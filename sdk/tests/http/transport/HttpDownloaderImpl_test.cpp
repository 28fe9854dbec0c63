/*
 * Drives a downloader end to end against a loopback server, real proxy daemons and a fake proxy,
 * and checks the events it reports, the bytes it writes and the requests the server recorded. A
 * test registers replies on the server, adjusts the shared settings, builds a driver and lets it
 * run; the driver then reports to the event log and writes to the output stream. Opened carries
 * the outcome of the request, as a status or connection error, while Finished carries the outcome
 * of the body, where end of file means that it was read to its end. The log's callback also steers
 * the transfer, since its answer decides whether the driver goes on. Settings, headers and options
 * must be in place before the driver starts, and tests with several cases clear the log and output
 * between them.
 */
#include <velquor/http/HttpDownloaderImpl.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/make_shared.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include <velquor/http/HttpBandwidth.h>
#include <velquor/http/HttpErrors.h>
#include <velquor/http/HttpUtils.h>
#include <velquor/http/OutputStream.h>
#include <velquor/http/ProxyFailure.h>
#include <velquor/testkit/FakeProxies.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/ProxyDaemons.h>
#include <velquor/testkit/TestUtils.h>

#include "DriverTestSupport.h"
#include "StreamTestSupport.h"

namespace velquor
{
namespace test
{
namespace
{

using boost::system::error_code;
using testkit::Fault;
using testkit::Framing;
using testkit::LoopbackServer;
using testkit::Reply;
namespace asio_error = boost::asio::error;
namespace errc = boost::system::errc;
using namespace std::chrono_literals;

// Two error codes are equal only when both number and category match, so a status expected by a
// test has to be built in the HTTP category; a plain 404 from another category would not compare
// equal.
error_code httpStatus(int status)
{
    return error_code(status, http::get_http_error_category());
}

// Turns a portable errno value into a code of the generic category, so that it can be compared
// exactly with what the driver reports.
error_code generic(errc::errc_t value)
{
    return errc::make_error_code(value);
}

// False stands for plain HTTP and true for TLS; the value goes straight into the server options
// and into the scheme name of the trace.
const std::vector<bool> kBothSchemes{false, true};

// --- bodies ------------------------------------------------------------------------

TEST_F(DriverTest, ReadsTheWholeBodyInEveryFramingOverHttpAndHttps)
{
    struct Case
    {
        Framing framing;
        std::size_t size;
    };
    // The sizes surround the driver's read size of 16384 bytes: nothing at all, less than one
    // read, exactly one read, and 200000 bytes, which need at least 13 reads. An empty body must
    // still produce both events and one flush.
    const Case cases[] = {
        {Framing::ContentLength, 0},     {Framing::ContentLength, 100},
        {Framing::ContentLength, 16384}, {Framing::ContentLength, 200000},
        {Framing::Chunked, 100},         {Framing::Chunked, 200000},
        {Framing::Close, 100},           {Framing::Close, 200000},
    };
    for (bool tls : kBothSchemes)
    {
        LoopbackServer server(testkit::ServerOptions{tls});
        for (const Case& c : cases)
        {
            SCOPED_TRACE(schemeName(tls) + " framing " + std::to_string(int(c.framing)) + " size " +
                         std::to_string(c.size));
            // The checks below compare the whole event list and the whole output, so anything left
            // from the previous case would make them fail.
            next();
            Reply reply = Reply::withBody(testkit::generatedBody(0, c.size));
            reply.framing = c.framing;
            // Pieces of 7000 bytes do not divide 16384 evenly, so the borders of the server's
            // pieces and of full reads fall in different places. A body of 200000 bytes goes out
            // in 29 pieces, the last one of 4000 bytes.
            reply.pieceSize = 7000;
            server.on("GET", "/body", reply);

            run(make(server.url("/body")));
            EXPECT_EQ(log.kinds(), (std::vector<Event::Event>{Event::Opened, Event::Finished}));
            EXPECT_EQ(log.error(Event::Opened), error_code());
            // A body read to its end is reported as end of file, not as an empty error code, so a
            // caller has to treat this value as success.
            EXPECT_EQ(log.error(Event::Finished), asio_error::eof);
            EXPECT_EQ(output->content.size(), c.size);
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, up to 200000
            // bytes each, on a mismatch.
            EXPECT_TRUE(output->content == testkit::generatedBody(0, c.size));
            EXPECT_EQ(output->flushes, 1);
        }
    }
}

// Only 200 opens with an empty error code. A 206, for example, opens with the code 206 in the HTTP
// category, yet its body "part" is still written and Finished still reports end of file. An owner
// that wants to drop such a body has to say so when it is told of Opened.
TEST_F(DriverTest, StatusOtherThan200OpensWithTheStatusAndStillReadsTheBody)
{
    struct Case
    {
        unsigned status;
        error_code opened;
        std::string body;
    };
    // 299 and 520 are unknown to the message layer: still errors carrying
    // the status, never success.
    const Case cases[] = {
        {200, error_code(), "ok"},      {206, httpStatus(206), "part"}, {204, httpStatus(204), ""},
        {404, httpStatus(404), "gone"}, {299, httpStatus(299), "odd"},  {520, httpStatus(520), "cf"},
    };
    LoopbackServer server;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.status);
        next();
        server.on("GET", "/s", Reply::withBody(c.body, c.status));

        run(make(server.url("/s")));
        EXPECT_EQ(log.error(Event::Opened), c.opened);
        EXPECT_EQ(log.error(Event::Finished), asio_error::eof);
        EXPECT_EQ(output->content, c.body);
    }
}

// The request is assembled completely before the driver is run, and the result is judged from what
// the server recorded, so this covers the bytes on the wire and not just the setters.
TEST_F(DriverTest, SendsMethodHeadersAndBody)
{
    LoopbackServer server;
    server.on("POST", "/form", Reply::withBody("done"));
    Driver driver = make(server.url("/form?x=1"));
    driver->method(boost::beast::http::verb::post);
    http::HttpHeaders headers;
    // The name Cookie appears twice on purpose, with another header between: both entries must
    // reach the server as separate lines, neither merged nor replaced by the later one.
    headers.items = {{"Cookie", "a=1"}, {"X-One", "1"}, {"Cookie", "b=2"}};
    driver->SetHeaders(headers);
    driver->SetContent("name=value");
    driver->setOption("content_type", "application/x-www-form-urlencoded");
    // The driver is moved away here, so nothing after this line may use it; the remaining checks
    // read the log, the output and the server's record.
    run(std::move(driver));

    ASSERT_EQ(log.error(Event::Opened), error_code());
    EXPECT_EQ(output->content, "done");
    const testkit::RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/form?x=1");
    EXPECT_EQ(request.body, "name=value");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.headerCount("Cookie"), 2u);
    EXPECT_EQ(request.header("X-One"), "1");
}

// The setters themselves throw, at the moment of the call. The driver is never started, so the
// address it was built with is not contacted.
TEST_F(DriverTest, ReservedHeaderOrOptionThrowsBeforeAnythingIsSent)
{
    Driver driver = make("http://127.0.0.1:1/");
    http::HttpHeaders headers;
    headers.items = {{"Content-Length", "3"}};
    EXPECT_THROW(driver->SetHeaders(headers), std::logic_error);
    EXPECT_THROW(driver->setOption("host", "elsewhere"), std::logic_error);
}

// The response header is read from inside the Opened callback, the point at which an owner can
// first rely on it. Before the start the header text is empty.
TEST_F(DriverTest, GetHeadersListsTheResponseHeaderInReceivedOrder)
{
    LoopbackServer server;
    server.on("GET", "/h",
              Reply::withBody("x").header("X-Zeta", "2").header("X-Alpha", "1").header("X-Mid", "3"));
    Driver driver = make(server.url("/h"));
    std::string atOpen;
    http::HttpHeaders parsed;
    // The lambda holds references to the driver and to the two locals above, so those must outlive
    // the last event. It answers true throughout, which lets the transfer go on.
    log.react = [&](Event::Event e, const error_code&)
    {
        if (e == Event::Opened)
        {
            atOpen = driver->GetHeaders();
            parsed = driver->GetParsedHeaders();
        }
        return true;
    };
    EXPECT_EQ(driver->GetHeaders(), "");
    driver->Start();
    // Opened is reported before Finished, so once this wait succeeds the callback has already
    // filled both locals.
    ASSERT_TRUE(log.waitFor(Event::Finished));
    // Position 0 means that the three lines lead the text in the order they were sent; sorting by
    // name would put X-Alpha first. Lines end in a single newline, not in the CRLF of the wire
    // format. Other headers may follow, which is why the size check below asks for at least three.
    EXPECT_EQ(atOpen.find("X-Zeta: 2\nX-Alpha: 1\nX-Mid: 3\n"), 0u) << atOpen;
    ASSERT_GE(parsed.items.size(), 3u);
    EXPECT_EQ(parsed.items[2].name, "X-Mid");
    EXPECT_EQ(parsed.items[2].value, "3");
    waitReleased(driver);
}

// --- content codings -------------------------------------------------------------

TEST_F(DriverTest, DecodesOrRefusesContentCodings)
{
    const std::string text = testkit::generatedBody(0, 150000);
    // Compressed once by the test itself, so that it can be sent under another coding name or cut
    // in half; the plain gzip cases leave the compression to the server instead.
    const std::string packed = testkit::gzipCompress(text);
    struct Case
    {
        const char* name;
        Reply reply;
        error_code finished;
        std::string decoded;
    };
    Reply gzip = Reply::withBody(text);
    gzip.gzip = true;
    Reply gzipChunked = gzip;
    gzipChunked.framing = Framing::Chunked;
    // Coding problems show up at Finished, not at Opened: the status was fine, so the transfer
    // opens without error in all these cases. An unknown coding ends with no_protocol_option and
    // must not leak the undecoded bytes into the output.
    const Case cases[] = {
        {"gzip", gzip, asio_error::eof, text},
        {"gzip chunked", gzipChunked, asio_error::eof, text},
        {"x-gzip", Reply::withBody(packed).header("Content-Encoding", "x-gzip"), asio_error::eof, text},
        {"unsupported coding", Reply::withBody(text).header("Content-Encoding", "br"),
         asio_error::no_protocol_option, ""},
        // The framing says the body is complete, the gzip stream is not: an
        // error, not a short success.
        {"gzip cut short",
         Reply::withBody(packed.substr(0, packed.size() / 2)).header("Content-Encoding", "gzip"),
         http::error::truncated_data, ""},
        {"damaged gzip", Reply::withBody(std::string(40000, 'x')).header("Content-Encoding", "gzip"),
         http::error::damaged_data, ""},
    };
    for (bool tls : kBothSchemes)
    {
        LoopbackServer server(testkit::ServerOptions{tls});
        for (const Case& c : cases)
        {
            SCOPED_TRACE(schemeName(tls) + " " + c.name);
            next();
            server.on("GET", "/z", c.reply);
            run(make(server.url("/z")));
            EXPECT_EQ(log.error(Event::Opened), error_code());
            EXPECT_EQ(log.error(Event::Finished), c.finished);
            // For the truncated and the damaged stream the output is deliberately not compared,
            // since part of the text may have been decoded and written before the error was found.
            // The empty decoded value in those two rows is therefore not an expectation.
            if (c.finished == asio_error::eof)
            {
                EXPECT_TRUE(output->content == c.decoded) << output->content.size();
            }
            else if (c.finished == asio_error::no_protocol_option)
            {
                EXPECT_EQ(output->content, "");
            }
        }
    }
}

// --- redirects -------------------------------------------------------------------

TEST_F(DriverTest, RedirectLimitAndRedirectedEvents)
{
    // With a limit of 1, /r1 is requested and its redirect reported and followed; /r2 is then
    // requested and its redirect reported too, but not followed. That gives two requests, two
    // Redirected events and an open with 302. A limit of -1 follows both redirects, while 0 still
    // reports the first one.
    struct Case
    {
        int maxRedirects;
        std::size_t requests;
        std::size_t redirected;
        error_code opened;
    };
    // The callback is asked before the limit is applied.
    const Case cases[] = {{-1, 3, 2, error_code()},
                          {2, 3, 2, error_code()},
                          {1, 2, 2, httpStatus(302)},
                          {0, 1, 1, httpStatus(302)}};
    LoopbackServer server;
    server.on("GET", "/r1", Reply::redirect(302, server.url("/r2")));
    server.on("GET", "/r2", Reply::redirect(302, server.url("/end")));
    server.on("GET", "/end", Reply::withBody("arrived"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.maxRedirects);
        next();
        // The server and its routes are shared by all rows, so the recorded requests have to be
        // dropped before they are counted again.
        server.clearRequests();
        settings->maxRedirects = c.maxRedirects;
        run(make(server.url("/r1")));
        EXPECT_EQ(server.requests().size(), c.requests);
        EXPECT_EQ(log.count(Event::Redirected), c.redirected);
        EXPECT_EQ(log.error(Event::Opened), c.opened);
        EXPECT_EQ(log.error(Event::Finished), asio_error::eof);
        // An open with an error code means that the chain stopped on a redirect reply, which has
        // no body to write here.
        EXPECT_EQ(output->content, c.opened ? "" : "arrived");
    }
}

// Answering no to Redirected does not abort the transfer: the redirect reply itself becomes the
// result, so the driver opens with 301 and finishes normally. Answering no to Opened has a
// different effect, tested further down, where no Finished follows.
TEST_F(DriverTest, RefusedRedirectOpensWithTheRedirectStatus)
{
    LoopbackServer server;
    server.on("GET", "/from", Reply::redirect(301, server.url("/to")));
    server.on("GET", "/to", Reply::withBody("never"));
    log.react = [](Event::Event e, const error_code&) { return e != Event::Redirected; };
    run(make(server.url("/from")));
    EXPECT_EQ(log.kinds(), (std::vector<Event::Event>{Event::Redirected, Event::Opened, Event::Finished}));
    EXPECT_EQ(log.error(Event::Opened), httpStatus(301));
    EXPECT_EQ(server.requests().size(), 1u);
}

// A 307 keeps the method, so the second request is a POST in both rows. What depends on the host
// is the sensitive part: towards another host name the four credential headers and the body are
// gone, while X-Keep still arrives and shows that the other headers are not simply thrown away.
TEST_F(DriverTest, RedirectToAnotherHostDropsCredentialsCookiesCsrfAndBody)
{
    struct Case
    {
        const char* host;
        bool secretsKept;
    };
    // 127.0.0.1 and localhost reach the same server under two host names.
    const Case cases[] = {{"127.0.0.1", true}, {"localhost", false}};
    for (bool tls : kBothSchemes)
    {
        LoopbackServer server(testkit::ServerOptions{tls});
        for (const Case& c : cases)
        {
            SCOPED_TRACE(schemeName(tls) + " to " + c.host);
            next();
            server.clearRequests();
            // Registered anew for each row because the target host is part of the Location that
            // the server sends.
            server.on("POST", "/from", Reply::redirect(307, server.url(c.host, "/to")));
            server.on("POST", "/to", Reply::withBody("landed"));
            Driver driver = make(server.url("/from"));
            driver->method(boost::beast::http::verb::post);
            http::HttpHeaders headers;
            headers.items = {{"Cookie", "sessionid=s3cr3t"},
                             {"Authorization", "Bearer t0ken"},
                             {"Proxy-Authorization", "Basic eA=="},
                             {"X-CSRFToken", "csrf"},
                             {"X-Keep", "kept"}};
            driver->SetHeaders(headers);
            driver->SetContent("password=hunter2");
            run(std::move(driver));

            ASSERT_EQ(log.error(Event::Opened), error_code());
            const std::vector<testkit::RecordedRequest> requests = server.requests();
            // Has to be fatal: the next line indexes the second request, which does not exist if
            // the redirect was not followed.
            ASSERT_EQ(requests.size(), 2u);
            const testkit::RecordedRequest& second = requests[1];
            EXPECT_EQ(second.method, "POST");
            EXPECT_EQ(second.header("X-Keep"), "kept");
            // Each name was sent once, so a count of 1 also proves that following the redirect did
            // not duplicate it.
            for (const char* name : {"Cookie", "Authorization", "Proxy-Authorization", "X-CSRFToken"})
                EXPECT_EQ(second.headerCount(name), c.secretsKept ? 1u : 0u) << name;
            EXPECT_EQ(second.body, c.secretsKept ? "password=hunter2" : "");
        }
    }
}

// Following depends on the Location header here, even though 304 is not normally a redirect; the
// owner is asked through Redirected as for any other.
TEST_F(DriverTest, NotModifiedWithLocationIsFollowed)
{
    LoopbackServer server;
    server.on("GET", "/cached", Reply::redirect(304, server.url("/fresh")));
    server.on("GET", "/fresh", Reply::withBody("fresh"));
    run(make(server.url("/cached")));
    EXPECT_EQ(log.count(Event::Redirected), 1u);
    EXPECT_EQ(log.error(Event::Opened), error_code());
    EXPECT_EQ(output->content, "fresh");
}

// With no target there is nothing to ask the owner about, so no Redirected event appears and the
// 302 is reported like an ordinary status other than 200.
TEST_F(DriverTest, RedirectWithoutLocationIsNotFollowed)
{
    LoopbackServer server;
    server.on("GET", "/nowhere", Reply::withStatus(302));
    run(make(server.url("/nowhere")));
    EXPECT_EQ(log.count(Event::Redirected), 0u);
    EXPECT_EQ(log.error(Event::Opened), httpStatus(302));
}

// The owner is asked first and the target is judged afterwards, so one Redirected event appears
// although the transfer then fails to open. The single recorded request shows that nothing further
// went to the server.
TEST_F(DriverTest, NetworkReplyNeverRedirectsToALocalFileOrAnotherScheme)
{
    testkit::TempDir dir;
    // The file really exists and is readable, so a redirect that was wrongly followed would put
    // its text into the output and not merely fail with a missing file. A file address given
    // directly by the caller is accepted, as the next test shows.
    const std::string secret = dir.file("secret.txt");
    testkit::writeFile(secret, "local secret");
    // A relative location is taken as it is, without a scheme, and fails
    // the same way.
    const std::string locations[] = {"file://" + secret, "FILE://" + secret, "ftp://127.0.0.1/x", "/login"};
    LoopbackServer server;
    for (const std::string& location : locations)
    {
        SCOPED_TRACE(location);
        next();
        server.clearRequests();
        server.on("GET", "/go", Reply::redirect(302, location));
        run(make(server.url("/go")));
        EXPECT_EQ(log.count(Event::Redirected), 1u);
        EXPECT_EQ(log.error(Event::Opened), asio_error::operation_not_supported);
        EXPECT_EQ(output->content, "");
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

// --- failures without a reply ----------------------------------------------------------

TEST_F(DriverTest, FailuresBeforeOrInsteadOfAReply)
{
    testkit::TempDir dir;
    const std::string file = dir.file("local.bin");
    testkit::writeFile(file, testkit::generatedBody(0, 40000));
    // The port was free when asked for, so nothing is expected to listen there and the connection
    // is refused at once instead of timing out.
    const std::string refused = "http://127.0.0.1:" + std::to_string(testkit::freeLoopbackPort()) + "/";
    struct Case
    {
        std::string url;
        std::vector<Event::Event> events;
        error_code opened;
        error_code finished;
        std::size_t body;
    };
    // The cause of a failed open is in Opened, and Finished then says just not_connected. The
    // malformed address is different: it fails before there is anything to open, so Finished comes
    // alone and carries the cause itself.
    const Case cases[] = {
        {"http://exa mple.test/", {Event::Finished}, error_code(), generic(errc::invalid_argument), 0},
        {"ftp://127.0.0.1/x",
         {Event::Opened, Event::Finished},
         asio_error::operation_not_supported,
         asio_error::not_connected,
         0},
        {refused,
         {Event::Opened, Event::Finished},
         asio_error::connection_refused,
         asio_error::not_connected,
         0},
        {"file://" + file, {Event::Opened, Event::Finished}, error_code(), asio_error::eof, 40000},
        {"file://" + dir.file("missing.bin"),
         {Event::Opened, Event::Finished},
         generic(errc::no_such_file_or_directory),
         asio_error::not_connected,
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        next();
        run(make(c.url));
        EXPECT_EQ(log.kinds(), c.events);
        // If no Opened was logged, the log gives an empty code, which looks the same as a
        // successful open. The comparison of the event list above is what tells the two apart.
        EXPECT_EQ(log.error(Event::Opened), c.opened);
        EXPECT_EQ(log.error(Event::Finished), c.finished);
        EXPECT_EQ(output->content.size(), c.body);
    }
}

TEST_F(DriverTest, HttpsOpensOnlyWithTheTrustedCa)
{
    LoopbackServer server(testkit::ServerOptions{true});
    server.on("GET", "/x", Reply::withBody("x"));
    // Without the test authority's certificate file the server's certificate cannot be verified,
    // while the other TLS tests run with it in place.
    settings->caFile.clear();
    run(make(server.url("/x")));
    // Only the category is compared, because the exact number inside it belongs to the TLS library
    // and may differ between its releases.
    EXPECT_EQ(log.error(Event::Opened).category(), boost::asio::error::get_ssl_category())
        << log.error(Event::Opened).message();
    EXPECT_EQ(output->content, "");
    // Verification fails during the handshake, so no request, and none of its headers, has been
    // sent by then.
    EXPECT_EQ(server.requests().size(), 0u);
}

// Covers the ways a connection can end in the middle of a body, with and without TLS. The exact
// code depends on how the connection ended, so the test insists only on a real error that is not
// end of file, the value an owner reads as a complete body.
TEST_F(DriverTest, BodyCutShortIsAnErrorNotAnEnd)
{
    struct Case
    {
        bool tls;
        Fault fault;
    };
    const Case cases[] = {{false, Fault::Truncate},
                          {true, Fault::Truncate},
                          {false, Fault::Reset},
                          {true, Fault::CloseWithoutNotify},
                          {true, Fault::Reset}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(schemeName(c.tls) + " fault " + std::to_string(int(c.fault)));
        next();
        LoopbackServer server(testkit::ServerOptions{c.tls});
        Reply reply = Reply::generated(100000);
        reply.fault = c.fault;
        // Of the 100000 bytes announced, 30000 are let through, so the header and part of the body
        // are already out when the fault strikes.
        reply.faultAfter = 30000;
        server.on("GET", "/cut", reply);
        run(make(server.url("/cut")));
        // A reset may overtake the header too.
        if (c.fault != Fault::Reset)
        {
            EXPECT_EQ(log.error(Event::Opened), error_code());
        }
        const error_code finished = log.error(Event::Finished);
        EXPECT_TRUE(finished) << finished.message();
        EXPECT_NE(finished, asio_error::eof) << finished.message();
    }
}

TEST_F(DriverTest, BytesThatCameWithAFailureAreWritten)
{
    // The body is framed by the close, which comes without close-notify:
    // the last bytes arrive together with the short read.
    LoopbackServer server(testkit::ServerOptions{true});
    Reply reply = Reply::generated(50000);
    reply.framing = Framing::Close;
    reply.fault = Fault::CloseWithoutNotify;
    // Equal to the size of the body, so not a byte is missing. The driver cannot know that,
    // because in this framing the close is the only end mark, and so it reports the short read
    // while still writing all it received.
    reply.faultAfter = 50000;
    server.on("GET", "/whole", reply);
    run(make(server.url("/whole")));
    EXPECT_TRUE(http::isSslShortRead(log.error(Event::Finished))) << log.error(Event::Finished).message();
    EXPECT_TRUE(output->content == testkit::generatedBody(0, 50000)) << output->content.size();
}

TEST_F(DriverTest, EarlyEndsFinishWithEndOfFile)
{
    struct Case
    {
        const char* name;
        boost::beast::http::verb method;
        const char* option;
        const char* value;
        std::vector<Event::Event> events;
        error_code finished;
        std::size_t minBody;
        std::size_t maxBody;
    };
    // The limit row allows a range because the read that crosses 20000 may be written whole: with
    // full reads of 16384 bytes the count goes from 16384 to 32768. The upper bound merely shows
    // that the transfer stopped before the end of the 100000 bytes.
    const Case cases[] = {
        // HEAD has no body to read: it ends with success.
        {"head",
         boost::beast::http::verb::head,
         "",
         "",
         {Event::Opened, Event::Finished},
         error_code(),
         0,
         0},
        {"stop after header",
         boost::beast::http::verb::get,
         "interruptOnHeaders",
         "true",
         {Event::Opened, Event::Finished},
         asio_error::eof,
         0,
         0},
        {"finish limit",
         boost::beast::http::verb::get,
         "interruptOnFinishRange",
         "20000",
         {Event::Opened, Event::Finished},
         asio_error::eof,
         20000,
         99999},
    };
    LoopbackServer server;
    // The wildcard lets one route answer both the HEAD row and the GET rows.
    server.on("*", "/big", Reply::generated(100000));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        next();
        Driver driver = make(server.url("/big"));
        driver->method(c.method);
        // An empty name marks a row that sets no option. The pointer is read directly, so a row
        // must not put null here.
        if (*c.option)
            driver->setOption(c.option, c.value);
        run(std::move(driver));
        EXPECT_EQ(log.kinds(), c.events);
        EXPECT_EQ(log.error(Event::Opened), error_code());
        EXPECT_EQ(log.error(Event::Finished), c.finished);
        EXPECT_GE(output->content.size(), c.minBody);
        EXPECT_LE(output->content.size(), c.maxBody);
    }
}

TEST_F(DriverTest, RefusedDiskWriteFinishesWithTheDiskError)
{
    // The device exists on Linux and refuses every write as if the disk were full; on a platform
    // without it there is no simple way to provoke the error, so the test is skipped.
    if (!std::ifstream("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    LoopbackServer server;
    server.on("GET", "/big", Reply::generated(300000));
    run(make(server.url("/big"), boost::make_shared<FileStream>("/dev/full", 0)));
    EXPECT_EQ(log.error(Event::Finished), generic(errc::io_error));
}

// An exception from the stream must not escape into the I/O thread. It is caught around the read
// handler, logged under that handler's name, and turned into a code for Finished.
TEST_F(DriverTest, OutputThatThrowsEndsWithItsOwnCode)
{
    struct ThrowingStream : OutputStream
    {
        unsigned int write(unsigned int, const char*) override { throw std::runtime_error("sink broke"); }
        void close() override {}
        void flush() override {}
    };
    // Has to exist before the driver runs, or the log line checked at the end would be missed.
    ErrorLogCapture capture;
    LoopbackServer server;
    server.on("GET", "/big", Reply::generated(300000));
    // The stream given here takes the place of the fixture's own output for this one driver.
    run(make(server.url("/big"), boost::make_shared<ThrowingStream>()));
    const error_code finished = log.error(Event::Finished);
    EXPECT_EQ(finished, http::error::handler_threw) << finished.message();
    // Callers that test for the generic condition still see it.
    EXPECT_TRUE(finished == errc::bad_address);
    EXPECT_NE(capture.text().find("HttpDownloaderImpl::handleRead: "), std::string::npos);
}

// An exception from the owner's callback is logged and treated like the answer true, so the body
// is still read to its end. Compare the next test, where a returned false ends the transfer at the
// same event.
TEST_F(DriverTest, ThrowingCallbackCountsAsYes)
{
    ErrorLogCapture capture;
    LoopbackServer server;
    server.on("GET", "/t", Reply::withBody("still read"));
    log.react = [](Event::Event e, const error_code&) -> bool
    {
        if (e == Event::Opened)
            throw std::runtime_error("owner failed");
        return true;
    };
    run(make(server.url("/t")));
    EXPECT_EQ(log.error(Event::Finished), asio_error::eof);
    EXPECT_EQ(output->content, "still read");
    EXPECT_NE(capture.text().find("HttpDownloaderImpl::doEventNotify "), std::string::npos);
}

TEST_F(DriverTest, OpenedAnsweredNoEndsSilently)
{
    LoopbackServer server;
    server.on("GET", "/n", Reply::withBody("unwanted"));
    log.react = [](Event::Event, const error_code&) { return false; };
    Driver driver = make(server.url("/n"));
    // Started by hand, because the event to wait for is Opened; no Finished will come after the
    // refusal.
    driver->Start();
    ASSERT_TRUE(log.waitFor(Event::Opened));
    // The event list is checked only after the driver has been let go, when no late Finished can
    // be added to it; checked earlier, the test could pass by being quick.
    waitReleased(driver);
    EXPECT_EQ(log.kinds(), std::vector<Event::Event>{Event::Opened});
    EXPECT_EQ(output->content, "");
}

// --- time-outs (real short timers) -------------------------------------------------

TEST_F(DriverTest, StalledServerTimesOut)
{
    // The first three rows stall before the transfer can open, the last two in the middle of the
    // body. The handshake row uses a fault of the connection and the others a fault of the reply,
    // because in the handshake no request exists yet.
    struct Case
    {
        const char* name;
        bool tls;
        bool stallHandshake;
        Fault fault;
        bool opens;
    };
    const Case cases[] = {
        {"tls handshake", true, true, Fault::None, false},
        {"no reply", false, false, Fault::StallBeforeReply, false},
        {"no reply tls", true, false, Fault::StallBeforeReply, false},
        {"mid body", false, false, Fault::Stall, true},
        {"mid body tls", true, false, Fault::Stall, true},
    };
    settings->readTimeout = 200;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // An open that must succeed (a TLS handshake included) gets all the
        // time a loaded machine may need; only the stalls under test are short.
        settings->openTimeout = c.opens ? static_cast<std::int32_t>(testkit::kDeadline.count()) : 200;
        next();
        ErrorLogCapture capture;
        LoopbackServer server(testkit::ServerOptions{c.tls});
        if (c.stallHandshake)
            server.setConnectionFault(testkit::ConnectionFault::Stall);
        Reply reply = Reply::generated(200000);
        reply.fault = c.fault;
        // Enough for two full reads of 16384 bytes with 7232 bytes left over, so the transfer is
        // well into the body when the server falls silent.
        reply.faultAfter = 40000;
        server.on("GET", "/slow", reply);

        const auto begin = std::chrono::steady_clock::now();
        run(make(server.url("/slow")));
        const auto elapsed = std::chrono::steady_clock::now() - begin;

        EXPECT_EQ(log.kinds(), (std::vector<Event::Event>{Event::Opened, Event::Finished}));
        // An empty code is false, so the negation reads as "opened without error" and can be
        // compared with the flag directly.
        EXPECT_EQ(!log.error(Event::Opened), c.opens) << log.error(Event::Opened).message();
        EXPECT_TRUE(log.error(Event::Finished));
        EXPECT_NE(log.error(Event::Finished), asio_error::eof);
        // Ended by the short time-out (its line below), not by a longer one.
        EXPECT_GE(elapsed, 200ms);
        if (c.opens)
        {
            // At least one full read must have reached the output before the stall; what had
            // arrived by then is kept although the transfer ends with an error.
            EXPECT_GE(output->content.size(), 16384u);
            EXPECT_LT(output->content.size(), 200000u);
        }
        EXPECT_NE(capture.text().find("HttpDownloaderImpl::handleTimeout: system:0"), std::string::npos)
            << capture.text();
    }
}

TEST_F(DriverTest, SteadyServerSlowerThanTheTimeOutInTotalDoesNotTimeOut)
{
    // Each piece comes well within the read time-out; the whole body takes
    // longer than it.
    settings->readTimeout = 300;
    LoopbackServer server;
    Reply reply = Reply::generated(100000);
    // 100000 bytes make 5 pieces with 4 pauses of 100 ms between them, so the body takes at least
    // 400 ms, more than the 300 ms time-out. The transfer succeeds only if the time allowed starts
    // afresh as data arrives.
    reply.pieceSize = 20000;
    reply.pieceDelay = 100ms;
    server.on("GET", "/steady", reply);
    const auto begin = std::chrono::steady_clock::now();
    run(make(server.url("/steady")));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 400ms);
    EXPECT_EQ(log.error(Event::Finished), asio_error::eof);
    EXPECT_EQ(output->content.size(), 100000u);
}

// --- pause, resume, cancel -------------------------------------------------------------

// Pauses the transfer at its first write, while the next read is under way.
class PausingStream : public CollectingStream
{
public:
    // The output is empty only until the first data is stored, so Pause is called for the first
    // write and not again. The call comes before the bytes are stored, and they are still stored:
    // pausing holds back later reads, not the write in progress.
    unsigned int write(unsigned int size, const char* data) override
    {
        if (content.empty())
            if (const auto driver = target.lock())
                driver->Pause();
        return CollectingStream::write(size, data);
    }
    // A weak pointer, because the driver is given this stream as its output; a shared pointer back
    // to it could keep both alive for good. It has to be set before the start, or the first write
    // finds no driver to pause.
    boost::weak_ptr<http::HttpDownloaderImpl> target;
};

// Leaves each test with a transfer of 200000 bytes that is already paused after its first write.
// The stream has to be in place before the driver is made and has to know the driver before the
// start. If the pause does not come, the fatal check in SetUp keeps the test body from running.
class PauseTest : public DriverTest
{
protected:
    void SetUp() override
    {
        Reply reply = Reply::generated(200000);
        server.on("GET", "/p", reply);
        pausing = boost::make_shared<PausingStream>();
        output = pausing;
        driver = make(server.url("/p"));
        pausing->target = driver;
        driver->Start();
        ASSERT_TRUE(log.waitFor(Event::Paused));
    }

    // Members are destroyed in reverse order, so the driver pointer goes first and the server it
    // talks to last.
    LoopbackServer server;
    boost::shared_ptr<PausingStream> pausing;
    Driver driver;
};

TEST_F(PauseTest, ParkedReadIsWrittenOnlyAfterResume)
{
    EXPECT_TRUE(driver->paused());
    // The read that was under way is parked: nothing of it is written yet.
    EXPECT_EQ(pausing->content.size(), 16384u);
    driver->Resume();
    ASSERT_TRUE(log.waitFor(Event::Finished));
    EXPECT_FALSE(driver->paused());
    EXPECT_EQ(log.kinds(),
              (std::vector<Event::Event>{Event::Opened, Event::Paused, Event::Resumed, Event::Finished}));
    EXPECT_EQ(log.error(Event::Finished), asio_error::eof);
    // The comparison of the full text shows that the parked read was written once and in its
    // place, neither lost at the pause nor repeated on resuming.
    EXPECT_TRUE(pausing->content == testkit::generatedBody(0, 200000));
    waitReleased(driver);
}

// Cancelling drops the parked read instead of writing it, so the output stays at the one read of
// 16384 bytes. There is no Resumed event on the way out.
TEST_F(PauseTest, CancelWhilePausedFinishesOnce)
{
    driver->Cancel();
    ASSERT_TRUE(log.waitFor(Event::Finished));
    waitReleased(driver);
    EXPECT_EQ(log.kinds(), (std::vector<Event::Event>{Event::Opened, Event::Paused, Event::Finished}));
    EXPECT_EQ(log.error(Event::Finished), asio_error::operation_aborted);
    EXPECT_EQ(pausing->content.size(), 16384u);
}

// The server stalls after 40000 of 200000 bytes, so the transfer cannot complete by itself and the
// cancel is what ends it. The count is taken after the driver has been let go, so a second
// Finished from the aborted read would be seen.
TEST_F(DriverTest, CancelEndsAReadInProgressOnce)
{
    LoopbackServer server;
    Reply reply = Reply::generated(200000);
    reply.fault = Fault::Stall;
    reply.faultAfter = 40000;
    server.on("GET", "/stall", reply);
    Driver driver = make(server.url("/stall"));
    driver->Start();
    ASSERT_TRUE(log.waitFor(Event::Opened));
    driver->Cancel();
    ASSERT_TRUE(log.waitFor(Event::Finished, 5s));
    waitReleased(driver);
    EXPECT_EQ(log.count(Event::Finished), 1u);
    EXPECT_EQ(log.error(Event::Finished), asio_error::operation_aborted);
}

// A cancel is remembered until the start. The driver then reports Finished with operation_aborted,
// without an Opened before it, and makes no connection at all.
TEST_F(DriverTest, CancelBeforeStartFinishesWithoutConnecting)
{
    LoopbackServer server;
    server.on("GET", "/x", Reply::withBody("x"));
    Driver driver = make(server.url("/x"));
    driver->Cancel();
    run(std::move(driver));
    EXPECT_EQ(log.kinds(), std::vector<Event::Event>{Event::Finished});
    EXPECT_EQ(log.error(Event::Finished), asio_error::operation_aborted);
    EXPECT_EQ(server.connectionCount(), 0u);
}

// --- TLS retries ---------------------------------------------------------------------

TEST_F(DriverTest, UnexpectedTlsRecordIsRetriedFifteenTimes)
{
    // If two connections fail, the third succeeds after two retries. If they all fail, the driver
    // gives up after the first attempt and 15 retries, which makes 16 connections, and opens with
    // the TLS error.
    struct Case
    {
        std::size_t failing;
        std::size_t connections;
        bool opens;
    };
    const Case cases[] = {{2, 3, true}, {LoopbackServer::kEveryConnection, 16, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.connections);
        next();
        ErrorLogCapture capture;
        LoopbackServer server(testkit::ServerOptions{true});
        server.on("GET", "/r", Reply::withBody("after retries"));
        server.setConnectionFault(testkit::ConnectionFault::UnexpectedTlsRecord, c.failing);
        // The last argument is the pause before a retry. At 1 ms the 15 retries of the failing row
        // take almost no time.
        run(make(server.url("/r"), output, 1ms));
        EXPECT_EQ(server.connectionCount(), c.connections);
        const error_code opened = log.error(Event::Opened);
        if (c.opens)
        {
            EXPECT_EQ(opened, error_code());
            EXPECT_EQ(output->content, "after retries");
        }
        else
        {
            EXPECT_EQ(opened.category(), boost::asio::error::get_ssl_category()) << opened.message();
        }
        std::size_t retries = 0;
        const std::string text = capture.text();
        // Counts the log lines by searching again one character past each hit. The first
        // connection is not a retry, so the result must be one less than the number of
        // connections.
        for (std::size_t at = text.find("SSL 0x140940f5 RETRY"); at != std::string::npos;
             at = text.find("SSL 0x140940f5 RETRY", at + 1))
            ++retries;
        EXPECT_EQ(retries, c.connections - 1);
    }
}

TEST(DriverRetryTest, CancelEndsAPendingTlsRetry)
{
    ErrorLogCapture capture;
    LoopbackServer server(testkit::ServerOptions{true});
    server.on("GET", "/r", Reply::withBody("never"));
    server.setConnectionFault(testkit::ConnectionFault::UnexpectedTlsRecord);
    EventLog log;
    // The I/O context runs on this thread, so the test can see when the
    // driver has nothing left to do but wait for its retry.
    boost::asio::io_context io;
    auto settings = boost::make_shared<http::HttpConnectionSettings>();
    settings->caFile = testkit::TestCertificates::instance().caFile();
    // Built directly and not through the fixture, so that it runs on the context above; the 60 s
    // at the end is the pause before a retry, long enough that the retry cannot come due during
    // the test.
    auto driver = boost::make_shared<http::HttpDownloaderImpl>(
        io, settings, server.url("/r"), boost::make_shared<CollectingStream>(),
        [&](Event::Event e, const error_code& error) { return log.onEvent(e, error); }, 60s);
    const auto begin = std::chrono::steady_clock::now();
    driver->Start();
    // Runs the driver until the server has seen its connection. The time limit keeps a failed
    // connect from looping forever.
    while (server.connectionCount() == 0 && std::chrono::steady_clock::now() - begin < testkit::kDeadline)
        io.run_one_for(10ms);
    // A result of 0 means that a whole second went by without a handler to run, which leaves the
    // pending retry as the one thing the driver is waiting for.
    while (io.run_one_for(1s) > 0)
    {
    }
    // While a retry is pending the failure is not reported to the owner, so there must be no event
    // yet, not even Opened.
    ASSERT_EQ(log.events().size(), 0u);
    driver->Cancel();
    // The minute's pause ends with the cancel: the context runs out of work
    // with the driver finished. A pause left running would still hold it
    // when the wait (half the pause, only a bound on that failure) ends.
    io.run_for(testkit::kDeadline);
    // The context counts as stopped when it ran out of work; if the time limit had ended the run
    // with the retry timer still armed, this would be false.
    EXPECT_TRUE(io.stopped());
    EXPECT_EQ(log.kinds(), std::vector<Event::Event>{Event::Finished});
    EXPECT_EQ(log.error(Event::Finished), asio_error::operation_aborted);
    EXPECT_EQ(server.connectionCount(), 1u);
    EXPECT_NE(capture.text().find("HttpDownloaderImpl::handleOpen: operation_aborted"), std::string::npos);
}

// --- bandwidth --------------------------------------------------------------------------

TEST_F(DriverTest, ThrottledTransferStaysUnderTheCap)
{
    const double cap = 1000000;
    // One and a half times the cap, so the transfer should last about 1.5 s and cross several
    // windows of 200 ms; a body that fits in one window would say little about the rate.
    const std::size_t size = 1500000;
    LoopbackServer server;
    server.on("GET", "/big", Reply::generated(size));
    settings->limiterTimeout = 20;
    const http::HttpBandwidthPtr meter = http::HttpBandwidth::create(io->ioContext(), 200);
    meter->setMaxBandwidth(cap);
    // Posted so that the meter is started, and later stopped, on the context that runs its windows
    // and not on the test's thread. The lambda copies the pointer and so keeps the meter alive
    // until it has run.
    boost::asio::post(io->ioContext(), [meter] { meter->start(); });

    Driver driver = make(server.url("/big"));
    driver->setBandwidth(meter);
    const auto begin = std::chrono::steady_clock::now();
    run(std::move(driver));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    boost::asio::post(io->ioContext(), [meter] { meter->stop(); });

    EXPECT_EQ(log.error(Event::Finished), asio_error::eof);
    EXPECT_EQ(output->content.size(), size);
    // At most one read of 16384 bytes passes each window before the meter
    // notices; the windows of 200 ms allow 5 of them a second.
    EXPECT_LE(size / seconds, cap + 5 * 16384 + cap * 0.05) << seconds << " s";
}

// The meter's windows run on a context the test runs itself: nothing is
// armed before the transfer, and the one window the transfer opened ends
// without another.
TEST_F(DriverTest, TheMeterTimesWindowsOnlyWhileItsTransferRuns)
{
    LoopbackServer server;
    server.on("GET", "/body", Reply::generated(100000));
    boost::asio::io_context windows;
    const http::HttpBandwidthPtr meter = http::HttpBandwidth::create(windows, 50);
    meter->start();
    // Starting the meter alone must not arm a timer, so there is no handler to run. Polling a
    // context without work also marks it as stopped, which the next check relies on.
    EXPECT_EQ(windows.poll(), 0u);
    EXPECT_TRUE(windows.stopped()) << "a window armed with no transfer";
    // A stopped context returns from its run functions at once, so without this the window opened
    // by the transfer would never be seen to end.
    windows.restart();

    Driver driver = make(server.url("/body"));
    driver->setBandwidth(meter);
    run(std::move(driver));
    EXPECT_EQ(output->content.size(), 100000u);
    // The driver runs on the fixture's context, so the window it armed here waits until this call.
    // Exactly one handler runs, and the context then stops for lack of work long before the
    // deadline, which proves that no second window was armed.
    EXPECT_EQ(windows.run_for(testkit::kDeadline), 1u);
    EXPECT_TRUE(windows.stopped());
    EXPECT_GT(meter->currentBandwidth(), 0);
}

// A cap of 0 lets no data through, so after opening, the transfer waits on the meter alone. The
// cancel must reach it there, where no read is under way that could be aborted.
TEST_F(DriverTest, CancelEndsAThrottleThatNeverLetsGo)
{
    LoopbackServer server;
    server.on("GET", "/big", Reply::generated(100000));
    settings->limiterTimeout = 5;
    const http::HttpBandwidthPtr meter = http::HttpBandwidth::create(io->ioContext(), 1000);
    meter->setMaxBandwidth(0);
    Driver driver = make(server.url("/big"));
    driver->setBandwidth(meter);
    driver->Start();
    ASSERT_TRUE(log.waitFor(Event::Opened));
    // The expected result is the time-out: 100 ms without a Finished shows that the throttle is
    // holding the body back.
    EXPECT_FALSE(log.waitFor(Event::Finished, 100ms));
    driver->Cancel();
    ASSERT_TRUE(log.waitFor(Event::Finished, 5s));
    waitReleased(driver);
    EXPECT_EQ(log.count(Event::Finished), 1u);
    EXPECT_EQ(log.error(Event::Finished), asio_error::operation_aborted);
    EXPECT_EQ(output->content, "");
}

// --- proxies -----------------------------------------------------------------------------

TEST_F(DriverTest, ProxySettingsReachTheConnection)
{
    LoopbackServer server;
    server.on("GET", "/via", Reply::withBody("proxied"));
    testkit::Tinyproxy tinyproxy;
    testkit::Microsocks microsocks;
    struct Case
    {
        const char* name;
        http::ProxyType type;
        // Points at one of the two daemons declared above the table, which therefore have to
        // outlive it.
        const testkit::ProxyDaemon* daemon;
        std::string password;
        bool enabled;
        error_code opened;
    };
    // The last row gives a wrong password on purpose: had the disabled proxy been used, the
    // request would have been refused, so a clean open shows that the driver went directly to the
    // server.
    const Case cases[] = {
        {"http proxy", http::ProxyType::Http, &tinyproxy, tinyproxy.password(), true, error_code()},
        // tinyproxy answers a wrong password with 401.
        {"http proxy, wrong password", http::ProxyType::Http, &tinyproxy, "wrong", true, httpStatus(401)},
        {"socks5", http::ProxyType::Socks5, &microsocks, microsocks.password(), true, error_code()},
        {"socks5, wrong password", http::ProxyType::Socks5, &microsocks, "wrong", true,
         generic(errc::permission_denied)},
        {"disabled proxy", http::ProxyType::Http, &tinyproxy, "wrong", false, error_code()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        next();
        server.clearRequests();
        http::HttpProxySettings proxy;
        proxy.type = c.type;
        proxy.address = c.daemon->address();
        proxy.port = std::to_string(c.daemon->port());
        proxy.user = c.daemon->user();
        proxy.password = c.password;
        proxy.enabled = c.enabled;
        // The driver takes its proxy from the shared settings, so this has to happen before it is
        // made and run; it also replaces the proxy of the previous row.
        settings->setProxy(proxy);
        run(make(server.url("/via")));
        EXPECT_EQ(log.error(Event::Opened), c.opened) << log.error(Event::Opened).message();
        if (!c.opened)
        {
            EXPECT_EQ(output->content, "proxied");
            EXPECT_EQ(server.requests().size(), 1u);
        }
        if (c.enabled && !c.opened)
        {
            // The proxy carried it: its log names the target's port.
            EXPECT_TRUE(c.daemon->waitForLog(std::to_string(server.port()))) << c.daemon->log();
        }
    }
}

// A proxy's refusal of the tunnel opens the transfer with its status, read
// as a site's status reads, and the driver says it failed at the proxy; the
// site answering that status through a working tunnel opens the same way,
// past the proxy. The proxy-failure judgement tells the two apart.
TEST_F(DriverTest, TunnelRefusedByTheProxyIsToldFromTheSitesStatus)
{
    // TLS is needed here because an https address is what makes the driver ask the proxy for a
    // tunnel with CONNECT.
    LoopbackServer server(testkit::ServerOptions{true});
    // A 204 to the CONNECT does not give a working tunnel and is reported as 417 instead. The last
    // row has the site itself send 417, so the error code is the same in both and the flag alone
    // tells who refused.
    const struct
    {
        const char* name;
        unsigned proxyStatus;
        unsigned siteStatus;
        error_code opened;
        bool atProxy;
    } cases[] = {
        {"proxy wants credentials", 407, 200, httpStatus(407), true},
        {"proxy answers 204", 204, 200, httpStatus(417), true},
        {"site answers 407 through the tunnel", 200, 407, httpStatus(407), false},
        {"site answers 417 through the tunnel", 200, 417, httpStatus(417), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        next();
        server.on("GET", "/x", Reply::withStatus(c.siteStatus));
        testkit::FakeConnectProxy::Options options;
        options.status = c.proxyStatus;
        testkit::FakeConnectProxy proxy(options);
        http::HttpProxySettings settingsOfProxy;
        settingsOfProxy.type = http::ProxyType::Http;
        settingsOfProxy.address = "127.0.0.1";
        settingsOfProxy.port = std::to_string(proxy.port());
        settingsOfProxy.enabled = true;
        settings->setProxy(settingsOfProxy);
        // Kept in a variable and started by hand, because the driver has to be asked after the end
        // whether it failed at the proxy.
        Driver driver = make(server.url("/x"));
        driver->Start();
        ASSERT_TRUE(log.waitFor(Event::Finished));
        const error_code opened = log.error(Event::Opened);
        EXPECT_EQ(opened, c.opened) << opened.message();
        EXPECT_EQ(driver->failedAtProxy(), c.atProxy);
        EXPECT_EQ(http::isProxyFailure(opened, driver->failedAtProxy()), c.atProxy);
        EXPECT_TRUE(proxy.waitForRequests(1));
        // One request means that the driver did not knock a second time after a refusal, nor open
        // a second tunnel for the site's reply.
        EXPECT_EQ(proxy.requests().size(), 1u);
        waitReleased(driver);
    }
}

} // namespace
} // namespace test
} // namespace velquor
