#include "velquor/http/HttpBandwidth.h"

#include <limits>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

namespace velquor
{
namespace http
{

void HttpBandwidth::resetMaxBandwidth()
{
    setMaxBandwidth(std::numeric_limits<double>::max());
}

class HttpBandwidthImpl : public HttpBandwidth, public boost::enable_shared_from_this<HttpBandwidthImpl>
{
public:
    HttpBandwidthImpl(boost::asio::io_context& io, int windowMs, ClockFunction clock)
        : window_(windowMs), timer_(io), clock_(std::move(clock))
    {
    }

    ~HttpBandwidthImpl() override { timer_.cancel(); }

    void start() override
    {
        lock_type lock(mutex_);
        started_ = true;
        windowStart_ = clock_();
        if (transfers_ > 0)
            armLocked(std::chrono::milliseconds(window_));
    }

    void stop() override
    {
        lock_type lock(mutex_);
        started_ = false;
        disarmLocked();
    }

    boost::shared_ptr<void> measureTransfer() override
    {
        lock_type lock(mutex_);
        if (++transfers_ == 1 && started_ && !armed_)
            resumeLocked();
        return boost::make_shared<Transfer>(shared_from_this());
    }

    void notifyReceived(std::uint64_t bytes) override
    {
        lock_type lock(mutex_);
        const Clock::time_point now = clock_();
        closeUntimedWindowsLocked(now);
        bytesInWindow_ += bytes;
        long long ms = elapsedMs(now);
        // Bytes within the window's first millisecond count over one
        // millisecond; leaving the rate alone there would let a throttled
        // transfer pour any amount through at every window start.
        if (ms == 0)
            ms = 1;
        if (ms > 0)
            rate_ = static_cast<double>(bytesInWindow_) * 1000.0 / static_cast<double>(ms);
    }

    double currentBandwidth() const override
    {
        lock_type lock(mutex_);
        closeUntimedWindowsLocked(clock_());
        return rate_;
    }

    void setMaxBandwidth(double bytesPerSecond) override
    {
        lock_type lock(mutex_);
        maxRate_ = bytesPerSecond;
    }

    double getMaxBandwidth() const override
    {
        lock_type lock(mutex_);
        return maxRate_;
    }

    bool exceedBandwidth() const override
    {
        lock_type lock(mutex_);
        closeUntimedWindowsLocked(clock_());
        return rate_ >= maxRate_;
    }

private:
    typedef boost::unique_lock<boost::mutex> lock_type;

    // What a transfer holds while it runs.
    struct Transfer
    {
        explicit Transfer(boost::shared_ptr<HttpBandwidthImpl> meter) : meter(std::move(meter)) {}
        ~Transfer() { meter->transferEnded(); }
        boost::shared_ptr<HttpBandwidthImpl> meter;
    };

    // The window under way runs to its end, which arms no other.
    void transferEnded()
    {
        lock_type lock(mutex_);
        --transfers_;
    }

    // Whole milliseconds since the window began, truncated.
    long long elapsedMs(Clock::time_point now) const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now - windowStart_).count();
    }

    // While no timer runs, the windows a running one would have closed are
    // closed when the meter is next asked or told: the first with the bytes
    // it saw, each later one without any (0), so a stall reads as it would
    // have at those window ends.
    void closeUntimedWindowsLocked(Clock::time_point now) const
    {
        if (!started_ || armed_)
            return;
        const long long ms = elapsedMs(now);
        if (ms < window_)
            return;
        const long long ended = ms / window_;
        rate_ = ended == 1 ? static_cast<double>(bytesInWindow_) * 1000.0 / window_ : 0.0;
        windowStart_ += std::chrono::milliseconds(ended * window_);
        bytesInWindow_ = 0;
    }

    // The first transfer after a rest: the window of the last end goes on
    // when it has time left; else the windows of the rest are closed and a
    // new one opens now.
    void resumeLocked()
    {
        const Clock::time_point now = clock_();
        const long long ms = elapsedMs(now);
        if (ms < window_)
        {
            // A clock set back leaves the window running, a whole one.
            const long long left = ms < 0 ? window_ : window_ - ms;
            return armLocked(std::chrono::milliseconds(left));
        }
        closeUntimedWindowsLocked(now);
        windowStart_ = now;
        armLocked(std::chrono::milliseconds(window_));
    }

    // Each arm replaces the wait before it: a window end queued before a
    // stop or a new arm finds another generation and does nothing.
    void armLocked(std::chrono::milliseconds after)
    {
        armed_ = true;
        timer_.expires_after(after);
        timer_.async_wait([self = shared_from_this(), generation = ++generation_](
                              const boost::system::error_code&) { self->onWindowEnd(generation); });
    }

    void disarmLocked()
    {
        armed_ = false;
        ++generation_;
        timer_.cancel();
    }

    void onWindowEnd(unsigned generation)
    {
        lock_type lock(mutex_);
        if (generation != generation_)
            return;
        armed_ = false;
        const Clock::time_point now = clock_();
        const long long ms = elapsedMs(now);
        // With the wall clock set back the window is left running.
        if (ms > 0)
        {
            rate_ = static_cast<double>(bytesInWindow_) * 1000.0 / static_cast<double>(ms);
            windowStart_ = now;
            bytesInWindow_ = 0;
        }
        if (transfers_ > 0)
            armLocked(std::chrono::milliseconds(window_));
    }

    mutable boost::mutex mutex_;
    const int window_;
    // Closing the windows that ended untimed changes these on a read.
    mutable std::uint64_t bytesInWindow_ = 0;
    mutable Clock::time_point windowStart_{};
    boost::asio::steady_timer timer_;
    mutable double rate_ = 0.0;
    double maxRate_ = std::numeric_limits<double>::max();
    ClockFunction clock_;
    bool started_ = false;
    bool armed_ = false;
    unsigned generation_ = 0;
    int transfers_ = 0;
};

boost::shared_ptr<HttpBandwidth> HttpBandwidth::create(boost::asio::io_context& io, int windowMs)
{
    return create(io, windowMs, &Clock::now);
}

boost::shared_ptr<HttpBandwidth> HttpBandwidth::create(boost::asio::io_context& io, int windowMs,
                                                       ClockFunction clock)
{
    return boost::make_shared<HttpBandwidthImpl>(io, windowMs, std::move(clock));
}

} // namespace http
} // namespace velquor
