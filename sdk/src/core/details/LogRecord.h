#pragma once

#include <string>

#include <boost/log/core/core.hpp>
#include <boost/log/core/record.hpp>
#include <boost/log/keywords/severity.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/trivial.hpp>

namespace velquor
{
namespace details
{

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
    }
    if (severity >= boost::log::trivial::fatal)
        core->flush();
}

} // namespace details
} // namespace velquor
