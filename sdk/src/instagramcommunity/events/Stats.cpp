/*
 * Counts recorded events over stretches of time and breaks those counts into groups. StatRange is
 * a half-open interval of UTC seconds, fixed by two numbers or by a local calendar period, and
 * StatRangeBuilder makes such ranges from local dates. Stats holds weak references to the engine
 * and the account and asks the engine's event store for counts; slice() hands out a StatSlice
 * bound to one label. A StatSlice cuts its range into pieces, queries one count for each piece on
 * first use and caches the result, and SliceIterator walks that cache. Changing the range or
 * grouping drops the cache.
 */
#include <velquor/instagramcommunity/events/Stats.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/locale/date_time.hpp>
#include <boost/locale/generator.hpp>
#include <boost/make_shared.hpp>
#include <boost/optional/optional.hpp>
#include <boost/throw_exception.hpp>

#include <velquor/instagramcommunity/common/EventServices.h>
#include <velquor/instagramcommunity/db/EventLabels.h>
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>

#include "events/details/EventTime.h"

namespace velquor
{
namespace instagramcommunity
{

namespace bg = boost::gregorian;
namespace pt = boost::posix_time;

namespace
{

// The owning engine's statistics clock; without an engine nothing is
// counted, so any second does.
long statsNowOf(const boost::weak_ptr<EventServices>& services)
{
    // The lock also keeps the engine alive until statsNow() has returned.
    const boost::shared_ptr<EventServices> owner = services.lock();
    return owner ? owner->statsNow() : static_cast<long>(std::time(nullptr));
}

const pt::ptime epoch(bg::date(1970, 1, 1));

// Reads a wall-clock time as local and returns UTC seconds. utcDelta() is UTC minus local, so two
// hours east of UTC it is -2 h, and local 12:00 becomes 10:00 UTC.
long toUtc(pt::ptime local)
{
    return static_cast<long>((local + StatRange::utcDelta() - epoch).total_seconds());
}

// The inverse of toUtc(): both use the same cached delta, so a value taken there and back comes
// out unchanged.
pt::ptime toLocal(long utc)
{
    return epoch + pt::seconds(utc) - StatRange::utcDelta();
}

enum Kind
{
    Custom,
    Days,
    Weeks,
    Months,
    Years
};

} // namespace

// Bounds of a range in one of two forms: Custom uses customBegin and customEnd, while the other
// kinds use start and step. It is handed to StatRange through a shared_ptr and the bounds are
// cached, so set its fields before wrapping it and copy it to change one later, as extend() does.
struct StatRange::Impl
{
    // Seconds of extra margin on each side; 0 means none. It does not move begin() or end() and
    // only shows through leftEar() and rightEar().
    unsigned extension = 0;
    Kind kind = Custom;
    long customBegin = 0, customEnd = 0;
    bg::date start;
    int step = 1;
    // Filled by the first begin() or end() call, hence mutable. A copied Impl carries them along,
    // which holds only while the copy keeps the same bounds.
    mutable boost::optional<long> cachedBegin, cachedEnd;

    static boost::shared_ptr<Impl> custom(long b, long e)
    {
        auto impl = boost::make_shared<Impl>();
        impl->customBegin = b;
        impl->customEnd = e;
        return impl;
    }
    static boost::shared_ptr<Impl> period(Kind kind, bg::date start)
    {
        auto impl = boost::make_shared<Impl>();
        impl->kind = kind;
        impl->start = start;
        return impl;
    }

    // The start date moved by n steps.
    bg::date shifted(int n) const
    {
        switch (kind)
        {
        case Days:
            return start + bg::days(n * step);
        case Weeks:
            return start + bg::days(7 * n * step);
        case Months:
            return start + bg::months(n * step);
        default:
            // Years land here as twelve months each. Custom must not reach this switch, because
            // its start is never set; callers test for Custom first.
            return start + bg::months(12 * n * step);
        }
    }
};

StatRange::StatRange(const boost::shared_ptr<Impl>& impl) : impl_(impl) {}

// UTC minus local time, found by breaking one instant down both ways and subtracting. It is
// measured on the first call and then reused for the whole run.
pt::time_duration StatRange::utcDelta()
{
    static const pt::time_duration delta = []
    {
        const std::time_t t = std::time(nullptr);
        std::tm utc{}, local{};
        gmtime_r(&t, &utc);
        localtime_r(&t, &local);
        return pt::ptime_from_tm(utc) - pt::ptime_from_tm(local);
    }();
    return delta;
}

// For a calendar period this is local midnight of the start date, converted to UTC seconds.
long StatRange::begin() const
{
    if (!impl_->cachedBegin)
        impl_->cachedBegin = impl_->kind == Custom ? impl_->customBegin : toUtc(pt::ptime(impl_->start));
    return *impl_->cachedBegin;
}

// The first second after the range. A calendar period ends where the next one starts, so
// neighbouring periods meet without a gap or a shared second.
long StatRange::end() const
{
    if (!impl_->cachedEnd)
        impl_->cachedEnd = impl_->kind == Custom ? impl_->customEnd : toUtc(pt::ptime(impl_->shifted(1)));
    return *impl_->cachedEnd;
}

pt::ptime StatRange::beginLocal() const
{
    return toLocal(begin());
}

pt::ptime StatRange::endLocal() const
{
    return toLocal(end());
}

long StatRange::duration() const
{
    return end() - begin();
}

// The range that follows directly, with the same step and extension. A calendar period moves by
// its own unit, so a month is followed by a whole month whatever its length. A custom range keeps
// its length: 100 to 160 is followed by 160 to 2 * 160 - 100 = 220.
StatRange StatRange::next() const
{
    boost::shared_ptr<Impl> impl = impl_->kind == Custom ? Impl::custom(end(), 2 * end() - begin())
                                                         : Impl::period(impl_->kind, impl_->shifted(1));
    impl->step = impl_->step;
    impl->extension = impl_->extension;
    return StatRange(impl);
}

// Mirror of next(): a custom range 100 to 160 is preceded by 2 * 100 - 160 = 40 to 100.
StatRange StatRange::previous() const
{
    boost::shared_ptr<Impl> impl = impl_->kind == Custom ? Impl::custom(2 * begin() - end(), begin())
                                                         : Impl::period(impl_->kind, impl_->shifted(-1));
    impl->step = impl_->step;
    impl->extension = impl_->extension;
    return StatRange(impl);
}

// Works on a copy, so this range stays as it was. The new margin replaces an earlier one and is
// not added to it.
StatRange StatRange::extend(unsigned seconds) const
{
    auto impl = boost::make_shared<Impl>(*impl_);
    impl->extension = seconds;
    return StatRange(impl);
}

bool StatRange::extended() const
{
    return impl_->extension != 0;
}

// The margin just before the range: 100 to 160 extended by 10 gives 90 to 100 here and 160 to 170
// from rightEar(). Without an extension both return the empty null range.
StatRange StatRange::leftEar() const
{
    return extended() ? StatRange(Impl::custom(begin() - static_cast<long>(impl_->extension), begin()))
                      : StatRangeBuilder::null();
}

StatRange StatRange::rightEar() const
{
    return extended() ? StatRange(Impl::custom(end(), end() + static_cast<long>(impl_->extension)))
                      : StatRangeBuilder::null();
}

// The end second is outside, so a boundary between two adjoining ranges belongs to the later one.
bool StatRange::covers(long t) const
{
    return begin() <= t && t < end();
}

bool StatRange::covers(const StatRange& r) const
{
    // Tests the last second inside r, not its end, so that 0 to 100 covers 50 to 100: the seconds
    // checked are 50 and 99.
    return covers(r.begin()) && covers(r.end() - 1);
}

// True only if the whole local day lies inside the range, from midnight to midnight.
bool StatRange::covers(bg::date d) const
{
    return covers(StatRange(Impl::period(Days, d)));
}

bool StatRange::covers(pt::ptime t) const
{
    return covers(toUtc(t));
}

bool StatRange::overlapsWith(const StatRange& r) const
{
    // Two ranges overlap when one of them begins inside the other. Ranges that only touch do not:
    // 0 to 10 and 10 to 20 give false.
    return covers(r.begin()) || r.covers(begin());
}

// 0 to 10 and 5 to 20 share 5 to 10. Ranges that only touch give an empty range at the common
// second, and ranges with a gap between them give the null range. The result is a custom range
// without extension, whatever the inputs were.
StatRange StatRange::overlap(const StatRange& r) const
{
    const long b = std::max(begin(), r.begin());
    const long e = std::min(end(), r.end());
    return e < b ? StatRangeBuilder::null() : StatRange(Impl::custom(b, e));
}

// Orders by begin alone, so two ranges of different length with the same begin are neither less
// nor greater.
bool StatRange::lessThen(const StatRange& r) const
{
    return begin() < r.begin();
}

// Compares bounds only: a calendar day equals a custom range with the same two seconds, and
// extensions are ignored.
bool StatRange::equalTo(const StatRange& r) const
{
    return begin() == r.begin() && end() == r.end();
}

// --- StatRangeBuilder ---------------------------------------------------------

StatRangeBuilder::Date StatRangeBuilder::localToday(UTCTime now)
{
    const std::time_t t = now;
    std::tm local{};
    localtime_r(&t, &local);
    return bg::date_from_tm(local);
}

// Takes the first weekday from the system's default locale, with 1 for Sunday. The locale is built
// once, so a later change of the setting is not picked up.
int StatRangeBuilder::firstDayOfWeek()
{
    static const int first = []
    {
        boost::locale::generator generator;
        const std::locale locale = generator("");
        return boost::locale::calendar(locale).first_day_of_week();
    }();
    return first;
}

StatRange StatRangeBuilder::today(UTCTime now)
{
    return StatRange(StatRange::Impl::period(Days, localToday(now)));
}

StatRange StatRangeBuilder::yesterday(UTCTime now)
{
    return dayBefore(localToday(now));
}

StatRange StatRangeBuilder::thisWeek(UTCTime now)
{
    // weekBefore() returns the week before the one holding today, so one step forward lands on the
    // current week. thisMonth() and thisYear() work the same way.
    return weekBefore(localToday(now)).next();
}

StatRange StatRangeBuilder::previousWeek(UTCTime now)
{
    return weekBefore(localToday(now));
}

StatRange StatRangeBuilder::thisMonth(UTCTime now)
{
    return monthBefore(localToday(now)).next();
}

StatRange StatRangeBuilder::previousMonth(UTCTime now)
{
    return monthBefore(localToday(now));
}

StatRange StatRangeBuilder::thisYear(UTCTime now)
{
    return yearBefore(localToday(now)).next();
}

StatRange StatRangeBuilder::previousYear(UTCTime now)
{
    return yearBefore(localToday(now));
}

// The n full days that end at today's midnight, with today left out: n = 7 on the 15th runs from
// the 8th up to, but not including, the 15th. Zero gives an empty range, and a negative n throws
// in custom().
StatRange StatRangeBuilder::lastNDays(long n, UTCTime now)
{
    const pt::ptime midnight(localToday(now));
    return custom(Time(midnight - bg::days(n)), Time(midnight));
}

StatRange StatRangeBuilder::dayBefore(Date d)
{
    return StatRange(StatRange::Impl::period(Days, d - bg::days(1)));
}

// The full week before the one that contains d. It walks back at most six days to the first
// weekday, then takes one week off: with weeks starting on Monday, Wednesday the 15th goes back to
// Monday the 13th, and the result starts on the 6th.
StatRange StatRangeBuilder::weekBefore(Date d)
{
    // 1 = Sunday in the locale's numbering, 0 = Sunday in the calendar's.
    const bg::greg_weekday first(static_cast<unsigned short>(firstDayOfWeek() - 1));
    while (d.day_of_week() != first)
        d -= bg::days(1);
    return StatRange(StatRange::Impl::period(Weeks, d)).previous();
}

StatRange StatRangeBuilder::monthBefore(Date d)
{
    // Starting from day 1 keeps month arithmetic exact, as Boost moves a month's last day to the
    // last day of the target month.
    return StatRange(StatRange::Impl::period(Months, Date(d.year(), d.month(), 1))).previous();
}

StatRange StatRangeBuilder::yearBefore(Date d)
{
    return StatRange(StatRange::Impl::period(Years, Date(d.year(), 1, 1))).previous();
}

// Both dates are included, hence the extra day on b; a equal to b gives one whole day. The result
// is a custom range, so next() moves it by its length in seconds and not by calendar units.
StatRange StatRangeBuilder::custom(Date a, Date b)
{
    if (b < a)
        BOOST_THROW_EXCEPTION(std::runtime_error("invalid range"));
    return custom(Time(a), Time(b + bg::days(1)));
}

StatRange StatRangeBuilder::custom(Time a, Time b)
{
    if (b < a)
        BOOST_THROW_EXCEPTION(std::runtime_error("invalid range"));
    return StatRange(StatRange::Impl::custom(toUtc(a), toUtc(b)));
}

StatRange StatRangeBuilder::custom(UTCTime a, UTCTime b)
{
    if (b < a)
        BOOST_THROW_EXCEPTION(std::runtime_error("invalid range"));
    return StatRange(StatRange::Impl::custom(a, b));
}

// An empty range at second 0. It covers no second, because no t satisfies both 0 <= t and t < 0.
StatRange StatRangeBuilder::null()
{
    return StatRange(StatRange::Impl::custom(0, 0));
}

// --- StatSlice ----------------------------------------------------------------

struct StatSlice::Impl
{
    StatRange range = StatRangeBuilder::null();
    Grouping grouping = ByDay;
    unsigned step = 0;
    boost::weak_ptr<EventServices> services;
    boost::weak_ptr<Account> account;
    std::string label;
    // The span the label's events covered when the slice was made. clear() leaves it alone, since
    // it does not depend on the chosen range.
    StatRange availableRange = StatRangeBuilder::null();
    boost::optional<std::vector<SliceIterator::Group>> data;
    boost::optional<std::pair<unsigned, unsigned>> extents;
    boost::optional<unsigned> total;
    boost::optional<unsigned> lowWatermark;

    void clear()
    {
        data.reset();
        extents.reset();
        total.reset();
        lowWatermark.reset();
    }

    // Steps p forward through its next() periods and stores the part of each that lies in range. p
    // must not begin after range, otherwise the first seconds would be lost. Grouping noon on the
    // 10th to noon on the 12th by day gives three pieces: half of the 10th, the whole 11th and
    // half of the 12th.
    static void split(const StatRange& range, StatRange p, std::vector<StatRange>& pieces)
    {
        if (range.begin() < p.begin())
            BOOST_THROW_EXCEPTION(std::logic_error("stat: invalid range"));
        while (!p.overlapsWith(range))
            p = p.next();
        while (p.overlapsWith(range))
        {
            pieces.push_back(range.overlap(p));
            p = p.next();
        }
    }

    // Pieces come out in time order, with the left ear first and the right ear last. An empty
    // range yields no inner pieces, but its ears are still added if it is extended.
    std::vector<StatRange> split() const
    {
        std::vector<StatRange> pieces;
        if (range.extended())
            pieces.push_back(range.leftEar());
        if (range.begin() != range.end())
        {
            const bg::date first = range.beginLocal().date();
            switch (grouping)
            {
            case ByDay:
                // Starting one period early meets split()'s precondition whatever the time of day
                // at which the range begins; periods that do not touch the range are skipped
                // there.
                split(range, StatRangeBuilder::dayBefore(first), pieces);
                break;
            case ByWeek:
                split(range, StatRangeBuilder::weekBefore(first), pieces);
                break;
            case ByMonth:
                split(range, StatRangeBuilder::monthBefore(first), pieces);
                break;
            case ByStep:
                // Steps count from the range's own start, not from a calendar boundary. A range of
                // 100 to 250 with step 60 gives 100 to 160, 160 to 220 and a shorter 220 to 250.
                split(range, StatRangeBuilder::custom(range.begin(), range.begin() + static_cast<long>(step)),
                      pieces);
                break;
            default:
                BOOST_THROW_EXCEPTION(std::runtime_error("invalid grouping"));
            }
        }
        if (range.extended())
            pieces.push_back(range.rightEar());
        return pieces;
    }

    // Runs the queries once and keeps the groups, each a piece's local start time with its count.
    // If the engine or the account is gone, the empty list is cached as well and stays until
    // clear().
    const std::vector<SliceIterator::Group>& load()
    {
        if (data)
            return *data;
        std::vector<SliceIterator::Group> groups;
        const boost::shared_ptr<EventServices> owner = services.lock();
        const boost::shared_ptr<Account> holder = account.lock();
        if (owner && holder)
        {
            LabeledTimingEvents& events = owner->events(holder);
            // Half-open groups: a second on a boundary counts in one group only.
            for (const StatRange& piece : split())
                groups.emplace_back(piece.beginLocal(), static_cast<unsigned>(events.count(
                                                            label, piece.begin(), piece.end() - 1)));
        }
        data = std::move(groups);
        return *data;
    }

    // Adds up all groups, so the ears of an extended range are included here and also in min(),
    // max() and average().
    unsigned sum()
    {
        if (!total)
        {
            unsigned all = 0;
            for (const auto& group : load())
                all += group.second;
            total = all;
        }
        return *total;
    }

    // Smallest and largest group count as a pair; both are 0 when there are no groups.
    const std::pair<unsigned, unsigned>& loadExtents()
    {
        if (!extents)
        {
            const auto& groups = load();
            std::pair<unsigned, unsigned> found(0, 0);
            if (!groups.empty())
            {
                const auto less = [](const SliceIterator::Group& a, const SliceIterator::Group& b)
                { return a.second < b.second; };
                found.first = std::min_element(groups.begin(), groups.end(), less)->second;
                found.second = std::max_element(groups.begin(), groups.end(), less)->second;
            }
            extents = found;
        }
        return *extents;
    }
};

// A position in the slice's cached groups. The shared_ptr keeps the slice's state alive after the
// StatSlice itself is gone.
struct SliceIterator::Impl
{
    boost::shared_ptr<StatSlice::Impl> slice;
    std::size_t position = 0;
};

StatSlice::StatSlice(const boost::shared_ptr<Impl>& impl) : impl_(impl) {}

StatRange StatSlice::range() const
{
    return impl_->range;
}

void StatSlice::range(const StatRange& r)
{
    impl_->range = r;
    impl_->clear();
}

// step may be null when the caller wants only the grouping.
StatSlice::Grouping StatSlice::grouping(unsigned* step) const
{
    if (step)
        *step = impl_->step;
    return impl_->grouping;
}

void StatSlice::grouping(Grouping g, unsigned step)
{
    impl_->grouping = g;
    // For other groupings the argument is ignored and the earlier step stays stored.
    if (g == ByStep)
        impl_->step = step;
    impl_->clear();
}

void StatSlice::reset(const StatRange& r, Grouping g, unsigned step)
{
    impl_->range = r;
    // grouping() also clears the caches, which is why range can be assigned directly above.
    grouping(g, step);
}

StatRange StatSlice::available() const
{
    return impl_->availableRange;
}

SliceIterator StatSlice::begin() const
{
    // Loads the groups first, because dereferencing an iterator reads the cache without checking
    // that it is filled.
    impl_->load();
    std::unique_ptr<SliceIterator::Impl> it(new SliceIterator::Impl{impl_, 0});
    return SliceIterator(std::move(it));
}

SliceIterator StatSlice::end() const
{
    const std::size_t size = impl_->load().size();
    std::unique_ptr<SliceIterator::Impl> it(new SliceIterator::Impl{impl_, size});
    return SliceIterator(std::move(it));
}

unsigned StatSlice::min() const
{
    return impl_->loadExtents().first;
}

unsigned StatSlice::max() const
{
    return impl_->loadExtents().second;
}

void StatSlice::extents(unsigned& min, unsigned& max) const
{
    min = impl_->loadExtents().first;
    max = impl_->loadExtents().second;
}

unsigned StatSlice::sum() const
{
    return impl_->sum();
}

double StatSlice::average() const
{
    const double total = impl_->sum();
    return total / static_cast<double>(impl_->load().size());
}

unsigned StatSlice::lowWatermark() const
{
    if (!impl_->lowWatermark)
    {
        const boost::shared_ptr<EventServices> owner = impl_->services.lock();
        const boost::shared_ptr<Account> holder = impl_->account.lock();
        impl_->lowWatermark =
            owner && holder
                ? static_cast<unsigned>(owner->events(holder).count(impl_->label, 0, impl_->range.begin()))
                : 0u;
    }
    return *impl_->lowWatermark;
}

// --- SliceIterator ------------------------------------------------------------

SliceIterator::SliceIterator() : impl_(new Impl) {}

SliceIterator::SliceIterator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Clones the position but shares the slice, so the copy moves independently. The source must not
// have been moved from, as its impl_ is then null.
SliceIterator::SliceIterator(const SliceIterator& other) : impl_(new Impl(*other.impl_)) {}

SliceIterator::SliceIterator(SliceIterator&& other) noexcept : impl_(std::move(other.impl_)) {}

SliceIterator& SliceIterator::operator=(const SliceIterator& other)
{
    if (this != &other)
        impl_.reset(new Impl(*other.impl_));
    return *this;
}

SliceIterator& SliceIterator::operator=(SliceIterator&& other) noexcept
{
    impl_ = std::move(other.impl_);
    return *this;
}

SliceIterator::~SliceIterator() = default;

void SliceIterator::swap(SliceIterator& other) noexcept
{
    impl_.swap(other.impl_);
}

// The reference points into the slice's cache. After a new range or grouping the cache is empty
// until it is loaded again, so take new iterators from begin() and end().
const SliceIterator::Group& SliceIterator::operator*() const
{
    return (*impl_->slice->data)[impl_->position];
}

const SliceIterator::Group* SliceIterator::operator->() const
{
    return &**this;
}

SliceIterator& SliceIterator::operator++()
{
    ++impl_->position;
    return *this;
}

SliceIterator SliceIterator::operator++(int)
{
    SliceIterator old(*this);
    ++*this;
    return old;
}

SliceIterator& SliceIterator::operator--()
{
    --impl_->position;
    return *this;
}

SliceIterator SliceIterator::operator--(int)
{
    SliceIterator old(*this);
    --*this;
    return old;
}

bool SliceIterator::equal(const SliceIterator& other) const
{
    // Compares the shared state by identity: iterators from two separately created slices differ
    // even if their counts agree.
    return impl_->slice == other.impl_->slice && impl_->position == other.impl_->position;
}

// --- Stats --------------------------------------------------------------------

Stats::Stats(const boost::shared_ptr<EventServices>& services, const boost::shared_ptr<Account>& account,
             const boost::function<void()>& onUpdated)
    : services(services), account(account)
{
    // In this body services and account mean the shared_ptr parameters, not the members of the
    // same name. The watch is set only if there is both a callback and an engine.
    if (onUpdated && services)
        services->watchActivity(account, onUpdated);
}

// Maps one label value to its key in the event store. The parameter is unsigned so that
// getMinTimestamp() can pass single bits; a combination of labels throws.
std::string Stats::labelText(unsigned label)
{
    switch (label)
    {
    case ActionLike:
        return "action.like";
    case ActionRelationship:
        return "action.relationship";
    case ActionComment:
        return "action.comment";
    case InstagramLike:
        return "instagram.like";
    case InstagramFollow:
        return "instagram.follow";
    case InstagramUnfollow:
        return "instagram.unfollow";
    case InstagramComment:
        return "instagram.comment";
    case ActionFollow:
        return "action.follow";
    case ActionUnfollow:
        return "action.unfollow";
    case ActionBlock:
        return "action.block";
    case ActionUnblock:
        return "action.unblock";
    default:
        BOOST_THROW_EXCEPTION(std::runtime_error("stat: invalid label"));
    }
}

// Returns 0, without an error, once the engine or the account is gone; slice() and
// getMinTimestamp() throw in that case.
std::int64_t Stats::countInterval(const std::string& label, long from, long to) const
{
    const boost::shared_ptr<EventServices> owner = services.lock();
    const boost::shared_ptr<Account> holder = account.lock();
    return owner && holder ? owner->events(holder).count(label, from, to) : 0;
}

std::int64_t Stats::countInterval(const std::string& label, std::chrono::nanoseconds d) const
{
    // The clock is read once, so both ends refer to the same now. With now at 10000, one hour asks
    // for 6400 to 10000; a fraction is cut off, so 1.5 s before 100 is 98.
    const long to = statsNowOf(services);
    return countInterval(label, details::secondsBefore(to, d), to);
}

std::int64_t Stats::countHour(const std::string& label) const
{
    return countInterval(label, std::chrono::seconds(3600));
}

std::int64_t Stats::countInterval(Label label, long from, long to) const
{
    return countInterval(labelText(label), from, to);
}

std::int64_t Stats::countInterval(Label label, std::chrono::nanoseconds d) const
{
    return countInterval(labelText(label), d);
}

std::int64_t Stats::countHour(Label label) const
{
    return countHour(labelText(label));
}

std::int64_t Stats::countThisDay(Label label) const
{
    const long t = statsNowOf(services);
    return countInterval(labelText(label), startOfDay(t), t);
}

StatSlice Stats::slice(Label label) const
{
    const boost::shared_ptr<EventServices> owner = services.lock();
    const boost::shared_ptr<Account> holder = account.lock();
    if (!owner || !holder)
        BOOST_THROW_EXCEPTION(std::runtime_error("stats: owner is dead"));
    auto impl = boost::make_shared<StatSlice::Impl>();
    impl->services = owner;
    impl->account = holder;
    impl->label = labelText(label);
    // These bounds describe an empty span: if available() leaves them as they are, custom(0, -1 +
    // 1) is empty. Otherwise the + 1 turns the last event's second into an exclusive end.
    long from = 0, to = -1;
    owner->events(holder).available(impl->label, from, to);
    impl->availableRange = StatRangeBuilder::custom(from, to + 1);
    return StatSlice(impl);
}

// Earliest event time among the labels whose bits are set in metrics; 5, for example, asks for the
// labels 1 and 4. The accepted values 1 to 2047 guarantee at least one valid bit, so smallest is
// always replaced by a real time.
std::time_t Stats::getMinTimestamp(unsigned metrics) const
{
    const boost::shared_ptr<EventServices> owner = services.lock();
    const boost::shared_ptr<Account> holder = account.lock();
    if (!owner || !holder)
        BOOST_THROW_EXCEPTION(std::runtime_error("stats: owner is dead"));
    if (metrics < 1 || metrics >= 2048)
        BOOST_THROW_EXCEPTION(std::invalid_argument("stats: metrics"));
    const long t = owner->statsNow();
    long smallest = std::numeric_limits<long>::max();
    for (unsigned bit = 1; bit < 2048; bit <<= 1)
    {
        if (!(metrics & bit))
            continue;
        // Defaults for a label without events: it then counts as starting now and cannot pull the
        // minimum below a real earlier event.
        long from = t, to = t + 1;
        owner->events(holder).available(labelText(bit), from, to);
        smallest = std::min(smallest, from);
    }
    return smallest;
}

} // namespace instagramcommunity
} // namespace velquor
