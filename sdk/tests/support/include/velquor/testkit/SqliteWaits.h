#pragma once

// What SQLite's connections in this process wait for a busy file, counted by
// SQLite itself: its busy handler sleeps through the VFS between its tries,
// so a test sees a waiter waiting, and for how long by the waiter's own
// count, without timing anything. Connections opened while a SqliteWaits
// lives use it (it is the default VFS meanwhile); close them before it goes.
// Header only: every program that uses it links SQLite already.

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>

#include <sqlite3.h>

#include <velquor/testkit/Waiting.h>

namespace velquor
{
namespace testkit
{

class SqliteWaits
{
public:
    SqliteWaits()
    {
        sqlite3_initialize();
        real_ = sqlite3_vfs_find(nullptr);
        // The unix VFS finds its state through pAppData, which the copy
        // keeps, so every call but the sleep goes to it unchanged.
        std::memcpy(&vfs_, real_, sizeof vfs_);
        vfs_.zName = "testkit-waits";
        vfs_.pNext = nullptr;
        vfs_.xSleep = &SqliteWaits::sleep;
        current() = this;
        sqlite3_vfs_register(&vfs_, 1);
    }

    ~SqliteWaits()
    {
        sqlite3_vfs_register(real_, 1);
        sqlite3_vfs_unregister(&vfs_);
        current() = nullptr;
    }

    SqliteWaits(const SqliteWaits&) = delete;
    SqliteWaits& operator=(const SqliteWaits&) = delete;

    // The sleeps asked so far, in all.
    std::chrono::microseconds slept() const { return std::chrono::microseconds(slept_.load()); }

    // Until the sleeps asked reach `total` (true) or `gaveUp` holds (false,
    // say a waiter that failed at once); the deadline only bounds a failure.
    bool waitFor(
        std::chrono::microseconds total, const std::function<bool()>& gaveUp = [] { return false; }) const
    {
        bool reached = false;
        eventually(
            [&]
            {
                reached = slept() >= total;
                return reached || gaveUp();
            });
        return reached;
    }

private:
    static SqliteWaits*& current()
    {
        static SqliteWaits* watching = nullptr;
        return watching;
    }

    static int sleep(sqlite3_vfs*, int microseconds)
    {
        SqliteWaits* self = current();
        self->slept_ += microseconds;
        return self->real_->xSleep(self->real_, microseconds);
    }

    sqlite3_vfs* real_ = nullptr;
    sqlite3_vfs vfs_{};
    std::atomic<long long> slept_{0};
};

} // namespace testkit
} // namespace velquor
