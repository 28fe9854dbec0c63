#pragma once
// A plain HTTP server on 127.0.0.1 that answers with raw bytes a script
// writes to the socket: what a well-behaved server library will not send
// (interim replies before the final one, wrong Content-Range values, bodies
// that trickle, never end or inflate to gigabytes).

#include <velquor/testkit/RecordedRequest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velquor::testkit
{

// One accepted connection, as the script sees it.
class RawConnection
{
public:
    virtual ~RawConnection() = default;
    // Sends every byte; false once the client has gone or the server stops.
    virtual bool send(std::string_view bytes) = 0;
    // Sends the bytes one at a time with `gap` after each; false as send.
    bool trickle(std::string_view bytes, std::chrono::milliseconds gap);
    // Waits; false when the server stops meanwhile.
    virtual bool pause(std::chrono::milliseconds time) = 0;
    // Sends nothing more and waits until the client closes or the server
    // stops.
    virtual void waitForClose() = 0;
};

class HostileServer
{
public:
    // Runs on a thread of the connection's own, once per request, after the
    // request (header and Content-Length body) has been read. The connection
    // is closed when the script returns.
    using Script = std::function<void(const RecordedRequest& request, RawConnection& connection)>;

    explicit HostileServer(Script script);
    // Stops every connection (send and pause return false) and joins their
    // threads.
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path = "/") const;
    std::vector<RecordedRequest> requests() const;
    std::size_t connectionCount() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// "HTTP/1.1 <status> <reason>\r\n" + each field + "\r\n": a header block.
std::string rawHeader(unsigned status, const HeaderFields& fields = {}, std::string_view reason = "");

// A gzip stream that decodes to `size` zero bytes, made piece by piece: about
// a thousandth of the decoded size.
std::string gzipOfZeros(std::uint64_t size);

} // namespace velquor::testkit
