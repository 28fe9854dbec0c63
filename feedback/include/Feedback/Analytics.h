#pragma once

// Usage analytics: events and screen views as Measurement Protocol hits,
// sent as plain HTTP GETs (nothing secret travels in a hit), fire and
// forget, through the user interface's request pool to every collector
// chosen at creation. One object per process, made by initialize(); every
// caller tests instance() for null.

#include <boost/optional/optional.hpp>

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include "Feedback/Endpoints.h"

namespace velquor
{
namespace http
{
class HttpRequestsPool;
}
} // namespace velquor

namespace Feedback
{

class Analytics : public QObject
{
    Q_OBJECT
public:
    enum Backend
    {
        VelquorBackend = 1,
        GoogleBackend = 2
    };
    Q_DECLARE_FLAGS(Backends, Backend)
    Q_FLAG(Backends)

    // Publishes the new object as the instance (an earlier one is not
    // deleted). The client id is made at the first run and kept in
    // "Analytics/clientId". A backend whose address is empty is left out,
    // with one log line.
    static QSharedPointer<Analytics> initialize(QSharedPointer<velquor::http::HttpRequestsPool> pool,
                                                const QString& trackingId, const QString& applicationName,
                                                const QString& applicationVersion, Backends backends,
                                                const Endpoints& endpoints = Endpoints());
    // Null unless an owner of the published object lives.
    static Analytics* instance();

    Q_INVOKABLE void addEvent(const QString& category, const QString& action,
                              const QString& label = QString(), boost::optional<int> value = boost::none,
                              bool async = true) const;
    Q_INVOKABLE void addScreenView(const QString& screenView, bool async = true) const;

    QString clientId() const { return clientId_; }
    // In sending order.
    QStringList collectors() const { return collectors_; }

private:
    Analytics(QSharedPointer<velquor::http::HttpRequestsPool> pool, const QString& trackingId,
              const QString& applicationName, const QString& applicationVersion, Backends backends,
              const Endpoints& endpoints);

    QString queryHead() const;
    QString queryTail() const;
    void performRequest(const QString& query, bool async) const;
    void request(const QString& url, bool async) const;

    QString trackingId_;
    QString clientId_;
    QString applicationName_;
    QString applicationVersion_;
    QStringList collectors_;
    QSharedPointer<velquor::http::HttpRequestsPool> pool_;
};

} // namespace Feedback

Q_DECLARE_OPERATORS_FOR_FLAGS(Feedback::Analytics::Backends)
Q_DECLARE_METATYPE(boost::optional<int>)
