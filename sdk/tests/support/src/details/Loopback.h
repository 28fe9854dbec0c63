#pragma once
// Pieces shared by the loopback server and the fake proxies: an acceptor on
// 127.0.0.1 with its own I/O thread, a thread-safe record list, a two-way
// relay and a connect that refuses anything but loopback.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velquor::testkit::details
{

using tcp = boost::asio::ip::tcp;

// Accepts connections on 127.0.0.1:<free port> and hands each socket to
// `onAccept` on the listener's own thread.
class LoopbackListener
{
public:
    using AcceptHandler = std::function<void(tcp::socket socket, std::size_t number)>;

    explicit LoopbackListener(AcceptHandler onAccept);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t port() const { return port_; }
    std::size_t connectionCount() const;
    boost::asio::io_context& context() { return *context_; }

    // Stops the thread and destroys every pending operation, which closes the
    // sockets they own. Whatever `onAccept` captured must outlive this call.
    void stop();

private:
    void accept();

    AcceptHandler onAccept_;
    std::unique_ptr<boost::asio::io_context> context_;
    std::optional<tcp::acceptor> acceptor_;
    std::thread thread_;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::size_t connections_ = 0;
    bool stopped_ = false;
};

template <class T> class RecordList
{
public:
    void add(T item)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            items_.push_back(std::move(item));
        }
        changed_.notify_all();
    }
    std::vector<T> snapshot() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_;
    }
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout) const
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return items_.size() >= count; });
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.clear();
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<T> items_;
};

// Connects `socket` to host:port when the host is (or resolves only to) a
// loopback address; the fakes must never carry a test outside the machine.
boost::system::error_code connectLoopback(tcp::socket& socket, const std::string& host, std::uint16_t port);

// Copies bytes both ways until both sides have closed. An orderly close is
// passed on as a half-close, a reset as a reset. `toUpstream` is sent to
// `upstream` first (bytes the client sent along with its handshake).
void startRelay(tcp::socket client, tcp::socket upstream, std::string toUpstream = {});

// Closes with SO_LINGER 0: the peer sees a TCP reset.
void resetConnection(tcp::socket& socket);

} // namespace velquor::testkit::details
