#include "velquor/http/IoContextWithThread.h"

#include "velquor/Log2.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/log/trivial.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>
#include <boost/weak_ptr.hpp>
#include <openssl/ssl.h>

#include "../details/CurrentException.h"
#include "../details/MakeSharedHelper.h"

namespace velquor
{
namespace http
{

namespace
{

// Every loop thread's handle, from its start until it is joined. A thread
// cannot join itself, so one whose context was let go from inside it stays
// here until another thread reaps it. The process's exit stops every loop
// still running and joins them all before it tears down the logging core
// and OpenSSL, which a loop may still be using: a transfer under way keeps
// its context, and a request may end at that very moment. Created on first
// use, after both, so it is torn down before them.
class Loops
{
public:
    static Loops& instance()
    {
        static Loops loops;
        return loops;
    }

    // False once the exit has begun: the caller keeps the thread itself.
    bool add(const boost::shared_ptr<boost::asio::io_context>& io, boost::thread& thread);

    // The thread of that context, when the exit has not taken it yet.
    boost::thread take(const boost::asio::io_context* io);

    ~Loops();

private:
    struct Entry
    {
        // Keeps nothing alive; expired once the loop and its owner are gone.
        boost::weak_ptr<boost::asio::io_context> io;
        const boost::asio::io_context* key;
        boost::thread thread;
    };

    Loops()
    {
        Log2::makeLogger();
        OPENSSL_init_ssl(0, nullptr);
    }

    std::mutex mutex_;
    std::vector<Entry> entries_;
};

// Read after the registry is gone, by a context made or let go during the
// rest of the exit: a plain flag outlives every object.
std::atomic<bool> loopsGone{false};

// How long the exit waits for a loop still inside a completion.
constexpr auto kExitWait = boost::chrono::seconds(5);

} // namespace

struct IoContextWithThread::State
{
    explicit State(ExceptionHandler h) : handler(std::move(h)), io(1) {}

    // Destroyed in reverse: the thread object, the context (queued handlers
    // with it), then the handler.
    ExceptionHandler handler;
    boost::asio::io_context io;
    // Only when the process's exit had begun before the thread started;
    // otherwise the registry holds it.
    boost::thread thread;
    boost::thread::id id;

    void loop()
    {
        // One unit of work for the whole loop. Releasing it after an
        // exception, with nothing else queued, would stop the context for
        // good and end the thread silently.
        auto work = boost::asio::make_work_guard(io);
        std::size_t executed = 0;
        for (;;)
        {
            try
            {
                executed = io.run();
                break;
            }
            catch (...)
            {
                std::cerr << "IO thread exception: " << velquor::details::currentExceptionText() << std::endl;
                if (handler)
                    handler(boost::current_exception());
            }
            // The context is not restarted: the next run() goes on with the
            // handlers still queued.
        }
        // A thread left to end on its own may get here while the process
        // exits and Boost.Log is already gone: the line is lost, the thread
        // still ends.
        try
        {
            Log2::write_impl(boost::log::trivial::debug,
                             "IO thread: " + std::to_string(executed) + " handlers were executed");
        }
        catch (...)
        {
        }
    }
};

boost::shared_ptr<IoContextWithThread> IoContextWithThread::create(ExceptionHandler handler)
{
    return velquor::details::makeShared<IoContextWithThread>(std::move(handler));
}

IoContextWithThread::IoContextWithThread(ExceptionHandler handler)
    : state_(boost::make_shared<State>(std::move(handler)))
{
    // The thread shares the state so that it never outlives the context it
    // runs, whichever side lets go last.
    boost::shared_ptr<State> state = state_;
    // Its copy is let go as the loop ends, not when the thread is joined,
    // which for a thread left to end on its own may be much later.
    boost::thread thread(
        [state]() mutable
        {
            state->loop();
            state.reset();
        });
    state_->id = thread.get_id();
    const boost::shared_ptr<boost::asio::io_context> io(state_, &state_->io);
    if (loopsGone.load() || !Loops::instance().add(io, thread))
        state_->thread = std::move(thread);
}

IoContextWithThread::~IoContextWithThread()
{
    state_->io.stop();
    // On its own thread the loop ends by itself once this returns; the
    // registry joins it later.
    if (state_->id == boost::this_thread::get_id())
    {
        if (state_->thread.joinable())
            state_->thread.detach();
        return;
    }
    boost::thread thread = std::move(state_->thread);
    if (!thread.joinable() && !loopsGone.load())
        thread = Loops::instance().take(&state_->io);
    if (thread.joinable())
        thread.join();
}

bool Loops::add(const boost::shared_ptr<boost::asio::io_context>& io, boost::thread& thread)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (loopsGone.load())
        return false;
    // Threads that ended after letting their context go are reaped here.
    // (Never a move onto itself: that detaches a boost::thread.)
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [](Entry& entry) {
                                      return entry.io.expired() &&
                                             entry.thread.try_join_for(boost::chrono::milliseconds(0));
                                  }),
                   entries_.end());
    entries_.push_back(Entry{io, io.get(), std::move(thread)});
    return true;
}

boost::thread Loops::take(const boost::asio::io_context* io)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry)
    {
        // An expired entry of the same address was another context's.
        if (entry->key == io && !entry->io.expired())
        {
            boost::thread thread = std::move(entry->thread);
            entries_.erase(entry);
            return thread;
        }
    }
    return boost::thread();
}

Loops::~Loops()
{
    std::vector<Entry> entries;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        loopsGone.store(true);
        entries.swap(entries_);
    }
    // Held until every thread is joined: a context the exit stops must not
    // be freed under its own loop.
    std::vector<boost::shared_ptr<boost::asio::io_context>> running;
    for (Entry& entry : entries)
    {
        if (auto io = entry.io.lock())
        {
            io->stop();
            running.push_back(std::move(io));
        }
    }
    for (Entry& entry : entries)
    {
        if (entry.thread.get_id() == boost::this_thread::get_id() || !entry.thread.joinable())
            continue;
        // A loop held inside a completion past the wait is left to the
        // process's end, as before.
        if (!entry.thread.try_join_for(kExitWait))
            entry.thread.detach();
    }
}

boost::asio::io_context& IoContextWithThread::ioContext()
{
    return state_->io;
}

} // namespace http
} // namespace velquor
