#pragma once

// Counts of an account's labelled events over local calendar periods. Local
// and UTC times convert with one offset read once per process.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class EventServices;

// A half-open range [begin, end) of UTC seconds: two seconds, or a local day,
// week, month or year that steps to its neighbours.
class StatRange
{
public:
    struct Impl;

    explicit StatRange(const boost::shared_ptr<Impl>& impl);

    long begin() const;
    long end() const;
    boost::posix_time::ptime beginLocal() const;
    boost::posix_time::ptime endLocal() const;
    long duration() const;
    StatRange next() const;
    StatRange previous() const;
    StatRange extend(unsigned seconds) const;
    bool extended() const;
    StatRange leftEar() const;
    StatRange rightEar() const;
    bool covers(long t) const;
    bool covers(const StatRange& r) const;
    bool covers(boost::gregorian::date d) const;
    bool covers(boost::posix_time::ptime t) const;
    bool overlapsWith(const StatRange& r) const;
    StatRange overlap(const StatRange& r) const;
    bool lessThen(const StatRange& r) const;
    bool equalTo(const StatRange& r) const;

    // The local-minus-UTC offset, taken once.
    static boost::posix_time::time_duration utcDelta();

private:
    boost::shared_ptr<Impl> impl_;
};

class StatRangeBuilder
{
public:
    typedef boost::gregorian::date Date;
    typedef boost::posix_time::ptime Time;
    typedef long UTCTime;

    // The periods around the local day of `now`, the current second unless
    // given.
    static StatRange today(UTCTime now = std::time(nullptr));
    static StatRange yesterday(UTCTime now = std::time(nullptr));
    static StatRange thisWeek(UTCTime now = std::time(nullptr));
    static StatRange previousWeek(UTCTime now = std::time(nullptr));
    static StatRange thisMonth(UTCTime now = std::time(nullptr));
    static StatRange previousMonth(UTCTime now = std::time(nullptr));
    static StatRange thisYear(UTCTime now = std::time(nullptr));
    static StatRange previousYear(UTCTime now = std::time(nullptr));
    // The n whole days before today.
    static StatRange lastNDays(long n, UTCTime now = std::time(nullptr));
    static StatRange dayBefore(Date d);
    static StatRange weekBefore(Date d);
    static StatRange monthBefore(Date d);
    static StatRange yearBefore(Date d);
    // Throw "invalid range" when b precedes a.
    static StatRange custom(Date a, Date b);
    static StatRange custom(Time a, Time b);
    static StatRange custom(UTCTime a, UTCTime b);
    static StatRange null();

    // The local date of `now`.
    static Date localToday(UTCTime now = std::time(nullptr));
    // The locale's first day of the week, 1 = Sunday to 7 = Saturday.
    static int firstDayOfWeek();
};

class StatSlice;

class SliceIterator
{
public:
    typedef std::pair<boost::posix_time::ptime, unsigned> Group;
    struct Impl;

    SliceIterator();
    explicit SliceIterator(std::unique_ptr<Impl> impl);
    SliceIterator(const SliceIterator& other);
    SliceIterator(SliceIterator&& other) noexcept;
    SliceIterator& operator=(const SliceIterator& other);
    SliceIterator& operator=(SliceIterator&& other) noexcept;
    ~SliceIterator();

    void swap(SliceIterator& other) noexcept;
    const Group& operator*() const;
    const Group* operator->() const;
    SliceIterator& operator++();
    SliceIterator operator++(int);
    SliceIterator& operator--();
    SliceIterator operator--(int);
    bool equal(const SliceIterator& other) const;

private:
    std::unique_ptr<Impl> impl_;
};

// One label's counts over a range, cut into groups.
class StatSlice
{
public:
    enum Grouping : unsigned
    {
        ByDay = 0,
        ByWeek = 1,
        ByMonth = 2,
        ByStep = 3
    };
    struct Impl;

    explicit StatSlice(const boost::shared_ptr<Impl>& impl);

    StatRange range() const;
    void range(const StatRange& r);
    Grouping grouping(unsigned* step) const;
    void grouping(Grouping g, unsigned step);
    void reset(const StatRange& r, Grouping g, unsigned step);
    StatRange available() const;
    SliceIterator begin() const;
    SliceIterator end() const;
    unsigned min() const;
    unsigned max() const;
    void extents(unsigned& min, unsigned& max) const;
    unsigned sum() const;
    double average() const;
    // Events from second 0 up to and including the range's begin.
    unsigned lowWatermark() const;

private:
    boost::shared_ptr<Impl> impl_;
};

class Stats
{
public:
    enum Label : unsigned
    {
        ActionLike = 1,
        ActionRelationship = 2,
        ActionComment = 4,
        InstagramLike = 8,
        InstagramFollow = 16,
        InstagramUnfollow = 32,
        InstagramComment = 64,
        ActionFollow = 128,
        ActionUnfollow = 256,
        ActionBlock = 512,
        ActionUnblock = 1024
    };

    Stats(const boost::shared_ptr<EventServices>& services, const boost::shared_ptr<Account>& account,
          const boost::function<void()>& onUpdated);

    // The label text; throws "stat: invalid label".
    static std::string labelText(unsigned label);

    std::int64_t countInterval(const std::string& label, long from, long to) const;
    std::int64_t countInterval(const std::string& label, std::chrono::nanoseconds d) const;
    std::int64_t countHour(const std::string& label) const;
    std::int64_t countInterval(Label label, long from, long to) const;
    std::int64_t countInterval(Label label, std::chrono::nanoseconds d) const;
    std::int64_t countHour(Label label) const;
    std::int64_t countThisDay(Label label) const;
    StatSlice slice(Label label) const;
    std::time_t getMinTimestamp(unsigned metrics) const;

private:
    boost::weak_ptr<EventServices> services;
    boost::weak_ptr<Account> account;
};

} // namespace instagramcommunity
} // namespace velquor
