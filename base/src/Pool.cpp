#include "Base/Pool.h"

#include <atomic>
#include <utility>

#include <QRunnable>
#include <QThreadPool>

namespace Base
{
namespace Pool
{

namespace
{

class PooledTask final : public QRunnable
{
public:
    explicit PooledTask(std::function<void()> task) : task_(std::move(task))
    {
        // Last write of the starting thread; pairs with the first read in run().
        handed_.store(true, std::memory_order_release);
    }

    void run() override
    {
        handed_.load(std::memory_order_acquire);
        task_();
    }

private:
    std::function<void()> task_;
    std::atomic<bool> handed_{false};
};

} // namespace

void start(std::function<void()> task, QThreadPool* pool)
{
    (pool ? pool : QThreadPool::globalInstance())->start(new PooledTask(std::move(task)));
}

} // namespace Pool
} // namespace Base
