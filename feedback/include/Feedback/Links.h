#pragma once

// The application's web links and support address, as one table installed
// by the program early at start-up; the feedback classes and the user
// interface read it through instance().

#include <memory>

#include <QString>

namespace Feedback
{

class Links
{
public:
    virtual ~Links();

    // Installs the table and deletes the one installed before.
    static void reset(std::unique_ptr<Links> links);
    // Null before the first reset().
    static Links* instance();

    // "mailto:" and the support address.
    virtual QString mailSupport() const = 0;
    virtual QString webUrl() const = 0;
    virtual QString webCopyrightUrl() const = 0;
    virtual QString webHelpUrl() const = 0;
    // Shown once after a new version was installed.
    virtual QString webThanksUrl() const = 0;
    virtual QString webFeedbackUrl() const = 0;
    virtual QString webFacebookUrl() const = 0;
    virtual QString webTwitterUrl() const = 0;
    virtual QString webYouTubeUrl() const = 0;
    virtual QString socialUrl() const = 0;
    virtual QString socialReferrerUrl() const = 0;
    virtual QString socialViaUrl() const = 0;

    // The application's own pages and feeds.
    virtual QString webGettingStarted() const = 0;
    virtual QString webPrivacyUrl() const = 0;
    // Probed to tell whether the network is up.
    virtual QString webPingUrl() const = 0;
    virtual QString webMessagesUrl() const = 0;
    virtual QString webBlogUrl() const = 0;
    virtual QString webInstagramUrl() const = 0;
    virtual QString webHowToGetProxyUrl() const = 0;
    virtual QString webWebinarsUrl() const = 0;
    virtual QString downloadXmlUrl() const = 0;
};

} // namespace Feedback
