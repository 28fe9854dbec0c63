/*
 * Gives the feedback tests waits that keep the event loop running, a request pool with its
 * context, and a link handler registered for as long as its object lives.
 */
#include "TestSupport.h"

#include <QDesktopServices>
#include <QSettings>
#include <QTest>

#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpRequestsPool.h>

namespace Feedback
{
namespace test
{

bool waitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 30000);
}

bool waitForRequests(const velquor::testkit::LoopbackServer& server, std::size_t count)
{
    return waitFor([&] { return server.requests().size() >= count; });
}

QStringList queryPieces(const velquor::testkit::RecordedRequest& request)
{
    return QString::fromStdString(request.query()).split(QLatin1Char('&'));
}

Network::Network()
    : context_(std::make_unique<velquor::http::HttpApplicationContext>([](boost::exception_ptr) {})),
      pool_(new velquor::http::HttpRequestsPool(*context_, 20))
{
}

Network::~Network()
{
    // The pool was built on the context, so it goes first; a copy from pool() must not outlive
    // this object.
    pool_.reset();
    context_.reset();
}

LinkCatcher::LinkCatcher(const QStringList& schemes) : schemes_(schemes)
{
    // The slot is found by its name, so renaming open() would break this without a compile error.
    for (const QString& scheme : schemes_)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

LinkCatcher::~LinkCatcher()
{
    for (const QString& scheme : schemes_)
        QDesktopServices::unsetUrlHandler(scheme);
}

void LinkCatcher::open(const QUrl& url)
{
    links_.push_back(url);
}

void clearSettings()
{
    QSettings settings;
    settings.clear();
    settings.sync();
}

} // namespace test
} // namespace Feedback
