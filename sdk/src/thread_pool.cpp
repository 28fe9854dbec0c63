/*
 * Runs posted tasks on a set of boost threads that all serve one io_context. A worker sits in
 * io.run(); after a task that returns normally it looks whether it has been marked for removal
 * and, if so, leaves by an exception that ends its own loop. Growing adds threads at once,
 * shrinking only marks them, and disposal stops the context and joins them. The mutex guards the
 * worker lists, the marks and the disposing flag; tasks run and threads are waited for without it.
 */
#include "velquor/thread_pool.h"

#include <algorithm>
#include <iostream>
#include <list>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/exceptions.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "details/CurrentException.h"

namespace velquor
{

// Each worker thread holds a shared pointer to this state, so the state outlives the thread_pool
// object for as long as a worker is still on its way out.
struct thread_pool::impl : boost::enable_shared_from_this<thread_pool::impl>
{
    typedef boost::unique_lock<boost::mutex> lock_type;
    typedef std::unique_ptr<boost::thread> thread_ptr;

    struct worker
    {
        thread_ptr thread;
        bool remove;
    };

    explicit impl(exception_handler h) : work(boost::asio::make_work_guard(io)), handler(std::move(h)) {}

    // Must stay declared before work, which is built from it and has to be destroyed first.
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    // In order of creation; guarded by mutex.
    std::list<worker> workers;
    // Workers that left after a shrink. They end by themselves; dispose
    // joins them with the others so that no thread of the pool outlives it.
    std::vector<thread_ptr> retired;
    int tasksInProgress = 0;
    boost::mutex mutex;
    bool disposing = false;
    exception_handler handler;

    // The caller holds the mutex, so a new worker that ends a task at once waits in onEndTask
    // until its entry is in the list. shared_from_this needs an existing owner, so this cannot be
    // called from the constructor of impl.
    void add_threads_locked(unsigned n)
    {
        const boost::shared_ptr<impl> self = shared_from_this();
        for (unsigned i = 0; i < n; ++i)
        {
            thread_ptr thread(new boost::thread([self] { self->working_thread(); }));
            workers.push_back(worker{std::move(thread), false});
        }
    }

    // Marks the oldest workers first. A marked worker stays in the list until it next finishes a
    // task, since only onEndTask looks at the mark.
    void mark_remove(std::size_t n)
    {
        for (auto it = workers.begin(); it != workers.end() && n > 0; ++it, --n)
            it->remove = true;
    }

    void reset_remove_flags()
    {
        for (worker& w : workers)
            w.remove = false;
    }

    // Joins retired workers that have already ended, so a pool that is
    // resized often does not collect thread objects.
    void reap_retired_locked()
    {
        retired.erase(std::remove_if(retired.begin(), retired.end(),
                                     [](const thread_ptr& t)
                                     { return t->try_join_for(boost::chrono::milliseconds(0)); }),
                      retired.end());
    }

    void onStartTask()
    {
        lock_type lock(mutex);
        ++tasksInProgress;
    }

    void onEndTask()
    {
        lock_type lock(mutex);
        --tasksInProgress;
        check_remove_locked(boost::this_thread::get_id());
    }

    void check_remove_locked(boost::thread::id id)
    {
        // During disposal the handles are left to join_workers, which takes them all.
        if (disposing)
            return;
        const auto it = std::find_if(workers.begin(), workers.end(),
                                     [id](const worker& w) { return w.thread->get_id() == id; });
        if (it == workers.end() || !it->remove)
            return;
        // The handle is saved before its entry goes, so that the thread can still be joined; the
        // exception then passes through io.run() to working_thread, which returns.
        retired.push_back(std::move(it->thread));
        workers.erase(it);
        throw interrupt_exeption();
    }

    void working_thread()
    {
        for (;;)
        {
            try
            {
                // The work guard keeps run() from returning on an empty queue. A task's exception
                // also leaves run(), and the loop enters it again, which asio permits without a
                // restart.
                io.run();
                return;
            }
            catch (const interrupt_exeption&)
            {
                return;
            }
            catch (...)
            {
                std::cerr << "Unexpected exception in working thread: "
                          << velquor::details::currentExceptionText() << std::endl;
                if (handler)
                    handler(boost::current_exception());
            }
        }
    }

    // First call only: stops the context so every worker leaves run() after
    // its current task.
    bool begin_dispose()
    {
        lock_type lock(mutex);
        if (disposing)
            return false;
        disposing = true;
        // Tasks still queued are not started after the stop; they are destroyed with the context.
        work.reset();
        io.stop();
        return true;
    }

    // Joins every worker still held. The caller's own thread cannot be
    // joined: it is kept and reported when joinSelfFails, else detached (it
    // holds the state alive until it has left the context).
    void join_workers(bool joinSelfFails)
    {
        // Handles are moved out under the mutex and joined without it: a worker finishing its task
        // needs the mutex in onEndTask, so joining it with the mutex held would never end.
        std::vector<thread_ptr> threads;
        {
            lock_type lock(mutex);
            for (worker& w : workers)
                threads.push_back(std::move(w.thread));
            workers.clear();
            for (thread_ptr& t : retired)
                threads.push_back(std::move(t));
            retired.clear();
        }
        thread_ptr self;
        for (thread_ptr& t : threads)
        {
            if (t->get_id() == boost::this_thread::get_id())
                self = std::move(t);
            else if (t->joinable())
                t->join();
        }
        if (!self)
            return;
        if (!joinSelfFails)
        {
            self->detach();
            return;
        }
        {
            // Put back so that the join_workers call in the destructor still finds it.
            lock_type lock(mutex);
            retired.push_back(std::move(self));
        }
        boost::throw_exception(
            boost::thread_resource_error(static_cast<int>(boost::system::errc::resource_deadlock_would_occur),
                                         "boost thread: trying joining itself"));
    }
};

thread_pool::thread_pool(unsigned threads, exception_handler handler)
    : impl_(boost::make_shared<impl>(std::move(handler)))
{
    add_threads(threads);
}

thread_pool::~thread_pool()
{
    // A second dispose does nothing, so join_workers runs again below to take what is left, such
    // as the thread of a task that called dispose itself.
    try
    {
        dispose();
    }
    catch (...)
    {
        // Destroyed from one of its own tasks; handled below.
    }
    impl_->join_workers(false);
}

void thread_pool::post_task(std::unique_ptr<task_base> task)
{
    // A raw pointer, since the queue lives inside the state: a shared one in a queued task would
    // make the state keep itself alive.
    impl* const state = impl_.get();
    boost::asio::post(state->io,
                      [state, task = std::move(task)]
                      {
                          state->onStartTask();
                          task->run();
                          // May throw interrupt_exeption to end this worker.
                          state->onEndTask();
                      });
}

boost::asio::io_context& thread_pool::getIoService()
{
    return impl_->io;
}

void thread_pool::add_threads(unsigned n)
{
    impl::lock_type lock(impl_->mutex);
    if (impl_->disposing)
        return;
    impl_->add_threads_locked(n);
}

void thread_pool::set_threads_count(unsigned count)
{
    impl::lock_type lock(impl_->mutex);
    impl_->reap_retired_locked();
    // Old marks are dropped and the surplus is worked out anew. With 8 workers, a count of 5 marks
    // three; a count of 7 before any has left still sees 8 and marks one.
    impl_->reset_remove_flags();
    const std::size_t size = impl_->workers.size();
    if (size < count && !impl_->disposing)
        impl_->add_threads_locked(static_cast<unsigned>(count - size));
    else if (size > count)
        impl_->mark_remove(size - count);
}

void thread_pool::dispose()
{
    if (impl_->begin_dispose())
        impl_->join_workers(true);
}

} // namespace velquor
