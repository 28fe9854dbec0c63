/*
 * Counts application starts, reports them to analytics and opens the thanks page after an update.
 * initialize() reads the stored count and version, acts on them and only then writes the new
 * values, so events and page depend on the runs before this one.
 */
#include "Feedback/RunLogger.h"

#include <algorithm>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include "Base/Platform.h"
#include "Base/Version.h"
#include "Feedback/Analytics.h"
#include "Feedback/Links.h"
#include "details/Feedback.h"

namespace Feedback
{

namespace
{

const QString kRunCountKey = QStringLiteral("Notification/runCount");
const QString kLastVersionKey = QStringLiteral("Notification/lastVersion");

// Takes the number of earlier runs: 0 gives "First", 9 "Less than 10", 10 "Less than 100", and 100
// and above the last label.
QString runLabel(int count)
{
    if (count <= 0)
        return QStringLiteral("First");
    if (count < 10)
        return QStringLiteral("Less than 10");
    if (count < 100)
        return QStringLiteral("Less than 100");
    return QStringLiteral("More than 100");
}

} // namespace

void RunLogger::initialize(bool thanksPage, bool events)
{
    QSettings settings;
    // A missing or unreadable count reads as 0, and a negative one is raised to 0.
    const int count = std::max(settings.value(kRunCountKey, 0).toInt(), 0);

    Analytics* analytics = Analytics::instance();
    if (events && analytics)
    {
        const QString category = QStringLiteral("Application");
        analytics->addEvent(category, QStringLiteral("Run"), runLabel(count), count);
        analytics->addEvent(category, QStringLiteral("Platform"), Base::Platform::platform());
        if (const QScreen* screen = QGuiApplication::primaryScreen())
        {
            const QRect geometry = screen->geometry();
            analytics->addEvent(category, QStringLiteral("Resolution"),
                                QStringLiteral("%1x%2").arg(geometry.width()).arg(geometry.height()));
            analytics->addEvent(category, QStringLiteral("LogicalDPI"),
                                QString::number(screen->logicalDotsPerInch(), 'g', 6));
        }
    }

    // By version numbers: as text 1.0.1.99 sorts after 1.0.1.370.
    const QString lastVersion = settings.value(kLastVersionKey, QStringLiteral("0.0.0.0")).toString();
    const QString version = QCoreApplication::applicationVersion();
    if (thanksPage && Base::Version::isLess(lastVersion, version))
    {
        if (const Links* links = Links::instance())
            details::openLink(links->webThanksUrl());
    }

    // Written even when both flags are off, so the count stays right for later runs.
    settings.setValue(kRunCountKey, count + 1);
    settings.setValue(kLastVersionKey, version);
}

int RunLogger::runCount()
{
    // Read once and then kept. A first call before initialize() gives, say, 4; a first call after
    // it gives 5, and later calls repeat that value.
    static const int count = std::max(QSettings().value(kRunCountKey, 0).toInt(), 0);
    return count;
}

} // namespace Feedback
