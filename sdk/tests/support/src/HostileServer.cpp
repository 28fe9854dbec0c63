/*
 * Runs a loopback TCP server for tests in which a script decides what bytes go back. An accept
 * thread gives each connection a thread of its own, which reads one request, records it and then
 * calls the script with that request and a RawConnection. One mutex guards the recorded requests,
 * the open descriptors and the stop flag. Destruction sets the flag, shuts the sockets down so
 * that blocked calls return, and joins the threads. Two free functions build a response head and a
 * gzip body of zeros.
 */
#include <velquor/testkit/HostileServer.h>

#include "details/RecordingParser.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <zlib.h>

namespace velquor::testkit
{

namespace
{

[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

// The gap follows the last byte too: 3 bytes with a gap of 10 ms take at least 30 ms. Empty input
// succeeds without a send.
bool RawConnection::trickle(std::string_view bytes, std::chrono::milliseconds gap)
{
    for (char c : bytes)
    {
        if (!send(std::string_view(&c, 1)) || !pause(gap))
            return false;
    }
    return true;
}

class HostileServer::Impl
{
public:
    explicit Impl(Script script) : script_(std::move(script))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0)
            fail("socket");
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // The port stays 0, so the kernel picks a free one, which getsockname() writes back into
        // `address`.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        {
            // close() may overwrite errno, which fail() reads.
            const int error = errno;
            ::close(listener_);
            errno = error;
            fail("listen");
        }
        port_ = ntohs(address.sin_port);
        // Last step: a throw after it would destroy a joinable thread and end the process.
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~Impl()
    {
        {
            // Under the lock, acceptLoop() has either put its connection into open_ already or
            // sees the flag and closes it.
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            // Wakes blocked reads and sends of every connection.
            for (const int fd : open_)
                ::shutdown(fd, SHUT_RDWR);
        }
        stopped_.notify_all();
        ::shutdown(listener_, SHUT_RDWR);
        // The acceptor goes first, as it is what adds to threads_. The mutex must be free here,
        // because serve() needs it to finish.
        acceptor_.join();
        for (std::thread& thread : threads_)
            thread.join();
        ::close(listener_);
    }

    std::uint16_t port() const { return port_; }

    std::vector<RecordedRequest> requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

    std::size_t connectionCount() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return connections_;
    }

private:
    class Connection : public RawConnection
    {
    public:
        Connection(Impl& server, int fd) : server_(server), fd_(fd) {}

        // The kernel may take only part: of 10 bytes it accepts 4, and the loop goes on with 6.
        // False also when all was sent but the server is stopping. MSG_NOSIGNAL turns a closed
        // peer into an error instead of SIGPIPE.
        bool send(std::string_view bytes) override
        {
            while (!bytes.empty())
            {
                const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (sent < 0 && errno == EINTR)
                    continue;
                if (sent <= 0)
                    return false;
                bytes.remove_prefix(static_cast<std::size_t>(sent));
            }
            return !server_.stopping();
        }

        // wait_for() returns the predicate, so a full pause gives true and a stop gives false at
        // once. The mutex is released while waiting.
        bool pause(std::chrono::milliseconds time) override
        {
            std::unique_lock<std::mutex> lock(server_.mutex_);
            return !server_.stopped_.wait_for(lock, time, [this] { return server_.stopping_; });
        }

        // Discards whatever the client still sends. The destructor's shutdown() makes a blocked
        // recv() return 0.
        void waitForClose() override
        {
            char byte;
            while (!server_.stopping())
            {
                const ssize_t got = ::recv(fd_, &byte, 1, 0);
                if (got == 0 || (got < 0 && errno != EINTR))
                    return;
            }
        }

    private:
        Impl& server_;
        int fd_;
    };

    bool stopping() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopping_;
    }

    void acceptLoop()
    {
        for (;;)
        {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
            {
                // A client that gave up before being accepted must not end the loop; the error
                // after the listener's shutdown does.
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return;
            }
            // Held until the thread is stored, so the destructor finds both the descriptor and its
            // thread, or neither.
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
            {
                ::close(fd);
                return;
            }
            const int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            open_.push_back(fd);
            const std::size_t number = ++connections_;
            threads_.emplace_back([this, fd, number] { serve(fd, number); });
        }
    }

    // Reads one request; false when the client sent none or went away.
    bool readRequest(int fd, RecordedRequest& out)
    {
        details::RecordingParser parser;
        // Lets one put() go on from the header into the body.
        parser.eager(true);
        std::string pending;
        char data[16384];
        while (!parser.is_done())
        {
            const ssize_t got = ::recv(fd, data, sizeof data, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            pending.append(data, static_cast<std::size_t>(got));
            boost::beast::error_code error;
            // put() says how many bytes it used; the rest stays in `pending` and is offered again
            // together with the next read.
            const std::size_t used = parser.put(boost::asio::buffer(pending), error);
            pending.erase(0, used);
            if (error && error != boost::beast::http::error::need_more)
                return false;
        }
        out = parser.request;
        return true;
    }

    void serve(int fd, std::size_t number)
    {
        RecordedRequest request;
        if (readRequest(fd, request))
        {
            request.connection = number;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Recorded before the script runs, so a test sees the request while its reply is
                // still under way. The lock ends here because the connection's methods take it
                // again.
                requests_.push_back(request);
            }
            Connection connection(*this, fd);
            try
            {
                // Connections run in parallel, so the script may be called from several threads at
                // once.
                script_(request, connection);
            }
            catch (...)
            {
                // A script that throws just drops the connection.
            }
        }
        // Removal and close share one lock; otherwise the destructor could shut down a number the
        // system has already given to another descriptor.
        std::lock_guard<std::mutex> lock(mutex_);
        open_.remove(fd);
        ::close(fd);
    }

    Script script_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::list<int> open_;
    std::vector<std::thread> threads_;
    std::vector<RecordedRequest> requests_;
    std::size_t connections_ = 0;
};

HostileServer::HostileServer(Script script) : impl_(std::make_unique<Impl>(std::move(script))) {}

// Defined here, where Impl is complete, as unique_ptr needs for deletion.
HostileServer::~HostileServer() = default;

std::uint16_t HostileServer::port() const
{
    return impl_->port();
}

std::string HostileServer::url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

std::vector<RecordedRequest> HostileServer::requests() const
{
    return impl_->requests();
}

std::size_t HostileServer::connectionCount() const
{
    return impl_->connectionCount();
}

// Adds no fields of its own, not even a length. 404 without a reason gives "HTTP/1.1 404 Not
// Found"; a code Beast doesn't know gets "Unknown".
std::string rawHeader(unsigned status, const HeaderFields& fields, std::string_view reason)
{
    std::string text = "HTTP/1.1 " + std::to_string(status) + " ";
    if (reason.empty())
    {
        const auto known = boost::beast::http::int_to_status(status);
        const auto standard = boost::beast::http::obsolete_reason(known);
        text.append(known == boost::beast::http::status::unknown ? "Unknown" : std::string(standard));
    }
    else
    {
        text.append(reason);
    }
    text += "\r\n";
    for (const HeaderField& field : fields)
        text += field.name + ": " + field.value + "\r\n";
    return text + "\r\n";
}

std::string gzipOfZeros(std::uint64_t size)
{
    z_stream z{};
    // 15 is the largest window; the added 16 asks zlib for a gzip wrapper.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    static const char zeros[1 << 16] = {};
    std::string out;
    char buffer[1 << 16];
    std::uint64_t left = size;
    int flush = Z_NO_FLUSH;
    do
    {
        // 100000 zeros go in as 65536 and then 34464 bytes, the second with Z_FINISH. Size 0
        // finishes in the first round and still gives a valid gzip stream.
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof zeros));
        left -= piece;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros));
        z.avail_in = static_cast<uInt>(piece);
        do
        {
            // A full buffer means deflate() may hold more output, so it is called again until room
            // is left.
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

} // namespace velquor::testkit
