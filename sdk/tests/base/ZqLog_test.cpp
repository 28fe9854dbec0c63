/*
 * Sends records through the global log channels and examines what reaches the console or a log
 * file. Before initialisation the error, warning and info channels write to std::cout;
 * Logging::initialize points them at a file in the given folder, while trace records are dropped
 * in both states. Each channel is used through its stream pointer, which is why the fixture saves
 * and restores those pointers around a test. Time stamps are compared with the set of texts
 * possible between two clock readings, as the second may change in the meantime.
 */
#include "velquor/ZqLog.h"

#include <boost/regex.hpp>
#include <ctime>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "LogTestSupport.h"

namespace velquor
{
namespace
{

// Channels are process-wide; each test puts them back as it found them.
class ZqLogTest : public ::testing::Test
{
protected:
    // The order of the indexes must match the initialiser of saved_.
    void TearDown() override
    {
        zq_log_error.stream = saved_[0];
        zq_log_warning.stream = saved_[1];
        zq_log_info.stream = saved_[2];
        zq_log_trace.stream = saved_[3];
    }

    // Filled when the fixture object is constructed, which is before the test body can call
    // Logging::initialize.
    std::ostream* saved_[4] = {zq_log_error.stream, zq_log_warning.stream, zq_log_info.stream,
                               zq_log_trace.stream};
};

// Writes one record in the order header, text, trailer. The std::endl also flushes, so a test can
// read the log file while the channel still has it open.
void writeRecord(const zq_log& channel, const std::string& text)
{
    channel.print_record_header(*channel.stream) << text;
    channel.print_record_trailer(*channel.stream) << std::endl;
}

TEST_F(ZqLogTest, ConsoleChannelsWriteHeaderAndText)
{
    const zq_log* const channels[] = {&zq_log_error, &zq_log_warning, &zq_log_info};
    // The groups are level, time, thread id in hex, and text. The text is compared exactly later,
    // so anything the trailer added would fail the test.
    const boost::regex record(R"(^\[velquor\]\[(\w+)\]\[(\d{8}_\d{6})\]\[([0-9a-f]+)\](.*)\n$)");
    for (const zq_log* channel : channels)
    {
        SCOPED_TRACE(channel->level);
        test::StreamCapture capture(std::cout);
        const std::time_t before = std::time(nullptr);
        writeRecord(*channel, "HttpDownloaderImpl::handleTimeout: system:0");
        const std::time_t after = std::time(nullptr);

        boost::smatch m;
        const std::string text = capture.text();
        ASSERT_TRUE(boost::regex_match(text, m, record)) << text;
        EXPECT_EQ(channel->level, m[1].str());
        EXPECT_EQ(1u, test::timeTexts(before, after, "%Y%m%d_%H%M%S", false).count(m[2].str())) << m[2];
        EXPECT_EQ(test::currentThreadHex(), m[3].str());
        EXPECT_EQ("HttpDownloaderImpl::handleTimeout: system:0", m[4].str());
    }
}

TEST_F(ZqLogTest, HeaderRestoresTheNumberBase)
{
    test::StreamCapture capture(std::cout);
    std::cout << std::oct;
    // The header prints the thread id in hex and must then return to the caller's base: 8 reads as
    // 10 in octal, but as 8 if hex or decimal were left on.
    zq_log_info.print_record_header(std::cout) << 8;
    // std::cout is shared with the tests that follow, so its base is put back.
    std::cout << std::dec;
    const std::string text = capture.text();
    EXPECT_EQ("]10", text.substr(text.size() - 3));
}

TEST_F(ZqLogTest, TraceIsDiscarded)
{
    test::StreamCapture capture(std::cout);
    writeRecord(zq_log_trace, std::string(1 << 20, 'x'));
    EXPECT_EQ("", capture.text());
    EXPECT_TRUE(zq_log_trace.stream->good());
}

TEST_F(ZqLogTest, InitializeMovesRecordsToUtcNamedFile)
{
    test::TempDir dir;
    test::StreamCapture capture(std::cout);
    const std::time_t before = std::time(nullptr);
    Logging::initialize(dir.path().string());
    const std::time_t after = std::time(nullptr);

    writeRecord(zq_log_error, "to file: error");
    writeRecord(zq_log_warning, "to file: warning");
    writeRecord(zq_log_info, "to file: info");
    writeRecord(zq_log_trace, "nowhere");
    // The console stays empty after initialisation, for the trace record as well.
    EXPECT_EQ("", capture.text());

    const std::vector<std::string> names = dir.entries();
    ASSERT_EQ(1u, names.size());
    EXPECT_EQ(1u, test::timeTexts(before, after, "velquor_%Y%m%d_%H-%M-%SUTC.log", true).count(names[0]))
        << names[0];
    const std::vector<std::string> lines = test::splitLines(test::readFile(dir.file(names[0])));
    // Four records were written but three lines are expected, because trace does not go to the
    // file.
    ASSERT_EQ(3u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("[error]"));
    EXPECT_NE(std::string::npos, lines[0].find("]to file: error"));
    EXPECT_NE(std::string::npos, lines[2].find("]to file: info"));
}

TEST_F(ZqLogTest, SecondInitializeSwitchesFiles)
{
    // Two folders are used because file names carry the time only to the second, so two calls in
    // the same second would give the same name.
    test::TempDir first;
    test::TempDir second;
    Logging::initialize(first.path().string());
    writeRecord(zq_log_error, "one");
    Logging::initialize(second.path().string());
    writeRecord(zq_log_error, "two");

    ASSERT_EQ(1u, first.entries().size());
    ASSERT_EQ(1u, second.entries().size());
    const std::string firstText = test::readFile(first.file(first.entries()[0]));
    const std::string secondText = test::readFile(second.file(second.entries()[0]));
    // One line in each file shows that the first gets nothing more after the switch.
    EXPECT_EQ(1u, test::splitLines(firstText).size());
    EXPECT_NE(std::string::npos, firstText.find("]one"));
    EXPECT_EQ(1u, test::splitLines(secondText).size());
    EXPECT_NE(std::string::npos, secondText.find("]two"));
}

TEST_F(ZqLogTest, UnopenableFileSwallowsRecords)
{
    test::TempDir dir;
    test::StreamCapture capture(std::cout);
    // The folder does not exist and is not created. Records are then lost silently: they do not
    // fall back to the console and nothing is thrown.
    Logging::initialize(dir.file("missing"));
    writeRecord(zq_log_error, "lost");
    EXPECT_EQ("", capture.text());
    EXPECT_TRUE(dir.entries().empty());
}

} // namespace
} // namespace velquor
