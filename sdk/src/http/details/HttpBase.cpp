/*
 * Decides which connection an HTTP exchange runs on and what becomes of it afterwards. Opening
 * tries an idle connection from the pool first, and closing gives the connection back if its reply
 * was read to the end. The derived stream does the actual connecting, adopting and releasing,
 * while the state of the exchange sits in one object both sides use.
 */
#include "HttpBase.h"

#include "ConnectionPool.h"
#include "HttpExchange.h"

namespace velquor
{
namespace http
{
namespace detail
{

namespace asio = boost::asio;

HttpBase::HttpBase(asio::io_context& io, const RequestOptions& options, unsigned defaultPort, bool tls)
    : exchange_(new HttpExchange(io, options, defaultPort)), tls_(tls)
{
}

HttpBase::~HttpBase() = default;

void HttpBase::asyncOpen(const std::string& host, const std::string& port, const std::string& target,
                         CompletionHandler handler)
{
    HttpExchange& exchange = *exchange_;
    // An empty key stands for no reuse; close() tests it before it offers the connection to the
    // pool.
    exchange.key = exchange.reuseAllowed() ? exchange.connectionKey(host, port, tls_) : std::string();
    std::unique_ptr<IdleConnection> idle;
    if (exchange.mayTakeIdle() && !isOpen())
        idle = ConnectionPool::of(exchange.io).take(exchange.key);
    if (!idle)
        return openConnection(host, port, target, false, std::move(handler));

    adopt(*idle);
    exchange.buffer = std::move(idle->buffer);
    // Held by both lambdas, so the stream lives until the handler has run.
    const boost::shared_ptr<HttpBase> self = shared_from_this();
    const auto fresh = [self, host, port, target, handler]
    {
        // Closed by its owner meanwhile: no second attempt.
        if (!self->isOpen())
            return handler(asio::error::operation_aborted);
        // The old connection and the state of the failed attempt must go before opening again.
        // This open gets the caller's handler directly, so a second failure is reported and not
        // retried.
        self->discard();
        self->exchange_->restart();
        self->openConnection(host, port, target, false, handler);
    };
    openConnection(host, port, target, true,
                   [self, handler, fresh](const boost::system::error_code& error)
                   {
                       // Only a stale connection on a stream still open leads to a retry; success
                       // and other errors go straight to the caller.
                       if (!error || !self->isOpen() || !self->exchange_->staleConnection(error))
                           return handler(error);
                       // The server closed it while it waited; the request is
                       // safe to send again.
                       asio::post(self->exchange_->io, fresh);
                   });
}

void HttpBase::close(boost::system::error_code& error)
{
    // A connection with part of a reply still unread must not be pooled, as the next request would
    // take the rest for its own answer.
    if (!exchange_->key.empty() && exchange_->replyComplete() && isOpen())
    {
        std::unique_ptr<IdleConnection> idle = release();
        idle->buffer = std::move(exchange_->buffer);
        ConnectionPool::of(exchange_->io).give(exchange_->key, std::move(idle));
        error.clear();
        return;
    }
    closeNow(error);
}

void HttpBase::onReadProgress(boost::function<void()> progress)
{
    exchange_->progress = std::move(progress);
}

void HttpBase::onRequestSent(boost::function<void()> sent)
{
    exchange_->requestSent = std::move(sent);
}

bool HttpBase::failedAtProxy() const
{
    return exchange_->atProxy;
}

bool HttpBase::headerDone() const
{
    return exchange_->parser != nullptr;
}

unsigned HttpBase::status() const
{
    // The parser is there only once the header is done, so before that there is nothing to ask.
    return exchange_->parser ? exchange_->parser->get().result_int() : 0;
}

const HttpHeaders& HttpBase::responseHeaders() const
{
    return exchange_->headers;
}

} // namespace detail
} // namespace http
} // namespace velquor
