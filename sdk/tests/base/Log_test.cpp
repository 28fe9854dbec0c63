/*
 * Checks what a Log writes to its file and to std::cout: the line layout, UTC times, thread ids,
 * whole lines from two threads, and which levels reach the console. The tests share one pattern: a
 * Log on a file in a TempDir, std::cout swapped for a StreamCapture, a few writes, then the file
 * or captured text is split and matched. Times are checked against a window taken around the
 * write, because the second may change in between. The console threshold is shared state, so tests
 * that need Info lines on the console hold a ConsoleShowsAll while they write.
 */
#include "velquor/Log.h"

#include <boost/regex.hpp>
#include <chrono>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>

#include "LogTestSupport.h"
#include "velquor/LogConsole.h"

namespace velquor
{
namespace
{

// "<UTC time> (<thread>)  [<level>] <rest>"
const boost::regex kLine(R"(^(\d{8}_\d\d-\d\d-\d\dUTC) \(([0-9a-f]+)\)  \[(\d)\] ([\s\S]*)$)");

// One call of a write overload and the line it must give. The level is kept as text because it is
// compared with a regex capture.
struct LayoutCase
{
    const char* name;
    std::function<void(Log&)> write;
    const char* level;
    const char* rest; // everything after "[<level>] ", line feed included
};

// kLine takes one space after the level, so the second space of a category line stays in `rest`:
// "[3]  [Uploader] slow" gives level "3" and rest " [Uploader] slow". An empty category drops its
// brackets and that space, while a blank one keeps both. Calls without a level must come out as 4,
// the same digit as LogLevel::Info.
const LayoutCase kLayouts[] = {
    {"message only", [](Log& log) { log.write("hello"); }, "4", "hello\n"},
    {"level and message", [](Log& log) { log.write(LogLevel::Error, "broken"); }, "2", "broken\n"},
    {"category", [](Log& log) { log.write(LogLevel::Warning, "Uploader", "slow"); }, "3",
     " [Uploader] slow\n"},
    {"empty category", [](Log& log) { log.write(LogLevel::Debug, "", "x"); }, "5", "x\n"},
    {"blank category", [](Log& log) { log.write(LogLevel::Trace, " ", "x"); }, "6", " [ ] x\n"},
    {"format", [](Log& log) { log.write(boost::format("%1% of %2%") % 3 % 7); }, "4", "3 of 7\n"},
    {"level and format", [](Log& log) { log.write(LogLevel::Fatal, boost::format("[%1%]") % "z"); }, "1",
     "[z]\n"},
    {"category and format", [](Log& log) { log.write(LogLevel::Info, "Core", boost::format("%1%%%") % 50); },
     "4", " [Core] 50%\n"},
    {"message with line break", [](Log& log) { log.write("a\nb"); }, "4", "a\nb\n"},
};

// Every line of a logger with a file on the console too, for the tests
// that read its layout there; warnings and worse only once it goes.
struct ConsoleShowsAll
{
    // The destructor sets Warning rather than the earlier value, so two of these must not overlap:
    // the first to go would quiet the console for the other. ConsoleGetsWarningsOfALoggerWithAFile
    // counts on Warning being in force.
    ConsoleShowsAll() { console::showEngine(LogLevel::Trace); }
    ~ConsoleShowsAll() { console::showEngine(LogLevel::Warning); }
};

TEST(Log, LineLayoutWithUtcTime)
{
    const ConsoleShowsAll shown;
    test::TempDir dir;
    for (const LayoutCase& c : kLayouts)
    {
        SCOPED_TRACE(c.name);
        // A file for each case, so the comparison with the console text below sees exactly one
        // line.
        const std::string path = dir.file(std::string(c.name) + ".log");
        Log log(path);
        std::string console;
        const std::time_t before = std::time(nullptr);
        {
            test::StreamCapture capture(std::cout);
            c.write(log);
            // Has to be read inside the block, since the captured text goes away with the capture.
            console = capture.text();
        }
        const std::time_t after = std::time(nullptr);

        boost::smatch m;
        // The match holds iterators into `console`, so that string must stay alive and unchanged
        // while m is read.
        ASSERT_TRUE(boost::regex_match(console, m, kLine)) << console;
        // Usually the window is one second and the set has one text; if the clock ticks during the
        // write it has two, and either is accepted.
        EXPECT_EQ(1u, test::timeTexts(before, after, "%Y%m%d_%H-%M-%SUTC", true).count(m[1].str())) << m[1];
        EXPECT_EQ(test::currentThreadHex(), m[2].str());
        EXPECT_EQ(c.level, m[3].str());
        EXPECT_EQ(c.rest, m[4].str());
        // The log is still open here, so a line must be readable from the file as soon as write
        // returns, byte for byte as on the console.
        EXPECT_EQ(console, test::readFile(path));
    }
}

TEST(Log, EachLineHasTheTimeItWasWrittenAt)
{
    test::TempDir dir;
    Log log(dir.file("seconds.log"));
    test::StreamCapture capture(std::cout);
    std::vector<std::pair<std::time_t, std::time_t>> windows;
    // Three lines, the later two each in a new second.
    for (int line = 0; line < 3; ++line)
    {
        const std::time_t before = std::time(nullptr);
        log.write("tick");
        windows.emplace_back(before, std::time(nullptr));
        const std::time_t written = windows.back().second;
        // Spins until the wall clock leaves the second in which the line was finished. If that was
        // 10:00:07, the next window starts at 10:00:08 or later, and a logger that reused its old
        // time text would fail. The steady clock ends the wait after five seconds even if the wall
        // clock stands still.
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             std::time(nullptr) == written && std::chrono::steady_clock::now() < until;)
            std::this_thread::yield();
    }
    const std::vector<std::string> lines = test::splitLines(test::readFile(dir.file("seconds.log")));
    ASSERT_EQ(3u, lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        const std::string line = lines[i] + "\n";
        boost::smatch m;
        ASSERT_TRUE(boost::regex_match(line, m, kLine)) << line;
        EXPECT_EQ(1u, test::timeTexts(windows[i].first, windows[i].second, "%Y%m%d_%H-%M-%SUTC", true)
                          .count(m[1].str()))
            << lines[i];
    }
}

TEST(Log, HeadIsTimeAndThread)
{
    const std::time_t before = std::time(nullptr);
    const std::string head = Log::formatLogHead();
    const std::time_t after = std::time(nullptr);
    const std::string time = head.substr(0, head.find(' '));
    EXPECT_EQ(1u, test::timeTexts(before, after, "%Y%m%d_%H-%M-%SUTC", true).count(time)) << head;
    // The head ends in one space; a full line has two between the thread and the level, as kLine
    // expects.
    EXPECT_EQ(time + " (" + test::currentThreadHex() + ") ", head);
}

TEST(Log, MismatchedFormatThrowsAndLeavesLoggerUsable)
{
    test::TempDir dir;
    Log log(dir.file("log.txt"));
    test::StreamCapture capture(std::cout);
    // The format wants two arguments and gets one, so turning it into text throws. The checks
    // after it show that no partial line reached the file and that the next write gives exactly
    // one.
    EXPECT_THROW(log.write(boost::format("%1% and %2%") % 1), boost::io::format_error);
    EXPECT_EQ("", test::readFile(dir.file("log.txt")));
    log.write("after");
    EXPECT_EQ(1u, test::splitLines(test::readFile(dir.file("log.txt"))).size());
}

TEST(Log, TwoThreadsWriteWholeLines)
{
    // The lines are Info, which a logger with a file would otherwise keep off the console, leaving
    // `console` without its 2000 lines.
    const ConsoleShowsAll shown;
    const int kLines = 1000;
    test::TempDir dir;
    Log log(dir.file("threads.log"));
    std::string console;
    {
        test::StreamCapture capture(std::cout);
        auto writer = [&log](const char* name)
        {
            for (int i = 0; i < kLines; ++i)
                log.write(LogLevel::Info, name, boost::format("line %1% of %2%") % i % name);
        };
        std::thread first(writer, "first");
        std::thread second(writer, "second");
        first.join();
        second.join();
        // Read after both joins, so no thread is still writing into the buffer.
        console = capture.text();
    }

    const boost::regex whole(
        R"(^\d{8}_\d\d-\d\d-\d\dUTC \([0-9a-f]+\)  \[4\]  \[(first|second)\] line (\d+) of (\w+)$)");
    for (const std::string& text : {test::readFile(dir.file("threads.log")), console})
    {
        const std::vector<std::string> lines = test::splitLines(text);
        ASSERT_EQ(2u * kLines, lines.size());
        // The next number due from each thread. Lines of the two threads may interleave in any
        // way, but each thread's own must run 0, 1, 2 up to 999, which shows lost, doubled and
        // reordered lines.
        int next[2] = {0, 0};
        for (const std::string& line : lines)
        {
            boost::smatch m;
            ASSERT_TRUE(boost::regex_match(line, m, whole)) << line;
            // The name appears as category and again in the message, so a line pieced together
            // from both threads shows up here.
            EXPECT_EQ(m[1].str(), m[3].str()) << line;
            int& expected = next[m[1] == "first" ? 0 : 1];
            EXPECT_EQ(expected, std::stoi(m[2].str())) << line;
            ++expected;
        }
    }
}

// With a file the console gets only warnings and worse unless told more.
TEST(Log, ConsoleGetsWarningsOfALoggerWithAFile)
{
    test::TempDir dir;
    Log log(dir.file("quiet.log"));
    test::StreamCapture capture(std::cout);
    log.write(LogLevel::Info, "quiet info");
    log.write(LogLevel::Warning, "loud warning");
    const std::string console = capture.text();
    EXPECT_EQ(std::string::npos, console.find("quiet info"));
    EXPECT_NE(std::string::npos, console.find("loud warning"));
    // The console threshold does not thin out the file, which still gets the Info line.
    EXPECT_NE(std::string::npos, test::readFile(dir.file("quiet.log")).find("quiet info"));
}

TEST(Log, UnopenableFileLeavesConsoleWorking)
{
    test::TempDir dir;
    // The parent folder does not exist, so the file cannot be opened. The constructor must not
    // throw, and the last check shows that the logger does not create the folder and file itself.
    const std::string path = dir.file("missing-folder/app.log");
    Log log(path);
    test::StreamCapture capture(std::cout);
    log.write(LogLevel::Error, "Core", "still here");
    EXPECT_NE(std::string::npos, capture.text().find("  [2]  [Core] still here\n")) << capture.text();
    EXPECT_FALSE(boost::filesystem::exists(path));
}

TEST(Log, ExistingFileIsAppendedTo)
{
    test::TempDir dir;
    const std::string path = dir.file("engine.log");
    test::writeTextFile(path, "earlier line\n");
    {
        // The inner block closes the logger before the file is read back.
        Log log(path);
        test::StreamCapture capture(std::cout);
        log.write("new line");
    }
    const std::vector<std::string> lines = test::splitLines(test::readFile(path));
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("earlier line", lines[0]);
    EXPECT_NE(std::string::npos, lines[1].find("new line"));
}

TEST(Log, SetLogPathMovesLaterLinesToTheNewFile)
{
    test::TempDir dir;
    Log log(dir.file("a.log"));
    test::StreamCapture capture(std::cout);
    log.write("to a");
    log.setLogPath(dir.file("b.log"));
    log.write("to b");
    // One line in each file shows that "to a" stayed where it was written and that "to b" did not
    // go to both.
    EXPECT_EQ(1u, test::splitLines(test::readFile(dir.file("a.log"))).size());
    const std::string b = test::readFile(dir.file("b.log"));
    EXPECT_EQ(1u, test::splitLines(b).size());
    EXPECT_NE(std::string::npos, b.find("to b"));
}

TEST(Log, CreateEmptyIsOneSharedLogger)
{
    const LogPtr first = Log::createEmpty();
    const LogPtr second = Log::createEmpty();
    ASSERT_TRUE(first);
    // Compares addresses, so two separate but equal loggers would fail.
    EXPECT_EQ(first.get(), second.get());
}

} // namespace
} // namespace velquor
