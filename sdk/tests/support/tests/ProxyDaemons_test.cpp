/*
 * Checks the proxy daemons end to end by sending real curl requests through them to loopback HTTP
 * and HTTPS servers. Each fetch returns the body followed by two status codes, so one string
 * comparison shows both what arrived and whether a CONNECT tunnel carried it. The daemon's log and
 * the server's record of requests then confirm the route from either side. The last tests cover
 * teardown of the daemons and rejected Tinyproxy options.
 */
#include <velquor/testkit/ProxyDaemons.h>

#include "TestClient.h"

#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestCertificates.h>

#include <gtest/gtest.h>

namespace velquor::testkit
{
namespace
{

// Host and port without a scheme, the form a CONNECT line and the microsocks log use.
std::string target(const LoopbackServer& server)
{
    return "127.0.0.1:" + std::to_string(server.port());
}

class ProxyDaemonTest : public ::testing::Test
{
protected:
    ProxyDaemonTest()
    {
        https.on("GET", "/secret", Reply::withBody("over tls"));
        http.on("GET", "/plain", Reply::withBody("in clear"));
    }

    // curl through `proxy`; HTTPS trusts the test CA only.
    CommandResult fetch(const std::string& proxy, const std::string& url, std::vector<std::string> extra = {})
    {
        // The newline in the -w format parts the body from the codes: "over tls\n200 200" is a
        // tunnelled reply, and a second code of 000 means curl saw no CONNECT response.
        std::vector<std::string> args{"-x",       proxy,
                                      "--cacert", TestCertificates::instance().caFile(),
                                      "-w",       "\n%{http_code} %{http_connect}"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(url);
        return kit::curl(args);
    }

    // Both servers are built before the constructor body runs, so it can register routes on them.
    // GoogleTest makes a new fixture for each test, so request counts start from zero.
    LoopbackServer https{ServerOptions{true}};
    LoopbackServer http;
};

TEST_F(ProxyDaemonTest, TinyproxyTunnelsAndForwardsWithBasicCredentials)
{
    Tinyproxy proxy;
    const auto tunnelled = fetch(proxy.url(), https.url("/secret"));
    ASSERT_EQ(0, tunnelled.exitCode) << tunnelled.err << "\n" << proxy.log();
    EXPECT_EQ("over tls\n200 200", tunnelled.out);
    // The daemon logs from its own process, so the line may appear only after curl has exited.
    EXPECT_TRUE(proxy.waitForLog("CONNECT " + target(https))) << proxy.log();

    const auto forwarded = fetch(proxy.url(), http.url("/plain"));
    ASSERT_EQ(0, forwarded.exitCode) << forwarded.err;
    EXPECT_EQ("in clear\n200 000", forwarded.out);
    EXPECT_TRUE(proxy.waitForLog("GET " + http.url("/plain"))) << proxy.log();
    EXPECT_EQ("/plain", http.lastRequest().target) << "tinyproxy sends the origin form on";

    // Wrong or missing credentials never reach the server.
    const std::string base = "http://127.0.0.1:" + std::to_string(proxy.port());
    struct Case
    {
        std::string proxy;
        const char* connectStatus;
    };
    const Case cases[] = {
        {"http://" + proxy.user() + ":wrong@127.0.0.1:" + std::to_string(proxy.port()), "401"},
        {base, "407"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.proxy);
        const auto refused = fetch(c.proxy, https.url("/secret"));
        EXPECT_NE(0, refused.exitCode);
        // No body and no answer from the origin leave "\n000 ", then the proxy's own reply to
        // CONNECT: 401 for a wrong password, 407 for none.
        EXPECT_EQ(std::string("\n000 ") + c.connectStatus, refused.out);
    }
    // Only the first fetch counts here: the plain one went to the other server and both refused
    // ones stopped at the proxy.
    EXPECT_EQ(1u, https.requests().size());
}

TEST_F(ProxyDaemonTest, MicrosocksCarriesSocks5WithUserAndPassword)
{
    Microsocks proxy;
    const auto carried = fetch(proxy.url(), https.url("/secret"));
    ASSERT_EQ(0, carried.exitCode) << carried.err << "\n" << proxy.log();
    EXPECT_EQ("over tls\n200 000", carried.out);
    EXPECT_TRUE(proxy.waitForLog("connected to " + target(https))) << proxy.log();

    const auto wrong = fetch("socks5://" + proxy.user() + ":wrong@127.0.0.1:" + std::to_string(proxy.port()),
                             https.url("/secret"));
    EXPECT_EQ(97, wrong.exitCode) << wrong.err; // 97: the proxy refused the handshake
    EXPECT_EQ(1u, https.requests().size());

    Microsocks open(Microsocks::Options{"", ""});
    EXPECT_EQ("socks5://127.0.0.1:" + std::to_string(open.port()), open.url());
    const auto anonymous = fetch(open.url(), http.url("/plain"));
    ASSERT_EQ(0, anonymous.exitCode) << anonymous.err << "\n" << open.log();
    // SOCKS relays the connection below HTTP, so the CONNECT code stays 000 even on success.
    EXPECT_EQ("in clear\n200 000", anonymous.out);
}

TEST_F(ProxyDaemonTest, DanteCarriesSocks4Only)
{
    Dante proxy;
    const auto carried = fetch(proxy.url(), https.url("/secret"));
    ASSERT_EQ(0, carried.exitCode) << carried.err << "\n" << proxy.log();
    EXPECT_EQ("over tls\n200 000", carried.out);
    // Dante writes the target as address.port.
    EXPECT_TRUE(proxy.waitForLog("127.0.0.1." + std::to_string(https.port()))) << proxy.log();

    // Same port and target as the fetch that just worked, so only the SOCKS version differs.
    const auto socks5 = fetch("socks5://127.0.0.1:" + std::to_string(proxy.port()), https.url("/secret"));
    EXPECT_NE(0, socks5.exitCode);
    EXPECT_EQ(1u, https.requests().size());
}

TEST_F(ProxyDaemonTest, DaemonsAndTheirHelpersDieWithTheFixture)
{
    struct Case
    {
        const char* name;
        // A factory, so that each daemon starts inside its own loop turn and is gone before the
        // next one.
        std::function<std::unique_ptr<ProxyDaemon>()> make;
    };
    const Case cases[] = {
        {"tinyproxy", [] { return std::make_unique<Tinyproxy>(); }},
        {"microsocks", [] { return std::make_unique<Microsocks>(); }},
        {"danted", [] { return std::make_unique<Dante>(); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto proxy = c.make();
        // Copied before reset() destroys the object, since the checks after it still need both
        // values. The pid doubles as the process group id, which lets the check cover helper
        // processes too.
        const int group = proxy->pid();
        const std::uint16_t port = proxy->port();
        ASSERT_GT(group, 0);
        EXPECT_TRUE(processGroupAlive(group));
        proxy.reset();
        EXPECT_FALSE(processGroupAlive(group)) << "something of the process group survived";
        // Connects straight to the old port: a refusal shows that nothing still listens there.
        const auto refused = kit::exchange(port, kit::getRequest("/"));
        EXPECT_EQ(boost::system::error_code(boost::asio::error::connection_refused), refused.error);
    }
}

TEST(ProxyDaemons, TinyproxyRejectsCredentialsItsConfigurationCannotHold)
{
    // Each case spoils one field and keeps the other plain: a space in the user name, then a colon
    // in the password.
    EXPECT_THROW(Tinyproxy(Tinyproxy::Options{"user name", "x"}), std::invalid_argument);
    EXPECT_THROW(Tinyproxy(Tinyproxy::Options{"user", "pa:ss"}), std::invalid_argument);
}

} // namespace
} // namespace velquor::testkit
