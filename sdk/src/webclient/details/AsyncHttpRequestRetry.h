#pragma once

// The request performer of the login flow: every attempt goes through a
// fresh inner performer, and a failed exchange is repeated after a fixed
// delay until the limit is reached, except after HTTP 404 and where the
// retry condition refuses. The callback gets exactly one reply: the first
// success or the last failure. Replies and waits run on the context's
// working pool, where the failure count lives.

#include <chrono>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/http/HttpRequestPerform.h>

namespace velquor
{
namespace instagram
{
namespace details
{

class AsyncHttpRequestRetry : public http::HttpRequestPerform,
                              public boost::enable_shared_from_this<AsyncHttpRequestRetry>
{
public:
    typedef boost::function<boost::shared_ptr<http::HttpRequestPerform>(
        const boost::shared_ptr<AsyncContext>&)>
        Factory;
    typedef boost::function<bool(const http::HttpSimpleResponse&)> Condition;

    // Throws "AsyncContext: deadlock detected" while the context is being
    // disposed, like the context's getters.
    AsyncHttpRequestRetry(const boost::shared_ptr<AsyncContext>& context, boost::shared_ptr<Log> log,
                          Factory factory, std::chrono::nanoseconds delay, int limit, Condition condition);

    void perform(const http::HttpSimpleRequest& request, Callback callback) override;
    using http::HttpRequestPerform::perform;

private:
    void onReply(const http::HttpSimpleRequest& request, const Callback& callback,
                 const http::HttpSimpleResponse& response);

    boost::weak_ptr<AsyncContext> context_;
    boost::shared_ptr<Log> log_;
    Factory factory_;
    // Armed on the context, so a wait pending at dispose() goes with the
    // working pool instead of outliving it.
    AsyncTimerPtr timer_;
    int failures_ = 0;
    std::chrono::nanoseconds delay_;
    int limit_;
    Condition condition_;
};

// The reply text as it may go into a log line: blanks trimmed, cut as
// quoteForLog cuts it, token values masked.
std::string retryLogText(const std::string& content);

} // namespace details
} // namespace instagram
} // namespace velquor
