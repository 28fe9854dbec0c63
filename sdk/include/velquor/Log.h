#pragma once

// The engine's line logger: one line per call to standard output and, when a
// path was given, appended to a log file that is flushed after every line.

#include <memory>
#include <string>

#include <boost/format/format_fwd.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

namespace velquor
{

// Smaller is more severe; the number itself is written into each line.
enum class LogLevel : int
{
    Fatal = 1,
    Error = 2,
    Warning = 3,
    Info = 4,
    Debug = 5,
    Trace = 6,
};

class Log : private boost::noncopyable
{
public:
    // path is UTF-8; empty means standard output only.
    explicit Log(const std::string& path = std::string());
    ~Log();

    // Appends to path (creating it); a file that cannot be opened leaves the
    // logger on standard output only.
    void setLogPath(const std::string& path);

    static boost::shared_ptr<Log> create(const std::string& path);
    // The one process-wide logger without file.
    static boost::shared_ptr<Log> createEmpty();

    // The current UTC time as "%Y%m%d_%H-%M-%SUTC".
    static std::string formatDateTime();
    // formatDateTime() + " (" + the calling thread's id in hex + ") ".
    static std::string formatLogHead();

    void write(LogLevel level, const std::string& category, const std::string& message);
    void write(LogLevel level, const std::string& message);
    void write(const std::string& message);
    // A format whose arguments do not match its text throws here, before the
    // line is started.
    void write(const boost::format& format);
    void write(LogLevel level, const boost::format& format);
    void write(LogLevel level, const std::string& category, const boost::format& format);

private:
    // The file and the lock that keeps lines whole.
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

typedef boost::shared_ptr<Log> LogPtr;

} // namespace velquor
