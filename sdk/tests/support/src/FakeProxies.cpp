/*
 * Plays SOCKS4, SOCKS5 and HTTP CONNECT proxies on loopback whose answers a test chooses through
 * options. The listener passes each accepted socket to startSession, which makes the session type
 * that fits the options. The session reads the client's handshake in asynchronous steps, records
 * the request before answering it, and then either refuses and closes or hands both sockets to a
 * relay. A session is kept alive by its pending handler and refers to the options and records of
 * the proxy's Impl, so the listener has to stop before those go.
 */
#include <velquor/testkit/FakeProxies.h>

#include "details/Loopback.h"
#include "details/RecordingParser.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>

#include <openssl/evp.h>

#include <array>

namespace velquor::testkit
{

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Bytes = std::vector<std::uint8_t>;

namespace
{

// The read/write steps the handshakes are made of. Every step keeps the
// session alive; a failed step just drops it, which closes the socket.
class HandshakeSession : public std::enable_shared_from_this<HandshakeSession>
{
public:
    virtual ~HandshakeSession() = default;

protected:
    // upstream_ is built from the executor of socket_, not of the moved-from parameter, and so
    // depends on socket_ being declared first. Both ends of the later relay then share one
    // executor.
    explicit HandshakeSession(tcp::socket socket)
        : socket_(std::move(socket)), upstream_(socket_.get_executor())
    {
    }

    // Reads exactly n bytes into data_ (replacing what was there).
    template <class Next> void read(std::size_t n, Next next)
    {
        // Each read replaces data_, so a step has to copy what it needs before it starts the next
        // one. The captured self keeps the session alive, since the steps themselves capture a
        // bare this. With n == 0 asio completes without an error and next runs with data_ empty,
        // which is how zero-length fields pass.
        data_.assign(n, 0);
        asio::async_read(socket_, asio::buffer(data_),
                         [self = shared_from_this(), next](boost::system::error_code ec, std::size_t)
                         {
                             if (!ec)
                                 next();
                         });
    }

    // Reads a NUL-terminated string (SOCKS4 user id and host) into `into`.
    template <class Next> void readString(std::string& into, Next next)
    {
        // Reads one byte at a time, because the length is not known and a larger read could take
        // bytes of the next field. `into` is used across several reads and therefore has to be a
        // member of the session, not a local.
        read(1,
             [this, &into, next]
             {
                 if (data_[0] == 0)
                     return next();
                 // The NUL is checked first, so a string of exactly 1024 bytes still passes. One
                 // more byte drops the session, without a record or a reply.
                 if (into.size() >= 1024)
                     return;
                 into.push_back(static_cast<char>(data_[0]));
                 readString(into, next);
             });
    }

    template <class Next> void write(std::string bytes, Next next)
    {
        // asio does not copy the buffer, so the bytes have to live in a member until the write is
        // done. It also means one write at a time: a second one would replace the bytes under the
        // first.
        out_ = std::move(bytes);
        asio::async_write(socket_, asio::buffer(out_),
                          [self = shared_from_this(), next](boost::system::error_code ec, std::size_t)
                          {
                              if (!ec)
                                  next();
                          });
    }

    void write(std::string bytes)
    {
        // The form for refusals and other last words: it closes once the reply is out.
        write(std::move(bytes), [this] { closeGracefully(); });
    }

    boost::system::error_code connectUpstream(const std::string& host, std::uint16_t port)
    {
        // The result counts as true in a condition when the connection failed, so the callers' `if
        // (connectUpstream(...))` is the failure branch.
        return details::connectLoopback(upstream_, host, port);
    }

    void relay(std::string toUpstream = {})
    {
        // Both sockets are moved out, so no step may follow this one. toUpstream carries bytes the
        // client sent too early, read together with its handshake.
        details::startRelay(std::move(socket_), std::move(upstream_), std::move(toUpstream));
    }

    // FIN, then read until the client leaves so that nothing it still sends
    // turns the close into a reset.
    void closeGracefully()
    {
        // An error here means that the client has already gone; the read in drain then fails too
        // and ends the session.
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        drain();
    }

    tcp::socket socket_;
    tcp::socket upstream_;
    Bytes data_;

private:
    void drain()
    {
        // Each completed read starts the next, and what arrives is overwritten unseen. The end of
        // the stream or an error stops the chain, which releases the last reference and closes the
        // socket.
        socket_.async_read_some(asio::buffer(sink_),
                                [self = shared_from_this()](boost::system::error_code ec, std::size_t)
                                {
                                    if (!ec)
                                        static_cast<HandshakeSession*>(self.get())->drain();
                                });
    }

    std::string out_;
    std::array<char, 1024> sink_{};
};

std::string bytes(std::initializer_list<std::uint8_t> values)
{
    // A string serves as the byte buffer because it carries its length, so the many zero bytes of
    // these protocols survive.
    return std::string(values.begin(), values.end());
}

std::string portBytes(std::uint16_t port)
{
    // Network order, high byte first: port 1080 becomes 0x04 0x38.
    return bytes({static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port & 0xFF)});
}

// ---------------------------------------------------------------------------

class Socks4Session : public HandshakeSession
{
public:
    Socks4Session(tcp::socket socket, const Socks4ProxyOptions& options,
                  details::RecordList<Socks4Request>& records, std::size_t number)
        : HandshakeSession(std::move(socket)), options_(options), records_(records), number_(number)
    {
    }

    void start()
    {
        // The fixed part of a SOCKS4 request: version, command, two bytes of port and four of
        // address. The version is recorded as received and not checked. Port bytes 0x1F 0x90 give
        // 0x1F90, which is 8080.
        read(8,
             [this]
             {
                 request_.version = data_[0];
                 request_.command = data_[1];
                 request_.port = static_cast<std::uint16_t>(data_[2] << 8 | data_[3]);
                 // Kept in a member because the string reads below replace data_, while the reply
                 // has to repeat the address. withHost is worked out before them for the same
                 // reason.
                 address_ = {data_[4], data_[5], data_[6], data_[7]};
                 request_.address = asio::ip::address_v4(address_).to_string();
                 // SOCKS4a: 0.0.0.x with x != 0 means a host name follows the user id.
                 const bool withHost = data_[4] == 0 && data_[5] == 0 && data_[6] == 0 && data_[7] != 0;
                 readString(request_.user,
                            [this, withHost]
                            {
                                if (withHost)
                                    readString(request_.host, [this] { answer(); });
                                else
                                    answer();
                            });
             });
    }

private:
    void answer()
    {
        // Recorded before the outcome is decided, so a test also sees the requests that are
        // refused.
        records_.add(request_);
        const auto& statuses = options_.statuses;
        // One status per connection, and the last repeats: with {91, 90} the first connection gets
        // 91, the second 90, and the third min(3, 2) - 1 = 1, so 90 again. Connection numbers
        // start at 1, hence the subtraction. An empty list means 90, granted.
        std::uint8_t status = statuses.empty() ? 90 : statuses[std::min(number_, statuses.size()) - 1];
        // A tunnel needs status 90, the reply version 0 the protocol asks for, and command 1,
        // CONNECT. Otherwise the upstream is not contacted, and the reply goes out with the status
        // chosen above.
        bool granted = status == 90 && options_.replyVersion == 0 && request_.command == 1;
        // The host name goes first, since a SOCKS4a address of the form 0.0.0.x is just a marker.
        // A failed connection turns the grant into 91.
        if (granted &&
            connectUpstream(request_.host.empty() ? request_.address : request_.host, request_.port))
        {
            granted = false;
            status = 91;
        }
        // Eight bytes: version, status, then the port and address of the request repeated.
        std::string reply = bytes({options_.replyVersion, status}) + portBytes(request_.port) +
                            std::string(address_.begin(), address_.end());
        if (!granted)
            return write(std::move(reply));
        write(std::move(reply), [this] { relay(); });
    }

    const Socks4ProxyOptions& options_;
    details::RecordList<Socks4Request>& records_;
    std::size_t number_;
    Socks4Request request_;
    asio::ip::address_v4::bytes_type address_{};
};

// ---------------------------------------------------------------------------

class Socks5Session : public HandshakeSession
{
public:
    Socks5Session(tcp::socket socket, const Socks5ProxyOptions& options,
                  details::RecordList<Socks5Request>& records)
        : HandshakeSession(std::move(socket)), options_(options), records_(records)
    {
    }

    void start()
    {
        // The greeting is a version and the number of methods that follow. Another version than 5
        // drops the session without a record.
        read(2,
             [this]
             {
                 if (data_[0] != 5)
                     return;
                 read(data_[1],
                      [this]
                      {
                          request_.methods = data_;
                          // The option decides if it is set; otherwise a configured user asks for
                          // 0x02, user name and password, and no user for 0x00, no authentication.
                          // What the client offered is recorded but does not influence the choice.
                          const std::uint8_t method = options_.method.value_or(
                              options_.user.empty() ? std::uint8_t{0x00} : std::uint8_t{0x02});
                          std::string choice = bytes({options_.methodVersion, method});
                          // 0xFF tells the client that no method is acceptable, and after a wrong
                          // version byte it is not expected to go on. No request will follow, so
                          // the record is made here with the methods alone.
                          if (method == 0xFF || options_.methodVersion != 5)
                          {
                              records_.add(request_);
                              return write(std::move(choice));
                          }
                          write(std::move(choice),
                                [this, method]
                                {
                                    if (method == 0x02)
                                        authenticate();
                                    else
                                        readConnect();
                                });
                      });
             });
    }

private:
    // Reads version, name length, name, password length and password. Each length has to arrive
    // before its field can be read, hence the nesting. The version byte is not checked.
    void authenticate()
    {
        read(
            2,
            [this]
            {
                read(
                    data_[1],
                    [this]
                    {
                        request_.user.assign(data_.begin(), data_.end());
                        read(
                            1,
                            [this]
                            {
                                read(
                                    data_[0],
                                    [this]
                                    {
                                        request_.password.assign(data_.begin(), data_.end());
                                        // Says that credentials were sent, not that they were
                                        // right: it is set before the comparison and stays set
                                        // after a refusal.
                                        request_.authenticated = true;
                                        const bool accepted = request_.user == options_.user &&
                                                              request_.password == options_.password;
                                        if (!accepted)
                                        {
                                            // The session ends here without reaching readPort, so
                                            // the record has to be made now. On success it is left
                                            // to the later steps, which keeps it to one record per
                                            // session.
                                            records_.add(request_);
                                            return write(bytes({options_.authVersion, 0x01}));
                                        }
                                        write(bytes({options_.authVersion, 0x00}), [this] { readConnect(); });
                                    });
                            });
                    });
            });
    }

    void readConnect()
    {
        // Version, command, reserved byte and address type. The type decides how many bytes the
        // address takes, so nothing beyond it can be read yet.
        read(4,
             [this]
             {
                 request_.command = data_[1];
                 request_.addressType = data_[3];
                 switch (request_.addressType)
                 {
                 case 0x01:
                     return read(4,
                                 [this]
                                 {
                                     asio::ip::address_v4::bytes_type b{};
                                     std::copy(data_.begin(), data_.end(), b.begin());
                                     request_.address = asio::ip::address_v4(b).to_string();
                                     readPort();
                                 });
                 case 0x04:
                     return read(16,
                                 [this]
                                 {
                                     asio::ip::address_v6::bytes_type b{};
                                     // The sixteen bytes have to be in asio's fixed array before
                                     // they can be turned into text such as "::1", the form in
                                     // which the address is recorded and later connected to.
                                     std::copy(data_.begin(), data_.end(), b.begin());
                                     request_.address = asio::ip::address_v6(b).to_string();
                                     readPort();
                                 });
                 case 0x03:
                     return read(1,
                                 [this]
                                 {
                                     // A host name comes with a one-byte length, so it has at most
                                     // 255 bytes and no terminator.
                                     read(data_[0],
                                          [this]
                                          {
                                              request_.address.assign(data_.begin(), data_.end());
                                              readPort();
                                          });
                                 });
                 default:
                     // The length of an unknown address type is unknown too, so the rest cannot be
                     // read and the record has neither address nor port. 0x08 means "address type
                     // not supported"; an all-zero IPv4 address and port fill the reply up to its
                     // usual form.
                     records_.add(request_);
                     return write(bytes({5, 0x08, 0, 0x01, 0, 0, 0, 0, 0, 0}));
                 }
             });
    }

    void readPort()
    {
        read(2,
             [this]
             {
                 request_.port = static_cast<std::uint16_t>(data_[0] << 8 | data_[1]);
                 // Recorded before answer, which may spend time connecting upstream.
                 records_.add(request_);
                 answer();
             });
    }

    void answer()
    {
        // A configured code other than 0 wins and keeps the checks below from running, so no
        // upstream connection is tried. Whatever the reason for a failed connection, the client is
        // told 0x05.
        std::uint8_t code = options_.replyCode;
        if (code == 0 && request_.command != 1)
            code = 0x07; // command not supported
        if (code == 0 && connectUpstream(request_.address, request_.port))
            code = 0x05; // connection refused
        // The address that follows has to match the type announced here: four bytes for IPv4,
        // fifteen zeros and a 1 for ::1, or the length 9 and the nine letters of "localhost". A
        // type the protocol does not know gets four zero bytes.
        std::string reply = bytes({options_.replyVersion, code, 0x00, options_.boundAddressType});
        switch (options_.boundAddressType)
        {
        case 0x01:
            reply += bytes({127, 0, 0, 1});
            break;
        case 0x04:
            reply += std::string(15, '\0') + bytes({1});
            break;
        case 0x03:
            reply += bytes({9}) + "localhost";
            break;
        default:
            reply += std::string(4, '\0');
            break;
        }
        // This is the port the client asked for, not the local port of the upstream connection.
        reply += portBytes(request_.port);
        // A client cannot accept a reply with another version or an unknown address type, so after
        // such a reply the session closes, even though the upstream connection may have been made.
        const bool granted = code == 0 && options_.replyVersion == 5 &&
                             (options_.boundAddressType == 1 || options_.boundAddressType == 3 ||
                              options_.boundAddressType == 4);
        if (!granted)
            return write(std::move(reply));
        write(std::move(reply), [this] { relay(); });
    }

    const Socks5ProxyOptions& options_;
    details::RecordList<Socks5Request>& records_;
    Socks5Request request_;
};

// ---------------------------------------------------------------------------

std::string basicToken(const std::string& user, const std::string& password)
{
    const std::string plain = user + ":" + password;
    // Base64 turns every three bytes, or a part of three, into four characters, and
    // EVP_EncodeBlock adds a NUL. "user:pass" has 9 bytes and needs 4 * 3 + 1 = 13; the returned
    // count of 12 leaves the NUL out, and the resize below cuts it off.
    std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                        reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    encoded.resize(static_cast<std::size_t>(n));
    return "Basic " + encoded;
}

class ConnectSession : public HandshakeSession
{
public:
    ConnectSession(tcp::socket socket, const ConnectProxyOptions& options,
                   details::RecordList<RecordedRequest>& records, std::size_t number)
        : HandshakeSession(std::move(socket)), options_(options), records_(records), number_(number)
    {
    }

    void start()
    {
        // Stops at the end of the header, since a CONNECT request has no body to wait for. Bytes
        // that came with it stay in buffer_ for the tunnel. A header that cannot be parsed ends
        // the session without a record.
        http::async_read_header(socket_, buffer_, parser_,
                                [self = shared_from_this(), this](boost::system::error_code ec, std::size_t)
                                {
                                    if (!ec)
                                        answer();
                                });
    }

private:
    void answer()
    {
        RecordedRequest& recorded = parser_.request;
        // Filled in before the request is added, so that the record carries it.
        recorded.connection = number_;
        records_.add(recorded);

        // Checked before anything else, so a request without the right credentials gets 407
        // whatever its method and whatever status is configured. The whole header value is
        // compared, "Basic " included, and a missing header reads as "" and fails.
        if (!options_.user.empty() &&
            recorded.header("Proxy-Authorization") != basicToken(options_.user, options_.password))
            return write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                         "Proxy-Authenticate: Basic realm=\"fake\"\r\n"
                         "Content-Length: 0\r\n"
                         "Connection: close\r\n\r\n");

        unsigned status = options_.status;
        // A configured status other than 200 is kept; 405 and 502 replace just a 200.
        if (status == 200 && recorded.method != "CONNECT")
            status = 405;
        // The last colon separates the port, because an IPv6 host has colons of its own:
        // "[::1]:443" splits into "[::1]" and "443". Without a colon the whole target is the host
        // and the port stays empty, which ends in 502 below.
        const auto colon = recorded.target.rfind(':');
        if (status == 200)
        {
            const std::string host = recorded.target.substr(0, colon);
            const std::string port = colon == std::string::npos ? "" : recorded.target.substr(colon + 1);
            // The brackets belong to the notation of the target and are taken off before
            // connecting: "[::1]" becomes "::1".
            const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
            // The test for an empty port has to come first, since stoul throws on an empty string.
            if (port.empty() || connectUpstream(bracketed ? host.substr(1, host.size() - 2) : host,
                                                static_cast<std::uint16_t>(std::stoul(port))))
                status = 502;
        }
        std::string reason = options_.reason;
        if (reason.empty())
        {
            // A status Beast does not know maps to unknown and gets that word as its reason; 502
            // becomes "Bad Gateway".
            const auto known = http::int_to_status(status);
            reason = status == 200                    ? "Connection established"
                     : known == http::status::unknown ? "Unknown"
                                                      : std::string(http::obsolete_reason(known));
        }
        std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
        bool hasLength = false;
        for (const auto& field : options_.headers)
        {
            reply += field.name + ": " + field.value + "\r\n";
            // A configured Content-Length is sent as it stands and suppresses the computed one, so
            // a test can announce a length that differs from the body.
            hasLength = hasLength || equalsIgnoreCase(field.name, "Content-Length");
        }
        // A refusal needs a length and a body like any response. The reply to a granted request
        // ends with the blank line, because what follows it is already tunnel data.
        if (status != 200)
        {
            if (!hasLength)
                reply += "Content-Length: " + std::to_string(options_.body.size()) + "\r\n";
            reply += "Connection: close\r\n\r\n" + options_.body;
            return write(std::move(reply));
        }
        reply += "\r\n";
        write(std::move(reply),
              [this]
              {
                  // Bytes the client sent right behind its request belong to the tunnel.
                  const auto pending = buffer_.data();
                  // The relay outlives the session and its buffer, so it gets a copy of these
                  // bytes. The explicit size matters, because they may contain zeros.
                  relay(std::string(static_cast<const char*>(pending.data()), pending.size()));
              });
    }

    const ConnectProxyOptions& options_;
    details::RecordList<RecordedRequest>& records_;
    std::size_t number_;
    // The limit for the request header: the read fails once it would need more than 8192 bytes,
    // and the session is dropped.
    beast::flat_buffer buffer_{8192};
    details::RecordingParser parser_;
};

} // namespace

// ---------------------------------------------------------------------------

template <class OptionsT, class RecordT> class FakeProxy<OptionsT, RecordT>::Impl
{
public:
    explicit Impl(OptionsT o) : options(std::move(o))
    {
        // The listener is made in the body, when options and records exist, because a connection
        // may arrive as soon as it listens.
        listener = std::make_unique<details::LoopbackListener>([this](tcp::socket socket, std::size_t number)
                                                               { startSession(std::move(socket), number); });
    }
    // Stopping comes first, while the options and records that running sessions refer to are still
    // there.
    ~Impl() { listener->stop(); }

    void startSession(tcp::socket socket, std::size_t number)
    {
        // The options type selects the session at compile time. The sessions have to be made by
        // make_shared, since start already calls shared_from_this; the pointer here is dropped
        // after start, and from then on the pending handler owns the session.
        if constexpr (std::is_same_v<OptionsT, Socks4ProxyOptions>)
            std::make_shared<Socks4Session>(std::move(socket), options, records, number)->start();
        else if constexpr (std::is_same_v<OptionsT, Socks5ProxyOptions>)
            std::make_shared<Socks5Session>(std::move(socket), options, records)->start();
        else
            std::make_shared<ConnectSession>(std::move(socket), options, records, number)->start();
    }

    const OptionsT options;
    details::RecordList<RecordT> records;
    std::unique_ptr<details::LoopbackListener> listener; // last: its thread uses the rest
};

template <class OptionsT, class RecordT> FakeProxy<OptionsT, RecordT>::FakeProxy() : FakeProxy(OptionsT{}) {}

template <class OptionsT, class RecordT>
FakeProxy<OptionsT, RecordT>::FakeProxy(OptionsT options) : impl_(std::make_unique<Impl>(std::move(options)))
{
}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header does
// not have.
template <class OptionsT, class RecordT> FakeProxy<OptionsT, RecordT>::~FakeProxy() = default;

template <class OptionsT, class RecordT> std::uint16_t FakeProxy<OptionsT, RecordT>::port() const
{
    return impl_->listener->port();
}

template <class OptionsT, class RecordT> std::vector<RecordT> FakeProxy<OptionsT, RecordT>::requests() const
{
    // Returns a copy, so the caller can look through it while sessions go on adding.
    return impl_->records.snapshot();
}

template <class OptionsT, class RecordT>
bool FakeProxy<OptionsT, RecordT>::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    // Waits for records, not connections: a client dropped in mid-handshake is accepted by the
    // listener but may never produce one.
    return impl_->records.waitFor(count, timeout);
}

template <class OptionsT, class RecordT> std::size_t FakeProxy<OptionsT, RecordT>::connectionCount() const
{
    return impl_->listener->connectionCount();
}

// The member definitions are visible in this file alone, so each pair of options and record has to
// be instantiated here or its users will not link. A further kind of proxy also needs its branch
// in startSession, where the last else takes every other type for CONNECT.
template class FakeProxy<Socks4ProxyOptions, Socks4Request>;
template class FakeProxy<Socks5ProxyOptions, Socks5Request>;
template class FakeProxy<ConnectProxyOptions, RecordedRequest>;

} // namespace velquor::testkit
