#pragma once

// Runs a check on a thread with a small stack, so code that recurses once
// per nesting level of its input fails at modest, quick-to-build depths.

#include <cstddef>
#include <functional>

#include <gtest/gtest.h>
#include <pthread.h>

namespace velquor
{
namespace testkit
{

inline void runOnSmallStack(const std::function<void()>& check, std::size_t stackBytes = 256 * 1024)
{
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, stackBytes), 0);
    pthread_t thread;
    const auto run = [](void* arg) -> void*
    {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    const int created = pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&check));
    pthread_attr_destroy(&attr);
    ASSERT_EQ(created, 0);
    pthread_join(thread, nullptr);
}

} // namespace testkit
} // namespace velquor
