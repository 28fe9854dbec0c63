#include <velquor/testkit/LoopbackServer.h>

#include "TestClient.h"

#include <velquor/testkit/TestCertificates.h>
#include <velquor/testkit/Waiting.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http/error.hpp>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <filesystem>
#include <future>
#include <set>
#include <vector>

namespace velquor::testkit
{

void PrintTo(const HeaderField& field, std::ostream* out)
{
    *out << field.name << ": " << field.value;
}

namespace
{

using namespace std::chrono_literals;
using boost::system::error_code;
namespace asio = boost::asio;
namespace http = boost::beast::http;

Reply framed(Reply reply, Framing framing, bool gzip = false)
{
    reply.framing = framing;
    reply.gzip = gzip;
    return reply;
}

Reply faulty(Reply reply, Fault fault, std::uint64_t after = 0)
{
    reply.fault = fault;
    reply.faultAfter = after;
    return reply;
}

std::string describe(const error_code& ec)
{
    return ec ? ec.category().name() + std::string(":") + std::to_string(ec.value()) + " " + ec.message()
              : "success";
}

class ServerTest : public ::testing::TestWithParam<bool>
{
protected:
    bool tls() const { return GetParam(); }
    kit::ClientOptions client(std::chrono::milliseconds timeout = 5s) const
    {
        kit::ClientOptions options;
        options.tls = tls();
        options.timeout = timeout;
        return options;
    }
    std::vector<std::string> curlTls() const
    {
        return tls() ? std::vector<std::string>{"--cacert", TestCertificates::instance().caFile()}
                     : std::vector<std::string>{};
    }

    LoopbackServer server{ServerOptions{GetParam()}};
};

INSTANTIATE_TEST_SUITE_P(Transport, ServerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Https" : "Http"; });

TEST_P(ServerTest, AnswersEachFramingAndCodingAsScripted)
{
    const std::string text = "hello, loopback";
    const std::string big = generatedBody(0, 300000);
    Reply paced = framed(Reply::withBody(text), Framing::Chunked);
    paced.pieceSize = 4;
    paced.pieceDelay = 1ms;
    struct Case
    {
        const char* name;
        Reply reply;
        std::string expected;
    };
    const Case cases[] = {
        {"length", framed(Reply::withBody(text), Framing::ContentLength), text},
        {"empty", framed(Reply::withBody(""), Framing::ContentLength), ""},
        {"chunked", framed(Reply::withBody(big), Framing::Chunked), big},
        {"close", framed(Reply::withBody(big), Framing::Close), big},
        {"paced chunks", paced, text},
        {"generated length", Reply::generated(1000003), generatedBody(0, 1000003)},
        {"gzip length", framed(Reply::withBody(big), Framing::ContentLength, true), big},
        {"gzip chunked", framed(Reply::generated(300000), Framing::Chunked, true), big},
        {"gzip close", framed(Reply::generated(300000), Framing::Close, true), big},
        {"gzip generated length", framed(Reply::generated(200000), Framing::ContentLength, true),
         generatedBody(0, 200000)},
        // The generated gzip stream is built per pattern period: cover its edges.
        {"gzip generated whole periods", framed(Reply::generated(3 * 65521), Framing::ContentLength, true),
         generatedBody(0, 3 * 65521)},
        {"gzip generated short", framed(Reply::generated(100), Framing::Chunked, true),
         generatedBody(0, 100)},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        server.on("GET", "/mode/" + std::to_string(i), cases[i].reply);

    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto reply =
            kit::exchange(server.port(), kit::getRequest("/mode/" + std::to_string(i)), client());
        ASSERT_FALSE(reply.error) << describe(reply.error);
        EXPECT_EQ(200u, reply.status);
        const bool gzip = c.reply.gzip;
        EXPECT_EQ(gzip ? "gzip" : "", reply.header("Content-Encoding"));
        EXPECT_EQ(gzip ? kit::gunzip(reply.body) : reply.body, c.expected);
        switch (c.reply.framing)
        {
        case Framing::ContentLength:
            EXPECT_EQ(std::to_string(reply.body.size()), reply.header("Content-Length"));
            EXPECT_EQ("", reply.header("Transfer-Encoding"));
            break;
        case Framing::Chunked:
            EXPECT_EQ("chunked", reply.header("Transfer-Encoding"));
            EXPECT_EQ("", reply.header("Content-Length"));
            break;
        case Framing::Close:
            EXPECT_EQ("", reply.header("Transfer-Encoding"));
            EXPECT_EQ("", reply.header("Content-Length"));
            EXPECT_EQ("close", reply.header("Connection"));
            break;
        }
    }
}

TEST_P(ServerTest, StatusLinesHeadersAndBodylessReplies)
{
    struct Case
    {
        const char* path;
        Reply reply;
        unsigned status;
        std::string reason;
        std::string body;
    };
    const Case cases[] = {
        {"/missing", Reply::withBody("not here", 404), 404, "Not Found", "not here"},
        {"/unlisted", Reply::withBody("odd", 299), 299, "Unknown", "odd"},
        {"/cloudflare", Reply::withStatus(520), 520, "Unknown", ""},
        {"/custom",
         []
         {
             Reply r = Reply::withStatus(200);
             r.reason = "Fine Thanks";
             return r;
         }(),
         200, "Fine Thanks", ""},
        // No body goes out for these even when one is scripted.
        {"/nothing", Reply::withBody("ignored", 204), 204, "No Content", ""},
        {"/same", Reply::redirect(304, "/elsewhere"), 304, "Not Modified", ""},
    };
    for (const auto& c : cases)
        server.on("GET", c.path, c.reply);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        const auto reply = kit::exchange(server.port(), kit::getRequest(c.path), client());
        ASSERT_FALSE(reply.error) << describe(reply.error);
        EXPECT_EQ(c.status, reply.status);
        EXPECT_EQ(c.reason, reply.reason);
        EXPECT_EQ(c.body, reply.body);
    }
    const auto notModified = kit::exchange(server.port(), kit::getRequest("/same"), client());
    EXPECT_EQ("/elsewhere", notModified.header("Location"));
    EXPECT_EQ("", notModified.header("Content-Length"));

    // Scripted headers go first, in order, and replace the ones the server would add.
    server.on("GET", "/headers",
              Reply::withBody("abc")
                  .header("Set-Cookie", "a=1")
                  .header("Set-Cookie", "b=2")
                  .header("Content-Length", "3"));
    const auto headers = kit::exchange(server.port(), kit::getRequest("/headers"), client());
    ASSERT_FALSE(headers.error) << describe(headers.error);
    ASSERT_GE(headers.headers.size(), 3u);
    EXPECT_EQ((HeaderField{"Set-Cookie", "a=1"}), headers.headers[0]);
    EXPECT_EQ((HeaderField{"Set-Cookie", "b=2"}), headers.headers[1]);
    EXPECT_EQ((HeaderField{"Content-Length", "3"}), headers.headers[2]);
    EXPECT_EQ("abc", headers.body);

    server.on("*", "/sized", framed(Reply::generated(5000), Framing::ContentLength, true));
    kit::ClientOptions head = client();
    head.head = true;
    const auto headReply = kit::exchange(server.port(), kit::getRequest("/sized", "HEAD"), head);
    ASSERT_FALSE(headReply.error) << describe(headReply.error);
    const auto getReply = kit::exchange(server.port(), kit::getRequest("/sized"), client());
    EXPECT_EQ(std::to_string(getReply.body.size()), headReply.header("Content-Length"));
    EXPECT_EQ("", headReply.body);
}

TEST_P(ServerTest, FaultModesMisbehaveAsScripted)
{
    const error_code none;
    const error_code timedOut = asio::error::timed_out;
    const error_code reset = asio::error::connection_reset;
    const error_code partial = http::error::partial_message;
    const error_code truncated = asio::ssl::error::stream_truncated;
    const error_code headerLimit = http::error::header_limit;
    const std::string body(10000, 'b');
    Reply padded = Reply::withBody("x");
    padded.headerPadding = 20000;
    constexpr auto kWhole = std::numeric_limits<std::uint64_t>::max();

    struct Case
    {
        const char* name;
        Reply reply;
        std::chrono::milliseconds timeout;
        error_code plain;
        error_code secure;
        bool header;
        std::size_t bodyBytes;
        bool bodyExact; // false: at most bodyBytes (a reset may drop bytes in flight)
    };
    // A stall ends only at the client's time-out, which also has to cover a
    // TLS handshake on a loaded machine before the header arrives.
    constexpr auto kStall = 2s;
    const Case cases[] = {
        {"stall before reply", faulty(Reply::withBody(body), Fault::StallBeforeReply), kStall, timedOut,
         timedOut, false, 0, true},
        {"reset before reply", faulty(Reply::withBody(body), Fault::ResetBeforeReply), 5s, reset, reset,
         false, 0, true},
        {"stall mid-body", faulty(Reply::withBody(body), Fault::Stall, 1000), kStall, timedOut, timedOut,
         true, 1000, true},
        {"reset mid-body", faulty(Reply::withBody(body), Fault::Reset, 1000), 5s, reset, reset, false, 1000,
         false},
        {"truncated", faulty(Reply::withBody(body), Fault::Truncate, 1000), 5s, partial, partial, true, 1000,
         true},
        {"truncated chunks", faulty(framed(Reply::withBody(body), Framing::Chunked), Fault::Truncate, 1000),
         5s, partial, partial, true, 1000, true},
        {"no close_notify mid-body", faulty(Reply::withBody(body), Fault::CloseWithoutNotify, 1000), 5s,
         partial, truncated, true, 1000, true},
        {"no close_notify after a declared length",
         faulty(Reply::withBody(body), Fault::CloseWithoutNotify, kWhole), 5s, none, none, true, body.size(),
         true},
        {"no close_notify ending a close-delimited body",
         faulty(framed(Reply::withBody(body), Framing::Close), Fault::CloseWithoutNotify, kWhole), 5s, none,
         truncated, true, body.size(), true},
        {"oversized header", padded, 5s, headerLimit, headerLimit, false, 0, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        server.on("GET", "/fault/" + std::to_string(i), cases[i].reply);

    // All at once: the stalls' time-outs run out side by side.
    std::vector<std::future<kit::ClientReply>> replies;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        replies.push_back(std::async(std::launch::async,
                                     [this, i, timeout = cases[i].timeout] {
                                         return kit::exchange(server.port(),
                                                              kit::getRequest("/fault/" + std::to_string(i)),
                                                              client(timeout));
                                     }));
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto reply = replies[i].get();
        const error_code& expected = tls() ? c.secure : c.plain;
        EXPECT_EQ(expected, reply.error) << describe(reply.error);
        if (c.header)
        {
            EXPECT_TRUE(reply.headerComplete);
        }
        if (c.bodyExact)
            EXPECT_EQ(c.bodyBytes, reply.body.size());
        else
            EXPECT_LE(reply.body.size(), c.bodyBytes);
    }

    // A big enough header limit reads the padded header.
    kit::ClientOptions roomy = client();
    roomy.headerLimit = 64 * 1024;
    const auto reply = kit::exchange(
        server.port(), kit::getRequest("/fault/" + std::to_string(std::size(cases) - 1)), roomy);
    ASSERT_FALSE(reply.error) << describe(reply.error);
    EXPECT_EQ(20000u, reply.header("X-Padding").size());
}

TEST_P(ServerTest, DelaysTheReply)
{
    Reply slow = Reply::withBody("late");
    slow.delay = 200ms;
    server.on("GET", "/slow", slow);
    const auto start = std::chrono::steady_clock::now();
    const auto reply = kit::exchange(server.port(), kit::getRequest("/slow"), client());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_FALSE(reply.error) << describe(reply.error);
    EXPECT_EQ("late", reply.body);
}

// The server's end of a connection, found among this process's descriptors
// by its two ports; -1 when there is none.
int serverEnd(std::uint16_t serverPort, std::uint16_t clientPort)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 &&
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 &&
            local.sin_family == AF_INET && ntohs(local.sin_port) == serverPort &&
            ntohs(peer.sin_port) == clientPort)
            return fd;
    }
    return -1;
}

TEST_P(ServerTest, SendsEachWriteAtOnce)
{
    // A header and its body go out in two writes; held back by Nagle's
    // algorithm, every reply on a kept-alive connection waited ~40 ms.
    asio::io_context context;
    asio::ip::tcp::socket client(context);
    client.connect({asio::ip::make_address_v4("127.0.0.1"), server.port()});
    ASSERT_TRUE(eventually([&] { return server.connectionCount() == 1; }));
    const int fd = serverEnd(server.port(), client.local_endpoint().port());
    ASSERT_GE(fd, 0);
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    ASSERT_EQ(0, ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size));
    EXPECT_NE(0, noDelay);
}

TEST_P(ServerTest, ConnectionFaultsHitTheNextConnectionsOnly)
{
    server.on("GET", "/", Reply::withBody("fine"));
    const std::set<error_code> resets{asio::error::connection_reset, asio::error::broken_pipe};
    const std::set<error_code> closes{http::error::end_of_stream, asio::error::eof,
                                      asio::ssl::error::stream_truncated};
    struct Case
    {
        ConnectionFault fault;
        std::set<error_code> errors;
    };
    const Case cases[] = {
        {ConnectionFault::Stall, {asio::error::timed_out}},
        {ConnectionFault::Reset, resets},
        {ConnectionFault::Close, closes},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.fault));
        server.setConnectionFault(c.fault, 2);
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            const auto reply = kit::exchange(server.port(), kit::getRequest("/"), client(300ms));
            EXPECT_EQ(1u, c.errors.count(reply.error)) << describe(reply.error);
        }
        const auto reply = kit::exchange(server.port(), kit::getRequest("/"), client());
        EXPECT_FALSE(reply.error) << describe(reply.error);
        EXPECT_EQ("fine", reply.body);
    }
    EXPECT_EQ(9u, server.connectionCount());
    EXPECT_EQ(3u, server.requests().size()) << "faulty connections record no request";
}

TEST_P(ServerTest, RecordsEveryRequestAsSent)
{
    server.on("POST", "/submit", Reply::withBody("got it"));
    const std::string request = "POST /submit?x=1&y=2 HTTP/1.1\r\n"
                                "Host: 127.0.0.1:" +
                                std::to_string(server.port()) +
                                "\r\n"
                                "X-Dup: one\r\n"
                                "Cookie: a=1; b=two\r\n"
                                "x-dup: two\r\n"
                                "Cookie: c=3\r\n"
                                "Content-Length: 11\r\n"
                                "Connection: close\r\n"
                                "\r\n"
                                "hello world";
    const auto reply = kit::exchange(server.port(), request, client());
    ASSERT_FALSE(reply.error) << describe(reply.error);
    EXPECT_EQ("got it", reply.body);

    const RecordedRequest r = server.lastRequest();
    EXPECT_EQ("POST", r.method);
    EXPECT_EQ("/submit?x=1&y=2", r.target);
    EXPECT_EQ("/submit", r.path());
    EXPECT_EQ("x=1&y=2", r.query());
    EXPECT_EQ(11u, r.version);
    const HeaderFields expectedHeaders{{"Host", "127.0.0.1:" + std::to_string(server.port())},
                                       {"X-Dup", "one"},
                                       {"Cookie", "a=1; b=two"},
                                       {"x-dup", "two"},
                                       {"Cookie", "c=3"},
                                       {"Content-Length", "11"},
                                       {"Connection", "close"}};
    EXPECT_EQ(expectedHeaders, r.headers);
    EXPECT_EQ(2u, r.headerCount("X-DUP"));
    EXPECT_EQ("one", r.header("x-dup"));
    EXPECT_EQ((HeaderFields{{"a", "1"}, {"b", "two"}, {"c", "3"}}), r.cookies);
    EXPECT_EQ("hello world", r.body);

    // An absolute target (what an HTTP proxy gets) is routed by its path.
    server.on("GET", "/abs/path", Reply::withBody("absolute"));
    const std::string absolute = server.url("/abs/path?q=1");
    const auto viaAbsolute = kit::exchange(server.port(), kit::getRequest(absolute), client());
    EXPECT_EQ("absolute", viaAbsolute.body);
    EXPECT_EQ(absolute, server.lastRequest().target);

    // HTTP/1.0 without keep-alive: the reply ends with the connection.
    const auto old = kit::exchange(server.port(), "GET /abs/path HTTP/1.0\r\n\r\n", client());
    EXPECT_FALSE(old.error) << describe(old.error);
    EXPECT_EQ("absolute", old.body);
    EXPECT_EQ(10u, server.lastRequest().version);
}

TEST_P(ServerTest, KeepsConnectionsAliveAndNumbersThem)
{
    server.on("GET", "/k/*", [](const RecordedRequest& r) { return Reply::withBody(r.path()); });
    auto args = curlTls();
    args.insert(args.end(), {server.url("/k/1"), server.url("/k/2")});
    const auto first = kit::curl(args);
    ASSERT_EQ(0, first.exitCode) << first.err;
    EXPECT_EQ("/k/1/k/2", first.out);
    args = curlTls();
    args.push_back(server.url("/k/3"));
    const auto second = kit::curl(args);
    ASSERT_EQ(0, second.exitCode) << second.err;

    const auto requests = server.requests();
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ(1u, requests[0].connection);
    EXPECT_EQ(1u, requests[1].connection) << "curl reuses a kept-alive connection";
    EXPECT_EQ(2u, requests[2].connection);
    EXPECT_EQ(2u, server.connectionCount());
}

TEST_P(ServerTest, HandlersDriveRedirectChainsCookiesAndLargeUploads)
{
    server.on("GET", "/start", Reply::redirect(302, "/middle").header("Set-Cookie", "session=s1; Path=/"));
    server.on("GET", "/middle",
              [this](const RecordedRequest&) { return Reply::redirect(301, server.url("/end")); });
    server.on("GET", "/end",
              [](const RecordedRequest& r) { return Reply::withBody("landed with " + r.header("Cookie")); });
    auto args = curlTls();
    args.insert(args.end(), {"-L", "-b", "", server.url("/start")});
    const auto followed = kit::curl(args);
    ASSERT_EQ(0, followed.exitCode) << followed.err;
    EXPECT_EQ("landed with session=s1", followed.out);
    ASSERT_EQ(3u, server.requests().size());

    // Expect: 100-continue is answered before the body is read.
    server.on("POST", "/upload",
              [](const RecordedRequest& r) { return Reply::withBody(std::to_string(r.body.size())); });
    const std::string upload = generatedBody(0, 2 * 1024 * 1024);
    TempDir dir;
    writeFile(dir.file("upload.bin"), upload);
    args = curlTls();
    args.insert(args.end(), {"-H", "Expect: 100-continue", "--data-binary", "@" + dir.file("upload.bin"),
                             server.url("/upload")});
    const auto posted = kit::curl(args);
    ASSERT_EQ(0, posted.exitCode) << posted.err;
    EXPECT_EQ(std::to_string(upload.size()), posted.out);
    EXPECT_TRUE(server.lastRequest().body == upload);
    EXPECT_EQ("100-continue", server.lastRequest().header("Expect"));
}

TEST_P(ServerTest, RoutesByMethodAndPathLaterRoutesWin)
{
    server.on("*", "/r/*", Reply::withBody("any"));
    server.on("GET", "/r/exact", Reply::withBody("get exact"));
    server.on("GET", "/r/thrower", [](const RecordedRequest&) -> Reply { throw std::runtime_error("boom"); });
    struct Case
    {
        const char* method;
        const char* path;
        unsigned status;
        const char* body;
    };
    const Case cases[] = {
        {"GET", "/r/exact", 200, "get exact"},
        {"PUT", "/r/exact", 200, "any"},
        {"GET", "/r/other/deep", 200, "any"},
        {"GET", "/r", 404, "no route for GET /r\n"},
        {"GET", "/r/thrower", 500, "handler failed: boom\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const auto reply = kit::exchange(server.port(),
                                         std::string(c.method) + " " + c.path +
                                             " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n",
                                         client());
        ASSERT_FALSE(reply.error) << describe(reply.error);
        EXPECT_EQ(c.status, reply.status);
        EXPECT_EQ(c.body, reply.body);
    }
}

TEST_P(ServerTest, StopClosesStalledConnectionsAndRefusesNewOnes)
{
    server.on("GET", "/", faulty(Reply::withBody("never"), Fault::StallBeforeReply));
    auto pending = std::async(std::launch::async, [&]
                              { return kit::exchange(server.port(), kit::getRequest("/"), client(20s)); });
    ASSERT_TRUE(server.waitForRequests(1));
    server.stop();
    const auto stalled = pending.get();
    EXPECT_TRUE(stalled.error);
    EXPECT_NE(error_code(asio::error::timed_out), stalled.error);
    const auto refused = kit::exchange(server.port(), kit::getRequest("/"), client());
    EXPECT_EQ(error_code(asio::error::connection_refused), refused.error) << describe(refused.error);
}

TEST(TlsServer, UnexpectedTlsRecordFailsTheHandshakeAsOpenSslReportsIt)
{
    LoopbackServer server(ServerOptions{true});
    server.on("GET", "/", Reply::withBody("fine"));
    server.setConnectionFault(ConnectionFault::UnexpectedTlsRecord, 1);
    kit::ClientOptions tls;
    tls.tls = true;
    const auto failed = kit::exchange(server.port(), kit::getRequest("/"), tls);
    ASSERT_EQ(&asio::error::get_ssl_category(), &failed.error.category()) << describe(failed.error);
    EXPECT_EQ(ERR_LIB_SSL, ERR_GET_LIB(static_cast<unsigned long>(failed.error.value())));
    EXPECT_EQ(SSL_R_UNEXPECTED_RECORD, ERR_GET_REASON(static_cast<unsigned long>(failed.error.value())));
    const auto next = kit::exchange(server.port(), kit::getRequest("/"), tls);
    EXPECT_FALSE(next.error) << describe(next.error);
    EXPECT_EQ("fine", next.body);
}

TEST(RangeReply, AnswersSingleRangesLikeAServer)
{
    const std::string body = "0123456789";
    struct Case
    {
        const char* range;
        unsigned status;
        const char* content;
        const char* contentRange;
    };
    const Case cases[] = {
        {"", 200, "0123456789", ""},
        {"bytes=2-5", 206, "2345", "bytes 2-5/10"},
        {"bytes=7-", 206, "789", "bytes 7-9/10"},
        {"bytes=-3", 206, "789", "bytes 7-9/10"},
        {"bytes=-30", 206, "0123456789", "bytes 0-9/10"},
        {"bytes=5-100", 206, "56789", "bytes 5-9/10"},
        {"bytes=10-", 416, "", "bytes */10"},
        {"bytes=-0", 416, "", "bytes */10"},
        // Unreadable or multiple ranges are ignored: the whole body.
        {"bytes=5-2", 200, "0123456789", ""},
        {"items=1-2", 200, "0123456789", ""},
        {"bytes=1-2,4-5", 200, "0123456789", ""},
        {"bytes=a-", 200, "0123456789", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.range);
        RecordedRequest request;
        if (*c.range)
            request.headers.push_back({"Range", c.range});
        const Reply reply = rangeReply(body, request);
        EXPECT_EQ(c.status, reply.status);
        EXPECT_EQ(c.content, reply.body);
        std::string contentRange;
        for (const auto& h : reply.headers)
            if (h.name == "Content-Range")
                contentRange = h.value;
        EXPECT_EQ(c.contentRange, contentRange);
    }
}

TEST(GeneratedBody, SlicesAgreeAcrossTheWholeBody)
{
    const std::string whole = generatedBody(0, 200000);
    for (std::uint64_t offset : {0ull, 1ull, 65520ull, 65521ull, 131000ull})
    {
        SCOPED_TRACE(offset);
        EXPECT_EQ(whole.substr(offset, 5000), generatedBody(offset, 5000));
    }
    EXPECT_EQ(whole, kit::gunzip(gzipCompress(whole)));
    EXPECT_LT(gzipCompress(whole).size(), whole.size() / 2) << "text-like, so gzip has something to do";
}

} // namespace
} // namespace velquor::testkit
