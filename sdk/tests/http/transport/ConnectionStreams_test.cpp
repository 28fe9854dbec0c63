/*
 * Drives single connection streams and the request builder directly, without the downloader above
 * them, and checks what goes out, in which steps a body comes in and which error a failure gives.
 * The building tests call buildRequest on an exchange that is never opened. The network tests fill
 * the options, open a stream against a loopback server or through a proxy, run the io context and
 * read to the end, then compare with what the peer recorded. A full buffer reports need_buffer and
 * a finished body eof, and local files are held to the same shape.
 */
#include <memory>
#include <string>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http/error.hpp>
#include <gtest/gtest.h>

#include <velquor/http/HttpErrors.h>
#include <velquor/http/HttpUtils.h>
#include <velquor/http/ProxyFailure.h>
#include <velquor/testkit/FakeProxies.h>
#include <velquor/testkit/ProxyDaemons.h>
#include <velquor/testkit/TestUtils.h>

#include "StreamTestSupport.h"
#include "http/details/FileStream.h"
#include "http/details/HttpExchange.h"

namespace velquor
{
namespace test
{
namespace
{

namespace asio = boost::asio;
namespace beast_http = boost::beast::http;
using boost::system::error_code;
using http::RequestOptions;
using testkit::Framing;
using testkit::HeaderField;
using testkit::HeaderFields;
using testkit::LoopbackServer;
using testkit::Reply;

// Not a failure: the read filled its buffer and the body goes on, so the caller has to read again.
const error_code kNeedBuffer = beast_http::error::need_buffer;
// The end of a complete body. It can come together with the last bytes, so a step with this error
// may still carry data.
const error_code kEof = asio::error::eof;

std::string portText(std::uint16_t port)
{
    return std::to_string(port);
}

// The OpenSSL reason of a TLS error, 0 for errors of other categories.
int tlsReason(const error_code& error)
{
    // Error values mean something only within their category. Unpacking, say, a system error
    // number as an OpenSSL code would give an arbitrary reason.
    if (error.category() != asio::error::get_ssl_category())
        return 0;
    // OpenSSL packs library and reason into one unsigned long, while error_code stores an int; the
    // cast restores the type the macro works on.
    return ERR_GET_REASON(static_cast<unsigned long>(error.value()));
}

// --- request building ------------------------------------------------------------

struct RequestCase
{
    // The trailing parameters have defaults, so a row spells out body, form and default port only
    // when it differs from a bodiless request in origin form on a port 80 scheme.
    RequestCase(const char* what, std::function<void(RequestOptions&)> setup, std::string port,
                std::string target, std::string startLine, HeaderFields fields, std::string body = "",
                bool originForm = true, unsigned defaultPort = 80)
        : what(what), setup(std::move(setup)), port(std::move(port)), target(std::move(target)),
          startLine(std::move(startLine)), fields(std::move(fields)), body(std::move(body)),
          originForm(originForm), defaultPort(defaultPort)
    {
    }

    const char* what;
    // Runs on empty options before the exchange is built from them.
    std::function<void(RequestOptions&)> setup;
    // Text, because a service name such as "http" is accepted as well as a number.
    std::string port;
    // May be empty, which the start line has to turn into "/".
    std::string target;
    std::string startLine;
    // Compared as a whole, so order, spelling and repeated names count.
    HeaderFields fields;
    std::string body;
    // False stands for a request that a plain proxy receives. Only then may the proxy credentials
    // go into it.
    bool originForm;
    // The port that the Host header leaves out: 80 is dropped when this is 80 but written out when
    // it is 443.
    unsigned defaultPort;
};

// Copies names and values out of the message, whose accessors return views into it, and keeps the
// message's own order and duplicates.
HeaderFields fieldsOf(const http::detail::Request& request)
{
    HeaderFields fields;
    for (const auto& field : request)
        fields.push_back({std::string(field.name_string()), std::string(field.value())});
    return fields;
}

// Each row sets options, builds one request without a network and compares the start line, the
// exact header list and the body.
TEST(RequestBuildingTest, StartLineHeadersAndBody)
{
    const HeaderField accept{"Accept", "*/*"};
    const HeaderField encoding{"Accept-Encoding", "gzip, deflate"};
    // Keeps only the pointer it is given, which is enough for the string literals passed below.
    const auto host = [](const char* name)
    { return [name](RequestOptions& o) { o.options().put("host", name); }; };
    // With a null pointer only the method is set. That is the empty POST, which must still
    // announce Content-Length 0, whereas a GET without a body announces nothing.
    const auto post = [](const char* content)
    {
        return [content](RequestOptions& o)
        {
            o.setOption("method", beast_http::verb::post);
            if (content)
                o.setOption("content", content);
        };
    };
    // Used by two rows that differ only in originForm: the credentials appear in the form meant
    // for the proxy and stay out of the one meant for the origin.
    const auto proxyUser = [](RequestOptions& o)
    {
        o.setOption("proxy", true);
        o.setOption("proxy.user", "kit");
        o.setOption("proxy.password", "secret");
    };
    // The first rows pin down the Host header. The port is left out only when it equals the
    // scheme's default, "http" counts as 80, an IPv6 literal gets brackets, and without a host
    // option there is no Host at all.
    const RequestCase cases[] = {
        {"port other than the scheme's",
         host("example.test"),
         "8080",
         "/p?q=1",
         "GET /p?q=1 HTTP/1.1",
         {{"Host", "example.test:8080"}, accept, encoding}},
        {"default port",
         host("example.test"),
         "80",
         "/",
         "GET / HTTP/1.1",
         {{"Host", "example.test"}, accept, encoding}},
        {"service name",
         host("example.test"),
         "http",
         "/",
         "GET / HTTP/1.1",
         {{"Host", "example.test"}, accept, encoding}},
        {"https default port",
         host("example.test"),
         "443",
         "/",
         "GET / HTTP/1.1",
         {{"Host", "example.test"}, accept, encoding},
         "",
         true,
         443},
        {"https on port 80",
         host("example.test"),
         "80",
         "/",
         "GET / HTTP/1.1",
         {{"Host", "example.test:80"}, accept, encoding},
         "",
         true,
         443},
        {"IPv6 literal",
         host("::1"),
         "8080",
         "/",
         "GET / HTTP/1.1",
         {{"Host", "[::1]:8080"}, accept, encoding}},
        {"no host option", [](RequestOptions&) {}, "8080", "", "GET / HTTP/1.1", {accept, encoding}},
        {"HTTP/1.0 keep-alive",
         [](RequestOptions& o)
         {
             // The version is major times ten plus minor, so 10 is HTTP/1.0. That version closes
             // by default, which is why keep-alive has to be written out here and not for 1.1.
             o.setOption("version", 10u);
             o.setOption("keep_alive", true);
         },
         "80",
         "/",
         "GET / HTTP/1.0",
         {{"Connection", "keep-alive"}, accept, encoding}},
        {"no keep-alive",
         [&](RequestOptions& o)
         {
             // Builds on the host setter and adds one option. The capture by reference holds
             // because the rows are run inside this same function.
             host("h")(o);
             o.setOption("keep_alive", false);
         },
         "80",
         "/",
         "GET / HTTP/1.1",
         {{"Connection", "close"}, {"Host", "h"}, accept, encoding}},
        // The message layer puts a repeated name after its first use.
        {"additional headers in order, defaults kept out",
         [](RequestOptions& o)
         {
             o.addHeader("Cookie", "a=1");
             o.addHeader("Accept", "text/html");
             o.addHeader("Cookie", "b=2");
             o.addHeader("Accept-Encoding", "identity");
         },
         "80",
         "/",
         "GET / HTTP/1.1",
         {{"Cookie", "a=1"}, {"Cookie", "b=2"}, {"Accept", "text/html"}, {"Accept-Encoding", "identity"}}},
        {"credentials for a plain proxy",
         proxyUser,
         "80",
         "/",
         "GET / HTTP/1.1",
         {{"Proxy-Authorization", "Basic a2l0OnNlY3JldA=="}, accept, encoding},
         "",
         false},
        {"no credentials to the origin", proxyUser, "80", "/", "GET / HTTP/1.1", {accept, encoding}},
        {"body with its type last",
         [&](RequestOptions& o)
         {
             // The content_type option wins over a Content-Type added as a header: text/plain
             // disappears, and the option's value comes after the other headers, just before the
             // length.
             post("a=b")(o);
             o.addHeader("Content-Type", "text/plain");
             o.addHeader("X-After", "1");
             o.setOption("content_type", "application/x-www-form-urlencoded");
         },
         "80",
         "/form",
         "POST /form HTTP/1.1",
         {{"X-After", "1"},
          accept,
          encoding,
          {"Content-Type", "application/x-www-form-urlencoded"},
          {"Content-Length", "3"}},
         "a=b"},
        {"type without body is ignored",
         [](RequestOptions& o) { o.setOption("content_type", "text/plain"); },
         "80",
         "/",
         "GET / HTTP/1.1",
         {accept, encoding}},
        {"empty POST",
         post(nullptr),
         "80",
         "/",
         "POST / HTTP/1.1",
         {accept, encoding, {"Content-Length", "0"}}},
        {"HEAD",
         [](RequestOptions& o) { o.setOption("method", beast_http::verb::head); },
         "80",
         "/",
         "HEAD / HTTP/1.1",
         {accept, encoding}},
    };
    // Needed to construct the exchanges but never run, since nothing here touches a socket.
    asio::io_context io;
    for (const RequestCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // New for each row, so no option leaks into the next one. It is declared before the
        // request because the body in the request points into it.
        RequestOptions options;
        c.setup(options);
        http::detail::HttpExchange exchange(io, options, c.defaultPort);
        // Port and form are set by hand, as no open takes place here that could settle them.
        exchange.port = c.port;
        exchange.originForm = c.originForm;
        http::detail::Request request;
        exchange.buildRequest(request, c.target);
        // The version is taken apart again: 11 gives 11 / 10 = 1 and 11 % 10 = 1, hence
        // "HTTP/1.1".
        EXPECT_EQ(std::string(request.method_string()) + " " + std::string(request.target()) + " HTTP/" +
                      std::to_string(request.version() / 10) + "." + std::to_string(request.version() % 10),
                  c.startLine);
        EXPECT_EQ(fieldsOf(request), c.fields);
        // The body is a pointer with a size, not a terminated string, so both are needed for the
        // copy.
        EXPECT_EQ(std::string(request.body().data(), request.body().size()), c.body);
    }
}

// Large contents are sent from where the caller stored them.
TEST(RequestBuildingTest, BodyIsNotCopied)
{
    asio::io_context io;
    RequestOptions options;
    options.setOption("content", std::string(100000, 'x'));
    http::detail::HttpExchange exchange(io, options, 80);
    http::detail::Request request;
    exchange.buildRequest(request, "/");
    // Equal addresses mean that the request borrows the string inside the options. The options
    // must therefore outlive the request, and the content must not be changed while it is being
    // sent.
    EXPECT_EQ(request.body().data(), options.options().get_child("content").data().data());
}

TEST(RequestBuildingTest, UnknownMethodNumberIsRefused)
{
    asio::io_context io;
    // 0 is Beast's value for an unknown verb and 9999 lies beyond its list. Both are refused by an
    // exception while the request is built, before there is anything to send.
    for (const char* method : {"0", "9999"})
    {
        SCOPED_TRACE(method);
        RequestOptions options;
        options.setOption("method", method);
        http::detail::HttpExchange exchange(io, options, 80);
        http::detail::Request request;
        EXPECT_THROW(exchange.buildRequest(request, "/"), std::invalid_argument);
    }
}

// --- exchanges with a loopback server -------------------------------------------

class ExchangeTest : public StreamTest, public ::testing::WithParamInterface<bool>
{
protected:
    bool tls() const { return GetParam(); }
    // Takes the parameter directly, so the server speaks the scheme under test. It is built anew
    // for each test, which starts its counts at zero and keeps faults from carrying over.
    LoopbackServer server{testkit::ServerOptions{GetParam()}};
};

// Runs each ExchangeTest twice, once plain and once with TLS. The scheme becomes part of the
// test's name, so schemeName has to return text that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Schemes, ExchangeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return schemeName(info.param); });

TEST_P(ExchangeTest, GetReadsHeaderAndBody)
{
    // X-A appears twice with another header in between, to show that repeats are neither merged
    // nor reordered.
    server.on("GET", "/hello",
              Reply::withBody("hello").header("X-A", "1").header("X-B", "2").header("X-A", "3"));
    // The rule is registered for the path alone; the query is not part of the match but must reach
    // the server in the target.
    Stream stream = openAt(server, "/hello?x=1");
    EXPECT_TRUE(stream->headerDone());
    EXPECT_EQ(stream->status(), 200u);
    std::vector<std::string> repeated;
    for (const http::HttpHeader& field : stream->responseHeaders().items)
    {
        if (field.name == "X-A")
            repeated.push_back(field.value);
    }
    EXPECT_EQ(repeated, (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(stream->responseHeaders().GetHeader("X-B"), "2");
    EXPECT_EQ(stream->responseHeaders().GetHeader("Content-Length"), "5");

    const ReadResult body = readAll(*stream);
    EXPECT_EQ(body.body, "hello");
    // Five bytes fit into one read, which delivers the data and the end of file together.
    ASSERT_EQ(body.steps.size(), 1u);
    EXPECT_EQ(body.steps[0].error, kEof);
    // Once complete, every further read gives end of file and nothing.
    const ReadResult after = readAll(*stream);
    ASSERT_EQ(after.steps.size(), 1u);
    EXPECT_EQ(after.steps[0].error, kEof);
    EXPECT_EQ(after.steps[0].bytes, 0u);

    const testkit::RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/hello?x=1");
    // An exact list: a keep-alive HTTP/1.1 request has no Connection header, and Host names the
    // port because it is not the scheme's default.
    EXPECT_EQ(request.headers, (HeaderFields{{"Host", "127.0.0.1:" + portText(server.port())},
                                             {"Accept", "*/*"},
                                             {"Accept-Encoding", "gzip, deflate"}}));
}

TEST_P(ExchangeTest, PostSendsTheBody)
{
    server.on("POST", "/upload", Reply::withStatus(201));
    options.setOption("method", beast_http::verb::post);
    options.setOption("content", "name=value&x=%20");
    options.setOption("content_type", "application/x-www-form-urlencoded");
    options.addHeader("Cookie", "a=1");
    Stream stream = openAt(server, "/upload");
    EXPECT_EQ(stream->status(), 201u);
    const testkit::RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    // The content goes out byte for byte; the %20 in it is neither decoded nor encoded again.
    EXPECT_EQ(request.body, "name=value&x=%20");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    // "name=value" is 10 bytes, "&x=" 3 and "%20" 3, which makes 16.
    EXPECT_EQ(request.header("Content-Length"), "16");
    EXPECT_EQ(request.header("Cookie"), "a=1");
}

// The same sizes go through each framing, and the reader has to see the same steps whatever the
// framing.
TEST_P(ExchangeTest, BodyFramingsAndSizes)
{
    const Framing framings[] = {Framing::ContentLength, Framing::Chunked, Framing::Close};
    // Nothing, less than one buffer, exactly two buffers of 16384, and two buffers with a
    // remainder of 7232.
    const std::uint64_t sizes[] = {0, 5, 2 * 16384, 40000};
    for (const Framing framing : framings)
    {
        for (const std::uint64_t size : sizes)
        {
            SCOPED_TRACE("framing " + std::to_string(int(framing)) + ", size " + std::to_string(size));
            Reply reply = Reply::generated(size);
            if (size == 0)
                reply = Reply::withBody("");
            reply.framing = framing;
            // Does not divide 16384, so the server's pieces and the client's reads fall out of
            // step and a full buffer has to be put together from several pieces.
            reply.pieceSize = 7000;
            server.on("GET", "/body", reply);
            Stream stream = openAt(server, "/body");
            const ReadResult body = readAll(*stream);
            EXPECT_EQ(body.body, testkit::generatedBody(0, size));
            ASSERT_FALSE(body.steps.empty());
            EXPECT_EQ(body.last(), kEof);
            // Every step but the last must fill the buffer entirely. Writing i + 1 on the left
            // avoids the wrap-around that size() - 1 would have on an empty list.
            for (std::size_t i = 0; i + 1 < body.steps.size(); ++i)
            {
                EXPECT_EQ(body.steps[i].error, kNeedBuffer);
                EXPECT_EQ(body.steps[i].bytes, 16384u);
            }
            // 16384 + 16384 + 7232 is three reads. The count is asked for only with a declared
            // length, where the reader knows the end without waiting for a final chunk or a close.
            if (framing == Framing::ContentLength && size == 40000)
            {
                EXPECT_EQ(body.steps.size(), 3u);
            }
            // Small bodies end in the read that delivers them, so callers see no extra empty step.
            if (size <= 5)
            {
                EXPECT_EQ(body.steps.size(), 1u);
            }
        }
    }
}

// A connection that ends before its body does must not pass for a finished download.
TEST_P(ExchangeTest, BodyCutShortIsAnError)
{
    struct Case
    {
        const char* what;
        Framing framing;
        testkit::Fault fault;
        // Close-notify exists only in TLS, so this row has no meaning on a plain connection.
        bool tlsOnly;
        error_code error;
    };
    const Case cases[] = {
        {"length declared", Framing::ContentLength, testkit::Fault::Truncate, false,
         beast_http::error::partial_message},
        {"chunked", Framing::Chunked, testkit::Fault::Truncate, false, beast_http::error::partial_message},
        // A length was declared: the missing close-notify is no end of body.
        {"TLS short read", Framing::ContentLength, testkit::Fault::CloseWithoutNotify, true,
         asio::ssl::error::stream_truncated},
    };
    for (const Case& c : cases)
    {
        if (c.tlsOnly && !tls())
            continue;
        SCOPED_TRACE(c.what);
        // Cut at 20000 of 50000 bytes: past the first full buffer of 16384 and in the middle of
        // the second, so the error comes after data has already been delivered.
        Reply reply = Reply::generated(50000);
        reply.framing = c.framing;
        reply.fault = c.fault;
        reply.faultAfter = 20000;
        server.on("GET", "/cut", reply);
        Stream stream = openAt(server, "/cut");
        const ReadResult body = readAll(*stream);
        EXPECT_EQ(body.last(), c.error) << body.last().message();
        EXPECT_LE(body.body.size(), 20000u);
        // What did arrive has to be an unaltered beginning of the body, so that a caller could
        // keep it. Its length is left open up to the cut.
        EXPECT_EQ(body.body, testkit::generatedBody(0, body.body.size()));
    }

    // A reset may overtake the header: it fails the open or the body, never
    // ends as a complete body.
    Reply reset = Reply::generated(50000);
    reset.fault = testkit::Fault::Reset;
    reset.faultAfter = 20000;
    server.on("GET", "/reset", reset);
    error_code openError;
    Stream stream = openAt(server, "/reset", &openError);
    // The body is read only if the open succeeded; otherwise the error of the open is the one to
    // judge.
    const error_code last = openError ? openError : readAll(*stream).last();
    EXPECT_TRUE(last);
    EXPECT_NE(last, kEof);
}

// These replies end with their header. The reader must know that from the method or the status, or
// it would wait for bytes that never come.
TEST_P(ExchangeTest, ResponsesWithoutBody)
{
    const struct
    {
        // The HEAD row has a reply with a body defined, so the method alone has to tell the client
        // that there is nothing to read.
        const char* what;
        beast_http::verb method;
        Reply reply;
        unsigned status;
    } cases[] = {
        {"HEAD", beast_http::verb::head, Reply::withBody("hello"), 200},
        {"204", beast_http::verb::get, Reply::withStatus(204), 204},
        {"304", beast_http::verb::get, Reply::withStatus(304), 304},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        server.on("*", "/none", c.reply);
        // The fixture's options are kept between rows, so each row sets its method, the plain GET
        // included.
        options.setOption("method", c.method);
        Stream stream = openAt(server, "/none");
        EXPECT_EQ(stream->status(), c.status);
        const ReadResult body = readAll(*stream);
        ASSERT_EQ(body.steps.size(), 1u);
        EXPECT_EQ(body.steps[0].error, kEof);
        EXPECT_EQ(body.steps[0].bytes, 0u);
    }
}

// An HTTP error status is not an error of the open. Callers have to look at status() themselves
// and can still fetch the page's text.
TEST_P(ExchangeTest, ErrorStatusStillOpensAndReadsThePage)
{
    server.on("GET", "/missing", Reply::withBody("not here", 404));
    Stream stream = openAt(server, "/missing");
    EXPECT_EQ(stream->status(), 404u);
    EXPECT_EQ(readAll(*stream).body, "not here");
}

TEST_P(ExchangeTest, HeaderFailures)
{
    Reply fits = Reply::withBody("x");
    // With its other lines this header stays below the 16384 bytes of the buffer; the 20000
    // further down exceed them by themselves.
    fits.headerPadding = 12000;
    server.on("GET", "/fits", fits);
    openAt(server, "/fits");

    // The whole header must fit into the receive buffer.
    Reply oversized = Reply::withBody("x");
    oversized.headerPadding = 20000;
    server.on("GET", "/oversized", oversized);
    error_code error;
    Stream stream = openAt(server, "/oversized", &error);
    EXPECT_EQ(error, beast_http::error::buffer_overflow);
    // An overflowing header is not handed out in part: the stream stays in the state it has before
    // any header.
    EXPECT_FALSE(stream->headerDone());

    server.on("GET", "/reset",
              []
              {
                  Reply reply;
                  reply.fault = testkit::Fault::ResetBeforeReply;
                  return reply;
              }());
    openAt(server, "/reset", &error);
    EXPECT_TRUE(error);
}

TEST_P(ExchangeTest, ConnectionFailures)
{
    const struct
    {
        const char* what;
        testkit::ConnectionFault fault;
    } cases[] = {
        {"closed at once", testkit::ConnectionFault::Close},
        {"reset at once", testkit::ConnectionFault::Reset},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        server.setConnectionFault(c.fault, 1);
        error_code error;
        Stream stream = openAt(server, "/", &error);
        // Just some error is required, since a plain connect can succeed before the peer drops it,
        // and the failure then shows at a later step.
        EXPECT_TRUE(error);
        EXPECT_FALSE(stream->headerDone());
    }

    pointAt("127.0.0.1", "/");
    // Opened by hand instead of with openAt, because the port has to be one on which nothing
    // listens.
    EXPECT_EQ(open(make(tls()), "127.0.0.1", portText(testkit::freeLoopbackPort()), "/"),
              asio::error::connection_refused);
    EXPECT_EQ(server.requests().size(), 0u);
}

// Walks one stream through its life: before the open, opened, opened a second time, closed, and
// closed a second time.
TEST_P(ExchangeTest, StreamStates)
{
    server.on("GET", "/", Reply::withBody("x"));
    pointAt("127.0.0.1", server.url("/"));
    Stream stream = make(tls());
    EXPECT_FALSE(stream->isOpen());
    EXPECT_EQ(stream->status(), 0u);

    // No header yet: nothing to read.
    const ReadResult early = readAll(*stream);
    ASSERT_EQ(early.steps.size(), 1u);
    // Reading too early is answered with an error through the normal handler instead of hanging or
    // crashing.
    EXPECT_EQ(early.steps[0].error, asio::error::not_connected);

    EXPECT_FALSE(open(stream, "127.0.0.1", portText(server.port()), "/"));
    EXPECT_TRUE(stream->isOpen());
    // A second open is turned down while the stream is open, so a caller has to close before using
    // it for another target.
    EXPECT_EQ(open(stream, "127.0.0.1", portText(server.port()), "/"), asio::error::already_open);

    // The orderly close used before a redirect.
    error_code closed = asio::error::would_block;
    // Starts from would_block, so a handler that never runs fails the check below instead of
    // passing as success. The handler runs inside run(), not inside asyncClose.
    stream->asyncClose([&](const error_code& error) { closed = error; });
    run();
    EXPECT_FALSE(closed) << closed.message();
    EXPECT_FALSE(stream->isOpen());
    stream->asyncClose([&](const error_code& error) { closed = error; });
    run();
    // Closing what is already closed still calls the handler, with an error. Code that continues
    // from that handler therefore does not get stuck.
    EXPECT_EQ(closed, asio::error::not_connected);
}

TEST_P(ExchangeTest, CloseEndsAPendingOpen)
{
    // The peer accepts and then says nothing, so the open can end only through the close below.
    server.setConnectionFault(testkit::ConnectionFault::Stall);
    pointAt("127.0.0.1", server.url("/"));
    Stream stream = make(tls());
    error_code result;
    stream->asyncOpen("127.0.0.1", portText(server.port()), "/",
                      [&](const error_code& error) { result = error; });
    // Let it connect and start waiting for the stalled peer.
    for (int i = 0; i < 1000 && server.connectionCount() == 0; ++i)
        io.run_for(std::chrono::milliseconds(5));
    // The loop above gives up after 1000 turns of 5 ms, about five seconds; without a connection
    // the rest of the test would prove nothing.
    ASSERT_EQ(server.connectionCount(), 1u);
    // The server may count the connection before the client has handled its own connect. Running
    // the ready handlers first moves the stream on to waiting for the peer.
    io.poll();
    error_code ignored;
    // Only cancels: the handler of the open gets operation_aborted in the run() that follows, so
    // what it refers to has to live until then.
    stream->close(ignored);
    run();
    EXPECT_EQ(result, asio::error::operation_aborted);
    EXPECT_FALSE(stream->isOpen());
}

// --- TLS verification ------------------------------------------------------------

TEST(TlsVerificationTest, ChainAndNameAreChecked)
{
    using testkit::ServerCertificate;
    // The single reason expected for an untrusted chain as well as for a wrong name, as both fail
    // in certificate verification.
    const int verifyFailed = SSL_R_CERTIFICATE_VERIFY_FAILED;
    const struct
    {
        const char* what;
        ServerCertificate certificate;
        // Used for connecting and also as the host option, so the name that is verified is the one
        // the caller asked for.
        std::string host;
        // When false, no CA is given and the same valid certificate leads to an issuer the client
        // does not know.
        bool trustTestCa;
        int reason; // 0: success
    } cases[] = {
        {"valid for the address", ServerCertificate::Valid, "127.0.0.1", true, 0},
        {"valid for the name", ServerCertificate::Valid, "localhost", true, 0},
        {"wrong name", ServerCertificate::WrongName, "127.0.0.1", true, verifyFailed},
        {"self-signed", ServerCertificate::SelfSigned, "127.0.0.1", true, verifyFailed},
        {"self-signed by name", ServerCertificate::SelfSigned, "localhost", true, verifyFailed},
        {"unknown CA", ServerCertificate::Valid, "127.0.0.1", false, verifyFailed},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        testkit::ServerOptions serverOptions;
        serverOptions.tls = true;
        serverOptions.certificate = c.certificate;
        LoopbackServer server(serverOptions);
        server.on("GET", "/", Reply::withBody("x"));

        asio::io_context io;
        RequestOptions options;
        if (c.trustTestCa)
            options.setOption("ca_file", testkit::TestCertificates::instance().caFile());
        options.options().put("host", c.host);
        // Built without the fixture, because each row needs its own options and trust.
        auto stream = boost::make_shared<http::detail::HttpSStream>(io, options);
        error_code result = asio::error::would_block;
        stream->asyncOpen(c.host, portText(server.port()), "/",
                          [&](const error_code& error) { result = error; });
        // Returns as soon as no work is left; thirty seconds is only the limit for an open that
        // hangs.
        io.run_for(std::chrono::seconds(30));
        EXPECT_EQ(tlsReason(result), c.reason) << result.message();
        // Needed beside the reason, which is 0 for success and also for errors outside TLS. A
        // refused connection, or a handler that never ran, would satisfy the reason alone.
        EXPECT_EQ(!result, c.reason == 0);
        // A rejected certificate must stop the exchange before the request is written, or its
        // headers and body would already have reached the wrong server.
        EXPECT_EQ(server.requests().size(), c.reason == 0 ? 1u : 0u);
    }
}

TEST(TlsVerificationTest, MissingCaFileFailsTheOpen)
{
    LoopbackServer server(testkit::ServerOptions{true});
    testkit::TempDir dir;
    asio::io_context io;
    RequestOptions options;
    // A path in a directory that exists, with nothing behind it. The failure has to come through
    // the open's handler, and must not turn into a connection with some other trust.
    options.setOption("ca_file", dir.file("absent.pem"));
    auto stream = boost::make_shared<http::detail::HttpSStream>(io, options);
    error_code result;
    stream->asyncOpen("127.0.0.1", portText(server.port()), "/",
                      [&](const error_code& error) { result = error; });
    io.run_for(std::chrono::seconds(30));
    // The code starts as success, so an open that never finished fails this check too.
    EXPECT_TRUE(result);
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST(TlsVerificationTest, UnexpectedRecordIsReportedAsSuch)
{
    LoopbackServer server(testkit::ServerOptions{true});
    server.setConnectionFault(testkit::ConnectionFault::UnexpectedTlsRecord);
    asio::io_context io;
    RequestOptions options;
    options.setOption("ca_file", testkit::TestCertificates::instance().caFile());
    auto stream = boost::make_shared<http::detail::HttpSStream>(io, options);
    error_code result;
    stream->asyncOpen("127.0.0.1", portText(server.port()), "/",
                      [&](const error_code& error) { result = error; });
    io.run_for(std::chrono::seconds(30));
    // The exact OpenSSL reason has to survive the way up to the handler and not be replaced by a
    // general connection error.
    EXPECT_EQ(tlsReason(result), SSL_R_UNEXPECTED_RECORD) << result.message();
}

// --- proxies -----------------------------------------------------------------------

class ProxyPathTest : public StreamTest
{
protected:
    // Empty arguments leave their options unset, which lets a test try the default type or a proxy
    // without credentials. It only adds, so values from an earlier call stay until they are
    // overwritten or the options are replaced.
    void useProxy(const std::string& type, std::uint16_t port, const std::string& user = "",
                  const std::string& password = "")
    {
        options.setOption("proxy", true);
        if (!type.empty())
            options.setOption("proxy.type", type);
        options.setOption("proxy.address", "127.0.0.1");
        options.setOption("proxy.port", portText(port));
        if (!user.empty())
        {
            options.setOption("proxy.user", user);
            options.setOption("proxy.password", password);
        }
    }
};

// A plain request to an HTTP proxy carries the absolute URL and the proxy's
// credentials; here the "proxy" is a loopback server that records it.
TEST_F(ProxyPathTest, PlainRequestGoesToTheProxyAsAbsoluteUrl)
{
    LoopbackServer proxy;
    proxy.on("GET", "/*", Reply::withBody("via proxy"));
    // No type, 0 and 1 are all treated as an HTTP proxy.
    for (const char* type : {"", "0", "1"})
    {
        SCOPED_TRACE(std::string("type '") + type + "'");
        proxy.clearRequests();
        // Drops what the previous row set, so the row without a type really has none.
        options = RequestOptions();
        useProxy(type, proxy.port(), "kit", "secret");
        // The origin's name is never looked up: only the proxy is contacted, and it answers in the
        // origin's place.
        pointAt("origin.test", "http://origin.test:8080/a?b=1");
        Stream stream = make(false);
        ASSERT_FALSE(open(stream, "origin.test", "8080", "/a?b=1"));
        EXPECT_EQ(readAll(*stream).body, "via proxy");
        const testkit::RecordedRequest request = proxy.lastRequest();
        EXPECT_EQ(request.target, "http://origin.test:8080/a?b=1");
        // Host names the origin with its port, not the proxy to which the connection goes.
        EXPECT_EQ(request.header("Host"), "origin.test:8080");
        EXPECT_EQ(request.header("Proxy-Authorization"), "Basic a2l0OnNlY3JldA==");
    }
}

// An https URL never travels in clear to an HTTP proxy, whatever its type.
TEST_F(ProxyPathTest, TlsThroughAnHttpProxyUsesATunnel)
{
    LoopbackServer server(testkit::ServerOptions{true});
    server.on("GET", "/secret", Reply::withBody("tunnelled"));
    // The options are not replaced between these rows, so the row without a type has to come
    // first: once a type is set it stays.
    for (const char* type : {"", "0", "1"})
    {
        SCOPED_TRACE(std::string("type '") + type + "'");
        testkit::FakeConnectProxy::Options proxyOptions;
        proxyOptions.user = "kit";
        proxyOptions.password = "secret";
        testkit::FakeConnectProxy proxy(proxyOptions);
        server.clearRequests();
        useProxy(type, proxy.port(), "kit", "secret");
        Stream stream = openAt(server, "/secret");
        EXPECT_EQ(readAll(*stream).body, "tunnelled");

        const std::vector<testkit::RecordedRequest> connects = proxy.requests();
        // Fatal, because the lines below index the first request.
        ASSERT_EQ(connects.size(), 1u);
        EXPECT_EQ(connects[0].method, "CONNECT");
        // The tunnel is asked for by host and port alone, so the proxy does not learn the path.
        EXPECT_EQ(connects[0].target, "127.0.0.1:" + portText(server.port()));
        const testkit::RecordedRequest request = server.lastRequest();
        // Inside the tunnel the request has the origin form again, as if there were no proxy.
        EXPECT_EQ(request.target, "/secret");
        // The credentials belong to the CONNECT request and must not reach the server behind the
        // proxy.
        EXPECT_EQ(request.headerCount("Proxy-Authorization"), 0u);
    }
}

TEST_F(ProxyPathTest, UnknownProxyTypeIsRefusedWithoutConnecting)
{
    LoopbackServer server;
    for (const bool tls : {false, true})
    {
        // A number past the known types, a negative one and a word that is no number.
        for (const char* type : {"4", "-1", "socks"})
        {
            SCOPED_TRACE(type);
            // The proxy port belongs to a live server, so a stream that connected in spite of the
            // type would show in the count at the end.
            useProxy(type, server.port());
            pointAt("127.0.0.1", "http://127.0.0.1/");
            EXPECT_EQ(open(make(tls), "127.0.0.1", "80", "/"), asio::error::operation_not_supported);
        }
    }
    EXPECT_EQ(server.connectionCount(), 0u);
}

// Real proxy daemons, started once for all rows.
class ProxyDaemonTest : public ProxyPathTest
{
protected:
    static void SetUpTestSuite()
    {
        tinyproxy.reset(new testkit::Tinyproxy());
        microsocks.reset(new testkit::Microsocks());
        dante.reset(new testkit::Dante());
    }
    static void TearDownTestSuite()
    {
        tinyproxy.reset();
        microsocks.reset();
        dante.reset();
    }

    // Static, since the suite-wide set-up has no fixture object to store them in. The suite owns
    // the daemons and resets the pointers at its end; the tables in the tests borrow raw pointers
    // from them.
    static std::unique_ptr<testkit::Tinyproxy> tinyproxy;
    static std::unique_ptr<testkit::Microsocks> microsocks;
    static std::unique_ptr<testkit::Dante> dante;
};

std::unique_ptr<testkit::Tinyproxy> ProxyDaemonTest::tinyproxy;
std::unique_ptr<testkit::Microsocks> ProxyDaemonTest::microsocks;
std::unique_ptr<testkit::Dante> ProxyDaemonTest::dante;

TEST_F(ProxyDaemonTest, GetAndPostThroughEveryProxy)
{
    struct Path
    {
        const char* type;
        const testkit::ProxyDaemon* daemon;
        // What the daemon's log shows for a carried connection to the server.
        std::function<std::string(std::uint16_t port, bool tls)> logLine;
    };
    // Built inside the test, where the set-up has already run, so get() returns running daemons.
    const Path paths[] = {
        {"1", tinyproxy.get(),
         [](std::uint16_t port, bool tls)
         { return tls ? "CONNECT 127.0.0.1:" + portText(port) : "GET http://127.0.0.1:" + portText(port); }},
        {"3", microsocks.get(),
         [](std::uint16_t port, bool) { return "connected to 127.0.0.1:" + portText(port); }},
        {"2", dante.get(), [](std::uint16_t port, bool) { return "127.0.0.1." + portText(port); }},
    };
    for (const bool tls : {false, true})
    {
        LoopbackServer server(testkit::ServerOptions{tls});
        server.on("GET", "/get", Reply::withBody("got it"));
        // Sends the request's body back, so one comparison shows that both directions passed
        // through the proxy intact.
        server.on("POST", "/post",
                  [](const testkit::RecordedRequest& request) { return Reply::withBody(request.body); });
        for (const Path& path : paths)
        {
            for (const bool post : {false, true})
            {
                SCOPED_TRACE(std::string(schemeName(tls)) + " via " + path.daemon->url() +
                             (post ? " POST" : " GET"));
                options = RequestOptions();
                // Replacing the options has dropped the trust in the test CA, and the TLS rows
                // fail without it.
                options.setOption("ca_file", testkit::TestCertificates::instance().caFile());
                useProxy(path.type, path.daemon->port(), path.daemon->user(), path.daemon->password());
                if (post)
                {
                    options.setOption("method", beast_http::verb::post);
                    options.setOption("content", "posted body");
                }
                Stream stream = openAt(server, post ? "/post" : "/get");
                EXPECT_EQ(stream->status(), 200u);
                EXPECT_EQ(readAll(*stream).body, post ? "posted body" : "got it");
                EXPECT_EQ(server.lastRequest().method, post ? "POST" : "GET");
                // The log belongs to another process and may be written after the reply has
                // arrived, hence the wait. It shows that the daemon carried the connection and
                // that the client did not go direct.
                EXPECT_TRUE(path.daemon->waitForLog(path.logLine(server.port(), tls))) << path.daemon->log();
            }
        }
    }
}

// A refused login appears in two ways: as an ordinary response when the proxy answers a plain
// request, and as a failed open when there is no tunnel to speak through.
TEST_F(ProxyDaemonTest, WrongOrMissingCredentials)
{
    LoopbackServer plain;
    LoopbackServer secure(testkit::ServerOptions{true});
    for (LoopbackServer* server : {&plain, &secure})
        server->on("GET", "/", Reply::withBody("x"));
    // Expected for a refused SOCKS login. A refused CONNECT has an HTTP status and keeps it in the
    // HTTP error category instead.
    const error_code denied = boost::system::errc::make_error_code(boost::system::errc::permission_denied);
    const struct
    {
        const char* what;
        const char* type;
        const testkit::ProxyDaemon* daemon;
        // Empty means that no credentials are sent at all; the user name is then left out too.
        std::string password;
        LoopbackServer* server;
        error_code error;
        // 0 where the open failed, since no response header was taken over into the stream, not
        // even the one that refused the tunnel.
        unsigned status;
        // Whether the stream itself puts the failure down to the proxy. It is false for the plain
        // rows, where the open succeeded and the refusal is just a status.
        bool atProxy;
    } cases[] = {
        // A plain proxy answers the request itself: the open went through.
        {"tinyproxy, wrong password", "1", tinyproxy.get(), "wrong", &plain, error_code(), 401, false},
        {"tinyproxy, no credentials", "1", tinyproxy.get(), "", &plain, error_code(), 407, false},
        // Its refusal of the tunnel fails the open at the proxy, with the
        // status as a site's status reads.
        {"tinyproxy tunnel, wrong password", "1", tinyproxy.get(), "wrong", &secure,
         error_code(401, http::get_http_error_category()), 0, true},
        {"tinyproxy tunnel, no credentials", "1", tinyproxy.get(), "", &secure,
         error_code(407, http::get_http_error_category()), 0, true},
        {"microsocks, wrong password", "3", microsocks.get(), "wrong", &plain, denied, 0, true},
        {"microsocks tunnel, wrong password", "3", microsocks.get(), "wrong", &secure, denied, 0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        options = RequestOptions();
        options.setOption("ca_file", testkit::TestCertificates::instance().caFile());
        useProxy(c.type, c.daemon->port(), c.password.empty() ? "" : c.daemon->user(), c.password);
        c.server->clearRequests();
        error_code error;
        Stream stream = openAt(*c.server, "/", &error);
        EXPECT_EQ(error, c.error) << error.message();
        EXPECT_EQ(stream->status(), c.status);
        EXPECT_EQ(stream->failedAtProxy(), c.atProxy);
        // The category alone cannot tell a proxy's 407 from a site's, so the flag of the stream
        // goes in along with the error.
        EXPECT_EQ(http::isProxyFailure(error, stream->failedAtProxy()), c.atProxy);
        // Whichever way the refusal is reported, nothing may have reached the origin.
        EXPECT_EQ(c.server->requests().size(), 0u);
    }
}

// --- local files -------------------------------------------------------------------

TEST_F(StreamTest, FileReadsInTheShapeOfABody)
{
    testkit::TempDir dir;
    const struct
    {
        std::size_t size;
        // The expected reads in order. 16385 bytes give a full buffer and then one byte with eof,
        // while 100 bytes come with eof at once.
        std::vector<ReadStep> steps;
    } cases[] = {
        {0, {{kEof, 0}}},
        {100, {{kEof, 100}}},
        // A multiple of the buffer ends with an empty read.
        {2 * 16384, {{kNeedBuffer, 16384}, {kNeedBuffer, 16384}, {kEof, 0}}},
        {16384 + 1, {{kNeedBuffer, 16384}, {kEof, 1}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.size);
        const std::string content = testkit::generatedBody(0, c.size);
        testkit::writeFile(dir.file("f.bin"), content);
        http::detail::FileStream file(io);
        ASSERT_TRUE(file.open(dir.file("f.bin")));
        const ReadResult read = readAll(file);
        EXPECT_EQ(read.body, content);
        // Fatal, as the loop below indexes both lists by the expected length.
        ASSERT_EQ(read.steps.size(), c.steps.size());
        for (std::size_t i = 0; i < c.steps.size(); ++i)
        {
            EXPECT_EQ(read.steps[i].error, c.steps[i].error);
            EXPECT_EQ(read.steps[i].bytes, c.steps[i].bytes);
        }
        // At the end the stream is in its failed state.
        EXPECT_EQ(readAll(file).last(), asio::error::not_connected);
        // Takes the stream out of the failed state that reading to the end left behind, before it
        // is closed.
        file.clear();
        file.close();
        EXPECT_FALSE(file.isOpen());
    }

    http::detail::FileStream never(io);
    EXPECT_FALSE(never.open(dir.file("absent.bin")));
    // A stream whose open failed answers a read with an error like one that was read out, so a
    // caller that ignored the result of open still gets its handler called.
    EXPECT_EQ(readAll(never).last(), asio::error::not_connected);
}

} // namespace
} // namespace test
} // namespace velquor
