#include "LogCapture.h"

#include <mutex>

#include <boost/log/core/core.hpp>
#include <boost/log/expressions/message.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/trivial.hpp>
#include <boost/make_shared.hpp>

namespace velquor
{
namespace test
{

namespace logging = boost::log;

namespace
{

class Backend : public logging::sinks::basic_sink_backend<logging::sinks::synchronized_feeding>
{
public:
    void consume(const logging::record_view& record)
    {
        LogRecord entry;
        if (auto channel = logging::extract<std::string>("Channel", record))
            entry.channel = *channel;
        entry.severity = -1;
        if (auto severity = logging::extract<logging::trivial::severity_level>("Severity", record))
            entry.severity = static_cast<int>(*severity);
        if (auto message = record[logging::expressions::smessage])
            entry.message = *message;
        std::lock_guard<std::mutex> lock(mutex);
        records.push_back(entry);
    }

    std::mutex mutex;
    std::vector<LogRecord> records;
};

} // namespace

struct LogCapture::Impl
{
    boost::shared_ptr<Backend> backend = boost::make_shared<Backend>();
    boost::shared_ptr<logging::sinks::synchronous_sink<Backend>> sink =
        boost::make_shared<logging::sinks::synchronous_sink<Backend>>(backend);
};

LogCapture::LogCapture() : d(new Impl)
{
    logging::core::get()->add_sink(d->sink);
}

LogCapture::~LogCapture()
{
    logging::core::get()->remove_sink(d->sink);
}

std::vector<LogRecord> LogCapture::records() const
{
    std::lock_guard<std::mutex> lock(d->backend->mutex);
    return d->backend->records;
}

std::vector<std::string> LogCapture::messages(const std::string& channel, int severity) const
{
    std::vector<std::string> result;
    for (const LogRecord& record : records())
        if (record.channel == channel && record.severity == severity)
            result.push_back(record.message);
    return result;
}

} // namespace test
} // namespace velquor
