/*
 * Downloads a message feed at intervals and emits messageReceived for the messages meant for this
 * installation. reload() starts an attempt, extractMessages() reads the reply on a pooled thread,
 * and finishAttempt() hands the result to processMessages() in the centre's thread and starts the
 * timer again. One attempt runs at a time, and its number tells its own reply from an older one's.
 * QSettings holds the ids already emitted, so a message is not repeated unless it is marked
 * permanent.
 */
#include "Feedback/MessageCenter.h"

#include <exception>

#include <QDomDocument>
#include <QDomElement>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QWeakPointer>

#include <velquor/NestingDepth.h>
#include <velquor/http/HttpRequestsPool.h>
#include <velquor/http/HttpSimpleRequest.h>

#include "Base/Dispatch.h"
#include "Base/Logger.h"
#include "Base/Platform.h"
#include "Base/Pool.h"
#include "Base/Version.h"
#include "details/Feedback.h"

namespace Feedback
{

namespace
{

// Weak, so it keeps no centre alive: the caller of initialize() owns it, and this turns null once
// the last owner lets go.
QWeakPointer<MessageCenter>& singleton()
{
    static QWeakPointer<MessageCenter> instance;
    return instance;
}

using Log = Base::Logger<FeedbackChannel, MessageCenter>;

// Also from the pool thread that reads the feed: it never takes a strong
// reference, which could make that thread the centre's last owner.
void writeLog(const QString& text, Base::Log::Level level)
{
    if (!singleton().isNull())
        Log().write(text, level);
}

// Gives a null element when the parent is null or has no such child. Calls can therefore be nested
// unchecked, as in first(first(element, "actions"), "action").
QDomElement first(const QDomElement& parent, const char* name)
{
    return parent.firstChildElement(QLatin1String(name));
}

// Only web links may leave the application through a message.
bool isWebLink(const QString& url)
{
    // An address without a scheme, such as a relative path, is refused too, since its scheme is
    // empty.
    const QString scheme = QUrl(url, QUrl::TolerantMode).scheme();
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// A message without a platforms element, or with an empty one, suits every platform. Otherwise one
// listed name must match, whatever its case.
bool platformMatches(const QDomElement& message, const QString& platform)
{
    const QDomElement platforms = first(message, "platforms");
    if (platforms.isNull())
        return true;
    QStringList names;
    for (QDomElement entry = first(platforms, "platform"); !entry.isNull();
         entry = entry.nextSiblingElement(QStringLiteral("platform")))
        names << entry.attribute(QStringLiteral("name"));
    return names.isEmpty() || names.contains(platform, Qt::CaseInsensitive);
}

// False when now lies outside the window or a bound does not read.
bool dateMatches(const QDomElement& message, const QDateTime& now)
{
    const QDomElement date = first(message, "date");
    if (date.isNull())
        return true;
    for (const char* name : {"from", "to"})
    {
        const QString text = date.attribute(QLatin1String(name));
        if (text.isEmpty())
            continue;
        const QDateTime bound = QDateTime::fromString(text, Qt::RFC2822Date);
        if (!bound.isValid())
        {
            writeLog(QStringLiteral("message dropped: \"%1\" is no RFC 2822 date").arg(text),
                     Base::Log::WarningLevel);
            return false;
        }
        // Both bounds are inclusive: with "from" at 12:00:00, a now of exactly 12:00:00 passes. An
        // absent or empty bound leaves that side open.
        if (qstrcmp(name, "from") == 0 ? now < bound : bound < now)
            return false;
    }
    return true;
}

// Each bound that is present must hold. Minimum and maximum are inclusive and compared through
// Base::Version, while exact is compared as text, so "1.0" does not equal "1.0.0".
bool versionMatches(const QDomElement& message, const QString& version)
{
    const QDomElement bounds = first(message, "version");
    if (bounds.isNull())
        return true;
    const QString minimum = bounds.attribute(QStringLiteral("minimum"));
    const QString maximum = bounds.attribute(QStringLiteral("maximum"));
    const QString exact = bounds.attribute(QStringLiteral("exact"));
    if (!minimum.isEmpty() && Base::Version::isLess(version, minimum))
        return false;
    if (!maximum.isEmpty() && Base::Version::isLess(maximum, version))
        return false;
    return exact.isEmpty() || exact == version;
}

} // namespace

// State of one centre, used in the centre's own thread. The pooled reader works on copies and
// touches none of it.
struct MessageCenter::Impl
{
    Impl(const QString& id, const QString& version, const QString& url, const Timing& delays,
         QSharedPointer<velquor::http::HttpRequestsPool> requests)
        : applicationId(id), applicationVersion(version), feedUrl(url), timing(delays),
          pool(std::move(requests))
    {
    }

    QString applicationId;
    QString applicationVersion;
    QString feedUrl;
    Timing timing;
    QSharedPointer<velquor::http::HttpRequestsPool> pool;
    Log log;
    // Waits for the next download; single-shot, so it runs only when the constructor or
    // finishAttempt() starts it.
    QTimer timer;
    // Ends an attempt the feed never answers.
    QTimer watchdog;
    // The attempt in flight; 0 when none. A late reply of an abandoned one
    // carries an older number and is dropped.
    quint64 attempt = 0;
    // The last number given out. It only grows and is raised before use, so the first attempt is 1
    // and 0 stays free to mean "none".
    quint64 attempts = 0;
};

MessageCenter::MessageCenter(QSharedPointer<velquor::http::HttpRequestsPool> pool,
                             const QString& applicationId, const QString& applicationVersion,
                             const QString& feedUrl, const Timing& timing)
    : impl_(new Impl(applicationId, applicationVersion, feedUrl, timing, std::move(pool)))
{
    impl_->timer.setSingleShot(true);
    connect(&impl_->timer, &QTimer::timeout, this, &MessageCenter::reload);
    impl_->watchdog.setSingleShot(true);
    // Ends the attempt that is current when time runs out. A reply that comes later then no longer
    // matches and is ignored.
    connect(&impl_->watchdog, &QTimer::timeout, this,
            [this]
            {
                impl_->log.write(QStringLiteral("failed to download: no answer in time"),
                                 Base::Log::ErrorLevel);
                finishAttempt(impl_->attempt, false, {});
            });
    // Without an address the centre still exists and can be asked for, but the timer never starts
    // and reload() returns at once.
    if (impl_->feedUrl.isEmpty())
    {
        impl_->log.write(QStringLiteral("no message feed address: messages are not downloaded"),
                         Base::Log::InfoLevel);
        return;
    }
    impl_->timer.start(impl_->timing.firstDownload);
}

MessageCenter::~MessageCenter() = default;

QSharedPointer<MessageCenter> MessageCenter::initialize(QSharedPointer<velquor::http::HttpRequestsPool> pool,
                                                        const QString& applicationId,
                                                        const QString& applicationVersion,
                                                        const QString& feedUrl, const Timing& timing)
{
    QSharedPointer<MessageCenter> center(
        new MessageCenter(std::move(pool), applicationId, applicationVersion, feedUrl, timing));
    // From here on instance() gives the new centre. An earlier one lives on as long as its owner
    // holds it.
    singleton() = center;
    return center;
}

// Null when no centre is alive. The strong reference ends with the statement, so the returned
// pointer does not keep the centre alive.
MessageCenter* MessageCenter::instance()
{
    return singleton().toStrongRef().data();
}

void MessageCenter::reload()
{
    // A timer that fires while an attempt started by a direct call is still running ends here.
    // Nothing is lost, since finishAttempt() starts the timer again.
    if (impl_->feedUrl.isEmpty() || impl_->attempt != 0)
        return;
    const quint64 attempt = ++impl_->attempts;
    impl_->attempt = attempt;
    // Covers the reading of the feed as well as the download, because only finishAttempt() stops
    // it.
    impl_->watchdog.start(impl_->timing.requestTimeout);

    velquor::http::HttpSimpleRequest request;
    request.url = impl_->feedUrl.toStdString();
    const QString version = impl_->applicationVersion;
    impl_->pool->performRequest(
        request, true,
        Base::Dispatch::executableInContextThread(
            this,
            [this, attempt, version](const velquor::http::HttpSimpleResponse& response)
            {
                // For example, attempt 1 times out and attempt 2 starts: the late reply to 1 finds
                // 2 here and is dropped, leaving attempt 2 untouched.
                if (attempt != impl_->attempt)
                    return;
                if (response.error)
                {
                    impl_->log.write(QStringLiteral("failed to download"), Base::Log::ErrorLevel);
                    finishAttempt(attempt, false, {});
                    return;
                }
                // Read on a pooled thread: a hostile feed costs that thread, never
                // the window's.
                const auto deliver =
                    Base::Dispatch::executableInContextThread(this, [this, attempt](QList<Message>& messages)
                                                              { finishAttempt(attempt, true, messages); });
                // The platform and the time are taken before the work is queued, so all messages
                // of one feed are judged against the same moment.
                Base::Pool::start(
                    [content = QByteArray::fromStdString(response.content), version,
                     platform = Base::Platform::platform(), now = QDateTime::currentDateTime(), deliver]
                    {
                        QList<Message> messages = extractMessages(content, version, platform, now);
                        deliver(messages);
                    });
            }));
}

// Each path of an attempt ends here: timeout, download error or finished reading. The first to
// arrive sets the number to 0, so a second one returns without effect. The test for 0 is needed
// because 0 would otherwise equal the idle state.
void MessageCenter::finishAttempt(quint64 attempt, bool ok, const QList<Message>& messages)
{
    if (attempt == 0 || attempt != impl_->attempt)
        return;
    // The number and the watchdog are cleared before messages go out. A slot on messageReceived
    // may call reload(), and clearing them afterwards would wipe out the attempt it had just
    // started.
    impl_->attempt = 0;
    impl_->watchdog.stop();
    if (ok)
        processMessages(messages);
    // Runs after failures too, so a failed download is tried again one period later. The period
    // counts from the end of an attempt, not from its start.
    impl_->timer.start(impl_->timing.period);
}

// Picks the messages for this version, platform and time out of the feed. It needs no centre
// object and can run on any thread. Failures are logged, not thrown: a refused or malformed
// document gives an empty list, and an exception midway leaves the messages gathered so far.
QList<Message> MessageCenter::extractMessages(const QByteArray& document, const QString& applicationVersion,
                                              const QString& platform, const QDateTime& now)
{
    writeLog(QStringLiteral("extracting messages"), Base::Log::InfoLevel);
    QList<Message> result;
    // Each id becomes a settings key: a feed of endless messages or huge
    // ids would grow the settings file without bound.
    const int maxMessages = 500;
    const int maxIdLength = 256;
    int dropped = 0;
    try
    {
        QDomDocument dom;
        // QtXml parses nested elements recursively, and declared entities
        // in quadratic time.
        const std::string refusal = velquor::xmlRefusal(document.constData(), std::size_t(document.size()));
        if (!refusal.empty())
            writeLog(QStringLiteral("xml refused: ") + QString::fromStdString(refusal),
                     Base::Log::ErrorLevel);
        else if (dom.setContent(QString::fromUtf8(document)))
        {
            const QDomElement root = dom.documentElement();
            for (QDomElement element = first(root, "message"); !element.isNull();
                 element = element.nextSiblingElement(QStringLiteral("message")))
            {
                // Messages meant for others are skipped before the limits are looked at, so they
                // never count as dropped.
                if (!platformMatches(element, platform) || !dateMatches(element, now) ||
                    !versionMatches(element, applicationVersion))
                    continue;
                Message message;
                message.id = first(element, "id").text();
                // Without an id there is no settings key to remember the message by, so it is
                // skipped.
                if (message.id.isEmpty())
                    continue;
                // An id of 256 characters is kept; one of 257 is counted as dropped.
                if (message.id.size() > maxIdLength)
                {
                    ++dropped;
                    continue;
                }
                // Only "true", in any case, makes a message permanent; a missing element means it
                // is not.
                message.permanent = first(element, "permanent").text().toLower() == QLatin1String("true");
                message.title = first(element, "title").text();
                message.content = first(element, "content").text();
                if (message.content.isEmpty())
                    continue;
                for (QDomElement action = first(first(element, "actions"), "action"); !action.isNull();
                     action = action.nextSiblingElement(QStringLiteral("action")))
                {
                    const MessageAction entry{action.attribute(QStringLiteral("title")),
                                              action.attribute(QStringLiteral("url"))};
                    // An action with another kind of link is left out, while the message itself
                    // stays.
                    if (isWebLink(entry.url))
                        message.actions << entry;
                }
                for (QDomElement attribute = first(first(element, "attributes"), "attribute");
                     !attribute.isNull();
                     attribute = attribute.nextSiblingElement(QStringLiteral("attribute")))
                    message.attributes.insert(attribute.attribute(QStringLiteral("name")),
                                              attribute.attribute(QStringLiteral("value")));
                // The loop goes on past the limit to count the rest: 503 suitable messages give
                // 500 results and a dropped count of 3.
                if (result.size() >= maxMessages)
                    ++dropped;
                else
                    result << message;
            }
        }
    }
    catch (const std::exception& e)
    {
        writeLog(QStringLiteral("xml parse exception: %1").arg(QString::fromUtf8(e.what())),
                 Base::Log::ErrorLevel);
    }
    if (dropped > 0)
        writeLog(QStringLiteral("dropped %1 messages over the limits (%2 messages, ids of %3 characters)")
                     .arg(dropped)
                     .arg(maxMessages)
                     .arg(maxIdLength),
                 Base::Log::ErrorLevel);
    writeLog(QStringLiteral("extracted %1 messages").arg(result.size()), Base::Log::InfoLevel);
    return result;
}

// Emits each message whose id is not yet stored, and permanent ones on every download.
void MessageCenter::processMessages(const QList<Message>& messages)
{
    QSettings settings;
    for (const Message& message : messages)
    {
        const QString key = QStringLiteral("MessageCenter/") + message.id;
        if (settings.value(key, false).toBool() && !message.permanent)
            continue;
        // Stored before the signal, so the id is already known when slots run. If a feed holds the
        // same id twice, the second message finds the key set and is skipped unless it is
        // permanent.
        settings.setValue(key, true);
        emit messageReceived(message);
    }
}

} // namespace Feedback
