/*
 * Runs the direct, SOCKS4, SOCKS5 and HTTP CONNECT connection operations against loopback servers
 * and fake proxies, and checks the error they report and the bytes the proxy received. The
 * fixture's connect template builds an operation on a shared socket, starts it and drives the I/O
 * context until the handler has run once. Tests then inspect the socket, or the requests the fake
 * proxy recorded. The last test leaves the fixture aside and gives each case a context of its own,
 * because it counts the threads that a context starts.
 */
#include "http/details/ProxyConnect.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>
#include <boost/optional/optional.hpp>
#include <gtest/gtest.h>

#include <velquor/http/HttpErrors.h>
#include <velquor/testkit/FakeProxies.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestUtils.h>

namespace velquor
{
namespace http
{
namespace detail
{
namespace
{

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;
using namespace connect;

// Expected wherever a proxy's answer breaks the protocol or a field cannot be encoded, as opposed
// to a well-formed refusal, which keeps the proxy's own code.
const error_code kNoProtocolOption = asio::error::no_protocol_option;

// Error codes compare equal only if value and category both match, so a SOCKS4 status reported
// under another category fails the test even with the right number.
error_code socks4Error(int value)
{
    return error_code(value, error::get_socks4_error_category());
}

error_code socks5Error(int value)
{
    return error_code(value, error::get_socks5_error_category());
}

// A proxy's refusal of a tunnel carries its status as a site's status does.
error_code httpError(int value)
{
    return error_code(value, get_http_error_category());
}

// The operations take the port as text because it may also be a service name such as "https".
std::string portText(std::uint16_t port)
{
    return std::to_string(port);
}

// The rows cover the Base64 padding lengths: "ab:" is three bytes and needs none, "a:" is two and
// ends in one "=", ":" is one and ends in two. The colon stays even when both parts are empty. The
// last row has bytes above 0x7F, which must be encoded unchanged: C3 A4 3A gives "w6Q6" and FF
// gives "/w==".
TEST(BasicTokenTest, IsBase64OfUserColonPassword)
{
    const struct
    {
        const char* user;
        const char* password;
        const char* token;
    } cases[] = {
        {"Aladdin", "open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"user", "pass", "Basic dXNlcjpwYXNz"},
        {"ab", "", "Basic YWI6"},
        {"a", "", "Basic YTo="},
        {"", "", "Basic Og=="},
        {"\xc3\xa4", "\xff", "Basic w6Q6/w=="},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.user);
        EXPECT_EQ(authorization::createBasicToken(c.user, c.password), c.token);
    }
}

class ProxyConnectTest : public ::testing::Test
{
protected:
    // Starts the operation on the test's socket, closed first, and runs it to
    // its single completion.
    template <class Operation, class... Args> error_code connect(Args... args)
    {
        error_code ignored;
        // Lets a test call connect in a loop: the previous case may have left the socket open. The
        // error is dropped because a socket that was never opened is fine too.
        socket.close(ignored);
        error_code result;
        int calls = 0;
        // The temporary shared pointer is gone once start returns, so the operation has to keep
        // itself alive until its handler has run.
        boost::make_shared<Operation>(socket, args...,
                                      [&](const error_code& error)
                                      {
                                          result = error;
                                          ++calls;
                                      })
            ->start();
        // Even a failure known at once, such as an overlong SOCKS5 field, must be delivered
        // through the I/O context, so that callers never see their handler run before start
        // returns.
        EXPECT_EQ(calls, 0) << "handler ran inside start";
        run();
        EXPECT_EQ(calls, 1);
        return result;
    }

    void run()
    {
        // A context that ran out of work stays stopped, and run_for would return at once without
        // this. That matters from the second connect of a test on.
        io.restart();
        io.run_for(std::chrono::seconds(30));
        // The context counts as stopped only if its work ran out; after a timeout it does not, so
        // an operation that hangs fails here.
        EXPECT_TRUE(io.stopped());
    }

    // Declared before the socket, which is built on it and must be destroyed first.
    asio::io_context io;
    tcp::socket socket{io};
    testkit::LoopbackServer server;
};

TEST_F(ProxyConnectTest, DirectConnectReachesTheServerWithNagleOff)
{
    for (const char* host : {"127.0.0.1", "localhost"})
    {
        SCOPED_TRACE(host);
        EXPECT_FALSE(connect<DirectConnectCoro>(std::string(host), portText(server.port())));
        EXPECT_TRUE(socket.is_open());
        // Starts out as false, so a true value below can only have come from the socket.
        tcp::no_delay noDelay;
        socket.get_option(noDelay);
        EXPECT_TRUE(noDelay.value());
        EXPECT_EQ(socket.remote_endpoint().port(), server.port());
    }
}

TEST_F(ProxyConnectTest, DirectConnectFailures)
{
    // For the unknown service Asio has a code of its own, service_not_found; the table expects
    // host_not_found in its place.
    const struct
    {
        const char* what;
        std::string host;
        std::string port;
        error_code error;
    } cases[] = {
        // The refusal of the last address, not success.
        {"refused", "127.0.0.1", portText(testkit::freeLoopbackPort()), asio::error::connection_refused},
        // The lookup's own error is not passed on.
        {"service unknown", "127.0.0.1", "no-such-service-velquor", asio::error::host_not_found},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(connect<DirectConnectCoro>(c.host, c.port), c.error);
    }
}

TEST_F(ProxyConnectTest, DirectConnectClosedDuringLookupIsAborted)
{
    error_code result;
    boost::make_shared<DirectConnectCoro>(socket, "127.0.0.1", portText(server.port()),
                                          [&](const error_code& error) { result = error; })
        ->start();
    // The socket is opened at once so that the owner can close it.
    ASSERT_TRUE(socket.is_open());
    // No handler can run before run() is called, so this close always falls between start and the
    // operation's next step.
    socket.close();
    run();
    EXPECT_EQ(result, asio::error::operation_aborted);
    // Asio's async_connect over a list of endpoints opens the socket itself, so an operation that
    // overlooked the close could still reach the server. The count shows that it did not.
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(ProxyConnectTest, Socks4OnlyStatus90Grants)
{
    const struct
    {
        std::uint8_t status;
        error_code error;
    } cases[] = {
        {90, error_code()},
        {91, socks4Error(91)},
        {92, socks4Error(92)},
        {93, socks4Error(93)},
        // Not one of the listed refusals, but no grant either.
        {95, socks4Error(95)},
    };
    for (const auto& c : cases)
    {
        // As a plain uint8_t the status would be printed as a character, 90 as "Z".
        SCOPED_TRACE(int(c.status));
        testkit::FakeSocks4Proxy::Options options;
        options.statuses = {c.status};
        testkit::FakeSocks4Proxy proxy(options);
        EXPECT_EQ(connect<Socks4ConnectCoro>(std::string("127.0.0.1"), portText(proxy.port()),
                                             std::string("kit"), std::string("localhost"),
                                             portText(server.port())),
                  c.error);
        // A refused connection is closed; a granted one stays for the request.
        EXPECT_EQ(socket.is_open(), !c.error);

        const std::vector<testkit::Socks4Request> requests = proxy.requests();
        // Must be an ASSERT, since indexing an empty vector below would be undefined.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].version, 4);
        EXPECT_EQ(requests[0].command, 1);
        EXPECT_EQ(requests[0].port, server.port());
        // The target was given as "localhost": the client looks it up itself and sends the IPv4
        // address. The empty host below shows that the name is not sent along.
        EXPECT_EQ(requests[0].address, "127.0.0.1");
        EXPECT_EQ(requests[0].user, "kit");
        EXPECT_EQ(requests[0].host, "");
    }
}

TEST_F(ProxyConnectTest, Socks4Failures)
{
    testkit::FakeSocks4Proxy::Options badVersion;
    // A SOCKS4 reply begins with 0, not with the 4 that opens the request.
    badVersion.replyVersion = 4;
    testkit::FakeSocks4Proxy badProxy(badVersion);
    EXPECT_EQ(connect<Socks4ConnectCoro>(std::string("127.0.0.1"), portText(badProxy.port()), std::string(),
                                         std::string("127.0.0.1"), portText(server.port())),
              kNoProtocolOption);

    // No IPv4 address for the target: the proxy is never asked.
    testkit::FakeSocks4Proxy proxy;
    EXPECT_EQ(connect<Socks4ConnectCoro>(std::string("127.0.0.1"), portText(proxy.port()), std::string(),
                                         std::string("::1"), portText(server.port())),
              asio::error::host_not_found);
    EXPECT_EQ(proxy.connectionCount(), 0u);

    // The proxy itself cannot be reached.
    EXPECT_EQ(connect<Socks4ConnectCoro>(std::string("127.0.0.1"), portText(testkit::freeLoopbackPort()),
                                         std::string(), std::string("127.0.0.1"), portText(server.port())),
              asio::error::connection_refused);
}

TEST_F(ProxyConnectTest, Socks5Failures)
{
    typedef testkit::FakeSocks5Proxy::Options Options;
    // Builds a row's options from the defaults plus one change, so each row shows only how its
    // proxy departs from a normal one.
    const auto with = [](auto change)
    {
        Options options;
        change(options);
        return options;
    };
    // Reply codes 1 to 8 are defined by SOCKS5, so 1, 2 and 8 keep their value in the SOCKS5
    // category, while 9 counts as a protocol error. The bound address in the reply varies in
    // length with its type: 4 bytes for type 1, a length byte and a name for 3, 16 bytes for 4. It
    // has to be read in full, or its rest would be taken for the target's first data. Type 7 has
    // no known length, so the connection cannot go on.
    const struct
    {
        const char* what;
        Options options;
        error_code error;
    } cases[] = {
        {"method refused", with([](Options& o) { o.method = 0xFF; }), kNoProtocolOption},
        {"method version", with([](Options& o) { o.methodVersion = 4; }), kNoProtocolOption},
        // Methods we never offered must not pass as "no authentication".
        {"method GSSAPI", with([](Options& o) { o.method = 0x01; }), kNoProtocolOption},
        {"method unknown", with([](Options& o) { o.method = 0x80; }), kNoProtocolOption},
        // Right credentials, but the reply is not a user/password reply.
        {"auth reply version",
         with([](Options& o) { o.user = "kit", o.password = "secret", o.authVersion = 5; }),
         kNoProtocolOption},
        {"auth reply version 0",
         with([](Options& o) { o.user = "kit", o.password = "secret", o.authVersion = 0; }),
         kNoProtocolOption},
        {"wrong credentials", with([](Options& o) { o.user = "other"; }),
         boost::system::errc::make_error_code(boost::system::errc::permission_denied)},
        {"general failure", with([](Options& o) { o.replyCode = 1; }), socks5Error(1)},
        {"refused by rules", with([](Options& o) { o.replyCode = 2; }), socks5Error(2)},
        {"address type", with([](Options& o) { o.replyCode = 8; }), socks5Error(8)},
        {"reply code 9", with([](Options& o) { o.replyCode = 9; }), kNoProtocolOption},
        {"reply version", with([](Options& o) { o.replyVersion = 4; }), kNoProtocolOption},
        {"bound type unknown", with([](Options& o) { o.boundAddressType = 7; }),
         asio::error::operation_not_supported},
        {"bound IPv4", with([](Options& o) { o.boundAddressType = 1; }), error_code()},
        {"bound name", with([](Options& o) { o.boundAddressType = 3; }), error_code()},
        {"bound IPv6", with([](Options& o) { o.boundAddressType = 4; }), error_code()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        testkit::FakeSocks5Proxy proxy(c.options);
        EXPECT_EQ(connect<Socks5ConnectCoro>(std::string("127.0.0.1"), portText(proxy.port()),
                                             std::string("kit"), std::string("secret"),
                                             std::string("127.0.0.1"), portText(server.port())),
                  c.error);
    }
}

TEST_F(ProxyConnectTest, Socks5SendsTheTargetAsGiven)
{
    // The type follows from the form of the host: 1 for an IPv4 literal, 3 for a name, 4 for an
    // IPv6 literal. Unlike with SOCKS4, a name goes to the proxy without being looked up here.
    const struct
    {
        std::string host;
        std::uint8_t type;
        std::string address;
    } cases[] = {
        {"127.0.0.1", 1, "127.0.0.1"},
        {"localhost", 3, "localhost"},
        {"::1", 4, "::1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.host);
        testkit::FakeSocks5Proxy::Options options;
        options.user = "kit";
        options.password = "secret";
        testkit::FakeSocks5Proxy proxy(options);
        // The result is ignored because nothing needs to listen on the target's port; only the
        // request that the proxy recorded counts.
        connect<Socks5ConnectCoro>(std::string("127.0.0.1"), portText(proxy.port()), std::string("kit"),
                                   std::string("secret"), c.host, std::string("https"));
        const std::vector<testkit::Socks5Request> requests = proxy.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].methods, (std::vector<std::uint8_t>{0x00, 0x02}));
        EXPECT_TRUE(requests[0].authenticated);
        EXPECT_EQ(requests[0].user, "kit");
        EXPECT_EQ(requests[0].password, "secret");
        EXPECT_EQ(requests[0].command, 1);
        EXPECT_EQ(requests[0].addressType, c.type);
        EXPECT_EQ(requests[0].address, c.address);
        // The request carries the port as a number, so the client has to translate "https" itself.
        EXPECT_EQ(requests[0].port, 443);
    }
}

TEST_F(ProxyConnectTest, Socks5WithoutUserStillOffersBothMethods)
{
    // The proxy insists on user and password: two empty fields are sent.
    testkit::FakeSocks5Proxy::Options options;
    options.method = 0x02;
    testkit::FakeSocks5Proxy proxy(options);
    EXPECT_FALSE(connect<Socks5ConnectCoro>(std::string("127.0.0.1"), portText(proxy.port()), std::string(),
                                            std::string(), std::string("127.0.0.1"),
                                            portText(server.port())));
    const std::vector<testkit::Socks5Request> requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The same offer as with credentials: leaving out the user does not shorten the list.
    EXPECT_EQ(requests[0].methods, (std::vector<std::uint8_t>{0x00, 0x02}));
    EXPECT_TRUE(requests[0].authenticated);
    EXPECT_EQ(requests[0].user, "");
    EXPECT_EQ(requests[0].password, "");
}

TEST_F(ProxyConnectTest, Socks5RefusesOverlongFieldsBeforeConnecting)
{
    testkit::FakeSocks5Proxy proxy;
    // SOCKS5 puts one length byte before each of these fields, so 255 is the limit; 256 would wrap
    // to 0 and garble the message.
    const std::string tooLong(256, 'x');
    const std::string fits(255, 'x');
    const struct
    {
        std::string user, password, host;
    } cases[] = {{tooLong, "", "127.0.0.1"}, {"", tooLong, "127.0.0.1"}, {"", "", tooLong + ".test"}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(connect<Socks5ConnectCoro>(std::string("127.0.0.1"), portText(proxy.port()), c.user,
                                             c.password, c.host, portText(server.port())),
                  kNoProtocolOption);
    }
    // The length check comes before any connection, so the proxy sees none of the three attempts.
    EXPECT_EQ(proxy.connectionCount(), 0u);
    // 255 bytes still go out.
    EXPECT_NE(connect<Socks5ConnectCoro>(std::string("127.0.0.1"), portText(proxy.port()), fits,
                                         std::string(), std::string("127.0.0.1"), portText(server.port())),
              kNoProtocolOption);
    // Counts only the attempt with 255 bytes, which got past the length check.
    EXPECT_EQ(proxy.connectionCount(), 1u);
}

TEST_F(ProxyConnectTest, TunnelMapsTheProxyStatus)
{
    // Of these only 200 opens the tunnel. A 204 is a success status but no tunnel, and is reported
    // as 417 rather than under its own number; 407 and 502 keep theirs.
    const struct
    {
        unsigned status;
        error_code error;
    } cases[] = {
        {200, error_code()},
        {204, httpError(417)},
        {407, httpError(407)},
        {502, httpError(502)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.status);
        testkit::FakeConnectProxy::Options options;
        options.status = c.status;
        testkit::FakeConnectProxy proxy(options);
        EXPECT_EQ(connect<TunnelConnectCoro>(std::string("127.0.0.1"), portText(proxy.port()), std::string(),
                                             std::string(), std::string("127.0.0.1"),
                                             portText(server.port())),
                  c.error);
    }
}

TEST_F(ProxyConnectTest, TunnelRequest)
{
    // The target always ends in a numeric port, so "https" becomes 443, and an IPv6 literal gets
    // brackets to keep its colons apart from the port's. The token is the Base64 form of
    // "kit:secret".
    const struct
    {
        std::string user;
        std::string host;
        std::string port;
        std::string target;
        std::string authorization;
    } cases[] = {
        {"", "127.0.0.1", portText(server.port()), "127.0.0.1:" + portText(server.port()), ""},
        {"kit", "localhost", "https", "localhost:443", "Basic a2l0OnNlY3JldA=="},
        {"kit", "::1", "8443", "[::1]:8443", "Basic a2l0OnNlY3JldA=="},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.target);
        testkit::FakeConnectProxy proxy;
        // The password is passed in every case, but without a user no credentials may be sent. The
        // result is ignored, as the targets on 443 and 8443 need no listener.
        connect<TunnelConnectCoro>(std::string("127.0.0.1"), portText(proxy.port()), c.user,
                                   std::string("secret"), c.host, c.port);
        const std::vector<testkit::RecordedRequest> requests = proxy.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "CONNECT");
        EXPECT_EQ(requests[0].target, c.target);
        // Beast writes HTTP/1.1 as 11.
        EXPECT_EQ(requests[0].version, 11u);
        std::vector<testkit::HeaderField> expected = {{"Host", c.target}, {"Proxy-Connection", "keep-alive"}};
        if (!c.authorization.empty())
            expected.push_back({"Proxy-Authorization", c.authorization});
        // Compares the whole list, so an extra, missing or reordered header fails as well.
        EXPECT_EQ(requests[0].headers, expected);
        EXPECT_EQ(requests[0].body, "");
    }
}

// Threads of this process now.
std::size_t threadCount()
{
    std::size_t count = 0;
    // Linux keeps one directory here for each thread of the process.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    {
        static_cast<void>(entry);
        ++count;
    }
    return count;
}

// A blocking request runs each transfer on an I/O context of its own, as
// each case here does: an address literal with a port number reaches its
// peer through every kind of connection without a lookup thread. A host
// name still takes Asio's lookup thread, which shows that the count sees
// one.
TEST(ProxyConnectLookupTest, AnAddressLiteralWithAPortNumberStartsNoThread)
{
    // Set up ahead of the loop, so that threads started by their constructors are already in the
    // count taken before each case.
    testkit::LoopbackServer server;
    testkit::FakeSocks4Proxy socks4;
    testkit::FakeSocks5Proxy socks5;
    testkit::FakeConnectProxy tunnel;
    const std::string target = portText(server.port());
    using Start = std::function<void(tcp::socket&, ConnectHandler)>;
    // Asio's async_resolve uses its thread even for an address literal, so a count of 0 shows that
    // the operation handles literals without it, for the proxy's address as well as the target's.
    const struct
    {
        const char* what;
        Start start;
        std::size_t threads;
    } cases[] = {
        {"direct",
         [&](tcp::socket& s, ConnectHandler done)
         { boost::make_shared<DirectConnectCoro>(s, "127.0.0.1", target, done)->start(); },
         0},
        {"SOCKS4",
         [&](tcp::socket& s, ConnectHandler done)
         {
             boost::make_shared<Socks4ConnectCoro>(s, "127.0.0.1", portText(socks4.port()), "", "127.0.0.1",
                                                   target, done)
                 ->start();
         },
         0},
        {"SOCKS5",
         [&](tcp::socket& s, ConnectHandler done)
         {
             boost::make_shared<Socks5ConnectCoro>(s, "127.0.0.1", portText(socks5.port()), "", "",
                                                   "127.0.0.1", target, done)
                 ->start();
         },
         0},
        {"CONNECT",
         [&](tcp::socket& s, ConnectHandler done)
         {
             boost::make_shared<TunnelConnectCoro>(s, "127.0.0.1", portText(tunnel.port()), "", "",
                                                   "127.0.0.1", target, done)
                 ->start();
         },
         0},
        {"direct by name",
         [&](tcp::socket& s, ConnectHandler done)
         { boost::make_shared<DirectConnectCoro>(s, "localhost", target, done)->start(); },
         1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::size_t before = threadCount();
        // A fresh context for each case, created after the count. With a shared one, a lookup
        // thread started by one case would still be there in the next and hide a new start.
        asio::io_context io;
        tcp::socket socket(io);
        // Stays empty if the handler never runs, which a plain error_code could not tell from
        // success.
        boost::optional<error_code> result;
        c.start(socket, [&](const error_code& error) { result = error; });
        io.run_for(std::chrono::seconds(30));
        ASSERT_TRUE(result);
        EXPECT_FALSE(*result) << result->message();
        // Asio's lookup thread lives as long as its context.
        EXPECT_EQ(threadCount(), before + c.threads);
    }
}

} // namespace
} // namespace detail
} // namespace http
} // namespace velquor
