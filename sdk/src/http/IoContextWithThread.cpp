#include "velquor/http/IoContextWithThread.h"

#include "velquor/Log2.h"

#include <iostream>
#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>

#include "../details/CurrentException.h"
#include "../details/MakeSharedHelper.h"

namespace velquor
{
namespace http
{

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
        for (;;)
        {
            try
            {
                const std::size_t executed = io.run();
                Log2::write_impl(boost::log::trivial::debug,
                                 "IO thread: " + std::to_string(executed) + " handlers were executed");
                return;
            }
            catch (...)
            {
                std::cerr << "IO thread exception: " << details::currentExceptionText() << std::endl;
                if (handler)
                    handler(boost::current_exception());
            }
            // The context is not restarted: the next run() goes on with the
            // handlers still queued.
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
    const boost::shared_ptr<State> state = state_;
    state_->thread = boost::thread([state] { state->loop(); });
}

IoContextWithThread::~IoContextWithThread()
{
    state_->io.stop();
    if (state_->thread.get_id() == boost::this_thread::get_id())
        state_->thread.detach();
    else if (state_->thread.joinable())
        state_->thread.join();
}

boost::asio::io_context& IoContextWithThread::ioContext()
{
    return state_->io;
}

} // namespace http
} // namespace velquor
