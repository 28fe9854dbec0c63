/*
 * Formats times and durations and compares the text with fixed results. The time tests first set
 * TZ through a ScopedEnv object, which has to outlive every formatting call in the test, because
 * the output depends on the process-wide zone. One test has no fixed answer and instead brackets
 * the current time between two readings of the system clock.
 */
#include "velquor/Utils.h"

#include <chrono>
#include <string>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include "ScopedEnv.h"

namespace
{

using namespace std::chrono_literals;
using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

TEST(LocalTime, PtimeIsReadAsUtcAndShownLocal)
{
    // POSIX zone strings count hours west of Greenwich as positive, so the minus sign puts this
    // zone ahead of UTC and 12:00 comes out as 15:00.
    const velquor::test::ScopedEnv zone("TZ", "XYZ-3"); // UTC+3
    EXPECT_EQ(velquor::formatDateTime(time_from_string("2019-10-03 12:00:00")), "20191003_150000");
    // The fraction is dropped, not rounded: .999 still shows second 00.
    EXPECT_EQ(velquor::formatDateTime(time_from_string("2019-10-03 12:00:00.999"), "%H:%M:%S"), "15:00:00");
    EXPECT_EQ(velquor::formatDateTime(ptime(boost::posix_time::not_a_date_time)), "");
}

TEST(LocalTime, SecondsAndTimePoints)
{
    const velquor::test::ScopedEnv zone("TZ", "UTC0");
    const auto at = [](std::chrono::milliseconds ms) { return std::chrono::system_clock::time_point(ms); };
    // Truncation toward zero matters before 1970: -1500 ms becomes -1 s and shows 23:59:59, where
    // rounding down would give 23:59:58. The value 4102444800 does not fit in a signed 32-bit
    // time.
    const struct
    {
        const char* name;
        std::string actual;
        std::string expected;
    } cases[] = {
        {"epoch", velquor::formatDateTime(0, "%Y-%m-%d %H:%M:%S"), "1970-01-01 00:00:00"},
        {"before 1970", velquor::formatDateTime(-1, "%Y%m%d_%H%M%S"), "19691231_235959"},
        {"after 2038", velquor::formatDateTime(4102444800, "%Y%m%d_%H%M%S"), "21000101_000000"},
        {"format without conversions", velquor::formatDateTime(1570104000, "velquor.log"), "velquor.log"},
        {"time point, default format", velquor::formatDateTime(at(1570104000999ms)), "20191003_120000"},
        {"time point rounds toward zero", velquor::formatDateTime(at(-1500ms), "%H:%M:%S"), "23:59:59"},
        {"ptime after 2038", velquor::formatDateTime(time_from_string("2100-01-01 00:00:00")),
         "21000101_000000"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(LocalTime, NowIsLocalAndKeepsStepWithTheSystemClockAcrossASecondsEdge)
{
    const velquor::test::ScopedEnv zone("TZ", "XYZ-14");
    // The kernel's coarse clock lags system_clock for up to a tick after each second's
    // edge, so keep sampling until "now" itself has moved on to the next second.
    const std::string first = velquor::formatDateTime();
    // The limit is measured on the steady clock, which adjustments of the system time do not move.
    const auto bound = std::chrono::steady_clock::now() + 5s;
    for (;;)
    {
        const std::string before = velquor::formatDateTime(std::chrono::system_clock::now());
        const std::string now = velquor::formatDateTime();
        const std::string after = velquor::formatDateTime(std::chrono::system_clock::now());
        // A second may end between any two of the readings, so the middle one may match either
        // neighbour.
        ASSERT_TRUE(now == before || now == after) << before << " " << now << " " << after;
        if (now != first)
            break;
        ASSERT_LT(std::chrono::steady_clock::now(), bound) << "the time never reached the next second";
    }
}

TEST(FormatDuration, HoursMinutesSeconds)
{
    // Parts that are zero are left out, so 3605s gives 1h5s. Fractions of a second are cut off,
    // hours do not roll over into days, and anything negative or under one second gives an empty
    // string.
    const struct
    {
        std::chrono::nanoseconds duration;
        std::string expected;
    } cases[] = {
        {0s, ""},          {999ms, ""},   {-5s, ""},        {-3725s, ""},    {1h, "1h"},
        {3725s, "1h2m5s"}, {61s, "1m1s"}, {59900ms, "59s"}, {3605s, "1h5s"}, {25h + 1min, "25h1m"},
    };
    for (const auto& c : cases)
    {
        // The rows have no names, so the nanosecond count identifies the failing one.
        SCOPED_TRACE(c.duration.count());
        EXPECT_EQ(velquor::formatDuration(c.duration), c.expected);
    }
}

} // namespace
