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

    // Opens the first window. The meter must be owned by a shared pointer:
    // each pending window keeps it alive.
    virtual void start() = 0;
    // Ends the window loop. Takes no lock: call it on the meter's I/O thread
    // or while no window can end.
    virtual void stop() = 0;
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
