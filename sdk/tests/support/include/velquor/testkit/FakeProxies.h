#pragma once
// In-process proxies for the replies a real proxy will not send on demand:
// SOCKS4 rejections (and odd status bytes), SOCKS5 method refusal, refused
// authentication and odd reply codes, CONNECT answered with any status.
// When they grant a connection they carry it to the requested target, which
// must be a loopback address or "localhost" (anything else is refused without
// a lookup or a connection attempt), and relay both ways.

#include <velquor/testkit/RecordedRequest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velquor::testkit
{

// One fake proxy on 127.0.0.1:<free port>, its own thread, recording each
// handshake. The three kinds below differ only in their Options and Record.
template <class OptionsT, class RecordT> class FakeProxy
{
public:
    using Options = OptionsT;
    using Record = RecordT;

    FakeProxy();
    explicit FakeProxy(Options options);
    ~FakeProxy();
    FakeProxy(const FakeProxy&) = delete;
    FakeProxy& operator=(const FakeProxy&) = delete;

    std::uint16_t port() const;
    // A handshake is recorded once it ends, successfully or not.
    std::vector<Record> requests() const;
    bool waitForRequests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    std::size_t connectionCount() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

struct Socks4Request
{
    std::uint8_t version = 0;
    std::uint8_t command = 0;
    std::uint16_t port = 0;
    std::string address; // dotted IPv4 address from the request
    std::string user;    // the user id field
    std::string host;    // SOCKS4a host name, "" for plain SOCKS4
};

struct Socks4ProxyOptions
{
    // Status byte for the 1st, 2nd, … connection; the last one repeats.
    // 90 grants and relays; anything else is sent and the connection closed.
    std::vector<std::uint8_t> statuses{90};
    std::uint8_t replyVersion = 0; // byte 0 of the reply; not 0 never relays
};

using FakeSocks4Proxy = FakeProxy<Socks4ProxyOptions, Socks4Request>;

struct Socks5Request
{
    std::vector<std::uint8_t> methods; // methods offered in the greeting
    bool authenticated = false;        // a user/password sub-negotiation took place
    std::string user;
    std::string password;
    std::uint8_t command = 0;
    std::uint8_t addressType = 0; // 1 IPv4, 3 name, 4 IPv6
    std::string address;          // dotted IPv4, IPv6 text or the name
    std::uint16_t port = 0;
};

struct Socks5ProxyOptions
{
    std::uint8_t methodVersion = 5; // byte 0 of the method choice
    // Chosen method; by default 0x02 when `user` is set, else 0x00. 0xFF refuses.
    std::optional<std::uint8_t> method;
    // Expected credentials; anything else is refused with status 0x01.
    std::string user;
    std::string password;
    std::uint8_t authVersion = 1;      // byte 0 of the user/password reply
    std::uint8_t replyVersion = 5;     // byte 0 of the CONNECT reply
    std::uint8_t replyCode = 0;        // 0 connects and relays (5 when the target refuses)
    std::uint8_t boundAddressType = 1; // 1, 3, 4, or anything else to test an unknown type
};

using FakeSocks5Proxy = FakeProxy<Socks5ProxyOptions, Socks5Request>;

struct ConnectProxyOptions
{
    unsigned status = 200; // 200 opens the tunnel; anything else is sent and the connection closed
    std::string reason;    // "" gives the standard text
    HeaderFields headers;
    std::string body;
    // When set, a CONNECT without "Proxy-Authorization: Basic <user:password>"
    // gets 407 with Proxy-Authenticate.
    std::string user;
    std::string password;
};

// Records the CONNECT request (method, target, headers in order).
using FakeConnectProxy = FakeProxy<ConnectProxyOptions, RecordedRequest>;

extern template class FakeProxy<Socks4ProxyOptions, Socks4Request>;
extern template class FakeProxy<Socks5ProxyOptions, Socks5Request>;
extern template class FakeProxy<ConnectProxyOptions, RecordedRequest>;

} // namespace velquor::testkit
