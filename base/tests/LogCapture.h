#pragma once

// What the loggers write while a capture lives, for tests that check log
// lines.

#include <memory>
#include <string>
#include <vector>

namespace velquor
{
namespace test
{

struct LogRecord
{
    std::string channel;
    int severity;
    std::string message;
};

// Records what the loggers write while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    std::vector<LogRecord> records() const;
    // Records on the channel at the severity.
    std::vector<std::string> messages(const std::string& channel, int severity) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace test
} // namespace velquor
