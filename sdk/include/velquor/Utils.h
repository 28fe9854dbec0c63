#pragma once

// Small text helpers for log lines and file names: shortening text, dates in
// local time and durations.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace boost
{
namespace posix_time
{
class ptime;
} // namespace posix_time
} // namespace boost

namespace velquor
{

// The text shortened for a log line: at most 2 * n bytes are looked at, runs
// of white space collapse to their first character, and a result longer than
// n bytes is cut to n bytes followed by " ... ".
std::string trim(std::string text, std::size_t n);

// Seconds since 1970-01-01 00:00 UTC written in local time with a strftime
// format; empty when the instant has no local calendar time.
std::string formatDateTime(std::int64_t seconds, const std::string& format);
std::string formatDateTime(std::chrono::system_clock::time_point timePoint, const std::string& format);
std::string formatDateTime(std::chrono::system_clock::time_point timePoint);
// The ptime is taken as UTC and shown in local time.
std::string formatDateTime(const boost::posix_time::ptime& time, const std::string& format);
std::string formatDateTime(const boost::posix_time::ptime& time);
// The current local time as "%Y%m%d_%H%M%S".
std::string formatDateTime();

// Whole hours, minutes and seconds as in "1h2m5s"; zero parts are left out,
// so anything below one second, or negative, gives an empty string.
std::string formatDuration(std::chrono::nanoseconds duration);

} // namespace velquor
