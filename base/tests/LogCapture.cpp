#include "LogCapture.h"

#include <mutex>
#include <utility>
#include <vector>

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

// Sinks taken off the core, kept until the process ends. A record another
// thread opened while a sink was on holds it, and Boost.Log lets go of the
// record inside its uninstrumented library: were that the sink's last
// reference, its memory would be freed there, unordered with this thread's
// last use as far as ThreadSanitizer can see.
class RemovedSinks
{
public:
    static void keep(boost::shared_ptr<void> sink)
    {
        // Never destroyed: a thread still writing at exit may let go of a
        // record then.
        static RemovedSinks* const removed = new RemovedSinks;
        std::lock_guard<std::mutex> lock(removed->mutex_);
        removed->sinks_.push_back(std::move(sink));
    }

private:
    std::mutex mutex_;
    std::vector<boost::shared_ptr<void>> sinks_;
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
    {
        std::lock_guard<std::mutex> lock(d->backend->mutex);
        d->backend->records.clear();
        d->backend->records.shrink_to_fit();
    }
    RemovedSinks::keep(d->sink);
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
