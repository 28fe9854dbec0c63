#pragma once

// A pool of worker threads that all run one Asio I/O context. Tasks are
// posted to the context; callers may bind their own timers and strands to it
// through getIoService(). With one worker the pool is a serial queue.
//
// An exception that escapes a task never ends a worker: it is reported on
// standard error and handed to the exception handler, and the worker goes on.

#include <memory>
#include <type_traits>
#include <utility>

#include <boost/exception_ptr.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/AsioFwd.h>

namespace velquor
{

class thread_pool
{
public:
    // Called on the worker thread; it must not throw.
    typedef boost::function<void(boost::exception_ptr)> exception_handler;

    // Thrown only to end a worker that was marked for removal.
    class interrupt_exeption
    {
    };

    explicit thread_pool(unsigned threads, exception_handler handler = exception_handler());
    // dispose(); tasks still queued are destroyed without running.
    ~thread_pool();

    thread_pool(const thread_pool&) = delete;
    thread_pool& operator=(const thread_pool&) = delete;

    // Never runs the task inline; tasks start in the order posted. A task
    // posted to a disposed pool is never run.
    template <class Task> void post(Task&& task)
    {
        typedef typename std::decay<Task>::type task_type;
        post_task(std::unique_ptr<task_base>(new task_impl<task_type>(std::forward<Task>(task))));
    }

    boost::asio::io_context& getIoService();

    // Starts n more workers; does nothing once disposing. A failure to create
    // a thread propagates; the workers started before it stay.
    void add_threads(unsigned n);

    // Grows at once; shrinks by marking the oldest workers, each of which
    // leaves the next time it finishes a task.
    void set_threads_count(unsigned count);

    // Stops the context and joins the workers; only the first call does
    // anything. Called from one of the pool's own tasks it throws
    // boost::thread_resource_error ("boost thread: trying joining itself").
    void dispose();

private:
    struct impl;

    struct task_base
    {
        virtual ~task_base() = default;
        virtual void run() = 0;
    };

    template <class Task> struct task_impl : task_base
    {
        explicit task_impl(Task&& t) : task(std::move(t)) {}
        explicit task_impl(const Task& t) : task(t) {}
        void run() override { task(); }
        Task task;
    };

    void post_task(std::unique_ptr<task_base> task);

    // Shared with the workers, so that a pool destroyed from one of its own
    // tasks is freed only once that worker has left the context.
    boost::shared_ptr<impl> impl_;
};

} // namespace velquor
