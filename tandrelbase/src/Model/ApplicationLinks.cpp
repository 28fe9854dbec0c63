/*
 * Serves the application's web and mail links from QSettings. The constructor reads and trims the
 * endpoints once, so later changes to the settings are not seen by an existing object. Some links
 * are stored whole, others are built by adding a path to the site base, and a missing setting
 * gives an empty string.
 */
#include "TandrelBase/Model/ApplicationLinks.h"

#include <Feedback/EndpointKeys.h>
#include <QSettings>

namespace TandrelBase
{
namespace Model
{

namespace
{

QString endpoint(const QSettings& settings, const char* key)
{
    return settings.value(Feedback::endpointSetting(key)).toString().trimmed();
}

// An empty base stays empty: a path alone is no address.
QString onSite(const QString& site, const char* path)
{
    return site.isEmpty() ? QString() : site + QLatin1String(path);
}

} // namespace

ApplicationLinks::ApplicationLinks()
{
    const QSettings settings;
    namespace key = Feedback::Endpoint;
    supportMail_ = endpoint(settings, key::supportMail);
    site_ = endpoint(settings, key::site);
    // onSite adds paths that begin with a slash, so a base ending in "//" loses both here and
    // "/help/" still joins with a single one.
    while (site_.endsWith(QLatin1Char('/')))
        site_.chop(1);
    feedbackSite_ = endpoint(settings, key::feedbackSite);
    facebook_ = endpoint(settings, key::facebookPage);
    twitter_ = endpoint(settings, key::twitterPage);
    youTube_ = endpoint(settings, key::youTubeChannel);
    feedbackForm_ = endpoint(settings, key::feedbackForm);
}

ApplicationLinks* ApplicationLinks::instance()
{
    // Gives null when no links object is installed or the installed one is of another class, so
    // callers must check.
    return dynamic_cast<ApplicationLinks*>(Feedback::Links::instance());
}

std::string ApplicationLinks::webFeedbackRequestUrl()
{
    const ApplicationLinks* links = instance();
    if (!links)
        return std::string();
    // A configured form address wins; otherwise the address is built from the site, and is empty
    // if that is empty too.
    return (links->feedbackForm_.isEmpty() ? onSite(links->webUrl(), "/feedback/send/")
                                           : links->feedbackForm_)
        .toStdString();
}

QString ApplicationLinks::mailSupport() const
{
    return supportMail_.isEmpty() ? QString() : QStringLiteral("mailto:") + supportMail_;
}

QString ApplicationLinks::webUrl() const
{
    return site_;
}

QString ApplicationLinks::webCopyrightUrl() const
{
    return site_;
}

QString ApplicationLinks::webHelpUrl() const
{
    return onSite(site_, "/help/");
}

QString ApplicationLinks::webFeedbackUrl() const
{
    return feedbackSite_;
}

QString ApplicationLinks::webFacebookUrl() const
{
    return facebook_;
}

QString ApplicationLinks::webTwitterUrl() const
{
    return twitter_;
}

QString ApplicationLinks::webYouTubeUrl() const
{
    return youTube_;
}

QString ApplicationLinks::socialUrl() const
{
    return onSite(site_, "/");
}

QString ApplicationLinks::socialReferrerUrl() const
{
    return socialUrl();
}

QString ApplicationLinks::socialViaUrl() const
{
    return QStringLiteral("");
}

} // namespace Model
} // namespace TandrelBase
