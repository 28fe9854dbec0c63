#pragma once

// Holds every thread of Qt's global pool until release() or its end, for
// tests that show work waits for a pooled thread while the GUI thread goes
// on.

#include <memory>

#include <QSemaphore>
#include <QThreadPool>

#include "Base/Pool.h"

namespace Base
{
namespace test
{

class BusyPool
{
public:
    BusyPool() : threads_(QThreadPool::globalInstance()->maxThreadCount())
    {
        const auto started = std::make_shared<QSemaphore>();
        for (int i = 0; i < threads_; ++i)
            Base::Pool::start(
                [started, go = go_]
                {
                    started->release();
                    go->acquire();
                });
        busy_ = started->tryAcquire(threads_, 30000);
    }
    ~BusyPool() { release(); }
    BusyPool(const BusyPool&) = delete;
    BusyPool& operator=(const BusyPool&) = delete;

    // Every thread was taken within 30 s.
    bool busy() const { return busy_; }
    void release()
    {
        if (!released_)
            go_->release(threads_);
        released_ = true;
    }

private:
    // Shared with the holders, which may still be leaving it after the end.
    std::shared_ptr<QSemaphore> go_ = std::make_shared<QSemaphore>();
    int threads_;
    bool busy_ = false;
    bool released_ = false;
};

} // namespace test
} // namespace Base
