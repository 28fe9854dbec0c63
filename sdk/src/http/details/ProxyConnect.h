#pragma once

// The connection step of a network stream: a TCP socket connected to the
// origin, or to a proxy that relays to it (SOCKS4, SOCKS5 with user and
// password, HTTP CONNECT with Basic credentials).
//
// Each operation is created shared and started once with start(); it keeps
// itself alive through every asynchronous call and posts its handler exactly
// once to the socket's executor. None has a time-out of its own: whoever
// owns the socket closes it to stop a step.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/coroutine.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/make_shared.hpp>

namespace velquor
{
namespace http
{
namespace detail
{

namespace authorization
{
// "Basic " and the Base64 of "user:password".
std::string createBasicToken(const std::string& user, const std::string& password);
} // namespace authorization

// The host as it appears before ":port" in an authority: IPv6 literals in
// brackets.
std::string authorityHost(const std::string& host);

namespace connect
{

typedef boost::asio::ip::tcp tcp;
typedef boost::function<void(const boost::system::error_code&)> ConnectHandler;

// The one endpoint of an address literal with a port number (with an empty
// host and the passive flag: the port on the wildcard address), as the
// resolver would give it; false when a lookup is needed.
bool numericEndpoint(const std::string& host, const std::string& port, tcp::resolver::flags flags,
                     tcp::resolver::results_type& results);

// async_resolve, except that an address literal with a port number is handed
// on without a lookup, still posted. Asio runs every lookup on a thread of
// the I/O context's own, started by its first lookup: a blocking request has
// a context of its own, so each of its lookups would start and end a thread.
template <class Handler>
void asyncLookup(tcp::resolver& resolver, const std::string& host, const std::string& port,
                 tcp::resolver::flags flags, Handler handler)
{
    tcp::resolver::results_type results;
    if (!numericEndpoint(host, port, flags, results))
    {
        resolver.async_resolve(host, port, flags, std::move(handler));
        return;
    }
    boost::asio::post(resolver.get_executor(), [handler = std::move(handler), results]() mutable
                      { handler(boost::system::error_code(), results); });
}

// Resolves (host, port) and connects to the addresses in resolver order
// until one accepts; the socket is reopened for each address's family.
class DirectConnectCoro : public boost::enable_shared_from_this<DirectConnectCoro>, boost::asio::coroutine
{
public:
    DirectConnectCoro(tcp::socket& socket, std::string host, std::string port, ConnectHandler handler);

    void start();
    void sequence(const boost::system::error_code& error);
    void handleResolve(const boost::system::error_code& error, const tcp::resolver::results_type& endpoints);

private:
    void finish(const boost::system::error_code& error);

    tcp::socket& socket_;
    tcp::resolver resolver_;
    std::string host_;
    std::string port_;
    tcp::resolver::results_type endpoints_;
    tcp::resolver::results_type::const_iterator position_;
    boost::system::error_code result_;
    ConnectHandler handler_;
};

// What the three proxy operations share: the proxy, the target and the steps
// that do not depend on the protocol. Derived provides sequence().
template <class Derived> class ProxyBase : protected boost::asio::coroutine
{
public:
    void start() { derived().sequence(boost::system::error_code()); }

    // The result of the passive lookup of the target port: its first port.
    void handleResolve(const boost::system::error_code& error, const tcp::resolver::results_type& endpoints)
    {
        if (!error && endpoints.empty())
        {
            derived().sequence(boost::asio::error::host_not_found);
            return;
        }
        if (!error)
            targetPort = endpoints.begin()->endpoint().port();
        derived().sequence(error);
    }

protected:
    ProxyBase(tcp::socket& socket, std::string proxyAddress, std::string proxyPort, std::string user,
              std::string host, std::string port, ConnectHandler handler)
        : socket(socket), proxyAddress(std::move(proxyAddress)), proxyPort(std::move(proxyPort)),
          user(std::move(user)), host(std::move(host)), port(std::move(port)),
          resolver(socket.get_executor()), handler(std::move(handler))
    {
    }

    Derived& derived() { return static_cast<Derived&>(*this); }

    void finish(const boost::system::error_code& error)
    {
        const ConnectHandler done = handler;
        boost::asio::post(socket.get_executor(), [done, error] { done(error); });
    }

    // The completion of every read and write.
    auto step()
    {
        const boost::shared_ptr<Derived> self = derived().shared_from_this();
        return [self](const boost::system::error_code& error, std::size_t) { self->sequence(error); };
    }

    void connectToProxy()
    {
        const boost::shared_ptr<Derived> self = derived().shared_from_this();
        boost::make_shared<DirectConnectCoro>(socket, proxyAddress, proxyPort,
                                              [self](const boost::system::error_code& error)
                                              { self->sequence(error); })
            ->start();
    }

    // The proxy receives the port as a number; the host is not resolved here.
    void lookupPort()
    {
        const boost::shared_ptr<Derived> self = derived().shared_from_this();
        asyncLookup(
            resolver, std::string(), port, tcp::resolver::passive | tcp::resolver::address_configured,
            [self](const boost::system::error_code& error, const tcp::resolver::results_type& endpoints)
            { self->handleResolve(error, endpoints); });
    }

    tcp::socket& socket;
    std::string proxyAddress;
    std::string proxyPort;
    std::string user;
    // The target, as the caller gave it.
    std::string host;
    std::string port;
    tcp::resolver resolver;
    unsigned short targetPort = 0;
    ConnectHandler handler;
};

// SOCKS version 4 (no host-name variant): the target is resolved here and
// its IPv4 addresses are offered to the proxy one connection at a time
// until one is granted. Only status 90 grants.
class Socks4ConnectCoro : public boost::enable_shared_from_this<Socks4ConnectCoro>,
                          public ProxyBase<Socks4ConnectCoro>
{
public:
    Socks4ConnectCoro(tcp::socket& socket, std::string proxyAddress, std::string proxyPort, std::string user,
                      std::string host, std::string port, ConnectHandler handler);

    void sequence(const boost::system::error_code& error);
    // Keeps every address of the target; a failed lookup counts as none.
    void handleResolve(const boost::system::error_code& error, const tcp::resolver::results_type& endpoints);

private:
    tcp::resolver::results_type endpoints_;
    tcp::resolver::results_type::const_iterator position_;
    boost::system::error_code result_;
    std::vector<std::uint8_t> request_;
    std::uint8_t reply_[8] = {};
};

// SOCKS version 5 with the user name and password method; the target host
// is sent as given and resolved by the proxy.
class Socks5ConnectCoro : public boost::enable_shared_from_this<Socks5ConnectCoro>,
                          public ProxyBase<Socks5ConnectCoro>
{
public:
    Socks5ConnectCoro(tcp::socket& socket, std::string proxyAddress, std::string proxyPort, std::string user,
                      std::string password, std::string host, std::string port, ConnectHandler handler);

    void sequence(const boost::system::error_code& error);

private:
    void write();
    void read(std::size_t size);

    std::string password_;
    std::vector<std::uint8_t> request_;
    std::vector<std::uint8_t> reply_;
};

// HTTP CONNECT: asks an HTTP proxy for a tunnel to (host, port).
class TunnelConnectCoro : public boost::enable_shared_from_this<TunnelConnectCoro>,
                          public ProxyBase<TunnelConnectCoro>
{
public:
    TunnelConnectCoro(tcp::socket& socket, std::string proxyAddress, std::string proxyPort, std::string user,
                      std::string password, std::string host, std::string port, ConnectHandler handler);

    void sequence(const boost::system::error_code& error);

private:
    std::string password_;
    // "host:port" once the port is known.
    std::string target_;
    boost::beast::http::request<boost::beast::http::empty_body> request_;
    boost::beast::flat_buffer buffer_;
    boost::beast::http::response_parser<boost::beast::http::empty_body> parser_;
};

} // namespace connect
} // namespace detail
} // namespace http
} // namespace velquor
