/*
 * Holds idle connections in one queue, oldest first, as a service of the I/O context. A connection
 * comes in at the back through give(), which then enforces the limits, and leaves through take(),
 * which drops expired ones and searches from the back for one that is still quiet. The mutex
 * guards queue and limits; connections to be dropped are collected first and destroyed after it is
 * released.
 */
#include "ConnectionPool.h"

#include <sys/socket.h>

#include <cerrno>
#include <utility>

namespace velquor
{
namespace http
{
namespace detail
{

IdleConnection::~IdleConnection() = default;

bool IdleConnection::quiet()
{
    // A peek that would block: open, and nothing sent since the last reply.
    // A close shows as 0, a late byte or alert as more.
    char byte = 0;
    // MSG_PEEK leaves a waiting byte in the socket, and MSG_DONTWAIT keeps the call from blocking
    // even on a blocking socket.
    const ssize_t got = ::recv(socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

boost::asio::execution_context::id ConnectionPool::id;

constexpr std::chrono::seconds ConnectionPool::kIdleLimit;

ConnectionPool::ConnectionPool(boost::asio::execution_context& context)
    : boost::asio::execution_context::service(context)
{
}

ConnectionPool::~ConnectionPool() = default;

ConnectionPool& ConnectionPool::of(boost::asio::execution_context& context)
{
    return boost::asio::use_service<ConnectionPool>(context);
}

void ConnectionPool::limits(const Limits& limits)
{
    std::lock_guard<std::mutex> lock(mutex_);
    limits_ = limits;
}

void ConnectionPool::give(const std::string& key, std::unique_ptr<IdleConnection> connection)
{
    std::deque<Entry> closing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The time is read under the lock, so entries stay sorted by age even when several threads
        // give at once; trim() relies on that.
        entries_.push_back(Entry{key, Clock::now(), std::move(connection)});
        trim(closing);
    }
}

std::unique_ptr<IdleConnection> ConnectionPool::take(const std::string& key)
{
    // Declared before the lock and so destroyed after it: sockets are closed without holding up
    // other threads.
    std::deque<Entry> closing;
    std::lock_guard<std::mutex> lock(mutex_);
    trim(closing);
    // The newest first: the likeliest to be still open at the other end.
    for (std::size_t at = entries_.size(); at-- > 0;)
    {
        if (entries_[at].key != key)
            continue;
        std::unique_ptr<IdleConnection> connection = std::move(entries_[at].connection);
        // Out of the queue before it is tested, so a connection that fails the test can't be met
        // again.
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
        if (connection->quiet())
            return connection;
        closing.push_back(Entry{key, Clock::time_point(), std::move(connection)});
    }
    return nullptr;
}

std::size_t ConnectionPool::idle(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t count = 0;
    for (const Entry& entry : entries_)
        count += entry.key == key ? 1 : 0;
    return count;
}

void ConnectionPool::trim(std::deque<Entry>& closing)
{
    const Clock::time_point now = Clock::now();
    // The front is the oldest, so the loop can stop at the first entry young enough. With a limit
    // of 60 seconds, one that has waited exactly 60 stays.
    while (!entries_.empty() && now - entries_.front().since > limits_.idle)
    {
        closing.push_back(std::move(entries_.front()));
        entries_.pop_front();
    }
    while (entries_.size() > limits_.total)
    {
        closing.push_back(std::move(entries_.front()));
        entries_.pop_front();
    }
    if (entries_.empty())
        return;
    // Only the newest entry's key can have grown past its bound.
    const std::string key = entries_.back().key;
    std::size_t count = 0;
    for (const Entry& entry : entries_)
        count += entry.key == key ? 1 : 0;
    // Walks from the oldest, so with 33 entries for the key and a limit of 32 the one waiting
    // longest goes.
    for (auto entry = entries_.begin(); count > limits_.perKey && entry != entries_.end();)
    {
        if (entry->key == key)
        {
            closing.push_back(std::move(*entry));
            entry = entries_.erase(entry);
            --count;
        }
        else
        {
            ++entry;
        }
    }
}

void ConnectionPool::shutdown()
{
    std::deque<Entry> closing;
    std::lock_guard<std::mutex> lock(mutex_);
    closing.swap(entries_);
}

} // namespace detail
} // namespace http
} // namespace velquor
