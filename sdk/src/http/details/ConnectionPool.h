#pragma once

// Idle keep-alive connections of one I/O context, kept for the next request
// to the same place. A connection is keyed by everything that decides where
// its bytes go and whom they trust (scheme, host, port, connect-to target,
// proxy, extra CA file), so a request only ever gets one it could have
// opened itself.
//
// At most kIdlePerKey connections wait per key and kIdleTotal in all (the
// oldest goes first), none longer than the idle limit; one the server has
// closed or written to since is dropped when it is asked for. Safe from any
// thread; the pool closes what it still holds when the I/O context goes.

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/execution_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

namespace velquor
{
namespace http
{
namespace detail
{

class IdleConnection
{
public:
    virtual ~IdleConnection();

    virtual boost::asio::ip::tcp::socket& socket() = 0;
    // True while nothing has arrived on it nor is held unread above the
    // socket: a reply can only be to the next request.
    virtual bool quiet();

    // The receive buffer goes with the connection, so that the next
    // exchange does not allocate its own.
    boost::beast::flat_buffer buffer;
};

class ConnectionPool : public boost::asio::execution_context::service
{
public:
    typedef std::chrono::steady_clock Clock;

    static constexpr std::size_t kIdlePerKey = 32;
    static constexpr std::size_t kIdleTotal = 128;
    static constexpr std::chrono::seconds kIdleLimit{60};

    struct Limits
    {
        std::size_t perKey = kIdlePerKey;
        std::size_t total = kIdleTotal;
        Clock::duration idle = kIdleLimit;
    };

    static boost::asio::execution_context::id id;

    explicit ConnectionPool(boost::asio::execution_context& context);
    ~ConnectionPool() override;

    // The pool of the context, made on first use.
    static ConnectionPool& of(boost::asio::execution_context& context);

    // Replaces the limits; connections beyond them are closed at the next
    // give.
    void limits(const Limits& limits);

    // Keeps the connection for the key.
    void give(const std::string& key, std::unique_ptr<IdleConnection> connection);
    // The most recently given quiet connection for the key, or null; stale
    // ones met on the way are closed.
    std::unique_ptr<IdleConnection> take(const std::string& key);
    // Connections waiting for the key.
    std::size_t idle(const std::string& key) const;

private:
    struct Entry
    {
        std::string key;
        Clock::time_point since;
        std::unique_ptr<IdleConnection> connection;
    };

    void shutdown() override;
    // Under the mutex: drops those past the idle limit, then the oldest
    // beyond the bounds, into `closing`.
    void trim(std::deque<Entry>& closing);

    mutable std::mutex mutex_;
    Limits limits_;
    // Oldest first.
    std::deque<Entry> entries_;
};

} // namespace detail
} // namespace http
} // namespace velquor
