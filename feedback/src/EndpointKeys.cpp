/*
 * Lists the endpoint settings, each name paired with a kind, and offers the table as a begin/end
 * pointer range for callers to walk. endpointSetting() turns such a name into the settings key
 * that Endpoints::read looks up.
 */
#include "Feedback/EndpointKeys.h"

#include <iterator>

namespace Feedback
{

namespace
{

using namespace Endpoint;

// Has static storage, so pointers from endpointKeysBegin() stay valid for the whole process.
const EndpointKey kKeys[] = {
    {instagram, EndpointKey::OnDemand},
    {ipGeolocation, EndpointKey::OnDemand},
    {ipGeolocationData, EndpointKey::OnDemand},
    {internalSettings, EndpointKey::AtStart},
    {restrictionSettings, EndpointKey::AtStart},
    {classificatorsSettings, EndpointKey::OnDemand},
    {site, EndpointKey::AtStart},
    {blogSite, EndpointKey::Page},
    {downloadSite, EndpointKey::AtStart},
    {instagramProfile, EndpointKey::Page},
    {supportMail, EndpointKey::Page},
    {feedbackSite, EndpointKey::Page},
    {facebookPage, EndpointKey::Page},
    {twitterPage, EndpointKey::Page},
    {youTubeChannel, EndpointKey::Page},
    {analyticsProperty, EndpointKey::Value},
    {analyticsCollector, EndpointKey::AtStart},
    {messageFeed, EndpointKey::AtStart},
    {feedbackForm, EndpointKey::OnDemand},
    {mapTiles, EndpointKey::OnDemand},
    {mapTileProbe, EndpointKey::AtStart},
    {geocoding, EndpointKey::OnDemand},
    {places, EndpointKey::OnDemand},
    {routing, EndpointKey::OnDemand},
};

} // namespace

const EndpointKey* endpointKeysBegin()
{
    return std::begin(kKeys);
}

const EndpointKey* endpointKeysEnd()
{
    // One past the last entry: a loop stops here and must not read through it.
    return std::end(kKeys);
}

QString endpointSetting(const char* name)
{
    // A name "x" gives the key "Endpoints/x".
    return QStringLiteral("Endpoints/") + QLatin1String(name);
}

} // namespace Feedback
