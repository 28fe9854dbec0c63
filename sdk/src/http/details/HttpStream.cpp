/*
 * Carries the exchange of HttpBase over one TCP socket held in Impl. openConnection() or adopt()
 * supplies the connected socket, asyncReadSome() reads from it, and release() moves it out into an
 * IdleSocket that a later stream can adopt. Whether the stream is open is read from the socket
 * itself, so no separate flag has to be kept in step.
 */
#include "HttpStream.h"

#include "ConnectionPool.h"
#include "HttpExchange.h"

namespace velquor
{
namespace http
{
namespace detail
{

namespace
{
namespace asio = boost::asio;
typedef asio::ip::tcp tcp;
typedef boost::system::error_code error_code;

class IdleSocket : public IdleConnection
{
public:
    explicit IdleSocket(tcp::socket socket) : socket_(std::move(socket)) {}

    tcp::socket& socket() override { return socket_; }

private:
    tcp::socket socket_;
};
} // namespace

struct HttpStream::Impl
{
    explicit Impl(asio::io_context& io) : socket(io) {}

    tcp::socket socket;
};

HttpStream::HttpStream(asio::io_context& io, const RequestOptions& options)
    : HttpBase(io, options, 80, false), impl_(new Impl(io))
{
}

HttpStream::~HttpStream() = default;

// Takes shared_from_this(), so the stream must already be owned by a shared pointer. The same
// socket is passed twice because there is no layer above TCP.
void HttpStream::openConnection(const std::string& host, const std::string& port, const std::string& target,
                                bool reused, CompletionHandler handler)
{
    boost::make_shared<OpenCoro<tcp::socket>>(shared_from_this(), *exchange_, impl_->socket, impl_->socket,
                                              host, port, target, OpenCoro<tcp::socket>::Secure(),
                                              std::move(handler), reused)
        ->start();
}

void HttpStream::adopt(IdleConnection& idle)
{
    // Move assignment closes a socket still held here and leaves the idle one empty.
    impl_->socket = std::move(idle.socket());
}

std::unique_ptr<IdleConnection> HttpStream::release()
{
    // The moved-from socket is closed, so isOpen() is false from here on.
    return std::make_unique<IdleSocket>(std::move(impl_->socket));
}

void HttpStream::discard()
{
    error_code ignored;
    impl_->socket.close(ignored);
}

void HttpStream::asyncReadSome(void* data, std::size_t size, ReadHandler handler)
{
    readSome(*exchange_, impl_->socket, shared_from_this(), data, size, handler);
}

void HttpStream::asyncClose(CompletionHandler handler)
{
    if (!impl_->socket.is_open())
        exchange_->post(handler, asio::error::not_connected);
    else
        exchange_->closeSocket(impl_->socket, handler);
}

bool HttpStream::isOpen() const
{
    return impl_->socket.is_open();
}

void HttpStream::closeNow(error_code& error)
{
    impl_->socket.close(error);
}

} // namespace detail
} // namespace http
} // namespace velquor
