// Races on purpose, one case per run, so that scripts/tsan can show that its
// suppressions still let a race in our own code through. Each racing access
// is in a function named planted*, which ExpectReport.cmake looks for. The
// quiet-* cases do the same work without the race (the pool through
// Base::Pool, the regular expressions on subjects of their own, an exception
// handed over as std::exception_ptr, an engine step's result handed back
// from the processing pool, the time zone set on two threads): they must
// stay silent, so neither the suppressions nor the hand-off lose their
// point.
//
//   tsan_planted_race pool|log|regex|runtime-error|logic-error|log-constant|
//                     engine-pool|time-zone|quiet-pool|quiet-regex|
//                     quiet-exception|quiet-engine-pool|quiet-time-zone

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/log/attributes/constant.hpp>
#include <boost/log/core.hpp>
#include <boost/log/sinks/async_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/sources/logger.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/make_shared.hpp>
#include <boost/regex.hpp>
#include <boost/shared_ptr.hpp>

#include <QRunnable>
#include <QThreadPool>

#include <Base/Pool.h>

#include <velquor/AsyncContext.h>

namespace
{

int plantedValue = 0;

__attribute__((noinline)) void plantedWrite(int value)
{
    plantedValue = value;
}

__attribute__((noinline)) int plantedRead()
{
    return plantedValue;
}

// A pool task and the thread that started it touch one int with nothing
// between them; Qt's own queue and wait are locked inside Qt.
int pool()
{
    QThreadPool threads;
    threads.start(QRunnable::create([] { plantedWrite(1); }));
    plantedWrite(2);
    threads.waitForDone();
    return 0;
}

std::atomic<bool> formatted{false};

void plantedFormat(const boost::log::record_view&, boost::log::formatting_ostream& out)
{
    out << plantedRead();
    // Relaxed: it tells the writer when to write, and orders nothing.
    formatted.store(true, std::memory_order_relaxed);
}

// The asynchronous sink's feeding thread formats a record; the writer then
// changes what the formatter read, with nothing between them.
int log()
{
    using Sink = boost::log::sinks::asynchronous_sink<boost::log::sinks::text_ostream_backend>;
    auto sink = boost::make_shared<Sink>();
    sink->locked_backend()->add_stream(boost::make_shared<std::ostringstream>());
    sink->set_formatter(&plantedFormat);
    boost::log::core::get()->add_sink(sink);
    boost::log::sources::logger logger;
    BOOST_LOG(logger) << "record";
    while (!formatted.load(std::memory_order_relaxed))
        std::this_thread::yield();
    plantedWrite(3);
    boost::log::core::get()->remove_sink(sink);
    sink->stop();
    sink->flush();
    return 0;
}

__attribute__((noinline)) void plantedEdit(std::string& subject)
{
    subject[subject.size() / 2] = 'x';
}

// A regular expression reads its subject after another thread edited it,
// with nothing between them. The matcher starts once the edit is done (a
// relaxed flag, which orders nothing), so the edited byte, the first of its
// 8-byte shadow cell the matcher reads, is checked before the matcher's own
// reads of that cell could push the edit out of it.
int regex()
{
    std::string subject(4096, 'a');
    const boost::regex pattern("^a*b");
    std::atomic<bool> edited{false};
    std::thread matcher(
        [&]
        {
            while (!edited.load(std::memory_order_relaxed))
                std::this_thread::yield();
            boost::regex_search(subject, pattern);
        });
    plantedEdit(subject);
    edited.store(true, std::memory_order_relaxed);
    matcher.join();
    return 0;
}

__attribute__((noinline)) std::size_t plantedReadText(const char* text)
{
    std::size_t sum = 0;
    for (const char* c = text; *c; ++c)
        sum += static_cast<unsigned char>(*c);
    return sum;
}

// A thread left holding an exception's message (as a detached task that
// kept what() would) reads it while the catch that owned the exception
// ends, which frees the message inside the exception's destructor.
template <class Exception> int exceptionMessage()
{
    std::atomic<bool> read{false};
    std::thread reader;
    try
    {
        throw Exception(std::string(200, 'm'));
    }
    catch (const Exception& e)
    {
        const char* const message = e.what();
        reader = std::thread(
            [message, &read]
            {
                plantedReadText(message);
                // Relaxed: it tells the catch when to end, and orders nothing.
                read.store(true, std::memory_order_relaxed);
            });
        while (!read.load(std::memory_order_relaxed))
            std::this_thread::yield();
    }
    reader.join();
    return 0;
}

// A thread reads a log attribute's value while the attribute, the value's
// last holder, is destroyed.
int logConstant()
{
    std::atomic<bool> read{false};
    std::thread reader;
    {
        const boost::log::attributes::constant<std::string> attribute(std::string(200, 'c'));
        const char* const value = attribute.get().c_str();
        reader = std::thread(
            [value, &read]
            {
                plantedReadText(value);
                read.store(true, std::memory_order_relaxed);
            });
        while (!read.load(std::memory_order_relaxed))
            std::this_thread::yield();
    }
    reader.join();
    return 0;
}

// A step on the engine's processing pool hands the next step to the engine
// thread, then writes what that step reads (a late write, as a pooled parse
// that fills the record after posting its resume would). Every post of the
// engine takes the context's lock, which orders whatever either thread did
// before its last post: the engine step reads once the write is done (a
// relaxed flag, which orders nothing) and nothing is posted between them, so
// the race shows in every run, not only when one side is late.
int enginePool(bool handedOver)
{
    const auto context = boost::make_shared<velquor::AsyncContext>(velquor::AsyncContext::ExceptionHandler());
    std::atomic<bool> written{false};
    std::promise<int> read;
    std::future<int> seen = read.get_future();
    context->runProcessing(
        [&, handedOver]
        {
            const auto next = [&]
            {
                while (!written.load(std::memory_order_relaxed))
                    std::this_thread::yield();
                read.set_value(plantedRead());
            };
            if (handedOver)
                plantedWrite(5);
            context->runAsync(next);
            if (!handedOver)
                plantedWrite(5);
            written.store(true, std::memory_order_relaxed);
        });
    const int value = seen.get();
    context->dispose();
    return value == 5 ? 0 : 1;
}

// Two threads each set TZ and read the clock in turn, so glibc's tzset
// frees on one thread the cached TZ string it copied on the other, ordered
// only by glibc's own lock; with `raced` they also touch one int with
// nothing between them. The turn goes by a relaxed flag, which orders
// nothing. POSIX TZ strings that name no zone file keep glibc's zone-file
// cache out of it.
void readClockIn(const char* zone)
{
    setenv("TZ", zone, 1);
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
}

int timeZones(bool raced)
{
    std::atomic<bool> turn{false};
    int seen = 0;
    std::thread other(
        [&turn, &seen, raced]
        {
            while (!turn.load(std::memory_order_relaxed))
                std::this_thread::yield();
            readClockIn("XXB4");
            if (raced)
                seen = plantedRead();
        });
    readClockIn("XXA3");
    if (raced)
        plantedWrite(7);
    turn.store(true, std::memory_order_relaxed);
    other.join();
    // Either value may be read: the turn orders nothing.
    return seen == 0 || seen == 7 ? 0 : 1;
}

// What the starting thread wrote is read by the task.
int quietPool()
{
    QThreadPool threads;
    plantedWrite(4);
    std::promise<int> read;
    std::future<int> seen = read.get_future();
    Base::Pool::start([&read] { read.set_value(plantedRead()); }, &threads);
    const int value = seen.get();
    threads.waitForDone();
    return value == 4 ? 0 : 1;
}

// Boost.Regex lends its matchers' memory blocks from thread to thread.
int quietRegex()
{
    const boost::regex pattern("^(a|b)*$");
    std::vector<std::thread> matchers;
    for (int i = 0; i < 4; ++i)
        matchers.emplace_back(
            [&pattern]
            {
                for (int round = 0; round < 50; ++round)
                {
                    const std::string subject(256 + round, 'a');
                    boost::regex_search(subject, pattern);
                }
            });
    for (std::thread& matcher : matchers)
        matcher.join();
    return 0;
}

// An exception handed to another thread as std::exception_ptr, as a future
// carries it: the other thread reads its message, and the last holder here
// frees it once that thread has let go, ordered only by the exception's
// reference count inside libstdc++.
int quietException()
{
    std::exception_ptr error = std::make_exception_ptr(std::runtime_error(std::string(200, 'q')));
    std::atomic<bool> done{false};
    std::size_t sum = 0;
    std::thread reader(
        [copy = error, &done, &sum]() mutable
        {
            try
            {
                std::rethrow_exception(copy);
            }
            catch (const std::runtime_error& e)
            {
                sum = plantedReadText(e.what());
            }
            copy = nullptr;
            done.store(true, std::memory_order_relaxed);
        });
    while (!done.load(std::memory_order_relaxed))
        std::this_thread::yield();
    error = nullptr;
    reader.join();
    return sum == 200 * 'q' ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const char* const which = argc > 1 ? argv[1] : "";
    if (std::strcmp(which, "pool") == 0)
        return pool();
    if (std::strcmp(which, "log") == 0)
        return log();
    if (std::strcmp(which, "regex") == 0)
        return regex();
    if (std::strcmp(which, "runtime-error") == 0)
        return exceptionMessage<std::runtime_error>();
    if (std::strcmp(which, "logic-error") == 0)
        return exceptionMessage<std::logic_error>();
    if (std::strcmp(which, "log-constant") == 0)
        return logConstant();
    if (std::strcmp(which, "engine-pool") == 0)
        return enginePool(false);
    if (std::strcmp(which, "quiet-engine-pool") == 0)
        return enginePool(true);
    if (std::strcmp(which, "time-zone") == 0)
        return timeZones(true);
    if (std::strcmp(which, "quiet-time-zone") == 0)
        return timeZones(false);
    if (std::strcmp(which, "quiet-pool") == 0)
        return quietPool();
    if (std::strcmp(which, "quiet-regex") == 0)
        return quietRegex();
    if (std::strcmp(which, "quiet-exception") == 0)
        return quietException();
    std::fprintf(stderr,
                 "usage: %s pool|log|regex|runtime-error|logic-error|log-constant|engine-pool|time-zone|"
                 "quiet-pool|quiet-regex|quiet-exception|quiet-engine-pool|quiet-time-zone\n",
                 argv[0]);
    return 2;
}
