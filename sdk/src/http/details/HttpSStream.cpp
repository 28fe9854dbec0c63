#include "HttpSStream.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <velquor/http/RequestOptions.h>

#include "ConnectionPool.h"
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
// The last session each server gave, by connection key. Bounded: a program
// that talks to many hosts forgets the first ones.
class SessionCache
{
public:
    static constexpr std::size_t kMaxSessions = 256;

    static SessionCache& instance()
    {
        static SessionCache* const cache = new SessionCache;
        return *cache;
    }

    // Takes over the caller's reference.
    void keep(const std::string& key, SSL_SESSION* session)
    {
        SSL_SESSION* replaced = nullptr;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            auto known = sessions_.find(key);
            if (known != sessions_.end())
            {
                replaced = known->second;
                known->second = session;
            }
            else
            {
                if (sessions_.size() >= kMaxSessions)
                {
                    replaced = sessions_.begin()->second;
                    sessions_.erase(sessions_.begin());
                }
                sessions_.emplace(key, session);
            }
        }
        ::SSL_SESSION_free(replaced);
    }

    // A reference of the caller's own, or null.
    SSL_SESSION* find(const std::string& key)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto known = sessions_.find(key);
        if (known == sessions_.end() || ::SSL_SESSION_is_resumable(known->second) != 1)
            return nullptr;
        ::SSL_SESSION_up_ref(known->second);
        return known->second;
    }

private:
    std::mutex mutex_;
    std::map<std::string, SSL_SESSION*> sessions_;
};

void freeKey(void*, void* key, CRYPTO_EX_DATA*, int, long, void*)
{
    delete static_cast<std::string*>(key);
}

// Where a connection's handle keeps its key for the session callback; the
// handle owns it (a pooled connection outlives the stream that opened it).
int keyIndex()
{
    static const int index = ::SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, freeKey);
    return index;
}

// A session (TLS 1.3: a ticket, which may come after the handshake).
int keepSession(SSL* handle, SSL_SESSION* session)
{
    const auto* key = static_cast<const std::string*>(::SSL_get_ex_data(handle, keyIndex()));
    if (!key)
        return 0;
    SessionCache::instance().keep(*key, session);
    return 1;
}

// One client context for every stream: making a context costs more than a
// handshake. What differs between connections (trust store, checked name,
// SNI, the session offered) is set on each connection's own handle.
ssl::context& clientContext()
{
    static ssl::context* const context = []
    {
        auto* made = new ssl::context(ssl::context::tls_client);
        made->set_options(ssl::context::no_compression);
        // Sessions are looked up by our own key, not by OpenSSL's.
        ::SSL_CTX_set_session_cache_mode(made->native_handle(),
                                         SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        ::SSL_CTX_sess_set_new_cb(made->native_handle(), keepSession);
        return made;
    }();
    return *context;
}

// Before a connection is closed or dropped: we end it, so its session stays
// good for the next one (OpenSSL spoils the session of a connection freed
// without a close exchange; one ended by a fatal alert stays spoilt).
void endQuietly(TlsStream& stream)
{
    SSL* const handle = stream.native_handle();
    ::SSL_set_shutdown(handle, ::SSL_get_shutdown(handle) | SSL_SENT_SHUTDOWN);
}

class IdleTls : public IdleConnection
{
public:
    explicit IdleTls(std::unique_ptr<TlsStream> stream) : stream(std::move(stream)) {}
    ~IdleTls() override
    {
        if (stream)
            endQuietly(*stream);
    }

    tcp::socket& socket() override { return stream->next_layer(); }

    bool quiet() override
    {
        // Bytes read from the socket that TLS has not taken yet count too.
        SSL* const handle = stream->native_handle();
        if (::SSL_pending(handle) > 0 || BIO_pending(::SSL_get_rbio(handle)) > 0)
            return false;
        return IdleConnection::quiet();
    }

    std::unique_ptr<TlsStream> stream;
};
} // namespace

struct HttpSStream::Impl
{
    explicit Impl(asio::io_context& io) : io(io) {}
    ~Impl()
    {
        if (stream)
            endQuietly(*stream);
    }

    asio::io_context& io;
    // Made when an open needs a new connection; gone to the pool, null.
    std::unique_ptr<TlsStream> stream;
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
        BOOST_ASIO_CORO_REENTER(this)
        {
            if (!stream_->isOpen())
            {
                exchange.post(handler_, asio::error::not_connected);
                return;
            }
            BOOST_ASIO_CORO_YIELD stream_->impl_->stream->async_shutdown([self](const error_code&)
                                                                         { self->sequence(); });
            if (!stream_->impl_->stream)
            {
                exchange.post(handler_, asio::error::not_connected);
                return;
            }
            exchange.closeSocket(stream_->impl_->stream->next_layer(), handler_);
        }
    }

private:
    boost::shared_ptr<HttpSStream> stream_;
    CompletionHandler handler_;
};

HttpSStream::HttpSStream(asio::io_context& io, const RequestOptions& options)
    : HttpBase(io, options, 443, true), impl_(new Impl(io))
{
}

HttpSStream::~HttpSStream() = default;

error_code HttpSStream::prepareTls(const std::string& host, const std::string& port)
{
    // Without a name there is nothing to check the certificate against.
    if (host.empty())
        return asio::error::host_not_found;
    X509_STORE* store = nullptr;
    error_code error = trustStore(exchange_->options.getOption("ca_file", ""), store);
    if (error)
        return error;
    SSL* const handle = impl_->stream->native_handle();
    if (::SSL_set1_verify_cert_store(handle, store) != 1)
        return lastTlsError();
    impl_->stream->set_verify_mode(ssl::verify_peer, error);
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

    const std::string key = exchange_->connectionKey(host, port, true);
    auto owned = std::make_unique<std::string>(key);
    if (::SSL_set_ex_data(handle, keyIndex(), owned.get()) != 1)
        return lastTlsError();
    owned.release();
    if (SSL_SESSION* const session = SessionCache::instance().find(key))
    {
        // A session the server no longer knows only costs the full handshake.
        ::SSL_set_session(handle, session);
        ::SSL_SESSION_free(session);
    }
    return error_code();
}

void HttpSStream::openConnection(const std::string& host, const std::string& port, const std::string& target,
                                 bool reused, CompletionHandler handler)
{
    const boost::shared_ptr<HttpSStream> self = boost::static_pointer_cast<HttpSStream>(shared_from_this());
    if (!impl_->stream)
        impl_->stream = std::make_unique<TlsStream>(impl_->io, clientContext());
    const auto secure = [self, host, port](const CompletionHandler& step)
    {
        const error_code prepared = self->prepareTls(host, port);
        if (prepared)
            step(prepared);
        else
            self->impl_->stream->async_handshake(ssl::stream_base::client, step);
    };
    TlsStream& stream = *impl_->stream;
    boost::make_shared<OpenCoro<TlsStream>>(self, *exchange_, stream, stream.next_layer(), host, port, target,
                                            secure, std::move(handler), reused)
        ->start();
}

void HttpSStream::adopt(IdleConnection& idle)
{
    impl_->stream = std::move(static_cast<IdleTls&>(idle).stream);
}

std::unique_ptr<IdleConnection> HttpSStream::release()
{
    return std::make_unique<IdleTls>(std::move(impl_->stream));
}

void HttpSStream::discard()
{
    error_code ignored;
    closeNow(ignored);
    impl_->stream.reset();
}

void HttpSStream::asyncReadSome(void* data, std::size_t size, ReadHandler handler)
{
    if (impl_->stream)
        return readSome(*exchange_, *impl_->stream, shared_from_this(), data, size, handler);
    // None yet, or given to the pool: what a stream never opened or closed
    // answers.
    error_code error = asio::error::bad_descriptor;
    if (!exchange_->parser)
        error = asio::error::not_connected;
    else if (exchange_->parser->is_done())
        error = asio::error::eof;
    exchange_->post(handler, error, 0);
}

void HttpSStream::asyncClose(CompletionHandler handler)
{
    boost::make_shared<ShutdownCoro>(boost::static_pointer_cast<HttpSStream>(shared_from_this()),
                                     std::move(handler))
        ->sequence();
}

bool HttpSStream::isOpen() const
{
    return impl_->stream && impl_->stream->next_layer().is_open();
}

void HttpSStream::closeNow(error_code& error)
{
    error.clear();
    if (!impl_->stream)
        return;
    endQuietly(*impl_->stream);
    impl_->stream->next_layer().close(error);
}

} // namespace detail
} // namespace http
} // namespace velquor
