#pragma once

// Limits how many downloads run at once. Pending downloads wait in first-in,
// first-out order, each given as a function that starts it; a download
// counts from its start until it reports an end state or a pause, and again
// from a resume. The queue never stops a download itself.
//
// Copies share one queue. Every callback the queue hands out holds it weakly:
// once the last copy is gone, late reports do nothing at all.

#include <mutex>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/downloader/ZqHttpDownloader.h>

namespace velquor
{
namespace downloader
{

class http_downloader_queue
{
public:
    typedef boost::function<void(http_downloader::download_state_t)> notify_t;
    // Starts the download with the state callback to give it; false when it
    // will not run (cancelled before its turn). Runs with the queue's mutex
    // held, so it must not call into the queue.
    typedef boost::function<bool(const notify_t&)> create_t;
    typedef boost::function<void()> to_top_t;

    static const unsigned kDefaultDownloadersCount = 3;

    http_downloader_queue();

    // Queues a download; it may start before this returns. The download is
    // given a callback that updates the queue and then calls notify. The
    // result moves the entry to the front and starts it at once, above the
    // limit, while it is still pending.
    to_top_t Add(create_t create, notify_t notify);

    // Lowering the limit stops nothing that runs.
    void SetDownloadersCount(unsigned count);
    // Nothing pending starts any more; running downloads go on.
    void Shutdown();
    std::mutex& GetLock();

    struct shared_state;

private:
    boost::shared_ptr<shared_state> state_;
};

} // namespace downloader
} // namespace velquor
