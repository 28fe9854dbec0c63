#pragma once
// An HTTP or HTTPS server on 127.0.0.1 running on its own thread, with
// scripted replies, a record of every request and fault modes that make a
// connection misbehave in the ways real servers and networks do.

#include <velquor/testkit/RecordedRequest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velquor::testkit
{

// How the end of the body is marked.
enum class Framing
{
    ContentLength, // Content-Length header
    Chunked,       // Transfer-Encoding: chunked
    Close,         // no length; the server closes the connection after the body
};

// What goes wrong while answering one request. `Reply::faultAfter` counts the
// body bytes (after gzip, before chunk framing) sent before the fault strikes;
// when the body is shorter, the whole body (with its last chunk) goes first.
enum class Fault
{
    None,
    StallBeforeReply,   // request read, nothing sent, connection left open
    ResetBeforeReply,   // request read, then a TCP reset
    CloseBeforeReply,   // request read, then an orderly close without a reply (TLS: with
                        // close_notify), as when a keep-alive connection times out
    Stall,              // header and `faultAfter` body bytes, then silence (connection left open)
    Reset,              // header and `faultAfter` body bytes, then a TCP reset (SO_LINGER 0)
    Truncate,           // header declares the whole body; `faultAfter` bytes, then an orderly
                        // close (TLS: with close_notify)
    CloseWithoutNotify, // header and `faultAfter` body bytes, then the TCP connection is closed
                        // without TLS close_notify (plain HTTP: same as Truncate)
};

// What goes wrong with a connection before any request is read.
enum class ConnectionFault
{
    None,
    Stall,               // accepted, never read from nor written to (a TLS handshake hangs)
    Reset,               // accepted, then a TCP reset
    Close,               // accepted, then closed (FIN) at once
    UnexpectedTlsRecord, // TLS server only (a plain server resets): a TLS 1.2 handshake with an
                         // application-data record right after the server's first flight,
                         // which an OpenSSL client reports as SSL_R_UNEXPECTED_RECORD
};

// Holds back the reply that carries it (Reply::heldUntil) until the test
// releases it: the request is recorded and its reply made at once, and not
// a byte of the reply goes out before release(). Other connections are
// served meanwhile.
class ReplyCue
{
public:
    // Until a reply waits for this cue (or was released before it came);
    // false when `timeout` passes first.
    bool waitUntilHeld(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // Lets the reply go; one that comes later is not held.
    void release();
    bool released() const;

    // The server's side: a reply now waits for the cue.
    void hold();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

struct Reply
{
    unsigned status = 200;
    std::string reason;   // "" gives the standard text ("Unknown" for unlisted codes)
    HeaderFields headers; // sent in this order before the headers the server adds
    std::string body;
    // When not 0 the body is generatedBody(0, generatedSize), produced piece by
    // piece (never held in memory) and `body` is ignored.
    std::uint64_t generatedSize = 0;
    Framing framing = Framing::ContentLength;
    // Body sent gzip-encoded with "Content-Encoding: gzip" (a generated body
    // is encoded at memory speed, so even large ones never slow the server).
    bool gzip = false;
    std::chrono::milliseconds delay{0};      // before anything is sent
    std::size_t pieceSize = 64 * 1024;       // body bytes per write
    std::chrono::milliseconds pieceDelay{0}; // pause after each body piece
    Fault fault = Fault::None;
    std::uint64_t faultAfter = 0;
    std::size_t headerPadding = 0; // adds "X-Padding: " with this many bytes (oversized headers)
    // When set, nothing is sent (not even `delay` begins) before it is released.
    std::shared_ptr<ReplyCue> heldUntil;

    // The server adds, unless `headers` already has them: Content-Encoding
    // (gzip), Content-Length or Transfer-Encoding (by framing), and
    // "Connection: close" when it will close after this reply. Replies with
    // status 1xx, 204 and 304 get no body and no length; HEAD gets the
    // header of the body it would have sent.

    static Reply withBody(std::string body, unsigned status = 200);
    static Reply withStatus(unsigned status);
    static Reply redirect(unsigned status, std::string location);
    static Reply generated(std::uint64_t size);
    // Appends a header field; returns *this for chaining.
    Reply& header(std::string name, std::string value);
};

// The bytes [offset, offset + size) of the generated body: text-like and
// compressible, the same in every run.
std::string generatedBody(std::uint64_t offset, std::size_t size);

// A reply for `body` that honours a single "Range: bytes=first-last",
// "bytes=first-" or "bytes=-suffix" of the request: 206 with Content-Range,
// 416 with "Content-Range: bytes */size" when it cannot be satisfied, 200
// with the whole body when there is no Range header.
Reply rangeReply(const std::string& body, const RecordedRequest& request);

// Gzip encoding of `data` (for comparing with what a client decoded).
std::string gzipCompress(std::string_view data);

using Handler = std::function<Reply(const RecordedRequest&)>;

enum class ServerCertificate
{
    Valid,      // for 127.0.0.1, ::1 and localhost, signed by the test CA
    WrongName,  // for wrong-name.invalid, signed by the test CA
    SelfSigned, // for 127.0.0.1, ::1 and localhost, signed by itself
};

struct ServerOptions
{
    bool tls = false;
    ServerCertificate certificate = ServerCertificate::Valid;
    // At each accepted connection, counts the kernel's TCP connections to
    // the port that their clients hold open (mostOpenConnections): one counts
    // from its client's connect until the client closes it, whatever the
    // server's thread has seen of it.
    bool countEstablished = false;
};

class LoopbackServer
{
public:
    static constexpr std::size_t kEveryConnection = std::numeric_limits<std::size_t>::max();

    explicit LoopbackServer(ServerOptions options = {});
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const;
    bool tls() const;
    // "http://127.0.0.1:<port>" or "https://…" followed by `path`.
    std::string url(std::string_view path = "/") const;
    // The same with another host name, for example "localhost".
    std::string url(std::string_view host, std::string_view path) const;

    // Scripts the reply to `method` ("*" for any) on `path` (the target's path
    // without query; a trailing "*" matches any rest). Later routes win over
    // earlier ones. Requests that match nothing get 404. Handlers run on the
    // server's thread; one that throws produces a 500 carrying the message.
    void on(std::string method, std::string path, Reply reply);
    void on(std::string method, std::string path, Handler handler);

    // Applies `fault` to the next `connections` accepted connections.
    void setConnectionFault(ConnectionFault fault, std::size_t connections = kEveryConnection);

    std::vector<RecordedRequest> requests() const;
    // The most recent request; throws std::logic_error when there is none.
    RecordedRequest lastRequest() const;
    // Waits until at least `count` requests are recorded (counted since the last clearRequests).
    bool waitForRequests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    void clearRequests();
    std::size_t connectionCount() const;
    // Connections being served now, those given a connection fault not
    // counted; one counts until the server has seen its end.
    std::size_t openConnections() const;
    // With countEstablished, the most established connections seen at once
    // (counted when one is accepted, the moment their number grows); else 0.
    std::size_t mostOpenConnections() const;
    // TLS handshakes completed, and how many of them resumed a session.
    std::size_t tlsHandshakes() const;
    std::size_t tlsResumptions() const;

    // Closes the listener and every open connection; later connects are refused.
    void stop();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// IPv4 connections to `port` that their clients hold open (their ends being
// set up or established), each pair of ends once.
std::size_t establishedTo(std::uint16_t port);

} // namespace velquor::testkit
