#pragma once

// Engine options for the benchmarks: every outside service the engine calls
// by itself (the position lookups) on a closed loopback port, so that a run
// never reaches past 127.0.0.1 and times no network it does not control.

#include <velquor/instagramcommunity/core/Core.h>

namespace bench
{

inline velquor::instagramcommunity::CoreOptions
loopbackServices(velquor::instagramcommunity::CoreOptions options = {})
{
    options.geolocationService = "https://127.0.0.1:1/loc";
    options.geolocationDataService = "https://127.0.0.1:1/geo";
    return options;
}

} // namespace bench
