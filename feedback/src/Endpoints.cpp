/*
 * Reads endpoint addresses from the settings over the defaults of a fresh Endpoints object.
 */
#include "Feedback/Endpoints.h"

#include <QSettings>

#include "Feedback/EndpointKeys.h"
namespace Feedback
{

Endpoints Endpoints::read(const QSettings& settings)
{
    Endpoints endpoints;
    // The field's present value is the fallback, so an absent key leaves the default in place.
    const auto take = [&settings](const char* key, QString& value)
    { value = settings.value(endpointSetting(key), value).toString(); };
    take(Endpoint::analyticsCollector, endpoints.analyticsCollector);
    take(Endpoint::messageFeed, endpoints.messageFeed);
    return endpoints;
}

Endpoints Endpoints::read()
{
    const QSettings settings;
    return read(settings);
}

} // namespace Feedback
