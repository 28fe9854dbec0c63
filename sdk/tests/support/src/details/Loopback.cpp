/*
 * Provides the loopback networking under the test servers: a listener with its own thread, a
 * connect that refuses addresses outside the machine, a hard reset, and a two-way relay. The
 * listener hands each accepted socket and its number to the owner's handler on that thread, and
 * queues the next accept once the handler returns. A relay has no owner: its pending operations
 * keep it alive until both directions have ended.
 */
#include "details/Loopback.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <cstdio>
#include <exception>

namespace velquor::testkit::details
{

namespace asio = boost::asio;

LoopbackListener::LoopbackListener(AcceptHandler onAccept)
    : onAccept_(std::move(onAccept)), context_(std::make_unique<asio::io_context>(1))
{
    acceptor_.emplace(*context_);
    // Port 0 makes the kernel pick a free port, so listeners in parallel test runs do not collide;
    // the real number is read back below.
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor_->open(endpoint.protocol());
    acceptor_->bind(endpoint);
    acceptor_->listen(asio::socket_base::max_listen_connections);
    port_ = acceptor_->local_endpoint().port();
    // Must be queued before the thread starts: run() returns at once when the context has no work.
    accept();
    thread_ = std::thread(
        [this]
        {
            // A fault in one connection's handler must not take the whole test program down.
            for (;;)
            {
                try
                {
                    context_->run();
                    return;
                }
                catch (const std::exception& e)
                {
                    std::fprintf(stderr, "loopback listener: handler failed: %s\n", e.what());
                }
            }
        });
}

LoopbackListener::~LoopbackListener()
{
    stop();
}

std::size_t LoopbackListener::connectionCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

void LoopbackListener::accept()
{
    acceptor_->async_accept(
        [this](boost::system::error_code ec, tcp::socket socket)
        {
            // Both tests are needed, as an accept that had already succeeded can still be
            // delivered after the acceptor is closed.
            if (ec == asio::error::operation_aborted || !acceptor_->is_open())
                return;
            if (!ec)
            {
                // The kit writes a reply in several writes (header, pieces,
                // relayed reads): with Nagle's algorithm each one after the
                // first waits for the peer's delayed ACK, about 40 ms.
                boost::system::error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                std::size_t number;
                {
                    // The count is shared with connectionCount(), which other threads may call.
                    // The lock ends before the handler runs, so the handler can call
                    // connectionCount() without deadlock. Numbers start at 1.
                    std::lock_guard<std::mutex> lock(mutex_);
                    number = ++connections_;
                }
                onAccept_(std::move(socket), number);
            }
            accept();
        });
}

// Repeated calls do nothing, so an explicit stop followed by the destructor is fine. It must not
// be called from the accept handler, since the listener's thread would then join itself.
void LoopbackListener::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_)
            return;
        stopped_ = true;
    }
    // The lock is already released: a handler still running may need it, and join() would wait for
    // that handler forever. Joining first also means that nothing uses the acceptor or the context
    // while they are destroyed.
    context_->stop();
    if (thread_.joinable())
        thread_.join();
    acceptor_.reset();
    // Destroying the context destroys the pending handlers and with them the
    // connections they keep alive.
    context_.reset();
}

namespace
{

bool isLoopback(const asio::ip::address& address)
{
    if (address.is_v4())
        return (address.to_v4().to_uint() >> 24) == 127;
    if (address.is_v6())
    {
        const auto v6 = address.to_v6();
        return v6.is_loopback() || (v6.is_v4_mapped() && (v6.to_bytes()[12] == 127));
    }
    return false;
}

} // namespace

boost::system::error_code connectLoopback(tcp::socket& socket, const std::string& host, std::uint16_t port)
{
    // Only "localhost" is looked up: any other name could start a DNS query
    // that leaves the machine.
    std::vector<tcp::endpoint> endpoints;
    boost::system::error_code ec;
    if (host == "localhost")
    {
        // The name maps straight to IPv4 without a resolver; a server that listens on ::1 alone
        // has to be addressed as "::1".
        endpoints.emplace_back(asio::ip::make_address_v4("127.0.0.1"), port);
    }
    else
    {
        const auto address = asio::ip::make_address(host, ec);
        if (ec)
            return asio::error::host_not_found;
        if (!isLoopback(address))
            return asio::error::access_denied;
        endpoints.emplace_back(address, port);
    }
    asio::connect(socket, endpoints, ec);
    return ec;
}

void resetConnection(tcp::socket& socket)
{
    boost::system::error_code ignored;
    // Lingering for zero seconds makes close() drop unsent data and send a reset instead of an
    // orderly FIN, so it has to be set first.
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
}

namespace
{

// Copies bytes both ways between two sockets, with one pump and one buffer per direction. Each
// handler holds a shared pointer to the relay, which keeps the sockets and buffers it refers to
// valid. Nothing is locked, so the handlers of both sockets must not run at the same time.
class Relay : public std::enable_shared_from_this<Relay>
{
public:
    Relay(tcp::socket client, tcp::socket upstream)
        : client_(std::move(client)), upstream_(std::move(upstream))
    {
    }

    void start(std::string toUpstream)
    {
        // Kept as a member because async_write does not copy its data. Both pumps wait for this
        // write, so these bytes reach the upstream before any the client sends later.
        pending_ = std::move(toUpstream);
        if (pending_.empty())
        {
            pump(client_, upstream_, clientToUpstream_);
            pump(upstream_, client_, upstreamToClient_);
            return;
        }
        asio::async_write(upstream_, asio::buffer(pending_),
                          [self = shared_from_this()](boost::system::error_code ec, std::size_t)
                          {
                              if (ec)
                                  return self->abort();
                              self->pump(self->client_, self->upstream_, self->clientToUpstream_);
                              self->pump(self->upstream_, self->client_, self->upstreamToClient_);
                          });
    }

private:
    using Buffer = std::array<char, 16384>;

    void pump(tcp::socket& from, tcp::socket& to, Buffer& buffer)
    {
        from.async_read_some(
            asio::buffer(buffer),
            [self = shared_from_this(), &from, &to, &buffer](boost::system::error_code ec, std::size_t n)
            {
                if (ec == asio::error::eof)
                {
                    boost::system::error_code ignored;
                    // Passes on only the end of this direction; the other pump goes on, so a peer
                    // that has finished sending still gets its reply.
                    to.shutdown(tcp::socket::shutdown_send, ignored);
                    return;
                }
                if (ec)
                    return self->abort();
                // The next read starts only after this write is complete. The buffer is thus not
                // overwritten while in use, and a slow receiver slows the sender down.
                asio::async_write(to, asio::buffer(buffer.data(), n),
                                  [self, &from, &to, &buffer](boost::system::error_code ec, std::size_t)
                                  {
                                      if (ec)
                                          return self->abort();
                                      self->pump(from, to, buffer);
                                  });
            });
    }

    // A reset on one side becomes a reset on the other.
    void abort()
    {
        // Closing cancels what the other pump has pending. Its handler then comes here again,
        // which is harmless because errors on closed sockets are ignored.
        resetConnection(client_);
        resetConnection(upstream_);
    }

    tcp::socket client_;
    tcp::socket upstream_;
    std::string pending_;
    Buffer clientToUpstream_{};
    Buffer upstreamToClient_{};
};

} // namespace

void startRelay(tcp::socket client, tcp::socket upstream, std::string toUpstream)
{
    // The relay must be owned by a shared_ptr before start(), which calls shared_from_this(). This
    // temporary pointer goes away at once, leaving the handlers as owners.
    std::make_shared<Relay>(std::move(client), std::move(upstream))->start(std::move(toUpstream));
}

} // namespace velquor::testkit::details
