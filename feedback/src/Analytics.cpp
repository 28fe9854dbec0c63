/*
 * Builds usage hits as query strings and sends each one to every configured collector through the
 * shared request pool. The constructor loads or creates the persistent client id, seeds the random
 * generator and collects the usable addresses. An event or screen view then joins a common head,
 * its own fields and a random tail, and performRequest() appends the result to each address. After
 * construction nothing in the object changes, and with no collector the hits are built but go
 * nowhere.
 */
#include "Feedback/Analytics.h"

#include <cstdint>

#include <QDateTime>
#include <QSettings>
#include <QUuid>
#include <QWeakPointer>
#include <QtGlobal>

#include <velquor/http/HttpRequestsPool.h>
#include <velquor/http/HttpSimpleRequest.h>

#include "Base/Logger.h"
#include "details/Feedback.h"

namespace Feedback
{

namespace
{

// Holds a weak reference only, so the pointer returned by initialize() must be kept for as long as
// hits are to be sent.
QWeakPointer<Analytics>& analyticsSingleton()
{
    static QWeakPointer<Analytics> instance;
    return instance;
}

const QString kClientIdKey = QStringLiteral("Analytics/clientId");

velquor::http::HttpHeaders requestHeaders()
{
    velquor::http::HttpHeaders headers;
    headers.items = {{"User-Agent", "velquor-analytics"}, {"Cache-Control", "no-cache, no-store"}};
    return headers;
}

// Qt's generator of the calling thread; only the cache-busting number uses it.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
void seedGenerator(qint64 seconds)
{
    // The remainder keeps the seed between 0 and 32766: 1700000000 seconds gives 15273.
    qsrand(uint(seconds % 32767));
}

int nextRandom()
{
    return qrand();
}
QT_WARNING_POP

} // namespace

Analytics::Analytics(QSharedPointer<velquor::http::HttpRequestsPool> pool, const QString& trackingId,
                     const QString& applicationName, const QString& applicationVersion, Backends backends,
                     const Endpoints& endpoints)
    : trackingId_(trackingId), applicationName_(applicationName), applicationVersion_(applicationVersion),
      pool_(std::move(pool))
{
    // The default QSettings takes its location from the organization and application names, so
    // these must be set before the object is created; otherwise the stored id is not found.
    QSettings settings;
    clientId_ = settings.value(kClientIdKey, QString()).toString();
    if (clientId_.isEmpty())
    {
        // Written back at once, so later runs report the same id. An empty stored value counts as
        // missing and is replaced.
        clientId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
        settings.setValue(kClientIdKey, clientId_);
    }

    seedGenerator(QDateTime::currentSecsSinceEpoch());

    const Base::Logger<FeedbackChannel, Analytics> log;
    const auto add = [this, &log](const QString& address, const char* name)
    {
        if (address.isEmpty())
            log.write(QStringLiteral("no address for the %1 collector: its hits are not sent")
                          .arg(QLatin1String(name)),
                      Base::Log::InfoLevel);
        else
            collectors_ << address;
    };
    // The order of these two tests is the sending order.
    if (backends.testFlag(VelquorBackend))
        add(endpoints.analyticsCollector, "maker's");
    if (backends.testFlag(GoogleBackend))
        add(endpoints.googleAnalyticsCollector, "Google");
}

QSharedPointer<Analytics> Analytics::initialize(QSharedPointer<velquor::http::HttpRequestsPool> pool,
                                                const QString& trackingId, const QString& applicationName,
                                                const QString& applicationVersion, Backends backends,
                                                const Endpoints& endpoints)
{
    QSharedPointer<Analytics> analytics(
        new Analytics(std::move(pool), trackingId, applicationName, applicationVersion, backends, endpoints));
    analyticsSingleton() = analytics;
    return analytics;
}

Analytics* Analytics::instance()
{
    return analyticsSingleton().toStrongRef().data();
}

QString Analytics::queryHead() const
{
    // The tracking id and client id go in unencoded, so a tracking id must not contain characters
    // such as "&" or "#".
    return QStringLiteral("v=%1&tid=%2&cid=%3").arg(QStringLiteral("1"), trackingId_, clientId_);
}

QString Analytics::queryTail() const
{
    // Shifted as unsigned: the high bits of r1 fall off instead of overflowing.
    const std::uint32_t high = std::uint32_t(nextRandom()) << 16;
    const std::int32_t mixed = std::int32_t(high | std::uint32_t(nextRandom()));
    // The remainder takes the sign of the number, so the value lies between -65535 and 65535.
    return QStringLiteral("&z=%1").arg(mixed % 65536);
}

// The query brings its own "?", so a collector address must not already have one. Category,
// action, label and application name are encoded; the version is inserted as it stands.
void Analytics::addEvent(const QString& category, const QString& action, const QString& label,
                         boost::optional<int> value, bool async) const
{
    // One substitution pass: "%20" inside an encoded value is no placeholder.
    QString query = QStringLiteral("?%1&t=event&an=%2&av=%3&ec=%4&ea=%5")
                        .arg(queryHead(), details::encodeUrl(applicationName_), applicationVersion_,
                             details::encodeUrl(category), details::encodeUrl(action));
    if (!label.isEmpty())
        query += QStringLiteral("&el=") + details::encodeUrl(label);
    // Tests whether a value was given, not whether it is nonzero: 0 is sent as "&ev=0", while
    // boost::none leaves the field out.
    if (value)
        query += QStringLiteral("&ev=") + QString::number(*value);
    query += queryTail();
    performRequest(query, async);
}

void Analytics::addScreenView(const QString& screenView, bool async) const
{
    // The tail is added after the substitution, so the random number is drawn once per hit.
    const QString query = QStringLiteral("?%1&t=screenview&an=%2&av=%3&cd=%4")
                              .arg(queryHead(), details::encodeUrl(applicationName_), applicationVersion_,
                                   details::encodeUrl(screenView)) +
                          queryTail();
    performRequest(query, async);
}

void Analytics::performRequest(const QString& query, bool async) const
{
    // All collectors get the identical query, including the same random number.
    for (const QString& collector : collectors_)
        request(collector + query, async);
}

void Analytics::request(const QString& url, bool async) const
{
    velquor::http::HttpSimpleRequest request;
    request.url = url.toStdString();
    request.headers = requestHeaders();
    // The pool is used without a test, so initialize() needs a non-null one. No result is read
    // here, so a failed hit is neither reported nor repeated by this class.
    pool_->performRequest(request, async);
}

} // namespace Feedback
