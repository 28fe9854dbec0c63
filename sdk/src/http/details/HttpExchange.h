#pragma once

// What the two network streams share: the request options, the receive
// buffer, the response parser, and the steps that do not depend on whether
// the bytes travel over TLS (connection path, request, header, body reads).

#include <memory>
#include <string>

#include <boost/asio/coroutine.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/make_shared.hpp>

#include <velquor/http/HttpErrors.h>

#include "HttpBase.h"
#include "RequestBody.h"

namespace velquor
{
namespace http
{
namespace detail
{

// The request body refers to the text stored in the options (no copy) or
// reads the file they name while it is written.
typedef boost::beast::http::request<RequestBody> Request;
typedef boost::beast::http::response_parser<boost::beast::http::empty_body> HeaderParser;
typedef boost::beast::http::response_parser<boost::beast::http::buffer_body> BodyParser;

struct HttpExchange
{
    // Bytes received and not yet parsed; the whole response header must fit.
    static const std::size_t kBufferLimit = 16384;
    static const std::uint32_t kHeaderLimit = 32768;
    // Interim replies skipped before the final one; real servers send one or two.
    static const unsigned kMaxInterimReplies = 8;

    HttpExchange(boost::asio::io_context& io, const RequestOptions& options, unsigned defaultPort);

    // Chooses the path by the proxy options, sets originForm and starts the
    // matching connect operation on the socket.
    void asyncConnect(boost::asio::ip::tcp::socket& socket, const std::string& host, const std::string& port,
                      bool tls, CompletionHandler handler);

    // What a connection to (host, port) depends on: scheme, the URL's host
    // and port, the connect-to target, the proxy and the extra CA file. Two
    // requests may share a connection (or a TLS session) only when these
    // are equal.
    std::string connectionKey(const std::string& host, const std::string& port, bool tls) const;
    // Whether the connection goes through a proxy ("proxy").
    bool viaProxy() const;
    // Whether the request goes in absolute form to a plain HTTP proxy.
    bool viaPlainProxy(bool tls) const;
    // The options let this exchange keep its connection for a later one
    // ("reuse_connection").
    bool reuseAllowed() const;
    // ... and take an idle one: only a GET or HEAD without a body, which
    // can be sent again on a fresh connection when the idle one turns out
    // to be closed.
    bool mayTakeIdle() const;
    // The reply has been read to its end, nothing more arrived, and the
    // server keeps the connection open.
    bool replyComplete() const;
    // The open failed on a reused connection the way a connection the server
    // closed while idle fails: nothing of a reply arrived.
    bool staleConnection(const boost::system::error_code& error) const;
    // Forgets what an attempt left behind, before the next one.
    void restart();

    // The request for `target` ("/" when empty), its body the "content"
    // text or the file named by "content_file", opened here. Throws
    // std::invalid_argument for a method or body the message layer refuses,
    // boost::system::system_error for a body file that cannot be opened.
    void buildRequest(Request& request, const std::string& target) const;

    // The target to send: origin form, or the absolute URL for a plain proxy.
    std::string requestTarget(const std::string& target) const;

    HeaderParser& newHeaderParser();
    // The header just read is an interim reply (1xx other than 101): the
    // final reply follows it on the same connection.
    bool interimReply() const;
    // Switches to the body parser once the header is complete.
    void takeHeader();

    // Shuts the socket down both ways and closes it; a shutdown error other
    // than not-connected is reported and the socket left open.
    void closeSocket(boost::asio::ip::tcp::socket& socket, const CompletionHandler& handler);

    void post(const CompletionHandler& handler, const boost::system::error_code& error);
    void post(const ReadHandler& handler, const boost::system::error_code& error, std::size_t bytes);

    boost::asio::io_context& io;
    const RequestOptions& options;
    const unsigned defaultPort;
    // The origin's port as given to the open, for the Host header.
    std::string port;
    boost::beast::flat_buffer buffer;
    std::unique_ptr<HeaderParser> headerParser;
    boost::shared_ptr<BodyParser> parser;
    bool originForm = true;
    // The open is at the proxy: connecting to it or in its handshake (SOCKS,
    // CONNECT), before the site is reached. Stays set when that step fails.
    bool atProxy = false;
    // The connection's key (connectionKey) once an open has started.
    std::string key;
    HttpHeaders headers;
    // Called at each socket read that brought body bytes.
    boost::function<void()> progress;
    // Called when a request has been written and its response header is
    // awaited.
    boost::function<void()> requestSent;
};

// The stream as the message layer sees it, telling the exchange of every
// socket read that brought bytes: a body read waits for a whole buffer, and
// the owner's time-out must measure silence, not the time to fill it.
template <class Stream> class ProgressStream
{
public:
    typedef typename Stream::executor_type executor_type;

    ProgressStream(Stream& stream, const boost::function<void()>& progress)
        : stream_(stream), progress_(progress)
    {
    }

    executor_type get_executor() { return stream_.get_executor(); }

    template <class Buffers, class Handler> void async_read_some(const Buffers& buffers, Handler&& handler)
    {
        const boost::function<void()>& progress = progress_;
        stream_.async_read_some(buffers,
                                [&progress, handler = std::forward<Handler>(handler)](
                                    const boost::system::error_code& error, std::size_t bytes) mutable
                                {
                                    if (bytes > 0 && progress)
                                        progress();
                                    handler(error, bytes);
                                });
    }

    template <class Buffers, class Handler> void async_write_some(const Buffers& buffers, Handler&& handler)
    {
        stream_.async_write_some(buffers, std::forward<Handler>(handler));
    }

private:
    Stream& stream_;
    const boost::function<void()>& progress_;
};

// Writes the request and reads the response header. Its handler is called
// directly when it finishes; the caller keeps the stream alive.
template <class Stream>
class ReadHeadersCoro : public boost::enable_shared_from_this<ReadHeadersCoro<Stream>>, boost::asio::coroutine
{
public:
    ReadHeadersCoro(HttpExchange& exchange, Stream& stream, std::string target, CompletionHandler handler)
        : exchange_(exchange), stream_(stream), target_(std::move(target)), handler_(std::move(handler))
    {
    }

    void start()
    {
        try
        {
            exchange_.buildRequest(request_, target_);
        }
        catch (const boost::system::system_error& failure)
        {
            exchange_.post(handler_, failure.code());
            return;
        }
        catch (const std::exception&)
        {
            exchange_.post(handler_, boost::asio::error::invalid_argument);
            return;
        }
        sequence(boost::system::error_code());
    }

    void sequence(const boost::system::error_code& error)
    {
        if (error)
        {
            handler_(error);
            return;
        }
        const boost::shared_ptr<ReadHeadersCoro> self = this->shared_from_this();
        const auto step = [self](const boost::system::error_code& e, std::size_t) { self->sequence(e); };
        BOOST_ASIO_CORO_REENTER(this)
        {
            BOOST_ASIO_CORO_YIELD boost::beast::http::async_write(stream_, request_, step);
            if (exchange_.requestSent)
                exchange_.requestSent();
            exchange_.buffer.consume(exchange_.buffer.size());
            for (;;)
            {
                BOOST_ASIO_CORO_YIELD boost::beast::http::async_read_header(
                    stream_, exchange_.buffer, exchange_.newHeaderParser(), step);
                // "100 Continue", "103 Early Hints": not the answer yet.
                if (!exchange_.interimReply())
                    break;
                if (++interim_ > HttpExchange::kMaxInterimReplies)
                {
                    handler_(error::too_many_interim_replies);
                    return;
                }
            }
            exchange_.takeHeader();
            handler_(boost::system::error_code());
        }
    }

private:
    HttpExchange& exchange_;
    Stream& stream_;
    std::string target_;
    Request request_;
    CompletionHandler handler_;
    unsigned interim_ = 0;
};

// The open of a network stream: connect (directly or through the proxy), the
// TLS steps when there are any, then request and response header.
template <class Stream>
class OpenCoro : public boost::enable_shared_from_this<OpenCoro<Stream>>, boost::asio::coroutine
{
public:
    // Runs the TLS handshake on the connected socket and calls the step with
    // its result; empty for plain TCP.
    typedef boost::function<void(const CompletionHandler& step)> Secure;

    // `owner` keeps the stream alive until the handler has run. A reused
    // stream is connected (and secured) already: only the exchange runs.
    OpenCoro(boost::shared_ptr<void> owner, HttpExchange& exchange, Stream& stream,
             boost::asio::ip::tcp::socket& socket, std::string host, std::string port, std::string target,
             Secure secure, CompletionHandler handler, bool reused = false)
        : owner_(std::move(owner)), exchange_(exchange), stream_(stream), socket_(socket),
          host_(std::move(host)), port_(std::move(port)), target_(std::move(target)),
          secure_(std::move(secure)), handler_(std::move(handler)), reused_(reused)
    {
    }

    void start() { sequence(boost::system::error_code()); }

    void sequence(const boost::system::error_code& error)
    {
        if (error)
        {
            handler_(error);
            return;
        }
        const boost::shared_ptr<OpenCoro> self = this->shared_from_this();
        const CompletionHandler step = [self](const boost::system::error_code& e) { self->sequence(e); };
        BOOST_ASIO_CORO_REENTER(this)
        {
            exchange_.port = port_;
            if (reused_)
            {
                exchange_.originForm = !exchange_.viaPlainProxy(!secure_.empty());
            }
            else
            {
                if (socket_.is_open())
                {
                    BOOST_ASIO_CORO_YIELD boost::asio::post(exchange_.io, [step]
                                                            { step(boost::asio::error::already_open); });
                }
                exchange_.atProxy = exchange_.viaProxy();
                BOOST_ASIO_CORO_YIELD exchange_.asyncConnect(socket_, host_, port_, !secure_.empty(), step);
                exchange_.atProxy = false;
                if (!secure_.empty())
                {
                    BOOST_ASIO_CORO_YIELD secure_(step);
                }
            }
            BOOST_ASIO_CORO_YIELD boost::make_shared<ReadHeadersCoro<Stream>>(
                exchange_, stream_, exchange_.requestTarget(target_), step)
                ->start();
            exchange_.post(handler_, boost::system::error_code());
        }
    }

private:
    boost::shared_ptr<void> owner_;
    HttpExchange& exchange_;
    Stream& stream_;
    boost::asio::ip::tcp::socket& socket_;
    std::string host_;
    std::string port_;
    std::string target_;
    Secure secure_;
    CompletionHandler handler_;
    bool reused_;
};

// Reads body bytes straight into the caller's buffer; `owner` keeps the
// stream alive until the read completes.
template <class Stream>
void readSome(HttpExchange& exchange, Stream& stream, const boost::shared_ptr<void>& owner, void* data,
              std::size_t size, const ReadHandler& handler)
{
    namespace beast_http = boost::beast::http;
    if (!exchange.parser)
    {
        exchange.post(handler, boost::asio::error::not_connected, 0);
        return;
    }
    if (exchange.parser->is_done())
    {
        exchange.post(handler, boost::asio::error::eof, 0);
        return;
    }
    // The message layer reads at most what the buffer can hold beyond its
    // contents; without room it reads 512 bytes per call.
    if (exchange.buffer.capacity() < 65536)
        exchange.buffer.reserve(65536);
    const boost::shared_ptr<BodyParser> parser = exchange.parser;
    beast_http::buffer_body::value_type& body = parser->get().body();
    body.data = data;
    body.size = size;
    body.more = true;
    // Lives as long as the operation: the handler holds it.
    const auto progressStream = boost::make_shared<ProgressStream<Stream>>(stream, exchange.progress);
    beast_http::async_read(
        *progressStream, exchange.buffer, *parser,
        [owner, parser, progressStream, size, handler](const boost::system::error_code& error, std::size_t)
        {
            const std::size_t placed = size - parser->get().body().size;
            // The message layer ends a complete message with
            // success; callers expect end of file.
            handler(error ? error : boost::system::error_code(boost::asio::error::eof), placed);
        });
}

} // namespace detail
} // namespace http
} // namespace velquor
