#include "Feedback/Endpoints.h"

#include <QSettings>

namespace Feedback
{

Endpoints Endpoints::read(const QSettings& settings)
{
    Endpoints endpoints;
    const auto take = [&settings](const char* key, QString& value)
    { value = settings.value(QStringLiteral("Endpoints/") + QLatin1String(key), value).toString(); };
    take("analyticsCollector", endpoints.analyticsCollector);
    take("messageFeed", endpoints.messageFeed);
    take("feedbackForm", endpoints.feedbackForm);
    take("promotionFeed", endpoints.promotionFeed);
    take("googleAnalyticsCollector", endpoints.googleAnalyticsCollector);
    return endpoints;
}

Endpoints Endpoints::read()
{
    const QSettings settings;
    return read(settings);
}

} // namespace Feedback
