#pragma once

// The product family's part of the link table: the maker's site, support
// mailbox and social pages. Every address is a key of the settings group
// "Endpoints", read once when the table is made; the maker has no built-in
// address, so an unset key gives an empty link (the feature is off). The
// application derives from this class and adds its own pages.

#include <string>

#include <QString>

#include <Feedback/Links.h>

namespace TandrelBase
{
namespace Model
{

class ApplicationLinks : public Feedback::Links
{
public:
    ApplicationLinks();

    // The installed table when it derives from this class, else null.
    static ApplicationLinks* instance();
    // Where the feedback form posts: "Endpoints/feedbackForm" when set, else
    // the site followed by "/feedback/send/"; empty while no table is
    // installed or neither is set.
    static std::string webFeedbackRequestUrl();

    // "mailto:" and "Endpoints/supportMail".
    QString mailSupport() const override;
    // "Endpoints/site" without a trailing "/".
    QString webUrl() const override;
    QString webCopyrightUrl() const override;
    // The site's "/help/".
    QString webHelpUrl() const override;
    // "Endpoints/feedbackSite".
    QString webFeedbackUrl() const override;
    // "Endpoints/facebookPage", "Endpoints/twitterPage", "Endpoints/youTubeChannel".
    QString webFacebookUrl() const override;
    QString webTwitterUrl() const override;
    QString webYouTubeUrl() const override;
    // The site with a trailing "/".
    QString socialUrl() const override;
    QString socialReferrerUrl() const override;
    // Empty, never null.
    QString socialViaUrl() const override;

private:
    QString supportMail_;
    QString site_;
    QString feedbackSite_;
    QString facebook_;
    QString twitter_;
    QString youTube_;
    QString feedbackForm_;
};

} // namespace Model
} // namespace TandrelBase
