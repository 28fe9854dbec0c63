#include "Base/NetworkReachability.h"

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/system_timer.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <QWeakPointer>

#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpDownloaderHelper.h>

#include "Base/Dispatch.h"

namespace Base
{

namespace
{

// What a handler queued on the I/O thread may touch after the monitor is
// gone: the lock and the stopped flag. A handler tests the flag, takes the
// lock and tests it again before anything else; destruction raises the flag
// first (so that no further check starts, however the lock is handed on) and
// then takes the lock, so it waits only for a running check.
struct Guard
{
    std::mutex lock;
    std::atomic<bool> stopped{false};
};

QWeakPointer<NetworkReachability>& processInstance()
{
    static QWeakPointer<NetworkReachability> instance;
    return instance;
}

class DefaultNetworkReachability
{
public:
    DefaultNetworkReachability(NetworkReachability* monitor, velquor::http::HttpApplicationContext& context,
                               const QStringList& addresses, std::chrono::milliseconds reachablePeriod,
                               std::chrono::milliseconds unreachablePeriod)
        : context_(context), addresses_(addresses), timer_(context.ioContext()),
          changed_(Dispatch::executableInContextThread(
              monitor, Dispatch::bind(&NetworkReachability::reachableChanged, monitor))),
          updated_(Dispatch::executableInContextThread(
              monitor, Dispatch::bind(&NetworkReachability::reachableUpdated, monitor))),
          reachablePeriod_(reachablePeriod), unreachablePeriod_(unreachablePeriod),
          guard_(boost::make_shared<Guard>())
    {
        std::lock_guard<std::mutex> lock(guard_->lock);
        arm();
    }

    virtual ~DefaultNetworkReachability()
    {
        guard_->stopped = true;
        std::lock_guard<std::mutex> lock(guard_->lock);
        timer_.cancel();
    }

    bool isReachable() const { return reachable_.load(); }

    void checkNow()
    {
        boost::shared_ptr<Guard> guard;
        {
            std::lock_guard<std::mutex> lock(guard_->lock);
            guard = guard_;
        }
        boost::asio::dispatch(context_.ioContext(),
                              [this, guard] { run(this, guard, boost::system::error_code()); });
    }

private:
    static void run(DefaultNetworkReachability* self, const boost::shared_ptr<Guard>& guard,
                    const boost::system::error_code& error)
    {
        if (error == boost::asio::error::operation_aborted || guard->stopped)
            return;
        std::lock_guard<std::mutex> lock(guard->lock);
        if (guard->stopped)
            return;
        self->check();
        // Still under the lock: the monitor cannot go between the check and
        // the next wait.
        if (!guard->stopped)
            self->arm();
    }

    // Under the lock.
    void arm()
    {
        timer_.expires_after(reachable_ ? reachablePeriod_ : unreachablePeriod_);
        boost::shared_ptr<Guard> guard = guard_;
        timer_.async_wait([this, guard](const boost::system::error_code& error) { run(this, guard, error); });
    }

    // Under the lock, on the I/O thread.
    void check()
    {
        bool result = false;
        {
            velquor::http::HttpDownloaderHelper downloader(context_);
            // A stalled host costs one open time-out, not one per hidden retry.
            downloader.retryTimedOutOpen(false);
            for (const QString& address : addresses_)
            {
                // Destruction is waiting: no further probes.
                if (guard_->stopped)
                    return;
                try
                {
                    result = downloader.DownloadPage(address.toStdString(), true);
                }
                catch (const std::exception&)
                {
                    result = false;
                }
                if (result)
                    break;
            }
        }
        if (reachable_.exchange(result) != result)
            changed_();
        updated_();
    }

    velquor::http::HttpApplicationContext& context_;
    const QStringList addresses_;
    boost::asio::system_timer timer_;
    std::function<void()> changed_;
    std::function<void()> updated_;
    std::atomic<bool> reachable_{true};
    const std::chrono::milliseconds reachablePeriod_;
    const std::chrono::milliseconds unreachablePeriod_;
    const boost::shared_ptr<Guard> guard_;
};

} // namespace

class NetworkReachabilityImpl : public DefaultNetworkReachability
{
public:
    using DefaultNetworkReachability::DefaultNetworkReachability;
};

constexpr std::chrono::milliseconds NetworkReachability::kReachablePeriod;
constexpr std::chrono::milliseconds NetworkReachability::kUnreachablePeriod;

NetworkReachability::NetworkReachability(velquor::http::HttpApplicationContext& context,
                                         const QStringList& addresses,
                                         std::chrono::milliseconds reachablePeriod,
                                         std::chrono::milliseconds unreachablePeriod)
    : impl_(std::make_unique<NetworkReachabilityImpl>(this, context, addresses, reachablePeriod,
                                                      unreachablePeriod))
{
}

NetworkReachability::~NetworkReachability() = default;

QSharedPointer<NetworkReachability>
NetworkReachability::initialize(velquor::http::HttpApplicationContext& context, const QStringList& addresses,
                                std::chrono::milliseconds reachablePeriod,
                                std::chrono::milliseconds unreachablePeriod)
{
    QSharedPointer<NetworkReachability> monitor(
        new NetworkReachability(context, addresses, reachablePeriod, unreachablePeriod));
    processInstance() = monitor;
    return monitor;
}

NetworkReachability* NetworkReachability::instance()
{
    return processInstance().toStrongRef().data();
}

bool NetworkReachability::isReachable() const
{
    return impl_->isReachable();
}

void NetworkReachability::checkNow()
{
    impl_->checkNow();
}

} // namespace Base
