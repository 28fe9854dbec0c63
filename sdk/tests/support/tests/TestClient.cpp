/*
 * Sends one raw request over a loopback connection, plain or TLS, and records what comes back,
 * even when it is cut short. exchange() connects and, for TLS, shakes hands; Exchange then writes
 * the request, reads the header and reads the body, each step started by the handler of the one
 * before. finish() runs these handlers on the calling thread until none is left or the timeout
 * passes, then has collect() copy the parser's state into the reply. gunzip() and curl() stand
 * apart from that path.
 */
#include "TestClient.h"

#include <velquor/testkit/TestCertificates.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

namespace velquor::testkit::kit
{

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// A repeated header gives its first value. An absent one gives an empty string, the same as a
// header without a value; look through headers to tell them apart.
std::string ClientReply::header(std::string_view name) const
{
    for (const auto& field : headers)
        if (equalsIgnoreCase(field.name, name))
            return field.value;
    return {};
}

std::string getRequest(const std::string& target, const std::string& method)
{
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

namespace
{

// Must be owned by a shared_ptr, since each pending handler holds shared_from_this() to keep the
// stream and buffers alive. The request is copied because async_write only refers to its bytes;
// the reply is a reference and has to outlive the run.
template <class Stream> struct Exchange : std::enable_shared_from_this<Exchange<Stream>>
{
    template <class... Args>
    Exchange(const std::string& request, const ClientOptions& options, ClientReply& reply, Args&&... args)
        : stream(std::forward<Args>(args)...), request(request), reply(reply)
    {
        parser.header_limit(options.headerLimit);
        // Not boost::none: Beast 1.74 then rejects every Content-Length body.
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        // A reply to HEAD may announce a Content-Length that no body follows; without this the
        // parser would wait for those bytes until the deadline.
        parser.skip(options.head);
    }

    void fail(boost::system::error_code ec)
    {
        if (!reply.error)
            reply.error = ec;
    }

    void send()
    {
        asio::async_write(stream, asio::buffer(request),
                          [self = this->shared_from_this()](boost::system::error_code ec, std::size_t)
                          {
                              if (ec)
                                  return self->fail(ec);
                              self->readHeader();
                          });
    }

    // The header is read on its own so that a reply cut off in its body still counts as having a
    // complete header, and its status and fields are reported.
    void readHeader()
    {
        http::async_read_header(stream, buffer, parser,
                                [self = this->shared_from_this()](boost::system::error_code ec, std::size_t)
                                {
                                    if (ec)
                                        return self->fail(ec);
                                    self->reply.headerComplete = true;
                                    self->readBody();
                                });
    }

    void readBody()
    {
        // Goes on with the same buffer and parser: the header read may already have taken in the
        // first bytes of the body.
        http::async_read(stream, buffer, parser,
                         [self = this->shared_from_this()](boost::system::error_code ec, std::size_t)
                         {
                             if (ec)
                                 self->fail(ec);
                             self->done = true;
                         });
    }

    Stream stream;
    std::string request;
    ClientReply& reply;
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    bool done = false;
};

void collect(const http::response_parser<http::string_body>& parser, ClientReply& reply)
{
    const auto& message = parser.get();
    reply.body = message.body();
    // Without a complete header the parser may hold only some of the fields, so status, reason and
    // headers keep their defaults.
    if (!reply.headerComplete)
        return;
    reply.status = message.result_int();
    reply.reason = std::string(message.reason());
    for (const auto& field : message)
        reply.headers.push_back({std::string(field.name_string()), std::string(field.value())});
}

} // namespace

namespace
{

template <class Stream>
void finish(asio::io_context& context, Exchange<Stream>& run, const ClientOptions& options,
            ClientReply& reply)
{
    // One deadline covers connecting, handshake, writing and reading. run_for returns early once
    // no handler is left, and the context then counts as stopped; if it does not, an operation was
    // still pending when the time ran out.
    context.run_for(options.timeout);
    if (!context.stopped())
        run.fail(asio::error::timed_out);
    collect(run.parser, reply);
}

} // namespace

ClientReply exchange(std::uint16_t port, const std::string& request, const ClientOptions& options)
{
    ClientReply reply;
    // Before the I/O context: streams destroyed with its pending handlers still use it.
    ssl::context tls(ssl::context::tls_client);
    asio::io_context context;
    // The address is fixed. options.host never changes where the connection goes, so a made-up
    // site name reaches the loopback server without a DNS lookup.
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);

    if (!options.tls)
    {
        // This local pointer keeps the Exchange alive for finish(), which reads its parser after
        // the last handler has dropped its own copy.
        auto run = std::make_shared<Exchange<tcp::socket>>(request, options, reply, context);
        run->stream.async_connect(endpoint,
                                  [run](boost::system::error_code ec)
                                  {
                                      if (ec)
                                          return run->fail(ec);
                                      run->send();
                                  });
        finish(context, *run, options, reply);
        return reply;
    }

    // The stream takes over the context's verify mode when it is created, so the context is set up
    // first. Failures here throw and do not show up in reply.error.
    tls.load_verify_file(options.caFile.empty() ? TestCertificates::instance().caFile() : options.caFile);
    tls.set_verify_mode(ssl::verify_peer);
    auto run = std::make_shared<Exchange<ssl::stream<tcp::socket>>>(request, options, reply, context, tls);
    // The server sees this name in the handshake and may choose its certificate by it, so it has
    // to be set before connecting.
    SSL_set_tlsext_host_name(run->stream.native_handle(), options.host.c_str());
    run->stream.set_verify_callback(ssl::host_name_verification(options.host));
    run->stream.lowest_layer().async_connect(endpoint,
                                             [run](boost::system::error_code ec)
                                             {
                                                 if (ec)
                                                     return run->fail(ec);
                                                 run->stream.async_handshake(
                                                     ssl::stream_base::client,
                                                     [run](boost::system::error_code ec)
                                                     {
                                                         if (ec)
                                                             return run->fail(ec);
                                                         run->send();
                                                     });
                                             });
    finish(context, *run, options, reply);
    return reply;
}

std::string gunzip(const std::string& data)
{
    z_stream z{};
    // 15 is the largest window, and the added 16 makes zlib accept gzip framing only; plain zlib
    // data fails.
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        throw std::runtime_error("inflateInit2");
    std::string out;
    char buffer[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    // Each pass yields at most 64 KiB: 150000 bytes come out as 65536, 65536 and 18928. Cut input
    // ends in Z_BUF_ERROR once nothing is left to read.
    while (rc == Z_OK)
    {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    inflateEnd(&z);
    // Z_STREAM_END is reached only after the gzip trailer's checksum and length have matched.
    // Bytes behind that point are not looked at.
    if (rc != Z_STREAM_END)
        throw std::runtime_error("gunzip: damaged or incomplete data");
    return out;
}

CommandResult curl(std::vector<std::string> args)
{
    // Only "-x" as an argument of its own is noticed, so callers pass the proxy that way.
    const bool proxied = std::find(args.begin(), args.end(), "-x") != args.end();
    // "-q" works only as curl's first argument and must stay in front.
    std::vector<std::string> argv{"curl", "-q", "-sS", "--max-time", "30", "--noproxy", proxied ? "" : "*"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Longer than curl's own 30 seconds, so a slow transfer ends with curl's exit code before this
    // bound is reached.
    return runCommand(argv, std::chrono::seconds(40));
}

} // namespace velquor::testkit::kit
