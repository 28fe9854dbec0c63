/*
 * Runs the channel logger for real and compares what reaches the log file, standard output and
 * standard error. Most tests go through Log2Session, which captures the console, starts the logger
 * in a temporary folder and drains it in finish(); the console texts are filled in by that call.
 * Channel levels and console settings are made before a session starts and are not part of it, so
 * the tests use channel names of their own. Records without a channel are held against the
 * session's minimum, those with one against the level registered for it.
 */
#include "velquor/Log2.h"
#include "velquor/LogConsole.h"
#include "velquor/Logger.h"

#include <boost/regex.hpp>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/format.hpp>
#include <boost/optional.hpp>

#include "LogTestSupport.h"

namespace velquor
{
namespace
{

namespace trivial = boost::log::trivial;

// One start of the channel logger in a fresh folder, with the console
// captured. finish() drains and detaches the sinks; what was written is then
// in file(), out() and err().
class Log2Session
{
public:
    // The captures and before_ are initialised ahead of the call to Log2::init(), so console
    // output is caught from the start and the time in the file's name cannot lie before before_.
    explicit Log2Session(trivial::severity_level minimum = trivial::info)
        : out_(std::cout), err_(std::cerr), before_(std::time(nullptr))
    {
        Log2::init(dir_.path().string(), "app", minimum);
    }
    ~Log2Session() { finish(); }

    // A second call does nothing, which lets a test finish early and the destructor call it again.
    // Shutdown comes first because records may still be queued; the end time and the console texts
    // are taken after it so that they cover those records too.
    void finish()
    {
        if (finished_)
            return;
        Log2::shutdown();
        after_ = std::time(nullptr);
        outText_ = out_.text();
        errText_ = err_.text();
        finished_ = true;
    }

    // Gives an empty name unless the folder holds exactly one entry, so a second log file makes
    // the name check fail.
    std::string fileName() const
    {
        const std::vector<std::string> names = dir_.entries();
        return names.size() == 1 ? names[0] : std::string();
    }
    std::string file() const { return test::readFile(dir_.file(fileName())); }
    const std::string& out() const { return outText_; }
    const std::string& err() const { return errText_; }
    std::time_t before() const { return before_; }
    std::time_t after() const { return after_; }

private:
    test::TempDir dir_;
    test::StreamCapture out_;
    test::StreamCapture err_;
    std::time_t before_;
    std::time_t after_ = 0;
    bool finished_ = false;
    std::string outText_;
    std::string errText_;
};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

struct FilterCase
{
    const char* name;
    const char* channel;                            // nullptr: a record without channel
    boost::optional<trivial::severity_level> level; // registered level, none: never registered
    trivial::severity_level severity;
    bool written;
};

// An unregistered channel loses even a fatal record. A registered level replaces the session's
// minimum in both directions: debug passes on "filter.debug" although the session starts at info,
// and a warning is dropped on "filter.error".
TEST(Log2, ChannelFilter)
{
    const FilterCase cases[] = {
        {"no channel below minimum", nullptr, boost::none, trivial::debug, false},
        {"no channel at minimum", nullptr, boost::none, trivial::info, true},
        {"no channel above minimum", nullptr, boost::none, trivial::fatal, true},
        {"unregistered channel, fatal", "filter.unknown", boost::none, trivial::fatal, false},
        {"registered at debug, trace", "filter.debug", trivial::debug, trivial::trace, false},
        {"registered at debug, debug", "filter.debug", trivial::debug, trivial::debug, true},
        {"registered at debug, error", "filter.debug", trivial::debug, trivial::error, true},
        {"registered at error, warning", "filter.error", trivial::error, trivial::warning, false},
        {"registered at error, error", "filter.error", trivial::error, trivial::error, true},
        {"channel names are case-sensitive", "FILTER.DEBUG", boost::none, trivial::error, false},
        {"registered at trace, trace", "filter.trace", trivial::trace, trivial::trace, true},
    };
    for (const FilterCase& c : cases)
        if (c.level)
            Log2::setChannelFilterLevel(c.channel, *c.level);

    Log2Session session(trivial::info);
    int index = 0;
    for (const FilterCase& c : cases)
    {
        // The closing semicolon keeps the search exact: without it "filter case 1" would also be
        // found inside "filter case 10".
        const std::string message = "filter case " + std::to_string(index++) + ";";
        if (c.channel)
            ILoggerImpl::create<false>(c.channel, "FilterTest", false)->write(message, c.severity);
        else
            Log2::write_impl(c.severity, message);
    }
    session.finish();

    index = 0;
    for (const FilterCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string message = "filter case " + std::to_string(index++) + ";";
        EXPECT_EQ(c.written, contains(session.file(), message));
    }
}

// The later registration wins. The session's minimum is info, so the debug record gets through on
// the channel's level alone.
TEST(Log2, RegisteringAgainKeepsTheSecondLevel)
{
    Log2::setChannelFilterLevel("twice", trivial::error);
    Log2::setChannelFilterLevel("twice", trivial::debug);
    Log2Session session;
    ILoggerImpl::create<true>("twice", "C", false)->write("debug passes", trivial::debug);
    session.finish();
    EXPECT_TRUE(contains(session.file(), "debug passes"));
}

struct RouteCase
{
    trivial::severity_level severity;
    const char* message;
    bool file;
    bool out;
    bool err;
};

// A session started at info drops debug everywhere. Info goes to the file alone, and from warning
// on a record also goes to standard error; with nothing named for the console, standard output
// gets none of these records.
TEST(Log2, ConsoleRouting)
{
    const RouteCase cases[] = {
        {trivial::debug, "route debug;", false, false, false},
        {trivial::info, "route info;", true, false, false},
        {trivial::warning, "route warning;", true, false, true},
        {trivial::error, "route error;", true, false, true},
        {trivial::fatal, "route fatal;", true, false, true},
    };
    Log2Session session(trivial::info);
    for (const RouteCase& c : cases)
        Log2::write(c.severity, boost::format("%1%") % c.message);
    session.finish();
    for (const RouteCase& c : cases)
    {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.file, contains(session.file(), c.message));
        EXPECT_EQ(c.out, contains(session.out(), c.message));
        EXPECT_EQ(c.err, contains(session.err(), c.message));
    }
}

// Below warning the console shows only what the "log" option names: a
// channel from its level on, "" for the records without channel.
TEST(Log2, ConsoleShowsOnlyTheChannelsNamedBelowWarning)
{
    Log2::setChannelFilterLevel("console.named", trivial::trace);
    Log2::setChannelFilterLevel("console.other", trivial::trace);
    console::showChannel("console.named", console::Severity::Debug);
    console::showChannel("", console::Severity::Info);
    Log2Session session(trivial::trace);
    const auto named = ILoggerImpl::create<false>("console.named", "C", false);
    const auto other = ILoggerImpl::create<false>("console.other", "C", false);
    named->write("named trace;", trivial::trace);
    named->write("named debug;", trivial::debug);
    other->write("other info;", trivial::info);
    other->write("other warning;", trivial::warning);
    Log2::write_impl(trivial::debug, "bare debug;");
    Log2::write_impl(trivial::info, "bare info;");
    session.finish();
    // The shown levels do not belong to the session, so they are put back to Warning here; left as
    // they are, the info record of ConsoleRouting could show up on standard output.
    console::showChannel("console.named", console::Severity::Warning);
    console::showChannel("", console::Severity::Warning);

    // A named channel's records from its level up to below warning go to standard output: debug is
    // shown, trace is not. The empty name was given info, so the bare debug record is in the file
    // but not on the console.
    const struct
    {
        const char* message;
        bool out;
        bool err;
    } cases[] = {
        {"named trace;", false, false},  {"named debug;", true, false}, {"other info;", false, false},
        {"other warning;", false, true}, {"bare debug;", false, false}, {"bare info;", true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        EXPECT_TRUE(contains(session.file(), c.message));
        EXPECT_EQ(c.out, contains(session.out(), c.message));
        EXPECT_EQ(c.err, contains(session.err(), c.message));
    }
}

// Sends records through the different ways of writing. With true as its last argument create()
// adds the logger's address to the class name, a record given without severity becomes info,
// "source" does not appear in the line, and an empty category leaves out its brackets.
TEST(Log2, RecordLayoutAndFileName)
{
    Log2::setChannelFilterLevel("layout", trivial::trace);
    Log2Session session(trivial::trace);
    ILoggerImpl::create<false>("layout", "Untagged", false)->write("plain", trivial::info);
    auto tagged = ILoggerImpl::create<true>("layout", "Tagged", true);
    tagged->write("tagged", trivial::error);
    Log2::write(boost::format("no %1%") % "channel");
    Log2::write_impl(trivial::trace, std::string("by write_impl"));
    Log2::write_impl(trivial::debug, "source", 42);
    Log2::write(trivial::warning, "Category", boost::format("with category"));
    Log2::write(trivial::error, "", boost::format("with an empty category"));
    session.finish();

    const std::string stamp = R"((\d\d:\d\d:\d\d) \+0530 \(0x[0-9a-f]+\) )";
    std::ostringstream tag;
    tag << static_cast<const void*>(tagged.get());
    const std::vector<std::string> expected = {
        "[info] [layout] [Untagged] plain",
        "[error] [layout] [Tagged_" + tag.str() + "] tagged",
        "[info] no channel",
        "[trace] by write_impl",
        "[debug] 42",
        "[warning] [Category] with category",
        "[error] with an empty category",
    };
    const std::vector<std::string> lines = test::splitLines(session.file());
    // A mismatch must end the test here, since the loop indexes expected by line number.
    ASSERT_EQ(expected.size(), lines.size()) << session.file();
    // The exact second of a record is unknown, so the seconds from the start to the end of the
    // session are accepted.
    const std::set<std::string> times = test::timeTexts(session.before(), session.after(), "%H:%M:%S", false);
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        SCOPED_TRACE(lines[i]);
        boost::smatch m;
        ASSERT_TRUE(boost::regex_search(lines[i], m, boost::regex("^" + stamp)));
        EXPECT_EQ(1u, times.count(m[1].str()));
        EXPECT_EQ(expected[i], m.suffix().str());
    }

    const std::set<std::string> names =
        test::timeTexts(session.before(), session.after(), "app_%m_%d_%Y__%H_%M_%S+0530.log", false);
    EXPECT_EQ(1u, names.count(session.fileName())) << session.fileName();
}

// finish() follows the last write at once, so finding 2000 lines shows that shutdown waits for the
// queue, and number 1999 in the last line shows that the newest record was not overtaken.
TEST(Log2, ShutdownWritesEveryQueuedRecord)
{
    const int kRecords = 2000;
    Log2Session session;
    for (int i = 0; i < kRecords; ++i)
        Log2::write_impl(trivial::info, "queued " + std::to_string(i));
    session.finish();
    const std::vector<std::string> lines = test::splitLines(session.file());
    ASSERT_EQ(static_cast<std::size_t>(kRecords), lines.size());
    EXPECT_TRUE(contains(lines.back(), "] queued " + std::to_string(kRecords - 1)));
}

// Reads the file while the session is still open. A fatal record must be there as soon as the
// write returns, together with the info record written before it, and the same holds for a fatal
// record sent through a channel.
TEST(Log2, FatalRecordIsInTheFileWhenWriteReturns)
{
    Log2::setChannelFilterLevel("fatal", trivial::info);
    Log2Session session;
    const std::string name = session.fileName();
    Log2::write_impl(trivial::info, "before the end");
    Log2::write_impl(trivial::fatal, "last words");
    const std::string early = session.file();
    EXPECT_TRUE(contains(early, "before the end"));
    EXPECT_TRUE(contains(early, "[fatal] last words"));

    ILoggerImpl::create<true>("fatal", "Dying", false)->write("channel last words", trivial::fatal);
    EXPECT_TRUE(contains(session.file(), "[Dying] channel last words"));
}

// Calls init() itself because Log2Session passes an existing folder. The missing folder must not
// be created, and the warning must still reach standard error.
TEST(Log2, UncreatableFileLeavesConsoleWorking)
{
    test::TempDir dir;
    test::StreamCapture err(std::cerr);
    Log2::init(dir.file("no-such-folder"), "app", trivial::info);
    Log2::write_impl(trivial::warning, "console only");
    Log2::shutdown();
    EXPECT_TRUE(contains(err.text(), "[warning] console only"));
    EXPECT_TRUE(dir.entries().empty());
}

struct LoggerTestChannel
{
    static const char* name() { return "logger.test"; }
};

class LoggerOwner
{
};

// The test registers no level itself, so the channel gets one from the construction of logger. The
// session's minimum is trace, which leaves the channel's own info level as the reason why the
// debug record is missing.
TEST(Log2, LoggerTemplateRegistersItsChannelAtInfo)
{
    Logger<LoggerTestChannel, LoggerOwner> logger("LoggerOwner");
    Log2Session session(trivial::trace);
    logger.impl()->write("hidden", trivial::debug);
    logger.impl()->write("shown", trivial::info);
    session.finish();
    EXPECT_FALSE(contains(session.file(), "hidden"));
    EXPECT_TRUE(contains(session.file(), "[logger.test] [LoggerOwner] shown"));
}

} // namespace
} // namespace velquor
