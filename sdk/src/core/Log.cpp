/*
 * Writes log lines to a file, the terminal or both. The write overloads funnel into one that
 * builds the whole line and outputs it under the mutex, which also guards the file handle and the
 * cached time text. Without a file, everything goes to std::cout; with one, only levels
 * numerically at or below the process-wide console level do.
 */
#include "velquor/Log.h"

#include <atomic>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>

#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include "details/ThreadId.h"
#include "velquor/LogConsole.h"
#include "velquor/ZqFOpen.h"

namespace velquor
{

struct Log::Impl
{
    std::mutex mutex;
    zq_file_ptr file;
    // The time text of the last line and its second: lines come far more
    // often than the text changes.
    std::time_t second = 0;
    std::string time;
};

namespace
{

// Gives an empty string if the time cannot be converted; write() then tries again on the next
// line, as it treats an empty cache as stale.
std::string timeText(std::time_t when)
{
    std::tm utc{};
    char text[64] = {};
    if (::gmtime_r(&when, &utc))
        std::strftime(text, sizeof text, "%Y%m%d_%H-%M-%SUTC", &utc);
    return text;
}

std::atomic<int>& consoleLevel()
{
    // A function-local static is ready even when used during another file's static initialisation.
    static std::atomic<int> level{static_cast<int>(LogLevel::Warning)};
    return level;
}

// The head of a line: "<time> (<thread>) ".
void appendHead(std::string& text, const std::string& time)
{
    text += time;
    text += " (";
    details::appendCurrentThreadId(text);
    text += ") ";
}

} // namespace

void console::showEngine(LogLevel level)
{
    consoleLevel() = static_cast<int>(level);
}

Log::Log(const std::string& path) : impl_(std::make_unique<Impl>())
{
    if (!path.empty())
        setLogPath(path);
}

Log::~Log() = default;

void Log::setLogPath(const std::string& path)
{
    // Append keeps what an existing file holds; "w" is only the fallback. Opening happens before
    // the lock, so a slow open does not hold up writers. If both fail, the handle is null and
    // lines go to the terminal alone.
    zq_file_ptr file = zq_fopen(path, "a");
    if (!file)
        file = zq_fopen(path, "w");
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->file = file;
}

boost::shared_ptr<Log> Log::create(const std::string& path)
{
    return boost::make_shared<Log>(path);
}

boost::shared_ptr<Log> Log::createEmpty()
{
    // One instance is shared by all callers, so setting a path on it affects every holder.
    static const boost::shared_ptr<Log> empty = boost::make_shared<Log>();
    return empty;
}

std::string Log::formatDateTime()
{
    // Bypasses the cached text and so needs no lock.
    return timeText(std::time(nullptr));
}

std::string Log::formatLogHead()
{
    std::string head;
    appendHead(head, formatDateTime());
    return head;
}

void Log::write(LogLevel level, const std::string& category, const std::string& message)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const std::time_t now = std::time(nullptr);
    if (impl_->time.empty() || now != impl_->second)
    {
        impl_->time = timeText(now);
        impl_->second = now;
    }
    std::string text;
    text.reserve(impl_->time.size() + category.size() + message.size() + 40);
    appendHead(text, impl_->time);
    text += " [";
    text += std::to_string(static_cast<int>(level));
    text += "] ";
    if (!category.empty())
    {
        text += " [";
        text += category;
        text += "] ";
    }
    text += message;
    text += '\n';

    // With a file the terminal gets only what is worth a look there.
    if (!impl_->file || static_cast<int>(level) <= consoleLevel().load())
        std::cout << text;
    if (impl_->file)
    {
        std::fwrite(text.data(), text.size(), 1, impl_->file.get());
        // Flushed per line, so that lines already written survive a crash of the process.
        std::fflush(impl_->file.get());
    }
}

void Log::write(LogLevel level, const std::string& message)
{
    write(level, std::string(), message);
}

void Log::write(const std::string& message)
{
    write(LogLevel::Info, std::string(), message);
}

void Log::write(const boost::format& format)
{
    write(LogLevel::Info, std::string(), format.str());
}

void Log::write(LogLevel level, const boost::format& format)
{
    write(level, std::string(), format.str());
}

void Log::write(LogLevel level, const std::string& category, const boost::format& format)
{
    write(level, category, format.str());
}

} // namespace velquor
