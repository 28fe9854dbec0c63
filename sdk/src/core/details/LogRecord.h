#pragma once

#include <string>

#include <boost/log/core/core.hpp>
#include <boost/log/core/record.hpp>
#include <boost/log/core/record_view.hpp>
#include <boost/log/keywords/severity.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/trivial.hpp>

namespace velquor
{
namespace details
{

// The record an asynchronous sink's queue took on this thread (see Log2.cpp).
// It is held until the push has returned, so that this thread lets go of the
// record in code ThreadSanitizer sees, after the sink's thread did: Boost.Log
// drops its own reference inside its uninstrumented library, and freeing the
// record there would look unordered with the sink thread's reads.
boost::log::record_view& recordKeptForPush();

// Opens a record at `severity` on `logger`, writes `message` and pushes it.
// Sinks are asynchronous; a fatal record is waited for, so that it reaches
// the file even when the process aborts right after.
template <class Logger>
void pushLogRecord(Logger& logger, boost::log::trivial::severity_level severity, const std::string& message)
{
    boost::log::core_ptr core = boost::log::core::get();
    if (!core->get_logging_enabled())
        return;
    boost::log::record record = logger.open_record(boost::log::keywords::severity = severity);
    if (record)
    {
        boost::log::record_ostream stream(record);
        stream << message;
        stream.flush();
        logger.push_record(boost::move(record));
        recordKeptForPush() = boost::log::record_view();
    }
    if (severity >= boost::log::trivial::fatal)
        core->flush();
}

} // namespace details
} // namespace velquor
