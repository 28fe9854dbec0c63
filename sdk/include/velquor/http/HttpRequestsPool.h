#pragma once

// The request service of the user interface side. Per request the caller
// chooses: synchronous, performed at once on the caller's thread with the
// callback run there before performRequest returns; or asynchronous, queued
// to the pool's one worker thread, which starts at most `limit` requests at
// a time (a further one waits, and every later one behind it) and whose
// callbacks run on the HTTP context's I/O thread.

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/http/HttpSimpleRequest.h>
#include <velquor/thread_pool.h>

namespace velquor
{
namespace http
{

class HttpApplicationContext;

class HttpRequestsPool
{
public:
    // May be empty: the response is then discarded.
    typedef boost::function<void(const HttpSimpleResponse& response)> Callback;

    // The context must outlive the pool and every request it started.
    // limit is at least 1.
    HttpRequestsPool(HttpApplicationContext& httpContext, unsigned limit);
    // Queued asynchronous requests are dropped unrun; one waiting for room
    // is woken and dropped too. Requests in flight finish and still call
    // their callbacks.
    ~HttpRequestsPool();

    HttpRequestsPool(const HttpRequestsPool&) = delete;
    HttpRequestsPool& operator=(const HttpRequestsPool&) = delete;

    // May be called from any thread. The response carries the transport and
    // status errors: synchronous ones in error (status included), asynchronous
    // ones in error (how the body ended) and httpError (the status). An
    // exception from the callback of a synchronous request leaves this call.
    void performRequest(const HttpSimpleRequest& request, bool async, Callback callback);
    void performRequest(const HttpSimpleRequest& request, bool async);

private:
    struct InFlight;

    HttpApplicationContext& httpContext_;
    thread_pool worker_;
    boost::shared_ptr<InFlight> inFlight_;
};

} // namespace http
} // namespace velquor
