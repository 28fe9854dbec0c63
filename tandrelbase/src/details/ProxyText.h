#pragma once

// A proxy as the views name it: "address:port" while it is in effect, else
// empty.

#include <QString>

#include <velquor/http/HttpProxySettings.h>

#include "details/Utf8.h"

namespace TandrelBase
{
namespace ViewModel
{

inline QString proxyAddress(const velquor::http::HttpProxySettings& proxy)
{
    if (!proxy.inEffect())
        return QString();
    return fromUtf8(proxy.address) + QLatin1Char(':') + fromUtf8(proxy.port);
}

} // namespace ViewModel
} // namespace TandrelBase
