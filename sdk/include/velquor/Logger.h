#pragma once

// Per-object loggers of the channel logger (Log2): every record carries the
// channel, the writer's class name and, on request, a tag telling two objects
// of one class apart.

#include <string>

#include <boost/shared_ptr.hpp>

#include "velquor/Log2.h"

namespace velquor
{

class ILoggerImpl
{
public:
    virtual ~ILoggerImpl();

    // A fatal record is written through to every sink before this returns.
    virtual void write(const std::string& message, boost::log::trivial::severity_level severity) = 0;

    // ThreadSafe: the logger may be shared between threads. tag: records also
    // carry this object's address.
    template <bool ThreadSafe>
    static boost::shared_ptr<ILoggerImpl> create(const std::string& channel, const std::string& className,
                                                 bool tag);
};

// A class's logger on one channel. Channel provides `static const char*
// name()`. Each instantiation registers its channel at info before main runs,
// so that later settings (the command line) can override the level.
template <class Channel, class Class, bool Tag = false, bool ThreadSafe = false> class Logger
{
public:
    explicit Logger(const std::string& className)
        : impl_(ILoggerImpl::create<ThreadSafe>(Channel::name(), className, Tag))
    {
        // Odr-use, so the registration is instantiated with the logger.
        (void)&registration_;
    }

    const boost::shared_ptr<ILoggerImpl>& impl() const { return impl_; }

protected:
    boost::shared_ptr<ILoggerImpl> impl_;

private:
    struct Registration
    {
        Registration() { Log2::setChannelFilterLevel(Channel::name(), boost::log::trivial::info); }
    };
    static const Registration registration_;
};

template <class Channel, class Class, bool Tag, bool ThreadSafe>
const typename Logger<Channel, Class, Tag, ThreadSafe>::Registration
    Logger<Channel, Class, Tag, ThreadSafe>::registration_;

} // namespace velquor
