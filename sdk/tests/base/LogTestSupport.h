#pragma once

// Helpers shared by the error, file and logger tests.

#include <ctime>
#include <ios>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace velquor
{
namespace test
{

// A fresh folder under the system temp dir, removed with its contents.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const boost::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Names of the entries directly inside the folder.
    std::vector<std::string> entries() const;

private:
    boost::filesystem::path path_;
};

// Sends everything written to `stream` into a string until destroyed.
class StreamCapture
{
public:
    explicit StreamCapture(std::ostream& stream);
    ~StreamCapture();
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    std::string text() const { return buffer_.str(); }

private:
    std::ostream& stream_;
    std::streambuf* previous_;
    std::stringstream buffer_;
};

std::string readFile(const std::string& path);
void writeTextFile(const std::string& path, const std::string& text);
std::vector<std::string> splitLines(const std::string& text);

// The calling thread's kernel id as the loggers write it.
std::string currentThreadHex();

// Every text `format` gives for the seconds from `first` to `last`, in UTC or
// in local time, so that a time read from a line can be checked against a
// window instead of a single second.
std::set<std::string> timeTexts(std::time_t first, std::time_t last, const char* format, bool utc);

} // namespace test
} // namespace velquor
