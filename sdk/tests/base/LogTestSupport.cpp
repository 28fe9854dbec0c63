/*
 * Gives the logger tests scratch folders, stream capture, small file helpers and the texts a
 * timestamp may have. A test typically takes its log path from a TempDir, writes while a
 * StreamCapture holds the stream's buffer, then reads the file back and checks times against
 * timeTexts. Linking this code in also registers an environment that pins TZ before the first test
 * runs.
 */
#include "LogTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <iostream>

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

namespace velquor
{
namespace test
{

namespace
{

// Every test of this program sees India's zone (+05:30, no daylight saving),
// so local time and UTC never coincide and the half hour shows in offsets.
class PinnedTimeZone : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ::setenv("TZ", "Asia/Kolkata", 1);
        ::tzset();
    }
};

// Registered during static initialisation, before RUN_ALL_TESTS; GoogleTest takes ownership and
// deletes the environment itself.
const auto* const pinnedTimeZone = ::testing::AddGlobalTestEnvironment(new PinnedTimeZone);

} // namespace

TempDir::TempDir()
    : path_(boost::filesystem::temp_directory_path() /
            boost::filesystem::unique_path("velquor-logs-%%%%-%%%%-%%%%"))
{
    boost::filesystem::create_directory(path_);
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    boost::system::error_code ignored;
    boost::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries() const
{
    std::vector<std::string> names;
    for (const auto& entry : boost::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    return names;
}

StreamCapture::StreamCapture(std::ostream& stream) : stream_(stream), previous_(nullptr)
{
    previous_ = stream_.rdbuf(buffer_.rdbuf());
}

StreamCapture::~StreamCapture()
{
    // Runs before buffer_ is destroyed, so the stream is not left pointing at a dead buffer.
    // Nested captures of one stream must end in reverse order.
    stream_.rdbuf(previous_);
}

// A missing file and an empty one both give an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeTextFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A closing line feed adds no empty last entry: "a\nb\n" gives two lines.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string currentThreadHex()
{
    std::ostringstream text;
    text << std::hex << ::syscall(SYS_gettid);
    return text.str();
}

std::set<std::string> timeTexts(std::time_t first, std::time_t last, const char* format, bool utc)
{
    std::set<std::string> texts;
    for (std::time_t t = first; t <= last; ++t)
    {
        std::tm fields{};
        if (utc)
            ::gmtime_r(&t, &fields);
        else
            ::localtime_r(&t, &fields);
        char text[64];
        std::strftime(text, sizeof text, format, &fields);
        texts.insert(text);
    }
    return texts;
}

} // namespace test
} // namespace velquor
