#pragma once

// What the feedback tests share: a request pool on a loopback server, waits
// that keep the event loop running, captured desktop links, a link table
// and clean settings.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <velquor/testkit/LoopbackServer.h>

#include "Feedback/Links.h"

namespace velquor
{
namespace http
{
class HttpApplicationContext;
class HttpRequestsPool;
} // namespace http
} // namespace velquor

namespace Feedback
{
namespace test
{

// Runs the event loop until the condition holds; false after 30 s.
bool waitFor(const std::function<bool()>& condition);

// Until the server has recorded `count` requests, with the event loop running.
bool waitForRequests(const velquor::testkit::LoopbackServer& server, std::size_t count);

// The query of a request split at "&".
QStringList queryPieces(const velquor::testkit::RecordedRequest& request);

// The HTTP context and the shared request pool, as main makes them.
class Network
{
public:
    Network();
    ~Network();

    velquor::http::HttpApplicationContext& context() { return *context_; }
    QSharedPointer<velquor::http::HttpRequestsPool> pool() const { return pool_; }

private:
    std::unique_ptr<velquor::http::HttpApplicationContext> context_;
    QSharedPointer<velquor::http::HttpRequestsPool> pool_;
};

// Takes the links QDesktopServices opens for the given schemes instead of
// the desktop; other schemes go to the platform (offscreen: refused).
class LinkCatcher : public QObject
{
    Q_OBJECT
public:
    explicit LinkCatcher(const QStringList& schemes);
    ~LinkCatcher() override;

    const std::vector<QUrl>& links() const { return links_; }
    void clear() { links_.clear(); }

public slots:
    void open(const QUrl& url);

private:
    QStringList schemes_;
    std::vector<QUrl> links_;
};

class TestLinks : public Links
{
public:
    QString mailSupport() const override { return QStringLiteral("mailto:support@tandrel.test"); }
    QString webUrl() const override { return QStringLiteral("https://tandrel.test/"); }
    QString webCopyrightUrl() const override { return QStringLiteral("https://tandrel.test/copyright"); }
    QString webHelpUrl() const override { return QStringLiteral("https://tandrel.test/help"); }
    QString webThanksUrl() const override { return QStringLiteral("https://tandrel.test/thanks"); }
    QString webFeedbackUrl() const override { return QStringLiteral("https://tandrel.test/feedback"); }
    QString webFacebookUrl() const override { return QStringLiteral("https://facebook.test/tandrel"); }
    QString webTwitterUrl() const override { return QStringLiteral("https://twitter.test/tandrel"); }
    QString webYouTubeUrl() const override { return QStringLiteral("https://youtube.test/tandrel"); }
    QString socialUrl() const override { return QStringLiteral("https://social.test/"); }
    QString socialReferrerUrl() const override { return QStringLiteral("https://social.test/referrer"); }
    QString socialViaUrl() const override { return QStringLiteral("https://social.test/via"); }
    QString webGettingStarted() const override { return QStringLiteral("https://tandrel.test/start"); }
    QString webPrivacyUrl() const override { return QStringLiteral("https://tandrel.test/privacy"); }
    QString webPingUrl() const override { return QStringLiteral("https://tandrel.test/ping"); }
    QString webMessagesUrl() const override { return QStringLiteral("https://tandrel.test/messages"); }
    QString webBlogUrl() const override { return QStringLiteral("https://tandrel.test/blog"); }
    QString webInstagramUrl() const override { return QStringLiteral("https://instagram.test/tandrel"); }
    QString webHowToGetProxyUrl() const override { return QStringLiteral("https://tandrel.test/proxy"); }
    QString webWebinarsUrl() const override { return QStringLiteral("https://tandrel.test/webinars"); }
    QString downloadXmlUrl() const override { return QStringLiteral("https://tandrel.test/update.xml"); }
};

// Empties the application's settings.
void clearSettings();

} // namespace test
} // namespace Feedback
