#include <velquor/testkit/FakeProxies.h>

#include "TestClient.h"

#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestCertificates.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace velquor::testkit
{
namespace
{

using Bytes = std::string;

Bytes bytes(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

Bytes port16(std::uint16_t port)
{
    return bytes({port >> 8, port & 0xFF});
}

// A plain blocking TCP client whose reads give up after two seconds.
class RawClient
{
public:
    explicit RawClient(std::uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        timeval limit{2, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("connect failed");
    }
    ~RawClient() { close(fd_); }

    void send(const Bytes& data)
    {
        ASSERT_EQ(static_cast<ssize_t>(data.size()), ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL));
    }
    // Exactly n bytes, or fewer when the peer closes or goes quiet.
    Bytes read(std::size_t n)
    {
        Bytes out;
        while (out.size() < n)
        {
            char buffer[4096];
            const ssize_t got = recv(fd_, buffer, std::min(sizeof buffer, n - out.size()), 0);
            if (got <= 0)
                break;
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return out;
    }
    Bytes readAll() { return read(1 << 20); }
    // True when the peer closed (rather than just staying silent).
    bool closedByPeer()
    {
        char c;
        return recv(fd_, &c, 1, 0) == 0;
    }

private:
    int fd_;
};

// Sends a GET for /relayed through an established tunnel and returns the body.
std::string fetchThrough(RawClient& client)
{
    client.send("GET /relayed HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const Bytes reply = client.readAll();
    const auto end = reply.find("\r\n\r\n");
    return end == Bytes::npos ? "<no reply>" : reply.substr(end + 4);
}

class FakeProxyTest : public ::testing::Test
{
protected:
    FakeProxyTest()
    {
        server.on("GET", "/relayed", Reply::withBody("through"));
        https.on("GET", "/secret", Reply::withBody("over tls"));
    }
    Bytes loopback() const { return bytes({127, 0, 0, 1}); }
    CommandResult curlThrough(const std::string& proxy, std::vector<std::string> extra = {},
                              const std::string& host = "127.0.0.1")
    {
        std::vector<std::string> args{"-x", proxy, "--cacert", TestCertificates::instance().caFile()};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(https.url(host, "/secret"));
        return kit::curl(args);
    }

    LoopbackServer server;
    LoopbackServer https{ServerOptions{true}};
};

TEST_F(FakeProxyTest, Socks4AnswersEachStatusAndRelaysOnlyWhenGranted)
{
    for (int status : {90, 91, 92, 93, 95})
    {
        SCOPED_TRACE(status);
        FakeSocks4Proxy proxy(FakeSocks4Proxy::Options{{static_cast<std::uint8_t>(status)}});
        RawClient client(proxy.port());
        client.send(bytes({4, 1}) + port16(server.port()) + loopback() + "kit-user" + bytes({0}));
        EXPECT_EQ(bytes({0, status}) + port16(server.port()) + loopback(), client.read(8));
        if (status == 90)
            EXPECT_EQ("through", fetchThrough(client));
        else
            EXPECT_TRUE(client.closedByPeer());

        ASSERT_TRUE(proxy.waitForRequests(1));
        const Socks4Request request = proxy.requests().at(0);
        EXPECT_EQ(4, request.version);
        EXPECT_EQ(1, request.command);
        EXPECT_EQ(server.port(), request.port);
        EXPECT_EQ("127.0.0.1", request.address);
        EXPECT_EQ("kit-user", request.user);
    }
}

TEST_F(FakeProxyTest, Socks4StatusesFollowTheConnectionOrder)
{
    FakeSocks4Proxy proxy(FakeSocks4Proxy::Options{{91, 90}});
    const Bytes request = bytes({4, 1}) + port16(server.port()) + loopback() + bytes({0});
    RawClient first(proxy.port());
    first.send(request);
    EXPECT_EQ(91, first.read(8).at(1));
    RawClient second(proxy.port());
    second.send(request);
    EXPECT_EQ(90, second.read(8).at(1));
    EXPECT_EQ("through", fetchThrough(second));
    EXPECT_EQ(2u, proxy.connectionCount());

    FakeSocks4Proxy odd(FakeSocks4Proxy::Options{{90}, 4});
    RawClient client(odd.port());
    client.send(request);
    EXPECT_EQ(4, client.read(8).at(0));
    EXPECT_TRUE(client.closedByPeer()) << "a bad reply version never relays";
}

TEST_F(FakeProxyTest, Socks4aNamesAndForeignTargets)
{
    FakeSocks4Proxy proxy;
    RawClient named(proxy.port());
    named.send(bytes({4, 1}) + port16(server.port()) + bytes({0, 0, 0, 1}) + bytes({0}) + "localhost" +
               bytes({0}));
    EXPECT_EQ(90, named.read(8).at(1));
    EXPECT_EQ("through", fetchThrough(named));
    ASSERT_TRUE(proxy.waitForRequests(1));
    EXPECT_EQ("localhost", proxy.requests().at(0).host);

    // Nothing leaves the machine: a foreign address is rejected.
    RawClient foreign(proxy.port());
    foreign.send(bytes({4, 1, 0, 80, 192, 0, 2, 1, 0}));
    EXPECT_EQ(91, foreign.read(8).at(1));
    EXPECT_TRUE(foreign.closedByPeer());

    const auto viaCurl = curlThrough("socks4://127.0.0.1:" + std::to_string(proxy.port()));
    ASSERT_EQ(0, viaCurl.exitCode) << viaCurl.err;
    EXPECT_EQ("over tls", viaCurl.out);
}

TEST_F(FakeProxyTest, Socks5NegotiatesAsScripted)
{
    const Bytes greeting = bytes({5, 2, 0, 2});
    const Bytes auth = bytes({1, 8}) + "kit-user" + bytes({6}) + "secret";
    const Bytes connectRequest = bytes({5, 1, 0, 1}) + loopback() + port16(server.port());
    const Bytes grantedV4 = bytes({5, 0, 0, 1, 127, 0, 0, 1}) + port16(server.port());
    auto withUser = [](FakeSocks5Proxy::Options o)
    {
        o.user = "kit-user";
        o.password = "secret";
        return o;
    };
    auto option = [](auto change)
    {
        FakeSocks5Proxy::Options o;
        change(o);
        return o;
    };
    struct Case
    {
        const char* name;
        FakeSocks5Proxy::Options options;
        Bytes send;
        Bytes expect;
        bool relays;
    };
    const Case cases[] = {
        {"no authentication", {}, greeting + connectRequest, bytes({5, 0}) + grantedV4, true},
        {"user and password", withUser({}), greeting + auth + connectRequest, bytes({5, 2, 1, 0}) + grantedV4,
         true},
        {"refused password", withUser({}), greeting + bytes({1, 8}) + "kit-user" + bytes({5}) + "wrong",
         bytes({5, 2, 1, 1}), false},
        {"no acceptable method", option([](auto& o) { o.method = 0xFF; }), greeting, bytes({5, 0xFF}), false},
        {"bad method version", option([](auto& o) { o.methodVersion = 4; }), greeting, bytes({4, 0}), false},
        {"reply code 1", option([](auto& o) { o.replyCode = 1; }), greeting + connectRequest,
         bytes({5, 0, 5, 1, 0, 1, 127, 0, 0, 1}) + port16(server.port()), false},
        {"reply code 9", option([](auto& o) { o.replyCode = 9; }), greeting + connectRequest,
         bytes({5, 0, 5, 9, 0, 1, 127, 0, 0, 1}) + port16(server.port()), false},
        {"bad reply version", option([](auto& o) { o.replyVersion = 4; }), greeting + connectRequest,
         bytes({5, 0, 4, 0, 0, 1, 127, 0, 0, 1}) + port16(server.port()), false},
        {"unknown bound address type", option([](auto& o) { o.boundAddressType = 7; }),
         greeting + connectRequest, bytes({5, 0, 5, 0, 0, 7, 0, 0, 0, 0}) + port16(server.port()), false},
        {"bound name", option([](auto& o) { o.boundAddressType = 3; }), greeting + connectRequest,
         bytes({5, 0, 5, 0, 0, 3, 9}) + "localhost" + port16(server.port()), true},
        {"bound IPv6", option([](auto& o) { o.boundAddressType = 4; }), greeting + connectRequest,
         bytes({5, 0, 5, 0, 0, 4}) + Bytes(15, '\0') + bytes({1}) + port16(server.port()), true},
        {"target by name",
         {},
         greeting + bytes({5, 1, 0, 3, 9}) + "localhost" + port16(server.port()),
         bytes({5, 0}) + grantedV4,
         true},
        {"foreign target refused",
         {},
         greeting + bytes({5, 1, 0, 1, 192, 0, 2, 1, 1, 187}),
         bytes({5, 0, 5, 5, 0, 1, 127, 0, 0, 1, 1, 187}),
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeSocks5Proxy proxy(c.options);
        RawClient client(proxy.port());
        client.send(c.send);
        EXPECT_EQ(c.expect, client.read(c.expect.size()));
        if (c.relays)
            EXPECT_EQ("through", fetchThrough(client));
        else
            EXPECT_TRUE(client.closedByPeer());
        EXPECT_TRUE(proxy.waitForRequests(1));
    }
}

TEST_F(FakeProxyTest, Socks5RecordsWhatTheClientOffered)
{
    FakeSocks5Proxy::Options options;
    options.user = "kit-user";
    options.password = "secret";
    FakeSocks5Proxy proxy(options);
    const auto viaCurl =
        curlThrough("socks5h://kit-user:secret@127.0.0.1:" + std::to_string(proxy.port()), {}, "localhost");
    ASSERT_EQ(0, viaCurl.exitCode) << viaCurl.err;
    EXPECT_EQ("over tls", viaCurl.out);
    ASSERT_TRUE(proxy.waitForRequests(1));
    const Socks5Request request = proxy.requests().at(0);
    EXPECT_NE(request.methods.end(), std::find(request.methods.begin(), request.methods.end(), 2));
    EXPECT_TRUE(request.authenticated);
    EXPECT_EQ("kit-user", request.user);
    EXPECT_EQ("secret", request.password);
    EXPECT_EQ(3, request.addressType) << "socks5h leaves the name to the proxy";
    EXPECT_EQ("localhost", request.address);
    EXPECT_EQ(https.port(), request.port);
}

TEST_F(FakeProxyTest, ConnectProxyAnswersAsScripted)
{
    const std::string target = "127.0.0.1:" + std::to_string(server.port());
    const std::string connect = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    FakeConnectProxy::Options required;
    required.user = "kit-user";
    required.password = "secret";
    FakeConnectProxy::Options denied;
    denied.status = 407;
    denied.headers = {{"Proxy-Authenticate", "Basic realm=\"kit\""}};
    FakeConnectProxy::Options noContent;
    noContent.status = 204;
    struct Case
    {
        const char* name;
        FakeConnectProxy::Options options;
        std::string request;
        std::string statusLine;
        bool relays;
    };
    const Case cases[] = {
        {"open tunnel", {}, connect + "\r\n", "HTTP/1.1 200 Connection established", true},
        {"scripted 407", denied, connect + "\r\n", "HTTP/1.1 407 Proxy Authentication Required", false},
        {"scripted 204", noContent, connect + "\r\n", "HTTP/1.1 204 No Content", false},
        {"credentials missing", required, connect + "\r\n", "HTTP/1.1 407 Proxy Authentication Required",
         false},
        {"credentials wrong", required, connect + "Proxy-Authorization: Basic a2l0LXVzZXI6d3Jvbmc=\r\n\r\n",
         "HTTP/1.1 407 Proxy Authentication Required", false},
        {"credentials right", required, connect + "Proxy-Authorization: Basic a2l0LXVzZXI6c2VjcmV0\r\n\r\n",
         "HTTP/1.1 200 Connection established", true},
        {"not a CONNECT",
         {},
         "GET " + server.url("/relayed") + " HTTP/1.1\r\nHost: x\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed",
         false},
        {"foreign target",
         {},
         "CONNECT 192.0.2.1:443 HTTP/1.1\r\nHost: 192.0.2.1:443\r\n\r\n",
         "HTTP/1.1 502 Bad Gateway",
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeConnectProxy proxy(c.options);
        RawClient client(proxy.port());
        client.send(c.request);
        if (c.relays)
        {
            EXPECT_EQ(c.statusLine + "\r\n\r\n", client.read(c.statusLine.size() + 4));
            EXPECT_EQ("through", fetchThrough(client));
        }
        else
        {
            const Bytes reply = client.readAll();
            EXPECT_EQ(c.statusLine, reply.substr(0, reply.find("\r\n")));
            EXPECT_TRUE(client.closedByPeer());
        }
        ASSERT_TRUE(proxy.waitForRequests(1));
        EXPECT_EQ(c.request.substr(0, c.request.find(' ')), proxy.requests().at(0).method);
    }
    FakeConnectProxy scripted(denied);
    RawClient client(scripted.port());
    client.send(connect + "\r\n");
    EXPECT_NE(Bytes::npos, client.readAll().find("\r\nProxy-Authenticate: Basic realm=\"kit\"\r\n"));
}

TEST_F(FakeProxyTest, ConnectTunnelCarriesBytesSentBehindTheRequest)
{
    FakeConnectProxy proxy;
    const std::string target = "127.0.0.1:" + std::to_string(server.port());
    RawClient client(proxy.port());
    client.send("CONNECT " + target + " HTTP/1.1\r\nHost: " + target +
                "\r\n\r\nGET /relayed HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const Bytes reply = client.readAll();
    EXPECT_EQ(0u, reply.find("HTTP/1.1 200 Connection established\r\n\r\nHTTP/1.1 200 OK\r\n"));
    EXPECT_EQ("through", reply.substr(reply.rfind("\r\n\r\n") + 4));
}

TEST_F(FakeProxyTest, CurlTunnelsThroughTheConnectProxyWithCredentials)
{
    FakeConnectProxy::Options options;
    options.user = "kit-user";
    options.password = "p@ss:word";
    FakeConnectProxy proxy(options);
    const auto viaCurl = curlThrough("http://127.0.0.1:" + std::to_string(proxy.port()),
                                     {"--proxy-user", "kit-user:p@ss:word"});
    ASSERT_EQ(0, viaCurl.exitCode) << viaCurl.err;
    EXPECT_EQ("over tls", viaCurl.out);
    const RecordedRequest connect = proxy.requests().at(proxy.requests().size() - 1);
    EXPECT_EQ("CONNECT", connect.method);
    EXPECT_EQ("127.0.0.1:" + std::to_string(https.port()), connect.target);
    EXPECT_EQ("Basic a2l0LXVzZXI6cEBzczp3b3Jk", connect.header("Proxy-Authorization"));
}

} // namespace
} // namespace velquor::testkit
