/*
 * Starts real proxy daemons on loopback for tests and hands out their URLs and client settings.
 * Each concrete constructor sets its log path and then passes a callback to the shared start
 * routine, which picks a port, has the callback build the command line (and, for two of the
 * daemons, a config file), launches the child and waits until that child itself listens. Once a
 * constructor returns, the proxy is accepting connections; if it cannot get there, the constructor
 * throws with the ends of the daemon's stderr and log in the message.
 */
#include <velquor/testkit/ProxyDaemons.h>

#include "details/ChildProcess.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace velquor::testkit
{

namespace
{

// Only an early exit uses up further attempts; the time limit below applies to each attempt
// separately.
constexpr int kStartAttempts = 4;
constexpr auto kStartLimit = std::chrono::seconds(15);

// Keeps the last max bytes, where the newest messages are: a 2500-byte text loses its first 500
// and gains a leading ellipsis.
std::string tail(const std::string& text, std::size_t max = 2000)
{
    return text.size() <= max ? text : "…" + text.substr(text.size() - max);
}

// Turns a failed read into an empty string, so callers can poll or report a file that the daemon
// has not created yet.
std::string readIfThere(const std::string& path)
{
    try
    {
        return readFile(path);
    }
    catch (const std::exception&)
    {
        return {};
    }
}

// Owns one output descriptor for the length of a launch. O_APPEND matters twice: a retry adds to
// the earlier output, and two descriptors opened on the same file do not overwrite each other.
// O_CLOEXEC keeps the descriptor itself out of executed programs.
class Fd
{
public:
    explicit Fd(const std::string& path)
        : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600))
    {
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + path);
    }
    ~Fd() { close(fd_); }
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

// Members are initialised in declaration order, so dir_ has to stay declared ahead of name_: it
// reads the name parameter before that is moved from. For the same reason the body uses name_.
ProxyDaemon::ProxyDaemon(std::string name, std::string user, std::string password)
    : dir_("velquor-" + name), name_(std::move(name)), user_(std::move(user)), password_(std::move(password))
{
    stderrFile_ = dir_.file(name_ + ".stderr");
}

// Defined here because destroying process_ needs the complete ChildProcess type.
ProxyDaemon::~ProxyDaemon() = default;

int ProxyDaemon::pid() const
{
    return process_ ? process_->pid() : -1;
}

std::string ProxyDaemon::log() const
{
    return readIfThere(logFile_);
}

// Rereads the whole log on each pass, so text written before the call also matches. The log is
// checked before the clock, which gives even a zero timeout one look.
bool ProxyDaemon::waitForLog(std::string_view text, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        if (log().find(text) != std::string::npos)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // The daemon's log is a file: poll it until the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Builds the URL part before the host: user "bob" with password "pw" gives "bob:pw@". An empty
// user gives an empty string, whatever the password.
std::string ProxyDaemon::credentials() const
{
    return user_.empty() ? std::string() : user_ + ":" + password_ + "@";
}

// Must run after logFile_ is set, since both launch and the failure message use it. The callback
// runs once per attempt, always with a new port, and must return the full argv.
void ProxyDaemon::start(const std::function<std::vector<std::string>(std::uint16_t port)>& configure)
{
    std::string why;
    for (int attempt = 0; attempt < kStartAttempts; ++attempt)
    {
        // Another process can take the port between this choice and the daemon's own bind, which
        // is why an early exit leads to another attempt.
        const std::uint16_t port = freeLoopbackPort();
        launch(port, configure(port));
        // Wait until our own process listens (polling its sockets until the
        // deadline); a connect probe could be answered by whoever took the
        // port first.
        const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
        while (process_->running() && !details::listensOn(process_->pid(), port) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The wait ends on exit, on listening or on timeout, so the state is checked again to tell
        // success from the other two.
        if (process_->running() && details::listensOn(process_->pid(), port))
        {
            port_ = port;
            return;
        }
        // Read before terminate(), which would otherwise make a timeout look like an exit.
        const bool exited = !process_->running();
        process_->terminate();
        why = name_ +
              (exited ? " exited (status " + std::to_string(process_->exitStatus().value_or(-1)) + ")"
                      : " did not listen in time") +
              " on port " + std::to_string(port) + "\n--- stderr:\n" + tail(readIfThere(stderrFile_)) +
              "\n--- log:\n" + tail(log());
        if (!exited)
            break; // not a port race: trying again would only wait again
    }
    throw std::runtime_error("cannot start " + why);
}

// The descriptors are closed on return, so they only need to outlive the ChildProcess constructor.
void ProxyDaemon::launch(std::uint16_t port, const std::vector<std::string>& argv)
{
    const Fd err(stderrFile_);
    // microsocks logs to stderr: there the log file is the stderr file.
    const Fd out(logFile_ == stderrFile_ ? stderrFile_ : dir_.file(name_ + ".stdout"));
    process_ = std::make_unique<details::ChildProcess>(argv, out.get(), err.get());
}

// ---------------------------------------------------------------------------

namespace
{

// These values go unquoted into a space-separated config line, where a space or newline would
// change its meaning. An empty value passes, which leaves room for a proxy without a login.
void checkToken(const std::string& value, const char* what)
{
    for (char c : value)
    {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '.' || c == '_';
        if (!ok)
            throw std::invalid_argument(std::string("tinyproxy ") + what +
                                        " may hold only letters, digits, '-', '.' and '_'");
    }
}

// Looks up the effective user and copies the name out, because getpwuid returns storage that a
// later call may overwrite.
std::string currentUser()
{
    const passwd* entry = getpwuid(geteuid());
    if (!entry)
        throw std::runtime_error("danted: the current user has no name");
    return entry->pw_name;
}

} // namespace

// Credentials are checked before anything is written or launched. The callback rewrites the config
// for each port tried, and BasicAuth is added only when a user is set.
Tinyproxy::Tinyproxy(Options options) : ProxyDaemon("tinyproxy", options.user, options.password)
{
    checkToken(user(), "user");
    checkToken(password(), "password");
    logFile_ = dir_.file("tinyproxy.log");
    const std::string config = dir_.file("tinyproxy.conf");
    start(
        [&](std::uint16_t port)
        {
            std::string text = "Port " + std::to_string(port) +
                               "\n"
                               "Listen 127.0.0.1\n"
                               "Bind 127.0.0.1\n"
                               "Timeout 120\n"
                               "LogFile \"" +
                               logFile_ +
                               "\"\n"
                               "LogLevel Info\n"
                               "MaxClients 100\n"
                               "Allow 127.0.0.1\n"
                               "DisableViaHeader Yes\n";
            // No ConnectPort line: CONNECT is allowed to every port.
            if (!user().empty())
                text += "BasicAuth " + user() + " " + password() + "\n";
            writeFile(config, text);
            // With -d tinyproxy stays in the foreground, so the pid that start watches is the
            // daemon's own.
            return std::vector<std::string>{"tinyproxy", "-d", "-c", config};
        });
}

velquor::http::HttpProxySettings ProxyDaemon::settings() const
{
    velquor::http::HttpProxySettings proxy;
    proxy.type = type();
    proxy.address = address();
    proxy.port = std::to_string(port());
    proxy.user = user();
    proxy.password = password();
    return proxy;
}

std::string Tinyproxy::url() const
{
    return "http://" + credentials() + address() + ":" + std::to_string(port());
}

Microsocks::Microsocks(Options options) : ProxyDaemon("microsocks", options.user, options.password)
{
    // Must equal the stderrFile_ path the base class builds from the name "microsocks", because
    // launch compares the two to send stdout to the same file.
    logFile_ = dir_.file("microsocks.stderr");
    start(
        [&](std::uint16_t port)
        {
            std::vector<std::string> argv{"microsocks",         "-i", "127.0.0.1", "-p",
                                          std::to_string(port), "-b", "127.0.0.1"};
            // Without a user both options are left out and the proxy asks for no login; a password
            // alone has no effect.
            if (!user().empty())
            {
                argv.insert(argv.end(), {"-u", user(), "-P", password()});
            }
            return argv;
        });
}

std::string Microsocks::url() const
{
    return "socks5://" + credentials() + address() + ":" + std::to_string(port());
}

Dante::Dante() : ProxyDaemon("danted", {}, {})
{
    logFile_ = dir_.file("danted.log");
    const std::string config = dir_.file("danted.conf");
    const std::string pidFile = dir_.file("danted.pid");
    start(
        [&](std::uint16_t port)
        {
            // It runs as whatever user the tests run as (root in CI): both
            // privilege settings name that user so it never switches.
            writeFile(config, "logoutput: " + logFile_ +
                                  "\n"
                                  "internal: 127.0.0.1 port = " +
                                  std::to_string(port) +
                                  "\n"
                                  "external: 127.0.0.1\n"
                                  "clientmethod: none\n"
                                  "socksmethod: none\n"
                                  "user.privileged: " +
                                  currentUser() +
                                  "\n"
                                  "user.unprivileged: " +
                                  currentUser() +
                                  "\n"
                                  "client pass {\n"
                                  "  from: 127.0.0.1/32 to: 0.0.0.0/0\n"
                                  "  log: connect disconnect error\n"
                                  "}\n"
                                  "socks pass {\n"
                                  "  from: 127.0.0.1/32 to: 127.0.0.1/32\n"
                                  "  command: connect\n"
                                  "  protocol: tcp\n"
                                  "  proxyprotocol: socks_v4\n"
                                  "  log: connect disconnect error\n"
                                  "}\n"
                                  "socks block {\n"
                                  "  from: 0.0.0.0/0 to: 0.0.0.0/0\n"
                                  "  log: connect error\n"
                                  "}\n");
            return std::vector<std::string>{"danted", "-f", config, "-p", pidFile};
        });
}

std::string Dante::url() const
{
    return "socks4://" + address() + ":" + std::to_string(port());
}

} // namespace velquor::testkit
