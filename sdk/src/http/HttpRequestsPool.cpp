#include "velquor/http/HttpRequestsPool.h"

#include <mutex>
#include <set>
#include <utility>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include "velquor/ConcurrentSet.h"
#include "velquor/http/HttpApplicationContext.h"
#include "velquor/http/HttpDownloaderHelper.h"
#include "velquor/http/HttpDownloaderHelperAsync.h"

namespace velquor
{
namespace http
{

typedef boost::shared_ptr<HttpDownloaderHelperAsync> HelperPtr;

// The requests in flight. The bounded set makes the worker wait for room;
// the members list is what the pool's destructor needs to make room at once
// (the set can neither be listed nor told to give up waiting), so that a
// worker waiting for room is never left waiting on a set that is gone.
struct HttpRequestsPool::InFlight
{
    explicit InFlight(unsigned limit) : set(limit) {}

    // Waits for room. False when the pool is closing: the helper is then
    // not in flight and must not start.
    bool enter(const HelperPtr& helper)
    {
        set.insert(helper);
        std::lock_guard<std::mutex> lock(mutex);
        if (closing)
        {
            set.erase(helper);
            return false;
        }
        members.insert(helper);
        return true;
    }

    void leave(const HelperPtr& helper)
    {
        set.erase(helper);
        std::lock_guard<std::mutex> lock(mutex);
        members.erase(helper);
    }

    // Empties the set, which wakes a worker waiting for room; it then finds
    // the pool closing.
    void close()
    {
        std::set<HelperPtr> taken;
        {
            std::lock_guard<std::mutex> lock(mutex);
            closing = true;
            taken.swap(members);
        }
        for (const HelperPtr& helper : taken)
            set.erase(helper);
    }

    utils::ConcurrentSet<HelperPtr> set;
    std::mutex mutex;
    bool closing = false;
    std::set<HelperPtr> members;
};

HttpRequestsPool::HttpRequestsPool(HttpApplicationContext& httpContext, unsigned limit)
    : httpContext_(httpContext), worker_(1), inFlight_(boost::make_shared<InFlight>(limit))
{
}

HttpRequestsPool::~HttpRequestsPool()
{
    inFlight_->close();
    inFlight_.reset();
    // worker_ goes next: the task in progress finishes, queued ones are
    // dropped, the thread is joined.
}

void HttpRequestsPool::performRequest(const HttpSimpleRequest& request, bool async)
{
    performRequest(request, async, Callback());
}

void HttpRequestsPool::performRequest(const HttpSimpleRequest& request, bool async, Callback callback)
{
    if (!async)
    {
        HttpDownloaderHelper helper(httpContext_);
        helper.DownloadPage(request);
        if (callback)
            callback(helper.GetResponse());
        return;
    }

    HttpApplicationContext* const context = &httpContext_;
    // Held by the task, so a worker still in it never outlives the set.
    const boost::shared_ptr<InFlight> inFlight = inFlight_;
    worker_.post(
        [context, inFlight, request, callback]
        {
            const HelperPtr helper = HttpDownloaderHelperAsync::create(*context);
            if (!inFlight->enter(helper))
                return;
            const boost::weak_ptr<InFlight> weak = inFlight;
            try
            {
                helper->DownloadPage(request,
                                     [weak, callback](HelperPtr done, bool)
                                     {
                                         if (const boost::shared_ptr<InFlight> alive = weak.lock())
                                             alive->leave(done);
                                         if (callback)
                                             callback(done->GetResponse());
                                     });
            }
            catch (...)
            {
                // A request that never started must not keep its place.
                inFlight->leave(helper);
                throw;
            }
        });
}

} // namespace http
} // namespace velquor
