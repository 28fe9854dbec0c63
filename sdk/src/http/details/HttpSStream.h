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
class HttpSStream : public HttpBase
{
public:
    HttpSStream(boost::asio::io_context& io, const RequestOptions& options);
    ~HttpSStream() override;

    void asyncOpen(const std::string& host, const std::string& port, const std::string& target,
                   CompletionHandler handler) override;
    void asyncReadSome(void* data, std::size_t size, ReadHandler handler) override;
    void asyncClose(CompletionHandler handler) override;
    bool isOpen() const override;
    void close(boost::system::error_code& error) override;

    struct Impl;

private:
    class ShutdownCoro;
    // Trust store, certificate checks and SNI for a handshake with host.
    boost::system::error_code prepareTls(const std::string& host);

    std::unique_ptr<Impl> impl_;
};

} // namespace detail
} // namespace http
} // namespace velquor
