#pragma once

#include <memory>
#include <string>

#include "HttpBase.h"

namespace velquor
{
namespace http
{
namespace detail
{

// TLS verifies the server's certificate chain against the system store plus
// the CA file named by the option "ca_file" (when set) and the certificate's
// names against the host; the host name goes out as SNI. There is no way to
// turn verification off. Through a proxy of type Http, Direct or no type the
// TLS session runs inside a CONNECT tunnel, never in clear to the proxy.
//
// A new connection offers the server the last session it gave for the same
// connection key (host, port, connect-to target, proxy, CA file), so that a
// server that still knows it skips the certificate exchange; the session
// was verified as a full handshake is.
class HttpSStream : public HttpBase
{
public:
    HttpSStream(boost::asio::io_context& io, const RequestOptions& options);
    ~HttpSStream() override;

    void asyncReadSome(void* data, std::size_t size, ReadHandler handler) override;
    void asyncClose(CompletionHandler handler) override;
    bool isOpen() const override;

    struct Impl;

private:
    void openConnection(const std::string& host, const std::string& port, const std::string& target,
                        bool reused, CompletionHandler handler) override;
    void adopt(IdleConnection& idle) override;
    std::unique_ptr<IdleConnection> release() override;
    void discard() override;
    void closeNow(boost::system::error_code& error) override;

    class ShutdownCoro;
    // Trust store, certificate checks, SNI and the session to offer for a
    // handshake with host.
    boost::system::error_code prepareTls(const std::string& host, const std::string& port);

    std::unique_ptr<Impl> impl_;
};

} // namespace detail
} // namespace http
} // namespace velquor
