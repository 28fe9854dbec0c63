/*
 * Checks a link before handing it to the desktop, so that only http and https addresses with a
 * host get through.
 */
#include <QDesktopServices>
#include <QUrl>

#include <Base/Logger.h>

#include "details/Channel.h"
#include "details/WebLink.h"

namespace SoftwareUpdate
{
namespace details
{

namespace
{
struct WebLinks
{
};
} // namespace

bool openWebLink(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    {
        Base::Logger<SoftwareUpdateChannel, WebLinks>().write(
            QStringLiteral("not opened, no web link: \"%1\"").arg(link), Base::Log::WarningLevel);
        return false;
    }
    return QDesktopServices::openUrl(url);
}

} // namespace details
} // namespace SoftwareUpdate
