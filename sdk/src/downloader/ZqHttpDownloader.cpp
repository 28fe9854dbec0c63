/*
 * Front end for a single download that waits its turn in an http_downloader_queue. Each
 * constructor packs its arguments into a factory, and Impl hands the queue a function that runs it
 * when a place is free. Until then there is no instance to control; afterwards pause, resume and
 * cancel are passed on to it. A token shared with the queue entry carries the cancelled flag, the
 * factory and the mutex that guards the instance.
 */
#include "velquor/downloader/ZqHttpDownloader.h"

#include <utility>

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include <velquor/downloader/ZqDownloaderQueue.h>
#include <velquor/downloader/ZqHttpDownloaderImpl.h>
#include <velquor/http/HttpApplicationContext.h>

namespace velquor
{
namespace downloader
{

class http_downloader::Impl
{
public:
    typedef boost::function<std::unique_ptr<http_downloader_instance>(const state_callback_t&)> factory_t;

    // Shared with the queue entry, which may outlive the front end.
    struct AsyncToken
    {
        bool cancelled = false;
        boost::mutex mutex;
        factory_t factory;
    };

    Impl(http_downloader_queue& queue, factory_t factory, state_callback_t onState)
        : token_(boost::make_shared<AsyncToken>())
    {
        token_->factory = std::move(factory);
        const boost::shared_ptr<AsyncToken> token = token_;
        // Add may call create_instance before it returns, so token_ and its factory are set first,
        // and toTop_ may still be empty while the instance is being made.
        toTop_ = queue.Add([this, token](const state_callback_t& notify)
                           { return create_instance(token, notify); },
                           std::move(onState));
    }

    ~Impl()
    {
        std::unique_ptr<http_downloader_instance> instance;
        {
            boost::lock_guard<boost::mutex> lock(token_->mutex);
            token_->cancelled = true;
            instance = std::move(instance_);
        }
        // Outside the lock: a one-URL instance waits for its transfer's
        // event handling to end.
        instance.reset();
    }

    // Has no effect before the download has started, and the request is not remembered for later.
    void pause()
    {
        boost::lock_guard<boost::mutex> lock(token_->mutex);
        if (instance_)
            instance_->pause();
    }

    void resume()
    {
        boost::lock_guard<boost::mutex> lock(token_->mutex);
        if (instance_)
            instance_->resume();
    }

    // Before the start only the flag is set: the entry stays queued until its turn, when
    // create_instance returns false and no place is taken. After the start the instance itself is
    // told.
    void cancel()
    {
        boost::lock_guard<boost::mutex> lock(token_->mutex);
        if (instance_)
            instance_->cancel();
        else
            token_->cancelled = true;
    }

    // Takes no token lock: toTop_ may start the download on this thread, and create_instance then
    // locks the same non-recursive mutex.
    void to_top() const
    {
        if (toTop_)
            toTop_();
    }

private:
    // Called by the queue with its mutex held. this is only touched while
    // the token is not cancelled, which the destructor sets first.
    bool create_instance(const boost::shared_ptr<AsyncToken>& token, const state_callback_t& notify)
    {
        // Taken while the queue's mutex is already held, so the order is queue first, then token.
        boost::lock_guard<boost::mutex> lock(token->mutex);
        if (token->cancelled || !token->factory)
            return false;
        // If the factory throws, instance_ stays unset and the exception goes on to the queue,
        // which logs a std::exception and tries its next entry.
        instance_ = token->factory(notify);
        return true;
    }

    std::unique_ptr<http_downloader_instance> instance_;
    http_downloader_queue::to_top_t toTop_;
    boost::shared_ptr<AsyncToken> token_;
};

http_downloader::http_downloader(http_downloader_queue& queue, http::HttpApplicationContext& context,
                                 const std::string& url, const http::HttpCookies& cookies,
                                 const http::HttpHeaders& headers, const std::string& path,
                                 state_callback_t onState, progress_callback_t onProgress,
                                 std::uint64_t length, std::uint64_t offset)
{
    // Captures copies, because the factory may run long after the constructor's reference
    // arguments are gone. Without mutable, the captured context would be const inside the body.
    Impl::factory_t factory = [context = http::HttpApplicationContext(context), url, cookies, headers, path,
                               onProgress, offset, length](const state_callback_t& notify) mutable
    {
        // Offset goes before length here, the reverse of the constructor's parameters. Both have
        // the same type, so a mix-up would compile.
        return CreateHttpDownloaderInstance(context, url, cookies, headers, path, notify, onProgress, offset,
                                            length);
    };
    impl_.reset(new Impl(queue, std::move(factory), std::move(onState)));
}

http_downloader::http_downloader(http_downloader_queue& queue, http::HttpApplicationContext& context,
                                 const boost::shared_ptr<UrlSegments>& pieces,
                                 const std::string& initialContent, const http::HttpCookies& cookies,
                                 const http::HttpHeaders& headers, const std::string& path,
                                 state_callback_t onState, progress_callback_t onProgress)
{
    // Copies the pointer, not the segments: pieces stays shared with the caller while the download
    // waits.
    Impl::factory_t factory = [context = http::HttpApplicationContext(context), pieces, initialContent,
                               cookies, headers, path, onProgress](const state_callback_t& notify) mutable
    {
        return CreateHttpDownloaderInstance(context, pieces, initialContent, cookies, headers, path, notify,
                                            onProgress);
    };
    impl_.reset(new Impl(queue, std::move(factory), std::move(onState)));
}

// Defaulted here, where Impl is a complete type.
http_downloader::~http_downloader() = default;

// The result is true even when there is no instance yet; it does not tell whether anything was
// paused. The same holds for resume and cancel.
bool http_downloader::pause()
{
    impl_->pause();
    return true;
}

bool http_downloader::resume()
{
    impl_->resume();
    return true;
}

bool http_downloader::cancel()
{
    impl_->cancel();
    return true;
}

void http_downloader::to_top()
{
    impl_->to_top();
}

} // namespace downloader
} // namespace velquor
