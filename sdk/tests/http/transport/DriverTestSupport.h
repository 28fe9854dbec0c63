#pragma once

// What the transfer driver tests share: an event log over the kit's
// recorder, a capture of the SDK error log, and a fixture that runs drivers
// on a real I/O thread against loopback servers.

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include <velquor/ZqLog.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/http/HttpDownloaderImpl.h>
#include <velquor/http/IoContextWithThread.h>
#include <velquor/testkit/TestCertificates.h>
#include <velquor/testkit/Waiting.h>

#include "../CollectingStream.h"

namespace velquor
{
namespace test
{

typedef http::HttpDownloaderEvent Event;

struct RecordedEvent
{
    Event::Event event;
    boost::system::error_code error;
};

// Events arrive on the I/O thread; the test thread waits for them.
class EventLog
{
public:
    // Runs on the I/O thread for every event; its answer goes back to the
    // driver. Set before the transfer starts.
    std::function<bool(Event::Event, const boost::system::error_code&)> react;

    bool onEvent(Event::Event event, const boost::system::error_code& error)
    {
        recorder_.add({event, error});
        return react ? react(event, error) : true;
    }

    bool waitFor(Event::Event event, std::chrono::milliseconds timeout = testkit::kDeadline)
    {
        return recorder_.waitUntil([event](const std::vector<RecordedEvent>& events)
                                   { return countOf(events, event) > 0; },
                                   timeout);
    }

    // Forgets the events of an earlier transfer of the same test.
    void clear() { recorder_.clear(); }

    std::vector<RecordedEvent> events() const { return recorder_.values(); }

    std::vector<Event::Event> kinds() const
    {
        std::vector<Event::Event> out;
        for (const RecordedEvent& e : events())
            out.push_back(e.event);
        return out;
    }

    std::size_t count(Event::Event event) const { return countOf(events(), event); }

    // The error of the first such event; a default code when there is none.
    boost::system::error_code error(Event::Event event) const
    {
        for (const RecordedEvent& e : events())
            if (e.event == event)
                return e.error;
        return boost::system::error_code();
    }

private:
    static std::size_t countOf(const std::vector<RecordedEvent>& events, Event::Event event)
    {
        std::size_t n = 0;
        for (const RecordedEvent& e : events)
            n += e.event == event;
        return n;
    }

    testkit::Recorder<RecordedEvent> recorder_;
};

// Sends the SDK error channel into a string while it lives. Read the text only
// once the transfer that writes it has finished.
class ErrorLogCapture
{
public:
    ErrorLogCapture() : previous_(zq_log_error.stream) { zq_log_error.stream = &text_; }
    ~ErrorLogCapture() { zq_log_error.stream = previous_; }
    std::string text() const { return text_.str(); }

private:
    std::ostream* previous_;
    std::ostringstream text_;
};

class DriverTest : public ::testing::Test
{
protected:
    typedef boost::shared_ptr<http::HttpDownloaderImpl> Driver;

    Driver make(const std::string& url, OutputStreamPtr out,
                std::chrono::milliseconds tlsRetryPause = std::chrono::milliseconds(500))
    {
        Driver driver = boost::make_shared<http::HttpDownloaderImpl>(
            io->ioContext(), settings, url, std::move(out),
            [this](Event::Event e, const boost::system::error_code& error) { return log.onEvent(e, error); },
            tlsRetryPause);
        return driver;
    }

    Driver make(const std::string& url) { return make(url, output); }

    // A fresh event log and output for the next row of a table.
    void next()
    {
        log.clear();
        output = boost::make_shared<CollectingStream>();
    }

    // Starts the driver, waits for Finished and for the driver to be
    // released by its last completion.
    void run(Driver driver)
    {
        driver->Start();
        ASSERT_TRUE(log.waitFor(Event::Finished)) << "no Finished event";
        waitReleased(driver);
    }

    // Drops the test's reference and waits until no completion holds the
    // driver any more: after that no event can come.
    static void waitReleased(Driver& driver)
    {
        boost::weak_ptr<http::HttpDownloaderImpl> weak = driver;
        driver.reset();
        const auto deadline = std::chrono::steady_clock::now() + testkit::kDeadline;
        // Nothing tells when the last completion lets go: poll until the deadline.
        while (!weak.expired() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(weak.expired()) << "driver still held by a pending completion";
    }

    EventLog log;
    // Trusts the test CA, as an application trusts its extra CA file.
    boost::shared_ptr<http::HttpConnectionSettings> settings = []
    {
        auto s = boost::make_shared<http::HttpConnectionSettings>();
        s->caFile = testkit::TestCertificates::instance().caFile();
        return s;
    }();
    boost::shared_ptr<CollectingStream> output = boost::make_shared<CollectingStream>();
    // Last, so that it goes first: its thread stops before the rest goes.
    boost::shared_ptr<http::IoContextWithThread> io = http::IoContextWithThread::create({});
};

} // namespace test
} // namespace velquor
