#pragma once

// The user interface's process-wide logger on Boost.Log: one file per start
// plus the console, records filtered per channel. Sinks, formatter and filter
// live in the implementation; only the severity type is Boost.Log's.

#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/format/format_fwd.hpp>
#include <boost/log/trivial.hpp>

namespace velquor
{

class Log2
{
public:
    typedef boost::log::trivial::severity_level severity_level;

    // Starts the file sink "<dir>/<prefix>_%m_%d_%Y__%H_%M_%S<+hhmm>.log" (dir
    // must exist; an existing file of the same name is truncated) and the
    // console sinks: below warning to standard output, from warning on to
    // standard error. Records without channel pass from `severity` on.
    // Throws std::runtime_error when the clock cannot be converted.
    static void init(const std::string& dir, const std::string& prefix, severity_level severity);

    // Writes out every queued record, then detaches all sinks.
    static void shutdown();

    // Registers a channel or replaces its minimum severity. Records of
    // channels never registered are dropped. Safe before init.
    static void setChannelFilterLevel(const std::string& channel, severity_level severity);

    // Makes the logger the records go to, unless one was made already:
    // whatever is made after it is torn down before it at exit.
    static void makeLogger();

    static void write(const boost::format& format);
    static void write(severity_level severity, const boost::format& format);
    // The category is not part of the record.
    static void write(severity_level severity, const std::string& category, const boost::format& format);

    // A record without channel or class. A fatal record is written through
    // to every sink before this returns, since the process may end next.
    template <class Message> static void write_impl(severity_level severity, Message&& message)
    {
        if constexpr (std::is_convertible<Message&&, std::string>::value)
        {
            writeRecord(severity, std::string(std::forward<Message>(message)));
        }
        else
        {
            std::ostringstream text;
            text << message;
            writeRecord(severity, text.str());
        }
    }

    // The source is not part of the record.
    template <class Message>
    static void write_impl(severity_level severity, const std::string& source, Message&& message)
    {
        write_impl(severity, std::forward<Message>(message));
    }

private:
    static void writeRecord(severity_level severity, const std::string& message);
};

} // namespace velquor
