#pragma once

// Measures the download rate of every transfer attached to it, in bytes per
// second over a measuring window, and tells them when a maximum is reached.
// A meter whose maximum was never set never reports the limit exceeded.

#include <chrono>
#include <cstdint>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/AsioFwd.h>

namespace velquor
{
namespace http
{

class HttpBandwidth
{
public:
    typedef std::chrono::system_clock Clock;
    typedef boost::function<Clock::time_point()> ClockFunction;

    // The meter is created stopped. Its window timer completes on io's
    // thread; the window is in milliseconds. clock replaces the wall clock
    // (for tests).
    static boost::shared_ptr<HttpBandwidth> create(boost::asio::io_context& io, int windowMs);
    static boost::shared_ptr<HttpBandwidth> create(boost::asio::io_context& io, int windowMs,
                                                   ClockFunction clock);

    virtual ~HttpBandwidth() = default;

    // Opens the first window. The window timer runs only while the meter is
    // started and a transfer holds a measureTransfer() token: an idle meter
    // arms nothing. The meter must be owned by a shared pointer: each
    // pending window and each token keeps it alive.
    virtual void start() = 0;
    // Ends the window loop; a later start() opens it again.
    virtual void stop() = 0;
    // Held by a transfer while it runs. The first token held (again) opens
    // the window loop; it ends at the first window end with none held.
    // While a started meter arms no timer its windows still end on time:
    // the reading and the next token close those that ended meanwhile, the
    // first with the rate of the bytes it saw, each later one at 0. A
    // transfer after a rest of a whole window or more opens a window at its
    // own start.
    virtual boost::shared_ptr<void> measureTransfer() = 0;
    virtual void notifyReceived(std::uint64_t bytes) = 0;
    virtual double currentBandwidth() const = 0;
    virtual void setMaxBandwidth(double bytesPerSecond) = 0;
    virtual double getMaxBandwidth() const = 0;
    // Back to the largest finite double.
    virtual void resetMaxBandwidth();
    virtual bool exceedBandwidth() const = 0;
};

typedef boost::shared_ptr<HttpBandwidth> HttpBandwidthPtr;

} // namespace http
} // namespace velquor
