#include "velquor/http/HttpRequestPerform.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include <boost/lexical_cast.hpp>

#include <boost/make_shared.hpp>
#include <boost/optional/optional.hpp>

#include "../details/MakeSharedHelper.h"
#include "details/RequestTransfer.h"
#include "velquor/http/HttpApplicationContext.h"
#include "velquor/http/HttpConnectionSettings.h"
#include "velquor/http/HttpDownloaderHelperAsync.h"
#include "velquor/http/HttpDownloaderImpl.h"
#include "velquor/http/HttpErrors.h"
#include "velquor/http/HttpUtils.h"

namespace velquor
{
namespace http
{

HttpRequestPerform::~HttpRequestPerform() = default;

void HttpRequestPerform::perform(HttpSimpleRequest&& request, Callback callback)
{
    perform(static_cast<const HttpSimpleRequest&>(request), std::move(callback));
}

// The open's result of one request; empty until the opened event.
struct HttpRequestPerformImpl::Outcome
{
    boost::optional<boost::system::error_code> opened;
};

HttpRequestPerformImpl::HttpRequestPerformImpl(HttpApplicationContext& httpContext, HttpRedirectFilter filter)
    : httpContext_(httpContext), output_(boost::make_shared<StringOutputStream>()), filter_(std::move(filter))
{
}

boost::shared_ptr<HttpRequestPerformImpl> HttpRequestPerformImpl::create(HttpApplicationContext& httpContext,
                                                                         HttpRedirectFilter filter)
{
    return velquor::details::makeShared<HttpRequestPerformImpl>(httpContext, std::move(filter));
}

void HttpRequestPerformImpl::perform(const HttpSimpleRequest& request, Callback callback)
{
    start(request, request.content, std::move(callback));
}

void HttpRequestPerformImpl::perform(HttpSimpleRequest&& request, Callback callback)
{
    std::string body = std::move(request.content);
    start(request, std::move(body), std::move(callback));
}

void HttpRequestPerformImpl::start(const HttpSimpleRequest& request, std::string body, Callback callback)
{
    output_->clear();
    std::uint64_t limit = StringOutputStream::kNoLimit;
    if (const boost::shared_ptr<HttpConnectionSettings> settings = httpContext_.connectionSettings())
    {
        limit = settings->maxBodySize;
        if (request.jsonReply)
            limit = std::min<std::uint64_t>(limit, settings->maxJsonBodySize);
    }
    if (request.maxBodySize != 0)
        limit = std::min(limit, request.maxBodySize);
    output_->limit(limit);
    // The transfer's handler holds the performer until the request is over.
    const boost::shared_ptr<HttpRequestPerformImpl> self = shared_from_this();
    const auto outcome = boost::make_shared<Outcome>();
    url_ = request.url;

    HttpDownloaderImpl::EventCallback notify =
        [self, outcome, callback](HttpDownloaderEvent::Event event, const boost::system::error_code& error)
    { return self->eventNotify(outcome, callback, event, error); };
    const HttpHeaders headers =
        detail::requestHeaders(httpContext_.commonHeaders(), request.cookies, HttpSessionEmulatorPtr(),
                               request.url, request.headers);
    const boost::shared_ptr<HttpDownloaderImpl> transfer = detail::createTransfer(
        httpContext_.ioContext(), httpContext_.connectionSettings(), request.url, output_, std::move(notify),
        request.method, headers, std::move(body), request.bodyFile);
    transfer->reuseConnection(request.reuseConnection);
    transfer_ = transfer;
    // From here on the member belongs to the I/O thread.
    transfer->Start();
}

bool HttpRequestPerformImpl::eventNotify(const boost::shared_ptr<Outcome>& outcome, const Callback& callback,
                                         HttpDownloaderEvent::Event event,
                                         const boost::system::error_code& error)
{
    const boost::shared_ptr<HttpDownloaderImpl> transfer = transfer_.lock();
    if (!transfer)
        return true;

    switch (event)
    {
    case HttpDownloaderEvent::Opened:
    {
        outcome->opened = error;
        const HttpHeaders headers = transfer->GetParsedHeaders();
        try
        {
            const std::uint64_t length = GetHttpContentSize(headers);
            if (length != std::numeric_limits<std::uint64_t>::max())
                output_->reserve(length);
        }
        catch (const boost::bad_lexical_cast&)
        {
            // No usable length: the body grows as it comes.
        }
        return true;
    }

    case HttpDownloaderEvent::Redirected:
    {
        const HttpHeaders headers = transfer->GetParsedHeaders();
        // The response names the target even when the filter refuses it.
        url_ = redirectLocation(headers);
        return filter_ ? filter_(headers) : true;
    }

    case HttpDownloaderEvent::Finished:
    {
        HttpSimpleResponse response;
        response.headers = transfer->GetParsedHeaders();
        // A failed open keeps its error even when the body was read after
        // it; otherwise the end of the body decides, so that a body cut off,
        // a URL that never opened or a body that could not be decoded is
        // not reported as success.
        response.error = outcome->opened && *outcome->opened
                             ? *outcome->opened
                             : detail::transferOutcome(error, response.headers);
        response.failedAtProxy = transfer->failedAtProxy();
        response.content = output_->take();
        // What came before the cap is no reply: nobody up the chain holds
        // (or copies) a cut body.
        if (response.error == error::body_too_large)
            std::string().swap(response.content);
        response.url = url_;
        response.cookies = ParseHttpCookies(response.headers);
        transfer_.reset();
        callback(response);
        return true;
    }

    default:
        return true;
    }
}

} // namespace http
} // namespace velquor
