#pragma once

// Promotion banners for the user interface: starts the promotion provider
// with the program's identity and the system's locale, and on request picks
// a promotion, downloads its banner in the background (kept in memory) and
// hands it over through retreived(). Requests are throttled by the number
// of runs and a minimum interval. The application starts none; a consumer
// that finds no instance does nothing.

#include <chrono>
#include <functional>
#include <memory>

#include <boost/shared_ptr.hpp>

#include <QDateTime>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <velquor/advertisement/ZqAdvertisement.h>

#include "Feedback/Types.h"

class QImage;

namespace velquor
{
namespace http
{
class HttpApplicationContext;
}
} // namespace velquor

namespace Feedback
{

// The throttle of the promotion banners.
struct AdvertisementOptions
{
    // Least time between two throttled requests while a banner shows…
    std::chrono::seconds visibleInterval{30};
    // …and while none does.
    std::chrono::seconds hiddenInterval{180};
    // Empty: the local wall clock.
    std::function<QDateTime()> clock;
    // Empty: RunLogger::runCount().
    std::function<int()> runCount;
};

class Advertisement : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool visible READ isVisible WRITE setVisible NOTIFY visibleChanged)

public:
    using Options = AdvertisementOptions;

    // The context must outlive the object. An empty feed address starts no
    // provider (one log line): requests then do nothing.
    static QSharedPointer<Advertisement> initialize(velquor::http::HttpApplicationContext& context,
                                                    const QString& applicationId, const QString& version,
                                                    const QString& feedUrl,
                                                    const Options& options = Options());
    // Null unless an owner of the published object lives.
    static Advertisement* instance();

    ~Advertisement() override;

    bool isEnabled() const;
    void setEnabled(bool enabled);
    bool isVisible() const;
    void setVisible(bool visible);

signals:
    void enabledChanged();
    void visibleChanged();
    void initialized();
    void retreived(const Feedback::Ad& ad);

public:
    Q_INVOKABLE void retreive(const QString& context = QString());
    Q_INVOKABLE void retreiveIgnoringRestrictions(const QString& context = QString());

private:
    Advertisement(velquor::http::HttpApplicationContext& context, const Options& options);

    void processAdvertisment(velquor::advertisement::provider::State state,
                             boost::shared_ptr<velquor::advertisement::provider> provider);
    // GUI thread: caches the banner decoded on the pool and shows it.
    void showBanner(const velquor::advertisement::instance& promotion, const QImage& image);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Feedback
