/*
 * Limits how many downloads run at once and starts waiting ones as places come free. Add queues a
 * create function and wraps the caller's notify, so state reports first adjust the running count
 * and then reach the caller. Finishing, pausing, raising the limit or moving an entry to the top
 * leads to CheckQueue, which starts what it may. The wrapped callbacks hold the shared state
 * weakly, so they may outlive the queue and then do nothing.
 */
#include "velquor/downloader/ZqDownloaderQueue.h"

#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

#include <boost/make_shared.hpp>
#include <boost/unordered_set.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/ZqLog.h>

namespace velquor
{
namespace downloader
{

typedef http_downloader::download_state_t download_state_t;

struct http_downloader_queue::shared_state
{
    struct CreateInstanceDesc
    {
        std::uint32_t id;
        create_t create;
        notify_t notify;
    };

    // Every member below is guarded by mutex.
    std::uint32_t limit = kDefaultDownloadersCount;
    std::deque<CreateInstanceDesc> pending;
    std::uint32_t running = 0;
    std::mutex mutex;
    bool shutdown = false;
    // Ids whose place was already given back by a pause, so that ending while paused does not free
    // a second one.
    boost::unordered_set<std::uint32_t> pausedIds;
    std::uint32_t idCounter = 0;

    // Mutex held.
    void CheckQueue(bool force);
    void ElementToTop(std::uint32_t id);
    void OnFinishDownload(std::uint32_t id);
    void DoDownloadStateNotify(const notify_t& notify, std::uint32_t id, download_state_t state);

    static void SendDownloadStateNotify(const boost::weak_ptr<shared_state>& weak, const notify_t& notify,
                                        std::uint32_t id, download_state_t state);
    static void SendEventElementToTop(const boost::weak_ptr<shared_state>& weak, std::uint32_t id);
};

namespace
{
bool isEndState(download_state_t state)
{
    return state == http_downloader::cancelled || state == http_downloader::completed ||
           state == http_downloader::failed || state == http_downloader::file_error;
}
} // namespace

// Starts entries from the front while places are free. With force, one entry may start beyond the
// limit: at limit 3 with 3 running, one starts and running becomes 4. An entry that fails to start
// leaves force set, so the next one is tried.
void http_downloader_queue::shared_state::CheckQueue(bool force)
{
    while (!pending.empty() && !shutdown && (running < limit || force))
    {
        // Out of the list first: an entry is tried once, even when it throws.
        CreateInstanceDesc entry = std::move(pending.front());
        pending.pop_front();
        bool started = false;
        try
        {
            // Runs with the mutex held, and the mutex is not recursive: create must not report a
            // state or call the queue on this thread before it returns.
            started = entry.create && entry.create(entry.notify);
        }
        catch (const std::exception& e)
        {
            zq_log_error.print_record_header(*zq_log_error.stream)
                << "http_downloader_queue: download " << entry.id << " did not start: " << e.what()
                << std::endl;
        }
        if (started)
        {
            ++running;
            force = false;
        }
    }
}

// Moves a waiting entry to the front and starts it even when the limit is reached. An id no longer
// pending has no effect; after shutdown the entry moves but does not start.
void http_downloader_queue::shared_state::ElementToTop(std::uint32_t id)
{
    for (auto it = pending.begin(); it != pending.end(); ++it)
    {
        if (it->id != id)
            continue;
        CreateInstanceDesc entry = std::move(*it);
        pending.erase(it);
        pending.push_front(std::move(entry));
        CheckQueue(true);
        return;
    }
}

void http_downloader_queue::shared_state::OnFinishDownload(std::uint32_t id)
{
    // A paused download gave its place back when it paused.
    if (pausedIds.erase(id) == 0 && running > 0)
        --running;
    CheckQueue(false);
}

void http_downloader_queue::shared_state::DoDownloadStateNotify(const notify_t& notify, std::uint32_t id,
                                                                download_state_t state)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (isEndState(state))
        {
            OnFinishDownload(id);
        }
        else if (state == http_downloader::resumed)
        {
            // Takes a place without checking the limit, so running may exceed it; no unforced
            // start follows until it drops below again.
            pausedIds.erase(id);
            ++running;
        }
        else if (state == http_downloader::paused)
        {
            pausedIds.insert(id);
            if (running > 0)
                --running;
            CheckQueue(false);
        }
    }
    // Called after the mutex is released, so that the callback may use the queue itself.
    if (notify)
        notify(state);
}

void http_downloader_queue::shared_state::SendDownloadStateNotify(const boost::weak_ptr<shared_state>& weak,
                                                                  const notify_t& notify, std::uint32_t id,
                                                                  download_state_t state)
{
    if (const boost::shared_ptr<shared_state> shared = weak.lock())
        shared->DoDownloadStateNotify(notify, id, state);
}

void http_downloader_queue::shared_state::SendEventElementToTop(const boost::weak_ptr<shared_state>& weak,
                                                                std::uint32_t id)
{
    if (const boost::shared_ptr<shared_state> state = weak.lock())
    {
        // The lock is declared inside the scope of the strong reference, so the mutex is released
        // before the state can be destroyed.
        std::lock_guard<std::mutex> lock(state->mutex);
        state->ElementToTop(id);
    }
}

// --- http_downloader_queue -----------------------------------------------------------

http_downloader_queue::http_downloader_queue() : state_(boost::make_shared<shared_state>()) {}

http_downloader_queue::to_top_t http_downloader_queue::Add(create_t create, notify_t notify)
{
    const boost::weak_ptr<shared_state> weak = state_;
    std::lock_guard<std::mutex> lock(state_->mutex);
    const std::uint32_t id = ++state_->idCounter;
    // A strong reference here would form a cycle, since the pending entry holding this callback is
    // itself stored in the state.
    notify_t report = [weak, notify = std::move(notify), id](download_state_t state)
    { shared_state::SendDownloadStateNotify(weak, notify, id, state); };
    state_->pending.push_back({id, std::move(create), std::move(report)});
    // May run create at once, before the caller has received its to_top function.
    state_->CheckQueue(false);
    return [weak, id] { shared_state::SendEventElementToTop(weak, id); };
}

// A lower limit does not stop downloads already running; a higher one starts waiting entries at
// once.
void http_downloader_queue::SetDownloadersCount(unsigned count)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->limit = count;
    state_->CheckQueue(false);
}

// Only prevents further starts. Running downloads go on and still report, and pending entries stay
// stored.
void http_downloader_queue::Shutdown()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->shutdown = true;
}

// This is the queue's own mutex: a thread holding it must not call the queue's other methods,
// which would lock it again.
std::mutex& http_downloader_queue::GetLock()
{
    return state_->mutex;
}

} // namespace downloader
} // namespace velquor
