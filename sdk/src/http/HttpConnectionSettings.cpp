/*
 * Copies connection settings and guards the proxy with a mutex; setProxy stores the new value
 * under the lock and announces it afterwards.
 */
#include "velquor/http/HttpConnectionSettings.h"

#include <mutex>

namespace velquor
{
namespace http
{

HttpConnectionSettings::HttpConnectionSettings() = default;

// The limits are loaded one by one, so a copy taken during changes can mix old and new values. The
// proxy comes through proxy(), which takes the source's lock.
HttpConnectionSettings::HttpConnectionSettings(const HttpConnectionSettings& other)
    : openTimeout(other.openTimeout.load()), headerTimeout(other.headerTimeout.load()),
      readTimeout(other.readTimeout.load()), limiterTimeout(other.limiterTimeout.load()),
      maxRedirects(other.maxRedirects.load()), httpsOnly(other.httpsOnly.load()),
      maxBodySize(other.maxBodySize.load()), maxJsonBodySize(other.maxJsonBodySize.load()),
      caFile(other.caFile), connectTo(other.connectTo), proxy_(other.proxy())
{
}

HttpConnectionSettings::~HttpConnectionSettings() = default;

HttpProxySettings HttpConnectionSettings::proxy() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return proxy_;
}

void HttpConnectionSettings::setProxy(const HttpProxySettings& proxy)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        proxy_ = proxy;
    }
    // Called with the lock released: a handler that reads proxy() would otherwise wait on a mutex
    // its own thread holds.
    proxyChanged(proxy);
}

} // namespace http
} // namespace velquor
