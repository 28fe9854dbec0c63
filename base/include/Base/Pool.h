#pragma once

// Runs a task on a Qt thread pool so that everything the starting thread did
// before start() happens before the task, for ThreadSanitizer too: Qt hands a
// runnable over under locks inside its uninstrumented library, which TSan
// cannot see. Use it instead of QThreadPool::start or QtConcurrent::run;
// results come back through Base::Dispatch, which is visible the same way.

#include <functional>

class QThreadPool;

namespace Base
{
namespace Pool
{

// pool: the global instance when null.
void start(std::function<void()> task, QThreadPool* pool = nullptr);

} // namespace Pool
} // namespace Base
