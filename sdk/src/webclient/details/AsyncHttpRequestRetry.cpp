/*
 * Sends a request through a newly made performer and, when the exchange fails, waits and sends it
 * again. perform() hands the reply to onReply(), which either ends the exchange through the
 * callback or arms a timer that leads back to perform(). The closures share ownership of the
 * object, while the context is held weakly, so a pending retry does not keep the context alive.
 */
#include "details/AsyncHttpRequestRetry.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/format.hpp>

#include <velquor/Redaction.h>
#include <velquor/ZqRegex.h>
#include <velquor/instagram/Redact.h>
#include <velquor/instagram/RequestBuilders.h>

namespace velquor
{
namespace instagram
{
namespace details
{

std::string retryLogText(const std::string& content)
{
    return redactTokens(quoteForLog(boost::algorithm::trim_copy(content)));
}

AsyncHttpRequestRetry::AsyncHttpRequestRetry(const boost::shared_ptr<AsyncContext>& context,
                                             boost::shared_ptr<Log> log, Factory factory,
                                             std::chrono::nanoseconds delay, int limit, Condition condition)
    : context_(context), log_(std::move(log)), factory_(std::move(factory)), delay_(delay), limit_(limit),
      condition_(std::move(condition))
{
    // The working pool must exist now; this throws while it is going away.
    context->getWorkingService();
}

void AsyncHttpRequestRetry::perform(const http::HttpSimpleRequest& request, Callback callback)
{
    if (!factory_)
        return;
    const boost::shared_ptr<http::HttpRequestPerform> inner = factory_(context_.lock());
    if (!inner)
        return;
    const boost::shared_ptr<AsyncHttpRequestRetry> self = shared_from_this();
    inner->perform(request, [self, request, callback](const http::HttpSimpleResponse& response)
                   { self->onReply(request, callback, response); });
}

// failures_ counts the failures already retried, so limit_ is the number of repeats: with limit_
// 2, failing replies at counts 0 and 1 are retried and the one at count 2 is delivered, three
// attempts in all. An empty condition_ refuses nothing.
void AsyncHttpRequestRetry::onReply(const http::HttpSimpleRequest& request, const Callback& callback,
                                    const http::HttpSimpleResponse& response)
{
    if (!response.error || isHttpNotFound(response.error) || failures_ >= limit_ ||
        (condition_ && !condition_(response)))
    {
        // Cleared before the callback, so a new perform() started from inside it counts from zero.
        failures_ = 0;
        callback(response);
        return;
    }

    // The step's end says a fault once; each try is for the log file.
    if (log_)
        log_->write(LogLevel::Info, "AuthPerform",
                    boost::format("request '%1%' error: %2% (%3%), response: %4%") % request.url %
                        response.error.value() % response.error.message() % retryLogText(response.content));

    ++failures_;
    const boost::shared_ptr<AsyncContext> context = context_.lock();
    if (!context)
        return;
    const boost::shared_ptr<AsyncHttpRequestRetry> self = shared_from_this();
    // A wait dropped by dispose() never runs: no callback, as for a
    // cancelled timer.
    timer_ =
        context->runAsyncTimeout(delay_, [self, request, callback] { self->perform(request, callback); });
}

} // namespace details

// The qualifier picks the outer namespace's function; unqualified, the name would find this one
// and recurse without end.
std::string redactTokens(const std::string& text)
{
    return velquor::redactTokens(text);
}

} // namespace instagram
} // namespace velquor
