#include "velquor/Log.h"

#include <ctime>
#include <iostream>
#include <sstream>

#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>

#include "details/ThreadId.h"

namespace velquor
{

Log::Log(const std::string& path)
{
    if (!path.empty())
        setLogPath(path);
}

void Log::setLogPath(const std::string& path)
{
    zq_file_ptr file = zq_fopen(path, "a");
    if (!file)
        file = zq_fopen(path, "w");
    boost::lock_guard<boost::mutex> lock(mutex_);
    file_ = file;
}

boost::shared_ptr<Log> Log::create(const std::string& path)
{
    return boost::make_shared<Log>(path);
}

boost::shared_ptr<Log> Log::createEmpty()
{
    static const boost::shared_ptr<Log> empty = boost::make_shared<Log>();
    return empty;
}

std::string Log::formatDateTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char text[64] = {};
    if (::gmtime_r(&now, &utc))
        std::strftime(text, sizeof text, "%Y%m%d_%H-%M-%SUTC", &utc);
    return text;
}

std::string Log::formatLogHead()
{
    std::ostringstream head;
    head << formatDateTime() << " (";
    details::writeCurrentThreadId(head) << ") ";
    return head.str();
}

void Log::write(LogLevel level, const std::string& category, const std::string& message)
{
    boost::lock_guard<boost::mutex> lock(mutex_);
    std::ostringstream line;
    line << formatLogHead() << " [" << static_cast<int>(level) << "] ";
    if (!category.empty())
        line << " [" << category << "] ";
    line << message << '\n';
    const std::string text = line.str();

    std::cout << text;
    if (file_)
    {
        std::fwrite(text.data(), text.size(), 1, file_.get());
        std::fflush(file_.get());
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
