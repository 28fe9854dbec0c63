#include "velquor/http/IoContextWithThread.h"

#include "velquor/Log2.h"

#include <iostream>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/log/trivial.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>

#include "../details/CurrentException.h"
#include "../details/MakeSharedHelper.h"

namespace velquor
{
namespace http
{

namespace
{

// Threads whose context was let go from inside them. A thread cannot join
// itself, and one left detached may still be logging or freeing its context
// while the process exits and tears down the logging core and OpenSSL under
// it. They are joined here: finished ones whenever another arrives, the rest
// at exit. Created on first use, so it is torn down before the logging core.
class LeftThreads
{
public:
    static LeftThreads& instance()
    {
        static LeftThreads threads;
        return threads;
    }

    void adopt(boost::thread thread)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<boost::thread> running;
        for (boost::thread& left : threads_)
        {
            if (!left.try_join_for(boost::chrono::milliseconds(0)))
                running.push_back(std::move(left));
        }
        running.push_back(std::move(thread));
        threads_.swap(running);
    }

    ~LeftThreads()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (boost::thread& left : threads_)
        {
            if (left.get_id() != boost::this_thread::get_id() && left.joinable())
                left.join();
            else
                left.detach();
        }
    }

private:
    // The threads still write to the global logger when they end: it must
    // exist first so that it is torn down after them.
    LeftThreads() { Log2::makeLogger(); }

    std::mutex mutex_;
    std::vector<boost::thread> threads_;
};

} // namespace

struct IoContextWithThread::State
{
    explicit State(ExceptionHandler h) : handler(std::move(h)), io(1) {}

    // Destroyed in reverse: the thread object, the context (queued handlers
    // with it), then the handler.
    ExceptionHandler handler;
    boost::asio::io_context io;
    boost::thread thread;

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
    // Its copy is let go as the loop ends, not when the thread object is
    // joined, which for a thread left to end on its own may be at exit.
    state_->thread = boost::thread(
        [state]() mutable
        {
            state->loop();
            state.reset();
        });
}

IoContextWithThread::~IoContextWithThread()
{
    state_->io.stop();
    if (state_->thread.get_id() == boost::this_thread::get_id())
        LeftThreads::instance().adopt(std::move(state_->thread));
    else if (state_->thread.joinable())
        state_->thread.join();
}

boost::asio::io_context& IoContextWithThread::ioContext()
{
    return state_->io;
}

} // namespace http
} // namespace velquor
