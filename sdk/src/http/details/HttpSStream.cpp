#include "HttpSStream.h"

#include <map>
#include <memory>
#include <mutex>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <velquor/http/RequestOptions.h>

#include "HttpExchange.h"

namespace velquor
{
namespace http
{
namespace detail
{

namespace
{
namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
typedef asio::ip::tcp tcp;
typedef boost::system::error_code error_code;
typedef ssl::stream<tcp::socket> TlsStream;

error_code lastTlsError()
{
    const unsigned long code = ::ERR_get_error();
    if (code == 0)
        return asio::error::invalid_argument;
    return error_code(static_cast<int>(code), asio::error::get_ssl_category());
}

struct StoreFree
{
    void operator()(X509_STORE* store) const { ::X509_STORE_free(store); }
};

// The system store plus the extra CA file, read once per file for the whole
// program: reading the system store takes tens of milliseconds, too much for
// every connection. A store is not changed once built, so contexts on any
// thread may share it.
error_code trustStore(const std::string& caFile, X509_STORE*& result)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<X509_STORE, StoreFree>> stores;
    const std::lock_guard<std::mutex> lock(mutex);
    auto known = stores.find(caFile);
    if (known == stores.end())
    {
        ::ERR_clear_error();
        std::unique_ptr<X509_STORE, StoreFree> store(::X509_STORE_new());
        if (!store || ::X509_STORE_set_default_paths(store.get()) != 1)
            return lastTlsError();
        // A file that cannot be read is not remembered: it may appear later.
        if (!caFile.empty() && ::X509_STORE_load_file(store.get(), caFile.c_str()) != 1)
            return lastTlsError();
        known = stores.emplace(caFile, std::move(store)).first;
    }
    result = known->second.get();
    return error_code();
}
} // namespace

namespace
{
// One client context for every stream: making a context costs more than a
// handshake. What differs between connections (trust store, checked name,
// SNI) is set on each connection's own handle.
ssl::context& clientContext()
{
    static ssl::context* const context = []
    {
        auto* made = new ssl::context(ssl::context::tls_client);
        made->set_options(ssl::context::no_compression);
        return made;
    }();
    return *context;
}
} // namespace

struct HttpSStream::Impl
{
    explicit Impl(asio::io_context& io) : stream(io, clientContext()) {}

    TlsStream stream;
};

// The TLS close exchange (its result does not matter: many servers close
// without answering it), then the socket.
class HttpSStream::ShutdownCoro : public boost::enable_shared_from_this<HttpSStream::ShutdownCoro>,
                                  asio::coroutine
{
public:
    ShutdownCoro(boost::shared_ptr<HttpSStream> stream, CompletionHandler handler)
        : stream_(std::move(stream)), handler_(std::move(handler))
    {
    }

    void sequence()
    {
        const boost::shared_ptr<ShutdownCoro> self = shared_from_this();
        HttpExchange& exchange = *stream_->exchange_;
        TlsStream& tls = stream_->impl_->stream;
        BOOST_ASIO_CORO_REENTER(this)
        {
            if (!tls.next_layer().is_open())
            {
                exchange.post(handler_, asio::error::not_connected);
                return;
            }
            BOOST_ASIO_CORO_YIELD tls.async_shutdown([self](const error_code&) { self->sequence(); });
            exchange.closeSocket(tls.next_layer(), handler_);
        }
    }

private:
    boost::shared_ptr<HttpSStream> stream_;
    CompletionHandler handler_;
};

HttpSStream::HttpSStream(asio::io_context& io, const RequestOptions& options)
    : HttpBase(io, options, 443), impl_(new Impl(io))
{
}

HttpSStream::~HttpSStream() = default;

error_code HttpSStream::prepareTls(const std::string& host)
{
    // Without a name there is nothing to check the certificate against.
    if (host.empty())
        return asio::error::host_not_found;
    X509_STORE* store = nullptr;
    error_code error = trustStore(exchange_->options.getOption("ca_file", ""), store);
    if (error)
        return error;
    SSL* const handle = impl_->stream.native_handle();
    if (::SSL_set1_verify_cert_store(handle, store) != 1)
        return lastTlsError();
    impl_->stream.set_verify_mode(ssl::verify_peer, error);
    if (error)
        return error;

    X509_VERIFY_PARAM* const param = ::SSL_get0_param(handle);
    ::X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    error_code notAddress;
    asio::ip::make_address(host, notAddress);
    if (!notAddress)
    {
        // Addresses are checked against the certificate's IP names and are
        // not sent as SNI, which carries host names only.
        if (::X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1)
            return lastTlsError();
    }
    else
    {
        if (::X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1)
            return lastTlsError();
        if (::SSL_set_tlsext_host_name(handle, host.c_str()) != 1)
            return lastTlsError();
    }
    return error_code();
}

void HttpSStream::asyncOpen(const std::string& host, const std::string& port, const std::string& target,
                            CompletionHandler handler)
{
    const boost::shared_ptr<HttpSStream> self = boost::static_pointer_cast<HttpSStream>(shared_from_this());
    const auto secure = [self, host](const CompletionHandler& step)
    {
        const error_code prepared = self->prepareTls(host);
        if (prepared)
            step(prepared);
        else
            self->impl_->stream.async_handshake(ssl::stream_base::client, step);
    };
    boost::make_shared<OpenCoro<TlsStream>>(self, *exchange_, impl_->stream, impl_->stream.next_layer(), host,
                                            port, target, secure, std::move(handler))
        ->start();
}

void HttpSStream::asyncReadSome(void* data, std::size_t size, ReadHandler handler)
{
    readSome(*exchange_, impl_->stream, shared_from_this(), data, size, handler);
}

void HttpSStream::asyncClose(CompletionHandler handler)
{
    boost::make_shared<ShutdownCoro>(boost::static_pointer_cast<HttpSStream>(shared_from_this()),
                                     std::move(handler))
        ->sequence();
}

bool HttpSStream::isOpen() const
{
    return impl_->stream.next_layer().is_open();
}

void HttpSStream::close(error_code& error)
{
    impl_->stream.next_layer().close(error);
}

} // namespace detail
} // namespace http
} // namespace velquor
