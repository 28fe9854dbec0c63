/*
 * Implements the logger behind ILoggerImpl on top of Boost.Log severity loggers. The create()
 * factory picks the locking or the lock-free variant at compile time and returns it as the
 * interface. The constructor attaches the names as constant attributes once, so write() passes on
 * only the severity and the message.
 */
#include "velquor/Logger.h"

#include <type_traits>

#include <boost/log/attributes/constant.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/make_shared.hpp>

#include "details/LogRecord.h"

namespace velquor
{

namespace
{

namespace logging = boost::log;
typedef logging::trivial::severity_level severity_level;

template <bool ThreadSafe> class LoggerImpl final : public ILoggerImpl
{
public:
    LoggerImpl(const std::string& channel, const std::string& className, bool tag)
    {
        // The Tag value is this object's address. The cast to ILoggerImpl comes first so that it
        // equals the interface pointer callers hold, even if the base does not sit at offset zero.
        if (tag)
            logger_.add_attribute(
                "Tag", logging::attributes::constant<const void*>(static_cast<const ILoggerImpl*>(this)));
        logger_.add_attribute("Class", logging::attributes::constant<std::string>(className));
        logger_.add_attribute("Channel", logging::attributes::constant<std::string>(channel));
    }

    void write(const std::string& message, severity_level severity) override
    {
        details::pushLogRecord(logger_, severity, message);
    }

private:
    typename std::conditional<ThreadSafe, logging::sources::severity_logger_mt<severity_level>,
                              logging::sources::severity_logger<severity_level>>::type logger_;
};

} // namespace

ILoggerImpl::~ILoggerImpl() = default;

template <bool ThreadSafe>
boost::shared_ptr<ILoggerImpl> ILoggerImpl::create(const std::string& channel, const std::string& className,
                                                   bool tag)
{
    return boost::make_shared<LoggerImpl<ThreadSafe>>(channel, className, tag);
}

// LoggerImpl is invisible outside this source, so other sources can link only to these two
// instantiations of create().
template boost::shared_ptr<ILoggerImpl> ILoggerImpl::create<true>(const std::string&, const std::string&,
                                                                  bool);
template boost::shared_ptr<ILoggerImpl> ILoggerImpl::create<false>(const std::string&, const std::string&,
                                                                   bool);

} // namespace velquor
