// Races on purpose, one case per run, so that scripts/tsan can show that its
// suppressions still let a race in our own code through. Each racing access
// is in a function named planted*, which ExpectReport.cmake looks for. The
// quiet-* cases do the same work without the race (the pool through
// Base::Pool, the regular expressions on subjects of their own): they must
// stay silent, so neither the suppressions nor the hand-off lose their point.
//
//   tsan_planted_race pool|log|regex|quiet-pool|quiet-regex

#include <atomic>
#include <cstdio>
#include <cstring>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/log/core.hpp>
#include <boost/log/sinks/async_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/sources/logger.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/make_shared.hpp>
#include <boost/regex.hpp>

#include <QRunnable>
#include <QThreadPool>

#include <Base/Pool.h>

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
    if (std::strcmp(which, "quiet-pool") == 0)
        return quietPool();
    if (std::strcmp(which, "quiet-regex") == 0)
        return quietRegex();
    std::fprintf(stderr, "usage: %s pool|log|regex|quiet-pool|quiet-regex\n", argv[0]);
    return 2;
}
