/*
 * Builds the addresses of the web pages the scheduler opens or fetches, from hosts kept in the
 * settings. The constructor reads the blog, download and profile entries once, so a later change
 * in the settings needs a new object; the other pages start from webUrl(). A page whose host is
 * unset comes back as an empty string, which callers must expect.
 */
#include "Scheduler/Model/ApplicationLinks.h"

#include <Feedback/EndpointKeys.h>
#include <QSettings>

namespace Model
{

namespace
{

QString siteOf(const QSettings& settings, const char* key)
{
    // Trailing slashes go because each path given to page() brings its own leading one: "host//"
    // becomes "host". A value of "/" alone ends up empty and counts as unset.
    QString site = settings.value(Feedback::endpointSetting(key)).toString().trimmed();
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return site;
}

// A path alone is no address: an unset host stays empty.
QString page(const QString& site, const char* path)
{
    return site.isEmpty() ? QString() : site + QLatin1String(path);
}

} // namespace

ApplicationLinks::ApplicationLinks()
{
    const QSettings settings;
    blogSite_ = siteOf(settings, Feedback::Endpoint::blogSite);
    downloadSite_ = siteOf(settings, Feedback::Endpoint::downloadSite);
    // A whole address, not a host to append to, so its trailing slash is kept.
    instagramProfile_ =
        settings.value(Feedback::endpointSetting(Feedback::Endpoint::instagramProfile)).toString().trimmed();
}

QString ApplicationLinks::webThanksUrl() const
{
    return page(webUrl(), "/app-installed/?source=scheduler");
}

QString ApplicationLinks::webGettingStarted() const
{
    return page(webUrl(), "/gettingstarted/getting-started-to-grow-instagram-with-tandrel");
}

QString ApplicationLinks::webPrivacyUrl() const
{
    return page(webUrl(), "/privacy-policy/");
}

QString ApplicationLinks::webPingUrl() const
{
    return page(webUrl(), "/ping");
}

QString ApplicationLinks::webMessagesUrl() const
{
    return page(webUrl(), "/static/app/messages/scheduler.xml");
}

QString ApplicationLinks::webBlogUrl() const
{
    return page(blogSite_, "/");
}

QString ApplicationLinks::webInstagramUrl() const
{
    return instagramProfile_;
}

QString ApplicationLinks::webHowToGetProxyUrl() const
{
    return page(webUrl(), "/faq/faq-where-to-find-proxy");
}

QString ApplicationLinks::webWebinarsUrl() const
{
    return page(webUrl(), "/webinar");
}

QString ApplicationLinks::downloadXmlUrl() const
{
    return page(downloadSite_, "/app/appcast/scheduler.xml");
}

} // namespace Model
