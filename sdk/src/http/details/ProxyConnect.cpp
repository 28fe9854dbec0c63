/*
 * Brings a TCP socket to the point where its bytes reach the target, directly or through a proxy.
 * Each operation is a stackless coroutine: a completion calls sequence() again, which continues
 * after the last yield, so whatever must survive a wait lives in members, not locals. The proxy
 * operations run a DirectConnectCoro on the same socket to reach the proxy, then exchange their
 * protocol's messages. Lookups come back through handleResolve(), which stores what was found
 * before it resumes sequence(). The socket is held by reference and must outlive the operation.
 */
#include "ProxyConnect.h"

#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/format.hpp>

#include <velquor/base64.h>
#include <velquor/http/HttpErrors.h>

namespace velquor
{
namespace http
{
namespace detail
{

namespace authorization
{
// User "a" with password "b" is joined to "a:b" and gives "Basic YTpi". The receiver splits at the
// first colon, so a password may contain colons but a user name may not.
std::string createBasicToken(const std::string& user, const std::string& password)
{
    const std::string joined = user + ":" + password;
    return "Basic " + utils::base64_encode(reinterpret_cast<const unsigned char*>(joined.data()),
                                           static_cast<unsigned int>(joined.size()));
}
} // namespace authorization

// A colon marks an IPv6 literal: "::1" becomes "[::1]", while "[::1]" and "example.org" come back
// unchanged. An empty host has no colon, so front() is not reached for it.
std::string authorityHost(const std::string& host)
{
    if (host.find(':') != std::string::npos && host.front() != '[')
        return "[" + host + "]";
    return host;
}

namespace connect
{

namespace
{
namespace asio = boost::asio;
namespace beast_http = boost::beast::http;
typedef boost::system::error_code error_code;

// SOCKS5 sends the length of a user name, password or host name in a single byte.
const std::size_t kMaxSocks5Field = 255;
// Upper bound of buffer_ in TunnelConnectCoro. A proxy whose reply header does not fit makes the
// header read fail instead of growing the buffer further.
const std::size_t kConnectReplyLimit = 4096;

void post(tcp::socket& socket, const ConnectHandler& handler, const error_code& error)
{
    // Posting keeps the handler from running inside start() or inside the step that failed. The
    // lambda holds its own copies, so the operation may be gone by the time it runs.
    asio::post(socket.get_executor(), [handler, error] { handler(error); });
}

// High byte first, as network order demands: 443 is appended as 0x01 0xBB.
void appendPort(std::vector<std::uint8_t>& bytes, unsigned short port)
{
    bytes.push_back(static_cast<std::uint8_t>(port >> 8));
    bytes.push_back(static_cast<std::uint8_t>(port & 0xFF));
}

// Adds neither a length nor a terminator; the SOCKS4 and SOCKS5 callers write those themselves.
void appendBytes(std::vector<std::uint8_t>& bytes, const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
}
} // namespace

bool numericEndpoint(const std::string& host, const std::string& port, tcp::resolver::flags flags,
                     tcp::resolver::results_type& results)
{
    // Only plain digits: anything else (a service name, a sign) is the
    // resolver's to read or refuse.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Cannot throw, since the text is one to five digits. Five digits can still exceed a port, so
    // "99999" is turned away by the next check.
    const unsigned long number = std::stoul(port);
    if (number > 65535)
        return false;
    asio::ip::address address;
    if (host.empty())
    {
        // Without the passive flag an empty host does not mean the wildcard address, so that case
        // is left to the resolver.
        if (!(flags & tcp::resolver::passive))
            return false;
        address = asio::ip::address_v4::any();
    }
    else
    {
        // inet_pton's forms only; the shorthand ones ("127.1") stay with
        // getaddrinfo.
        error_code error;
        // The overload with an error code reports a host name by its error instead of throwing.
        address = asio::ip::make_address(host, error);
        if (error)
            return false;
    }
    // results is written only on success; every false return leaves it as the caller passed it.
    results = tcp::resolver::results_type::create(tcp::endpoint(address, static_cast<unsigned short>(number)),
                                                  host, port);
    return true;
}

// --- direct ------------------------------------------------------------------

DirectConnectCoro::DirectConnectCoro(tcp::socket& socket, std::string host, std::string port,
                                     ConnectHandler handler)
    : socket_(socket), resolver_(socket.get_executor()), host_(std::move(host)), port_(std::move(port)),
      handler_(std::move(handler))
{
}

// Runs the first step in the caller's own thread. The object must already be held by a shared
// pointer, because sequence() calls shared_from_this().
void DirectConnectCoro::start()
{
    sequence(error_code());
}

void DirectConnectCoro::finish(const error_code& error)
{
    post(socket_, handler_, error);
}

void DirectConnectCoro::handleResolve(const error_code& error, const tcp::resolver::results_type& endpoints)
{
    // A failed lookup counts as no address at all.
    if (!error)
        endpoints_ = endpoints;
    // Passes success on even after a failure. sequence() then finds endpoints_ empty and reports
    // host_not_found, not the resolver's own error.
    sequence(error_code());
}

// Unlike the proxy operations, this one does not stop on an error at the top: here error is the
// result of one connection attempt, and a failed attempt leads to the next address.
void DirectConnectCoro::sequence(const error_code& error)
{
    // Made again at each entry and copied into the pending completion, which keeps the object
    // alive during the wait. It stands before the re-entry block because the jump to a resume
    // point may not skip its initialisation.
    const boost::shared_ptr<DirectConnectCoro> self = shared_from_this();
    BOOST_ASIO_CORO_REENTER(this)
    {
        // Open from the start, so that a close by the owner during the
        // lookup is noticed below.
        socket_.open(tcp::v4(), result_);
        if (result_)
        {
            finish(result_);
            return;
        }
        BOOST_ASIO_CORO_YIELD asyncLookup(
            resolver_, host_, port_, tcp::resolver::address_configured,
            [self](const error_code& e, const tcp::resolver::results_type& endpoints)
            { self->handleResolve(e, endpoints); });

        // Stays the result when there is no address to try, and also lets the loop start, since
        // the loop runs only while result_ holds an error.
        result_ = asio::error::host_not_found;
        for (position_ = endpoints_.begin(); result_ && position_ != endpoints_.end(); ++position_)
        {
            // A closed socket here means the owner stopped the operation. The test must come
            // before the close below, which would hide the difference.
            if (!socket_.is_open())
            {
                finish(asio::error::operation_aborted);
                return;
            }
            {
                error_code ignored;
                // Drops the IPv4 socket opened above, or the one of the failed attempt.
                // async_connect then opens a new one of the endpoint's family, so IPv4 and IPv6
                // addresses can follow each other.
                socket_.close(ignored);
            }
            BOOST_ASIO_CORO_YIELD socket_.async_connect(position_->endpoint(),
                                                        [self](const error_code& e) { self->sequence(e); });
            // This is the error of the call that resumed the coroutine, not of the call that
            // started the connect.
            result_ = error;
        }
        // Catches a close during the lookup when no address was found, or during the last attempt,
        // when the loop has no further round to notice it.
        if (!socket_.is_open())
        {
            finish(asio::error::operation_aborted);
            return;
        }
        // A failure to set the option becomes the result of the whole operation, although the
        // connection stands.
        if (!result_)
            socket_.set_option(tcp::no_delay(true), result_);
        finish(result_);
    }
}

// --- SOCKS4 --------------------------------------------------------------------

Socks4ConnectCoro::Socks4ConnectCoro(tcp::socket& socket, std::string proxyAddress, std::string proxyPort,
                                     std::string user, std::string host, std::string port,
                                     ConnectHandler handler)
    : ProxyBase(socket, std::move(proxyAddress), std::move(proxyPort), std::move(user), std::move(host),
                std::move(port), std::move(handler))
{
}

void Socks4ConnectCoro::handleResolve(const error_code& error, const tcp::resolver::results_type& endpoints)
{
    if (!error)
        endpoints_ = endpoints;
    // An error passed on here would end the operation at the top of sequence(). With success, an
    // empty list ends as host_not_found instead.
    sequence(error_code());
}

void Socks4ConnectCoro::sequence(const error_code& error)
{
    // Failures of the proxy connection, a write or a read end the operation here, without trying
    // further target addresses. Only a refusal by the proxy moves on to the next one.
    if (error)
    {
        finish(error);
        return;
    }
    const boost::shared_ptr<Socks4ConnectCoro> self = shared_from_this();
    BOOST_ASIO_CORO_REENTER(this)
    {
        // version, CONNECT, port and address (filled per address), user id
        request_ = {0x04, 0x01, 0, 0, 0, 0, 0, 0};
        // The user id starts at byte 8 and ends with a zero byte, so the fixed fields can be
        // rewritten for each address without touching it.
        appendBytes(request_, user);
        request_.push_back(0x00);

        BOOST_ASIO_CORO_YIELD asyncLookup(
            resolver, host, port, tcp::resolver::address_configured,
            [self](const error_code& e, const tcp::resolver::results_type& endpoints)
            { self->handleResolve(e, endpoints); });

        result_ = asio::error::host_not_found;
        for (position_ = endpoints_.begin(); result_ && position_ != endpoints_.end(); ++position_)
        {
            // The request has room for four address bytes only. A target with nothing but IPv6
            // addresses skips them all and ends as host_not_found.
            if (!position_->endpoint().address().is_v4())
                continue;
            {
                const unsigned short number = position_->endpoint().port();
                const auto address = position_->endpoint().address().to_v4().to_bytes();
                request_[2] = static_cast<std::uint8_t>(number >> 8);
                request_[3] = static_cast<std::uint8_t>(number & 0xFF);
                std::copy(address.begin(), address.end(), request_.begin() + 4);
            }
            // Each address needs its own connection to the proxy, as a refused request ends the
            // previous one.
            BOOST_ASIO_CORO_YIELD connectToProxy();
            BOOST_ASIO_CORO_YIELD asio::async_write(socket, asio::buffer(request_), step());
            BOOST_ASIO_CORO_YIELD asio::async_read(socket, asio::buffer(reply_), step());
            if (reply_[0] != 0x00)
            {
                finish(asio::error::no_protocol_option);
                return;
            }
            if (reply_[1] == http::error::request_granted)
            {
                // A cleared result_ ends the loop and leaves the socket connected for the caller.
                result_ = error_code();
            }
            else
            {
                // Every status but 90 refuses, also those outside 91 to 93.
                result_ = error_code(reply_[1], http::error::get_socks4_error_category());
                error_code ignored;
                // The next DirectConnectCoro opens this socket again, and opening one that is
                // still open fails.
                socket.close(ignored);
            }
        }
        finish(result_);
    }
}

// --- SOCKS5 --------------------------------------------------------------------

Socks5ConnectCoro::Socks5ConnectCoro(tcp::socket& socket, std::string proxyAddress, std::string proxyPort,
                                     std::string user, std::string password, std::string host,
                                     std::string port, ConnectHandler handler)
    : ProxyBase(socket, std::move(proxyAddress), std::move(proxyPort), std::move(user), std::move(host),
                std::move(port), std::move(handler)),
      password_(std::move(password))
{
}

void Socks5ConnectCoro::write()
{
    asio::async_write(socket, asio::buffer(request_), step());
}

void Socks5ConnectCoro::read(std::size_t size)
{
    // Sets the exact number of bytes to wait for and overwrites the previous reply, so a value
    // must be used before the next read.
    reply_.resize(size);
    asio::async_read(socket, asio::buffer(reply_), step());
}

void Socks5ConnectCoro::sequence(const error_code& error)
{
    if (error)
    {
        finish(error);
        return;
    }
    BOOST_ASIO_CORO_REENTER(this)
    {
        // Checked before any connection is made. A longer field would lose its high bits in the
        // length byte: 256 would be sent as 0.
        if (user.size() > kMaxSocks5Field || password_.size() > kMaxSocks5Field ||
            host.size() > kMaxSocks5Field)
        {
            finish(asio::error::no_protocol_option);
            return;
        }
        BOOST_ASIO_CORO_YIELD connectToProxy();

        // Both methods are offered whatever the user: no authentication,
        // user name and password.
        request_ = {0x05, 0x02, 0x00, 0x02};
        BOOST_ASIO_CORO_YIELD write();
        BOOST_ASIO_CORO_YIELD read(2);
        // Only a method we offered may be chosen: anything else (GSSAPI,
        // 0xFF) would go on without the authentication the proxy expects.
        if (reply_[0] != 0x05 || (reply_[1] != 0x00 && reply_[1] != 0x02))
        {
            finish(asio::error::no_protocol_option);
            return;
        }
        if (reply_[1] == 0x02)
        {
            // Version 1 of the password exchange, then each field after its length: "bob" with
            // "pw" goes out as 01 03 62 6F 62 02 70 77.
            request_ = {0x01, static_cast<std::uint8_t>(user.size())};
            appendBytes(request_, user);
            request_.push_back(static_cast<std::uint8_t>(password_.size()));
            appendBytes(request_, password_);
            BOOST_ASIO_CORO_YIELD write();
            BOOST_ASIO_CORO_YIELD read(2);
            if (reply_[0] != 0x01)
            {
                finish(asio::error::no_protocol_option);
                return;
            }
            // Zero is the only status that accepts the credentials.
            if (reply_[1] != 0x00)
            {
                finish(boost::system::errc::make_error_code(boost::system::errc::permission_denied));
                return;
            }
        }

        request_ = {0x05, 0x01, 0x00};
        {
            error_code notAddress;
            // A literal is sent in binary, as 01 0A 00 00 01 for 10.0.0.1. A name is sent with its
            // length, so "example.org" becomes 03 0B and its eleven characters.
            const asio::ip::address address = asio::ip::make_address(host, notAddress);
            if (!notAddress && address.is_v4())
            {
                request_.push_back(0x01);
                const auto bytes = address.to_v4().to_bytes();
                request_.insert(request_.end(), bytes.begin(), bytes.end());
            }
            else if (!notAddress && address.is_v6())
            {
                request_.push_back(0x04);
                const auto bytes = address.to_v6().to_bytes();
                request_.insert(request_.end(), bytes.begin(), bytes.end());
            }
            else
            {
                request_.push_back(0x03);
                request_.push_back(static_cast<std::uint8_t>(host.size()));
                appendBytes(request_, host);
            }
        }
        // The port follows the address in the request. lookupPort() sets targetPort through
        // handleResolve() in ProxyBase before the coroutine resumes.
        BOOST_ASIO_CORO_YIELD lookupPort();
        appendPort(request_, targetPort);
        BOOST_ASIO_CORO_YIELD write();

        BOOST_ASIO_CORO_YIELD read(2);
        // Only version and status have been read so far, so a refusal is reported without waiting
        // for the rest of the reply.
        if (reply_[0] != 0x05 || reply_[1] > 8)
        {
            finish(asio::error::no_protocol_option);
            return;
        }
        if (reply_[1] != 0)
        {
            finish(error_code(reply_[1], http::error::get_socks5_error_category()));
            return;
        }

        // The bound address and port are read and dropped.
        BOOST_ASIO_CORO_YIELD read(2);
        // The first of these two bytes is reserved and the second gives the address type, which
        // decides how much is still to come. The rest must be consumed, or it would appear as the
        // first data from the target.
        if (reply_[1] == 0x01)
        {
            BOOST_ASIO_CORO_YIELD read(4 + 2);
        }
        else if (reply_[1] == 0x04)
        {
            BOOST_ASIO_CORO_YIELD read(16 + 2);
        }
        else if (reply_[1] == 0x03)
        {
            BOOST_ASIO_CORO_YIELD read(1);
            // The length byte counts the name alone; the two extra bytes are the port. A length of
            // 11 reads 13 bytes.
            BOOST_ASIO_CORO_YIELD read(reply_[0] + 2u);
        }
        else
        {
            // The length of an unknown address type cannot be told, so the end of the reply cannot
            // be found.
            finish(asio::error::operation_not_supported);
            return;
        }
        finish(error_code());
    }
}

// --- HTTP CONNECT --------------------------------------------------------------

TunnelConnectCoro::TunnelConnectCoro(tcp::socket& socket, std::string proxyAddress, std::string proxyPort,
                                     std::string user, std::string password, std::string host,
                                     std::string port, ConnectHandler handler)
    : ProxyBase(socket, std::move(proxyAddress), std::move(proxyPort), std::move(user), std::move(host),
                std::move(port), std::move(handler)),
      password_(std::move(password)), buffer_(kConnectReplyLimit)
{
}

void TunnelConnectCoro::sequence(const error_code& error)
{
    if (error)
    {
        finish(error);
        return;
    }
    BOOST_ASIO_CORO_REENTER(this)
    {
        BOOST_ASIO_CORO_YIELD connectToProxy();
        BOOST_ASIO_CORO_YIELD lookupPort();
        // Built after the lookup because it needs the numeric port: "example.org" with "https"
        // gives "example.org:443", and an IPv6 literal gives "[2001:db8::1]:443".
        target_ = (boost::format("%1%:%2%") % authorityHost(host) % targetPort).str();

        request_.method(beast_http::verb::connect);
        request_.target(target_);
        request_.version(11);
        request_.set(beast_http::field::host, target_);
        request_.set(beast_http::field::proxy_connection, "keep-alive");
        // An empty user sends no credentials, even when a password is set.
        if (!user.empty())
            request_.set(beast_http::field::proxy_authorization,
                         authorization::createBasicToken(user, password_));

        BOOST_ASIO_CORO_YIELD beast_http::async_write(socket, request_, step());
        // Only the header: the TLS handshake follows on the same socket.
        BOOST_ASIO_CORO_YIELD beast_http::async_read_header(socket, buffer_, parser_, step());
        {
            // Only 200 counts as an open tunnel. Another 2xx status, such as 204, is reported as
            // 417, while a refusal such as 407 keeps its own number.
            const unsigned status = parser_.get().result_int();
            if (status == 200)
                finish(error_code());
            else if (status / 100 == 2)
                finish(error_code(417, get_http_error_category()));
            else
                finish(error_code(static_cast<int>(status), get_http_error_category()));
        }
    }
}

} // namespace connect
} // namespace detail
} // namespace http
} // namespace velquor
