#pragma once
// Real proxy servers from Debian's packages, started on a free loopback port
// with a generated configuration and stopped when the object goes away (the
// daemon with SIGTERM, then anything left of its process group with
// SIGKILL). Outgoing connections are bound to 127.0.0.1.
//
// The daemon gets SIGTERM should the test process die; that signal is tied
// to the thread that starts it, so create these objects on a thread that
// outlives them (the test's own thread).

#include <velquor/http/HttpProxySettings.h>
#include <velquor/testkit/TestUtils.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velquor::testkit
{

namespace details
{
class ChildProcess;
}

class ProxyDaemon
{
public:
    virtual ~ProxyDaemon();
    ProxyDaemon(const ProxyDaemon&) = delete;
    ProxyDaemon& operator=(const ProxyDaemon&) = delete;

    std::uint16_t port() const { return port_; }
    // The daemon's process id, also its process group.
    int pid() const;
    const std::string& address() const { return address_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    // The proxy as a curl-style URL, credentials included when there are any.
    virtual std::string url() const = 0;
    virtual velquor::http::ProxyType type() const = 0;
    // The proxy as a connection's settings take it, credentials included.
    velquor::http::HttpProxySettings settings() const;

    // The daemon's log (for microsocks: what it writes to stderr).
    const std::string& logFile() const { return logFile_; }
    std::string log() const;
    // Waits until the log contains `text`; daemons write their lines a little
    // after the connection they describe.
    bool waitForLog(std::string_view text,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

protected:
    ProxyDaemon(std::string name, std::string user, std::string password);
    // Writes the configuration for a port (returning the command line) and
    // starts the daemon; picks another port and tries again when the daemon
    // exits before it listens. Throws std::runtime_error with the daemon's
    // own messages when it cannot be started.
    void start(const std::function<std::vector<std::string>(std::uint16_t port)>& configure);
    std::string credentials() const; // "user:password@" or ""

    TempDir dir_;
    std::string logFile_;

private:
    void launch(std::uint16_t port, const std::vector<std::string>& argv);

    std::string name_;
    std::string address_ = "127.0.0.1";
    std::string user_;
    std::string password_;
    std::uint16_t port_ = 0;
    std::string stderrFile_;
    std::unique_ptr<details::ChildProcess> process_;
};

// Credentials a daemon demands; an empty user turns authentication off.
struct ProxyCredentials
{
    std::string user = "kit-user";
    std::string password = "kit-secret";
};

// tinyproxy: an HTTP proxy (absolute-form requests and CONNECT to any port).
// With a user, every request needs "Proxy-Authorization: Basic …"; tinyproxy
// answers 407 when the header is missing and 401 when the credentials are wrong.
// User and password may hold only letters, digits, '-', '.' and '_'.
class Tinyproxy : public ProxyDaemon
{
public:
    using Options = ProxyCredentials;
    explicit Tinyproxy(Options options = {});
    std::string url() const override; // http://user:password@127.0.0.1:port
    velquor::http::ProxyType type() const override { return velquor::http::ProxyType::Http; }
};

// microsocks: SOCKS5, with user and password authentication unless the user
// is empty. Its log is its stderr, one "client[…] …: connected to host:port"
// line per carried connection.
class Microsocks : public ProxyDaemon
{
public:
    using Options = ProxyCredentials;
    explicit Microsocks(Options options = {});
    std::string url() const override; // socks5://user:password@127.0.0.1:port
    velquor::http::ProxyType type() const override { return velquor::http::ProxyType::Socks5; }
};

// dante-server: SOCKS4 only (SOCKS5 is blocked), no authentication, CONNECT
// to 127.0.0.1 only. It logs every carried connection, the target written
// as "127.0.0.1.<port>".
class Dante : public ProxyDaemon
{
public:
    Dante();
    std::string url() const override; // socks4://127.0.0.1:port
    velquor::http::ProxyType type() const override { return velquor::http::ProxyType::Socks4; }
};

} // namespace velquor::testkit
