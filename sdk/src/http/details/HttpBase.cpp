#include "HttpBase.h"

#include "HttpExchange.h"

namespace velquor
{
namespace http
{
namespace detail
{

namespace asio = boost::asio;

HttpBase::HttpBase(asio::io_context& io, const RequestOptions& options, unsigned defaultPort)
    : exchange_(new HttpExchange(io, options, defaultPort))
{
}

HttpBase::~HttpBase() = default;

void HttpBase::onReadProgress(boost::function<void()> progress)
{
    exchange_->progress = std::move(progress);
}

void HttpBase::onRequestSent(boost::function<void()> sent)
{
    exchange_->requestSent = std::move(sent);
}

bool HttpBase::headerDone() const
{
    return exchange_->parser != nullptr;
}

unsigned HttpBase::status() const
{
    return exchange_->parser ? exchange_->parser->get().result_int() : 0;
}

const HttpHeaders& HttpBase::responseHeaders() const
{
    return exchange_->headers;
}

} // namespace detail
} // namespace http
} // namespace velquor
