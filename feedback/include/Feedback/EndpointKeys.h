#pragma once

// Every key of the settings group "Endpoints": the one list the readers
// take their names from. Each entry says when the program first asks the
// address, so a check can prove that every key reaches its request.

#include <QString>

namespace Feedback
{

struct EndpointKey
{
    enum Use
    {
        AtStart,  // asked by a normal run without anyone's action
        OnDemand, // asked when the person uses the feature (map, login, feedback)
        Page,     // opened in the browser, or a mail address
        Value     // not an address (an identifier)
    };
    const char* name;
    Use use;
};

namespace Endpoint
{
// Instagram and the services the engine asks.
constexpr char instagram[] = "instagram";
constexpr char ipGeolocation[] = "ipGeolocation";
constexpr char ipGeolocationData[] = "ipGeolocationData";
constexpr char internalSettings[] = "internalSettings";
constexpr char restrictionSettings[] = "restrictionSettings";
constexpr char classificatorsSettings[] = "classificatorsSettings";
// The maker's site, its pages and services.
constexpr char site[] = "site";
constexpr char blogSite[] = "blogSite";
constexpr char downloadSite[] = "downloadSite";
constexpr char instagramProfile[] = "instagramProfile";
constexpr char supportMail[] = "supportMail";
constexpr char feedbackSite[] = "feedbackSite";
constexpr char facebookPage[] = "facebookPage";
constexpr char twitterPage[] = "twitterPage";
constexpr char youTubeChannel[] = "youTubeChannel";
constexpr char analyticsProperty[] = "analyticsProperty";
constexpr char analyticsCollector[] = "analyticsCollector";
constexpr char messageFeed[] = "messageFeed";
constexpr char feedbackForm[] = "feedbackForm";
// The map.
constexpr char mapTiles[] = "mapTiles";
constexpr char mapTileProbe[] = "mapTileProbe";
constexpr char geocoding[] = "geocoding";
constexpr char places[] = "places";
constexpr char routing[] = "routing";
} // namespace Endpoint

// All keys above, each once.
const EndpointKey* endpointKeysBegin();
const EndpointKey* endpointKeysEnd();

// "Endpoints/<name>", as QSettings takes it.
QString endpointSetting(const char* name);

} // namespace Feedback
