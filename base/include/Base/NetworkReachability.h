#pragma once

// Whether the application can reach the network: a list of addresses is
// probed with HEAD requests on the HTTP context's I/O thread, every minute
// while reachable, every ten seconds while not, and at once on checkNow().
// One monitor per process, made by initialize(); also the QML singleton
// NetworkReachability.

#include <chrono>
#include <memory>

#include <QObject>
#include <QSharedPointer>
#include <QStringList>

namespace velquor
{
namespace http
{
class HttpApplicationContext;
}
} // namespace velquor

namespace Base
{

class NetworkReachabilityImpl;

class NetworkReachability : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool reachable READ isReachable NOTIFY reachableChanged)

public:
    static constexpr std::chrono::milliseconds kReachablePeriod{60000};
    static constexpr std::chrono::milliseconds kUnreachablePeriod{10000};

    // Signals arrive on the calling thread. The context must outlive the
    // monitor. Replaces the process-wide instance; an earlier monitor goes
    // on checking as long as its owner keeps it.
    static QSharedPointer<NetworkReachability>
    initialize(velquor::http::HttpApplicationContext& context, const QStringList& addresses,
               std::chrono::milliseconds reachablePeriod = kReachablePeriod,
               std::chrono::milliseconds unreachablePeriod = kUnreachablePeriod);
    // The monitor of the last initialize() while it lives, else null.
    static NetworkReachability* instance();

    // Waits for a running check to end.
    ~NetworkReachability() override;

    // Any thread.
    bool isReachable() const;
    Q_INVOKABLE void checkNow();

signals:
    void reachableChanged();
    void reachableUpdated();

private:
    NetworkReachability(velquor::http::HttpApplicationContext& context, const QStringList& addresses,
                        std::chrono::milliseconds reachablePeriod,
                        std::chrono::milliseconds unreachablePeriod);

    std::unique_ptr<NetworkReachabilityImpl> impl_;
};

} // namespace Base
