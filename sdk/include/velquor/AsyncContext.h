#pragma once

// The execution context of the engine: a private HTTP stack and two
// single-thread pools. The working pool's thread is the engine main thread
// (every engine operation, delivered response and timer step runs there, one
// after another); the processing pool takes long steps off it and hands
// results back with runAsync.
//
// A context lock guards the three parts against dispose(). Runners and
// getters only ever try it, and only for the moment of posting or reading;
// once dispose() has asked for it, runners drop their tasks (destroyed
// unrun, nobody told) and getters throw std::runtime_error "AsyncContext:
// deadlock detected". After dispose() getters throw std::runtime_error
// "AsyncContext: disposed". Tasks run without the lock.

#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/exception_ptr.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/inheritable_enable_shared_from_this.h>

#include <velquor/AsioFwd.h>

namespace velquor
{

namespace http
{
class HttpApplicationContext;
} // namespace http

// The wall-clock timer armed by AsyncContext::runAsyncTimeout.
class AsyncTimer
{
public:
    AsyncTimer(const AsyncTimer&) = delete;
    AsyncTimer& operator=(const AsyncTimer&) = delete;

    // Like cancelling an Asio timer: a wait that has not yet expired ends
    // without running its task. Harmless once the task ran or was dropped,
    // and after the context was disposed or destroyed.
    void cancel();

private:
    friend class AsyncContext;
    // The Asio timer; owned by the pending wait, so it goes with the working
    // pool's I/O service and never outlives it.
    struct Wait;

    AsyncTimer() = default;

    std::mutex mutex_;
    Wait* wait_ = nullptr;
};

typedef boost::shared_ptr<AsyncTimer> AsyncTimerPtr;

class AsyncContext : public inheritable_enable_shared_from_this<AsyncContext>
{
public:
    // Receives exceptions that escape a task or an HTTP handler, on the
    // thread where they escaped; it must not throw.
    typedef boost::function<void(boost::exception_ptr)> ExceptionHandler;
    typedef boost::function<void()> Task;

    // Builds the HTTP context, then the working pool, then the processing
    // pool; when one fails the others are destroyed and the error leaves.
    explicit AsyncContext(ExceptionHandler handler);
    // Destroys whatever dispose() left, without the lock.
    virtual ~AsyncContext();

    AsyncContext(const AsyncContext&) = delete;
    AsyncContext& operator=(const AsyncContext&) = delete;

    // Takes the lock exclusively, then destroys the processing pool, the
    // working pool (armed timers with it) and the HTTP context; a task in
    // progress finishes first, queued tasks are dropped. Call it from a
    // thread that is neither pool's. A second call does nothing.
    void dispose();
    // False while dispose() is under way.
    bool disposed() const;

    // The HTTP context's I/O service.
    boost::asio::io_context& getHttpService();
    // The working pool's I/O service: timers and strands bound to it fire on
    // the engine main thread.
    boost::asio::io_context& getWorkingService();
    http::HttpApplicationContext& getHttpContext();

    // Posts a copy of the task to the working pool; it runs after the tasks
    // posted before it.
    template <class F> void runAsync(F&& task) const { postWorking(Task(std::forward<F>(task))); }

    // Runs the task as a fresh working-pool task once the delay has passed
    // on the wall clock. Empty when nothing was armed (dispose() under way or
    // done). The pending wait holds this context alive. Throws
    // boost::bad_weak_ptr when no shared pointer owns the context.
    template <class Rep, class Period, class F>
    AsyncTimerPtr runAsyncTimeout(const std::chrono::duration<Rep, Period>& delay, F&& task)
    {
        return armTimeout(std::chrono::duration_cast<std::chrono::nanoseconds>(delay),
                          Task(std::forward<F>(task)), true);
    }
    // As runAsyncTimeout, but the pending wait does not hold this context:
    // a context its owners let go meanwhile is destroyed, and the task with
    // it. For long waits of a context that may be dropped without dispose().
    template <class Rep, class Period, class F>
    AsyncTimerPtr runAsyncTimeoutWeak(const std::chrono::duration<Rep, Period>& delay, F&& task)
    {
        return armTimeout(std::chrono::duration_cast<std::chrono::nanoseconds>(delay),
                          Task(std::forward<F>(task)), false);
    }

    // Posts a copy of the task to the processing pool.
    template <class F> void runProcessing(F&& task) const { postProcessing(Task(std::forward<F>(task))); }

private:
    struct Impl;

    void postWorking(Task task) const;
    void postProcessing(Task task) const;
    AsyncTimerPtr armTimeout(std::chrono::nanoseconds delay, Task task, bool holdContext);

    std::unique_ptr<Impl> impl_;
};

} // namespace velquor
