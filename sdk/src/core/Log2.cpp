#include "velquor/Log2.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <boost/core/null_deleter.hpp>
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/format.hpp>
#include <boost/log/attributes/current_thread_id.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/expressions/message.hpp>
#include <boost/log/sinks/async_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <boost/unordered_map.hpp>

#include "details/LogRecord.h"
#include "velquor/LogConsole.h"

namespace velquor
{

namespace
{

namespace logging = boost::log;
namespace sinks = boost::log::sinks;
typedef logging::trivial::severity_level severity_level;
} // namespace

logging::record_view& details::recordKeptForPush()
{
    thread_local logging::record_view kept;
    return kept;
}

namespace
{

// The asynchronous sink's queue: a locked deque in place of Boost.Log's
// lock-free queue, whose atomics live in the uninstrumented libboost_log and
// so hide from ThreadSanitizer that a record is written before the sink's
// thread formats it. Records are few enough for the lock not to matter.
class LockedFifoQueue
{
protected:
    LockedFifoQueue() = default;
    template <typename Args> explicit LockedFifoQueue(const Args&) {}
    // Sinks outlive the log's shutdown (StartedSinks::stopped); should one
    // still go just after another thread queued a record, ordered only by
    // counts in libboost_log, the lock orders that record before the queue.
    ~LockedFifoQueue() { std::lock_guard<std::mutex> guard(lock_); }

    void enqueue(const logging::record_view& record)
    {
        details::recordKeptForPush() = record;
        // Told under the lock, so that the destructor's lock orders it too.
        std::lock_guard<std::mutex> guard(lock_);
        records_.push_back(record);
        ready_.notify_one();
    }

    bool try_enqueue(const logging::record_view& record)
    {
        enqueue(record);
        return true;
    }

    bool try_dequeue_ready(logging::record_view& record) { return try_dequeue(record); }

    bool try_dequeue(logging::record_view& record)
    {
        std::lock_guard<std::mutex> guard(lock_);
        return pop(record);
    }

    // Blocks until a record comes or interrupt_dequeue() is called; false
    // on the interruption.
    bool dequeue_ready(logging::record_view& record)
    {
        std::unique_lock<std::mutex> guard(lock_);
        if (pop(record))
            return true;
        ready_.wait(guard, [this] { return interrupted_ || !records_.empty(); });
        if (interrupted_)
        {
            interrupted_ = false;
            return false;
        }
        return pop(record);
    }

    void interrupt_dequeue()
    {
        std::lock_guard<std::mutex> guard(lock_);
        interrupted_ = true;
        ready_.notify_one();
    }

private:
    bool pop(logging::record_view& record)
    {
        if (records_.empty())
            return false;
        record = std::move(records_.front());
        records_.pop_front();
        return true;
    }

    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<logging::record_view> records_;
    bool interrupted_ = false;
};

typedef sinks::asynchronous_sink<sinks::text_ostream_backend, LockedFifoQueue> TextSink;

const char* const kClockError = "could not convert calendar time to UTC time";

struct ChannelLevels
{
    boost::shared_mutex lock;
    boost::unordered_map<std::string, severity_level> levels;
    // Below warning, the console shows only these channels ("" for records
    // without one), each from its level on.
    boost::unordered_map<std::string, severity_level> console;
};

ChannelLevels& channelLevels()
{
    static ChannelLevels channels;
    return channels;
}

// The sinks init started, kept so that shutdown can drain their queues.
struct StartedSinks
{
    boost::mutex lock;
    std::vector<boost::shared_ptr<TextSink>> sinks;
    // Stopped and flushed, kept to the process's end: a record another
    // thread was writing as the log shut down still refers to its sinks,
    // and Boost.Log counts those references in libboost_log, out of the
    // thread checker's sight.
    std::vector<boost::shared_ptr<TextSink>> stopped;
};

StartedSinks& startedSinks()
{
    static StartedSinks started;
    return started;
}

std::string computeUtcOffsetText()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    std::tm local{};
    if (!::gmtime_r(&now, &utc) || !::localtime_r(&now, &local))
        throw std::runtime_error(kClockError);
    // Both calendar times read as UTC; their distance is the zone's offset.
    const long long offset =
        static_cast<long long>(::timegm(&local)) - static_cast<long long>(::timegm(&utc));
    const long long magnitude = std::llabs(offset);
    char text[48];
    std::snprintf(text, sizeof text, "%c%02lld%02lld", offset < 0 ? '-' : '+', magnitude / 3600,
                  magnitude % 3600 / 60);
    return text;
}

// Computed once: a daylight saving change during the run does not change it.
const std::string& utcOffsetText()
{
    static const std::string text = computeUtcOffsetText();
    return text;
}

std::string logFileName(const std::string& prefix)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!::localtime_r(&now, &local))
        throw std::runtime_error(kClockError);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "_%m_%d_%Y__%H_%M_%S", &local);
    return prefix + stamp + utcOffsetText() + ".log";
}

void formatRecord(const logging::record_view& record, logging::formatting_ostream& out)
{
    if (auto stamp = logging::extract<boost::posix_time::ptime>("TimeStamp", record))
    {
        const boost::posix_time::time_duration time = stamp->time_of_day();
        // Room for any three ints: the compiler cannot bound them to a day.
        char text[3 * 11 + 4];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d ", static_cast<int>(time.hours()),
                      static_cast<int>(time.minutes()), static_cast<int>(time.seconds()));
        out << text;
    }
    out << utcOffsetText() << " (";
    if (auto thread =
            logging::extract<logging::attributes::current_thread_id::value_type>("ThreadID", record))
        out << *thread;
    out << ") [";
    if (auto severity = logging::extract<severity_level>("Severity", record))
        out << *severity;
    out << "] ";
    if (auto channel = logging::extract<std::string>("Channel", record))
        out << "[" << *channel << "] ";
    if (auto className = logging::extract<std::string>("Class", record))
    {
        out << "[" << *className;
        if (auto tag = logging::extract<const void*>("Tag", record))
        {
            std::ostringstream pointer;
            pointer << *tag;
            std::string text = pointer.str();
            if (text.size() < 8)
                text.insert(0, 8 - text.size(), '0');
            out << "_" << text;
        }
        out << "] ";
    }
    out << record[logging::expressions::smessage];
}

bool channelFilter(const logging::attribute_value_set& values, severity_level minimum)
{
    const auto severity = logging::extract<severity_level>("Severity", values);
    ChannelLevels& channels = channelLevels();
    boost::shared_lock<boost::shared_mutex> lock(channels.lock);
    const auto channel = logging::extract<std::string>("Channel", values);
    if (!channel)
        return severity && *severity >= minimum;
    const auto found = channels.levels.find(*channel);
    if (found == channels.levels.end())
        return false;
    return severity && *severity >= found->second;
}

severity_level toSeverityLevel(console::Severity severity)
{
    switch (severity)
    {
    case console::Severity::Trace:
        return logging::trivial::trace;
    case console::Severity::Debug:
        return logging::trivial::debug;
    case console::Severity::Info:
        return logging::trivial::info;
    case console::Severity::Warning:
        return logging::trivial::warning;
    case console::Severity::Error:
        return logging::trivial::error;
    case console::Severity::Fatal:
        return logging::trivial::fatal;
    }
    return logging::trivial::warning;
}

bool consoleFilter(const logging::attribute_value_set& values)
{
    const auto severity = logging::extract<severity_level>("Severity", values);
    if (!severity || *severity >= logging::trivial::warning)
        return false;
    const auto channel = logging::extract<std::string>("Channel", values);
    ChannelLevels& channels = channelLevels();
    boost::shared_lock<boost::shared_mutex> lock(channels.lock);
    const auto found = channels.console.find(channel ? *channel : std::string());
    return found != channels.console.end() && *severity >= found->second;
}

boost::shared_ptr<TextSink> makeSink(const boost::shared_ptr<std::ostream>& stream)
{
    auto backend = boost::make_shared<sinks::text_ostream_backend>();
    backend->add_stream(stream);
    backend->auto_flush(false);
    auto sink = boost::make_shared<TextSink>(backend);
    sink->set_formatter(&formatRecord);
    return sink;
}

} // namespace

void Log2::init(const std::string& dir, const std::string& prefix, severity_level severity)
{
    logging::core_ptr core = logging::core::get();
    logging::add_common_attributes();

    const boost::filesystem::path path = boost::filesystem::path(dir) / logFileName(prefix);
    // A file that cannot be created leaves the stream failed: file records
    // are lost, the console still works.
    auto file = boost::make_shared<boost::filesystem::ofstream>(path);
    auto fileSink = makeSink(file);

    auto outSink = makeSink(boost::shared_ptr<std::ostream>(&std::cout, boost::null_deleter()));
    outSink->set_filter(&consoleFilter);

    auto errSink = makeSink(boost::shared_ptr<std::ostream>(&std::cerr, boost::null_deleter()));
    errSink->set_filter(
        [](const logging::attribute_value_set& values)
        {
            const auto level = logging::extract<severity_level>("Severity", values);
            return level && *level >= logging::trivial::warning;
        });

    {
        StartedSinks& started = startedSinks();
        boost::lock_guard<boost::mutex> lock(started.lock);
        for (const auto& sink : {fileSink, outSink, errSink})
        {
            started.sinks.push_back(sink);
            core->add_sink(sink);
        }
    }
    core->set_filter([severity](const logging::attribute_value_set& values)
                     { return channelFilter(values, severity); });
}

void Log2::shutdown()
{
    logging::core::get()->remove_all_sinks();
    // Records still queued would otherwise be dropped with the sinks.
    StartedSinks& started = startedSinks();
    boost::lock_guard<boost::mutex> lock(started.lock);
    for (const auto& sink : started.sinks)
    {
        sink->stop();
        sink->flush();
    }
    started.stopped.insert(started.stopped.end(), started.sinks.begin(), started.sinks.end());
    started.sinks.clear();
}

void Log2::setChannelFilterLevel(const std::string& channel, severity_level severity)
{
    ChannelLevels& channels = channelLevels();
    boost::unique_lock<boost::shared_mutex> lock(channels.lock);
    channels.levels[channel] = severity;
}

void console::showChannel(const std::string& channel, Severity severity)
{
    ChannelLevels& channels = channelLevels();
    boost::unique_lock<boost::shared_mutex> lock(channels.lock);
    channels.console[channel] = toSeverityLevel(severity);
}

void Log2::write(const boost::format& format)
{
    writeRecord(logging::trivial::info, format.str());
}

void Log2::write(severity_level severity, const boost::format& format)
{
    writeRecord(severity, format.str());
}

void Log2::write(severity_level severity, const std::string& category, const boost::format& format)
{
    writeRecord(severity, category.empty() ? format.str() : "[" + category + "] " + format.str());
}

namespace
{

// Boost.Log makes its global logger on first use, behind a flag that later
// callers read with no ordering at all: a thread that finds the logger just
// made by another may see it half made. The guard of this static orders every
// use after the making, whichever thread comes first.
logging::trivial::logger_type& processLogger()
{
    static logging::trivial::logger_type& logger = logging::trivial::logger::get();
    return logger;
}

} // namespace

void Log2::makeLogger()
{
    processLogger();
}

void Log2::writeRecord(severity_level severity, const std::string& message)
{
    details::pushLogRecord(processLogger(), severity, message);
}

} // namespace velquor
