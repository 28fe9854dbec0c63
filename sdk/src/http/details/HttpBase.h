#pragma once

// The network streams a download stream holds, one per URL it opens:
// HttpStream for "http", HttpSStream for "https".
//
// A network stream performs one HTTP/1.1 exchange: it connects (directly or
// through the proxy named in the request options), runs the TLS handshake
// (HttpSStream), writes one request built from the options, reads the
// response header, and then hands out the body piece by piece into buffers
// the caller supplies.
//
// With the option "reuse_connection" a stream gives its connection to the
// I/O context's idle pool when it is closed after a reply read to its end
// that the server did not end with "Connection: close", and a GET or HEAD
// without a body starts on an idle connection with the same key before it
// opens one. When such a reused connection fails before any byte of the
// reply (the server closed it while it waited), the request goes out once
// more on a fresh connection. Otherwise connections are not reused.
//
// Every operation reports exactly once through its handler, never from inside
// the call that started it; completions run on the thread that runs the I/O
// context. The streams take no lock: one thread at a time may use a stream.
// Network streams must be owned by a boost::shared_ptr (pending operations
// keep their stream alive); the options must outlive the stream.

#include <cstddef>
#include <memory>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/system/error_code.hpp>

#include <velquor/AsioFwd.h>
#include <velquor/http/HttpHeaders.h>

namespace velquor
{
namespace http
{

class RequestOptions;

namespace detail
{

// Request options, receive buffer and response parser of one exchange.
struct HttpExchange;

typedef boost::function<void(const boost::system::error_code&)> CompletionHandler;
// Receives the bytes placed into the caller's buffer by this read.
typedef boost::function<void(const boost::system::error_code&, std::size_t)> ReadHandler;

class IdleConnection;

// Options read when connecting and when building the request: "proxy",
// "proxy.type", "proxy.address", "proxy.port", "proxy.user",
// "proxy.password", "ca_file", "version", "method", "keep_alive", "host",
// "additional", "content", "content_type", "original_url",
// "reuse_connection", "connect_to.<host>".
class HttpBase : public boost::enable_shared_from_this<HttpBase>
{
public:
    HttpBase(const HttpBase&) = delete;
    HttpBase& operator=(const HttpBase&) = delete;
    virtual ~HttpBase();

    // Connects to (host, port) or through the proxy, runs the TLS handshake
    // when there is one, writes the request with `target` as its target (the
    // absolute "original_url" instead when a plain HTTP proxy receives it)
    // and reads the response header. The handler gets success once the
    // header is parsed, whatever the status; misc already_open when the
    // stream was opened before.
    void asyncOpen(const std::string& host, const std::string& port, const std::string& target,
                   CompletionHandler handler);

    // Reads body bytes into [data, data + size) (at most size; the buffer
    // must stay valid until the handler runs). The handler gets:
    // beast's http::error::need_buffer with a full buffer when the body goes
    // on; asio's misc eof when the body is complete (the last bytes may come
    // with it, and a later read gives eof with 0 bytes); not_connected with 0
    // bytes before the header was read; any other error as it came (a body
    // cut short is beast's partial_message, a TLS stream cut without
    // close-notify asio's ssl stream_truncated, a read started after close()
    // asio's bad_descriptor).
    virtual void asyncReadSome(void* data, std::size_t size, ReadHandler handler) = 0;

    // The orderly close used before a redirect: the TLS close exchange
    // (result ignored) for HttpSStream, then the socket is shut down both
    // ways and closed. not_connected when the socket is not open.
    virtual void asyncClose(CompletionHandler handler) = 0;

    // The socket is open.
    virtual bool isOpen() const = 0;
    // Closes the socket at once, without a TLS close exchange. Pending
    // operations then end with an error. A connection whose reply is
    // complete goes to the idle pool instead, when the options allow it.
    void close(boost::system::error_code& error);

    // Called on the I/O thread at each socket read of the body that brought
    // bytes, also those that do not yet complete a read.
    void onReadProgress(boost::function<void()> progress);
    // Called on the I/O thread when a request has been written, before its
    // response header is read.
    void onRequestSent(boost::function<void()> sent);

    // The last open failed at the proxy: connecting to it or in its
    // handshake (SOCKS, CONNECT), before the site was reached. Read once the
    // open's handler has run.
    bool failedAtProxy() const;
    // The response header has been read completely.
    bool headerDone() const;
    // The response status as received; 0 before the header is done.
    unsigned status() const;
    // The response header fields in received order, except that the
    // message layer puts a repeated name right after its first occurrence;
    // empty before the header is done.
    const HttpHeaders& responseHeaders() const;

protected:
    // defaultPort: the scheme's port, left out of the Host header.
    HttpBase(boost::asio::io_context& io, const RequestOptions& options, unsigned defaultPort, bool tls);

    // The open on the current connection: connected and secured already
    // when reused, else from the start.
    virtual void openConnection(const std::string& host, const std::string& port, const std::string& target,
                                bool reused, CompletionHandler handler) = 0;
    // Makes the idle connection (of this stream's kind) the current one.
    virtual void adopt(IdleConnection& idle) = 0;
    // The current connection, moved out for the pool.
    virtual std::unique_ptr<IdleConnection> release() = 0;
    // Closes the current connection and forgets it: the next open makes a
    // new one.
    virtual void discard() = 0;
    virtual void closeNow(boost::system::error_code& error) = 0;

    std::unique_ptr<HttpExchange> exchange_;

private:
    const bool tls_;
};

} // namespace detail
} // namespace http
} // namespace velquor
