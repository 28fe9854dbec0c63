#pragma once

// The scheduler's pages on the maker's sites. The hosts are keys of the
// settings group "Endpoints" ("site" through the product family's table,
// "blogSite", "downloadSite", "instagramProfile"), read once; an unset host
// gives empty links, so that feature is off.

#include <QString>

#include <TandrelBase/Model/ApplicationLinks.h>

namespace Model
{

class ApplicationLinks : public TandrelBase::Model::ApplicationLinks
{
public:
    ApplicationLinks();

    QString webThanksUrl() const override;
    QString webGettingStarted() const override;
    QString webPrivacyUrl() const override;
    QString webPingUrl() const override;
    QString webMessagesUrl() const override;
    QString webBlogUrl() const override;
    QString webInstagramUrl() const override;
    QString webHowToGetProxyUrl() const override;
    QString webWebinarsUrl() const override;
    QString downloadXmlUrl() const override;

private:
    QString blogSite_;
    QString downloadSite_;
    QString instagramProfile_;
};

} // namespace Model
